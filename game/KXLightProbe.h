#ifndef KXLIGHTPROBE_H
#define KXLIGHTPROBE_H

#include "RIRALuaClass.h"
#include "RIRAObject.h"
#include "USHashedString.h"
#include "USMetaVec3D.h"

#include <cstdint>

class RIRATransform;

// Ten lighting attributes of four floats, shared by probes, the light
// environment, dynamic meshes and shadow blobs.
struct KXLightAttributeSet {
  static constexpr uint32_t VAT_COUNT = 10;

  float mValues[VAT_COUNT][4];

  KXLightAttributeSet() { SetDefaults(); }
  void SetDefaults();
  void Clear();
  void AddWeighted(const KXLightAttributeSet& other, float weight);
  // a to b by t, clamped to [0, 1].
  void Blend(const KXLightAttributeSet& a, const KXLightAttributeSet& b, float t);
};

// A point of authored lighting: a base attribute set, optionally pulsing or
// flickering towards a target set, placed and sized by a transform, and
// registered in a named layer of the light environment.
class KXLightProbe : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(KXLightProbe)

 public:
  enum : uint32_t { ANIMMODE_NONE = 0, ANIMMODE_SIN = 1, ANIMMODE_FLICKER = 2 };
  enum : uint32_t {
    VAT_SHADOW_COLOR,
    VAT_SHADOW_BLOBSIZE_YSCALE,
    VAT_SHADOW_DIRECTION_LENGTH,
    VAT_TINTCOLOR,
    VAT_GRADIENT_WIDTH_OFFSET,
    VAT_GRADIENT_COLOR_TOP,
    VAT_GRADIENT_COLOR_BOTTOM,
    VAT_RIM_DIRECTION_INTENSITY_DIRECTIONALITY,
    VAT_RIM_COLOR_COMPOSITING,
    VAT_RANGE_INNER_OUTER,
  };

  KXLightProbe();
  ~KXLightProbe() override;

  void Update(float step);
  // Full within the inner radius of the transform's local unit circle, fading to none at radius 1.
  float GetWeight(const USVec3D& point) const;
  const KXLightAttributeSet& GetCurrentSet() const { return mCurrentSet; }
  void SetGroupIntensity(const USHashedString& group, float value);
  // Records whether the environment took the probe.
  bool AddToEnvironment(const USHashedString& layer, bool flag);
  void RemoveFromEnvironment();
  bool IsInEnvironment() const { return mInEnvironment; }
  float GetGroupIntensity() const { return mGroupIntensity; }
  const USHashedString& GetLayerName() const { return mLayerName; }
  bool IsPositional() const { return mLayerFlag; }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

  KXLightAttributeSet mBaseSet;
  KXLightAttributeSet mTargetSet;

 private:
  // Entries past the tenth are ignored; a shorter table leaves the later attributes as they were.
  static void ReadAttributeTable(RIRALuaState& state, int index, KXLightAttributeSet& set,
                                 const KXLightAttributeSet& start);

  static int _setTransform(lua_State* L);
  static int _setState(lua_State* L);
  static int _setAnimState(lua_State* L);
  static int _addToEnvironment(lua_State* L);
  static int _removeFromEnvironment(lua_State* L);
  static int _setGroupName(lua_State* L);
  static int _setDebugName(lua_State* L);

  USHashedString mLayerName;
  bool mLayerFlag = false;
  USHashedString mGroupName;
  float mGroupIntensity = 1.0f;
  RIRAWeakPtr<RIRATransform> mTransform;
  uint32_t mAnimMode = ANIMMODE_NONE;
  float mAnimA = 1.0f;
  float mAnimB = 1.0f;
  float mAnimTime = 0.0f;
  KXLightAttributeSet mCurrentSet;
  bool mInEnvironment = false;
  USHashedString mDebugName;
};

#endif
