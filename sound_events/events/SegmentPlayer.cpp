/*
 * Plays a sequence of music segments on a ring of SegmentInstance objects, each with one
 * SampleInstance that supplies its sound from a game callback, a loaded bank or a stream.
 * SegmentPlayer::Update reads the DSP clock, advances any fade, and then UpdateRing updates each
 * instance in ring order. It drops finished instances from the head and appends the next chosen
 * segment at the last instance's next sync point. An instance moves from Create and Start to
 * ZERO_LENGTH, WAITING or SCHEDULED, is scheduled once its sample is open, and goes on to PLAYING,
 * STOPPED and DONE. All times are mixer samples on the kit's DSP clock. A shared MusicTimeline
 * lets a later segment join at the offset the timeline has reached.
 */
#include "SegmentPlayer.h"

#include "Composition.h"
#include "EventSystem.h"
#include "MusicSystem.h"
#include "SKChannelGroup.h"
#include "SKMemory.h"
#include "SKSound.h"
#include "SKSystem.h"
#include "SoundBank.h"

#include <cmath>

namespace {

uint64_t Later(uint64_t a, uint64_t b) {
  return a > b ? a : b;
}

bool GameSuppliesSamples() {
  EventSystem* system = EventSystem::Instance();
  return system && (system->InitFlags() & ES_INIT_GAME_SUPPLIES_WAVES);
}

}  // namespace

// Samples.

SKResult SampleInstance::Prepare(SegmentPlayer& player, unsigned int offsetMs) {
  // There are three sample sources: the game through the callback, a loaded bank subsound, or a
  // stream opened from the bank's path.
  if (GameSuppliesSamples()) {
    MusicSampleInfo info{segment, sampleIndex, fileName};
    SKSound* sound = nullptr;
    if (!player.Engine()->HasCallback()) return SK_ERR_MUSIC_NOCALLBACK;
    SKResult result = player.Notify(MusicEngine::CALLBACK_CREATE_SAMPLE, &info, &sound);
    if (result != SK_OK) return result;
    // A callback that succeeds without giving a sound is treated as an invalid handle.
    if (!sound) return SK_ERR_INVALID_HANDLE;
    mSound = sound;
    mSupplied = true;
  } else if (mBank && !mBank->IsStreamBank()) {
    // Only this instance's subsound is loaded.
    SKResult result = mBank->LoadSubsounds(0, &subsound, 1);
    if (result != SK_OK) return result;
    mLoaded = true;
  } else if (mBank) {
    // The offset is kept so the stream opens already seeked to where the segment joins.
    mOffsetMs = offsetMs;
    SKResult result = OpenStream(player, mBank->CurrentPath());
    if (result != SK_OK) return result;
  }
  mPrepared = true;
  return SK_OK;
}

SKResult SampleInstance::OpenStream(SegmentPlayer& player, const char* path) {
  // Any earlier stream is released first, because recovery reopens through this call.
  if (mStream) mStream->release();
  mStream = nullptr;
  mStreamPath = path;
  SKCreateSoundInfo info;
  info.initialSubsound = subsound;
  info.suggestedSoundType = SK_SOUND_TYPE_BANK;
  info.encryptionKey = mBank->Key();
  info.initialSeekPosition = mOffsetMs;
  info.initialSeekPosType = SK_TIMEUNIT_MS;
  // Opened a look-ahead before the segment starts; the poll sees it ready.
  uint32_t mode = SK_NONBLOCKING | SK_2D | SK_SOFTWARE | SK_LOOP_OFF | SK_IGNORETAGS;
  // SK_LOWMEM is added unless sample names are to be kept.
  if (!(EventSystem::Instance()->InitFlags() & ES_INIT_KEEP_SAMPLE_NAMES)) mode |= SK_LOWMEM;
  return player.Kit()->createStream(path, mode, &info, &mStream);
}

SKResult SampleInstance::RecoverStream(SegmentPlayer& player, SKResult failure, bool* starving) {
  if (failure == SK_ERR_FILE_NOTFOUND) {
    // Once more under the bank's second name; missing there too, the music goes on without it.
    const char* second = mBank->CurrentAlternatePath();
    // The alternate path is tried once. Comparing with the current path stops a second attempt
    // from looping on the same name.
    if (second && mStreamPath != second) return OpenStream(player, second);
    DropSample();
    return failure;
  }
  if (failure == SK_ERR_FILE_DISKEJECTED) {
    *starving = true;
    return OpenStream(player, mStreamPath);
  }
  // An invalid position drops the sample and lets the music continue silently. Any other failure
  // is returned.
  if (failure != SK_ERR_INVALID_POSITION) return failure;
  DropSample();
  return SK_OK;
}

