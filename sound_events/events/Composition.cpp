/*
 * Implements the music repositories and the choice of which sample a segment plays. Iterators walk
 * entity lists under a name filter, and repositories find entities through a BucketHash keyed on
 * each entity's leading id. SampleSelectors are reference counted: SampleContainer::Select hands a
 * retained selector to each play, and the shared modes reuse the one selector the container holds.
 * SegmentRepository builds a table of the banks and subsounds its samples use, which the load,
 * free and readiness checks then walk; CompositionRegistry is one lazily made instance owning
 * every repository.
 */
#include "Composition.h"

#include "EventSystem.h"
#include "EventTypes.h"
#include "SKSound.h"
#include "SoundBank.h"

#include <cstdlib>
#include <cstring>
#include <new>

CompositionRegistry* CompositionRegistry::sInstance = nullptr;

// Entity lists and their iteration.

void MusicEntityList::Free() {
  SKFree(entries);
  SKFree(names);
  entries = nullptr;
  names = nullptr;
  count = 0;
}

namespace {

const MusicEntity* FirstMatch(const MusicEntityList& list, uint32_t from, const char* filter) {
  for (uint32_t i = from; i < list.count; ++i) {
    // A null filter accepts every entry; with a filter, entries without a name never match.
    if (!filter || (list.entries[i].name && std::strcmp(list.entries[i].name, filter) == 0)) return &list.entries[i];
  }
  return nullptr;
}

}  // namespace

SKResult MusicListFirst(const MusicEntityList& list, const char* filter, MusicIterator* iterator) {
  if (!iterator) return SK_ERR_INVALID_PARAM;
  iterator->filter = filter;
  iterator->entity = FirstMatch(list, 0, filter);
  return SK_OK;
}

SKResult MusicListNext(const MusicEntityList& list, MusicIterator* iterator) {
  // The iterator must point inside this list's array; an iterator already at the end (entity null)
  // or from another list is refused rather than advanced.
  if (!iterator || !iterator->entity || iterator->entity < list.entries ||
      iterator->entity >= list.entries + list.count)
    return SK_ERR_INVALID_PARAM;
  // The index comes from the pointer's offset in the array, and the search resumes one past it
  // with the filter stored by MusicListFirst.
  uint32_t index = static_cast<uint32_t>(iterator->entity - list.entries);
  iterator->entity = FirstMatch(list, index + 1, iterator->filter);
  return SK_OK;
}

// Entities.

uint32_t MusicScene::ThemeForCue(uint32_t cue) const {
  for (uint16_t i = 0; i < pairCount; ++i) {
    // pairs is flat: pair i keeps the cue at 2i and its theme at 2i+1, so with pairs {7, 3, 9, 4}
    // cue 9 yields theme 4.
    if (pairs[2 * i] == cue) return pairs[2 * i + 1];
  }
  return 0;
}

SKResult MusicTheme::EntryIds(uint32_t* buffer, int* count) const {
  // count carries the buffer's capacity in and the number written out; a capacity below entryCount
  // fails without writing.
  if (!count || *count < entryCount) return SK_ERR_INTERNAL;
  if (entryCount) std::memcpy(buffer, entries, sizeof(uint32_t) * entryCount);
  *count = entryCount;
  return SK_OK;
}

bool MusicTheme::IsMember(uint32_t segment) const {
  for (uint16_t i = 0; i < memberCount; ++i) {
    if (members[i] == segment) return true;
  }
  return false;
}

SKResult MusicTheme::ConditionOfEntry(uint32_t entry, const ConditionHolder** holder) const {
  for (uint16_t i = 0; i < entryCount; ++i) {
    if (entries[i] == entry) {
      *holder = &entryConditions[i];
      return SK_OK;
    }
  }
  return SK_ERR_INTERNAL;
}

void FreeMusicEntity(MusicScene& scene) {
  SKFree(scene.pairs);
  scene.pairs = nullptr;
}

