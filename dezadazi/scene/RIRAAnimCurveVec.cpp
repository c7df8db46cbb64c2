/*
 * Evaluates a keyed curve of 3D vector samples for attribute operations and scripts. A span gives
 * a key id, a fraction toward the next sample and a cycle count. GetValue eases each component
 * separately with the key's mode and weight, then adds the whole-curve delta once per cycle.
 * Samples must be reserved before SetSample can store them.
 */
#include "RIRAAnimCurveVec.h"

#include "USInterpolate.h"

namespace {

constexpr USVec3D kZero = {0.0f, 0.0f, 0.0f};

}  // namespace

RIRAAnimCurveVec::RIRAAnimCurveVec() {
  RTTI_BEGIN(RIRAAnimCurveVec)
    RTTI_EXTEND(RIRAAnimCurveBase)
  RTTI_END
}

void RIRAAnimCurveVec::ApplyValueAttrOp(RIRAAttrOp& op, uint32_t opCode) {
  mValue = op.Apply(mValue, opCode, RIRAAttrOp::ATTR_READ_WRITE);
}

void RIRAAnimCurveVec::GetDelta(RIRAAttrOp& op, const RIRAAnimKeySpan& span0, const RIRAAnimKeySpan& span1) {
  USVec3D delta = GetValue(span1);
  delta.Sub(GetValue(span0));
  op.SetValue(delta);
}

void RIRAAnimCurveVec::GetValue(RIRAAttrOp& op, const RIRAAnimKeySpan& span) {
  op.SetValue(GetValue(span));
}

void RIRAAnimCurveVec::GetZero(RIRAAttrOp& op) {
  // A zero vector, so an ADD operation leaves the attribute unchanged.
  op.SetValue(kZero);
}

bool RIRAAnimCurveVec::ReserveSamples(uint32_t count) {
  return mSamples.Init(count);
}

USVec3D RIRAAnimCurveVec::GetValue(const RIRAAnimKeySpan& span) const {
  if (span.mKeyID < 0) return kZero;
  const RIRAAnimKey& key = GetKey(span.mKeyID);
  USVec3D value = mSamples[span.mKeyID];
  if (span.mFraction > 0.0f) {
    // This is read only when the fraction is above zero, so the key must then have a following
    // sample.
    const USVec3D& next = mSamples[span.mKeyID + 1];
    const int32_t mode = static_cast<int32_t>(key.mMode);
    value.Init(USInterpolate::WeightedInterpolate(mode, value.mX, next.mX, span.mFraction, key.mWeight),
               USInterpolate::WeightedInterpolate(mode, value.mY, next.mY, span.mFraction, key.mWeight),
               USInterpolate::WeightedInterpolate(mode, value.mZ, next.mZ, span.mFraction, key.mWeight));
  }
  // Example: samples run from (0,0,0) to (10,0,0) and the eased value is (5,0,0); mCycle 2 adds
  // (20,0,0), giving (25,0,0).
  if (span.mCycle != 0.0f) {
    USVec3D delta = GetCurveDelta();
    delta.Scale(span.mCycle);
    value.Add(delta);
  }
  return value;
}

void RIRAAnimCurveVec::SetSample(uint32_t index, const USVec3D& value) {
  if (index < mSamples.Size()) mSamples[index] = value;
}

USVec3D RIRAAnimCurveVec::GetCurveDelta() const {
  const uint32_t size = mSamples.Size();
  // With fewer than two samples there is no span, so cycling adds nothing.
  if (size < 2) return kZero;
  USVec3D delta = mSamples[size - 1];
  delta.Sub(mSamples[0]);
  return delta;
}

void RIRAAnimCurveVec::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAAnimCurveBase::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getValueAtTime", _getValueAtTime},
    {"setKey", _setKey},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAAnimCurveVec::_getValueAtTime(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  RIRAAnimCurveVec* self = state.GetLuaObject<RIRAAnimCurveVec>(1, true);
  if (!self) return 0;
  const USVec3D value = self->GetValue(state.GetValue<float>(2, 0.0f));
  state.Push(value.mX);
  state.Push(value.mY);
  state.Push(value.mZ);
  return 3;
}

int RIRAAnimCurveVec::_setKey(lua_State* L) {
  RIRALuaState state(L);
  // Arguments 3, 7 and 8 go to SetKey, with mode defaulting to SMOOTH and weight to 1. Arguments 4
  // to 6 are the sample's components.
  if (!state.CheckParams(1, "UNNNN")) return 0;
  RIRAAnimCurveVec* self = state.GetLuaObject<RIRAAnimCurveVec>(1, true);
  uint32_t index;
  if (!self || !CheckKeyIndex(state, *self, index)) return 0;
  self->SetKey(index, state.GetValue<float>(3, 0.0f), state.GetValue<uint32_t>(7, USInterpolate::SMOOTH),
               state.GetValue<float>(8, 1.0f));
  USVec3D value;
  value.Init(state.GetValue<float>(4, 0.0f), state.GetValue<float>(5, 0.0f), state.GetValue<float>(6, 0.0f));
  self->SetSample(index, value);
  return 0;
}
