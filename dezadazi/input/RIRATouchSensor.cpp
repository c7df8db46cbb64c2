/*
 * Tracks up to 16 touches in fixed slots, turning queued down, up and cancel records into per-slot
 * state and callbacks. Slots are handed out from a free stack and listed in an active stack, and
 * both share the mTop index. A release leaves a linger whose position and time let CountTaps
 * number a following nearby press. Reset runs once per step before replay; it drops edge bits,
 * frees released slots and expires old lingers.
 */
#include "RIRATouchSensor.h"

RIRATouchSensor::RIRATouchSensor() {
  RTTI_BEGIN(RIRATouchSensor)
    RTTI_EXTEND(RIRASensor)
  RTTI_END
  Clear();
}

void RIRATouchSensor::WriteEvent(USStream& eventStream, uint32_t touchID, bool down, float x, float y, float time) {
  // The kind goes first, so HandleEvent can tell a 4-byte cancel record from a 20-byte touch
  // record.
  Write<uint32_t>(eventStream, down ? TOUCH_DOWN : TOUCH_UP);
  Write<uint32_t>(eventStream, touchID);
  Write<float>(eventStream, x);
  Write<float>(eventStream, y);
  Write<float>(eventStream, time);
}

void RIRATouchSensor::WriteEventCancel(USStream& eventStream) {
  Write<uint32_t>(eventStream, TOUCH_CANCEL);
}

// A clear resets the states only; positions and tap counts stay readable.
void RIRATouchSensor::Clear() {
  mTop = 0;
  // Dropping the lingers ends every tap sequence in progress.
  mLingerTop = 0;
  for (uint32_t i = 0; i < MAX_TOUCHES; ++i) {
    mTouches[i].mState = 0;
    // The free stack returns to 0..15 in order, so the next touch takes slot 0.
    mFreeStack[i] = i;
    mActiveStack[i] = NO_SLOT;
  }
}

// Only touches still down are matched: a released slot keeps its place in
// the active list until the next step, and must not take a new touch's id.
uint32_t RIRATouchSensor::FindTouch(uint32_t touchID) const {
  for (uint32_t i = 0; i < mTop; ++i) {
    const Touch& touch = mTouches[mActiveStack[i]];
    // Returns the slot number, not the position in the active stack.
    if ((touch.mState & TOUCH_STATE_IS_DOWN) && touch.mTouchID == touchID) return mActiveStack[i];
  }
  return NO_SLOT;
}

uint32_t RIRATouchSensor::AddTouch() {
  if (mTop >= MAX_TOUCHES) return NO_SLOT;
  // Free slots occupy mFreeStack[mTop..15], so the one at mTop is the next to be taken.
  uint32_t slot = mFreeStack[mTop];
  mActiveStack[mTop++] = slot;
  return slot;
}

void RIRATouchSensor::AddLinger(const Touch& touch) {
  if (mLingerTop >= MAX_LINGERS) return;
  mLingerTouches[mLingerTop++] = {touch.mTime, touch.mX, touch.mY, touch.mTapCount};
}

uint32_t RIRATouchSensor::CountTaps(float x, float y, float time) const {
  uint32_t taps = 0;
  for (uint32_t i = 0; i < mLingerTop; ++i) {
    const Linger& linger = mLingerTouches[i];
    // A square of half-width mTapMargin, strict on every side. With the default 50, a linger at
    // (100, 100) matches a press at (120, 90) but not one at (150, 100).
    bool near = x - mTapMargin < linger.mX && linger.mX < x + mTapMargin &&
                y - mTapMargin < linger.mY && linger.mY < y + mTapMargin;
    // With a tap time of 0.6, a linger at t=1.0 with count 1 matches a press at 1.4 (1.0 > 0.8),
    // so that touch gets 2. A press at 1.7 fails (1.0 > 1.1) and gets 1.
    if (near && linger.mTime > time - mTapTime && linger.mTapCount > taps) taps = linger.mTapCount;
  }
  return taps;
}