void FreeMusicEntity(MusicTheme& theme) {
  // The holders were constructed in place in allocated memory, so each is destroyed explicitly
  // before the block is freed; the null check covers a theme whose conditions were never
  // allocated.
  for (uint16_t i = 0; theme.entryConditions && i < theme.entryCount; ++i) theme.entryConditions[i].~ConditionHolder();
  SKFree(theme.entryConditions);
  SKFree(theme.members);
  SKFree(theme.entries);
  theme.entryConditions = nullptr;
  theme.members = theme.entries = nullptr;
}

void FreeMusicEntity(MusicSegment& segment) {
  segment.samples.Free();
}

// Sample selectors.

SampleSelector* SampleSelector::Create(int mode, int count, bool atStart) {
  SampleSelector* selector = SKNew<SampleSelector>();
  if (!selector) return nullptr;
  selector->mMode = mode;
  selector->mCount = count > 0 ? count : 0;
  if (selector->mCount == 0) return selector;
  if (mode == SHUFFLE || mode == SHARED_SHUFFLE) {
    selector->mOrder = static_cast<int*>(SKAlloc(sizeof(int) * selector->mCount));
    if (!selector->mOrder) {
      SKDelete(selector);
      return nullptr;
    }
    selector->Shuffle();
  }
  // Stepping once moves the position from -1 to the first index, e.g. 0 in sequential mode;
  // atStart leaves it before index 0 for the first Select to step.
  if (!atStart) selector->Step();
  return selector;
}

void SampleSelector::Release() {
  // A new selector starts with one reference; each Retain from Select adds one, and the memory
  // goes only when the last holder releases.
  if (--mRefs > 0) return;
  SKFree(mOrder);
  SKDelete(this);
}

void SampleSelector::Shuffle() {
  for (int i = 0; i < mCount; ++i) mOrder[i] = i;
  // rand() mod k, not k + 1: no entry stays where it was.
  for (int k = mCount - 1; k >= 1; --k) {
    int j = std::rand() % k;
    int swap = mOrder[k];
    mOrder[k] = mOrder[j];
    mOrder[j] = swap;
  }
}

void SampleSelector::Step() {
  if (mCount <= 0) return;
  switch (mMode) {
    case SEQUENTIAL:
    case SHARED_SEQUENTIAL: mPosition = (mPosition + 1) % mCount; return;
    case RANDOM: mPosition = std::rand() % mCount; return;
    case RANDOM_NO_REPEAT:
    case SHARED_RANDOM_NO_REPEAT: {
      int next = std::rand() % mCount;
      // A repeat is bumped to the next index: with 3 samples at position 2, a draw of 2 becomes 0.
      // With one sample the result stays 0.
      mPosition = next == mPosition ? (next + 1) % mCount : next;
      return;
    }
    default:
      // Shuffle modes walk mOrder; passing its end reshuffles and starts again at the first entry,
      // so every sample plays once per round.
      if (++mOrderPosition >= mCount) {
        Shuffle();
        mOrderPosition = 0;
      }
      mPosition = mOrder[mOrderPosition];
      return;
  }
}

void SampleSelector::Restart() {
  mPosition = -1;
  mOrderPosition = -1;
  if (mOrder) Shuffle();
}

// Sample containers.

void SampleContainer::Free() {
  for (uint32_t i = 0; i < count; ++i) SKFree(samples[i].fileName);
  SKFree(samples);
  samples = nullptr;
  count = 0;
  // Plays may still hold the shared selector through Select, so the container only drops its own
  // reference.
  if (shared) shared->Release();
  shared = nullptr;
}

SKResult SampleContainer::Select(SampleSelector* previous, SampleSelector** selector) {
  // A previous selector of the same mode and count continues its sequence: it is stepped and
  // retained for the new play instead of starting over.
  if (previous && previous->GetMode() == mode && previous->Count() == static_cast<int>(count)) {
    previous->Step();
    previous->Retain();
    *selector = previous;
    return SK_OK;
  }
  // Shared modes advance the container's one selector, so all plays of the segment follow a single
  // sequence.
  if (shared) {
    shared->Step();
    shared->Retain();
    *selector = shared;
    return SK_OK;
  }
  *selector = SampleSelector::Create(mode, static_cast<int>(count), false);
  return *selector ? SK_OK : SK_ERR_MEMORY;
}

