#ifndef COMPOSITION_H
#define COMPOSITION_H

// The composition data of the project that carries the music: cues, music
// parameters, scenes, themes, timelines, segments with their samples, and
// the links between segments. Each kind lives in a repository that keeps its
// entities in one array and finds them by id through a bucket hash; the
// repositories are reached through the one CompositionRegistry, which lives
// from the load of the project with music until that project is released.

#include "BucketHash.h"
#include "MusicCondition.h"
#include "SKMemory.h"
#include "SKTypes.h"

#include <cstdint>

class SoundBank;
class SKMemoryTracker;

// {count, entries of {name, id}} of an "entl" list.
struct MusicEntity {
  const char* name;
  uint32_t id;
};

struct MusicEntityList {
  uint16_t count = 0;
  MusicEntity* entries = nullptr;
  char* names = nullptr;  // the name block the entries point into
  void Free();
};

// A cue or parameter iterator: the current entity and the name filter.
struct MusicIterator {
  const MusicEntity* entity = nullptr;
  const char* filter = nullptr;
};

// First and next entity passing the filter (exact, case included).
SKResult MusicListFirst(const MusicEntityList& list, const char* filter, MusicIterator* iterator);
SKResult MusicListNext(const MusicEntityList& list, MusicIterator* iterator);

struct MusicParameter {
  uint32_t id = 0;
  float value = 0.0f;
};

struct MusicScene {
  uint32_t id = 0;
  uint16_t pairCount = 0;
  uint32_t* pairs = nullptr;  // {cue id, theme id} pairs
  // The theme of the first pair naming the cue, else 0.
  uint32_t ThemeForCue(uint32_t cue) const;
};

struct MusicTheme {
  enum { START_STACK = 0, START_OWN_PLAYER = 1 };
  enum { TRANSITION_NONE = 0, TRANSITION_QUEUE = 1, TRANSITION_CROSSFADE = 2 };
  uint32_t id = 0;
  uint8_t startMode = 0;
  uint8_t transitionType = 0;
  uint8_t sync = 0;
  uint32_t delayMs = 0;
  uint32_t crossfadeMs = 2000;
  uint16_t memberCount = 0;
  uint32_t* members = nullptr;
  uint16_t entryCount = 0;
  uint32_t* entries = nullptr;
  ConditionHolder* entryConditions = nullptr;

  SKResult EntryIds(uint32_t* buffer, int* count) const;
  bool IsMember(uint32_t segment) const;
  SKResult ConditionOfEntry(uint32_t entry, const ConditionHolder** holder) const;
};

struct MusicTimeline {
  uint32_t id = 0;
  uint64_t start = 0;
  int32_t users = 0;
  const void* owner = nullptr;  // the segment instance that opened it
};

// Chooses which sample of a segment a play uses.
class SampleSelector {
 public:
  enum Mode {
    SEQUENTIAL,
    RANDOM,
    RANDOM_NO_REPEAT,
    SHUFFLE,
    SHARED_SEQUENTIAL,
    SHARED_RANDOM_NO_REPEAT,
    SHARED_SHUFFLE
  };

  // A selector at its initial index (for shared modes: before index 0);
  // null when out of memory. A count of 0 or less makes an empty one (-1).
  static SampleSelector* Create(int mode, int count, bool atStart);
  SampleSelector() = default;
  void Retain() { ++mRefs; }
  void Release();

  int Current() const { return mCount > 0 ? mPosition : -1; }
  void Step();
  // Back to before the first index (shared selectors).
  void Restart();
  int GetMode() const { return mMode; }
  int Count() const { return mCount; }
  bool IsShared() const { return mMode >= SHARED_SEQUENTIAL; }

 private:
  void Shuffle();

  int mMode = 0;
  int mCount = 0;
  int mPosition = -1;  // the current index; -1 before the first
  int mOrderPosition = -1;
  int* mOrder = nullptr;
  int mRefs = 1;
};

struct SampleRef {
  char* fileName = nullptr;  // from "smpf"
  SoundBank* bank = nullptr;
  int32_t subsound = 0;
};

struct SampleContainer {
  int mode = 0;
  SampleSelector* shared = nullptr;  // modes 4 to 6
  SampleRef* samples = nullptr;
  uint32_t count = 0;
  void Free();
  // The selector of a new play after `previous` (of the same segment, or null),
  // retained for the caller.
  SKResult Select(SampleSelector* previous, SampleSelector** selector);
  bool HasBank() const;
};

struct MusicSegment {
  uint32_t id = 0;
  uint32_t themeId = 0;
  uint32_t timelineId = 0;
  uint8_t beatsPerBar = 4;
  uint8_t beatUnit = 4;
  float tempo = 120.0f;
  float length = 0.0f;
  uint32_t syncBeats = 0;
  SampleContainer samples;
};

struct MusicLink {
  enum { SYNC_BEAT = 1, SYNC_BAR = 2, SYNC_END = 4 };
  uint32_t id = 0;
  uint32_t target = 0;
  ConditionHolder condition;
  uint32_t sync = SYNC_END;
};

struct SegmentLinkList {
  uint32_t segment = 0;
  uint16_t count = 0;
  uint32_t* links = nullptr;
};

