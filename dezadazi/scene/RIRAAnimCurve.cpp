/*
 * A float curve with one sample per key. Evaluating a span interpolates from the key's sample
 * toward the next one using the key's mode and weight, and adds whole-curve rises for appended
 * cycles. Values reach the value attribute through ApplyValueAttrOp and reach relative animation
 * links through GetDelta. In Lua, setCurve replaces all keys and samples from a table of {time,
 * value} pairs, and setKey sets one key by an index counted from 1.
 */
#include "RIRAAnimCurve.h"

#include "RIRALineStripWriter.h"
#include "USInterpolate.h"

RIRAAnimCurve::RIRAAnimCurve() {
  RTTI_BEGIN(RIRAAnimCurve)
    RTTI_EXTEND(RIRAAnimCurveBase)
  RTTI_END
}

void RIRAAnimCurve::ApplyValueAttrOp(RIRAAttrOp& op, uint32_t opCode) {
  // mValue is the curve's value attribute; the base's node update writes it with SET.
  mValue = op.Apply(mValue, opCode, RIRAAttrOp::ATTR_READ_WRITE);
}

void RIRAAnimCurve::GetDelta(RIRAAttrOp& op, const RIRAAnimKeySpan& span0, const RIRAAnimKeySpan& span1) {
  // The cycle term keeps the delta continuous across a wrap: with samples rising from 0 to 10, a
  // value of 9 in cycle 0 and 1 in cycle 1 (read as 11) give a delta of 2.
  op.SetValue(GetValue(span1) - GetValue(span0));
}

void RIRAAnimCurve::GetValue(RIRAAttrOp& op, const RIRAAnimKeySpan& span) {
  op.SetValue(GetValue(span));
}

void RIRAAnimCurve::GetZero(RIRAAttrOp& op) {
  op.SetValue(0.0f);
}

bool RIRAAnimCurve::ReserveSamples(uint32_t count) {
  return mSamples.Init(count);
}

float RIRAAnimCurve::GetValue(const RIRAAnimKeySpan& span) const {
  // A key id of -1 is the span FindSpan returns when there are no keys.
  if (span.mKeyID < 0) return 0.0f;
  const RIRAAnimKey& key = GetKey(span.mKeyID);
  float value = mSamples[span.mKeyID];
  // FindSpan leaves the fraction at 0 for the last key, so the next sample is read only when it
  // exists.
  if (span.mFraction > 0.0f) {
    value = USInterpolate::WeightedInterpolate(static_cast<int32_t>(key.mMode), value, mSamples[span.mKeyID + 1],
                                               span.mFraction, key.mWeight);
  }
  // Samples rising from 2 to 5 add 3 for each cycle, so cycle 2 adds 6.
  if (span.mCycle != 0.0f) value += span.mCycle * GetCurveDelta();
  return value;
}

void RIRAAnimCurve::SetSample(uint32_t index, float value) {
  if (index < mSamples.Size()) mSamples[index] = value;
}

float RIRAAnimCurve::GetSample(uint32_t index) const {
  return index < mSamples.Size() ? mSamples[index] : 0.0f;
}

float RIRAAnimCurve::GetCurveDelta() const {
  const uint32_t size = mSamples.Size();
  // With fewer than two samples there is no rise, and appended cycles add nothing.
  return size < 2 ? 0.0f : mSamples[size - 1] - mSamples[0];
}

void RIRAAnimCurve::Draw(uint32_t resolution, RIRALineStripWriter& writer) {
  const float length = GetLength();
  // The count is widened to 64 bits so the largest resolution does not wrap to 0.
  writer.BeginLineStrip(static_cast<uint64_t>(resolution) + 1);
  // A resolution of 0 writes only the vertex at the length and avoids dividing by zero.
  if (resolution > 0) {
    const float step = length / static_cast<float>(resolution);
    for (uint32_t i = 0; i < resolution; ++i) {
      // Times run from 0 and not from the first key, so they match the key times only when the
      // first key is at 0.
      const float time = step * static_cast<float>(i);
      writer.WriteLineVertex(time, GetValue(time));
    }
  }
  writer.WriteLineVertex(length, GetValue(length));
  writer.EndLineStrip();
}

void RIRAAnimCurve::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAAnimCurveBase::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getValueAtTime", _getValueAtTime},
    {"setCurve", _setCurve},
    {"setKey", _setKey},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAAnimCurve* CheckSelf(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAAnimCurve>(1, true);
}

// A curve entry is a pair {time, value}; anything else that is a table is
// a script error.
bool IsPairOfNumbers(RIRALuaState& state, int index) {
  // The index is made absolute because the two pushes below would shift a negative index off the
  // table.
  index = state.AbsIndex(index);
  // The length must be exactly 2, so {t, v, x} is refused.
  if (lua_objlen(state, index) != 2) return false;
  lua_rawgeti(state, index, 1);
  lua_rawgeti(state, index, 2);
  const bool numbers = state.IsType(-2, LUA_TNUMBER) && state.IsType(-1, LUA_TNUMBER);
  state.Pop(2);
  return numbers;
}

}  // namespace

int RIRAAnimCurve::_getValueAtTime(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnimCurve* self = CheckSelf(state, "UN");
  if (!self) return 0;
  state.Push(self->GetValue(state.GetValue<float>(2, 0.0f)));
  return 1;
}

// Every entry is checked before the curve changes, so that a bad table
// leaves the curve as it was.
int RIRAAnimCurve::_setCurve(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnimCurve* self = CheckSelf(state, "UNT");
  if (!self || !state.IsType(3, LUA_TTABLE)) return 0;
  const uint32_t mode = state.GetValue<uint32_t>(2, USInterpolate::SMOOTH);
  const uint16_t count = static_cast<uint16_t>(lua_objlen(state, 3));
  for (uint32_t i = 1; i <= count; ++i) {
    lua_rawgeti(state, 3, i);
    // Entries that are not tables pass this check, and their keys are left unwritten in the loop
    // below.
    const bool bad = state.IsType(-1, LUA_TTABLE) && !IsPairOfNumbers(state, -1);
    state.Pop(1);
    if (bad) return luaL_error(L, "setCurve: entry %d must be a pair {time, value}", static_cast<int>(i));
  }
  // If the allocation fails, the curve ends with no keys, and the loop bound of Size() then writes
  // nothing.
  self->ReserveKeys(count);
  for (uint32_t i = 0; i < self->Size(); ++i) {
    lua_rawgeti(state, 3, static_cast<int>(i + 1));
    if (state.IsType(-1, LUA_TTABLE)) {
      lua_rawgeti(state, -1, 1);
      lua_rawgeti(state, -2, 2);
      // Every key gets the mode from argument 2 and a weight of 1.
      self->SetKey(i, state.GetValue<float>(-2, 0.0f), mode, 1.0f);
      self->SetSample(i, state.GetValue<float>(-1, 0.0f));
      state.Pop(2);
    }
    state.Pop(1);
  }
  return 0;
}

int RIRAAnimCurve::_setKey(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnimCurve* self = CheckSelf(state, "UNN");
  uint32_t index;
  if (!self || !CheckKeyIndex(state, *self, index)) return 0;
  // Arguments: 2 the key index, 3 the time, 4 the value, 5 the mode, 6 the weight.
  self->SetKey(index, state.GetValue<float>(3, 0.0f), state.GetValue<uint32_t>(5, USInterpolate::SMOOTH),
               state.GetValue<float>(6, 1.0f));
  self->SetSample(index, state.GetValue<float>(4, 0.0f));
  return 0;
}
