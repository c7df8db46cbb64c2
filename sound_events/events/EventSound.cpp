#include "EventSound.h"

#include "EventProject.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SimpleMemPool.h"

#include <cstring>
#include <new>

namespace {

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
  auto u32 = [&reader, &result](auto* value) {
    static_assert(sizeof(*value) == 4, "four-byte fields");
    uint32_t raw = 0;
    if (result == SK_OK) result = reader.ReadU32(&raw);
    std::memcpy(value, &raw, 4);
  };
  u32(&r.regionStart);
  u32(&r.regionLength);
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
    bits = (a | b) << 4;
  }
  if (result != SK_OK) return result;

  mFlags &= ~(PLAY_MODE_MASK | FLAG_CHAINED);
  mFlags |= (playMode & 0x2) ? FLAG_PLAY_OUT : (playMode & 0x1) ? FLAG_ONE_SHOT : FLAG_LOOPING;
  if (chained) mFlags |= FLAG_CHAINED;
  r.useFlags |= bits;
  if (set) r.useFlags |= SoundDefRef::USE_FLAG_SET;
  if (version >= 0x310000) r.useFlags |= playMode & SoundDefRef::USE_FLAG_MODE;
  return SK_OK;
}

SKResult EventSound::ResolveDefinition(EventProject* project, uint32_t version, SimpleMemPool* pool) {
  SoundDef* definition = nullptr;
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
  return !definition || (!definition->Properties()->spawnMin && !definition->Properties()->spawnMax);
}

SKResult EventSound::CreateSpawnGroup(SimpleMemPool* pool) {
  if (mChildren.mCount) return SK_OK;
  const SoundDef* definition = mReference ? mReference->Definition() : nullptr;
  uint32_t count = definition ? definition->Properties()->maxSpawned : 1;
  for (uint32_t i = 0; i < count; ++i) {
    EventSound* child = Create(pool, mReference);
    if (!child) return SK_ERR_MEMORY;
    mReference->AddRef();
    child->mFlags = FLAG_ONE_SHOT | (mFlags & FLAG_CHAINED);
    child->mEvent = mEvent;
    child->mHead = this;
    mChildren.PushBack(child->mLink);
  }
  return SK_OK;
}

void EventSound::AccountMemory(SKMemoryTracker* tracker) const {
  tracker->AddEvent(ES_MEM_EVENT, sizeof(*this));
  ForEachLinked<EventSound>(mChildren, [tracker](EventSound* child) { child->AccountMemory(tracker); });
}
