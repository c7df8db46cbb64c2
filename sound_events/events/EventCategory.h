#ifndef EVENTCATEGORY_H
#define EVENTCATEGORY_H

// A mixing category. Categories form one tree for the whole system, rooted at
// "master" with "music" as its first child; every category owns a kit channel
// group that is a child of its parent's, so volume, pitch, pause and mute act
// on every sound below. Project files carry category trees that merge into
// the system's tree when they load; categories outlive the projects that
// brought them and go with the system.

#include "EventTypes.h"
#include "USLeanList.h"

#include <cstdint>

class Event;
class EventSystem;
class ProjectFileReader;
class SKChannelGroup;
class SKMemoryTracker;
struct EventLoadInfo;

class EventCategory {
 public:
  enum PitchUnits : int { UNITS_RAW = 0, UNITS_OCTAVES = 1, UNITS_SEMITONES = 2, UNITS_TONES = 3 };
  // What starting one event too many does (flags bits 0-2).
  enum LimitBehaviour : uint32_t {
    LIMIT_STEAL_OLDEST = 0,
    LIMIT_STEAL_NEWEST = 1,
    LIMIT_STEAL_QUIETEST = 2,
    LIMIT_REFUSE = 3,
    LIMIT_STEAL_QUIETER = 4,  // the quietest when it is quieter than the new event, else refuse
  };
  enum : uint32_t { FLAG_BEHAVIOUR_MASK = 0x7, FLAG_PAUSED = 0x10000, FLAG_MUTED = 0x20000 };
  static constexpr uint32_t kMaxNameLength = 4095;

  // A category in kit memory; null when out of memory.
  static EventCategory* Create(const char* name);

  virtual SKResult GetInfo(int* index, const char** name);
  virtual SKResult GetCategoryByPath(const char* path, EventCategory** category);
  virtual SKResult GetCategoryByIndex(int index, EventCategory** category);
  virtual SKResult GetNumCategories(int* count);
  virtual SKResult GetEventByIndex(int index, uint32_t mode, uint32_t* handle);
  virtual SKResult GetNumEvents(int* count);
  virtual SKResult GetParentCategory(EventCategory** category);
  virtual SKResult StopAllEvents();
  virtual SKResult SetVolume(float volume);
  virtual SKResult GetVolume(float* volume);
  virtual SKResult SetPitch(float pitch, int units);
  virtual SKResult GetPitch(float* pitch, int units);
  virtual SKResult SetPaused(bool paused);
  virtual SKResult GetPaused(bool* paused);
  virtual SKResult SetMute(bool mute);
  virtual SKResult GetMute(bool* mute);
  virtual SKResult GetChannelGroup(SKChannelGroup** group);
  virtual SKResult SetUserData(void* data);
  virtual SKResult GetUserData(void** data);
  virtual SKResult GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);
  // Frees the category with its channel group and every child.
  virtual void Destroy();
  virtual void AccountMemory(SKMemoryTracker* tracker);
  virtual void AccountOnce(SKMemoryTracker* tracker);

  // Reads one category record (and its children) of a project file into this
  // category; the root record (no parent) merges its children into the tree.
  SKResult ReadCategory(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info,
                        EventCategory* parent);
  SKResult AddChild(EventCategory* child);
  // Merges `category` below `parent`; `category` is freed when it joined nothing.
  static SKResult Merge(EventCategory* parent, EventCategory* category, bool applySettings);
  // Makes the channel groups of this category and its children, below the parent's.
  SKResult CreateChannelGroups(EventCategory* parent);
  bool IsPausedInHierarchy() const;
  // Runs when an event of this category starts: at the limit, stops a playing
  // instance to make room or refuses with SK_ERR_EVENT_FAILED.
  SKResult CheckLimit(Event* event);

  const char* Name() const { return mName; }
  EventCategory* Parent() const { return mParent; }
  EventCategory* FindChild(const char* name, size_t length) const;
  USLeanList& Children() { return mChildren; }
  USLeanList& Events() { return mEvents; }
  uint32_t MaxPlaying() const { return mMaxPlaying; }
  uint32_t Behaviour() const { return mFlags & FLAG_BEHAVIOUR_MASK; }
  float VolumeFactor() const { return mVolumeFactor; }
  void SetVolumeFactor(float factor);
  uint16_t& Playing() { return mPlaying; }

  USLeanLink mSiblingLink{this};

 private:
  EventCategory() = default;
  virtual ~EventCategory();
  SKResult ApplyPitch();
  void PauseTree(bool paused);

  bool mCounted = false;
  char* mName = nullptr;
  int mIndex = 0;
  float mVolume = 1.0f;
  float mVolumeFactor = 1.0f;
  float mPitch = 0.0f;
  uint32_t mMaxPlaying = 0;
  uint16_t mPlaying = 0;
  uint32_t mFlags = 0;
  USLeanList mEvents;
  SKChannelGroup* mChannelGroup = nullptr;
  bool mOwnsGroup = false;
  USLeanList mChildren;
  EventCategory* mParent = nullptr;
  void* mUserData = nullptr;
};

#endif
