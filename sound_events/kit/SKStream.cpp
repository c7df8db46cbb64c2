/*
 * Decodes a sound's codec output ahead of the mixer into a float ring of frames. The producer side
 * runs Service, DecodeChunk, ReadPCM and Write; the consumer side runs Read, Peek and Available.
 * They share 64-bit write and read counters under mRingLock, while seek and loop requests pass
 * through mRequestLock. Each seek clears the ring and bumps mGeneration, so a chunk decoded before
 * the seek is dropped when it is written. Markers map ring counts back to source frames for
 * PositionAt. Init must succeed before anything else runs.
 */
#include "SKStream.h"

#include "SKFile.h"
#include "SKMemory.h"
#include "SKSampleConvert.h"
#include "SKSound.h"

#include <algorithm>
#include <cstring>

namespace {
// Frames per decode pass. The ring always holds at least two of these.
constexpr uint32_t kChunkFrames = 4096;
constexpr uint64_t kMaxRingRate = 192000;
}

SKStream::SKStream(SKSound* owner, SKCodec* codec, SKFile* file) : mOwner(owner), mCodec(codec), mFile(file) {}

SKStream::~SKStream() {
  if (mCodec) {
    mCodec->Close();
    SKDelete(mCodec);
  }
  SKFile::Close(mFile);
  SKFree(mRing);
  SKFree(mDecode);
  SKFree(mConvert);
}

SKResult SKStream::Init(unsigned int milliseconds, int subsound, uint32_t frame) {
  SKWaveFormat wave;
  SKResult result = mCodec->GetWaveFormat(subsound, &wave);
  if (result != SK_OK) return result;
  // A channel count from the codec takes precedence over the wave format's. Only 1 to 8 channels
  // and formats with a fixed frame size are accepted.
  mChannels = mCodec->mChannels > 0 ? mCodec->mChannels : wave.channels;
  mFormat = wave.format;
  if (!SKFormatFrameBytes(mFormat, 1) || mChannels < 1 || mChannels > 8) return SK_ERR_FORMAT;
  mFrequency = wave.frequency > 0 ? wave.frequency : 48000;
  // The ring holds `milliseconds` of the stream; a rate from a file is only
  // trusted up to kMaxRingRate for its size, so that no header can ask for
  // gigabytes (such a stream only buffers less time).
  const uint64_t ringRate = std::min(static_cast<uint64_t>(mFrequency), kMaxRingRate);
  // The requested time is capped at 60 s. For example, 44100 Hz and 400 ms give 17640 frames,
  // while 1 ms at 48000 Hz gives 48 and is then raised to 8192.
  mRingFrames = static_cast<uint32_t>(ringRate * (milliseconds < 60000 ? milliseconds : 60000) / 1000);
  if (mRingFrames < 2 * kChunkFrames) mRingFrames = 2 * kChunkFrames;
  mChunkFrames = kChunkFrames;
  mDecodeBytes = mChunkFrames * SKFormatFrameBytes(mFormat, mChannels);
  mRing = static_cast<float*>(SKAlloc(sizeof(float) * mRingFrames * mChannels));
  mDecode = static_cast<unsigned char*>(SKAlloc(mDecodeBytes));
  mConvert = static_cast<float*>(SKAlloc(sizeof(float) * mChunkFrames * mChannels));
  // On failure the buffers already allocated are released by the destructor.
  if (!mRing || !mDecode || !mConvert) return SK_ERR_MEMORY;
  return ApplySeek(subsound, frame);
}

void SKStream::AddMemoryUsed(SKMemoryTracker& tracker) const {
  tracker.Add(SK_MEMBITS_STREAMBUFFER, sizeof(SKStream) + sizeof(float) * mRingFrames * mChannels + mDecodeBytes +
                                           sizeof(float) * mChunkFrames * mChannels);
  tracker.Add(SK_MEMBITS_FILE, SKFile::kDefaultBufferSize);
  if (mCodec) mCodec->GetMemoryUsed(&tracker);
}

SKResult SKStream::Prime() {
  bool more = true;
  // Decodes synchronously until at least half the ring is full or the source runs out.
  while (more && Space() > mRingFrames / 2) {
    SKResult result = DecodeChunk(&more);
    if (result != SK_OK) return result;
  }
  mPrimed.store(true);
  return SK_OK;
}

