/*
 * Declares the joystick sensor; it overrides no Reset, so its position persists until the next
 * event.
 */
#ifndef RIRAJOYSTICKSENSOR_H
#define RIRAJOYSTICKSENSOR_H

#include "RIRASensor.h"

// A two-axis stick's last position.
class RIRAJoystickSensor : public RIRASensor {
  RIRA_LUA_FACTORY(RIRAJoystickSensor)

 public:
  // Two 4-byte floats, x then y.
  static constexpr uint32_t PAYLOAD_SIZE = 8;

  RIRAJoystickSensor();

  static void WriteEvent(USStream& eventStream, float x, float y);

  void HandleEvent(USStream& eventStream) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getVector(lua_State* L);

  // (0, 0) until the first event.
  float mX = 0.0f;
  float mY = 0.0f;
};

#endif