bool SampleContainer::HasBank() const {
  for (uint32_t i = 0; i < count; ++i) {
    if (samples[i].bank) return true;
  }
  return false;
}

// Cues and parameters.

namespace {

// Cue ids are their own values in the cue hash.
bool CompareCue(const void* key, const void* value) {
  // The cue hash stores ids cast to pointers rather than addresses, so the value is compared as an
  // integer with the key's leading word.
  return BucketHash::HashFirstWord(key) == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
}

}  // namespace

bool CueRepository::Exists(uint32_t id) const {
  // Before any list is set every id counts as existing; afterwards only ids put in the hash do.
  return !mLoaded || mHash.Find(&id) != nullptr;
}

SKResult CueRepository::SetList(MusicEntityList& list, bool keepNames) {
  mList.Free();
  mList = list;
  // The caller's list is reset so that its later Free does not release the arrays now owned here.
  list = MusicEntityList();
  mLoaded = true;
  // The hash holds copies of the ids in its slots, so Exists keeps working after the names are
  // freed below.
  SKResult result = mHash.Init(mList.count, CompareCue, BucketHash::HashFirstWord);
  for (uint16_t i = 0; result == SK_OK && i < mList.count; ++i) {
    uint32_t id = mList.entries[i].id;
    result = mHash.Insert(&id, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
  }
  if (!keepNames) mList.Free();
  return result;
}

void ParameterRepository::SetList(MusicEntityList& list) {
  mList.Free();
  mList = list;
  list = MusicEntityList();
}

// Links.

LinkRepository::~LinkRepository() {
  for (uint32_t i = 0; i < mListCount; ++i) SKFree(mLists[i].links);
  SKFree(mLists);
}

SKResult LinkRepository::AllocateLists(uint32_t count) {
  // Lists are hashed like entities: the leading word of a SegmentLinkList is its segment id,
  // matched against a key that points at a segment id.
  SKResult result = mListHash.Init(count, BucketHash::CompareFirstWord, BucketHash::HashFirstWord);
  if (result != SK_OK || count == 0) return result;
  mLists = static_cast<SegmentLinkList*>(SKCalloc(sizeof(SegmentLinkList) * count));
  if (!mLists) return SK_ERR_MEMORY;
  mListCount = count;
  return SK_OK;
}

SKResult LinkRepository::LinksOfSegment(uint32_t segment, uint32_t* buffer, int* count) const {
  if (!mListHash.Size()) {
    *count = 0;
    return SK_OK;
  }
  auto* list = static_cast<const SegmentLinkList*>(mListHash.Find(&segment));
  // A segment no list names has no links (it ends its line), rather than an error.
  if (!list) {
    *count = 0;
    return SK_OK;
  }
  if (*count < list->count) return SK_ERR_INTERNAL;
  if (list->count) std::memcpy(buffer, list->links, sizeof(uint32_t) * list->count);
  *count = list->count;
  return SK_OK;
}

// Segments and the banks their samples use.

SegmentRepository::~SegmentRepository() {
  ReleaseBankTable();
}

SKResult SegmentRepository::BuildBankTable() {
  if (mBankTableBuilt) return SK_OK;
  uint32_t samples = 0;
  // The total sample count bounds the distinct subsounds any one bank can receive, so each bank's
  // subsound array is sized to it.
  for (uint32_t s = 0; s < Count(); ++s) samples += At(s)->samples.count;
  // A sample names a bank of a loaded project: no more banks can be used than they have.
  const int capacity = EventSystem::Instance()->BankTotal();
  // At least one entry is allocated so a total of 0 still yields a block; with capacity 0 the
  // first bank seen then fails the capacity check.
  mBanks = static_cast<BankEntry*>(SKCalloc(sizeof(BankEntry) * (capacity ? capacity : 1)));
  if (!mBanks) return SK_ERR_MEMORY;
  mBankTableBuilt = true;
  // Banks in order of first use, each with the distinct subsounds that any
  // segment uses from it, ascending. Indices come from the file: they are
  // sorted, never used to size anything.
  for (uint32_t s = 0; s < Count(); ++s) {
    const SampleContainer& container = At(s)->samples;
    for (uint32_t i = 0; i < container.count; ++i) {
      const SampleRef& sample = container.samples[i];
      if (!sample.bank) continue;
      if (sample.subsound < 0) return SK_ERR_INTERNAL;
      BankEntry* entry = nullptr;
      for (int b = 0; b < mBankCount && !entry; ++b) entry = mBanks[b].bank == sample.bank ? &mBanks[b] : nullptr;
      if (!entry) {
        if (mBankCount == capacity) return SK_ERR_INTERNAL;
        entry = &mBanks[mBankCount++];
        entry->bank = sample.bank;
        entry->subsounds = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * samples));
        if (!entry->subsounds) return SK_ERR_MEMORY;
      }
      // Insertion step that keeps subsounds ascending: for {2, 5, 9}, adding 4 stops at k = 1,
      // moves {5, 9} right and gives {2, 4, 5, 9}; adding 5 stops at k = 2 and is dropped as a
      // duplicate.
      int k = entry->count;
      while (k > 0 && entry->subsounds[k - 1] > sample.subsound) --k;
      if (k > 0 && entry->subsounds[k - 1] == sample.subsound) continue;
      std::memmove(entry->subsounds + k + 1, entry->subsounds + k, sizeof(int32_t) * (entry->count - k));
      entry->subsounds[k] = sample.subsound;
      ++entry->count;
    }
  }
  return SK_OK;
}

