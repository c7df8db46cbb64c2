/*
 * Keeps a button's held flag and edge flags up to date from the bool events the input manager
 * replays. Lua queries on these flags go through one helper that calls a query method by member
 * pointer.
 */
#include "RIRAButtonSensor.h"

RIRAButtonSensor::RIRAButtonSensor() {
  RTTI_BEGIN(RIRAButtonSensor)
    RTTI_EXTEND(RIRASensor)
  RTTI_END
}

void RIRAButtonSensor::WriteEvent(USStream& eventStream, bool down) {
  // One bool per event, matching PAYLOAD_SIZE, which the input manager uses to skip this record.
  eventStream.WriteBool(down);
}

void RIRAButtonSensor::HandleEvent(USStream& eventStream) {
  // The false argument is the fallback value for the read.
  bool down = eventStream.ReadBool(false);
  mState = RIRAButtonStateAfter(mState, down);
  RunCallback(down);
}

void RIRAButtonSensor::Reset() {
  // Clears only the edge flags and keeps the held flag, so down and up report only the changes
  // seen in the latest update.
  mState &= ~(RIRA_BUTTON_DOWN | RIRA_BUTTON_UP);
}

void RIRAButtonSensor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"down", _down},
    {"isDown", _isDown},
    {"isUp", _isUp},
    {"up", _up},
    {"setCallback", _setCallback<RIRAButtonSensor>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

int PushButtonQuery(lua_State* L, bool (RIRAButtonSensor::*query)() const) {
  RIRALuaState state(L);
  RIRAButtonSensor* self = RIRASensor::GetSelf<RIRAButtonSensor>(state, "U");
  if (!self) return 0;
  // Pushes the query's bool. If self is bad, nothing is pushed and 0 results are returned.
  state.Push((self->*query)());
  return 1;
}

}  // namespace

int RIRAButtonSensor::_down(lua_State* L) {
  return PushButtonQuery(L, &RIRAButtonSensor::ButtonDown);
}

int RIRAButtonSensor::_isDown(lua_State* L) {
  return PushButtonQuery(L, &RIRAButtonSensor::ButtonIsDown);
}

int RIRAButtonSensor::_isUp(lua_State* L) {
  return PushButtonQuery(L, &RIRAButtonSensor::ButtonIsUp);
}

int RIRAButtonSensor::_up(lua_State* L) {
  return PushButtonQuery(L, &RIRAButtonSensor::ButtonUp);
}
