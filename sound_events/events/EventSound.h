#ifndef EVENTSOUND_H
#define EVENTSOUND_H

// One sound placed in an event: it refers to a sound definition through a
// shared reference record, picks an entry of the definition each time it
// plays and owns the kit channel that plays it. A sound may head a spawn
// group: further sounds of the same definition that play one after another.

#include "EventTypes.h"
#include "SKChannel.h"
#include "SoundDef.h"

class Event;
class EventLayer;
class EventProject;
class ProjectFileReader;
class SimpleMemPool;
class SKChannelGroup;
class SKDSP;
class SKMemoryTracker;
class SKSound;

// What the event callback receives when the game supplies a sound: the
// entry's index, and the sound it stores.
struct EventSoundRequest {
  int32_t entry = -1;
  SKSound* sound = nullptr;
};

// What the event callback receives to choose an entry under the detailed
// choice flag; it writes the chosen index into `count` (-1 for none).
struct EventEntryChoice {
  const char* definition = nullptr;
  int32_t count = 0;
  int32_t* kinds = nullptr;
  const char** waves = nullptr;  // the wave names of kind-0 entries
};

// The reference to a sound definition that the sounds of one event sound of a
// template and its instances share; freed with its last user.
class SoundDefRef {
 public:
  enum : uint32_t { USE_DEFAULT_FLAGS = 0x22, USE_FLAG_SET = 0x100, USE_FLAG_MODE = 0x200 };

  static SoundDefRef* Create(SimpleMemPool* pool);
  void AddRef() { ++mRefs; }
  // Drops one use; the last frees the record.
  void Release(SimpleMemPool* pool);

  SoundDef* Definition() const { return mDefinition; }
  void SetDefinition(SoundDef* definition) { mDefinition = definition; }
  const char* DefinitionName() const { return mName; }
  void FreeName(SimpleMemPool* pool);
  uint16_t DefinitionIndex() const { return mIndex; }

  uint32_t regionStart = 0;
  uint32_t regionLength = 0;
  float valueA = 1.0f;
  uint32_t valueB = 0;
  uint32_t valueC = 0;
  float valueD = -1.0f;
  uint32_t valueE = 0;
  uint32_t valueF = 0;
  int32_t valueG = -1;
  uint32_t useFlags = USE_DEFAULT_FLAGS;

 private:
  friend class EventSound;
  SoundDefRef() = default;

  int32_t mRefs = 1;
  SoundDef* mDefinition = nullptr;
  uint16_t mIndex = 0;
  char* mName = nullptr;  // the definition's name in files before 0x270000
};

class EventSound {
 public:
  enum : uint32_t {
    FLAG_IN_USE = 0x1,
    FLAG_LOOPING = 0x2,
    FLAG_ONE_SHOT = 0x4,
    FLAG_ACTIVE = 0x8,
    FLAG_PLAY_OUT = 0x10,
    FLAG_CHAINED = 0x20,
    FLAG_STARTED = 0x80,
    FLAG_RESTART = 0x100,
    FLAG_SCHEDULE = 0x200,
    FLAG_NEW_PITCH = 0x400,
    FLAG_INTERVAL_SET = 0x800,
    PLAY_MODE_MASK = FLAG_LOOPING | FLAG_ONE_SHOT | FLAG_PLAY_OUT,
  };

  // What a play of the sound keeps between updates.
  struct PlayState {
    float spawnCountdown = 0.0f;
    int32_t spawnTotal = 0;
    int32_t playingChildren = 0;
    uint32_t wait = 0;          // milliseconds waited for a stream instance
    int32_t startOffsetMs = 0;  // where the next start begins in the sound, 0 for none
    int32_t fadeStart = -1;     // -1 not fading, 0 fade finished, else the time it began
    int32_t startDelayMs = 0;
    int32_t expectedLengthMs = 0;  // a hardware sound's length, kept from its start
    float volumeFactor = 1.0f;
    float pitchFactor = 1.0f;
    SKVector offset;
    float cachedVolume = kUnset;
    float cachedFrequency = kUnset;
    float cachedPan = kUnset;
    SKChannel cachedChannel;
    EventSound* follows = nullptr;  // this sound starts when that one ends
    bool hold = false;

    // Sends the volume and frequency that differ from what this channel was last sent; a new
    // channel forgets what the previous one was sent. Tells whether the channel was the same
    // and whether a frequency went out.
    SKResult SendVolumeAndFrequency(SKChannel& channel, float volume, float frequency, bool* sameChannel,
                                    bool* frequencySent);
  };
  static constexpr float kUnset = -666.0f;

  static EventSound* Create(SimpleMemPool* pool, SoundDefRef* reference);
  // A sound of an instance on the template sound's reference, with its spawn group.
  static SKResult Copy(const EventSound* templ, Event* instance, EventLayer* layer, SimpleMemPool* pool,
                       EventSound** out);
  // Frees the sound, its spawn group and (with dropReference) one use of its reference.
  void Free(SimpleMemPool* pool, bool dropReference);

