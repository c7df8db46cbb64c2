#ifndef MUSICENGINE_H
#define MUSICENGINE_H

// Turns cues into music. Ten segment players, each with a slot: the current
// slot's player follows the theme stack, the primary slot's player drives
// the beat clock. Themes join the stack or take a player of their own; the
// engine chooses entry and next segments through conditions and links, runs
// timed theme changes and crossfades, counts bars and beats and reports to
// the user's callback.

#include "MusicCondition.h"
#include "MusicSystem.h"
#include "SKTypes.h"

#include <cstdint>

class SegmentPlayer;
class SKChannelGroup;
class SKMemoryTracker;
class SKSystem;
struct MusicSegment;

// Where bars and beats fall, written by the primary player's segments.
struct BeatClock {
  uint8_t beatsPerBar = 0;
  uint8_t beatUnit = 0;
  float tempo = 0.0f;
  uint64_t start = 0;
  uint64_t crossfadeStart = 0;
  uint64_t crossfadeLength = 0;
  uint32_t sampleRate = 0;
  uint32_t syncMask = 0;
  void Clear() { *this = BeatClock(); }
};

// Kinds of a transition point.
constexpr uint32_t MUSIC_SYNC_BEAT = 1, MUSIC_SYNC_BAR = 2, MUSIC_SYNC_END = 4;

struct MusicSyncPoint {
  uint32_t kinds = 0;
  uint64_t time = 0;
};

// The next point at or after `position` of the kinds asked for, counted from
// the clock's start; `reported` gets the kinds that produced it.
uint64_t QuantisePosition(const BeatClock& clock, uint64_t position, uint32_t kinds, uint32_t* reported);

class MusicEngine;

class ThemeStack : public MusicContext {
 public:
  static constexpr int kCapacity = 10;
  explicit ThemeStack(MusicEngine* engine) : mEngine(engine) {}
  // A full stack leaves the push undone and the serial 0.
  void Push(uint32_t theme, int32_t* serial);
  void Remove(int32_t serial);
  uint32_t CurrentTheme() override { return mCount ? mEntries[mCount - 1].theme : 0; }
  bool CueActive(uint32_t cue) override;
  void Clear() { mCount = 0; }
  int Count() const { return mCount; }

 private:
  struct Entry {
    int32_t serial;
    uint32_t theme;
  };
  MusicEngine* mEngine;
  Entry mEntries[kCapacity] = {};
  int mCount = 0;
  int32_t mNextSerial = 1;
};

class ThemeState : public MusicContext {
 public:
  void Init(ThemeStack* stack) { mStack = stack; }
  void SetTheme(uint32_t theme) { mTheme = theme; }
  void Remove(uint32_t theme) {
    if (mTheme == theme) mTheme = 0;
  }
  uint32_t CurrentTheme() override { return mTheme; }
  uint32_t Theme() const { return mTheme; }
  bool CueActive(uint32_t cue) override { return mStack->CueActive(cue); }

 private:
  uint32_t mTheme = 0;
  ThemeStack* mStack = nullptr;
};

struct PlayerSlot {
  SegmentPlayer* player = nullptr;
  ThemeState state;
  MusicContext* inUse = nullptr;  // the slot's own state, or the theme stack while current
  uint32_t stinger = 0;
};

class MusicEngine {
 public:
  static constexpr int kPlayers = 10;
  static constexpr int kMaxChoices = 32;
  enum CallbackType {
    CALLBACK_SEGMENT_STARTED,
    CALLBACK_SEGMENT_STOPPED,
    CALLBACK_CREATE_SAMPLE,
    CALLBACK_RELEASE_SAMPLE,
    CALLBACK_CHANNEL_CREATED,
    CALLBACK_CHANNEL_RELEASED,
    CALLBACK_RESET,
    CALLBACK_BEAT,
  };

  MusicEngine();
  ~MusicEngine();
  SKResult Init(SKSystem* kit, MusicSettings* settings);
  void Start() { mActive = true; }
  void Stop();
  SKResult Reset();
  SKResult Update();

  SKResult StartTheme(uint32_t theme, MusicThemeHandle* handle, bool immediate);
  SKResult EndTheme(const MusicThemeHandle& handle);
  SKResult ApplyTheme(uint32_t theme);
  SKResult ChooseEntry(uint32_t theme, MusicContext& context, uint32_t* segment);
  // The next segment after `segment` at `point` for a slot's player.
  SKResult ChooseNext(int slot, uint32_t segment, const MusicSyncPoint& point, uint32_t* next);
  uint64_t Quantise(uint64_t position, int syncKind) const;
  void SetPendingChange(unsigned int milliseconds);
  // Every player that holds a sample of the bank is reset.
  void BankUnloaded(const SoundBank* bank);

  SKResult AddCueCount(uint32_t cue, int delta);
  bool CueActive(uint32_t cue) const;
  SKResult SetPaused(bool paused);
  bool Paused() const { return mPaused; }
  bool Starving() const;
  SKChannelGroup* Group() const { return mGroup; }
  void SetCallback(MusicCallback callback, void* userData) {
    mCallback = callback;
    mUserData = userData;
  }
  bool HasCallback() const { return mCallback != nullptr; }
  SKResult Notify(int type, void* parameter1, void* parameter2);
  void AccountMemory(SKMemoryTracker* tracker) const;

  // For the players.
  BeatClock& Clock() { return mBeatClock; }
  bool IsPrimary(const SegmentPlayer* player) const { return mPrimary >= 0 && mSlots[mPrimary].player == player; }
  SKSystem* Kit() const { return mKit; }
  uint64_t Now() const;
  ThemeStack& Stack() { return mStack; }
  PlayerSlot& Slot(int index) { return mSlots[index]; }
  int CurrentSlot() const { return mCurrent; }
  int PrimarySlot() const { return mPrimary; }
  uint64_t PendingChange() const { return mPendingChange; }

 private:
  int SlotPlayingTheme(uint32_t theme) const;
  int FreeSlot() const;
  void MakePrimary(int slot);
  SKResult Crossfade(const MusicTheme& theme, uint32_t entry);
  void CountBeats(uint64_t now);

  SKSystem* mKit = nullptr;
  SKChannelGroup* mGroup = nullptr;
  PlayerSlot mSlots[kPlayers];
  int mCurrent = 0;
  int mPrimary = 0;
  bool mPaused = false;
  bool mActive = false;
  ThemeStack mStack;
  struct CueCount {
    uint32_t cue;
    int32_t count;
  };
  CueCount* mCueCounts = nullptr;
  int mCueCountSize = 0;
  BeatClock mBeatClock;
  uint64_t mPendingChange = 0;
  int mLastBar = 0;
  int mLastBeat = 0;
  MusicCallback mCallback = nullptr;
  void* mUserData = nullptr;
};

#endif