// Only records the target; the stream thread applies it in Service.
void SKStream::RequestSeek(int subsound, uint32_t frame) {
  std::lock_guard<std::mutex> lock(mRequestLock);
  mSeekSubsound = subsound;
  mSeekFrame = frame;
  mSeekPending.store(true);
}

void SKStream::SetLoop(uint32_t mode, int count, uint32_t start, uint32_t end) {
  std::lock_guard<std::mutex> lock(mRequestLock);
  // Marks the loop dirty only on a real change, so NeedsRestart stays false for repeated identical
  // settings.
  if ((mode & SK_LOOP_MASK) != mLoopMode || count != mLoopCount || start != mLoopStart || end != mLoopEnd)
    mLoopDirty = true;
  mLoopMode = mode & SK_LOOP_MASK;
  mLoopCount = count;
  mLoopStart = start;
  mLoopEnd = end;
}

// Drops any pending seek, then seeks and primes on the calling thread. mPrimed ends true even on
// failure, and the failure is kept in mError.
SKResult SKStream::Restart(int subsound, uint32_t frame) {
  {
    std::lock_guard<std::mutex> lock(mRequestLock);
    mSeekPending.store(false);
  }
  mPrimed.store(false);
  SKResult result = ApplySeek(subsound, frame);
  if (result == SK_OK) result = Prime();
  mPrimed.store(true);
  if (result != SK_OK) mError.store(result);
  return result;
}

bool SKStream::NeedsRestart(int subsound) {
  {
    std::lock_guard<std::mutex> lock(mRequestLock);
    if (mLoopDirty || mSeekPending.load()) return true;
  }
  std::lock_guard<std::mutex> lock(mRingLock);
  // Anything already read, a finished decode, or a different subsound means the ring no longer
  // starts at that subsound's beginning.
  return subsound != mSubsound.load() || mReadCount > 0 || mEnded;
}

unsigned int SKStream::PercentBuffered() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mRingLock));
  if (!mRingFrames) return 0;
  // For example, 4096 frames buffered in an 8192-frame ring gives 50.
  return static_cast<unsigned int>((mWriteCount - mReadCount) * 100 / mRingFrames);
}

bool SKStream::IsDiskBusy() const {
  return mFile && mFile->IsBusy();
}

// Runs one producer step: it applies a pending seek, then decodes one chunk if there is room for a
// whole chunk. It returns true only while more decoding remains and no error has occurred. mPrimed
// turns true once the ring is at least half full, at the end of the source, or on error.
bool SKStream::Service() {
  if (mSeekPending.load()) {
    int subsound;
    uint32_t frame;
    {
      std::lock_guard<std::mutex> lock(mRequestLock);
      subsound = mSeekSubsound;
      frame = mSeekFrame;
      mSeekPending.store(false);
    }
    mPrimed.store(false);
    SKResult result = ApplySeek(subsound, frame);
    if (result != SK_OK) {
      mError.store(result);
      mPrimed.store(true);
      return false;
    }
  }
  if (Space() < mChunkFrames) {
    mPrimed.store(true);
    return false;
  }
  bool more = false;
  SKResult result = DecodeChunk(&more);
  if (result != SK_OK) mError.store(result);
  if (!more || result != SK_OK || Space() <= mRingFrames / 2) mPrimed.store(true);
  return more && result == SK_OK;
}

SKResult SKStream::ApplySeek(int subsound, uint32_t frame) {
  {
    std::lock_guard<std::mutex> lock(mRingLock);
    // Resets under mRingLock and bumps the generation, so a Write from a chunk decoded before this
    // seek is discarded.
    mReadCount = mWriteCount = 0;
    mMarkerCount = 0;
    mEnded = false;
    mGeneration.fetch_add(1);
  }
  mStarving.store(false);
  mError.store(SK_OK);
  {
    std::lock_guard<std::mutex> lock(mRequestLock);
    mLoopDirty = false;
  }
  // Lengths come from the selected subsound's wave when that slot exists, and otherwise from the
  // owner's.
  const SKWaveFormat& wave = mOwner->mSubSounds && subsound < mOwner->mNumSubSounds && mOwner->mSubSounds[subsound]
                                 ? mOwner->mSubSounds[subsound]->mWave
                                 : mOwner->mWave;
  mSubsound.store(subsound);
  mSourceLength = wave.lengthPCM;
  // A target past the end is clamped to the length, so the next chunk reads nothing and marks the
  // stream ended.
  if (frame > mSourceLength) frame = mSourceLength;
  mSourcePosition = frame;
  mStartFrame = frame;
  mInLoop = false;
  mCodec->Reset();
  SKResult result = mCodec->SetPosition(subsound, frame, SK_TIMEUNIT_PCM);
  if (result != SK_OK) {
    std::lock_guard<std::mutex> lock(mRingLock);
    mEnded = true;
  }
  return result;
}

