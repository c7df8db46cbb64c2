/*
 * Declares the compass sensor, whose event payload is one 4-byte float heading.
 */
#ifndef RIRACOMPASSSENSOR_H
#define RIRACOMPASSSENSOR_H

#include "RIRASensor.h"

// The last heading a compass reported.
class RIRACompassSensor : public RIRASensor {
  RIRA_LUA_FACTORY(RIRACompassSensor)

 public:
  static constexpr uint32_t PAYLOAD_SIZE = 4;

  RIRACompassSensor();

  static void WriteEvent(USStream& eventStream, float heading);

  void HandleEvent(USStream& eventStream) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getHeading(lua_State* L);

  // Stays 0 until the first event. Reset is not overridden here, so the heading carries over from
  // one update to the next.
  float mHeading = 0.0f;
};

#endif