void SampleInstance::DropSample() {
  if (mStream) mStream->release();
  mStream = nullptr;
  // Clearing the bank makes Poll and Play treat the instance as having no sample.
  mBank = nullptr;
}

SKResult SampleInstance::Poll(SegmentPlayer& player, int* openState, bool* starving) {
  *openState = 0;
  *starving = false;
  // An instance with no sample source is always reported ready.
  if (!mBank && !mSupplied) return SK_OK;
  // The sound handle is fetched lazily, once the stream reports ready or the bank can lend its
  // sound.
  if (mPrepared && !mSound) {
    if (mStream) {
      SKOpenState state = SK_OPENSTATE_LOADING;
      SKResult result = mStream->getOpenState(&state);
      if (result != SK_OK) {
        result = RecoverStream(player, result, starving);
        // If recovery dropped the sample, Poll returns here with openState still 0, that is,
        // ready.
        if (result != SK_OK || !mBank) return result;
      } else if (state == SK_OPENSTATE_READY) {
        mStream->getSubSound(subsound, &mSound);
      }
    } else if (mBank) {
      SKSound* bankSound = nullptr;
      if (mBank->LendSound(0, &bankSound) == SK_OK && bankSound) bankSound->getSubSound(subsound, &mSound);
      if (mSound) {
        uint32_t mode = 0;
        mSound->getMode(&mode);
        // Looping is forced off so the segment's sample plays once.
        mSound->setMode((mode & ~SK_LOOP_MASK) | SK_LOOP_OFF);
      }
    }
  }
  if (!mSound) {
    *openState = 1;
    return SK_OK;
  }
  SKOpenState state = SK_OPENSTATE_READY;
  SKResult result = mSound->getOpenState(&state, nullptr, starving);
  if (result != SK_OK) return result;
  // A stream must be READY. A bank sound may also report PLAYING and still count as ready.
  bool ready = state == SK_OPENSTATE_READY || (!mStream && state == SK_OPENSTATE_PLAYING);
  *openState = ready ? 0 : 1;
  return SK_OK;
}

SKResult SampleInstance::Play(SegmentPlayer& player) {
  MusicChannelInfo info{segment, theme};
  // Without a sample, only the channel-created notification is sent, with a null channel.
  if (!mBank && !mSupplied) return player.Notify(MusicEngine::CALLBACK_CHANNEL_CREATED, &info, nullptr);
  if (!mSound) return SK_ERR_NOTREADY;
  SKOpenState state = SK_OPENSTATE_READY;
  mSound->getOpenState(&state);
  if (state != SK_OPENSTATE_READY && (mStream || state != SK_OPENSTATE_PLAYING)) return SK_ERR_NOTREADY;
  float frequency = 0.0f, volume = 1.0f, pan = 0.0f;
  int priority = 0;
  mSound->getDefaults(&frequency, &volume, &pan, &priority);
  // The sound's frequency, volume and pan are kept, but its priority is set to 0.
  mSound->setDefaults(frequency, volume, pan, 0);
  // The channel starts paused so that settings, group, position and start delay are all applied
  // before it is heard.
  SKResult result = player.Kit()->playSound(SK_CHANNEL_FREE, mSound, true, &mChannel);
  if (result != SK_OK) return result;
  result = player.Settings()->ApplyToChannel(mChannel);
  if (result == SK_OK) result = mChannel.setChannelGroup(player.Group());
  if (result == SK_OK && !mStream && offset) {
    unsigned int length = 0;
    mSound->getLength(&length, SK_TIMEUNIT_MS);
    // The offset in mixer samples becomes milliseconds, for example 24000 at 48000 Hz gives 500
    // ms. It is clamped to length - 1. Streams skip this step because they were opened already
    // seeked.
    unsigned int ms = static_cast<unsigned int>(offset * 1000 / player.Rate());
    result = mChannel.setPosition(length && ms >= length ? length - 1 : ms, SK_TIMEUNIT_MS);
  }
  // The start delay is on the DSP clock: the audible start is virtualStart plus offset.
  if (result == SK_OK) result = mChannel.setStartDelay(start + offset);
  // If the player is paused, the channel is left paused until SetPaused(false).
  if (result == SK_OK && !player.Paused()) result = mChannel.setPaused(false);
  if (result != SK_OK) {
    // On any failure the channel is stopped and its handle cleared.
    mChannel.stop();
    mChannel = SKChannel();
    return result;
  }
  return player.Notify(MusicEngine::CALLBACK_CHANNEL_CREATED, &info, &mChannel);
}

