/*
 * Handles one sound of an event layer, from its file record to a playing channel. Each EventSound
 * shares a reference-counted SoundDefRef, which Read fills from the project file and
 * ResolveDefinition points at a sound definition. When the sound plays, CreateSound picks an entry
 * and gets a bank subsound, a game-supplied sound or an oscillator; StartChannel plays it, and
 * StopChannel or Release end it. A one-shot can own a spawn group of children that share its
 * reference and entry choice, and the group methods and ForEachChannel apply scheduling, 3D and
 * reverb settings to every member with a channel.
 */
#include "EventSound.h"

#include "Event.h"
#include "EventEnvelope.h"
#include "EventLayer.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKChannelGroup.h"
#include "SKDSP.h"
#include "SKMemory.h"
#include "SKSound.h"
#include "SKSystem.h"
#include "SimpleMemPool.h"
#include "SoundBank.h"

#include <cstring>
#include <new>

namespace {

// Memory comes from the pool when one is given and from the kit heap otherwise; a block must be
// freed with the same pool it was taken from.
void* Allocate(SimpleMemPool* pool, size_t bytes, int kind) {
  return pool ? pool->Alloc(bytes, kind) : SKAlloc(bytes);
}

void Deallocate(SimpleMemPool* pool, void* memory) {
  if (pool)
    pool->Free(memory);
  else
    SKFree(memory);
}

}  // namespace

SoundDefRef* SoundDefRef::Create(SimpleMemPool* pool) {
  void* memory = Allocate(pool, sizeof(SoundDefRef), SimpleMemPool::KIND_SOUNDDEF_REF);
  return memory ? new (memory) SoundDefRef() : nullptr;
}

void SoundDefRef::FreeName(SimpleMemPool* pool) {
  FreeProjectString(pool, mName);
  mName = nullptr;
}

void SoundDefRef::Release(SimpleMemPool* pool) {
  // Every sound that shares the reference holds one count, and only the last release frees the
  // name and the memory.
  if (--mRefs > 0) return;
  FreeName(pool);
  this->~SoundDefRef();
  Deallocate(pool, this);
}

EventSound* EventSound::Create(SimpleMemPool* pool, SoundDefRef* reference) {
  void* memory = Allocate(pool, sizeof(EventSound), SimpleMemPool::KIND_EVENT_SOUND);
  return memory ? new (memory) EventSound(reference) : nullptr;
}

void EventSound::Free(SimpleMemPool* pool, bool dropReference) {
  // Release runs first so the channel and any borrowed sound are given back before memory goes.
  // Children always drop their reference, since each took one in CreateSpawnGroup, while
  // dropReference decides for this sound.
  Release();
  ForEachLinked<EventSound>(mChildren, [pool](EventSound* child) { child->Free(pool, true); });
  if (dropReference && mReference) mReference->Release(pool);
  mChoice.Free();
  this->~EventSound();
  Deallocate(pool, this);
}

SKResult EventSound::Read(ProjectFileReader& reader, uint32_t version) {
  SoundDefRef& r = *mReference;
  SKResult result;
  if (version < 0x270000) {
    result = reader.ReadCountedString(nullptr, &r.mName, SoundDef::kMaxNameLength);
  } else {
    result = reader.ReadU16(&r.mIndex);
  }
  if (result != SK_OK) return result;

  uint32_t chained = 0, playMode = 0, set = 0, dropped = 0, a = 0, b = 0, bits = 0;
  // Once a read fails, later fields are not read and are set to zero; the result is checked once,
  // after all fields.
  auto u32 = [&reader, &result](auto* value) {
    static_assert(sizeof(*value) == 4, "four-byte fields");
    uint32_t raw = 0;
    if (result == SK_OK) result = reader.ReadU32(&raw);
    std::memcpy(value, &raw, 4);
  };
  u32(&r.regionStart);
  u32(&r.regionLength);
  // Each version gate adds or drops a field, and a wrong gate shifts every later value by four
  // bytes.
  if (version >= 0x1E0000) u32(&chained);
  u32(&playMode);
  if (version >= 0x1F0000) u32(&r.valueG);
  u32(&set);
  u32(&r.valueD);
  if (version >= 0x240000) u32(&r.valueE);
  u32(&r.valueF);
  if (version < 0x340000) {
    u32(&dropped);
    u32(&dropped);
  }
  u32(&r.valueA);
  u32(&r.valueB);
  u32(&r.valueC);
  if (version >= 0x180000) {
    u32(&a);
    u32(&b);
    // Only the low four bits of each value count: a = 0x12 and b = 0x3 give bits 0x32.
    bits = (a & 0xF) | ((b & 0xF) << 4);
  }
  if (result != SK_OK) return result;

  mFlags &= ~(PLAY_MODE_MASK | FLAG_CHAINED);
  // Play-out takes precedence over one-shot: playMode 3 gives FLAG_PLAY_OUT, 1 gives one-shot and
  // 0 gives looping.
  mFlags |= (playMode & 0x2) ? FLAG_PLAY_OUT : (playMode & 0x1) ? FLAG_ONE_SHOT : FLAG_LOOPING;
  if (chained) mFlags |= FLAG_CHAINED;
  // The record's fade curves replace the default ones: OR-ed into 0x22 the
  // linear curve could never be chosen.
  if (version >= 0x180000) r.useFlags = (r.useFlags & ~0xFFu) | bits;
  if (set) r.useFlags |= SoundDefRef::USE_FLAG_SET;
  if (version >= 0x310000) r.useFlags |= playMode & SoundDefRef::USE_FLAG_MODE;
  return SK_OK;
}

