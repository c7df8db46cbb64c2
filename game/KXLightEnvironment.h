#ifndef KXLIGHTENVIRONMENT_H
#define KXLIGHTENVIRONMENT_H

#include "KXGroupIntensity.h"
#include "KXLightProbe.h"
#include "RIRALuaClass.h"
#include "USHashedString.h"
#include "USMetaVec3D.h"

#include <cstdint>
#include <map>
#include <vector>

// The game's light-probe registry: sixteen named light layers (slot 0 is the
// layer of the empty name) whose ambient probes blend into one set each
// step, positional probes weighed by where a sample is taken, and the group
// intensities that scale probes by their group name.
class KXLightEnvironment : public RIRAGlobalClass<KXLightEnvironment, RIRALuaObject> {
  RIRA_LUA_SINGLETON(KXLightEnvironment)

 public:
  static constexpr uint32_t TOTAL_LAYERS = 16;

  struct Layer {
    USHashedString mName;
    std::vector<KXLightProbe*> mAmbientLightProbes;
    KXLightAttributeSet mAmbient;
    float mWeight = 0.0f;
    std::vector<KXLightProbe*> mLightProbes;
  };

  KXLightEnvironment();
  ~KXLightEnvironment() override;

  // False, with a message, when the layer would need a sixteenth name.
  bool AddProbe(const USHashedString& layer, KXLightProbe* probe, bool positional);
  void RemoveProbe(KXLightProbe* probe);
  // False while lighting is off.
  bool Sample(const USHashedString& layer, const USVec3D& point, KXLightAttributeSet& out);
  void Step(float seconds);
  void SetGroupIntensity(const USHashedString& group, float value);
  void SeekGroupIntensity(const USHashedString& group, float value, float seconds);
  void ClearLightProbes();
  const Layer* FindLayer(const USHashedString& name) const;
  const std::map<uint32_t, KXGroupIntensity>& GetGroups() const { return mGroups; }
  void EnableLighting(bool enabled) { mLightingEnabled = enabled; }

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  Layer* FindLayer(const USHashedString& name, bool create);
  void OfferGroupIntensity(const USHashedString& group, float value);
  void UpdateLayer(Layer& layer, float step);

  static void OnSimStep(void* self);

  static int _setGroupIntensity(lua_State* L);
  static int _seekGroupIntensity(lua_State* L);
  static int _clearGroupIntensities(lua_State* L);
  static int _getShadowSample(lua_State* L);
  static int _clearLightProbes(lua_State* L);
  static int _enableLighting(lua_State* L);
  static int _debugGetGroupIntensities(lua_State* L);

  Layer mLayers[TOTAL_LAYERS];
  std::map<uint32_t, KXGroupIntensity> mGroups;
  bool mLightingEnabled = true;
};

#endif
