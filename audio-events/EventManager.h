#ifndef EVENTMANAGER_H
#define EVENTMANAGER_H

// The audio extension's core: one object per process that owns the event
// system and the kit below it, and every table the Lua classes work on.
//
// Life: stopped -> started by Start (from InitParams, which `init` fills) ->
// stopped again only by a Start that fails. Update runs once per frame: pending
// group unloads and voice-cache trimming every frame, everything else on a
// 30 Hz tick (ducking, instance upkeep, retrigger timers, reverb blending,
// distance filters and the event system's own update).
//
// Scripts reach records through FactoryHandles only. Events are named by path
// ("project/group/event"); their properties and ids are cached by name and
// re-checked whenever a project is unloaded, so that a cached name never
// reaches another project's event. Everything runs on the main thread; the
// kit's threads call only the file callbacks.

#include "HandleFactory.h"
#include "SKTypes.h"
#include "VoiceLines.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class EventCategory;
class EventSystem;
class SKSound;
class SKSystem;

// What `init` reads from its settings table; every key has its default here.
struct InitParams {
  uint32_t mSoundMemoryMB = 32;
  uint32_t mRsxMemoryMB = 0;
  uint32_t mVoiceLRUBufferMB = 0;
  uint32_t mVoiceLRUMaxMB = 0;
  uint32_t mVirtualChannels = 192;
  uint32_t mRealChannels = 32;
  uint32_t mPCMCodecs = 16;
  uint32_t mADPCMCodecs = 0;
  uint32_t mCompressedCodecs = 32;
  uint32_t mMaxInputChannels = 6;
  bool mEnableSoundSystem = true;
  bool mDistantLowpass = false;
  bool mEnvironmentalReverb = true;
  bool mNear2DBlend = false;
  bool mAuditioning = false;
  bool mProfiling = false;
  bool mFsCallbacks = false;
  bool mRightHanded = false;
  bool mDisableSound = false;
  float mDopplerScale = 0.0f;
};

// The extension's reference to an event by name: its system index once
// resolved, with the project generation it was resolved in.
struct SoundEvent {
  std::string mName;
  int32_t mSystemIndex = -1;
  uint32_t mGeneration = 0;

  SoundEvent() = default;
  explicit SoundEvent(const std::string& name) : mName(name) {}
  bool IsValid();
  float GetDuration(int32_t line);
};

// Read once per event name from the event and its user properties.
struct EventProperties {
  int32_t mProjectIndex = -1;
  int32_t mEventId = -1;
  bool m3D = false;
  bool mHeadRelative = false;
  bool mEndless = false;
  bool mUnloadOnSilence = false;
  float mDuration = 0.0f;
  float mRetriggerRadius = -1.0f;
  float mCutoffDistance = -1.0f;
  int32_t mMaxRetriggerInstances = 1;
  float mMinRetriggerTime = 0.0f;
  float mDelayTime = 0.0f;
  std::vector<std::string> mDuckNames;
  std::vector<float> mDuckLevels;
  std::map<std::string, int> mParameters;
  std::string mName;
};

// One played event, owned by the manager's live list.
struct EventInstance {
  enum : uint16_t {
    FLAG_3D = 0x2,
    FLAG_RETRIGGER_RADIUS = 0x4,
    FLAG_CUTOFF = 0x8,
    FLAG_UNLOAD_ON_SILENCE = 0x10,
    FLAG_UNLOADED = 0x20,
    FLAG_KEEP_ALIVE = 0x40,
    FLAG_MUTED = 0x80,
    FLAG_HEAD_RELATIVE = 0x100,
    FLAG_DELAYED = 0x400,
    FLAG_RESIDENT_VOICE = 0x1000,
  };

  uint16_t mFlags = FLAG_UNLOADED;
  int32_t mCountdown = 0;
  uint32_t mInternalData = 0;  // the running event's handle; 0 when not playing
  SoundEvent mEvent;
  FactoryHandle mHandle;
  SKSound* mVoiceSound = nullptr;
  SKVector mPosition;
  int32_t mDuckingId = -1;

  bool IsPlaying() const { return mInternalData != 0; }
  bool Has(uint16_t flag) const { return mFlags & flag; }
  void Set(uint16_t flag, bool on) { mFlags = on ? mFlags | flag : mFlags & ~flag; }
  void Stop(bool immediate);
  void SetPosition(const SKVector& position);
  void SetMute(bool muted);
};

struct GroupData {
  std::string mPath;
  int32_t mLoadCount = 0;
  int32_t mProjectIndex = -1;
  float mUnloadCountdown = 0.0f;
  int32_t mGroupIndex = -1;
};

