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
};

#endif
