/*
 * Holds one sound's open state, wave format, playback defaults, loop settings, subsound links and
 * sync points. Most public getters and setters first call CheckReady, so they fail while a
 * non-blocking open is LOADING and return the open's result after an ERROR. Positions are kept in
 * frames; ToFrames and FromFrames convert the caller's time units using the wave rate, the channel
 * count and the storage or source format. Changes to the subsound links and the sync point array
 * happen under the system's mLock, which other threads can also take.
 */
#include "SKSound.h"

#include "SKStream.h"
#include "SKSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Uses the system's output rate until ApplyWaveFormat supplies the file's rate.
SKSound::SKSound(SKSystem* system) : mSystem(system) {
  mDefaultFrequency = static_cast<float>(system->mRate);
}

// Frees only the array of subsound pointers, not the subsounds it points to. Each sync point is
// freed together with its name.
SKSound::~SKSound() {
  SKFree(mName);
  SKFree(mData);
  SKFree(mSubSounds);
  for (int i = 0; i < mNumSyncPoints; ++i) {
    SKFree(mSyncPoints[i]->name);
    SKFree(mSyncPoints[i]);
  }
  SKFree(mSyncPoints);
}

SKResult SKSound::CheckReady() const {
  // Any state other than LOADING or ERROR counts as ready.
  int state = mOpenState.load();
  if (state == SK_OPENSTATE_LOADING) return SK_ERR_NOTREADY;
  if (state == SK_OPENSTATE_ERROR) return mOpenResult;
  return SK_OK;
}

SKStream* SKSound::StreamOf() const {
  if (mStream) return mStream;
  // Stream-bank subsounds have no stream of their own and use their parent's.
  return mParent ? mParent->mStream : nullptr;
}

// Merges the codec's wave format with the caller's open flags. Loop bits from openMode win. If
// there are none, the wave's NORMAL or BIDI bits are used, and otherwise SK_LOOP_OFF. 2D and
// software are the defaults when neither bit of a pair is set.
void SKSound::ApplyWaveFormat(const SKWaveFormat& wave, uint32_t openMode) {
  mWave = wave;
  uint32_t mode = openMode & ~SK_LOOP_MASK;
  uint32_t loop = openMode & SK_LOOP_MASK;
  if (!loop) loop = wave.mode & (SK_LOOP_NORMAL | SK_LOOP_BIDI);
  if (!loop) loop = SK_LOOP_OFF;
  mode |= loop;
  if (!(mode & (SK_2D | SK_3D))) mode |= SK_2D;
  if (!(mode & (SK_HARDWARE | SK_SOFTWARE))) mode |= SK_SOFTWARE;
  mode |= wave.mode & SK_CREATECOMPRESSEDSAMPLE;
  mMode = mode;
  mChannels = wave.channels;
  if (wave.frequency > 0) mDefaultFrequency = static_cast<float>(wave.frequency);
  mLoopStart = wave.loopStart;
  mLoopEnd = wave.loopEnd;
  // Invalid or absent loop points become the whole sound. For example, with lengthPCM 1000 and
  // loop 0..0, start is not below end, so the loop becomes 0..999.
  if (mLoopStart >= mLoopEnd || mLoopEnd >= wave.lengthPCM) {
    mLoopStart = 0;
    mLoopEnd = wave.lengthPCM ? wave.lengthPCM - 1 : 0;
  }
  // Keeps any existing name unless the wave supplies a non-empty one.
  if (wave.name[0]) {
    SKFree(mName);
    mName = SKStrDup(wave.name);
  }
}

// Truncates toward zero. For example, 1500 ms at 44100 Hz gives 66150 frames. PCMBYTES uses the
// kit's storage size, 4 bytes for float and 2 otherwise, so 4000 bytes of stereo 16-bit is 1000
// frames. PCM and unknown units pass through unchanged.
uint32_t SKSound::ToFrames(unsigned int value, unsigned int unit) const {
  const double rate = mWave.frequency > 0 ? mWave.frequency : mDefaultFrequency;
  const int channels = mChannels > 0 ? mChannels : 1;
  switch (unit) {
    case SK_TIMEUNIT_MS:
      return static_cast<uint32_t>(value * rate / 1000.0);
    case SK_TIMEUNIT_PCMBYTES: {
      uint32_t frameBytes = (mStorage == STORAGE_FLOAT ? 4u : 2u) * channels;
      return value / frameBytes;
    }
    case SK_TIMEUNIT_RAWBYTES: {
      // IMA ADPCM is counted in whole blocks of 36 bytes per channel and 64 frames. For example,
      // 720 stereo bytes is 10 blocks, or 640 frames.
      if (mWave.format == SK_FORMAT_IMAADPCM) return value / (36u * channels) * 64u;
      uint32_t frameBytes = SKFormatFrameBytes(mWave.format, channels);
      // A format with no fixed frame size leaves the value as is.
      return frameBytes ? value / frameBytes : value;
    }
    default:
      return value;
  }
}

