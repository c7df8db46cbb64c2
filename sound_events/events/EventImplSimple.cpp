/*
 * Runs an event that holds a single sound and, for one-shot sounds, a group of spawned children.
 * ReadRecord builds the sound from the project record, and ResolveSoundDefs then sets the event's
 * sample-accurate and one-shot state bits, which Update reads on every call. Start resets the
 * sound's play state. Update decides whether the sound starts, spawns or keeps playing, and calls
 * StartPaused to send settings and let paused channels go. Stop and StopAllSounds release
 * channels, and CopyForInstance gives each instance its own EventSound sharing the template's
 * definition reference.
 */
#include "EventImplSimple.h"

#include "Event.h"
#include "EventProject.h"
#include "EventProjectVisitor.h"
#include "EventSound.h"
#include "EventEnvelope.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SimpleMemPool.h"
#include "SKDSP.h"
#include "SKSound.h"
#include "SoundBank.h"

#include <new>

// Allocates with SKAlloc and constructs in place, returning null when allocation fails; Free
// undoes both steps, so the object must not be deleted with delete.
EventImplSimple* EventImplSimple::Create() {
  void* memory = SKAlloc(sizeof(EventImplSimple));
  return memory ? new (memory) EventImplSimple() : nullptr;
}

void EventImplSimple::Free(SimpleMemPool* pool) {
  // The sound is freed first because the destructor and SKFree below end this object's life, and
  // no member may be touched afterwards.
  if (mSound) mSound->Free(pool, true);
  this->~EventImplSimple();
  SKFree(this);
}

SKResult EventImplSimple::StopAllSounds() {
  if (!mSound) return SK_OK;
  // Releases the head and every child without changing their flags or spawn counters, unlike Stop.
  mSound->Release();
  ForEachLinked<EventSound>(mSound->Children(), [](EventSound* child) { child->Release(); });
  return SK_OK;
}

SKResult EventImplSimple::Stop() {
  if (!mSound) return SK_OK;
  // Only a looping head that holds a channel is ended here; a non-looping head keeps playing out.
  if (mSound->IsLooping() && mSound->HasChannel()) {
    SoundEnded(mSound);
    mSound->Release();
  }
  // For one-shot sounds every child loses FLAG_IN_USE and its channel, and both counters are
  // zeroed so spawning begins from nothing again.
  if (mSound->Flags() & EventSound::FLAG_ONE_SHOT) {
    ForEachLinked<EventSound>(mSound->Children(), [](EventSound* child) {
      child->SetFlags(child->Flags() & ~EventSound::FLAG_IN_USE);
      child->Release();
    });
    mSound->play.playingChildren = 0;
    mSound->play.spawnTotal = 0;
  }
  return SK_OK;
}

SKResult EventImplSimple::Start() {
  if (!mSound) return SK_OK;
  // Clears spawn timing and the waited time so the next Update behaves as on a first play;
  // FLAG_RESTART is among the cleared bits, which lets Update start the sound once more.
  mSound->play.spawnCountdown = 0.0f;
  mSound->play.spawnTotal = 0;
  mSound->play.wait = 0;
  uint32_t flags = mSound->Flags();
  flags &= ~(EventSound::FLAG_IN_USE | EventSound::FLAG_ACTIVE | EventSound::FLAG_STARTED | EventSound::FLAG_RESTART);
  mSound->SetFlags(flags | EventSound::FLAG_NEW_PITCH);
  const SoundDef* definition = mSound->Reference()->Definition();
  // The mode is bits 6 and 7 of the definition flags; the current choice is reset to -1 only when
  // bit 7 is set and bits 6 and 4 are clear. A missing definition gives mode 0 and leaves the
  // choice alone.
  uint32_t mode = definition ? (definition->Properties()->flags >> 4) & 0xC : 0;
  if (mode == 8 && !(definition->Properties()->flags & 0x10)) mSound->Choice().current = -1;
  return SK_OK;
}

