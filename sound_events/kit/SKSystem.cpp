/*
 * Owns the channel slots, sounds, channel groups, DSP units, reverbs, the loader threads and the
 * stream thread, and joins them to an output that pulls mixed audio through MixBlock. A channel is
 * a slot in a fixed array, and its handle is an index plus a serial; each start bumps the serial,
 * so older handles to that slot resolve as stolen. Sounds open on the calling thread or, when
 * non-blocking, on a loader thread; a stream sound gets an SKStream that is registered in a list
 * serviced by the stream thread, or by update() for non-real-time outputs. mRenderLock keeps
 * rendering apart from teardown of what the mixer reads, and mLock guards channel state and the
 * object lists; where both are held, mRenderLock is always taken first. Callbacks queued during
 * mixing are drained and run on the game thread from update().
 */
#include "SKSystem.h"

#include "SKDecoderPool.h"

#include "SKCodec.h"
#include "SKMixer.h"
#include "SKOutput.h"
#include "SKSampleConvert.h"
#include "SKStream.h"
#include "SKWavWriter.h"
#include "USSemaphore.h"
#include "USThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Ring length in milliseconds for a stream when neither the create info nor the advanced settings
// give a positive one.
constexpr unsigned int kDefaultDecodeBufferMs = 400;
// A plugin handle is the type shifted left by this amount, OR'd with the index, so the index field
// has 12 bits: type 1 with index 3 gives 4096 + 3 = 4099.
constexpr unsigned int kPluginTypeShift = 12;

// A DSP plugin's index in the handle is its position here; the name table below must keep the same
// order and length.
const int kDSPPlugins[] = {SK_DSP_TYPE_OSCILLATOR, SK_DSP_TYPE_LOWPASS,   SK_DSP_TYPE_ITLOWPASS,
                           SK_DSP_TYPE_HIGHPASS,   SK_DSP_TYPE_PARAMEQ,   SK_DSP_TYPE_SFXREVERB,
                           SK_DSP_TYPE_LOWPASS_SIMPLE, SK_DSP_TYPE_HIGHPASS_SIMPLE};
const char* const kDSPPluginNames[] = {"Oscillator", "Lowpass",  "IT Lowpass",     "Highpass",
                                       "ParamEQ",    "SFX Reverb", "Lowpass Simple", "Highpass Simple"};
constexpr int kNumDSPPlugins = sizeof(kDSPPlugins) / sizeof(kDSPPlugins[0]);

}  // namespace

// Pushes the object at the head of an intrusive doubly linked list kept in its mNextInSystem and
// mPrevInSystem fields; constant time.
template <typename T>
void SKSystem::Link(T*& head, T* object) {
  object->mNextInSystem = head;
  object->mPrevInSystem = nullptr;
  if (head) head->mPrevInSystem = object;
  head = object;
}

// Works whether or not the object is the head, and clears both links afterwards, so unlinking an
// object that is already out (both links null and not the head) changes nothing.
template <typename T>
void SKSystem::Unlink(T*& head, T* object) {
  if (object->mPrevInSystem)
    object->mPrevInSystem->mNextInSystem = object->mNextInSystem;
  else if (head == object)
    head = object->mNextInSystem;
  if (object->mNextInSystem) object->mNextInSystem->mPrevInSystem = object->mPrevInSystem;
  object->mNextInSystem = object->mPrevInSystem = nullptr;
}

// A non-blocking open waiting for its loader thread.
struct SKLoaderThread::Job {
  Job* next = nullptr;
  SKSound* sound = nullptr;
  // name, inclusion and key are this job's own copies, freed once the open finishes or fails;
  // memory is the caller's buffer and is not copied.
  char* name = nullptr;
  const void* memory = nullptr;
  uint32_t mode = 0;
  // Its inclusionList and encryptionKey pointers are redirected to the job's copies, so the
  // caller's arrays need not outlive createSound.
  SKCreateSoundInfo info;
  int* inclusion = nullptr;
  char* key = nullptr;
};

SKResult SKSystemCreate(SKSystem** system) {
  // The output is cleared before anything can fail, so every error leaves *system null.
  if (!system) return SK_ERR_INVALID_PARAM;
  *system = nullptr;
  SKResult result = SKPrepareGlobals();
  if (result != SK_OK) return result;
  *system = SKNew<SKSystem>();
  return *system ? SK_OK : SK_ERR_MEMORY;
}

// Numbers each reverb slot so that the Instance field of a stored property set matches its index
// in mReverb.
SKSystem::SKSystem() {
  for (int i = 0; i < kReverbInstances; ++i) mReverb[i].Instance = i;
}

SKSystem::~SKSystem() = default;

// Builds, in order, the channel array, the master group with its mixer head unit, the mixer and an
// optional WAV capture, then starts the stream thread and the output. A failure after the channel
// array exists goes through close(), which tears down whatever was made.
SKResult SKSystem::init(int maxChannels, uint32_t flags, void* extraDriverData) {
  if (mInitialised) return SK_ERR_INITIALIZED;
  if (maxChannels < 1 || maxChannels > SK_MAX_CHANNELS) return SK_ERR_INVALID_PARAM;
  mInitFlags = flags;
  mChannels = static_cast<ChannelState*>(SKAlloc(sizeof(ChannelState) * maxChannels));
  if (!mChannels) return SK_ERR_MEMORY;
  // SKAlloc gives raw memory, so each ChannelState is built with placement new; close() runs the
  // matching destructors before SKFree.
  for (int i = 0; i < maxChannels; ++i) new (&mChannels[i]) ChannelState();
  mNumChannels = maxChannels;
  // The master group outlives close(); only release() frees it, so an init after a close reuses
  // it.
  if (!mMaster) {
    SKDSP* head = SKNew<SKDSP>(this, SK_DSP_TYPE_MIXER);
    mMaster = head ? SKNew<SKChannelGroup>(this, head) : nullptr;
    if (!mMaster) {
      SKDelete(head);
      close();
      return SK_ERR_MEMORY;
    }
    mMaster->mName = SKStrDup("master");
    // The head unit joins the DSP list so release() and getMemoryInfo see it; both skip units with
    // mHeadOf set, and release() frees this one with the master.
    Link(mDSPs, head);
  }
  mMixer = SKNew<SKMixer>(this);
  if (!mMixer) {
    close();
    return SK_ERR_MEMORY;
  }
  // A non-empty value of this environment variable is taken as a path, and every mixed block is
  // also written there as WAV at mRate.
  if (const char* capture = std::getenv("QUILLMOOR_AUDIO_CAPTURE")) {
    if (*capture) SKWavWriter::Open(capture, mRate, &mCapture);
  }
  // Set before the threads and output start; if the output fails, close() stops the threads and
  // clears the flag again.
  mInitialised = true;
  StartThreads();
  SKResult result = StartOutput(extraDriverData);
  if (result != SK_OK) close();
  return result;
}

// For autodetect or unknown, SDL is tried first and no-sound is the fallback; any other type is
// tried as given. mOutputType records the type that actually started.
SKResult SKSystem::StartOutput(void* extraDriverData) {
  int type = mOutputType;
  if (type == SK_OUTPUT_AUTODETECT || type == SK_OUTPUT_UNKNOWN) {
    if (SKOutput::Start(this, SK_OUTPUT_SDL, mDriver, extraDriverData, &mOutput) == SK_OK) {
      mOutputType = SK_OUTPUT_SDL;
      return SK_OK;
    }
    type = SK_OUTPUT_NOSOUND;
  }
  SKResult result = SKOutput::Start(this, type, mDriver, extraDriverData, &mOutput);
  if (result == SK_OK) mOutputType = type;
  return result;
}

void SKSystem::StopOutput() {
  SKOutput::Stop(mOutput);
  mOutput = nullptr;
}

// The output, the stream thread and the loader threads are stopped before the channel array and
// mixer go. Deleting a loader joins its thread, whose exit fails any jobs still queued. The array,
// mixer and queued callbacks are freed under both locks, so a MixBlock still inside them holds
// this off. Sounds, groups, DSP units and the master survive; release() removes those.
SKResult SKSystem::close() {
  StopOutput();
  StopThreads();
  for (SKLoaderThread*& loader : mLoaders) {
    SKDelete(loader);
    loader = nullptr;
  }
  {
    std::lock_guard<std::mutex> render(mRenderLock);
    std::lock_guard<std::mutex> lock(mLock);
    for (int i = 0; i < mNumChannels; ++i) mChannels[i].~ChannelState();
    SKFree(mChannels);
    mChannels = nullptr;
    mNumChannels = 0;
    SKDelete(mMixer);
    mMixer = nullptr;
    for (SKDecoderPool* pool : mDecoderPools) {
      // Pools only drop their decoders here; the pool objects themselves are deleted in release().
      if (pool) pool->ReleaseAll();
    }
    SKFree(mQueued);
    mQueued = nullptr;
    mQueuedCount = mQueuedCapacity = 0;
  }
  SKWavWriter::Close(mCapture);
  mCapture = nullptr;
  mInitialised = false;
  return SK_OK;
}

