/*
 * Accumulates wheel movement from a stream of events: WriteEvent packs one float delta,
 * HandleEvent reads it back, adds it to the running value and passes it to the callback, and Lua
 * reads both numbers through the getters.
 */
#include "RIRAWheelSensor.h"

RIRAWheelSensor::RIRAWheelSensor() {
  RTTI_BEGIN(RIRAWheelSensor)
    RTTI_EXTEND(RIRASensor)
  RTTI_END
}

void RIRAWheelSensor::WriteEvent(USStream& eventStream, float delta) {
  Write<float>(eventStream, delta);
}

void RIRAWheelSensor::HandleEvent(USStream& eventStream) {
  mDelta = Read<float>(eventStream);
  // Reset clears only the delta, so the value keeps the sum of every delta handled so far.
  mValue += mDelta;
  RunCallback(mDelta);
}

void RIRAWheelSensor::Reset() {
  mDelta = 0.0f;
}

void RIRAWheelSensor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getDelta", _getDelta},
    {"getValue", _getValue},
    {"setCallback", _setCallback<RIRAWheelSensor>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAWheelSensor::_getDelta(lua_State* L) {
  RIRALuaState state(L);
  RIRAWheelSensor* self = GetSelf<RIRAWheelSensor>(state, "U");
  if (!self) return 0;
  state.Push(self->mDelta);
  return 1;
}

int RIRAWheelSensor::_getValue(lua_State* L) {
  RIRALuaState state(L);
  RIRAWheelSensor* self = GetSelf<RIRAWheelSensor>(state, "U");
  if (!self) return 0;
  state.Push(self->mValue);
  return 1;
}