uint32_t SKStream::FramesToDecode(bool inLoop, uint32_t loopEnd) const {
  // The loop end is inclusive. For example, loopEnd 999 with position 990 leaves 10 frames.
  uint32_t limit = inLoop ? loopEnd + 1 : mSourceLength;
  return limit > mSourcePosition ? limit - mSourcePosition : 0;
}

SKResult SKStream::DecodeChunk(bool* more) {
  *more = false;
  uint32_t space = Space();
  if (!space) return SK_OK;
  // Captured before decoding, so a seek that lands mid-chunk invalidates this chunk.
  uint32_t generation = mGeneration.load();
  bool looping;
  uint32_t loopStart;
  uint32_t loopEnd;
  {
    std::lock_guard<std::mutex> lock(mRequestLock);
    // Checks on each pass whether the loop is active and still valid for the current length.
    // SK_LOOP_BIDI is treated here the same as SK_LOOP_NORMAL.
    looping = (mLoopMode & (SK_LOOP_NORMAL | SK_LOOP_BIDI)) && mLoopCount != 0 && mLoopStart <= mLoopEnd &&
              mLoopEnd < mSourceLength;
    loopStart = mLoopStart;
    loopEnd = mLoopEnd;
    // Wraps only after the loop end has been fully decoded. For example, with loop 100..199 and
    // count 2, position 200 lowers the count to 1 and jumps back to 100. A count of -1 is never
    // decremented.
    if (looping && mInLoop && mSourcePosition == loopEnd + 1) {
      if (mLoopCount > 0) --mLoopCount;
    } else {
      looping = false;
    }
  }
  if (looping) {
    mCodec->Reset();
    SKResult result = mCodec->SetPosition(mSubsound.load(), loopStart, SK_TIMEUNIT_PCM);
    if (result != SK_OK) return result;
    mSourcePosition = loopStart;
    *more = true;
    // The wrap pass writes nothing but reports more, so the caller loops again.
    return SK_OK;
  }
  {
    std::lock_guard<std::mutex> lock(mRequestLock);
    // Being in the loop is recomputed each pass. Once the position passes loopEnd, or looping
    // ends, decoding runs to the source length instead.
    mInLoop = (mLoopMode & (SK_LOOP_NORMAL | SK_LOOP_BIDI)) && mLoopCount != 0 && mLoopStart <= mLoopEnd &&
              mLoopEnd < mSourceLength && mSourcePosition <= mLoopEnd;
  }
  uint32_t want = FramesToDecode(mInLoop, loopEnd);
  if (want > space) want = space;
  if (want > mChunkFrames) want = mChunkFrames;
  uint32_t got = 0;
  if (want) {
    SKResult result = ReadPCM(want, &got);
    if (result != SK_OK) return result;
  }
  if (got) {
    Write(mConvert, got, mSourcePosition, generation);
    mSourcePosition += got;
    *more = true;
    return SK_OK;
  }
  std::lock_guard<std::mutex> lock(mRingLock);
  // Zero frames read means the end of the source, but only if no seek has happened since this pass
  // began.
  if (generation == mGeneration.load()) mEnded = true;
  return SK_OK;
}

SKResult SKStream::ReadPCM(uint32_t frames, uint32_t* got) {
  const uint32_t frameBytes = SKFormatFrameBytes(mFormat, mChannels);
  const uint32_t wanted = frames * frameBytes;
  uint32_t filled = 0;
  while (filled < wanted) {
    uint32_t read = 0;
    // Keeps calling the codec until the request is filled, the codec reports EOF, or a read
    // returns zero bytes.
    SKResult result = mCodec->Read(mDecode + filled, wanted - filled, &read);
    filled += read;
    // A failed read is the stream's error, never its end.
    if (result != SK_OK && result != SK_ERR_FILE_EOF) return result;
    if (result == SK_ERR_FILE_EOF || !read) break;
  }
  *got = filled / frameBytes;
  SKConvertToFloat(mDecode, mFormat, *got * mChannels, mConvert);
  return SK_OK;
}