void RIRATouchSensor::HandleCancel() {
  Clear();
  // Scripts that opted in get only the TOUCH_CANCEL kind.
  if (mAcceptCancel) RunCallback(TOUCH_CANCEL);
}

void RIRATouchSensor::HandleEvent(USStream& eventStream) {
  uint32_t eventType = Read<uint32_t>(eventStream);
  if (eventType == TOUCH_CANCEL) {
    HandleCancel();
    return;
  }
  uint32_t touchID = Read<uint32_t>(eventStream);
  float x = Read<float>(eventStream);
  float y = Read<float>(eventStream);
  float time = Read<float>(eventStream);

  uint32_t slot = FindTouch(touchID);
  Touch touch;
  uint32_t reported = eventType;
  if (eventType == TOUCH_DOWN) {
    if (slot == NO_SLOT) {
      slot = AddTouch();
      // With no free slot, the press is dropped and no callback runs.
      if (slot == NO_SLOT) return;
      touch = {TOUCH_STATE_IS_DOWN | TOUCH_STATE_DOWN, time, x, y, touchID, CountTaps(x, y, time) + 1};
    } else {
      // Movement arrives as a further press of an active id.
      const Touch& held = mTouches[slot];
      // Any DOWN bit from this step is kept, and the tap count is unchanged.
      touch = {held.mState | TOUCH_STATE_IS_DOWN, time, x, y, touchID, held.mTapCount};
      reported = TOUCH_MOVE;
    }
  } else {
    // A release of an unknown or already released id is ignored.
    if (slot == NO_SLOT) return;
    // The linger entry carries the touch's last press or move, so a quick
    // release near it keeps the tap count.
    AddLinger(mTouches[slot]);
    // The id is cleared and IS_DOWN is dropped so that FindTouch skips this slot. The linger just
    // added can match here.
    touch = {TOUCH_STATE_UP, time, x, y, 0, CountTaps(x, y, time)};
  }
  mTouches[slot] = touch;
  // Slot numbers reported here are what the Lua slot methods take.
  RunCallback(reported, slot, x, y, touch.mTapCount);
}

void RIRATouchSensor::ExpireLingers(float now) {
  // Lingers are timed against Now(), so event times must be on the same clock.
  float cutoff = now - mTapTime;
  uint32_t i = 0;
  while (i < mLingerTop) {
    if (mLingerTouches[i].mTime < cutoff) {
      // Swap-remove: the last entry fills the gap and is checked next, so i does not advance, and
      // linger order is not kept.
      mLingerTouches[i] = mLingerTouches[--mLingerTop];
    } else {
      ++i;
    }
  }
}

// Released touches stay visible for the step of their release and free their slots now.
void RIRATouchSensor::Reset() {
  uint32_t kept = 0;
  uint32_t count = mTop;
  // Walks the old count; kept never passes i, so compaction never overwrites an unread entry.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t slot = mActiveStack[i];
    Touch& touch = mTouches[slot];
    if (touch.mState & TOUCH_STATE_IS_DOWN) {
      touch.mState &= ~(TOUCH_STATE_DOWN | TOUCH_STATE_UP);
      mActiveStack[kept++] = slot;
    } else {
      touch.mState = 0;
      // The freed slot goes back on the free stack; at the end, kept equals mTop.
      mFreeStack[--mTop] = slot;
    }
  }
  ExpireLingers(Now());
  // With nothing active and nothing pending, the stacks return to their initial order.
  if (mTop == 0 && mLingerTop == 0) Clear();
}

void RIRATouchSensor::RegisterLuaClass(RIRALuaState& state) {
  RIRASensor::RegisterLuaClass(state);
  state.SetConstants({
    {"TOUCH_DOWN", TOUCH_DOWN},
    {"TOUCH_MOVE", TOUCH_MOVE},
    {"TOUCH_UP", TOUCH_UP},
    {"TOUCH_CANCEL", TOUCH_CANCEL},
  });
}

