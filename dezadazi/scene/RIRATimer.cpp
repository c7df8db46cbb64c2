#include "RIRATimer.h"

#include "RIRAAnimCurve.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float TIME_EPSILON = 0.00001f;

bool IsOdd(float n) {
  return std::fmod(n, 2.0f) != 0.0f;
}

bool RunsBackward(uint32_t mode) {
  return mode == RIRATimer::REVERSE || mode == RIRATimer::CONTINUE_REVERSE || mode == RIRATimer::LOOP_REVERSE;
}

}  // namespace

RIRATimer::RIRATimer() {
  RTTI_BEGIN(RIRATimer)
    RTTI_EXTEND(RIRANode)
    RTTI_EXTEND(RIRAAction)
  RTTI_END
}

RIRATimer::~RIRATimer() {
  mCurve.Set(*this, nullptr);
}

float RIRATimer::GetTime() const {
  if (mMode == CONTINUE || mMode == CONTINUE_REVERSE) return mTime + GetLength() * mCycle;
  return mTime;
}

float RIRATimer::GetNormalizedTime() const {
  const float length = GetLength();
  return length != 0.0f ? GetTime() / length : 0.0f;
}

void RIRATimer::SetCurve(RIRAAnimCurve* curve) {
  mCurve.Set(*this, curve);
}

void RIRATimer::SetMode(uint32_t mode) {
  mMode = mode;
  mDirection = RunsBackward(mode) ? -1.0f : 1.0f;
}

void RIRATimer::SetSpan(float start, float end) {
  mStartTime = start;
  mEndTime = end;
}

// Ping-pong only turns the direction for an odd number of spans; the time
// within the span is not mirrored.
void RIRATimer::SetTime(float time) {
  const float length = std::fabs(GetLength());
  const float u = length != 0.0f ? (time - mStartTime) / length : 0.0f;
  const float n = std::floor(u);
  switch (mMode) {
    case NORMAL:
    case REVERSE:
      mTime = std::min(std::max(time, mStartTime), mEndTime);
      break;
    case CONTINUE:
    case CONTINUE_REVERSE:
      mTime = mStartTime + length * (u - n);
      mCycle = n;
      break;
    case LOOP:
    case LOOP_REVERSE:
      mTime = mStartTime + length * (u - n);
      mCycle = 0.0f;
      break;
    case PING_PONG:
      mTime = mStartTime + length * (u - n);
      mDirection = IsOdd(n) ? -1.0f : 1.0f;
      mCycle = 0.0f;
      break;
    default:
      break;
  }
  if (mTime - TIME_EPSILON < time && time < mTime + TIME_EPSILON) mTime = time;
  ScheduleUpdate();
}

void RIRATimer::OnStart() {
  mTime = mDirection > 0.0f ? mStartTime : mEndTime;
  mCycle = 0.0f;
  mTimesExecuted = 0.0f;
  OnBeginSpan();
}

void RIRATimer::OnUpdate(float step) {
  DoStep(step);
}

bool RIRATimer::IsDone() {
  switch (mMode) {
    case NORMAL:
      return mTime < mStartTime || mTime >= mEndTime;
    case REVERSE:
      return mTime <= mStartTime || mTime > mEndTime;
    default:
      return false;
  }
}

// The time is read only: set and add leave it as it is.
bool RIRATimer::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  if (!RIRAAttrClass<RIRATimer>::Owns(attrID)) return RIRANode::ApplyAttrOp(attrID, op, opCode);
  if (RIRAAttrOp::GetIndex(attrID) != ATTR_TIME) return false;
  op.Apply(GetTime(), opCode, RIRAAttrOp::ATTR_READ);
  return true;
}

