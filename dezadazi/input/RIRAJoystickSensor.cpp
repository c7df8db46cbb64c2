/*
 * Carries a two-axis stick position from the event queue to scripts. WriteEvent packs x then y,
 * and HandleEvent reads them back in that order, stores them and runs the Lua callback with them.
 * getVector returns the stored pair.
 */
#include "RIRAJoystickSensor.h"

RIRAJoystickSensor::RIRAJoystickSensor() {
  RTTI_BEGIN(RIRAJoystickSensor)
    RTTI_EXTEND(RIRASensor)
  RTTI_END
}

void RIRAJoystickSensor::WriteEvent(USStream& eventStream, float x, float y) {
  Write<float>(eventStream, x);
  Write<float>(eventStream, y);
}

void RIRAJoystickSensor::HandleEvent(USStream& eventStream) {
  mX = Read<float>(eventStream);
  mY = Read<float>(eventStream);
  RunCallback(mX, mY);
}

void RIRAJoystickSensor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getVector", _getVector},
    {"setCallback", _setCallback<RIRAJoystickSensor>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAJoystickSensor::_getVector(lua_State* L) {
  RIRALuaState state(L);
  RIRAJoystickSensor* self = GetSelf<RIRAJoystickSensor>(state, "U");
  // A self that fails the signature check gets no values.
  if (!self) return 0;
  state.Push(self->mX);
  state.Push(self->mY);
  return 2;
}
