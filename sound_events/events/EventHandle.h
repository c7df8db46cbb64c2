#ifndef EVENTHANDLE_H
#define EVENTHANDLE_H

// Event handles: 32-bit values through which callers outside the event system
// name an event template or one of its instances, never a pointer. A handle
// in system scope holds the event's index in the system's event table, the
// instance's slot in its template's instance array (the instance count names
// the template itself) and the instance's serial, so a handle kept after its
// instance was handed out again is refused.

#include "EventTypes.h"

class Event;
class EventGroup;
class EventParameter;
class SKChannelGroup;
struct SKVector;
typedef SKResult (*EventCallback)(uint32_t handle, int type, void* parameter1, void* parameter2, void* userData);

class EventHandle {
 public:
  static constexpr uint32_t kSystemSerialMask = 0x7FF;
  static constexpr uint32_t kProjectSerialMask = 0xFFF;
  static constexpr uint32_t kProjectScope = 0x80000000u;
  static constexpr int kMaxSlot = 0x7F;

  static uint32_t System(uint32_t index, uint32_t slot, uint32_t serial) {
    return ((index & 0x1FFF) << 18) | ((slot & 0x7F) << 11) | (serial & kSystemSerialMask);
  }
  static uint32_t Project(uint32_t project, uint32_t event, uint32_t serial) {
    return kProjectScope | ((project & 0x7F) << 24) | ((event & 0xFFF) << 12) | (serial & kProjectSerialMask);
  }
  static bool IsProjectScope(uint32_t handle) { return handle & kProjectScope; }
  static uint32_t WithSerial(uint32_t handle, uint32_t serial) {
    return IsProjectScope(handle) ? (handle & ~kProjectSerialMask) | (serial & kProjectSerialMask)
                                  : (handle & ~kSystemSerialMask) | (serial & kSystemSerialMask);
  }
  static uint32_t Index(uint32_t handle) { return (handle >> 18) & 0x1FFF; }
  static uint32_t Slot(uint32_t handle) { return (handle >> 11) & 0x7F; }
  static uint32_t Serial(uint32_t handle) { return handle & kSystemSerialMask; }

  // The event a handle names; SK_ERR_INVALID_HANDLE for 0, stale or malformed handles.
  static SKResult Resolve(uint32_t handle, Event** event);
  // The next serial after `serial` within `mask`: wraps to 1, never 0.
  static uint32_t NextSerial(uint32_t serial, uint32_t mask) { return serial >= mask ? 1 : serial + 1; }

  // Entry points: each resolves the handle, then calls the event.
  static SKResult GetInfo(uint32_t handle, int* index, const char** name, void* info);
  static SKResult Start(uint32_t handle);
  static SKResult Stop(uint32_t handle, bool immediate);
  // The parameter handle of the event's parameter at `index` (-1 the primary one).
  static SKResult GetParameter(uint32_t handle, int index, uint32_t* parameter);
  static SKResult GetParameterByName(uint32_t handle, const char* name, uint32_t* parameter);
  static SKResult GetNumParameters(uint32_t handle, int* count);
  static SKResult GetPropertyByIndex(uint32_t handle, int index, void* value, bool thisInstance);
  static SKResult GetPropertyInfo(uint32_t handle, int* index, const char** name, int32_t* type);
  static SKResult GetNumProperties(uint32_t handle, int* count);
  static SKResult SetCallback(uint32_t handle, EventCallback callback, void* userData);
  static SKResult SetVolume(uint32_t handle, float volume);
  static SKResult GetVolume(uint32_t handle, float* volume);
  static SKResult SetPitch(uint32_t handle, float pitch, int units);
  static SKResult GetPitch(uint32_t handle, float* pitch, int units);
  static SKResult SetPaused(uint32_t handle, bool paused);
  static SKResult GetPaused(uint32_t handle, bool* paused);
  static SKResult SetMute(uint32_t handle, bool mute);
  static SKResult Set3DAttributes(uint32_t handle, const SKVector* position, const SKVector* velocity,
                                  const SKVector* orientation);
  static SKResult Get3DAttributes(uint32_t handle, SKVector* position, SKVector* velocity, SKVector* orientation);
  static SKResult GetPlayState(uint32_t handle, uint32_t* state);
  static SKResult GetParentGroup(uint32_t handle, EventGroup** group);
  // Clears *group when the handle does not resolve.
  static SKResult GetChannelGroup(uint32_t handle, SKChannelGroup** group);
};

// Parameter handles name one parameter of a template or instance in system
// scope: the event's table index, the instance slot, the parameter's position
// and the low byte of the instance's serial.
class ParameterHandle {
 public:
  static uint32_t Make(uint32_t index, uint32_t slot, uint32_t position, uint32_t serial) {
    return ((index & 0x1FFF) << 19) | ((slot & 0x7F) << 12) | ((position & 0xF) << 8) | (serial & 0xFF);
  }
  // The handle of a parameter of `event`; 0 when it has none (a pooled instance).
  static uint32_t Of(Event* event, const EventParameter* parameter);
  static SKResult Resolve(uint32_t handle, EventParameter** parameter);

  static SKResult GetInfo(uint32_t handle, int* index, const char** name);
  static SKResult SetValue(uint32_t handle, float value);
  static SKResult GetValue(uint32_t handle, float* value);
  static SKResult KeyOff(uint32_t handle);
};

#endif
