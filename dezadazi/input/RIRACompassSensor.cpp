/*
 * Stores the float heading from each replayed compass event, runs the callback with it, and lets
 * Lua read the last value.
 */
#include "RIRACompassSensor.h"

RIRACompassSensor::RIRACompassSensor() {
  RTTI_BEGIN(RIRACompassSensor)
    RTTI_EXTEND(RIRASensor)
  RTTI_END
}

void RIRACompassSensor::WriteEvent(USStream& eventStream, float heading) {
  // Four bytes, matching PAYLOAD_SIZE.
  Write<float>(eventStream, heading);
}

void RIRACompassSensor::HandleEvent(USStream& eventStream) {
  mHeading = Read<float>(eventStream);
  RunCallback(mHeading);
}

void RIRACompassSensor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getHeading", _getHeading},
    {"setCallback", _setCallback<RIRACompassSensor>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRACompassSensor::_getHeading(lua_State* L) {
  RIRALuaState state(L);
  RIRACompassSensor* self = GetSelf<RIRACompassSensor>(state, "U");
  if (!self) return 0;
  state.Push(self->mHeading);
  return 1;
}
