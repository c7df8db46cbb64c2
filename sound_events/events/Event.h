#ifndef EVENT_H
#define EVENT_H

// A playable event of a loaded project. The project loader makes one event
// per event record as a template: it owns the settings read from the file,
// the list of banks the event needs and an array of pre-built instances.
// Playing means taking an instance (from the template's array or from the
// project's instance pool), copying the template's settings into it and
// starting it; the instance drives a kit channel group that its sounds play
// into, and its implementation schedules the sounds.

#include "EventImpl.h"
#include "EventTypes.h"
#include "USLeanList.h"

#include <atomic>

class EventCategory;
class EventGroup;
class EventInstancePool;
class EventParameter;
class EventProject;
class EventSound;
class ProjectFileReader;
class SimpleMemPool;
class SKChannel;
class SKChannelGroup;
class SKSound;
class SKMemoryTracker;
class SoundBank;

typedef SKResult (*EventCallback)(uint32_t handle, int type, void* parameter1, void* parameter2, void* userData);

class Event {
 public:
  // State flags.
  enum : uint32_t {
    STATE_IN_CALLBACK = 0x1,
    STATE_SPEAKER_LEVELS = 0x4,
    STATE_SURROUND_PAN = 0x8,
    STATE_SEND_CONE = 0x10,  // the next update sends the cone settings
    STATE_NOT_READY = 0x20,
    STATE_STEAL_OLDEST = 0x100,
    STATE_STEAL_NEWEST = 0x200,
    STATE_STEAL_QUIETEST = 0x400,
    STATE_REFUSE = 0x800,
    STATE_STEAL_QUIETER = 0x800000,
    STATE_PLAYING = 0x1000,
    STATE_PAUSED = 0x2000,
    STATE_MUTED = 0x4000,
    STATE_SOFTWARE = 0x8000,
    STATE_SAMPLE_ACCURATE = 0x20000,
    STATE_CHILD_PLAYING = 0x40000,
    STATE_ONE_SHOT = 0x80000,
    STATE_FADING_OUT = 0x100000,
    STATE_FADING_IN = 0x200000,
    STATE_OWN_GROUP = 0x400000,
    STATE_PARAMETER_END = 0x1000000,
    STATE_UNLOADING = 0x2000000,
    STATE_MOVED = 0x4000000,
    STATE_START_FAILED = 0x10000000,
    STATE_SEMITONE_PITCH = 0x40000000,
    STATE_TONE_PITCH = 0x80000000,
    STATE_BEHAVIOURS = 0xF00 | STATE_STEAL_QUIETER,
    STATE_RUNTIME = 0x347000,    // survives a settings write
    STATE_NOT_COPIED = 0x17000,  // not copied into a fresh instance
    // What a file's extra state flags may set: settings, never the bits of a running event.
    STATE_FROM_FILE = ~(STATE_RUNTIME | STATE_IN_CALLBACK | STATE_SEND_CONE | STATE_NOT_READY | 0x40000u | 0x1000000u |
                        STATE_UNLOADING | STATE_MOVED | 0x10000000u),
  };
  // Template flags.
  enum : uint16_t {
    TEMPLATE_FROM_POOL = 0x20,  // instances come from the project's instance pool
    TEMPLATE_INSTANCE_BITS = 0xC0,
    TEMPLATE_POOL_IN_USE = 0x80,
    TEMPLATE_DRY_HEAD = 0x2000,
  };
  // Kinds of the event callback.
  enum CallbackType : int {
    CALLBACK_SYNC_POINT = 0,
    CALLBACK_SOUND_START = 1,
    CALLBACK_SOUND_END = 2,
    CALLBACK_STOLEN = 3,
    CALLBACK_STOPPED = 4,
    CALLBACK_SUPPLY_SOUND = 6,
    CALLBACK_SOUND_RELEASED = 7,
    CALLBACK_SOUND_CREATED = 8,
    CALLBACK_STARTED = 9,
    CALLBACK_CHOOSE_ENTRY = 10,
  };
  // Play-state bits.
  enum : uint32_t {
    PLAY_READY = 0x1,
    PLAY_LOADING = 0x2,
    PLAY_ERROR = 0x4,
    PLAY_PLAYING = 0x8,
    PLAY_CHANNELS = 0x10,
    PLAY_INFO_ONLY = 0x20,
    PLAY_STARVING = 0x40,
    PLAY_BANKS_MISSING = 0x80,
  };
  enum : uint32_t { CREATE_TEMPLATE = 0x2, CREATE_INSTANCE_HEAD = 0x4 };
  static constexpr int kMaxInstances = 127;
  static constexpr int kImplComplex = 8;
  static constexpr uint32_t kMaxCategoryName = 4095;

