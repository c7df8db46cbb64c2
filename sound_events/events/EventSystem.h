#ifndef EVENTSYSTEM_H
#define EVENTSYSTEM_H

// The root of the event system: it owns the kit's system object, the loaded
// projects, the category tree, the table through which events are addressed
// by system index and by GUID, the reverb presets and reverb instances, and
// the banks that callers register themselves.
//
// One system exists at a time (EventSystemCreate). Callers outside the event
// system hold its public handle and call the EventSystem_* entry points; the
// objects of the event system reach it through EventSystem::Instance().
//
// Life: created -> initialised (EventSystemInit: the kit runs, categories
// "master" and "music" exist) -> projects load and unload -> released. A
// failed init leaves the system created; every lookup and load answers
// SK_ERR_UNINITIALIZED until an init succeeds. All calls run on one thread.

#include "EventTypes.h"
#include "SKMemory.h"
#include "USLeanList.h"

#include <cstdint>

class Event;
class EventCategory;
class EventGroup;
class EventProject;
class EventQueue;
class EventQueueEntry;
class EventReverb;
class MusicSystem;
class ReverbPreset;
class SKChannelGroup;
class SKDSP;
class SKSound;
class SKSystem;
class SoundBank;
struct ZLFILE;

class EventSystem;

// The record whose address is the system's public handle.
struct EventSystemPublic {
  void* next = nullptr;
  void* prev = nullptr;
  EventSystem* owner = nullptr;
};
typedef EventSystemPublic* EventSystemHandle;

class EventSystem {
 public:
  static constexpr int kEventTableSize = 8192;
  static constexpr int kScratchSize = 10000;
  static constexpr int kDefaultBankStreams = 10;
  static constexpr uint32_t kVersion = 0x44216;
  static constexpr int kMaxLanguageName = 256;
  static constexpr int kMaxInfoBanks = 1000;
  static constexpr int kMaxProjectId = 127;
  static constexpr int kGuidTextLength = 38;

  // What GetSystemInfo fills; the arrays are the caller's.
  struct SystemInfo {
    int events = 0;
    int instances = 0;
    int bankInfoCount = 0;  // in: capacity (at most 1000); out: the number of banks
    void* bankInfo = nullptr;  // SoundBank::Info records
    int playingCount = 0;   // in: capacity; out: the number of playing instances
    uint32_t* playing = nullptr;
    int loading[5] = {};
  };

  static EventSystem* Instance() { return sInstance; }
  static EventSystem* FromHandle(EventSystemHandle handle) { return handle ? handle->owner : nullptr; }
  EventSystemHandle Handle() { return &mPublic; }