void SampleInstance::Release(SegmentPlayer& player) {
  if (!mChannel.isNull()) mChannel.stop();
  mChannel = SKChannel();
  // A supplied sound is handed back through the callback and a loaded subsound is returned to its
  // bank. After this, all handles and flags are cleared.
  if (mSupplied && mSound) {
    MusicSampleInfo info{segment, sampleIndex, fileName};
    player.Notify(MusicEngine::CALLBACK_RELEASE_SAMPLE, &info, mSound);
  } else if (mLoaded) {
    mBank->ReleaseSubsounds(&subsound, 1);
  }
  if (mStream) mStream->release();
  mStream = mSound = nullptr;
  mLoaded = mSupplied = mPrepared = false;
  if (selector) selector->Release();
  selector = nullptr;
}

// Segment instances.

SKResult SegmentInstance::Create(SegmentPlayer&, MusicSegment* segment, SegmentInstance* previous,
                                 SegmentInstance** instance) {
  // When the same segment repeats, the previous selector is passed on so sample selection
  // continues from it.
  SampleSelector* reused = previous && previous->segment == segment ? previous->sample.selector : nullptr;
  SampleSelector* selector = nullptr;
  SKResult result = segment->samples.Select(reused, &selector);
  if (result != SK_OK) return result;
  SegmentInstance* made = SKNew<SegmentInstance>();
  if (!made) {
    // The selector is released if the instance cannot be allocated.
    selector->Release();
    return SK_ERR_MEMORY;
  }
  made->segment = segment;
  SampleInstance& sample = made->sample;
  sample.selector = selector;
  sample.segment = segment->id;
  sample.theme = segment->themeId;
  sample.sampleIndex = selector->Current();
  // A negative index means no sample, so the bank stays null and the segment plays silently.
  if (sample.sampleIndex >= 0) {
    const SampleRef& ref = segment->samples.samples[sample.sampleIndex];
    sample.mBank = ref.bank;
    sample.subsound = ref.subsound;
    sample.fileName = ref.fileName;
  }
  *instance = made;
  return SK_OK;
}

MusicTimeline* SegmentInstance::Timeline() const {
  if (!segment->timelineId) return nullptr;
  CompositionRegistry* registry = CompositionRegistry::Instance();
  return registry ? registry->Timelines()->Find(segment->timelineId) : nullptr;
}

void SegmentInstance::FollowTimeline(uint64_t start) {
  MusicTimeline* timeline = Timeline();
  if (!timeline || mFollowing) return;
  mFollowing = true;
  // The first follower fixes the timeline's start and becomes its owner. mFollowing stops one
  // instance from being counted twice.
  if (timeline->users++ == 0) {
    timeline->start = start;
    timeline->owner = this;
  }
}

void SegmentInstance::LeaveTimeline() {
  MusicTimeline* timeline = Timeline();
  if (!timeline || !mFollowing) return;
  mFollowing = false;
  // The owner is cleared when the last user leaves or when the owner itself leaves, even if others
  // remain.
  if (--timeline->users == 0 || timeline->owner == this) timeline->owner = nullptr;
}

SKResult SegmentInstance::Start(SegmentPlayer& player, uint64_t time) {
  virtualStart = time;
  uint64_t length = segment->length > 0.0f ? player.Samples(segment->length) : 0;
  offset = 0;
  if (segment->timelineId) {
    MusicTimeline* timeline = Timeline();
    if (!timeline) return SK_ERR_INTERNAL;
    // Joining a running timeline starts the segment part-way in. Example: length 48000, timeline
    // start 10000, time 130000 gives offset 120000, then 24000 after the wrap, so virtualStart is
    // 106000 and end is 154000.
    if (timeline->users > 0 && time >= timeline->start) {
      offset = time - timeline->start;
      if (offset >= length) offset = length ? offset % length : 0;
    }
  }
  virtualStart = time - offset;
  end = virtualStart + length;
  bool hasBank = segment->samples.HasBank() || GameSuppliesSamples();
  if (length == 0)
    state = ZERO_LENGTH;
  else
    state = hasBank ? WAITING : SCHEDULED;
  sample.start = virtualStart;
  sample.end = end;
  sample.offset = offset;
  // Only a SCHEDULED instance (no sample to wait for) joins the timeline here. WAITING instances
  // join in Schedule.
  if (state == SCHEDULED) FollowTimeline(virtualStart);
  if (state == ZERO_LENGTH) return SK_OK;
  return sample.Prepare(player, static_cast<unsigned int>(offset * 1000 / player.Rate()));
}

