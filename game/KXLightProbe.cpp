/*
 * Supplies the attribute-set arithmetic and a light probe's life. Scripts set a base set, an
 * optional animation towards a target set, a transform and a group name, then add the probe to a
 * layer. The environment calls Update each step to rebuild the current set, and reads it with
 * GetWeight and the group intensity when blending or sampling. The probe records its layer and
 * positional flag so it can leave the right list again.
 */
#include "KXLightProbe.h"

#include "KXLightEnvironment.h"
#include "RIRATransform.h"
#include "USNoise.h"

#include <algorithm>
#include <cmath>

namespace {

// One row of four floats per attribute, in the order of the VAT_ constants; every
// default-constructed set starts as a copy of this table.
const float kDefaults[KXLightAttributeSet::VAT_COUNT][4] = {
  {0.0f, 0.0f, 0.0f, 0.6f},
  {1.0f, 0.5f, 0.0f, 0.0f},
  {0.0f, 1.0f, 0.0f, 0.0f},
  {1.0f, 1.0f, 1.0f, 1.0f},
  {1.0f, 0.0f, 0.0f, 0.0f},
  {1.0f, 1.0f, 1.0f, 1.0f},
  {1.0f, 1.0f, 1.0f, 1.0f},
  {1.0f, 0.0f, 0.0f, 0.0f},
  {1.0f, 1.0f, 1.0f, 0.5f},
  {0.5f, 1.0f, 0.0f, 0.0f},
};

// 2π, so mAnimA counts sine cycles per second.
const float kTwoPi = 6.2831854820251465f;

float Clamp01(float value) {
  return std::min(1.0f, std::max(0.0f, value));
}

}  // namespace

void KXLightAttributeSet::SetDefaults() {
  // The 40 floats are copied as one flat run, as both arrays are stored row after row.
  std::copy(&kDefaults[0][0], &kDefaults[0][0] + VAT_COUNT * 4, &mValues[0][0]);
}

void KXLightAttributeSet::Clear() {
  std::fill(&mValues[0][0], &mValues[0][0] + VAT_COUNT * 4, 0.0f);
}

// Adds onto what is there, so callers clear the set first to build a weighted sum.
void KXLightAttributeSet::AddWeighted(const KXLightAttributeSet& other, float weight) {
  for (uint32_t i = 0; i < VAT_COUNT; ++i) {
    for (uint32_t c = 0; c < 4; ++c) mValues[i][c] += other.mValues[i][c] * weight;
  }
}

void KXLightAttributeSet::Blend(const KXLightAttributeSet& a, const KXLightAttributeSet& b, float t) {
  // t = 0.25 gives 0.75 of a plus 0.25 of b; clamping keeps animation factors outside [0, 1] from
  // overshooting either set.
  t = Clamp01(t);
  for (uint32_t i = 0; i < VAT_COUNT; ++i) {
    for (uint32_t c = 0; c < 4; ++c) mValues[i][c] = a.mValues[i][c] * (1.0f - t) + b.mValues[i][c] * t;
  }
}