  virtual void AccountMemory(SKMemoryTracker* tracker);
  virtual SKResult MeasureMemory(SKMemoryTracker* tracker);
  virtual void AccountOnce(SKMemoryTracker* tracker);
  virtual SKResult ScanPluginFolder();
  virtual SKResult RefreshPluginNames();
  virtual SKResult CreateDSPByPluginName(const char* name, SKDSP** dsp);
  virtual SKResult RebuildGuidHash(int limit, int total);
  virtual SKResult RegisterEvents(int limit, int total);
  // A free system index for an event being read: the first free entry below
  // the table limit, else the next past it; -1 when the table is full.
  virtual int AssignSystemIndex();
  virtual SKResult SetStateBits(uint32_t bits);
  virtual SKResult EventSystemInit(int maxChannels, uint32_t kitFlags, void* extraDriverData, uint32_t eventFlags);
  virtual SKResult CloseEventSystem();
  virtual SKResult EventSystemRelease();
  virtual SKResult EventSystemUpdate();
  virtual SKResult SetMediaPath(const char* folder);
  virtual SKResult SetPluginPath(const char* folder);
  virtual SKResult GetVersion(unsigned int* version);
  virtual SKResult GetSystemInfo(SystemInfo* info);
  virtual SKResult GetLowLevelSystem(SKSystem** system);
  virtual SKResult SetLanguage(const char* language);
  virtual SKResult GetLanguage(char* language);
  virtual SKResult LoadPlugin(const char* file, unsigned int* handle);
  // Loads a project file (or memory image, see EventLoadInfo) and links it.
  virtual SKResult EventSystemLoad(const char* nameOrData, const EventLoadInfo* info, EventProject** project);
  virtual SKResult UnloadAll();
  virtual SKResult FindProject(const char* name, EventProject** project);
  virtual SKResult ProjectAtIndex(int index, EventProject** project);
  virtual SKResult GetNumProjects(int* count);
  virtual SKResult FindCategory(const char* name, EventCategory** category);
  virtual SKResult CategoryAtIndex(int index, EventCategory** category);
  virtual SKResult GetMusicCategory(EventCategory** category);
  virtual SKResult GetNumCategories(int* count);
  virtual SKResult FindGroupByPath(const char* path, bool cache, EventGroup** group);
  virtual SKResult FindEventByPath(const char* path, uint32_t mode, uint32_t* handle);
  virtual SKResult EventAtSystemIndex(int index, uint32_t mode, uint32_t* handle);
  virtual SKResult EventByGuid(const EventGuid* guid, uint32_t mode, uint32_t* handle);
  virtual SKResult EventByGuidText(const char* text, uint32_t mode, uint32_t* handle);
  virtual SKResult GetNumEvents(int* count);
  virtual SKResult SetReverbProperties(const SKReverbProperties* properties);
  virtual SKResult GetReverbProperties(SKReverbProperties* properties);
  virtual SKResult ReverbPresetByName(const char* name, SKReverbProperties* properties, int* index);
  virtual SKResult ReverbPresetAtIndex(int index, SKReverbProperties* properties, const char** name);
  virtual SKResult GetNumReverbPresets(int* count);
  virtual SKResult CreateReverb(EventReverb** reverb);
  virtual SKResult SetReverbAmbientProperties(const SKReverbProperties* properties);
  virtual SKResult GetReverbAmbientProperties(SKReverbProperties* properties);
  virtual SKResult Set3DNumListeners(int count);
  virtual SKResult Get3DNumListeners(int* count);
  virtual SKResult SetListenerAttributes(int listener, const SKVector* position, const SKVector* velocity,
                                         const SKVector* forward, const SKVector* up);
  virtual SKResult GetListenerAttributes(int listener, SKVector* position, SKVector* velocity, SKVector* forward,
                                         SKVector* up);
  virtual SKResult SetUserData(void* data);
  virtual SKResult GetUserData(void** data);
  virtual SKResult PreloadBank(const char* name, int index, SKSound* sound, bool replace);
  virtual SKResult UnloadPreloadedBank(const char* name, int index);
  virtual SKResult GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used,
                                 SKMemoryTracker* details);
  // Capture file: a plain file name in the temporary folder, created anew
  // and readable by its owner only.
  virtual SKResult OpenCaptureFile(const char* name);
  virtual SKResult CloseCaptureFile();
  virtual SKResult WriteCaptureFile(const void* data, unsigned int bytes);
  // Calls the event's callback with (type, parameter1, parameter2); with
  // recursive, a template's live instances are called first.
  virtual SKResult Notify(Event* event, int type, void* parameter1, void* parameter2, bool recursive);
  // One setting as an authoring tool sends it (EventSystemTools.cpp lists the ids and targets).
  virtual SKResult ToolCommand(int id, const char* target, const void* value);
  // Event queues and their entries (entries name event templates only).
  virtual SKResult CreateEventQueue(EventQueue** queue);
  virtual SKResult CreateEventQueueEntry(uint32_t event, EventQueueEntry** entry);

  // Services of the other objects.
  bool IsInitialised() const { return mMaster != nullptr; }
  SKSystem* LowLevelSystem() const { return mKit; }
  uint32_t InitFlags() const { return mInitFlags; }
  uint32_t StateFlags() const { return mStateFlags; }
  const char* MediaPath() const { return mMediaPath; }
  const char* Language() const { return mLanguage; }
  EventCategory* MasterCategory() const { return mMaster; }
  EventCategory* MusicCategory() const { return mMusic; }
  void SetMusicCategory(EventCategory* category) { mMusic = category; }
  SKChannelGroup* MusicChannelGroup() const { return mMusicGroup; }
  void SetMusicChannelGroup(SKChannelGroup* group) { mMusicGroup = group; }
  bool MusicLoaded() const { return mMusicLoaded; }
  MusicSystem* Music() const { return mMusicSystem; }
  // The project that brought the music data (and owns the composition registry).
  EventProject* MusicProject() const { return mMusicProject; }
  void SetMusicProject(EventProject* project) { mMusicProject = project; }
  // Ends the music of the project that brought it: reset, repositories freed, engine shut down.
  void ReleaseMusicData();
  void SetMusicLoaded(bool loaded) { mMusicLoaded = loaded; }
  int DefaultBankStreams() const { return mDefaultBankStreams; }
  USLeanList& Projects() { return mProjects; }
  USLeanList& ReverbPresets() { return mReverbPresets; }
  int EventTableLimit() const { return mTableLimit; }
  int EventCountTotal() const { return mEventCount; }
  // Starts the running system-index counter of a project load.
  void BeginLoad();
  // Milliseconds between the last two updates.
  unsigned int Elapsed() const { return mElapsed; }
  // A free project id, or 0 with *result set when none is left.
  int NextProjectId(SKResult* result);
  // Links a preset read from `project`, replacing an older one of its name.
  void AddReverbPreset(ReverbPreset* preset, EventProject* project);
  SKResult FindReverbPreset(const char* name, ReverbPreset** preset, int* position);
  // Frees the presets a project brought.
  void FreeReverbPresets(EventProject* project);
  // Makes a project the last of the list once its events fit in the table.
  SKResult AddProject(EventProject* project, int events);
  void RemoveProject(EventProject* project, int events);
  SKResult ProjectById(int id, EventProject** project);
  // The number of sound banks over all loaded projects.
  int BankTotal();
  // How many of the `count` records of `list` have a `key` below `object`'s:
  // the object's place in the list ordered by that key.
  template <typename Record>
  static int RankInList(const Record& object, const Record* list, int count, float Record::*key) {
    int rank = 0;
    for (int i = 0; i < count; ++i) rank += list[i].*key < object.*key;
    return rank;
  }
  SKResult FindPreloadedBank(const char* path, int index, SKSound** sound);
  // Tells the live instances of a category's events about a pause.
  static void TellCategoryEvents(EventCategory* category, bool paused);
  Event* EventAtIndex(int index) const;
  void ClearEvent(Event* event);
  int* Scratch() const { return mScratch; }
  // The millisecond clock of event timing: the kit's, unless a caller that
  // drives time itself (a non-real-time output) installs its own.
  typedef unsigned int (*Clock)();
  void SetClock(Clock clock) { mClock = clock ? clock : SKGetMilliseconds; }
  unsigned int Milliseconds() const { return mClock(); }

 private:
  friend SKResult EventSystemCreate(EventSystemHandle* handle);
  struct PreloadedBank;
  struct KitSettings {
    int output = 0;
    int speakerMode = 0;
    unsigned int bufferLength = 0;
    int bufferCount = 0;
  };

  EventSystem();
  virtual ~EventSystem();
  void RememberKitSettings(KitSettings& settings);
  void RestoreKitSettings(const KitSettings& settings);
  SKResult CreateBuiltInCategories();
  void FreePluginNames();
  SKResult CaptureFolder(const char** folder);
  SKResult DropPreloadedBankUses(const char* name);
  bool IsBankOpen(const char* name);
  SKResult InstanceOrTemplate(Event* event, uint32_t mode, uint32_t* handle);
  SKResult FindToolEvent(const char* path, size_t length, Event** event);
  SKResult ToolEventCommand(int id, const char* target, const void* value);
  SKResult ToolParameterCommand(int id, const char* target, float value);
  SKResult ToolReverbCommand(int id, const char* target, const void* value);
  SKResult ToolCategoryCommand(int id, const char* target, float value);
  struct GuidEntry;
  void FreeGuidHash();

  EventSystemPublic mPublic;
  bool mCounted = false;
  SKSystem* mKit = nullptr;
  EventProject* mMusicProject = nullptr;
  MusicSystem* mMusicSystem = nullptr;
  bool mMusicLoaded = false;
  char* mMediaPath = nullptr;
  char* mPluginPath = nullptr;
  unsigned int mLastUpdate = 0;
  unsigned int mElapsed = 0;
  bool mUpdatedOnce = false;
  int mPluginNameCount = 0;
  int mPluginNameCapacity = 0;
  char** mPluginNames = nullptr;
  ZLFILE* mCaptureFile = nullptr;
  char* mTemporaryFolder = nullptr;
  int mTableLimit = 0;
  int mEventCount = 0;
  int mLoadCounter = 0;
  Event* mEventTable[kEventTableSize] = {};
  GuidEntry** mGuidBuckets = nullptr;
  int mGuidBucketCount = 0;
  bool mKeepGuids = false;
  Clock mClock = SKGetMilliseconds;
  USLeanList mReverbPresets;
  USLeanList mReverbs;
  USLeanList mQueues;
  USLeanList mProjects;
  USLeanList mPreloadedBanks;
  EventCategory* mMaster = nullptr;
  EventCategory* mMusic = nullptr;
  SKChannelGroup* mMusicGroup = nullptr;
  uint32_t mStateFlags = 0;
  uint32_t mInitFlags = 0;
  uint32_t mKitFlags = 0;
  int mDefaultBankStreams = kDefaultBankStreams;
  void* mUserData = nullptr;
  int* mScratch = nullptr;
  int mScratchSize = kScratchSize;
  int mLastProjectId = 0;
  char mLanguage[kMaxLanguageName] = {};

  static EventSystem* sInstance;
};