// A span of no length is over at once, even on a zero step; its cycle then
// tells ease drivers that a move or reverse move is complete.
void RIRATimer::DoStep(float step) {
  if (GetLength() == 0.0f) {
    if (mMode == NORMAL) mCycle = 1.0f;
    if (mMode == REVERSE) mCycle = -1.0f;
    StopOrHold();
    ScheduleUpdate();
    return;
  }
  if (step == 0.0f) return;
  const float t0 = mTime;
  mTime += step * mSpeed * mDirection;
  StepOnce(t0);
  ScheduleUpdate();
}

void RIRATimer::StepOnce(float t0) {
  switch (mMode) {
    case NORMAL:
      if (mTime < mEndTime) {
        GenerateKeyframeCallbacks(t0, mTime, false);
        break;
      }
      OnEndSpan();
      mTime = mEndTime;
      GenerateKeyframeCallbacks(t0, mEndTime, true);
      mCycle = 1.0f;
      StopOrHold();
      break;
    case REVERSE:
      if (mTime > mStartTime) {
        GenerateKeyframeCallbacks(t0, mTime, false);
        break;
      }
      OnEndSpan();
      mTime = mStartTime;
      GenerateKeyframeCallbacks(t0, mStartTime, true);
      mCycle = -1.0f;
      StopOrHold();
      break;
    case CONTINUE:
    case LOOP:
      StepForward(t0, mMode == CONTINUE);
      break;
    case CONTINUE_REVERSE:
    case LOOP_REVERSE:
      StepBackward(t0, mMode == CONTINUE_REVERSE);
      break;
    case PING_PONG:
      StepPingPong(t0);
      break;
    default:
      break;
  }
}

// At each wrap: the keyframes up to the end, the end of the span, the loop,
// the begin of the next span, then the keyframes from its start.
void RIRATimer::StepForward(float t0, bool counting) {
  if (mTime < mEndTime) {
    GenerateKeyframeCallbacks(t0, mTime, false);
    return;
  }
  GenerateKeyframeCallbacks(t0, mEndTime, true);
  for (uint32_t spans = 0; mTime >= mEndTime; ++spans) {
    if (spans == MAX_SPANS_PER_STEP) {
      FoldIntoSpan(counting);
      return;
    }
    OnEndSpan();
    mTime -= GetLength();
    if (counting) mCycle += 1.0f;
    OnLoop();
    OnBeginSpan();
    const float reached = mTime < mEndTime ? mTime : mEndTime;
    GenerateKeyframeCallbacks(mStartTime, reached, reached == mEndTime);
  }
}

void RIRATimer::StepBackward(float t0, bool counting) {
  if (mTime > mStartTime) {
    GenerateKeyframeCallbacks(t0, mTime, false);
    return;
  }
  GenerateKeyframeCallbacks(t0, mStartTime, true);
  for (uint32_t spans = 0; mTime <= mStartTime; ++spans) {
    if (spans == MAX_SPANS_PER_STEP) {
      FoldIntoSpan(counting);
      return;
    }
    OnEndSpan();
    mTime += GetLength();
    if (counting) mCycle -= 1.0f;
    OnLoop();
    OnBeginSpan();
    const float reached = mTime > mStartTime ? mTime : mStartTime;
    GenerateKeyframeCallbacks(mEndTime, reached, reached == mStartTime);
  }
}

// A bounce that lands exactly on the end stays there, heading back: taking
// the end itself as outside the span again would bounce it forever.
void RIRATimer::StepPingPong(float t0) {
  if (mTime >= mStartTime && mTime < mEndTime) {
    GenerateKeyframeCallbacks(t0, mTime, false);
    return;
  }
  uint32_t spans = 0;
  do {
    if (spans++ == MAX_SPANS_PER_STEP) {
      FoldIntoSpan(false);
      return;
    }
    OnEndSpan();
    if (mTime < mStartTime) {
      mTime = mStartTime + (mStartTime - mTime);
      const float reached = mTime < mEndTime ? mTime : mEndTime;
      GenerateKeyframeCallbacks(mStartTime, reached, reached == mEndTime);
    } else {
      mTime = mEndTime - (mTime - mEndTime);
      const float reached = mTime > mStartTime ? mTime : mStartTime;
      GenerateKeyframeCallbacks(mEndTime, reached, reached == mStartTime);
    }
    mDirection = -mDirection;
    OnLoop();
    OnBeginSpan();
  } while (mTime < mStartTime || mTime > mEndTime);
}

