/*
 * Carries the pointer location, as signed integers, through the event queue, and lets scripts read
 * it and toggle the host cursor. HandleEvent stores x and y and runs the callback with them. show
 * forwards its flag to the host's cursor callback.
 */
#include "RIRAPointerSensor.h"

#include "RIRAHostCallbacks.h"

RIRAPointerSensor::RIRAPointerSensor() {
  RTTI_BEGIN(RIRAPointerSensor)
    RTTI_EXTEND(RIRASensor)
  RTTI_END
}

void RIRAPointerSensor::WriteEvent(USStream& eventStream, int32_t x, int32_t y) {
  Write<int32_t>(eventStream, x);
  Write<int32_t>(eventStream, y);
}

void RIRAPointerSensor::HandleEvent(USStream& eventStream) {
  mX = Read<int32_t>(eventStream);
  mY = Read<int32_t>(eventStream);
  RunCallback(mX, mY);
}

void RIRAPointerSensor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getLoc", _getLoc},
    {"setCallback", _setCallback<RIRAPointerSensor>},
    {"show", _show},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAPointerSensor::_getLoc(lua_State* L) {
  RIRALuaState state(L);
  RIRAPointerSensor* self = GetSelf<RIRAPointerSensor>(state, "U");
  // A self that fails the signature check gets no values.
  if (!self) return 0;
  state.Push(self->mX);
  state.Push(self->mY);
  return 2;
}

// show(self, visible): the host shows or hides its cursor.
int RIRAPointerSensor::_show(lua_State* L) {
  RIRALuaState state(L);
  if (!GetSelf<RIRAPointerSensor>(state, "U")) return 0;
  // A missing second argument reads as false, so show(self) hides the cursor.
  RIRAHostCallbacks::Call(&RIRAHostCallbacks::mShowCursor, state.GetValue<bool>(2, false));
  return 0;
}