// Closes, then frees everything in an order that keeps each step's references live: sounds,
// reverbs, decoder pools, groups (whose children are reparented as they go), standalone DSP units,
// the master group with its head, the stream list and finally this object. The system pointer must
// not be used afterwards.
SKResult SKSystem::release() {
  close();
  while (mSounds) {
    SKSound* sound = mSounds;
    while (sound->mParent) sound = sound->mParent;
    ReleaseSound(sound);
  }
  while (mReverbs) ReleaseReverb(mReverbs);
  for (SKDecoderPool*& pool : mDecoderPools) {
    SKDelete(pool);
    pool = nullptr;
  }
  while (mGroups) ReleaseGroup(mGroups);
  for (SKDSP* dsp = mDSPs; dsp;) {
    // The next link is read before ReleaseDSP frees the unit; heads of groups are skipped because
    // their group owns them.
    SKDSP* next = dsp->mNextInSystem;
    if (!dsp->mHeadOf) ReleaseDSP(dsp);
    dsp = next;
  }
  if (mMaster) {
    Unlink(mDSPs, mMaster->mHead);
    SKDelete(mMaster->mHead);
    SKDelete(mMaster);
    mMaster = nullptr;
  }
  SKFree(mStreams);
  SKDelete(this);
  return SK_OK;
}

// Non-real-time outputs have no thread feeding streams ahead of the mixer, so the game thread
// first waits for every non-blocking open and then fills each stream until it asks for nothing
// more.
SKResult SKSystem::update() {
  if (!mInitialised) return SK_ERR_UNINITIALIZED;
  if (mOutputType == SK_OUTPUT_NRT || mOutputType == SK_OUTPUT_WAVWRITER_NRT) {
    FinishOpens();
    FillStreams();
  }
  if (mOutput) mOutput->Update();
  RunCallbacks();
  return SK_OK;
}

// Takes a snapshot of channel state under both locks, renders holding only mRenderLock so the game
// thread can change channels during the mix but cannot free what the mixer uses, then publishes
// the results and advances the clock under both locks again. The capture callback and WAV writer
// run after the locks are released and see the clock of the block's start: with the clock at 48000
// and 512 frames, they get 48000 and the clock becomes 48512.
void SKSystem::MixBlock(float* out, unsigned int frames) {
  SKCaptureCallback capture;
  void* captureData;
  uint64_t clock;
  {
    std::lock_guard<std::mutex> render(mRenderLock);
    {
      std::lock_guard<std::mutex> lock(mLock);
      clock = mClock.load();
      if (mMixer) mMixer->Snapshot(frames, clock);
      capture = mCaptureCallback;
      captureData = mCaptureData;
    }
    if (mMixer) {
      mMixer->Render(out, frames);
    } else {
      // Without a mixer the block is silence; the size assumes two interleaved output channels.
      std::memset(out, 0, sizeof(float) * 2 * frames);
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (mMixer) mMixer->Publish(frames);
    mClock.store(clock + frames);
  }
  if (capture) capture(out, frames, clock, captureData);
  if (mCapture) mCapture->Write(out, frames);
}

// Grows the queue by doubling, starting at 64 entries; when the grow fails the entry is dropped
// and nothing else changes.
void SKSystem::QueueCallback(int index, uint32_t serial, int type, int data) {
  if (mQueuedCount == mQueuedCapacity) {
    int capacity = mQueuedCapacity ? mQueuedCapacity * 2 : 64;
    auto* grown = static_cast<QueuedCallback*>(SKRealloc(mQueued, sizeof(QueuedCallback) * capacity));
    if (!grown) return;
    mQueued = grown;
    mQueuedCapacity = capacity;
  }
  mQueued[mQueuedCount++] = {index, serial, type, data};
}

// The whole queue is swapped out under mLock, so new entries can be queued while these run. Each
// entry is checked again against its slot's phase and serial before its callback is read, and the
// user callback runs without mLock held so it may call back into the system.
void SKSystem::RunCallbacks() {
  QueuedCallback* queued = nullptr;
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    queued = mQueued;
    count = mQueuedCount;
    mQueued = nullptr;
    mQueuedCount = mQueuedCapacity = 0;
  }
  for (int i = 0; i < count; ++i) {
    const QueuedCallback& entry = queued[i];
    SKChannelCallback callback = nullptr;
    {
      std::lock_guard<std::mutex> lock(mLock);
      // A queued index can exceed the current channel count after a close and an init with fewer
      // channels.
      if (entry.index >= mNumChannels) continue;
      const ChannelState& state = mChannels[entry.index];
      if (state.phase == ChannelState::FREE || state.serial != entry.serial) continue;
      callback = state.callback;
    }
    SKChannel channel(this, entry.index, entry.serial);
    if (callback) {
      callback(&channel, entry.type, reinterpret_cast<void*>(static_cast<intptr_t>(entry.data)), nullptr);
    }
    // After an end callback the slot is freed only if it is still ENDED with the same serial; the
    // callback may have started something new on it.
    if (entry.type == SK_CHANNEL_CALLBACKTYPE_END) {
      std::lock_guard<std::mutex> lock(mLock);
      ChannelState& state = mChannels[entry.index];
      if (state.phase == ChannelState::ENDED && state.serial == entry.serial) StopSlot(entry.index);
    }
  }
  SKFree(queued);

  // The occlusion query of 3D channels: the kit has no geometry, so it asks
  // with no occlusion and keeps its own values.
  for (int i = 0; i < mNumChannels; ++i) {
    SKChannelCallback callback = nullptr;
    uint32_t serial = 0;
    {
      std::lock_guard<std::mutex> lock(mLock);
      const ChannelState& state = mChannels[i];
      if (state.phase != ChannelState::PLAYING || !(state.mode & SK_3D) || !state.callback) continue;
      callback = state.callback;
      serial = state.serial;
    }
    float direct = 0.0f;
    float reverb = 0.0f;
    SKChannel channel(this, i, serial);
    callback(&channel, SK_CHANNEL_CALLBACKTYPE_OCCLUSION, &direct, &reverb);
  }

  // The system callback fires at most once per update in which the allocation-failure count moved,
  // however many failures happened since the last one.
  unsigned int failures = SKMemoryFailureCount();
  if (failures != mMemoryFailuresSeen) {
    mMemoryFailuresSeen = failures;
    if (mCallback) mCallback(this, SK_SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED, nullptr, nullptr);
  }
}

// A free slot reports an invalid handle even when the serial matches; a live slot whose serial
// differs reports a stolen channel.
SKSystem::ChannelState* SKSystem::Resolve(const SKChannel& channel, SKResult* result) {
  if (channel.mSystem != this || channel.mIndex < 0 || channel.mIndex >= mNumChannels) {
    *result = SK_ERR_INVALID_HANDLE;
    return nullptr;
  }
  ChannelState& state = mChannels[channel.mIndex];
  if (state.phase == ChannelState::FREE) {
    *result = SK_ERR_INVALID_HANDLE;
    return nullptr;
  }
  if (state.serial != channel.mSerial) {
    *result = SK_ERR_CHANNEL_STOLEN;
    return nullptr;
  }
  *result = SK_OK;
  return &state;
}

// The serial is left in place, so the next start on this slot moves past it and old handles stay
// stale.
void SKSystem::StopSlot(int index) {
  ChannelState& state = mChannels[index];
  state.phase = ChannelState::FREE;
  state.sound = nullptr;
  state.dsp = nullptr;
}

// Prefers a free slot, then an ended one, and only then steals. A slot can be stolen only when its
// priority value is at least the one asked for; among those the largest value wins, and ties go to
// the least audible. Asking with 128 against slots of 64, 200 (audibility 0.5) and 200 (audibility
// 0.1) picks the last; when every slot has a smaller value, -1 comes back.
int SKSystem::FindChannelSlot(int priority) {
  for (int i = 0; i < mNumChannels; ++i) {
    if (mChannels[i].phase == ChannelState::FREE) return i;
  }
  for (int i = 0; i < mNumChannels; ++i) {
    if (mChannels[i].phase == ChannelState::ENDED) return i;
  }
  int chosen = -1;
  for (int i = 0; i < mNumChannels; ++i) {
    const ChannelState& state = mChannels[i];
    if (state.priority < priority) continue;
    if (chosen < 0 || state.priority > mChannels[chosen].priority ||
        (state.priority == mChannels[chosen].priority && state.audibility < mChannels[chosen].audibility))
      chosen = i;
  }
  return chosen;
}

// Only PLAYING slots count; ENDED slots still holding the stream do not.
bool SKSystem::IsStreamPlaying(const SKStream* stream) {
  std::lock_guard<std::mutex> lock(mLock);
  for (int i = 0; i < mNumChannels; ++i) {
    const ChannelState& state = mChannels[i];
    if (state.phase == ChannelState::PLAYING && state.sound && state.sound->StreamOf() == stream) return true;
  }
  return false;
}