SKResult SegmentRepository::LoadSoundData(int resourceKind, uint32_t loadMode) {
  for (int i = 0; i < mBankCount; ++i) {
    BankEntry& entry = mBanks[i];
    if (entry.loaded) continue;
    if (!entry.bank || !entry.subsounds) return SK_ERR_INTERNAL;
    // Only resource kind 2 loads subsound data, and stream banks are never loaded here; other
    // entries are just marked loaded. A failure stops the loop, leaving earlier entries loaded.
    if (resourceKind == 2 && !entry.bank->IsStreamBank()) {
      SKResult result = entry.bank->LoadSubsounds(loadMode, entry.subsounds, entry.count);
      if (result != SK_OK) return result;
    }
    entry.loaded = true;
  }
  return SK_OK;
}

SKResult SegmentRepository::FreeSoundData() {
  SKResult first = SK_OK;
  for (int i = 0; i < mBankCount; ++i) {
    BankEntry& entry = mBanks[i];
    // Every entry is marked unloaded even when its release fails; the caller gets the first
    // failure.
    if (entry.loaded && !entry.bank->IsStreamBank()) {
      SKResult result = entry.bank->ReleaseSubsounds(entry.subsounds, entry.count);
      if (first == SK_OK) first = result;
    }
    entry.loaded = false;
  }
  return first;
}

void SegmentRepository::ResetSelectors() {
  for (uint32_t s = 0; s < Count(); ++s) {
    if (At(s)->samples.shared) At(s)->samples.shared->Restart();
  }
}

bool SegmentRepository::AllSamplesLoaded() const {
  for (int i = 0; i < mBankCount; ++i) {
    const BankEntry& entry = mBanks[i];
    if (!entry.loaded) return false;
    if (entry.bank->IsStreamBank()) continue;
    SKSound* bankSound = nullptr;
    // Bank sound 0 is borrowed to reach the subsounds; each subsound in the table must be open and
    // ready or already playing.
    if (entry.bank->LendSound(0, &bankSound) != SK_OK || !bankSound) return false;
    for (int k = 0; k < entry.count; ++k) {
      SKSound* subsound = nullptr;
      SKOpenState state = SK_OPENSTATE_ERROR;
      if (bankSound->getSubSound(entry.subsounds[k], &subsound) != SK_OK || !subsound) return false;
      if (subsound->getOpenState(&state) != SK_OK) return false;
      if (state != SK_OPENSTATE_READY && state != SK_OPENSTATE_PLAYING) return false;
    }
  }
  return true;
}

void SegmentRepository::ReleaseBankTable() {
  // Sound data is released before the subsound arrays it reads are freed; clearing the built flag
  // lets BuildBankTable run again.
  FreeSoundData();
  for (int i = 0; i < mBankCount; ++i) SKFree(mBanks[i].subsounds);
  SKFree(mBanks);
  mBanks = nullptr;
  mBankCount = 0;
  mBankTableBuilt = false;
}