// Mirrors ToFrames. For IMA ADPCM it rounds up to whole blocks, so 65 mono frames give 2 blocks,
// or 72 bytes.
unsigned int SKSound::FromFrames(uint32_t frames, unsigned int unit) const {
  const double rate = mWave.frequency > 0 ? mWave.frequency : mDefaultFrequency;
  const int channels = mChannels > 0 ? mChannels : 1;
  switch (unit) {
    case SK_TIMEUNIT_MS:
      return rate > 0 ? static_cast<unsigned int>(frames * 1000.0 / rate) : 0;
    case SK_TIMEUNIT_PCMBYTES:
      return frames * (mStorage == STORAGE_FLOAT ? 4u : 2u) * channels;
    case SK_TIMEUNIT_RAWBYTES:
      if (mWave.format == SK_FORMAT_IMAADPCM) return (frames + 63) / 64 * 36u * channels;
      return frames * SKFormatFrameBytes(mWave.format, channels);
    default:
      return frames;
  }
}

SKResult SKSound::release() {
  mSystem->ReleaseSound(this);
  return SK_OK;
}

SKResult SKSound::getSystemObject(SKSystem** system) {
  return SKAnswer(system, mSystem);
}

// Writes 0 before the readiness check, so a failed call still leaves a defined count.
SKResult SKSound::getNumSubSounds(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = 0;
  if (SKResult result = CheckReady()) return result;
  *count = mNumSubSounds;
  return SK_OK;
}

SKResult SKSound::getSubSound(int index, SKSound** subsound) {
  if (!subsound) return SK_ERR_INVALID_PARAM;
  *subsound = nullptr;
  if (SKResult result = CheckReady()) return result;
  if (index < 0 || index >= mNumSubSounds) return SK_ERR_INVALID_PARAM;
  // The system lock guards the slot against a concurrent setSubSound.
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *subsound = mSubSounds[index];
  return SK_OK;
}

// Refuses self-attachment, a parent that owns a stream, and a sound tied to any stream. The slot's
// current occupant is detached first. A sound coming from another parent then has its old slot
// cleared. Re-attaching the occupant at its own index works because the detach step has already
// cleared its parent.
SKResult SKSound::setSubSound(int index, SKSound* subsound) {
  if (SKResult result = CheckReady()) return result;
  if (index < 0 || index >= mNumSubSounds || subsound == this) return SK_ERR_INVALID_PARAM;
  if (mStream || (subsound && subsound->StreamOf())) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  if (SKSound* old = mSubSounds[index]) {
    old->mParent = nullptr;
    old->mIndexInParent = -1;
    mSubSounds[index] = nullptr;
  }
  if (!subsound) return SK_OK;
  if (SKSound* previous = subsound->mParent) previous->mSubSounds[subsound->mIndexInParent] = nullptr;
  subsound->mParent = this;
  subsound->mIndexInParent = index;
  mSubSounds[index] = subsound;
  return SK_OK;
}

SKResult SKSound::getParent(SKSound** parent) {
  if (!parent) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *parent = mParent;
  return SK_OK;
}

SKResult SKSound::selectSubSound(int index) {
  if (SKResult result = CheckReady()) return result;
  if (!mStream) return SK_ERR_INVALID_PARAM;
  // A stream without subsounds accepts only index 0.
  if (index < 0 || index >= (mNumSubSounds ? mNumSubSounds : 1)) return SK_ERR_INVALID_PARAM;
  // Seeks only when the stream is not already sitting untouched at the start of that subsound.
  // This means a different index, frames already read, or decoding already finished.
  if (index != mStream->CurrentSubsound() || mStream->ReadCount() > 0 || mStream->ProducerEnded())
    mStream->RequestSeek(index, 0);
  return SK_OK;
}

SKResult SKSound::getCurrentSubSound(int* index) {
  if (!index) return SK_ERR_INVALID_PARAM;
  // Does not wait for readiness; with no stream it answers -1.
  SKStream* stream = StreamOf();
  *index = stream ? stream->CurrentSubsound() : -1;
  return SK_OK;
}