SKResult SegmentInstance::Schedule(SegmentPlayer& player, SegmentInstance* previous) {
  if (state != WAITING) return SK_ERR_INTERNAL;
  bool counts = previous && (previous->state == SCHEDULED || previous->state == PLAYING);
  uint64_t length = end - virtualStart;
  if (!segment->timelineId) {
    // If the previous instance is running, this one starts at the previous end. Otherwise it
    // starts at the quantised pause time, or at now plus two DSP buffers. Timeline segments keep
    // the start set by Start.
    uint64_t start =
      counts ? previous->end
             : player.QuantiseStart(player.Paused() ? player.PauseTime() : player.ReadClock() + player.TwoBuffers());
    virtualStart = start;
    end = start + length;
    sample.start = virtualStart;
    sample.end = end;
  }
  if (!counts) {
    // Only a fresh start, not a follow-on, forces the engine's beat clock and crossfade start to
    // this segment.
    player.SetBeatClock(virtualStart, *segment, true);
    if (player.FadingIn()) player.SetCrossfadeStart(virtualStart + offset);
  }
  state = SCHEDULED;
  FollowTimeline(virtualStart);
  return sample.Play(player);
}

void SegmentInstance::AlignTo(const SegmentInstance* previous) {
  if (!previous || (previous->state != SCHEDULED && previous->state != PLAYING && previous->state != ZERO_LENGTH))
    return;
  uint64_t length = end - virtualStart;
  // Keeps the offset so that the audible start (virtualStart + offset) falls exactly on the
  // previous instance's end.
  virtualStart = previous->end - offset;
  end = virtualStart + length;
  sample.start = virtualStart;
  sample.end = end;
}

SKResult SegmentInstance::Update(SegmentPlayer& player, SegmentInstance* previous) {
  // The pause time is used while paused, so no state changes happen then.
  uint64_t t = player.Paused() ? player.PauseTime() : player.Now();
  int openState = 0;
  bool kitStarving = false;
  SKResult result = sample.Poll(player, &openState, &kitStarving);
  if (result != SK_OK) return result;
  // Starving if the kit says so, or if a banked sample should already be audible but has no
  // channel.
  sample.starving = kitStarving || (!sample.HasChannel() && sample.bank() && state >= SCHEDULED && state <= PLAYING &&
                                    player.Now() > sample.start + sample.offset);
  // Moves to PLAYING at the audible start, not at virtualStart.
  if (state == SCHEDULED && t >= virtualStart + offset) {
    state = PLAYING;
    player.Notify(MusicEngine::CALLBACK_SEGMENT_STARTED, reinterpret_cast<void*>(uintptr_t{segment->id}), nullptr);
  }
  if (state == PLAYING && t >= end) Stop(player);
  // DONE is reached only once the sample reports ready again, so a still-opening stream is not
  // released while it is loading.
  if (state == STOPPED && openState == 0) state = DONE;
  if (state == WAITING) {
    AlignTo(previous);
    // A WAITING instance keeps realigning to its predecessor until the sample reports ready, and
    // is then scheduled.
    if (openState == 0) return Schedule(player, previous);
  }
  if (state == ZERO_LENGTH) AlignTo(previous);
  return SK_OK;
}

void SegmentInstance::SetEnd(SegmentPlayer&, uint64_t time) {
  // The end never falls before virtualStart. A live channel gets the new end as its end delay.
  end = Later(time, virtualStart);
  sample.end = end;
  if (sample.HasChannel()) sample.mChannel.setEndDelay(end);
}

void SegmentInstance::Stop(SegmentPlayer& player) {
  if (state == PLAYING)
    player.Notify(MusicEngine::CALLBACK_SEGMENT_STOPPED, reinterpret_cast<void*>(uintptr_t{segment->id}), nullptr);
  state = STOPPED;
  LeaveTimeline();
  if (sample.HasChannel()) {
    MusicChannelInfo info{sample.segment, sample.theme};
    // The handle is copied before being cleared, so the notification still receives the channel.
    SKChannel channel = sample.mChannel;
    sample.mChannel.stop();
    sample.mChannel = SKChannel();
    player.Notify(MusicEngine::CALLBACK_CHANNEL_RELEASED, &info, &channel);
  }
}

void SegmentInstance::Release(SegmentPlayer& player) {
  LeaveTimeline();
  if (state == PLAYING)
    player.Notify(MusicEngine::CALLBACK_SEGMENT_STOPPED, reinterpret_cast<void*>(uintptr_t{segment->id}), nullptr);
  sample.Release(player);
  // The instance deletes itself, so the caller must drop its pointer.
  SKDelete(this);
}

