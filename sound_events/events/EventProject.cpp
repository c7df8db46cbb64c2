#include "EventProject.h"

#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SoundBank.h"

#include <cstdio>
#include <cstring>
#include <new>

EventProject* EventProject::Create(EventSystem* system, SimpleMemPool* pool, SimpleMemPool::KindCount* counts) {
  void* memory = pool && pool->IsPooled(SimpleMemPool::KIND_PROJECT)
                     ? pool->Alloc(sizeof(EventProject), SimpleMemPool::KIND_PROJECT)
                     : SKAlloc(sizeof(EventProject));
  return memory ? new (memory) EventProject(system, pool, counts) : nullptr;
}

SKResult EventProject::Release() {
  SimpleMemPool* pool = mPool;
  SimpleMemPool::KindCount* counts = mCounts;
  if (mName) FreeProjectString(mPool, mName);
  for (int i = 0; i < mBankArraySize; ++i) mBankArray[i].~SoundBank();
  SKFree(mBankArray);
  SKFree(mDefinitionPool);
  if (mHasMusic) mSystem->SetMusicLoaded(false);
  mSystem->FreeReverbPresets(this);
  FreeTables();
  bool linked = mSystemLink.mList != nullptr;
  if (linked) mSystem->RemoveProject(this, mEventCount);
  EventSystem* system = mSystem;
  this->~EventProject();
  if (pool) {
    pool->Free(this);
    pool->Release();
  } else {
    SKFree(this);
  }
  SKFree(counts);
  return linked ? system->RegisterEvents(system->EventTableLimit(), system->EventCountTotal()) : SK_OK;
}

void EventProject::FreeTables() {
  SKFree(mStringBlock);
  mStringBlock = nullptr;
  SKFree(mPoints);
  mPoints = nullptr;
  for (uint32_t i = 0; i < mLanguageCount; ++i) SKFree(mLanguageNames[i]);
  SKFree(mLanguageNames);
  mLanguageNames = nullptr;
}

SKResult EventProject::GetInfo(Info* info) {
  if (!info) return SK_ERR_INVALID_PARAM;
  if (info->bankInfoCount < 0 || info->bankInfoCount > 1000 || (info->bankInfoCount != 0) != (info->bankInfo != nullptr))
    return SK_ERR_INVALID_PARAM;
  info->index = -1;
  int position = 0;
  for (USLeanLink* link = mSystem->Projects().mHead; link; link = link->mNext, ++position) {
    if (link->mData == this) info->index = position;
  }
  std::snprintf(info->name, sizeof(info->name), "%s", Name());
  info->events = mEventCount;
  info->instances = 0;
  int banks = 0;
  auto* records = static_cast<SoundBank::Info*>(info->bankInfo);
  for (USLeanLink* link = mBanks.mHead; link; link = link->mNext, ++banks) {
    if (banks < info->bankInfoCount) static_cast<SoundBank*>(link->mData)->GetInfo(&records[banks]);
  }
  info->bankInfoCount = banks;
  info->playingCount = 0;
  return SK_OK;
}

SKResult EventProject::SetUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult EventProject::GetUserData(void** data) {
  if (!data) return SK_ERR_INVALID_PARAM;
  *data = mUserData;
  return SK_OK;
}

SKResult EventProject::GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used,
                                     SKMemoryTracker* details) {
  SKMemoryTracker tracker;
  AccountMemory(nullptr);
  AccountMemory(&tracker);
  if (details) *details = tracker;
  if (used) *used = tracker.Total(kitBits, eventBits);
  return SK_OK;
}

void EventProject::AccountMemory(SKMemoryTracker* tracker) {
  if (tracker) {
    tracker->AddEvent(ES_MEM_PROJECT, sizeof(*this));
    if (mName) tracker->AddEvent(ES_MEM_STRING, std::strlen(mName) + 1);
    if (mDefinitionPool) tracker->AddEvent(ES_MEM_SOUNDDEF_POOL, mDefinitionPoolSize);
    tracker->AddEvent(ES_MEM_BANK, sizeof(SoundBank) * mBankArraySize);
    for (int i = 0; i < mBankArraySize; ++i) mBankArray[i].AccountMemory(tracker);
  }
  mCounted = tracker != nullptr;
}