// Defaults every optional output first, so early returns leave defined values. Sounds without a
// stream report 100% buffered.
SKResult SKSound::getOpenState(SKOpenState* state, unsigned int* percentBuffered, bool* starving, bool* diskBusy) {
  if (percentBuffered) *percentBuffered = 0;
  if (starving) *starving = false;
  if (diskBusy) *diskBusy = false;
  int current = mOpenState.load();
  if (state) *state = static_cast<SKOpenState>(current);
  if (current == SK_OPENSTATE_LOADING) return SK_OK;
  if (current == SK_OPENSTATE_ERROR) return mOpenResult;
  SKStream* stream = StreamOf();
  if (!stream) {
    if (percentBuffered) *percentBuffered = 100;
    return SK_OK;
  }
  if (percentBuffered) *percentBuffered = stream->PercentBuffered();
  if (starving) *starving = stream->WasStarving();
  if (diskBusy) *diskBusy = stream->IsDiskBusy();
  // A stream's decode error overrides the READY open state.
  if (SKResult error = stream->LastError()) {
    if (state) *state = SK_OPENSTATE_ERROR;
    return error;
  }
  SKOpenState streamState = SK_OPENSTATE_READY;
  // SEEKING takes precedence over PLAYING.
  if (stream->IsSeeking()) {
    streamState = SK_OPENSTATE_SEEKING;
  } else if (mSystem->IsStreamPlaying(stream)) {
    streamState = SK_OPENSTATE_PLAYING;
  }
  if (state) *state = streamState;
  return SK_OK;
}

SKResult SKSound::getMode(uint32_t* mode) {
  if (!mode) return SK_ERR_INVALID_PARAM;
  if (SKResult result = CheckReady()) return result;
  *mode = mMode;
  return SK_OK;
}

// Replaces a flag group only when the argument sets some bit of it. For example, passing only
// SK_3D switches 2D to 3D and keeps the loop bits. Bits outside these four groups are ignored.
SKResult SKSound::setMode(uint32_t mode) {
  if (SKResult result = CheckReady()) return result;
  uint32_t current = mMode;
  if (mode & SK_LOOP_MASK) current = (current & ~SK_LOOP_MASK) | (mode & SK_LOOP_MASK);
  if (mode & (SK_2D | SK_3D)) current = (current & ~(SK_2D | SK_3D)) | (mode & (SK_2D | SK_3D));
  if (mode & (SK_3D_HEADRELATIVE | SK_3D_WORLDRELATIVE))
    current = (current & ~(SK_3D_HEADRELATIVE | SK_3D_WORLDRELATIVE)) | (mode & (SK_3D_HEADRELATIVE | SK_3D_WORLDRELATIVE));
  if (mode & SK_3D_ROLLOFF_MASK) current = (current & ~SK_3D_ROLLOFF_MASK) | (mode & SK_3D_ROLLOFF_MASK);
  mMode = current;
  return SK_OK;
}

SKResult SKSound::setLoopCount(int count) {
  // Range is checked before readiness, so -2 fails even while loading.
  if (count < -1) return SK_ERR_INVALID_PARAM;
  if (SKResult result = CheckReady()) return result;
  mLoopCount = count;
  return SK_OK;
}

SKResult SKSound::getLoopCount(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = mLoopCount;
  return CheckReady();
}

SKResult SKSound::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) {
  if (SKResult result = CheckReady()) return result;
  uint32_t first = ToFrames(start, startUnit);
  uint32_t last = ToFrames(end, endUnit);
  // End is inclusive, so it must be below lengthPCM. A length of 0 skips the upper bound.
  if (first > last || (mWave.lengthPCM && last >= mWave.lengthPCM)) return SK_ERR_INVALID_PARAM;
  mLoopStart = first;
  mLoopEnd = last;
  return SK_OK;
}

SKResult SKSound::getLoopPoints(unsigned int* start, unsigned int startUnit, unsigned int* end,
                                unsigned int endUnit) {
  if (SKResult result = CheckReady()) return result;
  if (start) *start = FromFrames(mLoopStart, startUnit);
  if (end) *end = FromFrames(mLoopEnd, endUnit);
  return SK_OK;
}

SKResult SKSound::getLength(unsigned int* length, unsigned int unit) {
  if (!length) return SK_ERR_INVALID_PARAM;
  *length = 0;
  if (SKResult result = CheckReady()) return result;
  // Raw bytes come from the stored byte length, not from a frame conversion.
  if (unit == SK_TIMEUNIT_RAWBYTES) {
    *length = mWave.lengthBytes;
    return SK_OK;
  }
  if (unit != SK_TIMEUNIT_MS && unit != SK_TIMEUNIT_PCM && unit != SK_TIMEUNIT_PCMBYTES) return SK_ERR_FORMAT;
  *length = FromFrames(mWave.lengthPCM, unit);
  return SK_OK;
}