SKResult EventSound::ResolveDefinition(EventProject* project, uint32_t version, SimpleMemPool* pool) {
  SoundDef* definition = nullptr;
  // The same 0x270000 cutoff as in Read chooses a lookup by name or by index. On failure the name
  // is kept and no definition is set.
  SKResult result = version < 0x270000 ? project->SoundDefByName(mReference->mName, &definition)
                                       : project->SoundDefAt(mReference->mIndex, &definition);
  if (result != SK_OK) return result;
  mReference->mDefinition = definition;
  mReference->FreeName(pool);
  return SK_OK;
}

bool EventSound::IsPlainOneShot() const {
  const SoundDef* definition = mReference ? mReference->Definition() : nullptr;
  if (!(mFlags & FLAG_ONE_SHOT)) return false;
  // A one-shot counts as plain when it has no definition or its definition sets neither spawn
  // bound.
  return !definition || (!definition->Properties()->spawnMin && !definition->Properties()->spawnMax);
}

SKResult EventSound::CreateSpawnGroup(SimpleMemPool* pool) {
  // A group is built only once. There are maxSpawned children, or one without a definition, and
  // each shares the reference with an extra count and points back through mHead. On a memory
  // failure the children made so far stay linked.
  if (mChildren.mCount) return SK_OK;
  const SoundDef* definition = mReference ? mReference->Definition() : nullptr;
  uint32_t count = definition ? definition->Properties()->maxSpawned : 1;
  for (uint32_t i = 0; i < count; ++i) {
    EventSound* child = Create(pool, mReference);
    if (!child) return SK_ERR_MEMORY;
    mReference->AddRef();
    child->mFlags = FLAG_ONE_SHOT | (mFlags & FLAG_CHAINED);
    child->mEvent = mEvent;
    child->mLayer = mLayer;
    child->mHead = this;
    mChildren.PushBack(child->mLink);
  }
  return SK_OK;
}

void EventSound::AccountMemory(SKMemoryTracker* tracker) const {
  tracker->AddEvent(ES_MEM_EVENT, sizeof(*this));
  ForEachLinked<EventSound>(mChildren, [tracker](EventSound* child) { child->AccountMemory(tracker); });
}

// Playing.

