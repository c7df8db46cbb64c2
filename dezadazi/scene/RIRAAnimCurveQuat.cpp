/*
 * Evaluates a keyed curve of quaternion samples and hands the result to attribute operations and
 * scripts. A key span gives a key id, a fraction toward the next sample and a cycle count.
 * GetValue slerps between the two samples with the key's eased weight, then adds the whole-curve
 * delta once per cycle. ReserveSamples must size mSamples before SetSample can store anything.
 * Scripts set and read samples as Euler angles, which SetEulerAngles and GetEulerAngles convert.
 */
#include "RIRAAnimCurveQuat.h"

#include "USInterpolate.h"

namespace {

// All four components are zero, unlike the identity held in mValue, so adding it component-wise
// leaves an attribute unchanged.
USQuaternion ZeroQuaternion() {
  USQuaternion zero;
  zero.Set(0.0f, 0.0f, 0.0f, 0.0f);
  return zero;
}

}  // namespace

RIRAAnimCurveQuat::RIRAAnimCurveQuat() {
  RTTI_BEGIN(RIRAAnimCurveQuat)
    RTTI_EXTEND(RIRAAnimCurveBase)
  RTTI_END
  mValue.Identity();
}

void RIRAAnimCurveQuat::ApplyValueAttrOp(RIRAAttrOp& op, uint32_t opCode) {
  mValue = op.Apply(mValue, opCode, RIRAAttrOp::ATTR_READ_WRITE);
}

void RIRAAnimCurveQuat::GetDelta(RIRAAttrOp& op, const RIRAAnimKeySpan& span0, const RIRAAnimKeySpan& span1) {
  // The difference is taken component by component; it is not a relative rotation.
  USQuaternion delta = GetValue(span1);
  delta.Sub(GetValue(span0));
  op.SetValue(delta);
}

void RIRAAnimCurveQuat::GetValue(RIRAAttrOp& op, const RIRAAnimKeySpan& span) {
  op.SetValue(GetValue(span));
}

void RIRAAnimCurveQuat::GetZero(RIRAAttrOp& op) {
  op.SetValue(ZeroQuaternion());
}

bool RIRAAnimCurveQuat::ReserveSamples(uint32_t count) {
  return mSamples.Init(count);
}

USQuaternion RIRAAnimCurveQuat::GetValue(const RIRAAnimKeySpan& span) const {
  if (span.mKeyID < 0) return ZeroQuaternion();
  const RIRAAnimKey& key = GetKey(span.mKeyID);
  USQuaternion value = mSamples[span.mKeyID];
  // A zero fraction returns the key's own sample. Above zero, the next sample at mKeyID + 1 must
  // exist.
  if (span.mFraction > 0.0f) {
    const float t = USInterpolate::WeightedCurve(static_cast<int32_t>(key.mMode), span.mFraction, key.mWeight);
    value.Slerp(mSamples[span.mKeyID], mSamples[span.mKeyID + 1], t);
  }
  // Example: with first sample q0, last sample q1 and mCycle 2, the value gains 2 × (q1 − q0) in
  // every component.
  if (span.mCycle != 0.0f) {
    USQuaternion delta = GetCurveDelta();
    delta.Scale(span.mCycle);
    value.Add(delta);
  }
  return value;
}

void RIRAAnimCurveQuat::SetSample(uint32_t index, float x, float y, float z) {
  // An index at or past the reserved size is ignored without error.
  if (index < mSamples.Size()) mSamples[index].SetEulerAngles(x, y, z);
}

USQuaternion RIRAAnimCurveQuat::GetCurveDelta() const {
  const uint32_t size = mSamples.Size();
  if (size < 2) return ZeroQuaternion();
  USQuaternion delta = mSamples[size - 1];
  delta.Sub(mSamples[0]);
  return delta;
}

void RIRAAnimCurveQuat::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAAnimCurveBase::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getValueAtTime", _getValueAtTime},
    {"setKey", _setKey},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAAnimCurveQuat::_getValueAtTime(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  RIRAAnimCurveQuat* self = state.GetLuaObject<RIRAAnimCurveQuat>(1, true);
  if (!self) return 0;
  float x;
  float y;
  float z;
  self->GetValue(state.GetValue<float>(2, 0.0f)).GetEulerAngles(x, y, z);
  state.Push(x);
  state.Push(y);
  state.Push(z);
  return 3;
}

int RIRAAnimCurveQuat::_setKey(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNNNN")) return 0;
  RIRAAnimCurveQuat* self = state.GetLuaObject<RIRAAnimCurveQuat>(1, true);
  uint32_t index;
  if (!self || !CheckKeyIndex(state, *self, index)) return 0;
  self->SetKey(index, state.GetValue<float>(3, 0.0f), state.GetValue<uint32_t>(7, USInterpolate::SMOOTH),
               state.GetValue<float>(8, 1.0f));
  self->SetSample(index, state.GetValue<float>(4, 0.0f), state.GetValue<float>(5, 0.0f),
                  state.GetValue<float>(6, 0.0f));
  return 0;
}