SKResult SKSound::setDefaults(float frequency, float volume, float pan, int priority) {
  if (SKResult result = CheckReady()) return result;
  // Frequency is only checked for being finite and is stored as given. Volume and pan are clamped
  // after this check.
  if (!std::isfinite(frequency) || !std::isfinite(volume) || !std::isfinite(pan) || priority < 0 || priority > 256)
    return SK_ERR_INVALID_PARAM;
  mDefaultFrequency = frequency;
  mDefaultVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
  mDefaultPan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
  mDefaultPriority = priority;
  return SK_OK;
}

SKResult SKSound::getDefaults(float* frequency, float* volume, float* pan, int* priority) {
  if (SKResult result = CheckReady()) return result;
  if (frequency) *frequency = mDefaultFrequency;
  if (volume) *volume = mDefaultVolume;
  if (pan) *pan = mDefaultPan;
  if (priority) *priority = mDefaultPriority;
  return SK_OK;
}

SKResult SKSound::set3DMinMaxDistance(float minimum, float maximum) {
  if (SKResult result = CheckReady()) return result;
  // The negated comparisons also reject NaN. The values are stored before the 3D check, so a 2D
  // sound keeps them but still gets SK_ERR_NEEDS3D.
  if (!(minimum >= 0.0f) || !(maximum >= minimum)) return SK_ERR_INVALID_PARAM;
  mMinDistance = minimum;
  mMaxDistance = maximum;
  return (mMode & SK_3D) ? SK_OK : SK_ERR_NEEDS3D;
}

SKResult SKSound::get3DMinMaxDistance(float* minimum, float* maximum) {
  if (SKResult result = CheckReady()) return result;
  if (minimum) *minimum = mMinDistance;
  if (maximum) *maximum = mMaxDistance;
  return SK_OK;
}

// Works in any open state and stores only the pointer.
SKResult SKSound::set3DCustomRolloff(const SKVector* points, int count) {
  if (count < 0 || (count && !points)) return SK_ERR_INVALID_PARAM;
  mRolloffPoints = points;
  mRolloffCount = count;
  return SK_OK;
}

SKResult SKSound::getName(char* name, int length) {
  if (!name || length <= 0) return SK_ERR_INVALID_PARAM;
  // Empties the buffer first, so a not-ready sound yields an empty name. SKStrCopy is passed the
  // full buffer length.
  name[0] = '\0';
  if (SKResult result = CheckReady()) return result;
  SKStrCopy(name, mName ? mName : "", static_cast<size_t>(length));
  return SK_OK;
}

SKResult SKSound::getFormat(int* type, int* format, int* channels, int* bits) {
  if (SKResult result = CheckReady()) return result;
  if (type) *type = mSoundType;
  if (format) *format = mWave.format;
  if (channels) *channels = mChannels;
  if (bits) {
    switch (mWave.format) {
      case SK_FORMAT_PCM8:
        *bits = 8;
        break;
      case SK_FORMAT_PCM16:
        *bits = 16;
        break;
      case SK_FORMAT_PCM24:
        *bits = 24;
        break;
      case SK_FORMAT_PCM32:
      case SK_FORMAT_PCMFLOAT:
        *bits = 32;
        break;
      case SK_FORMAT_IMAADPCM:
        *bits = 4;
        break;
      default:
        *bits = 0;
        break;
    }
  }
  return SK_OK;
}

SKResult SKSound::getHash(uint64_t* hash) {
  if (!hash) return SK_ERR_INVALID_PARAM;
  *hash = mHash;
  return CheckReady();
}

SKResult SKSound::getNumSyncPoints(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *count = mNumSyncPoints;
  return SK_OK;
}

SKResult SKSound::getSyncPoint(int index, SKSyncPoint** point) {
  if (!point) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *point = nullptr;
  if (index < 0 || index >= mNumSyncPoints) return SK_ERR_INVALID_PARAM;
  *point = mSyncPoints[index];
  return SK_OK;
}

// Converts the offset with this sound's rate and format, whichever sound the point came from.
SKResult SKSound::getSyncPointInfo(SKSyncPoint* point, char* name, int nameLength, unsigned int* offset,
                                   unsigned int unit) {
  if (!point) return SK_ERR_INVALID_PARAM;
  if (name && nameLength > 0) SKStrCopy(name, point->name ? point->name : "", static_cast<size_t>(nameLength));
  if (offset) *offset = FromFrames(point->offset, unit);
  return SK_OK;
}

