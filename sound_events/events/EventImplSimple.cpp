#include "EventImplSimple.h"

#include "Event.h"
#include "EventProject.h"
#include "EventSound.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SimpleMemPool.h"
#include "SoundBank.h"

#include <new>

EventImplSimple* EventImplSimple::Create() {
  void* memory = SKAlloc(sizeof(EventImplSimple));
  return memory ? new (memory) EventImplSimple() : nullptr;
}

void EventImplSimple::Free(SimpleMemPool* pool) {
  if (mSound) mSound->Free(pool, true);
  this->~EventImplSimple();
  SKFree(this);
}

SKResult EventImplSimple::StopAllSounds() {
  if (mSound) mSound->Release();
  return SK_OK;
}

SKResult EventImplSimple::Stop() {
  if (mSound) mSound->Release();
  return SK_OK;
}

SKResult EventImplSimple::Start() {
  if (!mSound) return SK_OK;
  uint32_t flags = mSound->Flags();
  flags &= ~(0x1u | EventSound::FLAG_ACTIVE | EventSound::FLAG_STARTED | EventSound::FLAG_RESTART);
  mSound->SetFlags(flags | EventSound::FLAG_NEW_PITCH);
  return SK_OK;
}

SKResult EventImplSimple::Update(unsigned int) {
  if (!mSound) return SK_OK;
  bool active = mSound->IsChannelPlaying();
  if (mSound->HasChannel() && !active) mSound->Release();
  if (!active && !(mSound->Flags() & EventSound::FLAG_STARTED)) {
    // The sound starts at the event's first update; a one-shot plays once.
    bool silent = false;
    uint32_t mode = mEvent->Mode() | ((mFlags & FLAG_SOFTWARE) ? uint32_t{SK_SOFTWARE} : 0u);
    SKResult result = mSound->CreateSound(mode, &silent);
    if (result == SK_ERR_NOTREADY) {
      mEvent->SetStateBits(Event::STATE_NOT_READY, true);
      return SK_OK;
    }
    if (result != SK_OK) return result;
    if (!silent) {
      SKChannelGroup* group = nullptr;
      mEvent->GetChannelGroup(&group);
      if ((result = mSound->StartChannel(group)) != SK_OK) return result;
      active = true;
    }
  }
  if ((mEvent->StateFlags() & Event::STATE_ONE_SHOT) && !active && !(mEvent->StateFlags() & Event::STATE_NOT_READY))
    return mEvent->Stop(true);
  return SK_OK;
}

SKResult EventImplSimple::BuildBankSummary(EventBankSummary* summary) {
  SoundDef* definition = mSound && mSound->Reference() ? mSound->Reference()->Definition() : nullptr;
  if (!definition) return SK_OK;
  uint32_t usage = (mFlags & FLAG_SOFTWARE) ? 1u : 0x10000u;
  int entries = definition->EntryCount();
  summary->banks = static_cast<SoundBank**>(SKCalloc(sizeof(SoundBank*) * (entries + 1)));
  summary->words = static_cast<uint32_t*>(SKCalloc(sizeof(uint32_t) * (entries + 1)));
  summary->waves = static_cast<int32_t**>(SKCalloc(sizeof(int32_t*) * (entries + 1)));
  if (!summary->banks || !summary->words || !summary->waves) return SK_ERR_MEMORY;
  for (int i = 0; i < entries; ++i) {
    const SoundDefEntry& entry = definition->Entry(i);
    if (entry.kind != SoundDefEntry::KIND_WAVE || !entry.bank) continue;
    int bank = summary->Find(entry.bank);
    if (bank < 0) {
      bank = summary->count++;
      summary->banks[bank] = entry.bank;
      summary->waves[bank] = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * (entries + 1)));
      if (!summary->waves[bank]) return SK_ERR_MEMORY;
      summary->waves[bank][0] = -1;
    }
    uint32_t& word = summary->words[bank];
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
  if ((mSound->Reference()->valueG == -1 && mSound->IsLooping()) ||
      (!p->maxSpawned && p->spawnMin > 0 && p->spawnMax > 0)) {
    *milliseconds = -1;
    return SK_OK;
  }
  for (int i = 0; i < definition->EntryCount(); ++i) {
    const SoundDefEntry& entry = definition->Entry(i);
    if (entry.kind == SoundDefEntry::KIND_SILENCE) continue;
    if (entry.kind != SoundDefEntry::KIND_WAVE) {
      *milliseconds = -1;
      return SK_OK;
    }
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
  if (mSound && mSound->IsChannelPlaying()) *state |= Event::PLAY_CHANNELS;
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
    made->mSound = EventSound::Create(pool, mSound->Reference());
    if (!made->mSound) {
      made->Free(pool);
      return SK_ERR_MEMORY;
    }
    mSound->Reference()->AddRef();
    made->mSound->SetFlags(mSound->Flags());
    made->mSound->SetOwner(instance);
    if (mSound->Flags() & EventSound::FLAG_ONE_SHOT) {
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
  mSound->Choice().current = -1;
  return SK_OK;
}

SKResult EventImplSimple::ReadRecord(ProjectFileReader& reader, uint32_t version) {
  SKResult result = reader.ReadU32(&mFlags);
  if (result != SK_OK) return result;
  SimpleMemPool* pool = mEvent->Project() ? mEvent->Project()->Pool() : nullptr;
  SoundDefRef* reference = SoundDefRef::Create(pool);
  if (!reference) return SK_ERR_MEMORY;
  mSound = EventSound::Create(pool, reference);
  if (!mSound) {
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
  if (mSound->IsChained() || definition->Properties()->intervalMax) mEvent->SetStateBits(Event::STATE_SAMPLE_ACCURATE, true);
  mEvent->SetStateBits(Event::STATE_ONE_SHOT, mSound->IsPlainOneShot());
  return SK_OK;
}

void EventImplSimple::AccountMemory(SKMemoryTracker* tracker) {
  tracker->AddEvent(ES_MEM_IMPL_SIMPLE, sizeof(*this));
  if (mSound) mSound->AccountMemory(tracker);
}
