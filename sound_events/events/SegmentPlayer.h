#ifndef SEGMENTPLAYER_H
#define SEGMENTPLAYER_H

// One line of music: segments from a queue or from the engine's choice,
// each scheduled ahead of time on the kit's mixer clock as a segment
// instance whose sample starts with a delayed start at its exact sample.
// Instances chain end to start, are cut at sync points, fade for crossfades
// and keep their sync across a pause.

#include "MusicEngine.h"
#include "SKChannel.h"
#include "SKTypes.h"

#include <cstdint>

class MusicSettings;
class SampleSelector;
class SKChannelGroup;
class SKSound;
class SKSystem;
class SoundBank;
struct MusicSegment;
struct MusicTimeline;

class SegmentPlayer;

// What the create and release sample callbacks are told.
struct MusicSampleInfo {
  uint32_t segment;
  int sampleIndex;
  const char* fileName;
};

// What the channel callbacks are told.
struct MusicChannelInfo {
  uint32_t segment;
  uint32_t theme;
};

class SampleInstance {
 public:
  SKResult Prepare(SegmentPlayer& player, unsigned int offsetMs);
  // Open state (0 ready, 1 loading) and whether the kit reports starving.
  SKResult Poll(SegmentPlayer& player, int* openState, bool* starving);
  SKResult Play(SegmentPlayer& player);
  void Release(SegmentPlayer& player);
  bool HasChannel() const { return !mChannel.isNull(); }
  bool UsesBank(const SoundBank* bank) const { return mBank == bank; }

  SampleSelector* selector = nullptr;
  SoundBank* bank() const { return mBank; }
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t offset = 0;
  bool starving = false;
  SKChannel mChannel;
  uint32_t segment = 0;
  uint32_t theme = 0;
  int sampleIndex = -1;
  int32_t subsound = -1;
  const char* fileName = nullptr;

 private:
  friend class SegmentInstance;
  friend class SegmentPlayer;
  // Opens (again) the stream of a streamed bank's sample from `path`, without blocking.
  SKResult OpenStream(SegmentPlayer& player, const char* path);
  // What a failed open of the stream leads to: another open, or the sample dropped.
  SKResult RecoverStream(SegmentPlayer& player, SKResult failure, bool* starving);
  // The segment plays on without its sample.
  void DropSample();

  SoundBank* mBank = nullptr;
  SKSound* mSound = nullptr;   // the sample's sound once known
  SKSound* mStream = nullptr;  // a stream opened for it
  const char* mStreamPath = nullptr;  // the bank's file name the stream opened
  unsigned int mOffsetMs = 0;
  bool mSupplied = false;      // from the create sample callback
  bool mPrepared = false;
  bool mLoaded = false;  // a subsound of an in-memory bank counted
};

class SegmentInstance {
 public:
  enum State { CREATED, WAITING, SCHEDULED, PLAYING, ZERO_LENGTH, STOPPED, DONE };

  static SKResult Create(SegmentPlayer& player, MusicSegment* segment, SegmentInstance* previous,
                         SegmentInstance** instance);
  SKResult Start(SegmentPlayer& player, uint64_t time);
  SKResult Schedule(SegmentPlayer& player, SegmentInstance* previous);
  SKResult Update(SegmentPlayer& player, SegmentInstance* previous);
  void SetEnd(SegmentPlayer& player, uint64_t time);
  void Stop(SegmentPlayer& player);
  void Release(SegmentPlayer& player);
  bool NextSyncPoint(SegmentPlayer& player, MusicSyncPoint* point) const;
  void Shift(uint64_t delta, bool timelineToo);

  MusicSegment* segment = nullptr;
  SampleInstance sample;
  uint64_t virtualStart = 0;
  uint64_t end = 0;
  uint64_t offset = 0;
  int state = CREATED;

 private:
  void AlignTo(const SegmentInstance* previous);
  MusicTimeline* Timeline() const;
  // A scheduled instance follows its timeline exactly once, however it ends.
  void FollowTimeline(uint64_t start);
  void LeaveTimeline();
  bool mFollowing = false;
};