SKResult SKSound::addSyncPoint(unsigned int offset, unsigned int unit, const char* name, SKSyncPoint** point,
                               int subsound) {
  // Allocation, conversion and name copying happen before taking the lock, which keeps the locked
  // section short. An empty or null name leaves the point's name null.
  auto* added = static_cast<SKSyncPoint*>(SKCalloc(sizeof(SKSyncPoint)));
  if (!added) return SK_ERR_MEMORY;
  added->offset = ToFrames(offset, unit);
  added->subsound = subsound;
  if (name && *name) {
    added->name = SKStrDup(name);
    if (!added->name) {
      SKFree(added);
      return SK_ERR_MEMORY;
    }
  }
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  // The array grows by exactly one pointer per call. On failure the old array stays valid and the
  // new point is freed.
  auto** grown = static_cast<SKSyncPoint**>(SKRealloc(mSyncPoints, sizeof(SKSyncPoint*) * (mNumSyncPoints + 1)));
  if (!grown) {
    SKFree(added->name);
    SKFree(added);
    return SK_ERR_MEMORY;
  }
  mSyncPoints = grown;
  mSyncPoints[mNumSyncPoints++] = added;
  if (point) *point = added;
  return SK_OK;
}

SKResult SKSound::deleteSyncPoint(SKSyncPoint* point) {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  for (int i = 0; i < mNumSyncPoints; ++i) {
    if (mSyncPoints[i] != point) continue;
    SKFree(point->name);
    SKFree(point);
    // Shifts the later pointers down, which keeps their order. The array's capacity is not
    // reduced.
    std::memmove(mSyncPoints + i, mSyncPoints + i + 1, sizeof(SKSyncPoint*) * (mNumSyncPoints - i - 1));
    --mNumSyncPoints;
    return SK_OK;
  }
  // A pointer that is not in the array is rejected without being freed.
  return SK_ERR_INVALID_PARAM;
}

SKResult SKSound::sortSyncPoints() {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  // Stable, so points with equal offsets keep the order they were added in.
  std::stable_sort(mSyncPoints, mSyncPoints + mNumSyncPoints,
                   [](const SKSyncPoint* a, const SKSyncPoint* b) { return a->offset < b->offset; });
  return SK_OK;
}

SKResult SKSound::setUserFlags(uint32_t bits, bool on) {
  mUserFlags = on ? mUserFlags | bits : mUserFlags & ~bits;
  return SK_OK;
}

SKResult SKSound::getUserFlags(uint32_t* bits) {
  return SKAnswer(bits, mUserFlags);
}

SKResult SKSound::setUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult SKSound::getUserData(void** data) {
  return SKAnswer(data, mUserData);
}

// Estimates the footprint: the object, its name plus terminator, and one pointer per subsound
// slot. Compressed data counts its stored bytes; decoded data counts frames × channels × 2 or 4.
// Subsounds are added recursively, and the callers hold mLock.
void SKSound::AddMemoryUsed(SKMemoryTracker& tracker) const {
  tracker.Add(SK_MEMBITS_SOUND, sizeof(SKSound) + SKStrLen(mName) + 1 + sizeof(void*) * mNumSubSounds);
  if (mData && mStorage == STORAGE_COMPRESSED) {
    tracker.Add(SK_MEMBITS_SOUND, mDataBytes);
  } else if (mData) {
    tracker.Add(SK_MEMBITS_SOUND, static_cast<size_t>(mFrames) * mChannels * (mStorage == STORAGE_FLOAT ? 4 : 2));
  }
  for (int i = 0; i < mNumSyncPoints; ++i)
    tracker.Add(SK_MEMBITS_SYNCPOINT, sizeof(SKSyncPoint) + SKStrLen(mSyncPoints[i]->name));
  if (mStream) mStream->AddMemoryUsed(tracker);
  for (int i = 0; i < mNumSubSounds; ++i) {
    if (mSubSounds[i]) mSubSounds[i]->AddMemoryUsed(tracker);
  }
}

SKResult SKSound::getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used,
                                SKMemoryTracker* details) {
  // Collects under the system lock, then totals the chosen memory and event bits after releasing
  // it.
  SKMemoryTracker tracker;
  {
    std::lock_guard<std::mutex> lock(mSystem->mLock);
    AddMemoryUsed(tracker);
  }
  if (used) *used = tracker.Total(memoryBits, eventBits);
  if (details) *details = tracker;
  return SK_OK;
}
