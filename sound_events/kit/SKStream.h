#ifndef SKSTREAM_H
#define SKSTREAM_H

// The decoding side of a stream sound: its codec and file, and a ring of
// float frames that the system's stream thread fills ahead of the mixer.
// The ring is single-producer (stream thread), single-consumer (mixer); a
// short lock guards its counters so that a seek can empty it at any time.
// Requests (seek, loop settings) come from the game thread and are carried
// out on the stream thread.

#include "SKCodec.h"
#include "SKTypes.h"

#include <atomic>
#include <mutex>

class SKFile;
class SKMemoryTracker;
class SKSound;

class SKStream {
 public:
  SKStream(SKSound* owner, SKCodec* codec, SKFile* file);
  ~SKStream();

  // Allocates the ring (`milliseconds` of the stream at the subsound's rate)
  // and positions the stream.
  SKResult Init(unsigned int milliseconds, int subsound, uint32_t frame);
  // Decodes on the calling thread until the ring is half full (used right
  // after a blocking open, before the stream thread knows the stream).
  SKResult Prime();

  // Game thread.
  void RequestSeek(int subsound, uint32_t frame);
  // Repositions and refills on the calling thread; the caller keeps the
  // stream thread away (system's stream list lock).
  SKResult Restart(int subsound, uint32_t frame);
  // Whether the ring holds data decoded under other loop settings, or data
  // already read.
  bool NeedsRestart(int subsound);
  uint32_t StartFrame() const { return mStartFrame; }
  void SetLoop(uint32_t mode, int count, uint32_t start, uint32_t end);
  bool IsSeeking() const { return mSeekPending.load() || !mPrimed.load(); }
  int CurrentSubsound() const { return mSubsound.load(); }
  unsigned int PercentBuffered() const;
  bool IsDiskBusy() const;
  bool WasStarving() const { return mStarving.load(); }
  SKResult LastError() const { return mError.load(); }

  // Stream thread: one step of work; true when the stream wants more soon.
  bool Service();

  // Mixer.
  int Channels() const { return mChannels; }
  // Copies up to `frames` frames; *ended is set once the stream's data is over.
  uint32_t Read(float* destination, uint32_t frames, bool* ended);
  uint32_t Available();
  // True once the producer wrote the stream's last frame.
  bool ProducerEnded();
  // Copies the next frame without consuming it; false when none is buffered.
  bool Peek(float* frame);
  // The source position of ring count `count` (frames read so far).
  uint32_t PositionAt(uint64_t count);
  uint64_t ReadCount();
  uint32_t Generation() const { return mGeneration.load(); }
  void SetStarving(bool starving) { mStarving.store(starving); }

  void AddMemoryUsed(SKMemoryTracker& tracker) const;

 private:
  struct Marker {
    uint64_t count;
    uint32_t position;
  };
  static constexpr int kMarkers = 32;

  SKResult DecodeChunk(bool* more);
  SKResult ApplySeek(int subsound, uint32_t frame);
  uint32_t Space();
  void Write(const float* frames, uint32_t count, uint32_t position, uint32_t generation);
  uint32_t FramesToDecode(bool inLoop, uint32_t loopEnd) const;
  SKResult ReadPCM(uint32_t frames, uint32_t* got);

  SKSound* mOwner;
  SKCodec* mCodec;
  SKFile* mFile;
  int mChannels = 0;
  int mFormat = SK_FORMAT_PCM16;  // what the codec's reads deliver
  int mFrequency = 48000;

  float* mRing = nullptr;
  uint32_t mRingFrames = 0;
  std::mutex mRingLock;
  uint64_t mWriteCount = 0;
  uint64_t mReadCount = 0;
  Marker mMarkers[kMarkers] = {};
  int mMarkerCount = 0;
  bool mEnded = false;  // the producer wrote its last frame

  // Stream-thread state.
  uint32_t mSourcePosition = 0;  // next frame the codec delivers
  uint32_t mSourceLength = 0;
  bool mInLoop = false;
  unsigned char* mDecode = nullptr;
  uint32_t mDecodeBytes = 0;
  float* mConvert = nullptr;
  uint32_t mChunkFrames = 0;

  // Requests.
  std::mutex mRequestLock;
  std::atomic<bool> mSeekPending{false};
  int mSeekSubsound = 0;
  uint32_t mSeekFrame = 0;
  uint32_t mLoopMode = SK_LOOP_OFF;
  int mLoopCount = -1;
  uint32_t mLoopStart = 0;
  uint32_t mLoopEnd = 0;
  bool mLoopDirty = false;
  uint32_t mStartFrame = 0;

  std::atomic<int> mSubsound{0};
  std::atomic<uint32_t> mGeneration{0};
  std::atomic<bool> mPrimed{false};
  std::atomic<bool> mStarving{false};
  std::atomic<SKResult> mError{SK_OK};
};

#endif
