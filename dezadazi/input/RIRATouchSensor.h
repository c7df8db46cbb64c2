/*
 * Declares the touch sensor's event kinds, slot limits and bookkeeping: fixed Touch slots, active
 * and free slot stacks that share the mTop index, and the linger records used for tap counting.
 */
#ifndef RIRATOUCHSENSOR_H
#define RIRATOUCHSENSOR_H

#include "RIRASensor.h"

// Up to 16 simultaneous touches, each in a fixed slot, with tap counting: a
// touch that starts near where a recent one ended, soon after, counts one
// more tap than it.
class RIRATouchSensor : public RIRASensor {
  RIRA_LUA_FACTORY(RIRATouchSensor)

 public:
  enum : uint32_t {
    TOUCH_DOWN = 0,
    TOUCH_MOVE = 1,
    TOUCH_UP = 2,
    TOUCH_CANCEL = 3,
  };

  // Every slot number is below this; NO_SLOT equals it.
  static constexpr uint32_t MAX_TOUCHES = 16;
  static constexpr uint32_t MAX_LINGERS = 16;
  // Five 4-byte fields: kind, id, x, y, time.
  static constexpr uint32_t PAYLOAD_SIZE = 20;
  // The kind field alone.
  static constexpr uint32_t CANCEL_PAYLOAD_SIZE = 4;

  RIRATouchSensor();

  static void WriteEvent(USStream& eventStream, uint32_t touchID, bool down, float x, float y, float time);
  static void WriteEventCancel(USStream& eventStream);

  void HandleEvent(USStream& eventStream) override;
  void Reset() override;
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  enum : uint32_t {
    TOUCH_STATE_IS_DOWN = 1 << 0,
    TOUCH_STATE_DOWN = 1 << 1,
    TOUCH_STATE_UP = 1 << 2,
    // Means both "no such touch" and "no free slot".
    NO_SLOT = MAX_TOUCHES,
  };

  struct Touch {
    uint32_t mState;
    float mTime;
    float mX;
    float mY;
    // Meaningful only while IS_DOWN is set; a released touch holds 0.
    uint32_t mTouchID;
    uint32_t mTapCount;
  };

  // The time, position and tap count of a released touch, kept until it is older than mTapTime.
  struct Linger {
    float mTime;
    float mX;
    float mY;
    uint32_t mTapCount;
  };

  void Clear();
  uint32_t FindTouch(uint32_t touchID) const;
  uint32_t AddTouch();
  void AddLinger(const Touch& touch);
  void ExpireLingers(float now);
  uint32_t CountTaps(float x, float y, float time) const;
  void HandleCancel();

  static RIRATouchSensor* GetSelfAndSlot(RIRALuaState& state, uint32_t& slot);
  static int PushStateBit(lua_State* L, uint32_t bit);

  static int _down(lua_State* L);
  static int _getActiveTouches(lua_State* L);
  static int _getTouch(lua_State* L);
  static int _hasTouches(lua_State* L);
  static int _isDown(lua_State* L);
  static int _setAcceptCancel(lua_State* L);
  static int _setTapMargin(lua_State* L);
  static int _setTapTime(lua_State* L);
  static int _up(lua_State* L);

  bool mAcceptCancel = false;
  // Entries 0 to mTop-1 are the slots in use, in the order they were taken.
  uint32_t mActiveStack[MAX_TOUCHES];
  // Entries mTop to 15 hold the free slots.
  uint32_t mFreeStack[MAX_TOUCHES];
  uint32_t mLingerTop = 0;
  Linger mLingerTouches[MAX_LINGERS] = {};
  Touch mTouches[MAX_TOUCHES] = {};
  uint32_t mTop = 0;
  // Half-width of the tap square, in the units of the event x and y.
  float mTapMargin = 50.0f;
  // Seconds a linger can still count toward a tap.
  float mTapTime = 0.6f;
};

#endif
