#ifndef EVENTTYPES_H
#define EVENTTYPES_H

// Numbers shared by the event system's objects: the flags of the system's
// init, the load info of a project, GUIDs and the memory categories of the
// memory report. Result codes are the kit's (SKTypes.h).

#include "SKTypes.h"
#include "USLeanList.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Flags of EventSystem::EventSystemInit, kept whole in the system.
enum : uint32_t {
  ES_INIT_GAME_SUPPLIES_WAVES = 0x1,  // wave entries name sounds the game supplies; banks are not resolved
  ES_INIT_FAIL_ON_MAX_STREAMS = 0x2,
  ES_INIT_NO_NAMES = 0x4,             // groups and events are read without names
  ES_INIT_UPPERCASE_BANK_NAMES = 0x8,
  ES_INIT_SCAN_PLUGINS = 0x10,
  ES_INIT_KEEP_GUIDS = 0x20,          // events keep GUIDs; lookups by GUID work
  ES_INIT_DETAILED_ENTRY_CHOICE = 0x40,
  ES_INIT_LOWERCASE_BANK_NAMES = 0x80,
  ES_INIT_KEEP_SAMPLE_NAMES = 0x400,
};

// Bits of the system's state word.
enum : uint32_t {
  ES_STATE_USER_BITS = 0x3,
  ES_STATE_NO_NAMES = 0x4,
  ES_STATE_LISTENER_MOVED = 0x8,
};

// Modes of event lookups.
enum : uint32_t {
  ES_MODE_INFO_ONLY = 0x4,       // the template itself, no instance
  ES_MODE_OWN_GROUP = 0x8,       // the instance gets a channel group of its own
};

// Memory categories of the event system's memory report (SKMemoryTracker::AddEvent).
enum : uint32_t {
  ES_MEM_SYSTEM = 0x1,
  ES_MEM_STRING = 0x2,
  ES_MEM_PROJECT = 0x10,
  ES_MEM_GROUP = 0x20,
  ES_MEM_BANK = 0x40,
  ES_MEM_BANK_LIST = 0x80,
  ES_MEM_SOUNDDEF = 0x200,
  ES_MEM_SOUNDDEF_PROPERTIES = 0x400,
  ES_MEM_SOUNDDEF_POOL = 0x800,
  ES_MEM_REVERB_PRESET = 0x1000,
  ES_MEM_REVERB = 0x2000,
  ES_MEM_EVENT = 0x4000,
  ES_MEM_IMPL_COMPLEX = 0x10000,
  ES_MEM_IMPL_SIMPLE = 0x20000,
  ES_MEM_LAYER = 0x40000,
  ES_MEM_ENVELOPE_LINK = 0x100000,
  ES_MEM_ENVELOPE = 0x200000,
  ES_MEM_CATEGORY = 0x800000,
  ES_MEM_MUSIC = 0x1000000,  // the music system, its engine and the composition data
};

struct EventGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  bool IsZero() const { return !data1 && !data2 && !data3 && !(data4[0] | data4[1] | data4[2] | data4[3] | data4[4] | data4[5] | data4[6] | data4[7]); }
  bool operator==(const EventGuid& other) const {
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
           std::memcmp(data4, other.data4, sizeof(data4)) == 0;
  }
};

// What a caller tells a project load. A field is read only when `size`
// covers it, so callers that know fewer fields pass a shorter size.
struct EventLoadInfo {
  uint32_t size = sizeof(EventLoadInfo);
  const char* key = nullptr;           // handed to every bank of the project for enciphered banks
  float entryFraction = 0.0f;          // 0 < x < 1: definitions keep that share of their entries
  uint32_t memoryLength = 0;           // not 0: the name argument is a memory image of this many bytes
  uint32_t applyCategorySettings = 0;  // the root category record's volume and pitch apply
  uint32_t instancePoolSize = 0;       // not 0: the project gets an instance pool this large

  template <typename T>
  bool Covers(T EventLoadInfo::*field) const;
};

template <typename T>
bool EventLoadInfo::Covers(T EventLoadInfo::*field) const {
  const EventLoadInfo probe;
  size_t end = reinterpret_cast<const char*>(&(probe.*field)) - reinterpret_cast<const char*>(&probe) + sizeof(T);
  return size >= end;
}

// Project versions: the high 16 bits are the major number.
constexpr uint32_t kProjectVersionOldest = 0x70000;
constexpr uint32_t kProjectVersionNewest = 0x450000;
constexpr uint32_t kProjectVersionRiffOldest = 0x410000;

// A float kept in a 32-bit word of a record.
inline float BitsToFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Kit results meaning a channel was taken back or reused.
inline bool ChannelLost(SKResult result) { return result == SK_ERR_CHANNEL_STOLEN || result == SK_ERR_INVALID_HANDLE; }

// Iterates the objects of a lean list whose links carry their object.
template <typename T, typename F>
void ForEachLinked(const USLeanList& list, F&& visit) {
  for (USLeanLink* link = list.mHead; link;) {
    USLeanLink* next = link->mNext;
    visit(static_cast<T*>(link->mData));
    link = next;
  }
}

#endif