// One update: the sound starts, spawns or keeps playing, its children are
// looked after, and a one-shot event ends once nothing sounds.
SKResult EventImplSimple::Update(unsigned int elapsedMs, uint32_t updateFlags) {
  if (!mSound) return SK_OK;
  UpdatePass pass;
  pass.elapsed = elapsedMs;
  pass.sendCone = updateFlags & Event::STATE_SEND_CONE;
  EventSound* s = mSound;
  // The latest end among the sound and its children is looked up only for sample-accurate events;
  // other events leave pass.end as it was.
  if (mEvent->StateFlags() & Event::STATE_SAMPLE_ACCURATE) pass.end = s->FindLatestEnd(&pass.endSound);
  // A sound left to play out keeps the event active while its channel sounds; once the channel
  // stops, FLAG_ACTIVE is dropped so it no longer counts.
  if ((s->Flags() & EventSound::FLAG_ACTIVE) && (s->Flags() & EventSound::FLAG_PLAY_OUT)) {
    if (s->IsChannelPlaying())
      pass.active = true;
    else
      s->SetFlags(s->Flags() & ~EventSound::FLAG_ACTIVE);
  }
  // A held sound clears noHold, which keeps a one-shot event from stopping itself below even when
  // nothing plays.
  if (s->play.hold) pass.noHold = false;
  bool playing = false;
  // A lost channel is stopped and the sound counts as not playing. A looping sound whose valueG is
  // not -1 loses FLAG_STARTED and gains FLAG_RESTART, so the start branch below skips it until
  // Start clears that flag.
  if (s->HasChannel() && ChannelLost(s->Channel().isPlaying(&playing))) {
    playing = false;
    s->StopChannel(true);
    if (s->Reference()->valueG != -1 && s->IsLooping())
      s->SetFlags((s->Flags() & ~EventSound::FLAG_STARTED) | EventSound::FLAG_RESTART);
  }
  // FLAG_STARTED counts as playing even when no live channel was found.
  playing |= (s->Flags() & EventSound::FLAG_STARTED) != 0;
  bool soft = mFlags & FLAG_SOFTWARE;
  EventSound* started = nullptr;
  SKResult result = SK_OK;
  // Branches are tried in order: playing, chained with an active group on hardware (settings
  // only), one-shot (spawn a child), and not yet started (start the head).
  if (playing) {
    s->play.fadeStart = -1;
    s->play.cachedVolume = EventSound::kUnset;
    pass.active = true;
    started = s;
  } else if (!soft && s->IsChained() && s->IsGroupActive()) {
    if (s->HasChannel()) UpdateChannel(s, nullptr, pass.sendCone);
  } else if (s->Flags() & EventSound::FLAG_ONE_SHOT) {
    if ((result = SpawnChild(nullptr, s, pass, &started)) != SK_OK) return result;
  } else if (!(s->Flags() & EventSound::FLAG_RESTART)) {
    pass.active = true;
    result = mEvent->StartSound(s, elapsedMs, nullptr);
    if (result == SK_OK) {
      s->SetFlags(s->Flags() | EventSound::FLAG_RESTART);
      started = s;
    } else if (result == SK_ERR_TOOMANYCHANNELS) {
      // Running out of channels is not an error here: the waited time grows, and with
      // ES_INIT_FAIL_ON_MAX_STREAMS the event is marked so that it stops at the end of this update
      // and returns SK_ERR_EVENT_MAXSTREAMS.
      s->play.wait += elapsedMs;
      if (EventSystem::Instance()->InitFlags() & ES_INIT_FAIL_ON_MAX_STREAMS)
        mEvent->SetStateBits(Event::STATE_START_FAILED, true);
    } else if (result != SK_ERR_FILE_DISKEJECTED && result != SK_ERR_NOTREADY) {
      return result;
    }
  }
  // Only a sound started or found playing in this update gets its settings sent and its pause
  // handled.
  if (started && started->HasChannel()) StartPaused(started, pass);
  if ((s->Flags() & EventSound::FLAG_ONE_SHOT) && (result = UpdateChildren(nullptr, soft, s, pass)) != SK_OK)
    return result;
  mEvent->SetStateBits(Event::STATE_CHILD_PLAYING, pass.childPlaying);
  // Clears the request bits passed in, so a cone send, for example, happens for this one update
  // only.
  mEvent->SetStateBits(updateFlags, false);
  uint32_t state = mEvent->StateFlags();
  bool active = pass.active || pass.childPlaying;
  // A one-shot event stops itself once neither the head nor any child is active, it is ready, and
  // no sound holds it.
  if ((state & Event::STATE_ONE_SHOT) && !active && !(state & Event::STATE_NOT_READY) && pass.noHold)
    return mEvent->Stop(true);
  if (state & Event::STATE_START_FAILED) {
    mEvent->SetStateBits(Event::STATE_START_FAILED, false);
    mEvent->Stop(false);
    return SK_ERR_EVENT_MAXSTREAMS;
  }
  return SK_OK;
}