SKResult SKSystem::playSound(int index, SKSound* sound, bool paused, SKChannel* channel) {
  if (!mInitialised) return SK_ERR_UNINITIALIZED;
  if (!sound || !channel) return SK_ERR_INVALID_PARAM;
  if (SKResult result = sound->CheckReady()) return result;
  SKStream* stream = sound->StreamOf();
  // For a stream that owns subsounds, the handle is swapped for the subsound the stream is
  // positioned on.
  if (stream && sound->mStream && sound->mNumSubSounds > 0) {
    SKSound* current = sound->mSubSounds[stream->CurrentSubsound()];
    if (!current) return SK_ERR_INVALID_PARAM;
    sound = current;
  }
  if (!stream && !sound->mData) return SK_ERR_INVALID_PARAM;
  if (stream) {
    // The stream position to ask for: the subsound's index in its parent, or 0 for a stream
    // without subsounds.
    const int wanted = sound->mParent ? sound->mIndexInParent : 0;
    // Loop settings go to the stream before NeedsRestart, so data decoded under other settings is
    // detected as stale.
    stream->SetLoop(sound->mMode, sound->mLoopCount, sound->mLoopStart, sound->mLoopEnd);
    if (stream->NeedsRestart(wanted)) {
      // Holding the stream list lock keeps the stream thread out of Service while Restart
      // repositions and refills on this thread.
      std::lock_guard<std::mutex> lock(mStreamsLock);
      // The same subsound resumes from its recorded start frame; switching to another subsound
      // starts it from frame 0.
      const uint32_t start = wanted == stream->CurrentSubsound() ? stream->StartFrame() : 0;
      SKResult result = stream->Restart(wanted, start);
      if (result != SK_OK) return result;
    }
  }
  return StartChannel(index, sound, nullptr, paused, channel);
}

SKResult SKSystem::playDSP(int index, SKDSP* dsp, bool paused, SKChannel* channel) {
  if (!mInitialised) return SK_ERR_UNINITIALIZED;
  // Group head units cannot be played as channels.
  if (!dsp || !channel || dsp->mHeadOf) return SK_ERR_INVALID_PARAM;
  return StartChannel(index, nullptr, dsp, paused, channel);
}

// The slot is the index asked for, the reused handle's slot, or one found by FindChannelSlot.
// SK_CHANNEL_REUSE with a handle of another system or out of range falls back to the search.
SKResult SKSystem::StartChannel(int index, SKSound* sound, SKDSP* dsp, bool paused, SKChannel* channel) {
  std::lock_guard<std::mutex> lock(mLock);
  const int priority = sound ? sound->mDefaultPriority : dsp->mDefaultPriority;
  int slot = -1;
  if (index >= 0) {
    slot = index < mNumChannels ? index : -1;
  } else if (index == SK_CHANNEL_REUSE && channel->mSystem == this && channel->mIndex >= 0 &&
             channel->mIndex < mNumChannels) {
    slot = channel->mIndex;
  } else if (index == SK_CHANNEL_FREE || index == SK_CHANNEL_REUSE) {
    slot = FindChannelSlot(priority);
  } else {
    return SK_ERR_INVALID_PARAM;
  }
  // An explicit index past the array is a parameter error; a search that found nothing is an
  // allocation failure.
  if (slot < 0) return index >= 0 ? SK_ERR_INVALID_PARAM : SK_ERR_CHANNEL_ALLOC;
  // A stream has one read position, so every other slot playing it, ended or not, is stopped
  // before the new start.
  if (SKStream* stream = sound ? sound->StreamOf() : nullptr) {
    for (int i = 0; i < mNumChannels; ++i) {
      if (mChannels[i].phase != ChannelState::FREE && mChannels[i].sound && mChannels[i].sound->StreamOf() == stream)
        StopSlot(i);
    }
  }

  ChannelState& state = mChannels[slot];
  // The slot is reset to defaults but its serial moves on by one (7 becomes 8), so any handle
  // taken before now resolves as stolen.
  const uint32_t serial = state.serial + 1;
  state = ChannelState();
  state.serial = serial;
  state.phase = ChannelState::PLAYING;
  state.sound = sound;
  state.dsp = dsp;
  state.group = mMaster;
  state.paused = paused;
  for (float& level : state.inputMix) level = 1.0f;
  // Reverb send i starts tied to reverb instance i through its own flag bit.
  for (int i = 0; i < kReverbInstances; ++i) state.reverb[i].Flags = SK_REVERB_CHANNELFLAGS_INSTANCE0 << i;
  if (sound) {
    state.frequency = sound->mDefaultFrequency;
    state.volume = sound->mDefaultVolume;
    state.pan = sound->mDefaultPan;
    state.priority = sound->mDefaultPriority;
    state.mode = sound->mMode;
    state.loopCount = sound->mLoopCount;
    state.loopStart = sound->mLoopStart;
    state.loopEnd = sound->mLoopEnd;
    state.minDistance = sound->mMinDistance;
    state.maxDistance = sound->mMaxDistance;
    state.rolloffPoints = sound->mRolloffPoints;
    state.rolloffCount = sound->mRolloffCount;
    // The stream takes the loop settings now held by the channel.
    if (SKStream* stream = sound->StreamOf()) stream->SetLoop(state.mode, state.loopCount, state.loopStart, state.loopEnd);
  } else {
    state.frequency = dsp->mDefaultFrequency;
    state.volume = dsp->mDefaultVolume;
    state.pan = dsp->mDefaultPan;
    state.priority = dsp->mDefaultPriority;
    // DSP channels always play as 2D, non-looping software channels.
    state.mode = SK_2D | SK_LOOP_OFF | SK_SOFTWARE;
  }
  *channel = SKChannel(this, slot, serial);
  return SK_OK;
}

SKResult SKSystem::getChannel(int index, SKChannel* channel) {
  if (!channel) return SK_ERR_INVALID_PARAM;
  *channel = SKChannel();
  if (!mInitialised) return SK_ERR_UNINITIALIZED;
  std::lock_guard<std::mutex> lock(mLock);
  if (index < 0 || index >= mNumChannels) return SK_ERR_INVALID_PARAM;
  // An ENDED slot still returns a handle.
  if (mChannels[index].phase == ChannelState::FREE) return SK_ERR_INVALID_HANDLE;
  *channel = SKChannel(this, index, mChannels[index].serial);
  return SK_OK;
}

SKResult SKSystem::getChannelsPlaying(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mLock);
  *count = 0;
  for (int i = 0; i < mNumChannels; ++i) {
    // ENDED slots are not counted.
    if (mChannels[i].phase == ChannelState::PLAYING) ++*count;
  }
  return SK_OK;
}

// Stops each slot whose sound is this one or any subsound below it, found by walking each slot's
// parent chain.
void SKSystem::StopChannelsOf(SKSound* sound) {
  for (int i = 0; i < mNumChannels; ++i) {
    ChannelState& state = mChannels[i];
    if (state.phase == ChannelState::FREE) continue;
    for (SKSound* s = state.sound; s; s = s->mParent) {
      if (s == sound) {
        StopSlot(i);
        break;
      }
    }
  }
}

// Sounds.

SKResult SKSystem::createStream(const char* nameOrData, uint32_t mode, const SKCreateSoundInfo* info,
                                SKSound** sound) {
  return createSound(nameOrData, mode | SK_CREATESTREAM, info, sound);
}

SKResult SKSystem::createSound(const char* nameOrData, uint32_t mode, const SKCreateSoundInfo* info,
                               SKSound** sound) {
  if (!sound) return SK_ERR_INVALID_PARAM;
  *sound = nullptr;
  if (!mInitialised) return SK_ERR_UNINITIALIZED;
  // The cbSize check rejects a create-info struct of any other size.
  if (!nameOrData || (info && info->cbSize != static_cast<int>(sizeof(SKCreateSoundInfo))))
    return SK_ERR_INVALID_PARAM;
  // A memory open needs the buffer length from the create info.
  if ((mode & SK_OPENMEMORY) && (!info || !info->length)) return SK_ERR_INVALID_PARAM;
  SKCreateSoundInfo local = info ? *info : SKCreateSoundInfo();
  if (local.inclusionListNum < 0 || (local.inclusionListNum && !local.inclusionList)) return SK_ERR_INVALID_PARAM;
  // The non-block thread id picks one of the loader threads and must be a valid index even for
  // blocking opens.
  if (local.nonBlockThreadId < 0 || local.nonBlockThreadId >= kLoaderThreads) return SK_ERR_INVALID_PARAM;

  SKSound* created = SKNew<SKSound>(this);
  if (!created) return SK_ERR_MEMORY;
  if (!(mode & SK_OPENMEMORY)) {
    // The stored name is the part after the last '/', or the whole path when there is none.
    const char* slash = std::strrchr(nameOrData, '/');
    created->mName = SKStrDup(slash ? slash + 1 : nameOrData);
  }
  created->mMode = mode;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // The sound is linked before it opens, so release() and memory queries find it while it loads.
    LinkSound(created);
  }

  if (mode & SK_NONBLOCKING) {
    SKLoaderThread* loader = nullptr;
    SKResult result = getLoaderThread(local.nonBlockThreadId, &loader);
    auto* job = result == SK_OK ? SKNew<SKLoaderThread::Job>() : nullptr;
    if (!job) {
      ReleaseSound(created);
      return result == SK_OK ? SK_ERR_MEMORY : result;
    }
    job->sound = created;
    job->mode = mode;
    job->info = local;
    if (mode & SK_OPENMEMORY) {
      job->memory = nameOrData;
    } else {
      job->name = SKStrDup(nameOrData);
    }
    if (local.inclusionListNum) {
      job->inclusion = static_cast<int*>(SKAlloc(sizeof(int) * local.inclusionListNum));
      if (job->inclusion) std::memcpy(job->inclusion, local.inclusionList, sizeof(int) * local.inclusionListNum);
      job->info.inclusionList = job->inclusion;
    }
    if (local.encryptionKey) {
      job->key = SKStrDup(local.encryptionKey);
      job->info.encryptionKey = job->key;
    }
    // The state is set before the job is queued, so the loader's final state cannot be overwritten
    // here.
    created->mOpenState.store(SK_OPENSTATE_LOADING);
    created->mLoading.store(true);
    // Counted before queuing so FinishOpens cannot return before this job is done.
    ++mPendingOpens;
    loader->Queue(job);
    *sound = created;
    return SK_OK;
  }

  // A blocking open that fails releases the sound and leaves *sound null.
  SKResult result = OpenSound(created, nameOrData, mode, local);
  if (result != SK_OK) {
    ReleaseSound(created);
    return result;
  }
  *sound = created;
  return SK_OK;
}

