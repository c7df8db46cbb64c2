#ifndef EVENTGROUP_H
#define EVENTGROUP_H

// A node of a project's group tree: it holds events, subgroups and user
// properties, knows which banks its events use, loads and frees their sound
// data and hands out event instances, stealing or refusing by each event's
// max-playbacks behaviour when every instance plays.

#include "EventTypes.h"
#include "USLeanList.h"

#include <atomic>

class Event;
class EventProject;
class ProjectFileReader;
class SimpleMemPool;
class SKMemoryTracker;
class SoundBank;

class EventGroup {
 public:
  enum State : int { STATE_READY = 1, STATE_LOADING = 2, STATE_ERROR = 4, STATE_PLAYING = 8 };
  static constexpr int kMaxDepth = 32;
  static constexpr int kMaxBanks = 256;

  EventGroup() = default;
  ~EventGroup();
  EventGroup(const EventGroup&) = delete;
  EventGroup& operator=(const EventGroup&) = delete;

  virtual SKResult GetInfo(int* index, const char** name);
  virtual SKResult LoadEventData(int kind, uint32_t flags);
  virtual SKResult FreeEventData(uint32_t handle, bool wait);
  virtual SKResult GetGroupByPath(const char* path, bool cache, EventGroup** group);
  virtual SKResult GetGroupByIndex(int index, bool cache, EventGroup** group);
  virtual SKResult GetParentGroup(EventGroup** group);
  virtual SKResult GetParentProject(EventProject** project);
  virtual SKResult GetNumGroups(int* count);
  virtual SKResult GetEventByPath(const char* path, uint32_t mode, uint32_t* handle);
  virtual SKResult GetEventByIndex(int index, uint32_t mode, uint32_t* handle);
  virtual SKResult GetNumEvents(int* count);
  virtual SKResult GetPropertyByName(const char* name, void* value);
  virtual SKResult GetPropertyByIndex(int index, void* value);
  virtual SKResult GetNumProperties(int* count);
  virtual SKResult GetState(int* state);
  virtual SKResult SetUserData(void* data);
  virtual SKResult GetUserData(void** data);
  // The group's memory with its subgroups and events (fresh counts each call).
  virtual SKResult GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);

  // Reads a group record with its subgroups and events.
  SKResult Read(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info, int depth);
  // Frees the subgroups, events and properties (not the object).
  void Destroy(SimpleMemPool* pool);
  // Works out which banks and waves the group's own events use.
  SKResult ComputeBankLists();
  // Replaces string indices by the project's strings.
  SKResult ResolveNames();
  // Hands out an instance of `templ`: a free one in turn, else one to steal.
  SKResult AcquireInstance(Event* templ, uint32_t* handle, uint32_t mode);
  SKResult BuildInstances();
  void AddPlaying(int delta);
  // Adds the group's memory; a null tracker clears the counted marks below it.
  void AccountMemory(SKMemoryTracker* tracker);

  void Construct(EventProject* project, EventGroup* parent, int index);
  const char* Name() const { return mNameIsIndex ? nullptr : mName; }
  EventProject* Project() const { return mProject; }
  EventGroup* Parent() const { return mParent; }
  USLeanList& Events() { return mEvents; }
  USLeanList& Children() { return mChildren; }
  const USLeanList& UserProperties() const { return mProperties; }
  EventGroup* FindChild(const char* name, size_t length) const;
  Event* FindEvent(const char* name) const;
  int BankCount() const { return mBankCount; }
  SoundBank* BankAt(int index) const { return mBanks[index]; }
  const int32_t* BankWaves(int index) const { return mBankWaves[index]; }
  // Pending loads of the group and its parents; the loader threads report here.
  void AddLoading(int delta);
  void SetLoadError(SKResult result) { mLoadError.store(result); }

  USLeanLink mSiblingLink{this};

 private:
  void FreeBankLists();
  SKResult HandOut(Event* templ, Event* instance, bool inUse, uint32_t mode, uint32_t* handle);
  SKResult LoadSingleEvent(Event* instance, uint32_t mode);

  char* mName = nullptr;
  bool mOwnsName = false;
  uint32_t mNameIndex = 0;
  bool mNameIsIndex = false;
  int mIndex = 0;
  int16_t mPlaying = 0;
  std::atomic<int> mLoading{0};
  std::atomic<int> mLoadError{SK_OK};
  USLeanList mChildren;
  EventGroup* mParent = nullptr;
  EventProject* mProject = nullptr;
  USLeanList mEvents;
  USLeanList mProperties;
  EventGroup* mSubgroups = nullptr;
  int mSubgroupCount = 0;
  void* mUserData = nullptr;
  int mBankCount = 0;
  SoundBank** mBanks = nullptr;
  int32_t** mBankWaves = nullptr;
};

#endif