  // Reads a sound record of a project file into the sound's reference.
  SKResult Read(ProjectFileReader& reader, uint32_t version);
  // Links the reference to its definition: by name before 0x270000, else by index.
  SKResult ResolveDefinition(EventProject* project, uint32_t version, SimpleMemPool* pool);
  // Makes the spawn group's children (the definition's maximum spawned count, at least 1).
  SKResult CreateSpawnGroup(SimpleMemPool* pool);

  // Chooses the entry to play and obtains its kit sound (a bank subsound) or
  // oscillator; *silent when the entry plays nothing.
  SKResult CreateSound(uint32_t mode, bool* silent);
  // Plays what CreateSound obtained on a channel in `group`.
  SKResult StartChannel(SKChannelGroup* group);
  // Stops the channel now and gives back what the sound held.
  void Release();
  // Stops the channel: at once, or a play-out sound lets its pass end and
  // others fade over 20 ms, answering SK_OK while the fade runs.
  SKResult StopChannel(bool immediately);
  SKChannel& Channel() { return mChannel; }
  SKSound* KitSound() const { return mSound; }
  SKDSP* Oscillator() const { return mOscillator; }
  // Whether the head or any child of the spawn group is active.
  bool IsGroupActive() const;
  // The mixer clock at which the channel's sound ends, 0 when not playing.
  uint64_t ScheduledEnd() const;
  // The latest scheduled end of the spawn group and its sound; 0 when a
  // looping channel plays, since its end cannot be known.
  uint64_t FindLatestEnd(EventSound** sound);
  void FlagGroupForScheduling();
  void ScheduleGroup();
  // The sound of the group whose channel starts first on the mixer clock (none: null).
  EventSound* FindEarliestStart();
  // Every sound of the group that follows `before` follows `after` instead.
  void ReplaceGroupReference(const EventSound* before, EventSound* after);

  // Settings sent to the channels of the group (the head and every child
  // that has one); a channel the kit took back is no failure.
  SKResult SetChannelMode(uint32_t mode);
  SKResult Set3DMinMaxDistance(float minimum, float maximum);
  SKResult Set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
  SKResult Set3DDopplerLevel(float level);
  SKResult SetReverbWetLevel(float decibels);
  SKResult SetReverbDryLevel(float decibels);
  // The event's position plus each sound's own offset, and the cone's orientation (3D channels only).
  SKResult Set3DAttributes(const SKVector& position, const SKVector* velocity, const SKVector* orientation);
  // Sounds of the group that hold a channel, and the sum of what the listener hears of them.
  int CountChannels() const;
  float SumAudibility() const;
  EventLayer* Layer() const { return mLayer; }
  void SetLayer(EventLayer* layer) { mLayer = layer; }
  bool InUse() const { return mFlags & FLAG_IN_USE; }
  bool HasChannel() const { return !mChannel.isNull(); }
  // Whether the channel still sounds; a channel the kit took back counts as ended.
  bool IsChannelPlaying() const;

  bool IsChained() const { return mFlags & FLAG_CHAINED; }
  bool IsLooping() const { return mFlags & (FLAG_LOOPING | FLAG_PLAY_OUT); }
  // A one-shot without spawn times.
  bool IsPlainOneShot() const;
  SoundDefRef* Reference() const { return mReference; }
  uint32_t Flags() const { return mFlags; }
  void SetFlags(uint32_t flags) { mFlags = flags; }
  Event* Owner() const { return mEvent; }
  void SetOwner(Event* event) { mEvent = event; }
  SoundDefChoice& Choice() { return mChoice; }
  USLeanList& Children() { return mChildren; }
  EventSound* Head() const { return mHead; }
  void AccountMemory(SKMemoryTracker* tracker) const;

  USLeanLink mLink{this};
  PlayState play;

 private:
  explicit EventSound(SoundDefRef* reference) : mReference(reference) {}
  void ScheduleOne();
  int32_t GameChoice(const SoundDef& definition);
  SKResult GameSound(const char* name, int32_t entry, uint32_t mode);
  void ReturnBankSound();
  // Runs `set` on the head's channel and each child's; stops at the first
  // result that is neither success, a lost channel nor one of `tolerated`.
  template <typename Set>
  SKResult ForEachChannel(Set set, SKResult tolerated = SK_OK);

  SoundDefRef* mReference;
  Event* mEvent = nullptr;
  EventLayer* mLayer = nullptr;
  uint32_t mFlags = FLAG_ONE_SHOT;
  SoundDefChoice mChoice;
  SKSound* mSound = nullptr;
  const char* mGameName = nullptr;  // set while the sound is the game's
  SKDSP* mOscillator = nullptr;
  SKChannel mChannel;
  EventSound* mHead = nullptr;
  USLeanList mChildren;
};

#endif