KXLightProbe::KXLightProbe() {
  RTTI_BEGIN(KXLightProbe)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

KXLightProbe::~KXLightProbe() {
  // Leaving the environment first keeps a destroyed probe out of the layer lists.
  RemoveFromEnvironment();
}

void KXLightProbe::Update(float step) {
  if (mAnimMode == ANIMMODE_NONE) {
    // Without animation the base set is copied every update and the clock does not run.
    mCurrentSet = mBaseSet;
    return;
  }
  mAnimTime += step;
  float factor = 1.0f;
  if (mAnimMode == ANIMMODE_SIN) {
    // With mAnimA = 1 and mAnimTime = 0.25, sin is 1 and the factor is mAnimB, clamped to 1; with
    // mAnimB = 1 the factor swings between 0 and 1 once per 1 / mAnimA seconds.
    factor = Clamp01((std::sin(kTwoPi * mAnimA * mAnimTime) + 1.0f) * 0.5f * mAnimB);
  } else if (mAnimMode == ANIMMODE_FLICKER) {
    // Flicker scales a noise value by mAnimB, and Blend clamps it; any other mode keeps factor 1,
    // the target set.
    factor = USNoise::Value1D(mAnimTime * mAnimA, 10.0f) * mAnimB;
  }
  mCurrentSet.Blend(mBaseSet, mTargetSet, factor);
}

// An inner radius of 1 or more leaves no band to fade over: the probe then acts fully up to it.
float KXLightProbe::GetWeight(const USVec3D& point) const {
  RIRATransform* transform = mTransform.Get();
  // A transform that is gone leaves the probe with no weight anywhere.
  if (!transform) return 0.0f;
  USVec3D local = point;
  transform->GetWorldToLocalMtx().Transform(local);
  // Only local x and y count, so the probe acts as a circle in its transform's plane.
  float distance = std::sqrt(local.mX * local.mX + local.mY * local.mY);
  // The inner radius comes from the current set, so animation can change it.
  float inner = mCurrentSet.mValues[VAT_RANGE_INNER_OUTER][0];
  if (inner >= 1.0f) return distance <= inner ? 1.0f : 0.0f;
  // Inner 0.5 and distance 0.75 give 1 − 0.25 / 0.5 = 0.5; distances below the inner radius clamp
  // to 1 and those past 1 to 0.
  return 1.0f - Clamp01((distance - inner) / (1.0f - inner));
}

void KXLightProbe::SetGroupIntensity(const USHashedString& group, float value) {
  // A probe with no group name takes values offered for the empty name.
  if (group == mGroupName) mGroupIntensity = value;
}

bool KXLightProbe::AddToEnvironment(const USHashedString& layer, bool flag) {
  // Leaving the old layer first keeps the probe in at most one list.
  RemoveFromEnvironment();
  // Layer and flag are stored before adding, as RemoveProbe later finds the list through them.
  mLayerName = layer;
  mLayerFlag = flag;
  KXLightEnvironment* environment = RIRAGlobals::GetPtr<KXLightEnvironment>();
  mInEnvironment = environment && environment->AddProbe(layer, this, flag);
  return mInEnvironment;
}

void KXLightProbe::RemoveFromEnvironment() {
  // With the environment gone the flag is still cleared.
  if (!mInEnvironment) return;
  if (KXLightEnvironment* environment = RIRAGlobals::GetPtr<KXLightEnvironment>()) environment->RemoveProbe(this);
  mInEnvironment = false;
}

// Each entry that is a table starts from the matching attribute of start and
// replaces the components it gives; a component that is not a number reads as Lua converts it.
void KXLightProbe::ReadAttributeTable(RIRALuaState& state, int index, KXLightAttributeSet& set,
                                      const KXLightAttributeSet& start) {
  if (!lua_istable(state, index)) return;
  // Only the first ten entries are read, by sequence length.
  uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(lua_objlen(state, index)), KXLightAttributeSet::VAT_COUNT);
  for (uint32_t i = 0; i < count; ++i) {
    lua_rawgeti(state, index, static_cast<int>(i + 1));
    if (lua_istable(state, -1)) {
      float values[4];
      // Components the entry leaves out keep start's values, so {{0.5}} changes only the first
      // component of the first attribute.
      std::copy(start.mValues[i], start.mValues[i] + 4, values);
      uint32_t components = std::min<uint32_t>(static_cast<uint32_t>(lua_objlen(state, -1)), 4);
      for (uint32_t c = 0; c < components; ++c) {
        lua_rawgeti(state, -1, static_cast<int>(c + 1));
        // A nil component keeps start's value.
        if (!lua_isnil(state, -1)) values[c] = static_cast<float>(lua_tonumber(state, -1));
        lua_pop(state, 1);
      }
      std::copy(values, values + 4, set.mValues[i]);
    }
    // Pops the entry so the stack is back where it was for the next one.
    lua_pop(state, 1);
  }
}