void SKSystem::LinkSound(SKSound* sound) {
  Link(mSounds, sound);
}

// Byte units are used as given; milliseconds become size × 48 × 4 bytes (100 gives 19200), and PCM
// frames become size × 4 bytes (1000 gives 4000).
unsigned int SKSystem::StreamFileBufferBytes() const {
  if (mStreamBufferUnit == SK_TIMEUNIT_RAWBYTES || mStreamBufferUnit == SK_TIMEUNIT_PCMBYTES)
    return mStreamBufferSize;
  if (mStreamBufferUnit == SK_TIMEUNIT_MS) return mStreamBufferSize * 48 * 4;
  return mStreamBufferSize * 4;
}

// Opens the file from memory or from a path (with the user file callbacks when an open callback is
// set, and a stream buffer size only for streams), applies the start offset, cancel op and key,
// and lets the codec registry pick a codec. A stream hands the codec and file to CreateStreamState
// and keeps them; a sample decodes its data and then closes both.
SKResult SKSystem::OpenSound(SKSound* sound, const char* nameOrData, uint32_t mode, SKCreateSoundInfo info) {
  const bool stream = (mode & SK_CREATESTREAM) != 0;
  SKFile* file = nullptr;
  SKResult result = (mode & SK_OPENMEMORY)
                        ? SKFile::OpenMemory(nameOrData, info.length, &file)
                        : SKFile::Open(nameOrData, mFileCallbacks.open ? &mFileCallbacks : nullptr,
                                       stream ? StreamFileBufferBytes() : 0, &file);
  if (result != SK_OK) return result;
  if (info.fileOffset) result = file->SetStartOffset(info.fileOffset);
  // Without a caller's async op, the sound's own mLoadCancel is used, so ReleaseSound can cancel a
  // load in progress.
  file->SetAsyncOp(info.asyncOp ? info.asyncOp : &sound->mLoadCancel);
  if (result == SK_OK && info.encryptionKey) file->SetKey(info.encryptionKey);

  // Streams always decode to PCM, so the compressed-sample flag is dropped for them.
  uint32_t codecMode = stream ? mode & ~SK_CREATECOMPRESSEDSAMPLE : mode;
  SKCodec* codec = nullptr;
  if (result == SK_OK)
    result = SKCodecRegistry::Get().OpenFile(file, codecMode, &info, mMaxInputChannels, mAcceptFormat, &codec);
  if (result != SK_OK) {
    SKFile::Close(file);
    return result;
  }
  sound->mSoundType = codec->mSoundType;
  codec->GetHash(&sound->mHash);
  if (stream) return CreateStreamState(sound, codec, file, info);
  result = OpenSubsounds(sound, codec, info, false);
  codec->Close();
  SKDelete(codec);
  SKFile::Close(file);
  return result;
}

// A single subsound that is not a bank configures the sound itself. Otherwise a subsound array is
// published under mLock and one child is created per index, skipping indices missing from the
// inclusion list so their entries stay null. A failure returns partway; children made so far stay
// linked under the parent, and the caller's ReleaseSound frees them. With stream set no sample
// data is loaded.
SKResult SKSystem::OpenSubsounds(SKSound* sound, SKCodec* codec, const SKCreateSoundInfo& info, bool stream) {
  const int count = codec->mNumSubsounds;
  const uint32_t mode = sound->mMode;
  if (count < 1) return SK_ERR_FORMAT;
  if (count == 1 && codec->mSoundType != SK_SOUND_TYPE_BANK) {
    SKWaveFormat wave;
    SKResult result = codec->GetWaveFormat(0, &wave);
    if (result != SK_OK) return result;
    // The name is set aside because ApplyWaveFormat may give one; the file's name comes back only
    // if it did not.
    char* name = sound->mName;
    sound->mName = nullptr;
    sound->ApplyWaveFormat(wave, mode);
    if (!sound->mName) sound->mName = name; else SKFree(name);
    result = codec->SoundCreate(0, sound);
    if (result != SK_OK || stream) return result;
    return LoadSampleData(sound, codec, 0);
  }

  auto** subsounds = static_cast<SKSound**>(SKCalloc(sizeof(SKSound*) * count));
  if (!subsounds) return SK_ERR_MEMORY;
  {
    std::lock_guard<std::mutex> lock(mLock);
    sound->mSubSounds = subsounds;
    sound->mNumSubSounds = count;
  }
  const bool listed = info.inclusionListNum > 0 && info.inclusionList;
  for (int i = 0; i < count; ++i) {
    if (listed) {
      bool included = false;
      for (int n = 0; n < info.inclusionListNum && !included; ++n) included = info.inclusionList[n] == i;
      if (!included) continue;
    }
    SKWaveFormat wave;
    SKResult result = codec->GetWaveFormat(i, &wave);
    if (result != SK_OK) return result;
    SKSound* sub = SKNew<SKSound>(this);
    if (!sub) return SK_ERR_MEMORY;
    sub->mSoundType = sound->mSoundType;
    sub->mHash = sound->mHash;
    sub->ApplyWaveFormat(wave, mode);
    {
      std::lock_guard<std::mutex> lock(mLock);
      LinkSound(sub);
      sub->mParent = sound;
      sub->mIndexInParent = i;
      subsounds[i] = sub;
    }
    result = codec->SoundCreate(i, sub);
    if (result == SK_OK && !stream) result = LoadSampleData(sub, codec, i);
    if (result != SK_OK) return result;
    // The parent takes its format, channel count and rate from the first subsound actually
    // created.
    if (!sound->mWave.channels) {
      sound->mWave.format = wave.format;
      sound->mWave.channels = wave.channels;
      sound->mWave.frequency = wave.frequency;
      sound->mChannels = wave.channels;
    }
  }
  return SK_OK;
}

// MPEG uses pool 1 and every other format pool 0; each pool is made once, sized from the advanced
// settings or 32 when the setting is not positive.
SKResult SKSystem::EnsureDecoderPool(int format) {
  const int which = format == SK_FORMAT_MPEG ? 1 : 0;
  std::lock_guard<std::mutex> lock(mLock);
  if (mDecoderPools[which]) return SK_OK;
  const int count = which ? mAdvanced.maxCompressedCodecs : mAdvanced.maxADPCMCodecs;
  mDecoderPools[which] = SKDecoderPool::Create(format, count > 0 ? count : 32);
  return mDecoderPools[which] ? SK_OK : SK_ERR_MEMORY;
}

// Only mono or stereo compressed data is kept. Its bytes are read raw from the subsound's start,
// and a short read ending at end of file is accepted, with mDataBytes holding what arrived.
SKResult SKSystem::LoadCompressedData(SKSound* sound, SKCodec* codec, int subsound) {
  const SKWaveFormat& wave = sound->mWave;
  if (wave.channels < 1 || wave.channels > 2) return SK_ERR_TOOMANYCHANNELS;
  SKResult result = EnsureDecoderPool(wave.format);
  if (result != SK_OK) return result;
  // The compressed bytes are read as stored: no more than the file holds.
  if (codec->mFile && codec->mFile->GetSize() && wave.lengthBytes > codec->mFile->GetSize()) return SK_ERR_FILE_BAD;
  // A zero-length sound still gets a one-byte buffer so mData is never null after a load.
  auto* data = static_cast<unsigned char*>(SKAlloc(wave.lengthBytes ? wave.lengthBytes : 1));
  if (!data) return SK_ERR_MEMORY;
  uint32_t got = 0;
  result = codec->SetPosition(subsound, 0, SK_TIMEUNIT_RAWBYTES);
  if (result == SK_OK) result = codec->Read(data, wave.lengthBytes, &got);
  if (result != SK_OK && result != SK_ERR_FILE_EOF) {
    SKFree(data);
    return result;
  }
  std::lock_guard<std::mutex> lock(mLock);
  SKFree(sound->mData);
  sound->mData = data;
  sound->mDataBytes = got;
  sound->mStorage = SKSound::STORAGE_COMPRESSED;
  sound->mChannels = wave.channels;
  sound->mFrames = wave.lengthPCM;
  return SK_OK;
}