// Entry points: each takes the public handle first (null: SK_ERR_INVALID_HANDLE).
SKResult EventSystemCreate(EventSystemHandle* handle);
SKResult EventSystem_Init(EventSystemHandle handle, int maxChannels, uint32_t kitFlags, void* extraDriverData,
                          uint32_t eventFlags);
SKResult EventSystem_Release(EventSystemHandle handle);
SKResult EventSystem_Update(EventSystemHandle handle);
SKResult EventSystem_SetMediaPath(EventSystemHandle handle, const char* folder);
SKResult EventSystem_GetLowLevelSystem(EventSystemHandle handle, SKSystem** system);
SKResult EventSystem_Load(EventSystemHandle handle, const char* nameOrData, const EventLoadInfo* info,
                          EventProject** project);
SKResult EventSystem_GetProject(EventSystemHandle handle, const char* name, EventProject** project);
SKResult EventSystem_GetProjectByIndex(EventSystemHandle handle, int index, EventProject** project);
SKResult EventSystem_GetCategory(EventSystemHandle handle, const char* name, EventCategory** category);
SKResult EventSystem_SetReverbProperties(EventSystemHandle handle, const SKReverbProperties* properties);
SKResult EventSystem_GetReverbPreset(EventSystemHandle handle, const char* name, SKReverbProperties* properties,
                                     int* index);
SKResult EventSystem_GetReverbPresetByIndex(EventSystemHandle handle, int index, SKReverbProperties* properties,
                                            const char** name);
SKResult EventSystem_Set3DListenerAttributes(EventSystemHandle handle, int listener, const SKVector* position,
                                             const SKVector* velocity, const SKVector* forward,
                                             const SKVector* up);

#endif
