#ifndef RIRAPOINTERSENSOR_H
#define RIRAPOINTERSENSOR_H

#include "RIRASensor.h"

// The pointer's last location; it persists between steps.
class RIRAPointerSensor : public RIRASensor {
  RIRA_LUA_FACTORY(RIRAPointerSensor)

 public:
  static constexpr uint32_t PAYLOAD_SIZE = 8;

  RIRAPointerSensor();

  static void WriteEvent(USStream& eventStream, int32_t x, int32_t y);

  void HandleEvent(USStream& eventStream) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getLoc(lua_State* L);
  static int _show(lua_State* L);

  // (0, 0) until the first event.
  int32_t mX = 0;
  int32_t mY = 0;
};

#endif
