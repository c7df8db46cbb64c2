/*
 * Holds keys and turns a time into a span that the typed curves read values from. FindSpan first
 * folds the time into the key range with WrapTime, according to the wrap mode. FindKeyFrame then
 * snaps that time to the sample grid and BisectKeys finds the key. The fraction toward the next
 * key is taken from the unsnapped time. As a node, the time attribute drives OnDepNodeUpdate,
 * which writes the value attribute through the subclass. ReserveKeys sizes keys and samples
 * together, and SetKey ignores indices past the end.
 */
#include "RIRAAnimCurveBase.h"

#include "RIRALogMessages.h"
#include "USInterpolate.h"
#include "zl_assert.h"

#include <cmath>

namespace {

// Tolerance within which WrapTime returns the time unchanged, so rounding cannot move an in-range
// time off a key.
constexpr float TIME_EPSILON = 0.00001f;

}  // namespace

RIRAAnimCurveBase::RIRAAnimCurveBase() {
  RTTI_BEGIN(RIRAAnimCurveBase)
    RTTI_EXTEND(RIRANode)
  RTTI_END
}

void RIRAAnimCurveBase::Draw(uint32_t, RIRALineStripWriter&) {}

bool RIRAAnimCurveBase::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  // Attributes of other classes go to RIRANode.
  if (!RIRAAttrClass<RIRAAnimCurveBase>::Owns(attrID)) return RIRANode::ApplyAttrOp(attrID, op, opCode);
  switch (RIRAAttrOp::GetIndex(attrID)) {
    case ATTR_TIME:
      mTime = op.Apply(mTime, opCode, RIRAAttrOp::ATTR_READ_WRITE);
      return true;
    case ATTR_VALUE:
      ApplyValueAttrOp(op, opCode);
      return true;
    default:
      return false;
  }
}

void RIRAAnimCurveBase::OnDepNodeUpdate() {
  RIRAAttrOp op;
  // The value attribute follows the time attribute set through ApplyAttrOp.
  GetValue(op, FindSpan(mTime));
  ApplyValueAttrOp(op, RIRAAttrOp::SET);
}

// Keys and values are sized together, also when an allocation fails, so that
// a key index is always a valid value index.
void RIRAAnimCurveBase::ReserveKeys(uint32_t count) {
  mKeys.Init(count);
  // If the samples cannot be allocated, the keys are dropped too, leaving zero of each.
  if (!ReserveSamples(mKeys.Size())) mKeys.Clear();
}

void RIRAAnimCurveBase::SetKey(uint32_t index, float time, uint32_t mode, float weight) {
  if (index >= mKeys.Size()) return;
  mKeys[index] = RIRAAnimKey{time, mode, weight};
}

const RIRAAnimKey& RIRAAnimCurveBase::GetKey(uint32_t id) const {
  // Checked by assertion only.
  ZL_ASSERT_MSG(id < mKeys.Size(), "id < this->mKeys.Size ()");
  return mKeys[id];
}

float RIRAAnimCurveBase::GetLength() const {
  float first;
  float last;
  GetTimeRange(first, last);
  // The keys are taken as ordered by time; with no keys the length is 0.
  return last - first;
}

void RIRAAnimCurveBase::GetTimeRange(float& first, float& last) const {
  first = last = 0.0f;
  if (mKeys.Size() == 0) return;
  first = mKeys[0].mTime;
  last = mKeys[mKeys.Size() - 1].mTime;
}

// Written so that a frequency that is not a number also falls back to 1.
void RIRAAnimCurveBase::SetSampleFrequency(float frequency) {
  // A frequency of 30 gives a period of 1/30; frequencies below 1 become 1, so the period never
  // exceeds 1.
  mSampleFrequency = frequency >= 1.0f ? frequency : 1.0f;
  mSamplePeriod = 1.0f / mSampleFrequency;
}

// A curve of length zero (one key, or keys at one time) has nothing to wrap
// over: every time maps to its start.
float RIRAAnimCurveBase::WrapTime(float time, float& cycle) const {
  float start;
  float last;
  GetTimeRange(start, last);
  const float length = last - start;
  // With a length of 0, u is 0 and every time maps to the start.
  float u = length != 0.0f ? (time - start) / length : 0.0f;
  cycle = 0.0f;
  switch (mWrapMode) {
    case CLAMP:
      u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
      break;
    case WRAP:
      // A u of 2.25 becomes 0.25.
      u -= std::floor(u);
      break;
    case MIRROR: {
      const float n = std::floor(u);
      u -= n;
      // Odd passes run backward: a u of 1.25 gives 0.75, and a u of -0.25 (n = -1) gives 0.25.
      if (std::fmod(n, 2.0f) != 0.0f) u = 1.0f - u;
      break;
    }
    case APPEND: {
      const float n = std::floor(u);
      u -= n;
      // A u of 2.5 gives cycle 2 and a u of 0.5.
      cycle = n;
      break;
    }
    default:
      // An unknown mode maps every time to the start.
      u = 0.0f;
      break;
  }
  const float wrapped = start + length * u;
  return (wrapped - TIME_EPSILON < time && time < wrapped + TIME_EPSILON) ? time : wrapped;
}