// Sends the settings of a sound just started or playing and lets a paused
// channel go: scheduled on the mixer clock for software sounds, else after
// its start delay (spawned children at once).
void EventImplSimple::StartPaused(EventSound* sound, const UpdatePass& pass) {
  // Settings go out before the pause check, so a channel that already runs still gets them on
  // every update.
  UpdateChannel(sound, nullptr, pass.sendCone);
  bool paused = false;
  sound->Channel().getPaused(&paused);
  if (!paused) return;
  if (mFlags & FLAG_SOFTWARE) {
    // ScheduleStart is told whether the head is chained.
    ScheduleStart(sound, pass, mSound->IsChained());
  } else if (!sound->Head()) {
    // A set interval makes the head skip one countdown: the flag is consumed and the channel stays
    // paused until the next update.
    if (sound->Flags() & EventSound::FLAG_INTERVAL_SET) {
      sound->SetFlags(sound->Flags() & ~EventSound::FLAG_INTERVAL_SET);
      return;
    }
    // Counts the start delay down by the elapsed time; a delay of 50 ms with 20 ms updates goes
    // 30, 10, -10, and the channel is unpaused on the third update.
    if ((sound->play.startDelayMs -= static_cast<int32_t>(pass.elapsed)) > 0) return;
  }
  // Reached by software sounds after scheduling, by spawned children at once, and by a head whose
  // delay has run out.
  sound->Channel().setPaused(false);
}

SKResult EventImplSimple::ApplyReverb() {
  if (!mSound) return SK_OK;
  // Both levels are converted to millibels once and sent to the head and each child with a
  // channel; the first failure is returned and later children are skipped.
  int32_t wet = DecibelsToMillibels(mEvent->ReverbWet()), dry = DecibelsToMillibels(mEvent->ReverbDry());
  SKResult result = mSound->HasChannel() ? mEvent->SendReverb(mSound->Channel(), wet, dry) : SK_OK;
  ForEachLinked<EventSound>(mSound->Children(), [&](EventSound* child) {
    if (result == SK_OK && child->HasChannel()) result = mEvent->SendReverb(child->Channel(), wet, dry);
  });
  return result;
}

void EventImplSimple::VisitHeadSounds(void (*visit)(EventSound* head, void* context), void* context) {
  if (mSound) visit(mSound, context);
}

// Layer and id are ignored: the single sound is returned for any pair, and *sound is written even
// when it is null.
SKResult EventImplSimple::SoundAt(int, int, EventSound** sound) {
  if (!sound) return SK_ERR_INVALID_PARAM;
  *sound = mSound;
  return mSound ? SK_OK : SK_ERR_INVALID_PARAM;
}

SKResult EventImplSimple::UpdateChannel(EventSound* sound, bool* frequencyChanged, bool sendCone) {
  // These values are kept for an oscillator whose getDefaults leaves them untouched; a kit sound's
  // own default frequency replaces 48000.
  float frequency = 48000.0f, volume = 1.0f, pan = 0.0f;
  int priority = 0;
  if (SKSound* kitSound = sound->KitSound()) {
    SKResult result = kitSound->getDefaults(&frequency, nullptr, nullptr, nullptr);
    if (result != SK_OK) return result;
  } else if (SKDSP* dsp = sound->Oscillator()) {
    dsp->getDefaults(&frequency, &volume, &pan, &priority);
  } else {
    return SK_OK;
  }
  const SoundDefRef& r = *sound->Reference();
  // Volume is the source default times the reference's valueA and the sound's volume factor;
  // frequency is the default times the pitch factor plus the offset held as float bits in valueF,
  // so 44100 Hz at pitch 1.5 with no offset gives 66150 Hz.
  volume *= r.valueA * sound->play.volumeFactor;
  frequency = frequency * sound->play.pitchFactor + BitsToFloat(r.valueF);
  SKChannel& channel = sound->Channel();
  bool sameChannel = false;
  bool frequencySent = false;
  SKResult sent = sound->play.SendVolumeAndFrequency(channel, volume, frequency, &sameChannel, &frequencySent);
  if (sent != SK_OK) return sent;
  // The flag is only ever set here, never cleared, so callers must start it at false.
  if (frequencyChanged && frequencySent) *frequencyChanged = true;
  mEvent->Apply3DSettings(channel, sendCone);
  mEvent->Send3DPosition(*sound);
  return SK_OK;
}

