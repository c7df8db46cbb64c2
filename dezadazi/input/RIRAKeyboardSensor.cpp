/*
 * Tracks press and release state per key code for one keyboard and serves it to scripts.
 * HandleEvent folds each queued key record into that key's state word and notes the first change
 * of each key within a step. Reset then clears the edge bits of only those keys. Lua queries go
 * through PushKeyQuery, which maps one query member over one code or over every byte of a string.
 */
#include "RIRAKeyboardSensor.h"

RIRAKeyboardSensor::RIRAKeyboardSensor() {
  RTTI_BEGIN(RIRAKeyboardSensor)
    RTTI_EXTEND(RIRASensor)
  RTTI_END
}

void RIRAKeyboardSensor::WriteEvent(USStream& eventStream, uint32_t keyCode, bool down) {
  Write<uint32_t>(eventStream, keyCode);
  eventStream.WriteBool(down);
}

// A code outside the key table is read and dropped: it has no state to change.
void RIRAKeyboardSensor::HandleEvent(USStream& eventStream) {
  uint32_t keyCode = Read<uint32_t>(eventStream);
  bool down = eventStream.ReadBool(false);
  if (!IsKeyCode(keyCode)) return;

  // Tested before the update: a key that already carries an edge bit is already in the changed
  // list. So a press and a release of one key in one step record it once, and mChangedCount never
  // passes TOTAL_KEYS.
  bool changedThisStep = (mKeys[keyCode] & (RIRA_BUTTON_DOWN | RIRA_BUTTON_UP)) != 0;
  mKeys[keyCode] = RIRAButtonStateAfter(mKeys[keyCode], down);
  RunCallback(keyCode, down);
  if (!changedThisStep) mChangedKeys[mChangedCount++] = keyCode;
}

// Only the keys that changed are touched, so a step costs nothing per key.
void RIRAKeyboardSensor::Reset() {
  for (uint32_t i = 0; i < mChangedCount; ++i) {
    // IS_DOWN is kept, so a key held across steps stays down while its edges last one step. For a
    // press then a release in one step, the word goes IS_DOWN|DOWN, then DOWN|UP, then 0 here.
    mKeys[mChangedKeys[i]] &= ~(RIRA_BUTTON_DOWN | RIRA_BUTTON_UP);
  }
  mChangedCount = 0;
}

void RIRAKeyboardSensor::RegisterLuaClass(RIRALuaState& state) {
  RIRASensor::RegisterLuaClass(state);
  state.SetConstants({
    {"SHIFT", SHIFT}, {"CONTROL", CONTROL}, {"ALT", ALT},
    {"F1", F1}, {"F2", F2}, {"F3", F3}, {"F4", F4}, {"F5", F5}, {"F6", F6},
    {"F7", F7}, {"F8", F8}, {"F9", F9}, {"F10", F10}, {"F11", F11}, {"F12", F12},
    {"LEFT", LEFT}, {"UP", UP}, {"RIGHT", RIGHT}, {"DOWN", DOWN},
    {"PAGE_UP", PAGE_UP}, {"PAGE_DOWN", PAGE_DOWN}, {"HOME", HOME}, {"END", END}, {"INSERT", INSERT},
  });
}

void RIRAKeyboardSensor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"keyDown", _keyDown},
    {"keyIsDown", _keyIsDown},
    {"keyIsUp", _keyIsUp},
    {"keyUp", _keyUp},
    {"setCallback", _setCallback<RIRAKeyboardSensor>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// keys is a string (one answer per byte) or a number (one answer).
int RIRAKeyboardSensor::PushKeyQuery(lua_State* L, KeyQuery query) {
  RIRALuaState state(L);
  RIRAKeyboardSensor* self = GetSelf<RIRAKeyboardSensor>(state, "U");
  if (!self) return 0;
  if (state.IsType(2, LUA_TSTRING)) {
    size_t length = 0;
    const char* keys = lua_tolstring(L, 2, &length);
    // Makes room for one boolean per byte; an empty string returns no values.
    luaL_checkstack(L, static_cast<int>(length), "too many keys");
    // Each byte is cast to uint8_t, so characters query codes 0 to 255; keyIsDown("wasd") returns
    // four booleans in that order.
    for (size_t i = 0; i < length; ++i) state.Push((self->*query)(static_cast<uint8_t>(keys[i])));
    return static_cast<int>(length);
  }
  if (state.IsType(2, LUA_TNUMBER)) {
    state.Push((self->*query)(state.GetValue<uint32_t>(2, 0)));
    return 1;
  }
  // Any other argument type returns nothing.
  return 0;
}

int RIRAKeyboardSensor::_keyDown(lua_State* L) {
  return PushKeyQuery(L, &RIRAKeyboardSensor::KeyDown);
}

int RIRAKeyboardSensor::_keyIsDown(lua_State* L) {
  return PushKeyQuery(L, &RIRAKeyboardSensor::KeyIsDown);
}

int RIRAKeyboardSensor::_keyIsUp(lua_State* L) {
  return PushKeyQuery(L, &RIRAKeyboardSensor::KeyIsUp);
}

int RIRAKeyboardSensor::_keyUp(lua_State* L) {
  return PushKeyQuery(L, &RIRAKeyboardSensor::KeyUp);
}