SKResult EventSound::CreateSound(uint32_t mode, bool* silent) {
  *silent = false;
  SoundDef* definition = mReference ? mReference->Definition() : nullptr;
  // With no definition or no entries, nothing plays and the call reports silent rather than
  // failing.
  if (!definition || definition->EntryCount() <= 0) {
    *silent = true;
    return SK_OK;
  }
  int32_t index = 0;
  // Children use their head's choice state, so the whole spawn group moves through one entry
  // sequence.
  SoundDefChoice& choice = mHead ? mHead->mChoice : mChoice;
  SKResult result = SK_OK;
  if (definition->Properties()->Mode() == SoundDefProperties::PLAY_GAME_CHOOSES) {
    index = GameChoice(*definition);
    if (index < 0) {
      *silent = true;
      return SK_OK;
    }
    choice.current = index;
  } else if ((result = definition->ChooseEntry(&choice, &index)) != SK_OK) {
    return result;
  }
  // The previous channel and sound are released before a new one is made.
  Release();
  const SoundDefEntry& entry = definition->Entry(index);
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  bool gameWaves = EventSystem::Instance()->InitFlags() & ES_INIT_GAME_SUPPLIES_WAVES;
  // Game-sound entries, and wave entries without a bank when the game supplies waves, go through
  // the supply callback under the definition's or the wave's name.
  if (entry.kind == SoundDefEntry::KIND_GAME_SOUND || (entry.kind == SoundDefEntry::KIND_WAVE && !entry.bank && gameWaves)) {
    const char* name = entry.kind == SoundDefEntry::KIND_GAME_SOUND ? definition->Name() : entry.waveName;
    if ((result = GameSound(name, index, mode)) != SK_OK) return result;
    choice.current = index;
    return SK_OK;
  }
  switch (entry.kind) {
    case SoundDefEntry::KIND_SILENCE:
      *silent = true;
      return SK_OK;
    case SoundDefEntry::KIND_OSCILLATOR:
      result = kit->createDSPByType(SK_DSP_TYPE_OSCILLATOR, &mOscillator);
      if (result == SK_OK) result = mOscillator->setParameter(SK_DSP_OSCILLATOR_TYPE, static_cast<float>(entry.oscillatorType));
      if (result == SK_OK) result = mOscillator->setParameter(SK_DSP_OSCILLATOR_RATE, entry.frequency);
      return result;
    case SoundDefEntry::KIND_WAVE:
      if (entry.bank) break;
      return SK_ERR_UNSUPPORTED;
    default:
      return SK_ERR_UNSUPPORTED;
  }
  SKSound* bankSound = nullptr;
  // The bank lends its sound for only part of the mode's bits. A subsound index out of range, or a
  // missing subsound, hands the lent sound back before the call fails.
  if ((result = entry.bank->LendSound(mode & 0x78, &bankSound)) != SK_OK) return result;
  if (!bankSound) return SK_ERR_NOTREADY;
  int subsounds = 0;
  bankSound->getNumSubSounds(&subsounds);
  if (entry.subsound < 0 || entry.subsound >= subsounds) {
    entry.bank->ReturnStreamInstance(bankSound);
    return SK_ERR_EVENT_MISMATCH;
  }
  SKSound* subsound = nullptr;
  bankSound->getSubSound(entry.subsound, &subsound);
  if (!subsound) {
    entry.bank->ReturnStreamInstance(bankSound);
    return SK_ERR_NOTREADY;
  }
  uint32_t soundMode = 0;
  subsound->getMode(&soundMode);
  // Looping follows the sound's flags rather than the sound's own mode: a one-shot plays once, and
  // anything else loops.
  soundMode = (soundMode & ~SK_LOOP_MASK) | ((mFlags & FLAG_ONE_SHOT) ? SK_LOOP_OFF : SK_LOOP_NORMAL);
  subsound->setMode(soundMode);
  mSound = subsound;
  mEvent->InvokeCallback(Event::CALLBACK_SOUND_CREATED, const_cast<char*>(definition->Name()), mSound);
  return SK_OK;
}

// The entry the game chooses for a definition: -1 for none; out of range, the first.
int32_t EventSound::GameChoice(const SoundDef& definition) {
  int32_t count = definition.EntryCount();
  SKResult result = SK_OK;
  // In detailed mode the callback sees each entry's kind and, for waves, the wave's name; names of
  // other entries stay null in the zeroed array.
  if (EventSystem::Instance()->InitFlags() & ES_INIT_DETAILED_ENTRY_CHOICE) {
    EventEntryChoice detail;
    detail.definition = definition.Name();
    detail.count = count;
    detail.kinds = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * count));
    detail.waves = static_cast<const char**>(SKCalloc(sizeof(const char*) * count));
    for (int32_t i = 0; detail.kinds && detail.waves && i < count; ++i) {
      detail.kinds[i] = definition.Entry(i).kind;
      if (definition.Entry(i).kind == SoundDefEntry::KIND_WAVE) detail.waves[i] = definition.Entry(i).waveName;
    }
    result = detail.kinds && detail.waves ? mEvent->InvokeCallback(Event::CALLBACK_CHOOSE_ENTRY, &detail, nullptr)
                                          : SK_ERR_MEMORY;
    SKFree(detail.kinds);
    SKFree(detail.waves);
    count = detail.count;
  } else {
    result = mEvent->InvokeCallback(Event::CALLBACK_CHOOSE_ENTRY, const_cast<char*>(definition.Name()), &count);
  }
  // Failure or -1 means play nothing, and other out-of-range answers fall back to entry 0. Example
  // with three entries: an answer of 2 picks entry 2 and 5 picks 0; in the simple form, a callback
  // that leaves count at 3 also picks 0.
  if (result != SK_OK || count == -1) return -1;
  return count >= 0 && count < definition.EntryCount() ? count : 0;
}