// The registry.

CompositionRegistry* CompositionRegistry::Create() {
  if (!sInstance) sInstance = SKNew<CompositionRegistry>();
  return sInstance;
}

void CompositionRegistry::Destroy() {
  SKDelete(sInstance);
  sInstance = nullptr;
}

CompositionRegistry::~CompositionRegistry() {
  SKDelete(mLinks);
  SKDelete(mCues);
  SKDelete(mParameters);
  SKDelete(mScenes);
  SKDelete(mThemes);
  SKDelete(mTimelines);
  SKDelete(mSegments);
}

namespace {

template <typename T>
T* GetOrCreate(T*& repository) {
  if (!repository) repository = SKNew<T>();
  return repository;
}

}  // namespace

namespace {

size_t ListBytes(const MusicEntityList& list) {
  size_t bytes = sizeof(MusicEntity) * list.count;
  for (uint16_t i = 0; i < list.count; ++i) bytes += list.entries[i].name ? std::strlen(list.entries[i].name) + 1 : 0;
  return bytes;
}

size_t ConditionBytes(const ConditionHolder& holder) {
  if (!holder.Get()) return 0;
  switch (holder.Get()->GetKind()) {
    case MusicCondition::KIND_PARAMETER: return sizeof(ParameterCondition);
    case MusicCondition::KIND_MUSIC_STATE: return sizeof(MusicStateCondition);
    default: return sizeof(ConstantCondition);
  }
}

}  // namespace

void CompositionRegistry::AccountMemory(SKMemoryTracker* tracker) const {
  size_t bytes = sizeof(*this);
  if (mCues) bytes += sizeof(CueRepository) + ListBytes(mCues->List());
  if (mParameters) bytes += mParameters->Bytes() + ListBytes(mParameters->List());
  if (mScenes) {
    bytes += mScenes->Bytes();
    for (uint32_t i = 0; i < mScenes->Count(); ++i) bytes += 8u * mScenes->At(i)->pairCount;
  }
  if (mThemes) {
    bytes += mThemes->Bytes();
    for (uint32_t i = 0; i < mThemes->Count(); ++i) {
      const MusicTheme* theme = mThemes->At(i);
      bytes += 4u * (theme->memberCount + theme->entryCount) + sizeof(ConditionHolder) * theme->entryCount;
      for (uint16_t e = 0; e < theme->entryCount; ++e) bytes += ConditionBytes(theme->entryConditions[e]);
    }
  }
  if (mTimelines) bytes += mTimelines->Bytes();
  if (mSegments) {
    bytes += mSegments->Bytes();
    for (uint32_t i = 0; i < mSegments->Count(); ++i) {
      const SampleContainer& samples = mSegments->At(i)->samples;
      bytes += sizeof(SampleRef) * samples.count + (samples.shared ? sizeof(SampleSelector) : 0);
      for (uint32_t k = 0; k < samples.count; ++k)
        bytes += samples.samples[k].fileName ? std::strlen(samples.samples[k].fileName) + 1 : 0;
    }
  }
  if (mLinks) {
    bytes += mLinks->Bytes();
    for (uint32_t i = 0; i < mLinks->Count(); ++i) bytes += ConditionBytes(mLinks->At(i)->condition);
  }
  tracker->AddEvent(ES_MEM_MUSIC, bytes);
}

CueRepository* CompositionRegistry::Cues() {
  return GetOrCreate(mCues);
}
ParameterRepository* CompositionRegistry::Parameters() {
  return GetOrCreate(mParameters);
}
SceneRepository* CompositionRegistry::Scenes() {
  return GetOrCreate(mScenes);
}
ThemeRepository* CompositionRegistry::Themes() {
  return GetOrCreate(mThemes);
}
TimelineRepository* CompositionRegistry::Timelines() {
  return GetOrCreate(mTimelines);
}
SegmentRepository* CompositionRegistry::Segments() {
  return GetOrCreate(mSegments);
}
LinkRepository* CompositionRegistry::Links() {
  return GetOrCreate(mLinks);
}