struct CategoryState {
  std::string mName;
  bool mMuted = false;
  bool mPaused = false;
  float mUserVolume = 1.0f;
  float mDuckLevel = 1.0f;
  float mBaseVolume = 1.0f;
  EventCategory* mCategory = nullptr;
};

struct DuckingRequest {
  std::vector<std::string> mNames;
  std::vector<float> mLevels;
  float mRemaining = -1.0f;
  int32_t mId = -1;
};

// One weighted share of the global reverb; the first is the base record.
struct ReverbInstance {
  static constexpr int kValues = 12;
  float mWeight = 1.0f;
  std::string mName;
  FactoryHandle mHandle;
  float mValues[kValues] = {};

  void Take(const SKReverbProperties& properties);
  void WriteTo(SKReverbProperties& properties) const;
};

struct ListenerState {
  SKVector mPosition;
  SKVector mVelocity;
  SKVector mForward{0.0f, 0.0f, 1.0f};
  SKVector mUp{0.0f, 1.0f, 0.0f};
  SKVector mRight{1.0f, 0.0f, 0.0f};
};

class EventManager {
 public:
  static constexpr float kTickLength = 0.033333335f;
  static constexpr float kPendingUnloadSeconds = 5.0f;
  static constexpr float kDuckRate = 2.5f;
  static constexpr int kMaxVoiceLines = 3;
  static constexpr int32_t kInvalidDuckingId = -1;
  static const char* const kDefaultReverbName;

  // The process's manager.
  static EventManager& Get();
  // Tests start each case on a fresh manager; the old one stops first.
  static void ResetForTesting();
  // Tests mix without a device: every kit update mixes `blockFrames` frames
  // (into `captureFile` when given) and event time follows the mix.
  static void SetNonRealTimeOutputForTesting(const char* captureFile, unsigned int blockFrames);

  ~EventManager();

  // Start, stop, update.
  InitParams& Params() { return mParams; }
  void Start();
  void Stop();
  void Update(float step);
  bool IsStarted() const { return mStarted; }
  EventSystem* System() const { return mSystem; }
  SKSystem* Kit() const { return mKit; }
  uint32_t ReverbInstanceCount() const { return static_cast<uint32_t>(mReverbInstances.size()); }
  bool ReportedOutOfMemory() const { return mReportedOutOfMemory; }
  float TickCountdown() const { return mTickCountdown; }
  void SetTickCountdown(float countdown) { mTickCountdown = countdown; }
  static SKResult OnSystemCallback(SKSystem* system, int type, void* data1, void* data2);
  static SKResult FileOpen(const char* name, int unicode, unsigned int* size, void** handle, void** userData);
  static SKResult FileClose(void* handle, void* userData);
  static SKResult FileRead(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead, void* userData);
  static SKResult FileSeek(void* handle, unsigned int position, void* userData);

  // Projects, groups and pending unloads.
  bool LoadProject(const char* name);
  bool UnloadProject(const char* name);
  GroupData* GetGroupData(const std::string& path);
  bool LoadGroup(const std::string& path);
  bool UnloadGroup(const std::string& path, bool immediate);
  void UpdatePendingUnloads(float step);
  void UnloadPendingNow(bool wait);
  bool UnloadEvent(SoundEvent& event, bool wait);
  const std::list<GroupData>& PendingUnloads() const { return mPendingUnloads; }
  // Bumped by every project unload: cached event ids resolved before it are re-checked.
  uint32_t ProjectGeneration() const { return mProjectGeneration; }

  // Playing events.
  EventProperties* GetEventProperties(const std::string& name);
  FactoryHandle PlayEvent2D(SoundEvent& event, bool keepAlive, int32_t line);
  FactoryHandle PlayEvent3D(SoundEvent& event, const SKVector& position, bool keepAlive, int32_t line);
  EventInstance* Resolve(const FactoryHandle& handle) const { return mInstanceHandles.ResolveAs<EventInstance>(handle); }
  const std::list<EventInstance*>& LiveInstances() const { return mLive; }
  void StopAllEvents();
  void MuteAllEvents(bool mute);
  SKVector ToListenerSpace(const SKVector& position) const;
  static SKResult OnEventCallback(uint32_t event, int type, void* parameter1, void* parameter2, void* record);

