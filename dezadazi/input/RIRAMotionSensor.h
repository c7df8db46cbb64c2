/*
 * Declares the level sensor; its reading persists between steps.
 */
#ifndef RIRAMOTIONSENSOR_H
#define RIRAMOTIONSENSOR_H

#include "RIRASensor.h"

// The last three-axis level reading.
class RIRAMotionSensor : public RIRASensor {
  RIRA_LUA_FACTORY(RIRAMotionSensor)

 public:
  // Three 4-byte floats: x, y, z.
  static constexpr uint32_t PAYLOAD_SIZE = 12;

  RIRAMotionSensor();

  static void WriteEvent(USStream& eventStream, float x, float y, float z);

  void HandleEvent(USStream& eventStream) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getLevel(lua_State* L);

  // Zero until the first event.
  float mX = 0.0f;
  float mY = 0.0f;
  float mZ = 0.0f;
};

#endif
