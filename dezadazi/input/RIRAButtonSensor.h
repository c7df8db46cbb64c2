/*
 * Declares the button sensor, whose event payload is one byte. Its flag word holds edge bits that
 * last one input update and a held bit that persists.
 */
#ifndef RIRABUTTONSENSOR_H
#define RIRABUTTONSENSOR_H

#include "RIRASensor.h"

// One button: is it held, and did it go down or up during this step.
class RIRAButtonSensor : public RIRASensor {
  RIRA_LUA_FACTORY(RIRAButtonSensor)

 public:
  // Must equal the number of bytes WriteEvent writes, because the input manager skips records it
  // cannot deliver by this size.
  static constexpr uint32_t PAYLOAD_SIZE = 1;

  RIRAButtonSensor();

  static void WriteEvent(USStream& eventStream, bool down);

  void HandleEvent(USStream& eventStream) override;
  void Reset() override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

  bool ButtonDown() const { return (mState & RIRA_BUTTON_DOWN) != 0; }
  bool ButtonIsDown() const { return (mState & RIRA_BUTTON_IS_DOWN) != 0; }
  // This is simply "not held", so it is already true before any event arrives.
  bool ButtonIsUp() const { return !ButtonIsDown(); }
  bool ButtonUp() const { return (mState & RIRA_BUTTON_UP) != 0; }

 private:
  static int _down(lua_State* L);
  static int _isDown(lua_State* L);
  static int _isUp(lua_State* L);
  static int _up(lua_State* L);

  uint32_t mState = 0;
};

#endif
