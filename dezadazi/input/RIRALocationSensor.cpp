/*
 * Carries a geographic fix through the event queue. WriteEvent packs three doubles (longitude,
 * latitude, altitude) and then three floats (horizontal accuracy, vertical accuracy, speed).
 * HandleEvent must read them back in exactly this order to stay aligned with the record. The
 * stored fix persists until the next event and is what getLocation returns.
 */
#include "RIRALocationSensor.h"

RIRALocationSensor::RIRALocationSensor() {
  RTTI_BEGIN(RIRALocationSensor)
    RTTI_EXTEND(RIRASensor)
  RTTI_END
}

void RIRALocationSensor::WriteEvent(USStream& eventStream, double longitude, double latitude, double altitude,
                                    float hAccuracy, float vAccuracy, float speed) {
  Write<double>(eventStream, longitude);
  Write<double>(eventStream, latitude);
  Write<double>(eventStream, altitude);
  Write<float>(eventStream, hAccuracy);
  Write<float>(eventStream, vAccuracy);
  Write<float>(eventStream, speed);
}

// Scripts get each accuracy after the coordinates it belongs to, and the speed last.
void RIRALocationSensor::HandleEvent(USStream& eventStream) {
  mLongitude = Read<double>(eventStream);
  mLatitude = Read<double>(eventStream);
  mAltitude = Read<double>(eventStream);
  mHAccuracy = Read<float>(eventStream);
  mVAccuracy = Read<float>(eventStream);
  mSpeed = Read<float>(eventStream);
  RunCallback(mLongitude, mLatitude, mHAccuracy, mAltitude, mVAccuracy, mSpeed);
}

void RIRALocationSensor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getLocation", _getLocation},
    {"setCallback", _setCallback<RIRALocationSensor>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRALocationSensor::_getLocation(lua_State* L) {
  RIRALuaState state(L);
  RIRALocationSensor* self = GetSelf<RIRALocationSensor>(state, "U");
  // A self that fails the signature check gets no values.
  if (!self) return 0;
  // Same six values, in the same order, as the callback receives.
  state.Push(self->mLongitude);
  state.Push(self->mLatitude);
  state.Push(self->mHAccuracy);
  state.Push(self->mAltitude);
  state.Push(self->mVAccuracy);
  state.Push(self->mSpeed);
  return 6;
}
