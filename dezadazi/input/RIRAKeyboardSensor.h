/*
 * Declares the keyboard sensor: the named key codes, one state word per code, and the list of
 * changed codes that keeps the per-step reset short.
 */
#ifndef RIRAKEYBOARDSENSOR_H
#define RIRAKEYBOARDSENSOR_H

#include "RIRASensor.h"

// The keys of one keyboard: codes 0 to 255 are characters, 256 and up the
// named keys of the class constants.
class RIRAKeyboardSensor : public RIRASensor {
  RIRA_LUA_FACTORY(RIRAKeyboardSensor)

 public:
  enum : uint32_t {
    SHIFT = 256,
    CONTROL,
    ALT,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    LEFT,
    UP,
    RIGHT,
    DOWN,
    PAGE_UP,
    PAGE_DOWN,
    HOME,
    END,
    INSERT,
    // 280, the count of all codes; it sizes both key arrays and bounds IsKeyCode.
    TOTAL_KEYS,
  };

  // The key code's four bytes plus one byte for the flag.
  static constexpr uint32_t PAYLOAD_SIZE = 5;

  RIRAKeyboardSensor();

  static bool IsKeyCode(uint32_t keyCode) { return keyCode < TOTAL_KEYS; }
  static void WriteEvent(USStream& eventStream, uint32_t keyCode, bool down);

  void HandleEvent(USStream& eventStream) override;
  void Reset() override;
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

  // Codes outside the table answer false.
  bool KeyDown(uint32_t keyCode) const { return HasBit(keyCode, RIRA_BUTTON_DOWN); }
  bool KeyIsDown(uint32_t keyCode) const { return HasBit(keyCode, RIRA_BUTTON_IS_DOWN); }
  // Checks IsKeyCode itself, because negating KeyIsDown alone would answer true for codes outside
  // the table.
  bool KeyIsUp(uint32_t keyCode) const { return IsKeyCode(keyCode) && !KeyIsDown(keyCode); }
  bool KeyUp(uint32_t keyCode) const { return HasBit(keyCode, RIRA_BUTTON_UP); }
  uint32_t GetChangedCount() const { return mChangedCount; }

 private:
  typedef bool (RIRAKeyboardSensor::*KeyQuery)(uint32_t keyCode) const;

  bool HasBit(uint32_t keyCode, uint32_t bit) const { return IsKeyCode(keyCode) && (mKeys[keyCode] & bit) != 0; }
  static int PushKeyQuery(lua_State* L, KeyQuery query);

  static int _keyDown(lua_State* L);
  static int _keyIsDown(lua_State* L);
  static int _keyIsUp(lua_State* L);
  static int _keyUp(lua_State* L);

  // One state word of RIRA_BUTTON_* bits per key code.
  uint32_t mKeys[TOTAL_KEYS] = {};
  uint32_t mChangedCount = 0;
  // Codes whose edge bits were set this step; only the first mChangedCount entries count, and each
  // code appears at most once.
  uint32_t mChangedKeys[TOTAL_KEYS] = {};
};

#endif
