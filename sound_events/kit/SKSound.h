#ifndef SKSOUND_H
#define SKSOUND_H

// A sound: sample data in memory, or a stream decoded while it plays, or the
// parent of subsounds (the samples of a bank, the entries of a stream bank).
//
// Samples are decoded once into kit memory (16-bit for 8-bit, 16-bit and
// ADPCM sources, float for wider ones), or, opened with
// SK_CREATECOMPRESSEDSAMPLE, kept as stored (IMA ADPCM, MPEG) and decoded
// while they play by the system's shared decoder pools. A stream keeps its codec and file
// open and is decoded ahead of the mixer by the system's stream thread into
// a ring of its decode-buffer length; a stream plays on one channel at a
// time, and its subsounds share it (playing one selects it).
//
// Lifetime: SKSystem::createSound makes a sound, release() frees it and stops
// the channels that play it (their handles then answer SK_ERR_INVALID_HANDLE).
// A parent owns its subsounds; releasing a subsound detaches it first.
// A non-blocking open returns at once with the open state LOADING; every
// operation but getOpenState, release and the user data answers
// SK_ERR_NOTREADY until the state is READY (or ERROR with the open's result).

#include "SKCodec.h"
#include "SKMemory.h"
#include "SKTypes.h"

#include <atomic>

class SKStream;
class SKSystem;

struct SKSyncPoint {
  unsigned int offset = 0;  // frames
  char* name = nullptr;     // kit memory, or null
  int subsound = 0;
};

class SKSound {
 public:
  SKResult release();
  SKResult getSystemObject(SKSystem** system);

  SKResult getNumSubSounds(int* count);
  // Null for an index the open left out (inclusion list) or that was taken away.
  SKResult getSubSound(int index, SKSound** subsound);
  // Attaches a parentless sound at index (null detaches what is there).
  SKResult setSubSound(int index, SKSound* subsound);
  SKResult getParent(SKSound** parent);
  // Streams: makes `index` the subsound the stream decodes (open state SEEKING
  // until its data is buffered).
  SKResult selectSubSound(int index);
  // The subsound a stream decodes now, -1 when none.
  SKResult getCurrentSubSound(int* index);

  // state, and optionally the buffered share of a stream (0..100), whether a
  // playing stream ran dry, and whether its file is being read. For state
  // ERROR the result is the open's failure.
  SKResult getOpenState(SKOpenState* state, unsigned int* percentBuffered = nullptr, bool* starving = nullptr,
                        bool* diskBusy = nullptr);

  SKResult getMode(uint32_t* mode);
  SKResult setMode(uint32_t mode);
  SKResult setLoopCount(int count);  // -1 forever, 0 once, n extra passes
  SKResult getLoopCount(int* count);
  SKResult setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit);
  SKResult getLoopPoints(unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit);
  SKResult getLength(unsigned int* length, unsigned int unit);
  SKResult setDefaults(float frequency, float volume, float pan, int priority);
  SKResult getDefaults(float* frequency, float* volume, float* pan, int* priority);
  // Stored for 2D sounds too, which answer SK_ERR_NEEDS3D.
  SKResult set3DMinMaxDistance(float minimum, float maximum);
  SKResult get3DMinMaxDistance(float* minimum, float* maximum);
  // Distance/volume pairs (x distance, y volume) for SK_3D_CUSTOMROLLOFF; the
  // caller keeps the array alive.
  SKResult set3DCustomRolloff(const SKVector* points, int count);
  SKResult getName(char* name, int length);
  SKResult getFormat(int* type, int* format, int* channels, int* bits);
  // The codec's hash of the file the sound came from (banks); 0 when none.
  SKResult getHash(uint64_t* hash);

  SKResult getNumSyncPoints(int* count);
  SKResult getSyncPoint(int index, SKSyncPoint** point);
  SKResult getSyncPointInfo(SKSyncPoint* point, char* name, int nameLength, unsigned int* offset, unsigned int unit);
  SKResult addSyncPoint(unsigned int offset, unsigned int unit, const char* name, SKSyncPoint** point,
                        int subsound = 0);
  SKResult deleteSyncPoint(SKSyncPoint* point);
  // Orders the sync points by offset (codecs call it after adding theirs).
  SKResult sortSyncPoints();

  // Bits the event system keeps on kit sounds (0x100 registered bank, 0x200
  // supplied by the game); the kit gives them no meaning.
  SKResult setUserFlags(uint32_t bits, bool on);
  SKResult getUserFlags(uint32_t* bits);
  SKResult setUserData(void* data);
  SKResult getUserData(void** data);
  SKResult getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);

 private:
  friend class SKSystem;
  friend class SKMixer;
  friend class SKStream;
  friend class SKChannel;
  friend class SKLoaderThread;

  enum Storage { STORAGE_NONE, STORAGE_INT16, STORAGE_FLOAT, STORAGE_COMPRESSED };

  explicit SKSound(SKSystem* system);
  ~SKSound();
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  template <typename T>
  friend void SKDelete(T* object);

  bool IsReady() const { return mOpenState.load() != SK_OPENSTATE_LOADING; }
  SKResult CheckReady() const;
  SKStream* StreamOf() const;
  void ApplyWaveFormat(const SKWaveFormat& wave, uint32_t openMode);
  uint32_t ToFrames(unsigned int value, unsigned int unit) const;
  unsigned int FromFrames(uint32_t frames, unsigned int unit) const;
  void AddMemoryUsed(SKMemoryTracker& tracker) const;

  SKSystem* mSystem;
  SKSound* mParent = nullptr;
  int mIndexInParent = -1;
  SKSound** mSubSounds = nullptr;
  int mNumSubSounds = 0;

  char* mName = nullptr;
  uint32_t mMode = 0;
  SKWaveFormat mWave;
  int mSoundType = SK_SOUND_TYPE_UNKNOWN;
  uint64_t mHash = 0;

  // Sample data.
  Storage mStorage = STORAGE_NONE;
  void* mData = nullptr;
  int mChannels = 0;
  uint32_t mFrames = 0;
  uint32_t mDataBytes = 0;  // compressed storage

  // Stream (owned by the parent of stream subsounds).
  SKStream* mStream = nullptr;

  float mDefaultFrequency = 48000.0f;
  float mDefaultVolume = 1.0f;
  float mDefaultPan = 0.0f;
  int mDefaultPriority = 128;
  float mMinDistance = 1.0f;
  float mMaxDistance = 10000.0f;
  const SKVector* mRolloffPoints = nullptr;
  int mRolloffCount = 0;
  int mLoopCount = -1;
  uint32_t mLoopStart = 0;
  uint32_t mLoopEnd = 0;

  SKSyncPoint** mSyncPoints = nullptr;
  int mNumSyncPoints = 0;

  std::atomic<int> mOpenState{SK_OPENSTATE_READY};
  SKResult mOpenResult = SK_OK;
  std::atomic<bool> mLoading{false};
  SKAsyncOp mLoadCancel;
  uint32_t mUserFlags = 0;
  void* mUserData = nullptr;
  SKSound* mNextInSystem = nullptr;
  SKSound* mPrevInSystem = nullptr;
};

#endif