SKResult EventImplSimple::BuildBankSummary(EventBankSummary* summary) {
  SoundDef* definition = mSound && mSound->Reference() ? mSound->Reference()->Definition() : nullptr;
  if (!definition) return SK_OK;
  // Software use is counted in the low 16 bits of a bank's word, other use in the high 16 bits.
  uint32_t usage = (mFlags & FLAG_SOFTWARE) ? 1u : 0x10000u;
  int entries = definition->EntryCount();
  // Each array gets one slot more than there are entries, since each entry adds at most one bank
  // and one wave, plus room for the -1 terminator.
  summary->banks = static_cast<SoundBank**>(SKCalloc(sizeof(SoundBank*) * (entries + 1)));
  summary->words = static_cast<uint32_t*>(SKCalloc(sizeof(uint32_t) * (entries + 1)));
  summary->waves = static_cast<int32_t**>(SKCalloc(sizeof(int32_t*) * (entries + 1)));
  if (!summary->banks || !summary->words || !summary->waves) return SK_ERR_MEMORY;
  for (int i = 0; i < entries; ++i) {
    const SoundDefEntry& entry = definition->Entry(i);
    if (entry.kind != SoundDefEntry::KIND_WAVE || !entry.bank) continue;
    // A bank seen for the first time takes the next slot and starts an empty wave list ended by
    // -1.
    int bank = summary->Find(entry.bank);
    if (bank < 0) {
      bank = summary->count++;
      summary->banks[bank] = entry.bank;
      summary->waves[bank] = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * (entries + 1)));
      if (!summary->waves[bank]) return SK_ERR_MEMORY;
      summary->waves[bank][0] = -1;
    }
    uint32_t& word = summary->words[bank];
    // Adds the usage to each 16-bit half on its own; the low half wraps within 16 bits without
    // carrying, so 0x0001FFFF plus a usage of 1 gives 0x00010000.
    word = ((word & 0xFFFF0000u) + (usage & 0xFFFF0000u)) | (((word & 0xFFFFu) + (usage & 0xFFFFu)) & 0xFFFFu);
    int32_t* waves = summary->waves[bank];
    int n = 0;
    while (waves[n] >= 0 && waves[n] != entry.subsound) ++n;
    if (waves[n] < 0) {
      waves[n] = entry.subsound < 0 ? 0 : entry.subsound;
      waves[n + 1] = -1;
    }
  }
  return SK_OK;
}

SKResult EventImplSimple::GetLength(int* milliseconds) {
  if (!milliseconds) return SK_ERR_INVALID_PARAM;
  *milliseconds = 0;
  SoundDef* definition = mSound && mSound->Reference() ? mSound->Reference()->Definition() : nullptr;
  if (!definition) return SK_OK;
  const SoundDefProperties* p = definition->Properties();
  // -1 reports an unbounded length: a looping sound whose valueG is -1, or spawning with no
  // maxSpawned and both spawnMin and spawnMax above zero.
  if ((mSound->Reference()->valueG == -1 && mSound->IsLooping()) ||
      (!p->maxSpawned && p->spawnMin > 0 && p->spawnMax > 0)) {
    *milliseconds = -1;
    return SK_OK;
  }
  for (int i = 0; i < definition->EntryCount(); ++i) {
    const SoundDefEntry& entry = definition->Entry(i);
    if (entry.kind == SoundDefEntry::KIND_SILENCE) continue;
    // Any entry that is neither silence nor a wave also makes the length -1.
    if (entry.kind != SoundDefEntry::KIND_WAVE) {
      *milliseconds = -1;
      return SK_OK;
    }
    // The result is the longest wave, and a wave with no bank counts as 0, so entries of 300 and
    // 1200 ms give 1200.
    unsigned int length = entry.bank ? entry.bank->SubsoundLengthMs(entry.subsound) : 0;
    if (static_cast<int>(length) > *milliseconds) *milliseconds = static_cast<int>(length);
  }
  return SK_OK;
}

SKResult EventImplSimple::GetBaseVolume(float* volume) {
  if (!volume) return SK_ERR_INVALID_PARAM;
  *volume = mSound && mSound->Reference() ? mSound->Reference()->valueA : 0.0f;
  return SK_OK;
}

SKResult EventImplSimple::GetNumParameters(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = 0;
  return SK_OK;
}

// This implementation keeps no user properties, so lookups and sets by name or by index report not
// found.
SKResult EventImplSimple::GetUserProperty(const char*, void*) { return SK_ERR_EVENT_NOTFOUND; }

SKResult EventImplSimple::GetUserPropertyByIndex(int, void*) { return SK_ERR_EVENT_NOTFOUND; }

SKResult EventImplSimple::GetNumUserProperties(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = 0;
  return SK_OK;
}

SKResult EventImplSimple::GetUserPropertyInfo(int*, const char**, int32_t*) { return SK_ERR_INVALID_PARAM; }

SKResult EventImplSimple::SetUserProperty(const char*, const void*) { return SK_ERR_EVENT_NOTFOUND; }