// An array of entities of one kind found by id.
template <typename T>
class EntityRepository {
 public:
  ~EntityRepository() { Free(); }
  SKResult Allocate(uint32_t count);
  SKResult Add(T* entity) { return mHash.Insert(entity, entity); }
  T* Find(uint32_t id) const { return static_cast<T*>(mHash.Find(&id)); }
  T* At(uint32_t index) const { return index < mCount ? &mEntries[index] : nullptr; }
  uint32_t Count() const { return mCount; }
  const BucketHash& Hash() const { return mHash; }
  size_t Bytes() const { return sizeof(*this) + sizeof(T) * mCount + sizeof(void*) * mHash.Size(); }
  void Free();

 private:
  T* mEntries = nullptr;
  uint32_t mCount = 0;
  BucketHash mHash;
};

class CueRepository {
 public:
  ~CueRepository() { mList.Free(); }
  // True when no cue list was loaded, or the id is in it.
  bool Exists(uint32_t id) const;
  const MusicEntityList& List() const { return mList; }
  SKResult SetList(MusicEntityList& list, bool keepNames);

 private:
  MusicEntityList mList;
  BucketHash mHash;
  bool mLoaded = false;
};

class ParameterRepository : public EntityRepository<MusicParameter> {
 public:
  ~ParameterRepository() { mList.Free(); }
  const MusicEntityList& List() const { return mList; }
  void SetList(MusicEntityList& list);

 private:
  MusicEntityList mList;
};

class LinkRepository : public EntityRepository<MusicLink> {
 public:
  ~LinkRepository();
  SKResult AllocateLists(uint32_t count);
  SegmentLinkList* ListAt(uint32_t index) { return index < mListCount ? &mLists[index] : nullptr; }
  SKResult AddList(SegmentLinkList* list) { return mListHash.Insert(list, list); }
  // The links leaving a segment; no lists at all: count 0.
  SKResult LinksOfSegment(uint32_t segment, uint32_t* buffer, int* count) const;

 private:
  SegmentLinkList* mLists = nullptr;
  uint32_t mListCount = 0;
  BucketHash mListHash;
};

class SegmentRepository : public EntityRepository<MusicSegment> {
 public:
  ~SegmentRepository();
  // The table of banks the segments' samples use, with their subsounds.
  SKResult BuildBankTable();
  SKResult LoadSoundData(int resourceKind, uint32_t loadMode);
  SKResult FreeSoundData();
  void ResetSelectors();
  bool AllSamplesLoaded() const;
  // Drops what loaded entries hold of their banks.
  void ReleaseBankTable();
  int BankTableSize() const { return mBankCount; }
  bool BankEntryLoaded(int index) const { return mBanks[index].loaded; }

 private:
  struct BankEntry {
    SoundBank* bank;
    int32_t* subsounds;
    int count;
    bool loaded;
  };
  BankEntry* mBanks = nullptr;
  int mBankCount = 0;
  bool mBankTableBuilt = false;
};

typedef EntityRepository<MusicScene> SceneRepository;
typedef EntityRepository<MusicTheme> ThemeRepository;
typedef EntityRepository<MusicTimeline> TimelineRepository;

class CompositionRegistry {
 public:
  CompositionRegistry() = default;
  ~CompositionRegistry();
  static CompositionRegistry* Instance() { return sInstance; }
  // The registry, made when absent; null when out of memory.
  static CompositionRegistry* Create();
  // Shuts the repositories down and frees the registry.
  static void Destroy();

  // Each repository, made when absent (null when out of memory).
  CueRepository* Cues();
  ParameterRepository* Parameters();
  SceneRepository* Scenes();
  ThemeRepository* Themes();
  TimelineRepository* Timelines();
  SegmentRepository* Segments();
  LinkRepository* Links();
  // Adds the repositories with everything they own.
  void AccountMemory(SKMemoryTracker* tracker) const;
  // The repositories as they stand (null when not made).
  CueRepository* ExistingCues() const { return mCues; }
  ParameterRepository* ExistingParameters() const { return mParameters; }
  SegmentRepository* ExistingSegments() const { return mSegments; }

 private:
  CueRepository* mCues = nullptr;
  ParameterRepository* mParameters = nullptr;
  SceneRepository* mScenes = nullptr;
  ThemeRepository* mThemes = nullptr;
  TimelineRepository* mTimelines = nullptr;
  SegmentRepository* mSegments = nullptr;
  LinkRepository* mLinks = nullptr;

  static CompositionRegistry* sInstance;
};

// Entity clean-up used by the repositories.
void FreeMusicEntity(MusicScene& scene);
void FreeMusicEntity(MusicTheme& theme);
void FreeMusicEntity(MusicSegment& segment);
inline void FreeMusicEntity(MusicParameter&) {
}
inline void FreeMusicEntity(MusicTimeline&) {
}
inline void FreeMusicEntity(MusicLink& link) {
  link.condition.Clear();
}

template <typename T>
SKResult EntityRepository<T>::Allocate(uint32_t count) {
  Free();
  SKResult result = mHash.Init(count, BucketHash::CompareFirstWord, BucketHash::HashFirstWord);
  if (result != SK_OK || count == 0) return result;
  mEntries = static_cast<T*>(SKCalloc(sizeof(T) * count));
  if (!mEntries) return SK_ERR_MEMORY;
  for (uint32_t i = 0; i < count; ++i) new (&mEntries[i]) T();
  mCount = count;
  return SK_OK;
}

template <typename T>
void EntityRepository<T>::Free() {
  for (uint32_t i = 0; i < mCount; ++i) {
    FreeMusicEntity(mEntries[i]);
    mEntries[i].~T();
  }
  SKFree(mEntries);
  mEntries = nullptr;
  mCount = 0;
  mHash.Destroy();
}

#endif