// Frames a sample's buffer starts with before it grows to what is decoded.
constexpr uint64_t kFirstDecodedFrames = 1 << 16;

// IMA ADPCM and MPEG stay compressed; every other format is decoded in full, to int16 for 8 and
// 16-bit PCM and to float otherwise.
SKResult SKSystem::LoadSampleData(SKSound* sound, SKCodec* codec, int subsound) {
  const SKWaveFormat& wave = sound->mWave;
  if (wave.format == SK_FORMAT_IMAADPCM || wave.format == SK_FORMAT_MPEG)
    return LoadCompressedData(sound, codec, subsound);
  const int channels = codec->mChannels > 0 ? codec->mChannels : wave.channels;
  const uint32_t frames = wave.lengthPCM;
  if (channels < 1 || channels > 8) return SK_ERR_FORMAT;
  const bool floats = wave.format != SK_FORMAT_PCM8 && wave.format != SK_FORMAT_PCM16;
  const size_t sampleBytes = floats ? sizeof(float) : sizeof(int16_t);
  if (!SKFormatFrameBytes(wave.format, channels)) return SK_ERR_FORMAT;
  // The buffer grows with the frames decoded (one spare frame past them): a
  // header may state far more frames than its data holds.
  const size_t frameBytes = sampleBytes * channels;
  // A header claiming 10,000,000 frames starts with room for 65,537 and grows only as data
  // arrives, up to the stated frames plus one.
  uint64_t capacity = std::min<uint64_t>(frames, kFirstDecodedFrames) + 1;
  void* data = SKAlloc(frameBytes * capacity);
  if (!data) return SK_ERR_MEMORY;

  SKResult result = codec->SetPosition(subsound, 0, SK_TIMEUNIT_PCM);
  // The chunk is 16384 bytes cut down to whole frames: with 6-byte frames, 16384 − 4 = 16380.
  const uint32_t chunkBytes = 16384u - 16384u % SKFormatFrameBytes(wave.format, channels);
  auto* chunk = static_cast<unsigned char*>(SKAlloc(chunkBytes));
  if (!chunk) result = SK_ERR_MEMORY;
  uint32_t decoded = 0;
  while (result == SK_OK && decoded < frames) {
    uint32_t got = 0;
    SKResult read = codec->Read(chunk, chunkBytes, &got);
    if (read != SK_OK && read != SK_ERR_FILE_EOF) {
      result = read;
      break;
    }
    uint32_t count = got / SKFormatFrameBytes(wave.format, channels);
    // A read past the header's frame count is cut to what the header allows.
    if (count > frames - decoded) count = frames - decoded;
    if (decoded + count + 1 > capacity) {
      // The capacity doubles, or grows to what is needed if that is more, and never beyond frames
      // + 1: at 65,537 with 65,000 decoded and 2,730 new, it becomes 131,074.
      capacity = std::min<uint64_t>(std::max<uint64_t>(capacity * 2, decoded + count + 1), uint64_t(frames) + 1);
      void* grown = SKRealloc(data, frameBytes * capacity);
      if (!grown) {
        result = SK_ERR_MEMORY;
        break;
      }
      data = grown;
    }
    size_t at = static_cast<size_t>(decoded) * channels;
    if (floats)
      SKConvertToFloat(chunk, wave.format, count * channels, static_cast<float*>(data) + at);
    else
      SKConvertToInt16(chunk, wave.format, count * channels, static_cast<int16_t*>(data) + at);
    decoded += count;
    // Zero bytes or end of file ends the loop, so a short file leaves decoded below the header's
    // count and mFrames reports what was decoded.
    if (!got || read == SK_ERR_FILE_EOF) break;
  }
  SKFree(chunk);
  if (result != SK_OK) {
    SKFree(data);
    return result;
  }
  if (decoded > frames) decoded = frames;
  std::lock_guard<std::mutex> lock(mLock);
  SKFree(sound->mData);
  sound->mData = data;
  sound->mStorage = floats ? SKSound::STORAGE_FLOAT : SKSound::STORAGE_INT16;
  sound->mChannels = channels;
  sound->mFrames = decoded;
  return SK_OK;
}

// If the SKStream cannot be made, the codec and file are closed here; once it exists the sound
// holds it and ReleaseSound deletes it. The loop settings reach the stream before Init so its
// first decode uses them, and Prime fills the ring on this thread before RegisterStream, so the
// stream thread meets each stream only once it is primed.
SKResult SKSystem::CreateStreamState(SKSound* sound, SKCodec* codec, SKFile* file, const SKCreateSoundInfo& info) {
  SKStream* stream = SKNew<SKStream>(sound, codec, file);
  if (!stream) {
    codec->Close();
    SKDelete(codec);
    SKFile::Close(file);
    return SK_ERR_MEMORY;
  }
  sound->mStream = stream;
  SKResult result = OpenSubsounds(sound, codec, info, true);
  if (result != SK_OK) return result;
  int initial = info.initialSubsound;
  // An out-of-range initial subsound falls back to 0.
  if (initial < 0 || initial >= codec->mNumSubsounds) initial = 0;
  // Buffer length comes from the create info, then the advanced settings, then the 400 ms default,
  // whichever is first positive.
  unsigned int milliseconds = info.decodeBufferSize > 0 ? static_cast<unsigned int>(info.decodeBufferSize)
                              : mAdvanced.defaultDecodeBufferMs > 0
                                  ? static_cast<unsigned int>(mAdvanced.defaultDecodeBufferMs)
                                  : kDefaultDecodeBufferMs;
  // The initial subsound, or the sound itself when there are none; null when the inclusion list
  // left that subsound out.
  SKSound* current = sound->mNumSubSounds ? sound->mSubSounds[initial] : sound;
  uint32_t start = 0;
  if (info.initialSeekPosition && current)
    start = current->ToFrames(info.initialSeekPosition, info.initialSeekPosType ? info.initialSeekPosType
                                                                                 : SK_TIMEUNIT_PCM);
  if (current) stream->SetLoop(current->mMode, current->mLoopCount, current->mLoopStart, current->mLoopEnd);
  result = stream->Init(milliseconds, initial, start);
  if (result != SK_OK) return result;
  result = stream->Prime();
  if (result != SK_OK) return result;
  RegisterStream(stream);
  return SK_OK;
}

// An in-flight non-blocking open is cancelled, then waited on in 1 ms sleeps until the loader
// clears mLoading. Under both locks the sound's channels are stopped, its parent's slot is cleared
// and it leaves the list. The stream is unregistered before anything is deleted, so Service never
// runs on a freed stream; subsounds are then released one by one before the stream and the sound
// go.
void SKSystem::ReleaseSound(SKSound* sound) {
  if (sound->mLoading.load()) {
    sound->mLoadCancel.Cancel();
    while (sound->mLoading.load()) SKSleep(1);
  }
  SKSound** subsounds;
  int count;
  {
    std::lock_guard<std::mutex> render(mRenderLock);
    std::lock_guard<std::mutex> lock(mLock);
    StopChannelsOf(sound);
    if (sound->mParent && sound->mIndexInParent >= 0) sound->mParent->mSubSounds[sound->mIndexInParent] = nullptr;
    sound->mParent = nullptr;
    Unlink(mSounds, sound);
    subsounds = sound->mSubSounds;
    count = sound->mNumSubSounds;
  }
  if (sound->mStream) UnregisterStream(sound->mStream);
  for (int i = 0; i < count; ++i) {
    if (SKSound* sub = subsounds[i]) ReleaseSound(sub);
  }
  SKDelete(sound->mStream);
  sound->mStream = nullptr;
  SKDelete(sound);
}

// Streams and loaders.

void SKSystem::StartThreads() {
  mStreamWake = new USSemaphore;
  mStreamThread = new USThread;
  mStreamThread->SetName(USHashedString("SK Stream"));
  mStreamThread->Start(&SKSystem::StreamMain, this, static_cast<uint32_t>(mAdvanced.stackSizeStream));
}

// Returns at once when no stream thread exists. Stop marks the thread, Signal wakes it from its
// wait, and Join waits for it to end.
void SKSystem::StopThreads() {
  if (!mStreamThread) return;
  mStreamThread->Stop();
  mStreamWake->Signal();
  mStreamThread->Join();
  delete mStreamThread;
  delete mStreamWake;
  mStreamThread = nullptr;
  mStreamWake = nullptr;
}

// Each pass services every registered stream under the stream list lock; Service is called before
// the OR so no stream is skipped once another reports work. When none wants more soon, the thread
// waits on mStreamWake with a timeout of 5 before the next pass.
void SKSystem::StreamMain(void* param, USThread* thread) {
  auto* self = static_cast<SKSystem*>(param);
  while (thread->IsStateRunning()) {
    bool busy = false;
    {
      std::lock_guard<std::mutex> lock(self->mStreamsLock);
      for (int i = 0; i < self->mNumStreams; ++i) busy = self->mStreams[i]->Service() || busy;
    }
    if (!busy) self->mStreamWake->Wait(5);
  }
}

// Spins in 1 ms sleeps until the loader threads have finished every queued non-blocking open.
void SKSystem::FinishOpens() {
  while (mPendingOpens.load() > 0) SKSleep(1);
}