bool SegmentInstance::NextSyncPoint(SegmentPlayer& player, MusicSyncPoint* point) const {
  // Sync points are searched from now plus the look-ahead, in a window up to 100 ms beyond that. A
  // segment that has not started by then offers none.
  uint64_t ahead = player.Now() + player.LookAhead();
  uint64_t margin = ahead + player.HundredMs();
  if (virtualStart >= ahead) return false;
  BeatClock own;
  own.beatsPerBar = segment->beatsPerBar;
  own.beatUnit = segment->beatUnit;
  own.tempo = segment->tempo;
  own.start = virtualStart;
  own.sampleRate = player.Rate();
  own.syncMask = segment->syncBeats;
  uint32_t kinds = 0;
  uint64_t candidate = QuantisePosition(own, ahead, MUSIC_SYNC_BEAT | MUSIC_SYNC_BAR, &kinds);
  // A beat or bar candidate must fall after the audible start, inside the window and not past the
  // end. A candidate on the end also carries MUSIC_SYNC_END.
  if (own.tempo > 0.0f && candidate > virtualStart + offset && candidate < margin && candidate <= end) {
    point->time = candidate;
    point->kinds = kinds | (candidate == end ? MUSIC_SYNC_END : 0);
    return true;
  }
  // Failing that, the segment's end is offered if it falls inside the window.
  if (end < margin) {
    point->time = end;
    point->kinds = MUSIC_SYNC_END;
    return true;
  }
  return false;
}

void SegmentInstance::Shift(uint64_t delta, bool timelineToo) {
  virtualStart += delta;
  end += delta;
  sample.start += delta;
  sample.end += delta;
  MusicTimeline* timeline = Timeline();
  // The timeline's start moves only when this instance owns it, so shared timelines are shifted
  // once.
  if (timelineToo && timeline && timeline->owner == this) timeline->start += delta;
}

// The player.

SKResult SegmentPlayer::Init(SKSystem* kit, SKChannelGroup* parent, MusicSettings* settings, MusicEngine* engine,
                             int slot) {
  mKit = kit;
  mSettings = settings;
  mEngine = engine;
  mSlot = slot;
  SKResult result = kit->createChannelGroup("segment player", &mGroup);
  // Any failure while creating or attaching the group tears the player down again.
  if (result == SK_OK && parent) result = parent->addGroup(mGroup);
  if (result != SK_OK) {
    Destroy();
    return result;
  }
  unsigned int bufferLength = 0;
  int rate = 0;
  kit->getDSPBufferSize(&bufferLength, nullptr);
  kit->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  SKAdvancedSettings advanced;
  kit->getAdvancedSettings(&advanced);
  // Falls back to 48000 Hz when the kit reports no rate.
  mRate = rate > 0 ? static_cast<uint32_t>(rate) : 48000;
  mTwoBuffers = 2ull * bufferLength;
  mHundredMs = Samples(0.1);
  // The look-ahead comes from the advanced settings, for example 400 ms at 48000 Hz gives 19200
  // samples.
  mLookAhead = Samples(advanced.musicCacheDelayMs * 0.001);
  return SK_OK;
}

void SegmentPlayer::Destroy() {
  Reset();
  if (mGroup) mGroup->release();
  mGroup = nullptr;
}

uint64_t SegmentPlayer::Samples(double seconds) const {
  // Example: 0.1 s at 48000 Hz gives 4800. Zero or negative durations give 0.
  return seconds > 0.0 ? static_cast<uint64_t>(std::llround(seconds * mRate)) : 0;
}

uint64_t SegmentPlayer::ReadClock() const {
  return mKit->getDSPClock64();
}

uint64_t SegmentPlayer::QuantiseStart(uint64_t position) const {
  return mEngine->Quantise(position, mSyncKind);
}

void SegmentPlayer::SetCrossfadeStart(uint64_t time) {
  // Only the engine's primary player writes the shared clock.
  if (mEngine->IsPrimary(this)) mEngine->Clock().crossfadeStart = time;
}

void SegmentPlayer::SetBeatClock(uint64_t start, const MusicSegment& segment, bool force) {
  if (!mEngine->IsPrimary(this)) return;
  BeatClock& clock = mEngine->Clock();
  bool differs =
    clock.tempo != segment.tempo || clock.beatsPerBar != segment.beatsPerBar || clock.beatUnit != segment.beatUnit;
  // The clock's start is reset only when forced or when the meter changes, so same-meter segments
  // keep their beat phase. The sync mask and rate are always refreshed.
  if (force || differs) {
    clock.tempo = segment.tempo;
    clock.beatsPerBar = segment.beatsPerBar;
    clock.beatUnit = segment.beatUnit;
    clock.start = start;
  }
  clock.syncMask = segment.syncBeats;
  clock.sampleRate = mRate;
}