// A sound the game supplies through the event callback.
SKResult EventSound::GameSound(const char* name, int32_t entry, uint32_t mode) {
  EventSoundRequest request;
  request.entry = entry;
  SKResult result = mEvent->InvokeCallback(Event::CALLBACK_SUPPLY_SOUND, const_cast<char*>(name), &request);
  if (result != SK_OK) return result;
  if (!request.sound) return SK_ERR_NOTREADY;
  SKOpenState state = SK_OPENSTATE_READY;
  request.sound->getOpenState(&state);
  // Only a sound that is ready or already playing is used; anything else answers SK_ERR_NOTREADY.
  if (state != SK_OPENSTATE_READY && state != SK_OPENSTATE_PLAYING) return SK_ERR_NOTREADY;
  uint32_t soundMode = 0;
  request.sound->getMode(&soundMode);
  // The loop mode comes from the one-shot flag and 2D or 3D from the caller's mode; the game
  // sound's other mode bits stay as they were.
  soundMode = (soundMode & ~(SK_LOOP_MASK | SK_2D | SK_3D)) | (mode & (SK_2D | SK_3D)) |
              ((mFlags & FLAG_ONE_SHOT) ? SK_LOOP_OFF : SK_LOOP_NORMAL);
  request.sound->setMode(soundMode);
  mSound = request.sound;
  // The stored name marks the sound as the game's, so Release hands it back through the released
  // callback instead of returning it to a bank.
  mGameName = name;
  mEvent->InvokeCallback(Event::CALLBACK_SOUND_CREATED, const_cast<char*>(name), mSound);
  return SK_OK;
}

SKResult EventSound::StartChannel(SKChannelGroup* group) {
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  // The channel starts paused so its group, volume and pitch are set before it is heard; a failed
  // play leaves a null channel.
  SKResult result = mOscillator ? kit->playDSP(SK_CHANNEL_FREE, mOscillator, true, &mChannel)
                                : kit->playSound(SK_CHANNEL_FREE, mSound, true, &mChannel);
  if (result != SK_OK) {
    mChannel = SKChannel();
    return result;
  }
  const SoundDef* definition = mReference->Definition();
  float frequency = 48000.0f, volume = 1.0f, pan = 0.0f;
  int priority = 128;
  if (mSound) mSound->getDefaults(&frequency, &volume, &pan, &priority);
  if (group) mChannel.setChannelGroup(group);
  // The volume multiplies the reference's valueA, the definition's random volume and the sound's
  // default. An oscillator keeps the 1.0 default, and its frequency is not changed.
  mChannel.setVolume(mReference->valueA * definition->RandomVolume() * volume);
  if (mSound) mChannel.setFrequency(frequency * definition->RandomPitch());
  mFlags |= FLAG_STARTED | FLAG_ACTIVE;
  return mChannel.setPaused(false);
}

bool EventSound::IsChannelPlaying() const {
  bool playing = false;
  return !mChannel.isNull() && mChannel.isPlaying(&playing) == SK_OK && playing;
}

void EventSound::ReturnBankSound() {
  const SoundDef* definition = mReference ? mReference->Definition() : nullptr;
  SKSound* parent = nullptr;
  mSound->getParent(&parent);
  for (int i = 0; definition && i < definition->EntryCount(); ++i) {
    // The lent sound, or its parent when it is a subsound, is offered to the bank of each entry
    // that has one.
    if (definition->Entry(i).bank) definition->Entry(i).bank->ReturnStreamInstance(parent ? parent : mSound);
  }
}