class SegmentPlayer {
 public:
  enum RingState { RUNNING = 0, IDLE = 1, START_REQUESTED = 2, ENDING = 3 };
  static constexpr int kRing = 4;
  static constexpr int kQueue = 10;
  static constexpr int kMaxZeroLengthSteps = 10;

  SKResult Init(SKSystem* kit, SKChannelGroup* parent, MusicSettings* settings, MusicEngine* engine, int slot);
  void Destroy();
  SKResult Update();
  SKResult Reset();
  // The end of a fade-out: everything stops.
  void Stop();
  SKResult SetPaused(bool paused);
  SKResult Enqueue(uint32_t segment);
  void ClearQueue() { mQueueCount = 0; }
  void RequestStart() { mRingState = START_REQUESTED; }
  bool IsBusy() const { return mRingState != IDLE; }
  bool IsFree() const;
  int GetRingState() const { return mRingState; }
  SegmentInstance* Head() const { return mCount ? mRing[mHead] : nullptr; }
  SegmentInstance* At(int k) const { return k < mCount ? mRing[(mHead + k) % kRing] : nullptr; }
  int RingCount() const { return mCount; }
  bool HoldsBank(const SoundBank* bank) const;
  bool IsStarving() const;

  void SetSyncKind(int kind) { mSyncKind = kind; }
  void StartFadeIn() { mFadingIn = true; }
  void StartFadeOut() { mFadingOut = true; }
  bool FadingIn() const { return mFadingIn; }
  bool FadingOut() const { return mFadingOut; }
  SKChannelGroup* Group() const { return mGroup; }

  // The clock.
  SKSystem* Kit() const { return mKit; }
  MusicEngine* Engine() const { return mEngine; }
  MusicSettings* Settings() const { return mSettings; }
  uint64_t Now() const { return mNow; }
  uint64_t ReadClock() const;
  bool Paused() const { return mPaused; }
  uint64_t PauseTime() const { return mPauseTime; }
  uint64_t LookAhead() const { return mLookAhead; }
  uint64_t HundredMs() const { return mHundredMs; }
  uint64_t TwoBuffers() const { return mTwoBuffers; }
  uint32_t Rate() const { return mRate; }
  uint64_t Samples(double seconds) const;
  uint64_t QuantiseStart(uint64_t position) const;
  void SetCrossfadeStart(uint64_t time);
  // Sets the beat clock from a segment (primary only): always the sync mask
  // and rate; tempo, signature and start when forced or when they differ.
  void SetBeatClock(uint64_t start, const MusicSegment& segment, bool force);
  SKResult Notify(int type, void* parameter1, void* parameter2) {
    return mEngine->Notify(type, parameter1, parameter2);
  }

 private:
  SKResult UpdateRing();
  void UpdateFade();
  SKResult ScheduleNext();
  SKResult NextSegment(const MusicSyncPoint& point, MusicSegment** segment);
  SKResult Append(MusicSegment* segment, const MusicSyncPoint& point);
  bool Dequeue(uint32_t* segment);
  void RemoveHead();
  void ClearFade();

  SKSystem* mKit = nullptr;
  SKChannelGroup* mGroup = nullptr;
  MusicSettings* mSettings = nullptr;
  MusicEngine* mEngine = nullptr;
  int mSlot = 0;
  uint32_t mQueue[kQueue] = {};
  int mQueueHead = 0;
  int mQueueCount = 0;
  SegmentInstance* mRing[kRing] = {};
  int mHead = 0;
  int mCount = 0;
  int mRingState = IDLE;
  uint32_t mLastScheduled = 0;
  int mSyncKind = 0;

  bool mPaused = false;
  uint64_t mPauseTime = 0;
  uint64_t mNow = 0;
  uint64_t mHundredMs = 0;
  uint64_t mLookAhead = 0;
  uint64_t mTwoBuffers = 0;
  uint32_t mRate = 48000;
  bool mFadingOut = false;
  bool mFadingIn = false;
  uint64_t mFadeStart = 0;
  uint64_t mFadeLength = 0;
  float mFadeBase = 1.0f;
  bool mFadeFixed = false;
};

#endif