// The key i with time (i) <= time <= time (i + 1), or -1 outside the keys.
int32_t RIRAAnimCurveBase::BisectKeys(float time) const {
  const int32_t last = static_cast<int32_t>(mKeys.Size()) - 1;
  // An empty curve, or a time outside the first and last keys, gives -1.
  if (last < 0 || time < mKeys[0].mTime || time > mKeys[last].mTime) return -1;
  int32_t lo = 0;
  int32_t hi = last;
  // The loop keeps the time between the times of key lo and key hi. With keys at 0, 1 and 2, a
  // time of 2 ends with lo = 1, and FindSpan then gives fraction 1.
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const float keyTime = mKeys[mid].mTime;
    if (keyTime == time) return mid;
    if (time > keyTime) {
      // mid equals lo only when hi is lo + 1, so lo is the answer.
      if (mid == lo) break;
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The key search works on the sample grid; a FLAT key yields the nearer of
// itself and the next key.
int32_t RIRAAnimCurveBase::FindKeyFrame(float time) const {
  // With the default frequency of 1, a time of 2.7 snaps to 2; at 10 it snaps to 2.7.
  const float snapped = std::floor(time * mSampleFrequency) * mSamplePeriod;
  const int32_t id = BisectKeys(snapped);
  if (id < 0) return id;
  const uint32_t next = static_cast<uint32_t>(id) + 1;
  // With FLAT keys at 0 and 1, a snapped time of 0.75 yields key 1.
  if (mKeys[id].mMode == USInterpolate::FLAT && next < mKeys.Size() &&
      std::fabs(snapped - mKeys[next].mTime) < std::fabs(snapped - mKeys[id].mTime)) {
    return static_cast<int32_t>(next);
  }
  return id;
}

// The key search uses the snapped time, the fraction the time itself.
RIRAAnimKeySpan RIRAAnimCurveBase::FindSpan(float time) const {
  RIRAAnimKeySpan span;
  // With no keys the span keeps key id -1, so the curve gives zero.
  if (mKeys.Size() == 0) return span;
  const float wrapped = WrapTime(time, span.mCycle);
  const int32_t last = static_cast<int32_t>(mKeys.Size()) - 1;
  const int32_t id = FindKeyFrame(wrapped);
  // A snapped time outside the keys falls back to the last key: with keys from 0.5 and frequency
  // 1, a time of 0.7 snaps to 0 and gives the last key.
  span.mKeyID = id < 0 ? last : id;
  if (id < 0 || id == last) return span;
  const RIRAAnimKey& key = mKeys[id];
  // A FLAT key, or a time exactly on a key, keeps fraction 0 and so the key's own value.
  if (key.mMode == USInterpolate::FLAT || wrapped == key.mTime) return span;
  const float nextTime = mKeys[id + 1].mTime;
  // Keys that share one time would divide by zero; their fraction stays 0.
  if (nextTime > key.mTime) span.mFraction = (wrapped - key.mTime) / (nextTime - key.mTime);
  return span;
}

void RIRAAnimCurveBase::GetValue(RIRAAttrOp& op, float time) {
  GetValue(op, FindSpan(time));
}

void RIRAAnimCurveBase::GetDelta(RIRAAttrOp& op, float time0, float time1) {
  // Equal times, or fewer than two keys, give the zero of the value type.
  if (time0 == time1 || mKeys.Size() < 2) {
    GetZero(op);
    return;
  }
  GetDelta(op, FindSpan(time0), FindSpan(time1));
}

bool RIRAAnimCurveBase::CheckKeyIndex(RIRALuaState& state, RIRAAnimCurveBase& curve, uint32_t& index) {
  // Scripts count from 1; an index of 0 wraps to the largest value and fails the check.
  index = state.GetValue<uint32_t>(2, 1) - 1;
  return RIRALogMessages::CheckIndexPlusOne(index, curve.Size(), state);
}

void RIRAAnimCurveBase::RegisterLuaClass(RIRALuaState& state) {
  state.SetConstants({
    {"ATTR_TIME", AttrID(ATTR_TIME)},
    {"ATTR_VALUE", AttrID(ATTR_VALUE)},
    {"CLAMP", CLAMP},
    {"WRAP", WRAP},
    {"MIRROR", MIRROR},
    {"APPEND", APPEND},
  });
}

void RIRAAnimCurveBase::RegisterLuaFuncs(RIRALuaState& state) {
  RIRANode::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getLength", _getLength},
    {"reserveKeys", _reserveKeys},
    {"setSampleFrequency", _setSampleFrequency},
    {"setWrapMode", _setWrapMode},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAAnimCurveBase* CheckSelf(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAAnimCurveBase>(1, true);
}

}  // namespace

int RIRAAnimCurveBase::_getLength(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnimCurveBase* self = CheckSelf(state, "U");
  if (!self) return 0;
  state.Push(self->GetLength());
  return 1;
}

int RIRAAnimCurveBase::_reserveKeys(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnimCurveBase* self = CheckSelf(state, "UN");
  if (!self) return 0;
  self->ReserveKeys(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRAAnimCurveBase::_setSampleFrequency(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnimCurveBase* self = CheckSelf(state, "U");
  if (!self) return 0;
  // A missing frequency defaults to 0, which SetSampleFrequency raises to 1.
  self->SetSampleFrequency(state.GetValue<float>(2, 0.0f));
  return 0;
}

int RIRAAnimCurveBase::_setWrapMode(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnimCurveBase* self = CheckSelf(state, "U");
  if (!self) return 0;
  // With no mode given, the curve goes back to CLAMP.
  self->SetWrapMode(state.GetValue<uint32_t>(2, CLAMP));
  return 0;
}