bool SegmentPlayer::IsFree() const {
  SegmentInstance* head = Head();
  return (!head || head->state == SegmentInstance::CREATED) && mQueueCount == 0;
}

bool SegmentPlayer::HoldsBank(const SoundBank* bank) const {
  for (int k = 0; k < mCount; ++k) {
    if (At(k)->sample.UsesBank(bank)) return true;
  }
  return false;
}

bool SegmentPlayer::IsStarving() const {
  for (int k = 0; k < mCount; ++k) {
    if (At(k)->sample.starving) return true;
  }
  return false;
}

SKResult SegmentPlayer::Enqueue(uint32_t id) {
  CompositionRegistry* registry = CompositionRegistry::Instance();
  if (!registry || !registry->Segments()->Find(id)) return SK_ERR_INVALID_PARAM;
  // With the queue full, the id is dropped and SK_OK is still returned.
  if (mQueueCount == kQueue) return SK_OK;
  // The queue is circular: new ids go after the head, wrapping at kQueue.
  mQueue[(mQueueHead + mQueueCount++) % kQueue] = id;
  return SK_OK;
}

bool SegmentPlayer::Dequeue(uint32_t* id) {
  if (!mQueueCount) return false;
  *id = mQueue[mQueueHead];
  mQueueHead = (mQueueHead + 1) % kQueue;
  --mQueueCount;
  return true;
}

void SegmentPlayer::RemoveHead() {
  mRing[mHead]->Release(*this);
  mRing[mHead] = nullptr;
  mHead = (mHead + 1) % kRing;
  --mCount;
}

SKResult SegmentPlayer::Update() {
  // An idle player does nothing, not even read the clock.
  if (mRingState == IDLE) return SK_OK;
  mNow = ReadClock();
  UpdateFade();
  SKResult result = UpdateRing();
  if (result != SK_OK) return result;
  SegmentInstance* head = Head();
  // Once the ring holds nothing started, the player resets itself to IDLE.
  if (!head || head->state == SegmentInstance::CREATED) return Reset();
  return SK_OK;
}

SKResult SegmentPlayer::UpdateRing() {
  for (int k = 0; k < mCount; ++k) {
    // Updates run in ring order, so each predecessor's end is current before its successor aligns
    // to it.
    SKResult result = At(k)->Update(*this, k ? At(k - 1) : nullptr);
    if (result != SK_OK) return result;
  }
  while (mCount && Head()->state == SegmentInstance::DONE) RemoveHead();
  SKResult result = SK_OK;
  if (mRingState == START_REQUESTED) {
    mRingState = RUNNING;
    SegmentInstance* head = Head();
    // A start request on a player that is already running only marks the crossfade start. An empty
    // player schedules its first segment.
    if (head && head->state != SegmentInstance::CREATED)
      SetCrossfadeStart(mNow);
    else
      result = ScheduleNext();
  }
  if (result == SK_OK && mRingState == RUNNING) {
    SegmentInstance* last = mCount ? At(mCount - 1) : nullptr;
    // A trailing zero-length instance is replaced at once by the next segment.
    if (last && last->state == SegmentInstance::ZERO_LENGTH) result = ScheduleNext();
    SegmentInstance* head = Head();
    // A playing head keeps the beat clock matched to its meter without forcing a reset.
    if (head && head->state == SegmentInstance::PLAYING) SetBeatClock(head->virtualStart, *head->segment, false);
    bool wants = !head || head->state == SegmentInstance::CREATED || head->state == SegmentInstance::WAITING ||
                 head->state == SegmentInstance::PLAYING;
    // More segments are appended only while not paused and while the ring has room.
    if (result == SK_OK && !mPaused && wants && mCount < kRing) result = ScheduleNext();
  }
  if (mRingState == ENDING) {
    while (mCount && Head()->state == SegmentInstance::ZERO_LENGTH) RemoveHead();
    if (!mCount || Head()->state == SegmentInstance::CREATED) mRingState = IDLE;
  }
  return result;
}