// The spans beyond the limit pass without events, in one go; a time that
// cannot be folded (a span of no length, a time that is not finite) restarts.
void RIRATimer::FoldIntoSpan(bool counting) {
  const float length = GetLength();
  const float spans = length > 0.0f ? std::floor((mTime - mStartTime) / length) : NAN;
  if (!std::isfinite(spans)) {
    mTime = mStartTime;
    return;
  }
  mTime -= spans * length;
  if (counting) mCycle += spans;
}

// Each key fires once across consecutive steps: a key where one step ends
// fires at the start of the next, a key at the end of a span with the end
// flag. Listeners may change the curve, so it is held and its size read anew.
void RIRATimer::GenerateKeyframeCallbacks(float from, float to, bool atEnd) {
  RIRAAnimCurve* curve = mCurve.Get();
  if (from == to || !curve || curve->Size() == 0) return;
  curve->Retain();
  const int32_t found = curve->FindKeyFrame(from);
  int64_t i = found < 0 || static_cast<uint32_t>(found) >= curve->Size() ? 0 : found;
  const int64_t step = to > from ? 1 : -1;
  // The search gives the key before the last for the last key's own time;
  // walking back, the walk must start at the last key not after the start.
  if (step < 0) {
    while (i + 1 < curve->Size() && curve->GetKey(static_cast<uint32_t>(i + 1)).mTime <= from) ++i;
  }
  for (; i >= 0 && i < curve->Size(); i += step) {
    const uint32_t id = static_cast<uint32_t>(i);
    const float key = curve->GetKey(id).mTime;
    const bool passed = step > 0 ? key >= to : key <= to;
    const bool within = step > 0 ? (from <= key && key < to) : (to < key && key <= from);
    if (within || (atEnd && passed)) {
      FireEvent(EVENT_TIMER_KEYFRAME, {static_cast<double>(id) + 1.0, mTimesExecuted, key, curve->GetSample(id)});
    }
    if (passed) break;
  }
  curve->Release();
}

void RIRATimer::FireEvent(uint32_t eventID, std::initializer_list<double> args) {
  FireEvent(eventID, args.begin(), static_cast<uint32_t>(args.size()));
}

void RIRATimer::FireEvent(uint32_t eventID, const double* args, uint32_t count) {
  if (mHoldingEvents) {
    HeldEvent held{eventID, count, {}};
    std::copy(args, args + count, held.mArgs);
    mHeldEvents.push_back(held);
    return;
  }
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!runtime) return;
  RIRAScopedLuaState state = runtime->State();
  if (!PushListenerAndSelf(eventID, state)) return;
  for (uint32_t i = 0; i < count; ++i) state.Push(args[i]);
  state.DebugCall(static_cast<int>(count) + 1, 0);
}

void RIRATimer::StopOrHold() {
  if (mHoldingEvents) {
    mHeldEvents.push_back({HELD_STOP, 0, {}});
  } else {
    Stop();
  }
}

// Listeners may hold the timer's last reference or start it again.
void RIRATimer::ReleaseEvents() {
  mHoldingEvents = false;
  if (mHeldEvents.empty()) return;
  std::vector<HeldEvent> events;
  events.swap(mHeldEvents);
  Retain();
  for (const HeldEvent& event : events) FireHeldEvent(event);
  Release();
}

void RIRATimer::FireHeldEvent(const HeldEvent& event) {
  if (event.mEventID == HELD_STOP) {
    Stop();
  } else {
    FireEvent(event.mEventID, event.mArgs, event.mArgCount);
  }
}

void RIRATimer::OnBeginSpan() {
  FireEvent(EVENT_TIMER_BEGIN_SPAN, {mTimesExecuted});
}