SKResult EventImplSimple::SetUserPropertyByIndex(int, const void*) { return SK_ERR_EVENT_NOTFOUND; }

SKResult EventImplSimple::GetPlayState(uint32_t* state) {
  if (!mSound) return SK_OK;
  bool playing = mSound->IsChannelPlaying();
  ForEachLinked<EventSound>(mSound->Children(), [&playing](EventSound* child) { playing |= child->IsChannelPlaying(); });
  // Only adds PLAY_CHANNELS to the caller's state; other bits are left as they were.
  if (playing) *state |= Event::PLAY_CHANNELS;
  return SK_OK;
}

SKResult EventImplSimple::EndsByItself(int* ends) {
  if (!ends) return SK_ERR_INVALID_PARAM;
  *ends = (mEvent->StateFlags() & Event::STATE_ONE_SHOT) ? 1 : 0;
  return SK_OK;
}

SKResult EventImplSimple::CopyForInstance(Event* instance, SimpleMemPool* pool, EventImpl** copy) {
  EventImplSimple* made = Create();
  if (!made) return SK_ERR_MEMORY;
  made->mFlags = mFlags;
  made->mEvent = instance;
  if (mSound) {
    // The copy gets its own EventSound but shares the template's definition reference, whose count
    // is raised below.
    made->mSound = EventSound::Create(pool, mSound->Reference());
    if (!made->mSound) {
      // Free releases whatever part of the copy has already been built.
      made->Free(pool);
      return SK_ERR_MEMORY;
    }
    mSound->Reference()->AddRef();
    made->mSound->SetFlags(mSound->Flags());
    made->mSound->SetOwner(instance);
    if (mSound->Flags() & EventSound::FLAG_ONE_SHOT) {
      // One-shot copies need a spawn group of their own for their children.
      SKResult result = made->mSound->CreateSpawnGroup(pool);
      if (result != SK_OK) {
        made->Free(pool);
        return result;
      }
    }
  }
  *copy = made;
  return SK_OK;
}

SKResult EventImplSimple::Relink(Event* instance) {
  Event* t = instance->TemplateOf();
  auto* source = t ? static_cast<EventImplSimple*>(t->Implementation()) : nullptr;
  if (!source || !mSound || !source->mSound) return SK_OK;
  mFlags = source->mFlags;
  mSound->SetFlags(source->mSound->Flags());
  mSound->SetOwner(instance);
  // After taking the template's flags, the copy's current choice is reset to -1.
  mSound->Choice().current = -1;
  return SK_OK;
}

SKResult EventImplSimple::ReadRecord(ProjectFileReader& reader, uint32_t version) {
  // The record is the flags word followed by the sound's own record; the pool is null when the
  // event has no project.
  SKResult result = reader.ReadU32(&mFlags);
  if (result != SK_OK) return result;
  SimpleMemPool* pool = mEvent->Project() ? mEvent->Project()->Pool() : nullptr;
  SoundDefRef* reference = SoundDefRef::Create(pool);
  if (!reference) return SK_ERR_MEMORY;
  mSound = EventSound::Create(pool, reference);
  if (!mSound) {
    // The reference has no owner until the sound exists, so it is released here.
    reference->Release(pool);
    return SK_ERR_MEMORY;
  }
  mSound->SetOwner(mEvent);
  return mSound->Read(reader, version);
}

SKResult EventImplSimple::ResolveSoundDefs(uint32_t version) {
  EventProject* project = mEvent->Project();
  if (!mSound || !project) return SK_OK;
  SKResult result = mSound->ResolveDefinition(project, version, project->Pool());
  if (result != SK_OK) return result;
  const SoundDef* definition = mSound->Reference()->Definition();
  // The sample-accurate bit is only ever set here, while the one-shot bit follows IsPlainOneShot
  // either way; Update reads both.
  if (mSound->IsChained() || definition->Properties()->intervalMax) mEvent->SetStateBits(Event::STATE_SAMPLE_ACCURATE, true);
  mEvent->SetStateBits(Event::STATE_ONE_SHOT, mSound->IsPlainOneShot());
  return SK_OK;
}

void EventImplSimple::AccountMemory(SKMemoryTracker* tracker) {
  tracker->AddEvent(ES_MEM_IMPL_SIMPLE, sizeof(*this));
  if (mSound) mSound->AccountMemory(tracker);
}

SKResult EventImplSimple::Accept(EventProjectVisitor& visitor) {
  // The visitor sees the implementation first, and the sound only when that visit succeeded.
  SKResult result = visitor.VisitSimpleImpl(*this);
  if (result != SK_OK || !mSound) return result;
  return visitor.WalkSound(*mSound);
}