void EventSound::Release() {
  if (!mChannel.isNull()) {
    mChannel.stop();
    // The layer's playing count drops once per stopped channel and never goes below zero.
    if (mLayer && mLayer->playing > 0) --mLayer->playing;
  }
  play.follows = nullptr;
  mChannel = SKChannel();
  if (mSound && mGameName) {
    mEvent->InvokeCallback(Event::CALLBACK_SOUND_RELEASED, const_cast<char*>(mGameName), mSound);
    mGameName = nullptr;
  } else if (mSound) {
    ReturnBankSound();
  }
  mSound = nullptr;
  if (mOscillator) mOscillator->release();
  mOscillator = nullptr;
  mFlags &= ~FLAG_ACTIVE;
}

SKResult EventSound::Copy(const EventSound* templ, Event* instance, EventLayer* layer, SimpleMemPool* pool,
                          EventSound** out) {
  EventSound* sound = Create(pool, templ->mReference);
  if (!sound) return SK_ERR_MEMORY;
  templ->mReference->AddRef();
  // The copy shares the template's reference and flags, and a one-shot copy builds its own spawn
  // group.
  sound->mFlags = templ->mFlags;
  sound->mEvent = instance;
  sound->mLayer = layer;
  *out = sound;
  return (sound->mFlags & FLAG_ONE_SHOT) ? sound->CreateSpawnGroup(pool) : SK_OK;
}

SKResult EventSound::StopChannel(bool immediately) {
  if (!mChannel.isNull()) {
    if (immediately) {
      mChannel.stop();
    } else if (mFlags & FLAG_PLAY_OUT) {
      bool playing = false;
      mChannel.isPlaying(&playing);
      if (playing) {
        uint32_t mode = 0;
        mChannel.getMode(&mode);
        if (!(mode & SK_LOOP_OFF)) mChannel.setMode((mode & ~SK_LOOP_MASK) | SK_LOOP_OFF);
        return SK_OK;
      }
    } else {
      int32_t now = static_cast<int32_t>(EventSystem::Instance()->Milliseconds());
      // A fadeStart below zero means not yet muted, a value above zero holds the time of muting,
      // and zero stops at once, which is why a muting time of 0 is stored as 1. Example: a channel
      // muted at 1000 ms is kept by a call at 1010 and stopped by one at 1025.
      if (play.fadeStart < 0) {
        mChannel.setVolume(0.0f);
        play.fadeStart = now ? now : 1;
        return SK_OK;
      }
      if (play.fadeStart > 0) {
        if (now - play.fadeStart < 20) return SK_OK;
        play.fadeStart = 0;
      }
      mChannel.stop();
    }
    mChannel = SKChannel();
    if (mLayer && mLayer->playing > 0) --mLayer->playing;
    mFlags &= ~FLAG_ACTIVE;
  }
  play.follows = nullptr;
  return SK_OK;
}

bool EventSound::IsGroupActive() const {
  const EventSound* head = mHead ? mHead : this;
  if (head->mFlags & FLAG_ACTIVE) return true;
  bool active = false;
  ForEachLinked<EventSound>(head->mChildren, [&active](EventSound* child) { active |= (child->mFlags & FLAG_ACTIVE) != 0; });
  return active;
}

uint64_t EventSound::ScheduledEnd() const {
  // No channel, no sound (as with an oscillator) or a stopped channel answers 0.
  if (mChannel.isNull() || !mSound || !IsChannelPlaying()) return 0;
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  unsigned int length = 0, position = 0;
  float frequency = 48000.0f;
  int rate = 48000;
  uint64_t start = 0, now = kit->getDSPClock64();
  mSound->getLength(&length, SK_TIMEUNIT_PCM);
  mChannel.getFrequency(&frequency);
  kit->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  mChannel.getStartDelay(&start);
  if (frequency <= 0.0f) return 0;
  // The end is measured in output samples of the DSP clock. Example: a 48000-sample sound at 24000
  // Hz on a 48000 Hz mixer takes 48000 / 24000 × 48000 = 96000 samples, counted from the start
  // delay when that is still ahead, otherwise from now for the part that remains.
  if (start >= now) return start + static_cast<uint64_t>(length / frequency * rate + 0.5);
  mChannel.getPosition(&position, SK_TIMEUNIT_PCM);
  unsigned int left = position < length ? length - position : 0;
  return now + static_cast<uint64_t>(left / frequency * rate + 0.5);
}