SKResult SegmentPlayer::ScheduleNext() {
  SegmentInstance* last = mCount ? At(mCount - 1) : nullptr;
  MusicSyncPoint point;
  if (last && last->state != SegmentInstance::CREATED) {
    if (!last->NextSyncPoint(*this, &point)) return SK_OK;
  } else {
    point.kinds = MUSIC_SYNC_END;
    // With no started last instance, the first segment goes at the quantised time of now plus the
    // look-ahead.
    point.time = QuantiseStart(mNow + mLookAhead);
  }
  MusicSegment* next = nullptr;
  SKResult result = NextSegment(point, &next);
  if (result != SK_OK) return result;
  bool atEnd = point.kinds & MUSIC_SYNC_END;
  // Choosing the same timeline segment again at a beat or bar point is ignored, so it is not
  // restarted mid-timeline.
  if (next && next->id == mLastScheduled && next->timelineId && !atEnd) return SK_OK;
  if (next) return Append(next, point);
  // Nothing chosen at a segment end means the music is over, and the ring moves to ENDING.
  if (atEnd) {
    mRingState = ENDING;
    mLastScheduled = 0;
  }
  return SK_OK;
}

SKResult SegmentPlayer::NextSegment(const MusicSyncPoint& point, MusicSegment** segment) {
  *segment = nullptr;
  SegmentRepository* segments = CompositionRegistry::Instance()->Segments();
  // Queued ids are taken only at a segment end. With an empty queue, the engine chooses and its
  // choice goes through the queue.
  if (mQueueCount) {
    if (!(point.kinds & MUSIC_SYNC_END)) return SK_OK;
  } else {
    uint32_t chosen = 0;
    SKResult result = mEngine->ChooseNext(mSlot, mLastScheduled, point, &chosen);
    if (result != SK_OK) return result;
    if (chosen && (result = Enqueue(chosen)) != SK_OK) return result;
  }
  uint32_t id;
  if (!Dequeue(&id)) return SK_OK;
  MusicSegment* taken = segments->Find(id);
  // Segments without length pass the choice on, up to a limit.
  for (int steps = 0; taken && taken->length <= 0.0f;) {
    // A zero-length segment asks the engine to choose again from it, at most kMaxZeroLengthSteps
    // times. After that, queued ids are drained, and if none remain the zero-length segment itself
    // is returned.
    if (!mQueueCount && steps < kMaxZeroLengthSteps) {
      ++steps;
      uint32_t chosen = 0;
      SKResult result = mEngine->ChooseNext(mSlot, taken->id, point, &chosen);
      if (result != SK_OK) return result;
      if (chosen && (result = Enqueue(chosen)) != SK_OK) return result;
    }
    if (!Dequeue(&id)) break;
    taken = segments->Find(id);
  }
  *segment = taken;
  return SK_OK;
}

SKResult SegmentPlayer::Append(MusicSegment* segment, const MusicSyncPoint& point) {
  SegmentInstance* last = mCount ? At(mCount - 1) : nullptr;
  int slot;
  // After a running last instance the new one takes the next free slot, and nothing is added when
  // the ring is full. Otherwise the last slot (or the head slot of an empty ring) is released and
  // reused.
  if (last && last->state != SegmentInstance::ZERO_LENGTH && last->state != SegmentInstance::CREATED) {
    if (mCount == kRing) return SK_OK;
    slot = (mHead + mCount++) % kRing;
  } else {
    if (!mCount) mCount = 1;
    slot = (mHead + mCount - 1) % kRing;
    if (mRing[slot]) mRing[slot]->Release(*this);
    mRing[slot] = nullptr;
  }
  SegmentInstance* previous = mCount > 1 ? At(mCount - 2) : nullptr;
  SegmentInstance* instance = nullptr;
  SKResult result = SegmentInstance::Create(*this, segment, previous, &instance);
  if (result != SK_OK) {
    // A failed create shrinks the ring back by the slot just taken.
    --mCount;
    return result;
  }
  mRing[slot] = instance;
  result = instance->Start(*this, point.time);
  if (result != SK_OK) {
    // A segment that cannot start leaves the ring as it was; the next update tries again.
    instance->Release(*this);
    mRing[slot] = nullptr;
    --mCount;
    return result;
  }
  // At a beat or bar cut, the previous instance is ended at the cut point.
  if (previous && (point.kinds & (MUSIC_SYNC_BEAT | MUSIC_SYNC_BAR))) previous->SetEnd(*this, point.time);
  mLastScheduled = segment->id;
  return SK_OK;
}

void SegmentPlayer::ClearFade() {
  mFadingIn = mFadingOut = mFadeFixed = false;
  mFadeStart = mFadeLength = 0;
  mFadeBase = 1.0f;
}

