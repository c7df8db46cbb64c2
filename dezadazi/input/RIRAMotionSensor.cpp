/*
 * Carries a three-axis level reading through the event queue. WriteEvent packs x, y and z as
 * floats, and HandleEvent reads them in the same order, stores them and runs the callback with
 * them. getLevel returns the stored triple.
 */
#include "RIRAMotionSensor.h"

RIRAMotionSensor::RIRAMotionSensor() {
  RTTI_BEGIN(RIRAMotionSensor)
    RTTI_EXTEND(RIRASensor)
  RTTI_END
}

void RIRAMotionSensor::WriteEvent(USStream& eventStream, float x, float y, float z) {
  Write<float>(eventStream, x);
  Write<float>(eventStream, y);
  Write<float>(eventStream, z);
}

void RIRAMotionSensor::HandleEvent(USStream& eventStream) {
  mX = Read<float>(eventStream);
  mY = Read<float>(eventStream);
  mZ = Read<float>(eventStream);
  RunCallback(mX, mY, mZ);
}

void RIRAMotionSensor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getLevel", _getLevel},
    {"setCallback", _setCallback<RIRAMotionSensor>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAMotionSensor::_getLevel(lua_State* L) {
  RIRALuaState state(L);
  RIRAMotionSensor* self = GetSelf<RIRAMotionSensor>(state, "U");
  // A self that fails the signature check gets no values.
  if (!self) return 0;
  state.Push(self->mX);
  state.Push(self->mY);
  state.Push(self->mZ);
  return 3;
}