void RIRATouchSensor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"down", _down},
    {"getActiveTouches", _getActiveTouches},
    {"getTouch", _getTouch},
    {"hasTouches", _hasTouches},
    {"isDown", _isDown},
    {"setAcceptCancel", _setAcceptCancel},
    {"setCallback", _setCallback<RIRATouchSensor>},
    {"setTapMargin", _setTapMargin},
    {"setTapTime", _setTapTime},
    {"up", _up},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// Slot arguments are slot numbers as the callback reports them; 16 and up name no slot.
RIRATouchSensor* RIRATouchSensor::GetSelfAndSlot(RIRALuaState& state, uint32_t& slot) {
  RIRATouchSensor* self = GetSelf<RIRATouchSensor>(state, "U");
  // A missing slot argument reads as 0.
  slot = state.GetValue<uint32_t>(2, 0);
  return self && slot < MAX_TOUCHES ? self : nullptr;
}

int RIRATouchSensor::PushStateBit(lua_State* L, uint32_t bit) {
  RIRALuaState state(L);
  uint32_t slot;
  RIRATouchSensor* self = GetSelfAndSlot(state, slot);
  if (!self) return 0;
  // Free slots may be asked too; their state is 0, so they answer false.
  state.Push((self->mTouches[slot].mState & bit) != 0);
  return 1;
}

int RIRATouchSensor::_down(lua_State* L) {
  return PushStateBit(L, TOUCH_STATE_DOWN);
}

int RIRATouchSensor::_isDown(lua_State* L) {
  return PushStateBit(L, TOUCH_STATE_IS_DOWN);
}

int RIRATouchSensor::_up(lua_State* L) {
  return PushStateBit(L, TOUCH_STATE_UP);
}

int RIRATouchSensor::_getActiveTouches(lua_State* L) {
  RIRALuaState state(L);
  RIRATouchSensor* self = GetSelf<RIRATouchSensor>(state, "U");
  if (!self) return 0;
  luaL_checkstack(L, static_cast<int>(self->mTop), nullptr);
  // Released touches stay listed until the next Reset.
  for (uint32_t i = 0; i < self->mTop; ++i) state.Push(self->mActiveStack[i]);
  return static_cast<int>(self->mTop);
}

int RIRATouchSensor::_getTouch(lua_State* L) {
  RIRALuaState state(L);
  uint32_t slot;
  RIRATouchSensor* self = GetSelfAndSlot(state, slot);
  if (!self) return 0;
  const Touch& touch = self->mTouches[slot];
  state.Push(touch.mX);
  state.Push(touch.mY);
  state.Push(touch.mTapCount);
  return 3;
}

int RIRATouchSensor::_hasTouches(lua_State* L) {
  RIRALuaState state(L);
  RIRATouchSensor* self = GetSelf<RIRATouchSensor>(state, "U");
  if (!self) return 0;
  state.Push(self->mTop != 0);
  return 1;
}

int RIRATouchSensor::_setAcceptCancel(lua_State* L) {
  RIRALuaState state(L);
  RIRATouchSensor* self = GetSelf<RIRATouchSensor>(state, "UB");
  // A missing flag keeps the current setting.
  if (self) self->mAcceptCancel = state.GetValue<bool>(2, self->mAcceptCancel);
  return 0;
}

int RIRATouchSensor::_setTapMargin(lua_State* L) {
  RIRALuaState state(L);
  RIRATouchSensor* self = GetSelf<RIRATouchSensor>(state, "UN");
  if (self) self->mTapMargin = state.GetValue<float>(2, 50.0f);
  return 0;
}

int RIRATouchSensor::_setTapTime(lua_State* L) {
  RIRALuaState state(L);
  RIRATouchSensor* self = GetSelf<RIRATouchSensor>(state, "UN");
  if (self) self->mTapTime = state.GetValue<float>(2, 0.6f);
  return 0;
}