  // Voice lines.
  LineCodes& LineCode() { return mLineCodes; }
  VoiceLRU& Voices() { return mVoices; }
  bool LoadVoiceProject(const std::string& name, const std::vector<std::pair<std::string, float>>* pairs);
  void UnloadAllVoiceProjects();
  void PreloadVoiceLine(const std::string& event, const std::string& line);
  int NumActiveVoices() const { return mNumActiveVoices; }
  void ResetActiveVoices() { mNumActiveVoices = 0; }
  // Null when the configuration gives no key.
  const char* ProjectKey() const;

  // Categories, ducking, reverb and distance filters.
  CategoryState* GetCategoryState(const std::string& name);
  void ApplyCategoryVolume(CategoryState& state);
  void SetCategoryVolume(const std::string& name, float volume);
  void SetCategoryMuted(const std::string& name, bool muted);
  void SetCategoryPaused(const std::string& name, bool paused);
  void AddDuckingRequest(int32_t& id, const std::vector<std::string>& names, const std::vector<float>& levels,
                         float duration);
  void RemoveDuckingRequest(int32_t& id);
  const std::list<DuckingRequest>& DuckingRequests() const { return mDuckingRequests; }
  void SetDefaultReverb(const std::string& name);
  void ClearDefaultReverb();
  const std::string& DefaultReverbName() const { return mDefaultReverb; }
  void SetDistantOcclusion(float minimum, float maximum, float amount);
  void SetNear2DBlend(float minimum, float maximum, float level);

  // The listener, set by the microphone.
  ListenerState& Listener() { return mListener; }
  void SetListener(const SKVector& position, const SKVector& velocity, const SKVector& forward,
                   const SKVector& up);

  // Parts of the tick, public for the tests that step them alone.
  void UpdateDucking(float step);
  void UpdateInstances(float step);
  void UpdateRetriggerTimers(float step);
  void UpdateReverbs();
  void UpdateDistanceFilters();
  bool CheckRetrigger(const SKVector& position, SoundEvent& event, const EventProperties& properties,
                      const EventInstance* ignore);

 private:
  friend struct SoundEvent;
  friend class VoiceLRU;
  EventManager() = default;
  void ReadProjectKey();
  bool StartKit();
  SKResult InitEventSystem(bool retry);
  void UseNonRealTimeOutput();
  bool FreeGroupData(const GroupData& group, bool wait);
  void ForgetProject(int32_t index);
  bool ReadEventProperties(const std::string& name, EventProperties& properties);
  EventInstance* PlayEventInternal(SoundEvent& event, bool keepAlive, const SKVector* position,
                                   EventInstance* existing, int32_t line);
  bool StartInstance(SoundEvent& event, const EventProperties& properties, EventInstance*& record,
                     EventInstance* existing, int32_t line);
  FactoryHandle Register(EventInstance* record);
  void FinishInstance(EventInstance& record);
  void DetachVoice(EventInstance& record);
  bool UpdateInstance(EventInstance& record, int32_t tickMs);
  int32_t InstanceOfEvent(SoundEvent& event, uint32_t mode, uint32_t* handle);
  SKResult GetReverbPreset(const std::string& name, SKReverbProperties& properties);

  InitParams mParams;
  bool mStarted = false;
  EventSystem* mSystem = nullptr;
  SKSystem* mKit = nullptr;
  void* mSoundMemory = nullptr;
  uint32_t mSoundMemorySize = 0;
  float mTickCountdown = 0.0f;
  bool mReportedOutOfMemory = false;

  std::map<std::string, GroupData> mGroups;
  std::list<GroupData> mPendingUnloads;
  uint32_t mProjectGeneration = 0;

  std::map<std::string, EventProperties> mEventProperties;
  std::list<EventInstance*> mLive;
  HandleFactory mInstanceHandles;
  std::map<std::string, float> mRetriggerTimers;

  LineCodes mLineCodes;
  VoiceLRU mVoices;
  std::vector<VoiceLineInfo> mVoiceLines;
  std::vector<std::string> mVoiceProjects;
  uint32_t mEncipheredBanks = 0;
  std::string mProjectKey;
  int mNumActiveVoices = 0;

  std::map<std::string, CategoryState> mCategories;
  std::list<DuckingRequest> mDuckingRequests;
  int32_t mNextDuckingId = 0;
  std::vector<std::unique_ptr<ReverbInstance>> mReverbInstances;
  HandleFactory mReverbHandles;
  std::string mDefaultReverb;
  std::map<std::string, int> mReverbPresets;
  float mOcclusionMin = 0.0f;
  float mOcclusionMax = 0.0f;
  float mOcclusionAmount = 0.0f;
  float mBlendMin = 0.0f;
  float mBlendMax = 0.0f;
  float mBlendLevel = 0.0f;

  ListenerState mListener;
};

#endif