  // What GetInfo fills; the arrays are the caller's.
  struct Info {
    int32_t reserved = -1;
    int32_t timeMs = 0;
    int32_t lengthMs = 0;
    int32_t channels = 0;
    int32_t playingInstances = 0;
    int32_t bankInfoCount = 0;  // in: capacity (at most 1000); out: the number of banks
    void* bankInfo = nullptr;
    int32_t infoWord = 0;
    int32_t systemIndex = 0;
    float audibility = 0.0f;
    int32_t handleCount = 0;  // in: capacity; out: the number of live instances
    uint32_t* handles = nullptr;
    EventGuid* guid = nullptr;
  };

  // Makes an event (flags: CREATE_TEMPLATE for a template, CREATE_INSTANCE_HEAD
  // for an instance) with a simple implementation, or a complex one for kind 8.
  static SKResult Create(uint32_t flags, int implementationKind, SimpleMemPool* pool, Event** event);
  // Reads one event record of a group into a new template.
  static SKResult ReadRecord(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info,
                             EventGroup* group, Event** event);

  virtual SKResult Start();
  virtual SKResult Stop(bool immediate);
  virtual SKResult GetInfo(int* index, const char** name, Info* info);
  virtual SKResult GetNumParameters(int* count);
  virtual SKResult GetPropertyByName(const char* name, void* value, bool thisInstance);
  virtual SKResult GetPropertyByIndex(int index, void* value, bool thisInstance);
  virtual SKResult SetPropertyByName(const char* name, const void* value, bool thisInstance);
  virtual SKResult SetPropertyByIndex(int index, const void* value, bool thisInstance);
  virtual SKResult GetNumProperties(int* count);
  virtual SKResult GetPropertyInfo(int* index, const char** name, int32_t* type);
  virtual SKResult GetCategory(EventCategory** category);
  virtual SKResult SetVolume(float volume);
  virtual SKResult GetVolume(float* volume);
  virtual SKResult SetPitch(float pitch, int units);
  virtual SKResult GetPitch(float* pitch, int units);
  virtual SKResult SetPaused(bool paused);
  virtual SKResult GetPaused(bool* paused);
  virtual SKResult SetMute(bool mute);
  virtual SKResult GetMute(bool* mute);
  virtual SKResult Set3DAttributes(const SKVector* position, const SKVector* velocity, const SKVector* orientation);
  virtual SKResult Get3DAttributes(SKVector* position, SKVector* velocity, SKVector* orientation);
  virtual SKResult Set3DOcclusion(float direct, float reverb);
  virtual SKResult Get3DOcclusion(float* direct, float* reverb);
  virtual SKResult GetPlayState(uint32_t* state);
  virtual SKResult SetCallback(EventCallback callback, void* userData);
  virtual SKResult GetParentGroup(EventGroup** group);
  virtual SKResult GetChannelGroup(SKChannelGroup** group);
  virtual SKResult SetUserData(void* data);
  virtual SKResult GetUserData(void** data);
  // Randomisation of the volume (a share, 0..1) and of the pitch (in the units of SetPitch).
  SKResult SetVolumeRandomization(float amount);
  SKResult GetVolumeRandomization(float* amount);
  SKResult SetPitchRandomization(float amount, int units);
  SKResult GetPitchRandomization(float* amount, int units);
  // Memory report: the event's own records, its channel group and its
  // implementation (a template also its instances). A null tracker clears the counted mark.
  void AccountMemory(SKMemoryTracker* tracker);
  void AccountOnce(SKMemoryTracker* tracker);
  SKResult GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);
  // New points for envelopes at run time (see EventImpl::ReplaceEnvelopePoints):
  // a template passes them to its live instances, then takes them itself.
  SKResult ReplaceEnvelopePoints(const void* block, uint32_t size);
  // The event's four reverb records (one per reverb instance), made on the first set.
  SKResult SetReverbProperties(const SKReverbChannelProperties* record);
  SKResult GetReverbProperties(SKReverbChannelProperties* record);

  // The instance to steal among `candidates` (all playing) by the max-playbacks
  // behaviour of `requester`; with skipHigher, instances whose steal priority
  // is above the requester's are passed over. SK_ERR_EVENT_FAILED when none may go.
  static SKResult ChooseVictim(Event* requester, Event** candidates, int count, bool skipHigher, Event** victim);

  // Life of templates and instances.
  SKResult SetInstanceCount(int count);
  // Builds the instances of the template's array that do not exist yet.
  SKResult BuildInstances();
  // Frees the template's instances (the pool's for pooled events).
  void FreeInstances();
  SKResult CopyToInstance(Event* instance);
  void ResetFromTemplate();
  SKResult CreateChannelGroup();
  SKResult ReleaseChannelGroup();
  // Frees the event: with freeSelf the object itself, else only what it owns.
  SKResult Unload(bool releaseBanks, bool freeSelf);
  SKResult Update(unsigned int elapsedMs);
  SKResult InvokeCallback(int type, void* parameter1, void* parameter2);
  SKResult GetAudibility(float* audibility);
  // Opens one sound of the event and plays it on a paused channel set up
  // from the event's settings; *noSound when its entry plays nothing.
  SKResult StartSound(EventSound* sound, unsigned int elapsedMs, bool* noSound);
  // Parameters of complex events: by name (ASCII case ignored) or position
  // (-1 the primary one); simple events have none.
  SKResult GetParameter(const char* name, EventParameter** parameter);
  SKResult GetParameterByIndex(int index, EventParameter** parameter);
  // The event's 3D spread, pan level and distance filter (and the cone, with
  // sendCone) on a channel of a 3D event.
  void Apply3DSettings(const SKChannel& channel, bool sendCone) const;
  // A 3D event's position (plus the sound's own offset) on the sound's channel,
  // sent on every update so that the sounds of a moving event follow it.
  void Send3DPosition(EventSound& sound) const;
  // Sends the reverb levels (millibels) to a channel: through the event's four
  // records when it has them, else one record for all four instances.
  SKResult SendReverb(const SKChannel& channel, int32_t wet, int32_t dry);
  void ForEachLiveInstance(void (*visit)(Event* instance, void* context), void* context);
  // Tells a live instance that its category paused or resumed.
  void CategoryPaused(bool paused);

  // Banks.
  SKResult ComputeBanks();
  int FindBankIndex(const SoundBank* bank) const;
  bool IsBankOpen(int index) const { return TemplateOrSelf()->mBankOpen.load() & (1u << index); }
  // Bank masks live on the template; the loader threads change them too.
  void SetBankOpen(int index, bool open);
  void SetBankLoading(int index, bool loading);
  bool AllBanksOpen() const;
  const EventBankSummary& Banks() const;
  void SetLoadResult(SKResult result) { TemplateOrSelf()->mLoadResult.store(result); }
  // Opens the stream instances the event's sounds need from stream banks.
  SKResult OpenStreams(uint32_t loadFlags);
  // Gives back what the event holds of its banks: subsound counts, streams.
  void ReleaseBanks();
  void ReleaseBank(int index);

  // Identity.
  bool IsTemplate() const { return mTemplate != nullptr; }
  Event* TemplateOrSelf() { Event* t = TemplateOf(); return t ? t : this; }
  const Event* TemplateOrSelf() const { return const_cast<Event*>(this)->TemplateOrSelf(); }
  Event* TemplateOf() { return mTemplate ? this : (mRuntime ? mRuntime->templ : nullptr); }
  const char* Name() const;
  uint32_t Handle() const { return mHandle; }
  EventCallback Callback() const { return mCallback; }
  void* CallbackData() const { return mCallbackData; }
  uint32_t SystemIndex() const;
  void SetSystemIndex(uint32_t index);
  int ProjectIndex() const;
  void SetProjectIndex(int index);
  // Replaces a string index by the project's string.
  SKResult ResolveName(EventProject* project);
  const EventGuid* Guid() const;
  int InstanceCount() const;
  Event* InstanceAt(int slot) const;
  uint32_t Serial() const { return mRuntime ? mRuntime->serial : 0; }
  EventGroup* Group() const { return mGroup; }
  EventProject* Project() const;
  EventCategory* Category() const { return mCategory; }
  void SetCategory(EventCategory* category);
  EventImpl* Implementation() const { return mImpl; }
  uint32_t StateFlags() const { return mStateFlags; }
  void SetStateBits(uint32_t bits, bool on) { mStateFlags = on ? mStateFlags | bits : mStateFlags & ~bits; }
  uint16_t TemplateFlags() const { return mTemplateFlags; }
  void SetTemplateFlags(uint16_t flags) { mTemplateFlags = flags; }
  bool IsPlaying() const { return mStateFlags & STATE_PLAYING; }
  bool UsesPool() const { return mTemplateFlags & TEMPLATE_FROM_POOL; }
  uint64_t StartClock() const { return mStartClock; }
  int32_t StealPriority() const { return mStealPriority; }
  uint32_t Mode() const { return mMode; }
  int32_t Priority() const { return mPriority; }
  float TimeOffset() const { return mTimeOffset; }
  float ReverbWet() const { return mReverbWet; }
  float ReverbDry() const { return mReverbDry; }
  float CurrentSpawnIntensity() const { return mCurrentSpawnIntensity; }
  const SKVector& Position() const { return mPosition; }
  const SKVector& Orientation() const { return mOrientation; }
  const SKVector& Velocity() const { return mVelocity; }
  float MinDistance() const { return mMinDistance; }
  float MaxDistance() const { return mMaxDistance; }
  float ConeInsideAngle() const { return mConeInside; }
  float ConeOutsideAngle() const { return mConeOutside; }
  float ConeOutsideVolume() const { return mConeOutsideVolume; }
  float DopplerLevel() const { return mDoppler; }
  SKChannelGroup* InstanceGroup() const { return mRuntime ? mRuntime->group : nullptr; }
  // An instance taken from a template (not the template itself).
  bool IsBoundInstance() const { return !mTemplate && mRuntime && mRuntime->templ; }
  // Paused itself or through its category.
  bool IsPausedHere() const;

  USLeanLink mGroupLink{this};
  USLeanLink mCategoryLink{this};

 private:
  friend class EventInstancePool;
  friend class EventGroup;
  friend class EventImplComplex;

  struct TemplateData {
    int32_t instanceCount = 0;
    Event** instances = nullptr;
    int32_t cursor = 0;
    uint32_t systemIndex = 0;
    int32_t infoWord = 0;
    EventGuid* guid = nullptr;
    const char* name = nullptr;
    bool ownsName = false;
    uint32_t nameIndex = 0;
    bool nameIsIndex = false;  // the name is an index into the project's strings until resolved
    int32_t projectIndex = -1;
    EventBankSummary banks;
    std::atomic<uint32_t> bankLoading{0};
  };
  struct RuntimeData {
    Event* templ = nullptr;
    USLeanLink playingLink;
    uint32_t serial = 0;
    uint32_t lastUpdate = 0;
    SKChannelGroup* group = nullptr;
    int32_t fade = 0;
    EventInstancePool* pool = nullptr;
  };

  Event() = default;
  ~Event() = default;
  SKResult StopEvent(bool immediate, bool raiseCallback);
  // One update step of `delta` milliseconds: fades, elapsed time, the implementation.
  SKResult Advance(int32_t delta, uint32_t updateFlags);
  SKResult ReadSettings(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info);
  void HoldReadLevels();
  SKResult ReadCategories(ProjectFileReader& reader);
  void DrawPitchOffset();
  void DrawPositionOffset();
  void DrawSpawnIntensity();
  float VolumeRandomFactor() const;
  SKResult ApplyVolume();
  SKResult ApplyPitch();
  void AdvanceElapsed();
  uint64_t NowClock() const;
  SKResult SetPropertyHere(int index, const void* value);
  // What a hardware sound is expected to last, in milliseconds of the output rate.
  static int32_t ExpectedLengthMs(SKSound* sound);
  SKResult GetPropertyHere(int index, void* value);
  float Audibility3D() const;
  float Rolloff(float distance) const;

  EventGroup* mGroup = nullptr;
  EventCategory* mCategory = nullptr;
  EventImpl* mImpl = nullptr;
  uint32_t mHandle = 0;
  bool mCounted = false;
  SimpleMemPool* mPool = nullptr;  // where this event's memory came from

  float mVolume = 1.0f;
  float mInstanceVolume = 1.0f;
  float mPitch = 0.0f;
  float mPitchOffset = 0.0f;
  int32_t mPriority = 128;
  uint32_t mMode = 0;
  float mPitchRandom = 0.0f;
  float mVolumeRandom = 0.0f;
  int32_t mStealPriority = 10000;
  float mReverbDry = 0.0f;
  float mReverbWet = 0.0f;
  float mTimeOffset = 0.0f;
  float mSpawnIntensity = 1.0f;
  float mSpawnRandom = 0.0f;
  float mCurrentSpawnIntensity = 1.0f;
  uint16_t mFadeIn = 0;
  uint16_t mFadeOut = 0;
  void* mUserData = nullptr;
  EventCallback mCallback = nullptr;
  void* mCallbackData = nullptr;
  uint32_t mStartDelayHigh = 0;
  uint32_t mStartDelayLow = 0;

  SKVector mPosition;
  SKVector mVelocity;
  SKVector mOrientation{0.0f, 0.0f, 1.0f};
  float mMinDistance = 1.0f;
  float mMaxDistance = 10000.0f;
  SKVector mRequestedPosition;
  SKVector mPositionOffset;
  uint32_t mPositionMin = 0;
  uint32_t mPositionMax = 0;
  float mConeInside = 360.0f;
  float mConeOutside = 360.0f;
  float mConeOutsideVolume = 1.0f;
  float mDoppler = 1.0f;
  float mOcclusionDirect = 0.0f;
  float mOcclusionReverb = 0.0f;
  float mSpread = 0.0f;
  float mPanLevel = 1.0f;
  uint8_t mDistanceFilter = 0;
  float mDistanceFilterFrequency = 1500.0f;
  float mSpeakerLevels[8] = {1.0f, 1.0f, 0, 0, 0, 0, 0, 0};
  SKReverbChannelProperties* mReverbRecords = nullptr;

  uint64_t mStartClock = 0;
  uint64_t mLastClock = 0;
  uint64_t mElapsed = 0;
  uint32_t mStateFlags = 0;
  uint16_t mTemplateFlags = 0;
  std::atomic<uint32_t> mBankOpen{0};
  std::atomic<int> mLoadResult{SK_OK};

  TemplateData* mTemplate = nullptr;
  RuntimeData* mRuntime = nullptr;
};

#endif