uint32_t SKStream::Space() {
  std::lock_guard<std::mutex> lock(mRingLock);
  // Free frames in the ring: its size minus the frames written but not yet read.
  return mRingFrames - static_cast<uint32_t>(mWriteCount - mReadCount);
}

void SKStream::Write(const float* frames, uint32_t count, uint32_t position, uint32_t generation) {
  std::lock_guard<std::mutex> lock(mRingLock);
  if (generation != mGeneration.load()) return;
  // Splits at the ring's end. For example, in an 8192-frame ring at 8000, a 500-frame chunk goes
  // 192 to the tail and 308 to the head.
  uint32_t at = static_cast<uint32_t>(mWriteCount % mRingFrames);
  uint32_t first = count < mRingFrames - at ? count : mRingFrames - at;
  std::memcpy(mRing + at * mChannels, frames, sizeof(float) * first * mChannels);
  std::memcpy(mRing, frames + first * mChannels, sizeof(float) * (count - first) * mChannels);
  // A new marker is needed only when this chunk does not continue the last marker's run, as after
  // a loop wrap or a seek. When the table is full, the oldest marker is dropped.
  bool continuous = mMarkerCount > 0 && mMarkers[mMarkerCount - 1].position +
                                                (mWriteCount - mMarkers[mMarkerCount - 1].count) == position;
  if (!continuous) {
    if (mMarkerCount == kMarkers) {
      std::memmove(mMarkers, mMarkers + 1, sizeof(Marker) * (kMarkers - 1));
      --mMarkerCount;
    }
    mMarkers[mMarkerCount++] = {mWriteCount, position};
  }
  mWriteCount += count;
}

uint32_t SKStream::Read(float* destination, uint32_t frames, bool* ended) {
  std::lock_guard<std::mutex> lock(mRingLock);
  uint32_t available = static_cast<uint32_t>(mWriteCount - mReadCount);
  uint32_t count = frames < available ? frames : available;
  uint32_t at = static_cast<uint32_t>(mReadCount % mRingFrames);
  uint32_t first = count < mRingFrames - at ? count : mRingFrames - at;
  std::memcpy(destination, mRing + at * mChannels, sizeof(float) * first * mChannels);
  std::memcpy(destination + first * mChannels, mRing, sizeof(float) * (count - first) * mChannels);
  mReadCount += count;
  *ended = mEnded && mReadCount == mWriteCount;
  return count;
}

uint32_t SKStream::Available() {
  std::lock_guard<std::mutex> lock(mRingLock);
  return static_cast<uint32_t>(mWriteCount - mReadCount);
}

bool SKStream::ProducerEnded() {
  std::lock_guard<std::mutex> lock(mRingLock);
  return mEnded;
}

bool SKStream::Peek(float* frame) {
  std::lock_guard<std::mutex> lock(mRingLock);
  if (mWriteCount == mReadCount) return false;
  // Copies the next frame without advancing the read count.
  std::memcpy(frame, mRing + (mReadCount % mRingFrames) * mChannels, sizeof(float) * mChannels);
  return true;
}

uint64_t SKStream::ReadCount() {
  std::lock_guard<std::mutex> lock(mRingLock);
  return mReadCount;
}

uint32_t SKStream::PositionAt(uint64_t count) {
  std::lock_guard<std::mutex> lock(mRingLock);
  for (int i = mMarkerCount - 1; i >= 0; --i) {
    // Finds the newest marker at or before the count and adds the distance from it. For example,
    // with markers {0,0} and {8000,100}, count 8050 gives 150.
    if (mMarkers[i].count <= count) return mMarkers[i].position + static_cast<uint32_t>(count - mMarkers[i].count);
  }
  // Counts older than every marker map to the first marker's position. With no markers, the
  // current decode position is returned.
  return mMarkerCount ? mMarkers[0].position : mSourcePosition;
}
