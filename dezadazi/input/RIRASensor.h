#ifndef RIRASENSOR_H
#define RIRASENSOR_H

#include "RIRALuaClass.h"
#include "USStream.h"
#include "USString.h"

#include <cstdint>

// Sensor types; each selects a sensor class and the payload of its queued events.
enum RIRASensorType : uint32_t {
  RIRA_SENSOR_BUTTON = 0,
  RIRA_SENSOR_COMPASS = 1,
  RIRA_SENSOR_JOYSTICK = 2,
  RIRA_SENSOR_KEYBOARD = 3,
  RIRA_SENSOR_LEVEL = 4,
  RIRA_SENSOR_LOCATION = 5,
  RIRA_SENSOR_POINTER = 6,
  RIRA_SENSOR_TOUCH = 7,
  RIRA_SENSOR_WHEEL = 8,
  RIRA_SENSOR_TYPE_COUNT = 9,
};

// State bits of a button, and of each key of the keyboard.
enum : uint32_t {
  RIRA_BUTTON_IS_DOWN = 1 << 0,
  RIRA_BUTTON_DOWN = 1 << 1,
  RIRA_BUTTON_UP = 1 << 2,
};

// The state word after a press or a release.
uint32_t RIRAButtonStateAfter(uint32_t state, bool down);

// The object through which scripts see one input. Only the input manager's
// replay changes a sensor: Reset at the start of every step, then one
// HandleEvent per queued record, which runs the sensor's Lua callback.
class RIRASensor : public virtual RIRALuaObject {
 public:
  RIRASensor();

  void RegisterLuaClass(RIRALuaState& state) override;

  // Reads exactly the payload of one record from the stream.
  virtual void HandleEvent(USStream& eventStream) = 0;
  virtual void Reset() {}

  uint32_t GetType() const { return mType; }
  void SetType(uint32_t type) { mType = type; }
  const USString& GetName() const { return mName; }
  void SetName(const char* name) { mName = name; }

  // Seconds of the device clock, narrowed as touch times are kept;
  // replaceable so that tests can drive time (null restores the device clock).
  typedef double (*Clock)();
  static void SetClock(Clock clock);
  static float Now() { return static_cast<float>(sClock()); }

  // Payload fields: little-endian, and 0 when the stream runs short.
  template <typename T>
  static T Read(USStream& stream) {
    T value{};
    return stream.ReadBytes(&value, sizeof(T)) == sizeof(T) ? value : T();
  }
  template <typename T>
  static void Write(USStream& stream, T value) {
    stream.WriteBytes(&value, sizeof(T));
  }

  // The `self` of a Lua method: an object of class T whose arguments match the signature.
  template <typename T>
  static T* GetSelf(RIRALuaState& state, const char* signature) {
    if (!state.CheckParams(1, signature)) return nullptr;
    return state.GetLuaObject<T>(1, true);
  }

 protected:
  // setCallback(self, callback): nil or a missing callback clears it.
  template <typename T>
  static int _setCallback(lua_State* L) {
    RIRALuaState state(L);
    T* self = GetSelf<T>(state, "U");
    if (!self) return 0;
    if (lua_isnoneornil(L, 2)) {
      self->mCallback.Clear();
    } else {
      self->mCallback.SetStrongRef(state, 2);
    }
    return 0;
  }

  // Calls the Lua callback, when one is set, with the given values; an error
  // in it goes to the runtime's traceback function and the replay goes on.
  template <typename... Args>
  void RunCallback(Args... args) {
    RIRAScopedLuaState state;
    if (!PushCallback(state)) return;
    (state.Push(args), ...);
    state.DebugCall(static_cast<int>(sizeof...(Args)), 0);
  }

 private:
  bool PushCallback(RIRAScopedLuaState& state);

  static Clock sClock;

  uint32_t mType = 0;
  USString mName;
  RIRALuaRef mCallback;
};

#endif
