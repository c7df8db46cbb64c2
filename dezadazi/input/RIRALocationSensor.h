/*
 * Declares the location sensor; it overrides no Reset, so the last fix persists between steps.
 */
#ifndef RIRALOCATIONSENSOR_H
#define RIRALOCATIONSENSOR_H

#include "RIRASensor.h"

// The last geographic fix: coordinates in full double precision, with their
// accuracies and the speed.
class RIRALocationSensor : public RIRASensor {
  RIRA_LUA_FACTORY(RIRALocationSensor)

 public:
  // Three 8-byte doubles plus three 4-byte floats: 24 + 12.
  static constexpr uint32_t PAYLOAD_SIZE = 36;

  RIRALocationSensor();

  static void WriteEvent(USStream& eventStream, double longitude, double latitude, double altitude,
                         float hAccuracy, float vAccuracy, float speed);

  void HandleEvent(USStream& eventStream) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getLocation(lua_State* L);

  // All zero until the first event.
  double mLongitude = 0.0;
  double mLatitude = 0.0;
  double mAltitude = 0.0;
  float mHAccuracy = 0.0f;
  float mVAccuracy = 0.0f;
  float mSpeed = 0.0f;
};

#endif