void EventProject::AccountOnce(SKMemoryTracker* tracker) {
  if (!tracker || !mCounted) AccountMemory(tracker);
}

SKResult EventProject::BankByName(const char* name, SoundBank** bank) const {
  for (USLeanLink* link = mBanks.mHead; link; link = link->mNext) {
    auto* candidate = static_cast<SoundBank*>(link->mData);
    if (name && SKStrICmp(candidate->Name(), name) == 0) {
      *bank = candidate;
      return SK_OK;
    }
  }
  return SK_ERR_INVALID_PARAM;
}

SKResult EventProject::BankAt(uint32_t index, SoundBank** bank) const {
  if (index >= static_cast<uint32_t>(mBankArraySize)) return SK_ERR_INVALID_PARAM;
  *bank = &mBankArray[index];
  return SK_OK;
}

SKResult EventProject::StringAt(uint32_t index, const char** text) const {
  if (index >= mStringCount) return SK_ERR_INVALID_PARAM;
  const auto* offsets = reinterpret_cast<const uint32_t*>(mStringBlock);
  *text = reinterpret_cast<const char*>(mStringBlock + 4ull * mStringCount + offsets[index]);
  return SK_OK;
}

SKResult EventProject::PointAt(uint32_t index, const EnvelopePoint** point) const {
  if (index >= mPointCount) return SK_ERR_INTERNAL;
  *point = &mPoints[index];
  return SK_OK;
}

SKResult EventProject::SetStringTable(unsigned char* block, uint32_t count, uint32_t bytes) {
  SKFree(mStringBlock);
  mStringBlock = block;
  mStringCount = count;
  mStringBytes = bytes;
  block[4ull * count + bytes] = '\0';
  return SK_OK;
}

SKResult EventProject::SetLanguages(char** names, uint32_t count, uint32_t defaultIndex) {
  mLanguageNames = names;
  mLanguageCount = count;
  mDefaultLanguage = static_cast<int>(defaultIndex < static_cast<uint32_t>(kMaxLanguages) ? defaultIndex : 0);
  return SK_OK;
}

const char* EventProject::LanguageName(int index) const {
  return index >= 0 && static_cast<uint32_t>(index) < mLanguageCount ? mLanguageNames[index] : nullptr;
}

int EventProject::LanguageIndexOf(const char* language) const {
  uint32_t indexed = mLanguageCount < static_cast<uint32_t>(kMaxLanguages) ? mLanguageCount : kMaxLanguages;
  for (uint32_t i = 0; language && i < indexed; ++i) {
    if (SKStrNICmp(mLanguageNames[i], language, kMaxLanguageName) == 0) return static_cast<int>(i);
  }
  return mDefaultLanguage;
}

SKResult EventProject::AddPoints(const EnvelopePoint* points, uint32_t count) {
  auto* grown = static_cast<EnvelopePoint*>(SKRealloc(mPoints, sizeof(EnvelopePoint) * (mPointCount + count)));
  if (!grown) return SK_ERR_MEMORY;
  std::memcpy(grown + mPointCount, points, sizeof(EnvelopePoint) * count);
  mPoints = grown;
  mPointCount += count;
  return SK_OK;
}

SKResult EventProject::AllocateBanks(int count) {
  if (!count) return SK_OK;
  mBankArray = static_cast<SoundBank*>(SKAlloc(sizeof(SoundBank) * count));
  if (!mBankArray) return SK_ERR_MEMORY;
  for (int i = 0; i < count; ++i) {
    new (&mBankArray[i]) SoundBank();
    mBankArray[i].Construct(this);
    mBanks.PushBack(mBankArray[i].mProjectLink);
  }
  mBankArraySize = count;
  return SK_OK;
}

SKResult EventProject::CreateDefinitionPool(uint32_t bytes) {
  mDefinitionPool = static_cast<unsigned char*>(SKAlloc(bytes));
  if (!mDefinitionPool) return SK_ERR_MEMORY;
  mDefinitionPoolSize = bytes;
  return SK_OK;
}
