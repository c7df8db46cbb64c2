#ifndef EVENTPROJECT_H
#define EVENTPROJECT_H

// One loaded project file: its sound banks, string and language tables,
// envelope points and block allocator, and (with the event records) its
// groups and events. Released as a whole.

#include "EventTypes.h"
#include "SimpleMemPool.h"
#include "SoundDef.h"
#include "USLeanList.h"

class Event;
class EventGroup;
class EventInstancePool;
class EventSystem;
class SoundBank;
class SoundDef;
struct SoundDefProperties;
class SKMemoryTracker;

class EventProject {
 public:
  static constexpr int kMaxLanguages = 32;
  static constexpr uint32_t kMaxLanguageName = 256;

  // What a project info call fills. The arrays are the caller's.
  struct Info {
    int index = 0;
    char name[256] = {};
    int events = 0;
    int instances = 0;
    int bankInfoCount = 0;  // in: capacity (at most 1000); out: the number of banks
    void* bankInfo = nullptr;
    int playingCount = 0;  // in: capacity; out: the number of playing instances
    uint32_t* playing = nullptr;
  };

  struct EnvelopePoint {
    uint32_t position;
    uint32_t value;
    uint32_t shape;
  };

  // A project for `system`, from the pool (kind 2) when one is given.
  static EventProject* Create(EventSystem* system, SimpleMemPool* pool, SimpleMemPool::KindCount* counts);

  virtual SKResult Release();
  virtual SKResult GetInfo(Info* info);
  virtual SKResult GetGroupByPath(const char* path, bool cache, EventGroup** group);
  virtual SKResult GetGroupByIndex(int index, bool cache, EventGroup** group);
  virtual SKResult GetNumGroups(int* count);
  virtual SKResult GetEventByPath(const char* path, uint32_t mode, uint32_t* handle);
  virtual SKResult GetEventByProjectIndex(int index, uint32_t mode, uint32_t* handle);
  virtual SKResult GetNumEvents(int* count);
  // Loads the sound data of the given events and of every event of the given groups.
  virtual SKResult LoadSoundData(const int* events, int eventCount, const char* const* groups, int groupCount,
                                 uint32_t loadFlags);
  virtual SKResult StopAllEvents(bool immediate);
  // Ends the project's queued bank loads with SK_ERR_FILE_DISKEJECTED.
  virtual SKResult CancelLoads();
  virtual SKResult SetUserData(void* data);
  virtual SKResult GetUserData(void** data);
  virtual SKResult GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);
  virtual void AccountMemory(SKMemoryTracker* tracker);
  virtual void AccountOnce(SKMemoryTracker* tracker);

  // Reading the groups, definitions and their properties of the project body.
  SKResult ReadGroups(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info);
  SKResult ReadSoundDefs(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info);
  // Numbers the events and links their sounds to the definitions.
  SKResult FinishEvents(uint32_t version);
  // Replaces the string indices of groups, events and definitions by strings.
  SKResult ResolveNames();
  // What the events take from the whole file once it was read: parameter
  // names and envelope points held as indices.
  SKResult ResolveEventData();
  SKResult CreateInstancePool();
  void CountGroup() { ++mGroupCount; }

  // Lookups the loader and the banks use.
  SKResult EventAt(int index, Event** event) const;
  SKResult SoundDefByName(const char* name, SoundDef** definition) const;
  SKResult SoundDefAt(uint32_t index, SoundDef** definition) const;
  SKResult BankByName(const char* name, SoundBank** bank) const;
  SKResult BankAt(uint32_t index, SoundBank** bank) const;
  SKResult StringAt(uint32_t index, const char** text) const;
  SKResult PointAt(uint32_t index, const EnvelopePoint** point) const;
  // The position of `language` among the first 32 language names, else the default.
  int LanguageIndexOf(const char* language) const;
  void UpdateLanguage(const char* language) { mLanguageIndex = LanguageIndexOf(language); }

  // Tables of the project file, kept by the project.
  // block: `count` offsets, then `bytes` string bytes and a NUL (kit memory, kept).
  SKResult SetStringTable(unsigned char* block, uint32_t count, uint32_t bytes);
  SKResult SetLanguages(char** names, uint32_t count, uint32_t defaultIndex);
  SKResult AddPoints(const EnvelopePoint* points, uint32_t count);
  SKResult AllocateBanks(int count);
  SKResult CreateDefinitionPool(uint32_t bytes);

  const char* Name() const { return mName ? mName : ""; }
  void SetName(char* name) { mName = name; }
  int Id() const { return mId; }
  void SetId(int id) { mId = id; }
  EventSystem* System() const { return mSystem; }
  SimpleMemPool* Pool() const { return mPool; }
  SimpleMemPool::KindCount* Counts() const { return mCounts; }
  USLeanList& Banks() { return mBanks; }
  int LanguageIndex() const { return mLanguageIndex; }
  int LanguageCount() const { return mLanguageCount; }
  const char* LanguageName(int index) const;
  int DefaultLanguage() const { return mDefaultLanguage; }
  uint32_t PointCount() const { return mPointCount; }
  bool HasMusic() const { return mHasMusic; }
  void SetHasMusic() { mHasMusic = true; }
  bool FromMemory() const { return mFromMemory; }
  void SetFromMemory(bool fromMemory) { mFromMemory = fromMemory; }
  int EventCount() const { return mEventCount; }
  int InstancePoolSize() const { return mInstancePoolSize; }
  EventInstancePool* InstancePool() const { return mInstancePool; }
  USLeanList& Groups() { return mGroups; }
  USLeanList& Playing() { return mPlaying; }
  USLeanList& SoundDefs() { return mSoundDefs; }
  void SetInstancePoolSize(int size) { mInstancePoolSize = size; }

  USLeanLink mSystemLink{this};

 private:
  EventProject(EventSystem* system, SimpleMemPool* pool, SimpleMemPool::KindCount* counts)
      : mSystem(system), mPool(pool), mCounts(counts) {}
  virtual ~EventProject() = default;
  void FreeTables();

  bool mCounted = false;
  EventSystem* mSystem;
  SimpleMemPool* mPool;
  SimpleMemPool::KindCount* mCounts;  // the table the pool was made from (kit memory)
  char* mName = nullptr;
  bool mHasMusic = false;
  bool mFromMemory = false;
  int mEventCount = 0;
  void* mUserData = nullptr;
  int mId = 0;
  int mInstancePoolSize = 0;
  EventInstancePool* mInstancePool = nullptr;
  USLeanList mGroups;
  EventGroup* mGroupArray = nullptr;
  int mGroupArraySize = 0;
  int mGroupCount = 0;
  Event** mEvents = nullptr;
  USLeanList mPlaying;
  SoundDefProperties* mPropertyArray = nullptr;
  uint32_t mPropertyArraySize = 0;
  SoundDef* mDefinitionArray = nullptr;
  uint32_t mDefinitionArraySize = 0;
  USLeanList mSoundDefs;
  SoundDef::Storage mDefinitionStorage;

  SoundBank* mBankArray = nullptr;
  int mBankArraySize = 0;
  USLeanList mBanks;

  unsigned char* mStringBlock = nullptr;  // the offsets, then the bytes with a NUL after them
  uint32_t mStringCount = 0;
  uint32_t mStringBytes = 0;

  EnvelopePoint* mPoints = nullptr;
  uint32_t mPointCount = 0;

  char** mLanguageNames = nullptr;
  uint32_t mLanguageCount = 0;
  int mLanguageIndex = 0;
  int mDefaultLanguage = 0;
};

#endif