void RIRATimer::OnEndSpan() {
  FireEvent(EVENT_TIMER_END_SPAN, {mTimesExecuted});
  mTimesExecuted += 1.0f;
}

void RIRATimer::OnLoop() {
  FireEvent(EVENT_TIMER_LOOP, {mTimesExecuted});
}

void RIRATimer::RegisterLuaClass(RIRALuaState& state) {
  RIRAAction::RegisterLuaClass(state);
  state.SetConstants({
    {"ATTR_TIME", AttrID(ATTR_TIME)},
    {"EVENT_TIMER_KEYFRAME", EVENT_TIMER_KEYFRAME},
    {"EVENT_TIMER_LOOP", EVENT_TIMER_LOOP},
    {"EVENT_TIMER_BEGIN_SPAN", EVENT_TIMER_BEGIN_SPAN},
    {"EVENT_TIMER_END_SPAN", EVENT_TIMER_END_SPAN},
    {"NORMAL", NORMAL},
    {"REVERSE", REVERSE},
    {"CONTINUE", CONTINUE},
    {"CONTINUE_REVERSE", CONTINUE_REVERSE},
    {"LOOP", LOOP},
    {"LOOP_REVERSE", LOOP_REVERSE},
    {"PING_PONG", PING_PONG},
  });
}

void RIRATimer::RegisterLuaFuncs(RIRALuaState& state) {
  RIRANode::RegisterLuaFuncs(state);
  RIRAAction::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getTime", _getTime},
    {"getTimesExecuted", _getTimesExecuted},
    {"setCurve", _setCurve},
    {"setMode", _setMode},
    {"setSpan", _setSpan},
    {"setSpeed", _setSpeed},
    {"setTime", _setTime},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRATimer* CheckSelf(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRATimer>(1, true);
}

}  // namespace

int RIRATimer::_getTime(lua_State* L) {
  RIRALuaState state(L);
  RIRATimer* self = CheckSelf(state, "U");
  if (!self) return 0;
  state.Push(self->GetTime());
  return 1;
}

int RIRATimer::_getTimesExecuted(lua_State* L) {
  RIRALuaState state(L);
  RIRATimer* self = CheckSelf(state, "U");
  if (!self) return 0;
  state.Push(self->GetTimesExecuted());
  return 1;
}

int RIRATimer::_setCurve(lua_State* L) {
  RIRALuaState state(L);
  RIRATimer* self = CheckSelf(state, "U");
  if (!self) return 0;
  self->SetCurve(state.GetLuaObject<RIRAAnimCurve>(2, !lua_isnoneornil(state, 2)));
  self->ScheduleUpdate();
  return 0;
}

int RIRATimer::_setMode(lua_State* L) {
  RIRALuaState state(L);
  RIRATimer* self = CheckSelf(state, "UN");
  if (!self) return 0;
  self->SetMode(state.GetValue<uint32_t>(2, NORMAL));
  return 0;
}

int RIRATimer::_setSpan(lua_State* L) {
  RIRALuaState state(L);
  RIRATimer* self = CheckSelf(state, "UN");
  if (!self) return 0;
  if (state.IsType(3, LUA_TNUMBER)) {
    self->SetSpan(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 1.0f));
  } else {
    self->SetSpan(state.GetValue<float>(2, 1.0f));
  }
  return 0;
}

int RIRATimer::_setSpeed(lua_State* L) {
  RIRALuaState state(L);
  RIRATimer* self = CheckSelf(state, "UN");
  if (!self) return 0;
  self->SetSpeed(state.GetValue<float>(2, 1.0f));
  return 0;
}

int RIRATimer::_setTime(lua_State* L) {
  RIRALuaState state(L);
  RIRATimer* self = CheckSelf(state, "U");
  if (!self) return 0;
  self->SetTime(state.GetValue<float>(2, 0.0f));
  return 0;
}