void SegmentPlayer::UpdateFade() {
  if (!mFadingIn && !mFadingOut) return;
  if (!mFadeFixed) {
    const BeatClock& clock = mEngine->Clock();
    // The fade stays unpinned until the engine publishes a crossfade start. After that, its start,
    // length and base volume are fixed.
    if (!clock.crossfadeStart) return;
    mFadeStart = clock.crossfadeStart;
    mFadeLength = clock.crossfadeLength;
    mGroup->getVolume(&mFadeBase);
    mFadeFixed = true;
  }
  auto progress = [this](uint64_t at) {
    if (at < mFadeStart) return 0.0;
    if (!mFadeLength) return 1.0;
    double p = static_cast<double>(at - mFadeStart) / static_cast<double>(mFadeLength);
    return p > 1.0 ? 1.0 : p;
  };
  if (mFadingOut) {
    double p = progress(mNow);
    // Fading out runs from the base volume down to zero, for example base 1.0 halfway through
    // gives 0.5. Reaching 0 stops the player.
    float volume = static_cast<float>((1.0 - p) * mFadeBase);
    mGroup->setVolume(volume);
    if (volume <= 0.0f) Stop();
    return;
  }
  // Fading in looks 50 ms ahead and runs from the base volume up to 1. For example, base 0.2 at p
  // 0.5 gives 0.6. It clears once the volume reaches 1.
  double p = progress(mNow + Samples(0.05));
  float volume = static_cast<float>(p + (1.0 - p) * mFadeBase);
  mGroup->setVolume(volume);
  if (volume >= 1.0f) ClearFade();
}

void SegmentPlayer::Stop() {
  // Clears the queue, stops live instances and sets ENDING so UpdateRing empties the ring. The
  // volume is restored to 1.
  mQueueCount = 0;
  for (int k = 0; k < mCount; ++k) {
    if (At(k)->state != SegmentInstance::STOPPED && At(k)->state != SegmentInstance::DONE) At(k)->Stop(*this);
  }
  mRingState = ENDING;
  ClearFade();
  mGroup->setVolume(1.0f);
}

SKResult SegmentPlayer::Reset() {
  mQueueCount = 0;
  while (mCount) {
    // Empty slots are stepped over without a release.
    if (mRing[mHead]) {
      RemoveHead();
    } else {
      mHead = (mHead + 1) % kRing;
      --mCount;
    }
  }
  mHead = 0;
  ClearFade();
  if (mGroup) mGroup->setVolume(1.0f);
  mLastScheduled = 0;
  mRingState = IDLE;
  return SK_OK;
}

SKResult SegmentPlayer::SetPaused(bool paused) {
  if (paused == mPaused) return SK_OK;
  if (paused) {
    // Pausing pauses each live channel and records the clock time.
    for (int k = 0; k < mCount; ++k) {
      if (At(k)->sample.HasChannel()) At(k)->sample.mChannel.setPaused(true);
    }
    mPauseTime = ReadClock();
    mPaused = true;
    return SK_OK;
  }
  uint64_t resume = ReadClock() + mTwoBuffers;
  // Resuming shifts every scheduled or playing instance by the paused span, measured to now plus
  // two buffers.
  uint64_t delta = resume - mPauseTime;
  for (int k = 0; k < mCount; ++k) {
    SegmentInstance* instance = At(k);
    if (instance->state != SegmentInstance::SCHEDULED && instance->state != SegmentInstance::PLAYING) continue;
    SampleInstance& sample = instance->sample;
    uint64_t startedAt = sample.start + sample.offset;
    instance->Shift(delta, true);
    if (!sample.HasChannel()) continue;
    // A channel that had not yet become audible just has its start delay moved.
    if (mPauseTime < startedAt) {
      sample.mChannel.setStartDelay(startedAt + delta);
    } else {
      // Resume where the played position says, not where the clock says.
      unsigned int played = 0;
      float frequency = static_cast<float>(mRate);
      sample.mChannel.getPosition(&played, SK_TIMEUNIT_PCM);
      if (sample.mSound) sample.mSound->getDefaults(&frequency, nullptr, nullptr, nullptr);
      // Played PCM frames are divided by the sound's frequency and converted to mixer samples. For
      // example, 44100 frames at 44100 Hz is 1 s, or 48000 at a 48000 Hz mixer.
      uint64_t playedMixer = Samples(played / (frequency > 0.0f ? frequency : mRate));
      uint64_t expected = mPauseTime - startedAt + sample.offset;
      // The difference between the played position and the expected one is added to the resume
      // time for the start delay.
      int64_t ahead = static_cast<int64_t>(playedMixer) - static_cast<int64_t>(expected);
      sample.mChannel.setStartDelay(static_cast<uint64_t>(static_cast<int64_t>(resume) + ahead));
    }
    sample.mChannel.setPaused(false);
  }
  // The primary player's beat clock and any pinned fade start are moved by the same paused span.
  if (mEngine->IsPrimary(this)) mEngine->Clock().start += delta;
  if (mFadeFixed) mFadeStart += delta;
  mPaused = false;
  return SK_OK;
}
