#ifndef KXLIGHTENVIRONMENT_H
#define KXLIGHTENVIRONMENT_H

#include "RIRALuaClass.h"
#include "USHashedString.h"
#include "USMetaVec3D.h"

#include <vector>

class KXLightProbe;
struct KXLightAttributeSet;

// The named light layers and the probes registered in them.
class KXLightEnvironment : public RIRAGlobalClass<KXLightEnvironment, RIRALuaObject> {
  RIRA_LUA_SINGLETON(KXLightEnvironment)

 public:
  KXLightEnvironment();
  ~KXLightEnvironment() override;

  void AddLayer(const USHashedString& name);
  // False, with a message, for a layer that does not exist.
  bool AddProbe(const USHashedString& layer, KXLightProbe* probe, bool flag);
  void RemoveProbe(KXLightProbe* probe);
  void UpdateProbes(float step);
  void SetGroupIntensity(const USHashedString& group, float value);
  // The layer's probes at a point, each by its weight there; false for a
  // missing layer or where no probe reaches.
  bool Sample(const USHashedString& layer, const USVec3D& point, KXLightAttributeSet& out);

 private:
  struct Layer {
    USHashedString mName;
    std::vector<KXLightProbe*> mProbes;
  };

  Layer* FindLayer(const USHashedString& name);

  std::vector<Layer> mLayers;
};

#endif