uint64_t EventSound::FindLatestEnd(EventSound** sound) {
  uint64_t latest = 0;
  *sound = nullptr;
  bool endless = false;
  auto consider = [&](EventSound* s) {
    if (s->mChannel.isNull()) return;
    uint32_t mode = 0;
    s->mChannel.getMode(&mode);
    // A playing channel that loops has no end, so any such channel makes the answer 0 with no
    // sound.
    if (s->IsChannelPlaying() && !(mode & SK_LOOP_OFF)) endless = true;
    uint64_t end = s->ScheduledEnd();
    if (end > latest) {
      latest = end;
      *sound = s;
    }
  };
  consider(this);
  ForEachLinked<EventSound>(mChildren, consider);
  if (endless) {
    *sound = nullptr;
    return 0;
  }
  return latest;
}

void EventSound::FlagGroupForScheduling() {
  mFlags |= FLAG_SCHEDULE;
  ForEachLinked<EventSound>(mChildren, [](EventSound* child) { child->mFlags |= FLAG_SCHEDULE; });
}

void EventSound::ScheduleOne() {
  // The flag is cleared before recursing, so each sound is scheduled once per pass and a loop of
  // follows links comes to an end.
  if (!(mFlags & FLAG_SCHEDULE)) return;
  mFlags &= ~FLAG_SCHEDULE;
  EventSound* before = play.follows;
  if (mChannel.isNull() || !before || !before->IsChannelPlaying()) return;
  // The predecessor is scheduled first so that its end reflects its own start delay. This sound
  // then starts a random interval after that end, and a computed 0 leaves the delay unset.
  before->ScheduleOne();
  int rate = 48000;
  EventSystem::Instance()->LowLevelSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  uint64_t start = before->ScheduledEnd() + mReference->Definition()->RandomIntervalSamples(rate);
  if (start) mChannel.setStartDelay(start);
}

void EventSound::ScheduleGroup() {
  ScheduleOne();
  ForEachLinked<EventSound>(mChildren, [](EventSound* child) { child->ScheduleOne(); });
}

SKResult EventSound::PlayState::SendVolumeAndFrequency(SKChannel& channel, float volume, float frequency,
                                                       bool* sameChannel, bool* frequencySent) {
  *sameChannel = cachedChannel == channel;
  *frequencySent = false;
  // A different channel clears the cache so both values are sent. An invalid handle is cached as
  // sent, so a lost channel is not retried on every update.
  if (!*sameChannel) {
    cachedVolume = cachedFrequency = cachedPan = kUnset;
    cachedChannel = channel;
  }
  if (volume != cachedVolume) {
    SKResult result = channel.setVolume(volume);
    if (result != SK_OK && result != SK_ERR_INVALID_HANDLE) return result;
    cachedVolume = volume;
  }
  if (frequency != cachedFrequency) {
    SKResult result = channel.setFrequency(frequency);
    if (result != SK_OK && result != SK_ERR_INVALID_HANDLE) return result;
    cachedFrequency = frequency;
    *frequencySent = true;
  }
  return SK_OK;
}

EventSound* EventSound::FindEarliestStart() {
  EventSound* earliest = nullptr;
  uint64_t first = 0;
  auto consider = [&](EventSound* s) {
    uint64_t start = 0;
    // Channels with no start delay set (0), or whose query fails, are ignored; the earliest
    // nonzero delay wins.
    if (s->mChannel.isNull() || s->mChannel.getStartDelay(&start) != SK_OK || !start) return;
    if (!earliest || start < first) {
      first = start;
      earliest = s;
    }
  };
  consider(this);
  ForEachLinked<EventSound>(mChildren, consider);
  return earliest;
}

void EventSound::ReplaceGroupReference(const EventSound* before, EventSound* after) {
  if (play.follows == before) play.follows = after;
  ForEachLinked<EventSound>(mChildren, [before, after](EventSound* child) {
    if (child->play.follows == before) child->play.follows = after;
  });
}

template <typename Set>
SKResult EventSound::ForEachChannel(Set set, SKResult tolerated) {
  SKResult result = SK_OK;
  auto apply = [&](EventSound* s) {
    if (result != SK_OK || s->mChannel.isNull()) return;
    SKResult r = set(s);
    // The first real failure stops the remaining channels; lost channels and the tolerated code
    // are passed over.
    if (r != SK_OK && !ChannelLost(r) && r != tolerated) result = r;
  };
  apply(this);
  ForEachLinked<EventSound>(mChildren, apply);
  return result;
}