// Services each stream until it reports no more work, so every ring is as full as it will get
// before the block is mixed.
void SKSystem::FillStreams() {
  std::lock_guard<std::mutex> lock(mStreamsLock);
  for (int i = 0; i < mNumStreams; ++i) {
    while (mStreams[i]->Service()) {
    }
  }
}

// The list grows by doubling from 8 entries; a failed grow leaves the stream out of the list.
void SKSystem::RegisterStream(SKStream* stream) {
  std::lock_guard<std::mutex> lock(mStreamsLock);
  if (mNumStreams == mStreamCapacity) {
    int capacity = mStreamCapacity ? mStreamCapacity * 2 : 8;
    auto** grown = static_cast<SKStream**>(SKRealloc(mStreams, sizeof(SKStream*) * capacity));
    if (!grown) return;
    mStreams = grown;
    mStreamCapacity = capacity;
  }
  mStreams[mNumStreams++] = stream;
}

void SKSystem::UnregisterStream(SKStream* stream) {
  std::lock_guard<std::mutex> lock(mStreamsLock);
  for (int i = 0; i < mNumStreams; ++i) {
    if (mStreams[i] != stream) continue;
    // The tail is shifted down so the remaining streams keep their order.
    std::memmove(mStreams + i, mStreams + i + 1, sizeof(SKStream*) * (mNumStreams - i - 1));
    --mNumStreams;
    return;
  }
}

SKResult SKSystem::getLoaderThread(int index, SKLoaderThread** thread) {
  if (!thread || index < 0 || index >= kLoaderThreads) return SK_ERR_INVALID_PARAM;
  if (!mInitialised) return SK_ERR_UNINITIALIZED;
  std::lock_guard<std::mutex> lock(mLoaderLock);
  // Each loader thread is created on first request and lives until close().
  if (!mLoaders[index]) {
    mLoaders[index] = SKNew<SKLoaderThread>(this, index);
    if (!mLoaders[index]) return SK_ERR_MEMORY;
  }
  *thread = mLoaders[index];
  return SK_OK;
}

SKLoaderThread::SKLoaderThread(SKSystem* system, int index)
    : mSystem(system), mIndex(index), mThread(new USThread), mWake(new USSemaphore) {
  char name[32];
  std::snprintf(name, sizeof(name), "SK Loader %d", index);
  mThread->SetName(USHashedString(name));
  mThread->Start(&SKLoaderThread::Main, this, static_cast<uint32_t>(system->mAdvanced.stackSizeLoader));
}

// After Stop and Signal, the thread's exit path fails every job still queued before Join returns.
SKLoaderThread::~SKLoaderThread() {
  mThread->Stop();
  mWake->Signal();
  mThread->Join();
  delete mThread;
  delete mWake;
}

SKResult SKLoaderThread::setCallback(Callback callback, void* userData) {
  std::lock_guard<std::mutex> lock(mLock);
  mCallback = callback;
  mCallbackData = userData;
  return SK_OK;
}

SKResult SKLoaderThread::wake() {
  mWake->Signal();
  return SK_OK;
}

void SKLoaderThread::Queue(Job* job) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Walks to the tail so jobs open in the order they were queued; the wake is signalled after
    // the lock is released.
    Job** tail = &mJobs;
    while (*tail) tail = &(*tail)->next;
    *tail = job;
  }
  mWake->Signal();
}

// Each wake drains the whole queue, taking one job at a time under the lock and opening it without
// the lock held; the user callback then runs once per wake, not once per job. On a wake without
// running state the loop ends and queued jobs are failed.
void SKLoaderThread::Main(void* param, USThread* thread) {
  auto* self = static_cast<SKLoaderThread*>(param);
  for (;;) {
    self->mWake->Wait();
    if (!thread->IsStateRunning()) break;
    for (;;) {
      Job* job;
      {
        std::lock_guard<std::mutex> lock(self->mLock);
        job = self->mJobs;
        if (job) self->mJobs = job->next;
      }
      if (!job) break;
      SKSound* sound = job->sound;
      // The non-blocking flag is cleared so OpenSound does the work here instead of queueing
      // again.
      SKResult result = self->mSystem->OpenSound(sound, job->memory ? static_cast<const char*>(job->memory) : job->name,
                                                 job->mode & ~SK_NONBLOCKING, job->info);
      // The result and state are stored before mLoading drops, because ReleaseSound waits on
      // mLoading and may free the sound right after.
      sound->mOpenResult = result;
      sound->mOpenState.store(result == SK_OK ? SK_OPENSTATE_READY : SK_OPENSTATE_ERROR);
      sound->mLoading.store(false);
      --self->mSystem->mPendingOpens;
      SKFree(job->name);
      SKFree(job->inclusion);
      SKFree(job->key);
      SKDelete(job);
    }
    Callback callback;
    void* data;
    {
      std::lock_guard<std::mutex> lock(self->mLock);
      callback = self->mCallback;
      data = self->mCallbackData;
    }
    if (callback) callback(data);
  }
  std::lock_guard<std::mutex> lock(self->mLock);
  while (Job* job = self->mJobs) {
    self->mJobs = job->next;
    // Jobs left at shutdown fail with the disk-ejected code and are counted off mPendingOpens, so
    // FinishOpens does not wait on them.
    job->sound->mOpenResult = SK_ERR_FILE_DISKEJECTED;
    job->sound->mOpenState.store(SK_OPENSTATE_ERROR);
    job->sound->mLoading.store(false);
    --self->mSystem->mPendingOpens;
    SKFree(job->name);
    SKFree(job->inclusion);
    SKFree(job->key);
    SKDelete(job);
  }
}

// Groups, DSP units, reverbs.

SKResult SKSystem::createChannelGroup(const char* name, SKChannelGroup** group) {
  // Each group gets its own mixer head unit and becomes a child of the master; if either
  // allocation or the attach fails, both objects are freed.
  if (!group) return SK_ERR_INVALID_PARAM;
  *group = nullptr;
  if (!mInitialised) return SK_ERR_UNINITIALIZED;
  SKDSP* head = SKNew<SKDSP>(this, SK_DSP_TYPE_MIXER);
  SKChannelGroup* created = head ? SKNew<SKChannelGroup>(this, head) : nullptr;
  if (created && name) created->mName = SKStrDup(name);
  if (!created || (name && !created->mName)) {
    SKDelete(created);
    SKDelete(head);
    return SK_ERR_MEMORY;
  }
  std::lock_guard<std::mutex> render(mRenderLock);
  std::lock_guard<std::mutex> lock(mLock);
  if (mMaster->AddChild(created) != SK_OK) {
    SKDelete(created);
    SKDelete(head);
    return SK_ERR_MEMORY;
  }
  Link(mGroups, created);
  Link(mDSPs, head);
  *group = created;
  return SK_OK;
}

SKResult SKSystem::getMasterChannelGroup(SKChannelGroup** group) {
  if (!group) return SK_ERR_INVALID_PARAM;
  *group = mMaster;
  return mMaster ? SK_OK : SK_ERR_UNINITIALIZED;
}

// Children move to this group's parent, or to the master when it has none, and channels routed
// here follow them. Units are removed and both the group and its head are unlinked under both
// locks, then deleted outside them.
void SKSystem::ReleaseGroup(SKChannelGroup* group) {
  {
    std::lock_guard<std::mutex> render(mRenderLock);
    std::lock_guard<std::mutex> lock(mLock);
    SKChannelGroup* parent = group->mParent ? group->mParent : mMaster;
    while (group->mNumChildren) {
      // The loop ends only because each AddChild or RemoveChild takes the first child out of this
      // group.
      if (parent->AddChild(group->mChildren[0]) != SK_OK) group->RemoveChild(group->mChildren[0]);
    }
    for (int i = 0; i < mNumChannels; ++i) {
      if (mChannels[i].group == group) mChannels[i].group = parent;
    }
    if (group->mParent) group->mParent->RemoveChild(group);
    while (group->mNumUnits) group->RemoveUnit(group->mUnits[0]);
    Unlink(mGroups, group);
    Unlink(mDSPs, group->mHead);
  }
  SKDelete(group->mHead);
  SKDelete(group);
}

SKResult SKSystem::createDSPByType(int type, SKDSP** dsp) {
  if (!dsp) return SK_ERR_INVALID_PARAM;
  *dsp = nullptr;
  if (!mInitialised) return SK_ERR_UNINITIALIZED;
  int count = 0;
  // The mixer type is kept for group heads, and a type without a parameter table is unsupported.
  if (type == SK_DSP_TYPE_MIXER || !SKDSPParameterTable(type, &count)) return SK_ERR_UNSUPPORTED;
  SKDSP* created = SKNew<SKDSP>(this, type);
  if (!created) return SK_ERR_MEMORY;
  std::lock_guard<std::mutex> lock(mLock);
  Link(mDSPs, created);
  *dsp = created;
  return SK_OK;
}