void KXLightProbe::RegisterLuaClass(RIRALuaState& state) {
  // Exposes the modes and attribute indices so scripts can build tables in the same order.
  state.SetConstants({
    {"ANIMMODE_NONE", ANIMMODE_NONE},
    {"ANIMMODE_SIN", ANIMMODE_SIN},
    {"ANIMMODE_FLICKER", ANIMMODE_FLICKER},
    {"VAT_SHADOW_COLOR", VAT_SHADOW_COLOR},
    {"VAT_SHADOW_BLOBSIZE_YSCALE", VAT_SHADOW_BLOBSIZE_YSCALE},
    {"VAT_SHADOW_DIRECTION_LENGTH", VAT_SHADOW_DIRECTION_LENGTH},
    {"VAT_TINTCOLOR", VAT_TINTCOLOR},
    {"VAT_GRADIENT_WIDTH_OFFSET", VAT_GRADIENT_WIDTH_OFFSET},
    {"VAT_GRADIENT_COLOR_TOP", VAT_GRADIENT_COLOR_TOP},
    {"VAT_GRADIENT_COLOR_BOTTOM", VAT_GRADIENT_COLOR_BOTTOM},
    {"VAT_RIM_DIRECTION_INTENSITY_DIRECTIONALITY", VAT_RIM_DIRECTION_INTENSITY_DIRECTIONALITY},
    {"VAT_RIM_COLOR_COMPOSITING", VAT_RIM_COLOR_COMPOSITING},
    {"VAT_RANGE_INNER_OUTER", VAT_RANGE_INNER_OUTER},
  });
}

void KXLightProbe::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setTransform", _setTransform},
    {"setState", _setState},
    {"setAnimState", _setAnimState},
    {"addToEnvironment", _addToEnvironment},
    {"removeFromEnvironment", _removeFromEnvironment},
    {"setGroupName", _setGroupName},
    {"setDebugName", _setDebugName},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int KXLightProbe::_setTransform(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXLightProbe* self = state.GetLuaObject<KXLightProbe>(1, true);
  if (!self) return 0;
  // Held weakly, so destroying the transform makes GetWeight return 0.
  self->mTransform.Set(state.GetLuaObject<RIRATransform>(2, true));
  return 0;
}

int KXLightProbe::_setState(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXLightProbe* self = state.GetLuaObject<KXLightProbe>(1, true);
  if (!self) return 0;
  // Table entries start from a default set, so components they leave out fall back to defaults;
  // entries that are not tables leave the base attribute as it was.
  ReadAttributeTable(state, 2, self->mBaseSet, KXLightAttributeSet());
  return 0;
}

int KXLightProbe::_setAnimState(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  KXLightProbe* self = state.GetLuaObject<KXLightProbe>(1, true);
  if (!self) return 0;
  // Arguments are mode, two animation values and a target table; missing values read as 0. The
  // clock is not reset.
  self->mAnimMode = state.GetValue<uint32_t>(2, 0);
  self->mAnimA = state.GetValue<float>(3, 0.0f);
  self->mAnimB = state.GetValue<float>(4, 0.0f);
  // The target is read on top of the base set, so attributes and components not given follow the
  // base.
  if (self->mAnimMode != ANIMMODE_NONE) ReadAttributeTable(state, 5, self->mTargetSet, self->mBaseSet);
  return 0;
}

int KXLightProbe::_addToEnvironment(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXLightProbe* self = state.GetLuaObject<KXLightProbe>(1, true);
  if (!self) return 0;
  // A missing layer name means slot 0's empty name; a missing flag adds the probe as ambient.
  self->AddToEnvironment(USHashedString(state.GetValue<const char*>(2, "")), state.GetValue<bool>(3, false));
  return 0;
}

int KXLightProbe::_removeFromEnvironment(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXLightProbe* self = state.GetLuaObject<KXLightProbe>(1, true);
  if (self) self->RemoveFromEnvironment();
  return 0;
}

// Nil clears the group name.
int KXLightProbe::_setGroupName(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXLightProbe* self = state.GetLuaObject<KXLightProbe>(1, true);
  if (self) self->mGroupName = USHashedString(state.GetValue<const char*>(2, ""));
  return 0;
}

int KXLightProbe::_setDebugName(lua_State* L) {
  RIRALuaState state(L);
  // Both the probe and a string name are required.
  if (!state.CheckParams(1, "US")) return 0;
  KXLightProbe* self = state.GetLuaObject<KXLightProbe>(1, true);
  if (self) self->mDebugName = USHashedString(state.GetValue<const char*>(2, ""));
  return 0;
}