SKResult EventSound::SetChannelMode(uint32_t mode) {
  // A one-shot's channel keeps the loop setting it started with.
  return ForEachChannel([mode](EventSound* s) -> SKResult {
    uint32_t current = 0;
    SKResult result = s->mChannel.getMode(&current);
    return result == SK_OK ? s->mChannel.setMode((mode & ~SK_LOOP_MASK) | (current & SK_LOOP_MASK)) : result;
  });
}

SKResult EventSound::Set3DMinMaxDistance(float minimum, float maximum) {
  return ForEachChannel([=](EventSound* s) { return s->mChannel.set3DMinMaxDistance(minimum, maximum); });
}

SKResult EventSound::Set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) {
  return ForEachChannel(
    [=](EventSound* s) { return s->mChannel.set3DConeSettings(insideAngle, outsideAngle, outsideVolume); });
}

SKResult EventSound::Set3DDopplerLevel(float level) {
  // Doppler is optional, so SK_ERR_UNSUPPORTED is tolerated.
  return ForEachChannel([level](EventSound* s) { return s->mChannel.set3DDopplerLevel(level); }, SK_ERR_UNSUPPORTED);
}

SKResult EventSound::SetReverbWetLevel(float decibels) {
  int32_t wet = DecibelsToMillibels(decibels);
  return ForEachChannel([wet](EventSound* s) -> SKResult {
    // The wet level goes to each of the four reverb instances; instances that are not present are
    // skipped, and an unsupported set is tolerated.
    for (unsigned int i = 0; i < 4; ++i) {
      SKReverbChannelProperties properties;
      properties.Flags = SK_REVERB_CHANNELFLAGS_INSTANCE0 << i;
      SKResult result = s->mChannel.getReverbProperties(&properties);
      if (result == SK_ERR_REVERB_INSTANCE) continue;
      if (result != SK_OK) return result;
      properties.Room = wet;
      result = s->mChannel.setReverbProperties(&properties);
      if (result != SK_OK && result != SK_ERR_UNSUPPORTED) return result;
    }
    return SK_OK;
  });
}

SKResult EventSound::SetReverbDryLevel(float decibels) {
  int32_t dry = DecibelsToMillibels(decibels);
  return ForEachChannel(
    [dry](EventSound* s) -> SKResult {
      SKReverbChannelProperties properties;
      // The dry level only touches the first instance, and ForEachChannel tolerates a missing
      // instance.
      properties.Flags = SK_REVERB_CHANNELFLAGS_INSTANCE0;
      SKResult result = s->mChannel.getReverbProperties(&properties);
      if (result != SK_OK) return result;
      properties.Direct = dry;
      return s->mChannel.setReverbProperties(&properties);
    },
    SK_ERR_REVERB_INSTANCE);
}

SKResult EventSound::Set3DAttributes(const SKVector& position, const SKVector* velocity, const SKVector* orientation) {
  return ForEachChannel([&](EventSound* s) -> SKResult {
    uint32_t mode = 0;
    s->mChannel.getMode(&mode);
    // Only 3D channels move. Each adds its own offset to the position, and the orientation, when
    // given, sets the cone.
    if (!(mode & SK_3D)) return SK_OK;
    SKVector at{position.x + s->play.offset.x, position.y + s->play.offset.y, position.z + s->play.offset.z};
    SKResult result = s->mChannel.set3DAttributes(&at, velocity);
    return result == SK_OK && orientation ? s->mChannel.set3DConeOrientation(orientation) : result;
  });
}

int EventSound::CountChannels() const {
  int count = mChannel.isNull() ? 0 : 1;
  ForEachLinked<EventSound>(mChildren, [&count](EventSound* child) { count += child->mChannel.isNull() ? 0 : 1; });
  return count;
}

float EventSound::SumAudibility() const {
  float sum = 0.0f;
  auto add = [&sum](const EventSound* s) {
    float audibility = 0.0f;
    if (!s->mChannel.isNull() && s->mChannel.getAudibility(&audibility) == SK_OK) sum += audibility;
  };
  add(this);
  ForEachLinked<EventSound>(mChildren, add);
  return sum;
}