void SKSystem::ReleaseDSP(SKDSP* dsp) {
  // Head units are freed only with their group.
  if (dsp->mHeadOf) return;
  {
    std::lock_guard<std::mutex> render(mRenderLock);
    std::lock_guard<std::mutex> lock(mLock);
    for (int i = 0; i < mNumChannels; ++i) {
      // Channels playing this unit are stopped before it leaves its owner's chain and is deleted.
      if (mChannels[i].phase != ChannelState::FREE && mChannels[i].dsp == dsp) StopSlot(i);
    }
    if (dsp->mOwner) dsp->mOwner->RemoveUnit(dsp);
    Unlink(mDSPs, dsp);
  }
  SKDelete(dsp);
}

SKResult SKSystem::createReverb(SKReverb3D** reverb) {
  if (!reverb) return SK_ERR_INVALID_PARAM;
  *reverb = nullptr;
  if (!mInitialised) return SK_ERR_UNINITIALIZED;
  SKReverb3D* created = SKNew<SKReverb3D>(this);
  if (!created) return SK_ERR_MEMORY;
  std::lock_guard<std::mutex> lock(mLock);
  Link(mReverbs, created);
  *reverb = created;
  return SK_OK;
}

void SKSystem::ReleaseReverb(SKReverb3D* reverb) {
  // The mixer runs the reverb's tank under the render lock.
  std::lock_guard<std::mutex> render(mRenderLock);
  {
    std::lock_guard<std::mutex> lock(mLock);
    Unlink(mReverbs, reverb);
  }
  SKDelete(reverb);
}

// Plug-ins.

SKResult SKSystem::getNumPlugins(int type, int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  switch (type) {
    case SK_PLUGINTYPE_DSP:
      *count = kNumDSPPlugins;
      return SK_OK;
    case SK_PLUGINTYPE_CODEC:
      *count = SKCodecRegistry::Get().Count();
      return SK_OK;
    case SK_PLUGINTYPE_OUTPUT:
      *count = 0;
      return SK_OK;
    default:
      return SK_ERR_INVALID_PARAM;
  }
}

SKResult SKSystem::getPluginHandle(int type, int index, unsigned int* handle) {
  if (!handle) return SK_ERR_INVALID_PARAM;
  int count = 0;
  SKResult result = getNumPlugins(type, &count);
  if (result != SK_OK) return result;
  // The type is checked first through getNumPlugins, so an unknown type fails before the index is
  // looked at.
  if (index < 0 || index >= count) return SK_ERR_INVALID_PARAM;
  *handle = static_cast<unsigned int>(type) << kPluginTypeShift | static_cast<unsigned int>(index);
  return SK_OK;
}

SKResult SKSystem::getPluginInfo(unsigned int handle, int* type, char* name, int nameLength, unsigned int* version) {
  const int kind = static_cast<int>(handle >> kPluginTypeShift);
  // The low 12 bits are the index; masking means it can never come out negative.
  const int index = static_cast<int>(handle & ((1u << kPluginTypeShift) - 1));
  int count = 0;
  if (getNumPlugins(kind, &count) != SK_OK || index >= count) return SK_ERR_INVALID_PARAM;
  if (type) *type = kind;
  const char* text = kind == SK_PLUGINTYPE_DSP ? kDSPPluginNames[index] : SKCodecRegistry::Get().At(index)->name;
  if (name && nameLength > 0) SKStrCopy(name, text, static_cast<size_t>(nameLength));
  // DSP plugins report one fixed version; codec plugins report their registry entry's.
  if (version) *version = kind == SK_PLUGINTYPE_DSP ? 0x00010000u : SKCodecRegistry::Get().At(index)->version;
  return SK_OK;
}

SKResult SKSystem::loadPlugin(const char*, unsigned int* handle) {
  if (handle) *handle = 0;
  return SK_ERR_UNSUPPORTED;
}

SKResult SKSystem::createDSPByPlugin(unsigned int handle, SKDSP** dsp) {
  if (!dsp) return SK_ERR_INVALID_PARAM;
  *dsp = nullptr;
  const int kind = static_cast<int>(handle >> kPluginTypeShift);
  const int index = static_cast<int>(handle & ((1u << kPluginTypeShift) - 1));
  // Only DSP handles whose index is in the table are accepted; the index maps to the unit type at
  // the same position.
  if (kind != SK_PLUGINTYPE_DSP || index >= kNumDSPPlugins) return SK_ERR_DSP_NOTFOUND;
  return createDSPByType(kDSPPlugins[index], dsp);
}

// Settings.

SKResult SKSystem::setOutput(int output) {
  // Output, driver, speaker mode, software format and buffer size can only change before init.
  if (mInitialised) return SK_ERR_INITIALIZED;
  if (output < SK_OUTPUT_AUTODETECT || output > SK_OUTPUT_WAVWRITER_NRT) return SK_ERR_INVALID_PARAM;
  mOutputType = output;
  return SK_OK;
}

SKResult SKSystem::getOutput(int* output) {
  return SKAnswer(output, mOutputType);
}

SKResult SKSystem::getNumDrivers(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = SKOutput::NumDrivers(mOutputType);
  return SK_OK;
}

SKResult SKSystem::getDriverInfo(int id, char* name, int nameLength) {
  return SKOutput::DriverName(mOutputType, id, name, nameLength);
}

SKResult SKSystem::getDriverCaps(int id, uint32_t* caps, int* minFrequency, int* maxFrequency, int* speakerMode) {
  int count = SKOutput::NumDrivers(mOutputType);
  if (id < 0 || id >= count) return SK_ERR_INVALID_PARAM;
  // The caps are fixed values for any driver index in range.
  if (caps) *caps = SK_CAPS_NONE;
  if (minFrequency) *minFrequency = 8000;
  if (maxFrequency) *maxFrequency = 192000;
  if (speakerMode) *speakerMode = SK_SPEAKERMODE_STEREO;
  return SK_OK;
}

SKResult SKSystem::setDriver(int driver) {
  if (mInitialised) return SK_ERR_INITIALIZED;
  if (driver < 0) return SK_ERR_INVALID_PARAM;
  mDriver = driver;
  return SK_OK;
}

SKResult SKSystem::getDriver(int* driver) {
  return SKAnswer(driver, mDriver);
}

SKResult SKSystem::setSpeakerMode(int mode) {
  if (mInitialised) return SK_ERR_INITIALIZED;
  if (mode < SK_SPEAKERMODE_RAW || mode > SK_SPEAKERMODE_7POINT1) return SK_ERR_INVALID_PARAM;
  mSpeakerMode = mode;
  return SK_OK;
}

SKResult SKSystem::getSpeakerMode(int* mode) {
  return SKAnswer(mode, mSpeakerMode);
}

SKResult SKSystem::setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler,
                                     int bits) {
  if (mInitialised) return SK_ERR_INITIALIZED;
  if (rate < 8000 || rate > 192000 || maxInputChannels < 0 || maxInputChannels > 16 || outputChannels < 0)
    return SK_ERR_INVALID_PARAM;
  mRate = rate;
  mFormat = format;
  mOutputChannels = outputChannels;
  // A max input channel count of 0 keeps the current value.
  if (maxInputChannels > 0) mMaxInputChannels = maxInputChannels;
  mResampler = resampler;
  mBits = bits;
  return SK_OK;
}

SKResult SKSystem::getSoftwareFormat(int* rate, int* format, int* outputChannels, int* maxInputChannels,
                                     int* resampler, int* bits) {
  if (rate) *rate = mRate;
  if (format) *format = mFormat;
  if (outputChannels) *outputChannels = mOutputChannels;
  if (maxInputChannels) *maxInputChannels = mMaxInputChannels;
  if (resampler) *resampler = mResampler;
  if (bits) *bits = mBits;
  return SK_OK;
}

SKResult SKSystem::setDSPBufferSize(unsigned int length, int count) {
  if (mInitialised) return SK_ERR_INITIALIZED;
  // The length must lie in 64..16384 and at least two buffers are needed.
  if (length < 64 || length > 16384 || count < 2) return SK_ERR_INVALID_PARAM;
  mBufferLength = length;
  mBufferCount = count;
  return SK_OK;
}

SKResult SKSystem::getDSPBufferSize(unsigned int* length, int* count) {
  if (length) *length = mBufferLength;
  if (count) *count = mBufferCount;
  return SK_OK;
}

SKResult SKSystem::setAdvancedSettings(const SKAdvancedSettings* settings) {
  if (!settings || settings->cbSize != static_cast<int>(sizeof(SKAdvancedSettings))) return SK_ERR_INVALID_PARAM;
  // The settings are stored as given; zero fields mean defaults, which are filled in only when
  // read back.
  mAdvanced = *settings;
  return SK_OK;
}

SKResult SKSystem::getAdvancedSettings(SKAdvancedSettings* settings) {
  if (!settings || settings->cbSize != static_cast<int>(sizeof(SKAdvancedSettings))) return SK_ERR_INVALID_PARAM;
  *settings = mAdvanced;
  // The reported defaults match what the code uses: 32 decoders per pool in EnsureDecoderPool and
  // the 400 ms buffer in CreateStreamState.
  if (!settings->maxCompressedCodecs) settings->maxCompressedCodecs = 32;
  if (!settings->maxADPCMCodecs) settings->maxADPCMCodecs = 32;
  if (!settings->max3DReverbs) settings->max3DReverbs = 64;
  if (!settings->loaderRequestPoolSize) settings->loaderRequestPoolSize = 64;
  if (!settings->defaultDecodeBufferMs) settings->defaultDecodeBufferMs = kDefaultDecodeBufferMs;
  if (!settings->musicCacheDelayMs) settings->musicCacheDelayMs = 400;
  if (settings->distanceFilterCenterFreq <= 0.0f) settings->distanceFilterCenterFreq = 1500.0f;
  return SK_OK;
}

