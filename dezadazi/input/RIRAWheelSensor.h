#ifndef RIRAWHEELSENSOR_H
#define RIRAWHEELSENSOR_H

#include "RIRASensor.h"

// A wheel: the running sum of its deltas and the delta of the current step.
class RIRAWheelSensor : public RIRASensor {
  RIRA_LUA_FACTORY(RIRAWheelSensor)

 public:
  static constexpr uint32_t PAYLOAD_SIZE = 4;

  RIRAWheelSensor();

  static void WriteEvent(USStream& eventStream, float delta);

  void HandleEvent(USStream& eventStream) override;
  void Reset() override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getDelta(lua_State* L);
  static int _getValue(lua_State* L);

  float mValue = 0.0f;
  float mDelta = 0.0f;
};

#endif
