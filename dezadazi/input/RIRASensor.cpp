/*
 * Implements the shared sensor pieces: the button state transition, the replaceable clock, and the
 * lookup of a sensor's Lua callback that RunCallback relies on.
 */
#include "RIRASensor.h"

#include "RIRALogMessages.h"
#include "USDeviceTime.h"

uint32_t RIRAButtonStateAfter(uint32_t state, bool down) {
  if (down) return state | RIRA_BUTTON_IS_DOWN | RIRA_BUTTON_DOWN;
  // Edge bits already set are kept, so a press and a release in one step leave both DOWN and UP
  // set: from 0, a press gives IS_DOWN|DOWN and a release then gives DOWN|UP.
  return (state & ~RIRA_BUTTON_IS_DOWN) | RIRA_BUTTON_UP;
}

RIRASensor::Clock RIRASensor::sClock = USDeviceTime::GetTimeInSeconds;

void RIRASensor::SetClock(Clock clock) {
  sClock = clock ? clock : USDeviceTime::GetTimeInSeconds;
}

RIRASensor::RIRASensor() {
  RTTI_BEGIN(RIRASensor)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

// Sensors are made only by the input manager, never by scripts.
void RIRASensor::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.Push(RIRALogMessages::NewIsUnsupported);
  lua_setfield(state, -2, "new");
}

bool RIRASensor::PushCallback(RIRAScopedLuaState& state) {
  // Without a callback or an open runtime there is nothing to call. Otherwise the scoped state is
  // bound to the runtime's state, and the result says whether the reference could be pushed.
  RIRALuaRuntime* runtime = mCallback.IsNil() ? nullptr : RIRALuaRuntime::GetIfOpen();
  if (!runtime) return false;
  state = runtime->State();
  return mCallback.PushRef(state);
}