SKResult SKSystem::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) {
  // The negated comparisons also reject NaN, which fails every comparison.
  if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f)) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mLock);
  mDopplerScale = dopplerScale;
  mDistanceFactor = distanceFactor;
  mRolloffScale = rolloffScale;
  return SK_OK;
}

SKResult SKSystem::get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale) {
  std::lock_guard<std::mutex> lock(mLock);
  if (dopplerScale) *dopplerScale = mDopplerScale;
  if (distanceFactor) *distanceFactor = mDistanceFactor;
  if (rolloffScale) *rolloffScale = mRolloffScale;
  return SK_OK;
}

SKResult SKSystem::set3DNumListeners(int count) {
  if (count < 1 || count > kMaxListeners) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mLock);
  mNumListeners = count;
  return SK_OK;
}

SKResult SKSystem::get3DNumListeners(int* count) {
  return SKAnswer(count, mNumListeners);
}

SKResult SKSystem::set3DListenerAttributes(int listener, const SKVector* position, const SKVector* velocity,
                                           const SKVector* forward, const SKVector* up) {
  // The index is checked against the maximum, not the current listener count; null vectors leave
  // those fields as they are.
  if (listener < 0 || listener >= kMaxListeners) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mLock);
  Listener& target = mListeners[listener];
  if (position) target.position = *position;
  if (velocity) target.velocity = *velocity;
  if (forward) target.forward = *forward;
  if (up) target.up = *up;
  return SK_OK;
}

SKResult SKSystem::get3DListenerAttributes(int listener, SKVector* position, SKVector* velocity, SKVector* forward,
                                           SKVector* up) {
  if (listener < 0 || listener >= kMaxListeners) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mLock);
  const Listener& source = mListeners[listener];
  if (position) *position = source.position;
  if (velocity) *velocity = source.velocity;
  if (forward) *forward = source.forward;
  if (up) *up = source.up;
  return SK_OK;
}

SKResult SKSystem::set3DSpeakerPosition(int speaker, float x, float y, bool active) {
  if (speaker < 0 || speaker >= SK_SPEAKER_MAX) return SK_ERR_INVALID_PARAM;
  mSpeakerX[speaker] = x;
  mSpeakerY[speaker] = y;
  mSpeakerActive[speaker] = active;
  return SK_OK;
}

SKResult SKSystem::get3DSpeakerPosition(int speaker, float* x, float* y, bool* active) {
  if (speaker < 0 || speaker >= SK_SPEAKER_MAX) return SK_ERR_INVALID_PARAM;
  if (x) *x = mSpeakerX[speaker];
  if (y) *y = mSpeakerY[speaker];
  if (active) *active = mSpeakerActive[speaker];
  return SK_OK;
}

SKResult SKSystem::setStreamBufferSize(unsigned int size, unsigned int unit) {
  if (!size || (unit != SK_TIMEUNIT_MS && unit != SK_TIMEUNIT_PCM && unit != SK_TIMEUNIT_PCMBYTES &&
                unit != SK_TIMEUNIT_RAWBYTES))
    return SK_ERR_INVALID_PARAM;
  mStreamBufferSize = size;
  mStreamBufferUnit = unit;
  return SK_OK;
}

SKResult SKSystem::getStreamBufferSize(unsigned int* size, unsigned int* unit) {
  if (size) *size = mStreamBufferSize;
  if (unit) *unit = mStreamBufferUnit;
  return SK_OK;
}

SKResult SKSystem::setFileSystem(SKFileOpenCallback open, SKFileCloseCallback close, SKFileReadCallback read,
                                 SKFileSeekCallback seek, int blockAlign) {
  // An open callback needs close, read and seek as well; a null open makes OpenSound use its own
  // file access, and block alignment defaults to 2048.
  if (open && (!close || !read || !seek)) return SK_ERR_INVALID_PARAM;
  mFileCallbacks.open = open;
  mFileCallbacks.close = close;
  mFileCallbacks.read = read;
  mFileCallbacks.seek = seek;
  mFileCallbacks.blockAlign = blockAlign > 0 ? blockAlign : 2048;
  return SK_OK;
}

SKResult SKSystem::getFileSystem(SKFileCallbacks* callbacks) {
  return SKAnswer(callbacks, mFileCallbacks);
}

SKResult SKSystem::setCallback(SKSystemCallback callback) {
  mCallback = callback;
  return SK_OK;
}

SKResult SKSystem::setCaptureCallback(SKCaptureCallback callback, void* userData) {
  std::lock_guard<std::mutex> lock(mLock);
  mCaptureCallback = callback;
  mCaptureData = userData;
  return SK_OK;
}

SKResult SKSystem::setFormatAcceptCallback(SKFormatAcceptCallback callback) {
  mAcceptFormat = callback;
  return SK_OK;
}

SKResult SKSystem::setUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult SKSystem::getUserData(void** data) {
  return SKAnswer(data, mUserData);
}

SKResult SKSystem::getDSPClock(unsigned int* high, unsigned int* low) {
  uint64_t clock = mClock.load();
  // The 64-bit sample clock is split in two: 0x100000010 gives 1 high and 16 low.
  if (high) *high = static_cast<unsigned int>(clock >> 32);
  if (low) *low = static_cast<unsigned int>(clock);
  return SK_OK;
}

uint64_t SKSystem::getDSPClock64() {
  return mClock.load();
}

SKResult SKSystem::getHardwareChannels(int* num2D, int* num3D, int* total) {
  // The kit has no hardware channels, so every count is zero.
  if (num2D) *num2D = 0;
  if (num3D) *num3D = 0;
  if (total) *total = 0;
  return SK_OK;
}

SKResult SKSystem::getGeometryOcclusion(const SKVector* listener, const SKVector* source, float* direct,
                                        float* reverb) {
  if (!listener || !source) return SK_ERR_INVALID_PARAM;
  // The kit has no geometry, so both occlusion values are always zero.
  if (direct) *direct = 0.0f;
  if (reverb) *reverb = 0.0f;
  return SK_OK;
}

SKResult SKSystem::setReverbProperties(const SKReverbProperties* properties) {
  if (!properties || properties->Instance < 0 || properties->Instance >= kReverbInstances)
    return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mLock);
  // The copy stored is sanitized, and the slot is marked set; reading an instance fails until it
  // has been set once.
  mReverb[properties->Instance] = *properties;
  SKSanitizeReverbProperties(&mReverb[properties->Instance]);
  mReverbSet[properties->Instance] = true;
  return SK_OK;
}

SKResult SKSystem::getReverbProperties(SKReverbProperties* properties) {
  if (!properties || properties->Instance < 0 || properties->Instance >= kReverbInstances)
    return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mLock);
  if (!mReverbSet[properties->Instance]) return SK_ERR_REVERB_INSTANCE;
  *properties = mReverb[properties->Instance];
  return SK_OK;
}

SKResult SKSystem::setReverbAmbientProperties(const SKReverbProperties* properties) {
  if (!properties) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mLock);
  mAmbientReverb = *properties;
  SKSanitizeReverbProperties(&mAmbientReverb);
  return SK_OK;
}

SKResult SKSystem::getReverbAmbientProperties(SKReverbProperties* properties) {
  if (!properties) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mLock);
  *properties = mAmbientReverb;
  return SK_OK;
}

// Tallies memory under mLock: the system and its channel array, root sounds only (subsounds are
// not passed on their own), groups and the master, standalone DSP units (group heads are skipped)
// and reverbs. The total is filtered by the requested memory and event bits.
SKResult SKSystem::getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used,
                                 SKMemoryTracker* details) {
  SKMemoryTracker tracker;
  {
    std::lock_guard<std::mutex> lock(mLock);
    tracker.Add(SK_MEMBITS_SYSTEM, sizeof(SKSystem) + sizeof(ChannelState) * mNumChannels);
    for (SKSound* sound = mSounds; sound; sound = sound->mNextInSystem) {
      if (!sound->mParent) sound->AddMemoryUsed(tracker);
    }
    for (SKChannelGroup* group = mGroups; group; group = group->mNextInSystem) group->AddMemoryUsed(tracker);
    if (mMaster) mMaster->AddMemoryUsed(tracker);
    for (SKDSP* dsp = mDSPs; dsp; dsp = dsp->mNextInSystem) {
      if (!dsp->mHeadOf) tracker.Add(SK_MEMBITS_DSP, sizeof(SKDSP));
    }
    for (SKReverb3D* reverb = mReverbs; reverb; reverb = reverb->mNextInSystem)
      tracker.Add(SK_MEMBITS_REVERB, sizeof(SKReverb3D));
  }
  if (used) *used = tracker.Total(memoryBits, eventBits);
  if (details) *details = tracker;
  return SK_OK;
}
