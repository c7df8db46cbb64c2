/*
 * Keeps a loaded sound project: placement-constructed arrays of groups, sound definitions,
 * definition properties and banks, a flat table of event pointers, and the project's string block,
 * envelope points and language names. Loading fills these in steps: groups and sound definitions
 * are read from the file, FinishEvents numbers the events and resolves their sound definitions,
 * and ResolveNames and ResolveEventData need the string table and the event table already in
 * place. Lookups by path, name or index return pointers into these arrays. LoadSoundData gathers
 * events from group paths and event indices, merges their wave lists per bank, and asks each bank
 * to load them. Release tears everything down and unregisters the project from the system.
 */
#include "EventProject.h"

#include "Event.h"
#include "EventGroup.h"
#include "EventInstancePool.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SoundBank.h"
#include "SoundBankLoader.h"

#include <cstdio>
#include <cstring>
#include <new>

// Uses the pool's project storage when the pool keeps that kind, otherwise the heap; returns null
// when the allocation fails.
EventProject* EventProject::Create(EventSystem* system, SimpleMemPool* pool, SimpleMemPool::KindCount* counts) {
  void* memory = pool && pool->IsPooled(SimpleMemPool::KIND_PROJECT)
                     ? pool->Alloc(sizeof(EventProject), SimpleMemPool::KIND_PROJECT)
                     : SKAlloc(sizeof(EventProject));
  return memory ? new (memory) EventProject(system, pool, counts) : nullptr;
}

SKResult EventProject::Release() {
  // Pool and counts are copied out because the object is destroyed before they are freed.
  SimpleMemPool* pool = mPool;
  SimpleMemPool::KindCount* counts = mCounts;
  // Queued loads point at the events and groups freed below.
  for (int i = 0; i < mBankArraySize; ++i) {
    SoundBank* bank = &mBankArray[i];
    // Waits on each bank by itself, passing a one-element array of bank pointers.
    SoundBankLoader::WaitForBanks(&bank, 1);
  }
  // The music's samples come from this project's banks.
  if (mSystem->MusicProject() == this) mSystem->ReleaseMusicData();
  if (mInstancePool) mInstancePool->Destroy();
  mInstancePool = nullptr;
  for (int i = 0; i < mGroupArraySize; ++i) {
    // The arrays were filled with placement new in raw SKAlloc memory, so each element is
    // destroyed by hand before SKFree releases the block.
    mGroupArray[i].Destroy(pool);
    mGroupArray[i].EventGroup::~EventGroup();
  }
  SKFree(mGroupArray);
  SKFree(mEvents);
  if (mName) FreeProjectString(mPool, mName);
  // Definitions keep their data in mDefinitionStorage, so they are freed before that storage is
  // released below.
  for (uint32_t i = 0; i < mDefinitionArraySize; ++i) {
    mDefinitionArray[i].Free(mDefinitionStorage);
    mDefinitionArray[i].~SoundDef();
  }
  SKFree(mDefinitionArray);
  SKFree(mPropertyArray);
  for (int i = 0; i < mBankArraySize; ++i) mBankArray[i].~SoundBank();
  SKFree(mBankArray);
  SKFree(mDefinitionStorage.pool);
  mSystem->FreeReverbPresets(this);
  FreeTables();
  // Whether the project is in the system's list is read before destruction; the system pointer is
  // copied for the same reason.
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
  // When the project was linked, the system re-registers events with its updated totals and that
  // result is returned; otherwise SK_OK.
  return linked ? system->RegisterEvents(system->EventTableLimit(), system->EventCountTotal()) : SK_OK;
}

// Frees the string block, the envelope points, each language name and then the name array, nulling
// the array pointers.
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
  // bankInfoCount must be 0..1000 and nonzero exactly when bankInfo is given.
  if (info->bankInfoCount < 0 || info->bankInfoCount > 1000 || (info->bankInfoCount != 0) != (info->bankInfo != nullptr))
    return SK_ERR_INVALID_PARAM;
  // The index is this project's position in the system's project list, or -1 when it is not found
  // there.
  info->index = -1;
  int position = 0;
  for (USLeanLink* link = mSystem->Projects().mHead; link; link = link->mNext, ++position) {
    if (link->mData == this) info->index = position;
  }
  std::snprintf(info->name, sizeof(info->name), "%s", Name());
  info->events = mEventCount;
  info->instances = 0;
  for (int i = 0; i < mEventCount; ++i) info->instances += mEvents[i]->InstanceCount();
  int banks = 0;
  auto* records = static_cast<SoundBank::Info*>(info->bankInfo);
  // Only the first bankInfoCount records are filled, but the returned count is every bank; e.g.
  // room for 2 with 5 banks fills two and reports 5.
  for (USLeanLink* link = mBanks.mHead; link; link = link->mNext, ++banks) {
    if (banks < info->bankInfoCount) static_cast<SoundBank*>(link->mData)->GetInfo(&records[banks]);
  }
  info->bankInfoCount = banks;
  // playingCount is read as capacity and written back as the full number playing; with a null
  // playing array no handles are written but the count is still returned.
  int capacity = info->playingCount, playing = 0;
  for (USLeanLink* link = mPlaying.mHead; link; link = link->mNext, ++playing) {
    if (info->playing && playing < capacity) info->playing[playing] = static_cast<Event*>(link->mData)->Handle();
  }
  info->playingCount = playing;
  return SK_OK;
}

SKResult EventProject::SetUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult EventProject::GetUserData(void** data) {
  return SKAnswer(data, mUserData);
}

SKResult EventProject::GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used,
                                     SKMemoryTracker* details) {
  return SKReportMemory(*this, kitBits, eventBits, used, details);
}

// Project-owned arrays are counted only with a tracker, while groups and the instance pool are
// always visited.
void EventProject::AccountMemory(SKMemoryTracker* tracker) {
  if (tracker) {
    tracker->AddEvent(ES_MEM_PROJECT, sizeof(*this));
    if (mName) tracker->AddEvent(ES_MEM_STRING, std::strlen(mName) + 1);
    if (mDefinitionStorage.pool) tracker->AddEvent(ES_MEM_SOUNDDEF_POOL, mDefinitionStorage.size);
    tracker->AddEvent(ES_MEM_GROUP, sizeof(EventGroup) * mGroupArraySize);
    tracker->AddEvent(ES_MEM_PROJECT, sizeof(Event*) * mEventCount);
    tracker->AddEvent(ES_MEM_SOUNDDEF, sizeof(SoundDef) * mDefinitionArraySize);
    tracker->AddEvent(ES_MEM_SOUNDDEF_PROPERTIES, sizeof(SoundDefProperties) * mPropertyArraySize);
    ForEachLinked<SoundDef>(mSoundDefs, [tracker](SoundDef* definition) { definition->AccountMemory(tracker); });
    tracker->AddEvent(ES_MEM_BANK, sizeof(SoundBank) * mBankArraySize);
    for (int i = 0; i < mBankArraySize; ++i) mBankArray[i].AccountMemory(tracker);
  }
  // Without a tracker the events' counted marks are cleared.
  for (int i = 0; i < mGroupArraySize; ++i) mGroupArray[i].AccountMemory(tracker);
  if (mInstancePool) mInstancePool->AccountMemory(tracker);
  // Remembers whether the last pass counted, so AccountOnce can skip a repeat.
  mCounted = tracker != nullptr;
}

void EventProject::AccountOnce(SKMemoryTracker* tracker) {
  // With a tracker it counts only when not counted yet; without one it always runs, clearing the
  // marks.
  if (!tracker || !mCounted) AccountMemory(tracker);
}

// Case-insensitive match over the bank list; a null name or no match gives SK_ERR_INVALID_PARAM
// and leaves bank untouched.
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

// The block holds mStringCount 32-bit offsets followed by the text, and each offset is relative to
// the text start; e.g. with 3 strings and offsets[1] = 6, string 1 begins at byte 12 + 6 = 18.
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

// Takes ownership of block and frees the previous one.
SKResult EventProject::SetStringTable(unsigned char* block, uint32_t count, uint32_t bytes) {
  SKFree(mStringBlock);
  mStringBlock = block;
  mStringCount = count;
  mStringBytes = bytes;
  // Writes a terminator one past the text, so the block needs 4 * count + bytes + 1 bytes.
  block[4ull * count + bytes] = '\0';
  return SK_OK;
}

// Takes ownership of the names array; a default index outside kMaxLanguages falls back to 0.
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
  // Only the first min(count, kMaxLanguages) names are searched, comparing up to kMaxLanguageName
  // characters case-insensitively; a null or unmatched language gives the default index.
  uint32_t indexed = mLanguageCount < static_cast<uint32_t>(kMaxLanguages) ? mLanguageCount : kMaxLanguages;
  for (uint32_t i = 0; language && i < indexed; ++i) {
    if (SKStrNICmp(mLanguageNames[i], language, kMaxLanguageName) == 0) return static_cast<int>(i);
  }
  return mDefaultLanguage;
}

SKResult EventProject::AddPoints(const EnvelopePoint* points, uint32_t count) {
  // Appends through realloc, so pointers obtained earlier from PointAt may move; on failure the
  // old array and count stay as they were.
  auto* grown = static_cast<EnvelopePoint*>(SKRealloc(mPoints, sizeof(EnvelopePoint) * (mPointCount + count)));
  if (!grown) return SK_ERR_MEMORY;
  std::memcpy(grown + mPointCount, points, sizeof(EnvelopePoint) * count);
  mPoints = grown;
  mPointCount += count;
  return SK_OK;
}

SKResult EventProject::AllocateBanks(int count) {
  // A zero count leaves the bank array null and the size zero.
  if (!count) return SK_OK;
  mBankArray = static_cast<SoundBank*>(SKAlloc(sizeof(SoundBank) * count));
  if (!mBankArray) return SK_ERR_MEMORY;
  for (int i = 0; i < count; ++i) {
    new (&mBankArray[i]) SoundBank();
    mBankArray[i].Construct(this);
    // Banks join mBanks in index order, so list order matches BankAt indices.
    mBanks.PushBack(mBankArray[i].mProjectLink);
  }
  mBankArraySize = count;
  return SK_OK;
}

SKResult EventProject::CreateDefinitionPool(uint32_t bytes) {
  mDefinitionStorage.pool = static_cast<unsigned char*>(SKAlloc(bytes));
  if (!mDefinitionStorage.pool) return SK_ERR_MEMORY;
  mDefinitionStorage.size = bytes;
  return SK_OK;
}

// Groups and events.

SKResult EventProject::ReadGroups(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info) {
  // Each group is counted in mGroupArraySize and linked before it is read, so Release destroys all
  // of them even when a read fails partway.
  uint32_t count;
  SKResult result = reader.ReadU32(&count);
  if (result == SK_OK) result = reader.CheckCount(count, 12);
  if (result != SK_OK || !count) return result;
  mGroupArray = static_cast<EventGroup*>(SKAlloc(sizeof(EventGroup) * count));
  if (!mGroupArray) return SK_ERR_MEMORY;
  for (uint32_t i = 0; i < count; ++i) new (&mGroupArray[i]) EventGroup();
  mGroupArraySize = static_cast<int>(count);
  for (int i = 0; i < mGroupArraySize && result == SK_OK; ++i) {
    mGroupArray[i].Construct(this, nullptr, i);
    mGroups.PushBack(mGroupArray[i].mSiblingLink);
    ++mGroupCount;
    result = mGroupArray[i].Read(reader, version, info, 0);
  }
  return result;
}

SKResult EventProject::ReadSoundDefs(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info) {
  SKResult result = SK_OK;
  uint32_t properties = 0, definitions = 0;
  // From version 0x2E0000 a shared table of properties records precedes the definitions, and
  // definitions refer into it.
  if (version >= 0x2E0000) {
    if ((result = reader.ReadU32(&properties)) != SK_OK || (result = reader.CheckCount(properties, 24)) != SK_OK)
      return result;
  }
  if (properties) {
    mPropertyArray = static_cast<SoundDefProperties*>(SKAlloc(sizeof(SoundDefProperties) * properties));
    if (!mPropertyArray) return SK_ERR_MEMORY;
    mPropertyArraySize = properties;
    for (uint32_t i = 0; i < properties && result == SK_OK; ++i) {
      new (&mPropertyArray[i]) SoundDefProperties();
      result = ReadSoundDefProperties(reader, version, &mPropertyArray[i]);
      // The project pointer is set after the read, whatever the read's result.
      mPropertyArray[i].project = this;
    }
    if (result != SK_OK) return result;
  }
  if ((result = reader.ReadU32(&definitions)) != SK_OK || (result = reader.CheckCount(definitions, 12)) != SK_OK)
    return result;
  if (!definitions) return SK_OK;
  // Files older than 0x2E0000 carry one properties record per definition.
  if (version < 0x2E0000) {
    mPropertyArray = static_cast<SoundDefProperties*>(SKAlloc(sizeof(SoundDefProperties) * definitions));
    if (!mPropertyArray) return SK_ERR_MEMORY;
    mPropertyArraySize = definitions;
    for (uint32_t i = 0; i < definitions; ++i) new (&mPropertyArray[i]) SoundDefProperties();
  }
  mDefinitionArray = static_cast<SoundDef*>(SKAlloc(sizeof(SoundDef) * definitions));
  if (!mDefinitionArray) return SK_ERR_MEMORY;
  for (uint32_t i = 0; i < definitions; ++i) new (&mDefinitionArray[i]) SoundDef();
  mDefinitionArraySize = definitions;
  // The entry fraction applies only when info is given and covers that field; otherwise 0.
  float fraction = info && info->Covers(&EventLoadInfo::entryFraction) ? info->entryFraction : 0.0f;
  for (uint32_t i = 0; i < definitions && result == SK_OK; ++i) {
    SoundDef& definition = mDefinitionArray[i];
    mSoundDefs.PushBack(definition.mProjectLink);
    SoundDefProperties* own = version < 0x2E0000 ? &mPropertyArray[i] : nullptr;
    result = definition.Read(reader, version, this, mDefinitionStorage, mPropertyArray, mPropertyArraySize, own,
                             fraction);
  }
  return result;
}

// First counts every event in all groups and their descendants, then allocates the table and
// numbers events depth-first: a group's own events, then each child's. E.g. group A with two
// events and a child B with one gives A's events indices 0 and 1 and B's event index 2. The
// project index of each event equals its position in mEvents.
SKResult EventProject::FinishEvents(uint32_t version) {
  int count = 0;
  struct Walk {
    static void Count(EventGroup& group, int& count) {
      count += static_cast<int>(group.Events().mCount);
      ForEachLinked<EventGroup>(group.Children(), [&count](EventGroup* child) { Count(*child, count); });
    }
    static void Number(EventGroup& group, Event** events, int& next) {
      ForEachLinked<Event>(group.Events(), [events, &next](Event* event) {
        event->SetProjectIndex(next);
        events[next++] = event;
      });
      ForEachLinked<EventGroup>(group.Children(), [events, &next](EventGroup* child) { Number(*child, events, next); });
    }
  };
  ForEachLinked<EventGroup>(mGroups, [&count](EventGroup* group) { Walk::Count(*group, count); });
  if (count) {
    mEvents = static_cast<Event**>(SKAlloc(sizeof(Event*) * count));
    if (!mEvents) return SK_ERR_MEMORY;
    int next = 0;
    ForEachLinked<EventGroup>(mGroups, [this, &next](EventGroup* group) { Walk::Number(*group, mEvents, next); });
  }
  // The count is stored even when zero, leaving mEvents null.
  mEventCount = count;
  for (int i = 0; i < mEventCount; ++i) {
    // Stops at the first event whose sound definitions fail to resolve.
    SKResult result = mEvents[i]->Implementation()->ResolveSoundDefs(version);
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

// Needs the string table set, since every definition's name index is looked up through StringAt;
// the first bad index aborts.
SKResult EventProject::ResolveNames() {
  for (USLeanLink* link = mSoundDefs.mHead; link; link = link->mNext) {
    auto* definition = static_cast<SoundDef*>(link->mData);
    const char* name = nullptr;
    SKResult result = StringAt(definition->NameIndex(), &name);
    if (result != SK_OK) return result;
    definition->SetName(name);
  }
  for (USLeanLink* link = mGroups.mHead; link; link = link->mNext) {
    SKResult result = static_cast<EventGroup*>(link->mData)->ResolveNames();
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

SKResult EventProject::ResolveEventData() {
  for (int i = 0; i < mEventCount; ++i) {
    SKResult result = mEvents[i]->Implementation()->ResolveProjectData(this);
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

SKResult EventProject::CreateInstancePool() {
  // A zero pool size means no instance pool is created.
  if (!mInstancePoolSize) return SK_OK;
  return EventInstancePool::Create(this, mInstancePoolSize, &mInstancePool);
}

SKResult EventProject::EventAt(int index, Event** event) const {
  if (index < 0 || index >= mEventCount) return SK_ERR_INVALID_PARAM;
  *event = mEvents[index];
  return SK_OK;
}

SKResult EventProject::SoundDefByName(const char* name, SoundDef** definition) const {
  for (USLeanLink* link = mSoundDefs.mHead; link && name; link = link->mNext) {
    auto* candidate = static_cast<SoundDef*>(link->mData);
    if (SKStrICmp(candidate->Name(), name) == 0) {
      *definition = candidate;
      return SK_OK;
    }
  }
  return SK_ERR_INVALID_PARAM;
}

SKResult EventProject::SoundDefAt(uint32_t index, SoundDef** definition) const {
  if (index >= mDefinitionArraySize) return SK_ERR_INVALID_PARAM;
  *definition = &mDefinitionArray[index];
  return SK_OK;
}

// A leading slash is skipped, then the first segment is matched case-insensitively and with exact
// length against the top-level groups; the rest of the path goes to the matching group.
SKResult EventProject::GetGroupByPath(const char* path, bool cache, EventGroup** group) {
  if (!path || !group) return SK_ERR_INVALID_PARAM;
  if (*path == '/') ++path;
  const char* slash = std::strchr(path, '/');
  size_t length = slash ? static_cast<size_t>(slash - path) : std::strlen(path);
  for (USLeanLink* link = mGroups.mHead; link; link = link->mNext) {
    auto* candidate = static_cast<EventGroup*>(link->mData);
    const char* name = candidate->Name();
    if (!name || std::strlen(name) != length || SKStrNICmp(name, path, length) != 0) continue;
    // A trailing slash with nothing after it, as in "A/", is treated as "A".
    if (slash && slash[1]) {
      SKResult result = candidate->GetGroupByPath(slash + 1, cache, group);
      // A child's SK_ERR_INVALID_PARAM becomes SK_ERR_EVENT_NOTFOUND, so a bad sub-path reads as
      // not found.
      return result == SK_ERR_INVALID_PARAM ? SK_ERR_EVENT_NOTFOUND : result;
    }
    // Instances are built only when caching was asked for, and only for the group actually
    // returned here.
    if (cache) {
      SKResult result = candidate->BuildInstances();
      if (result != SK_OK) return result;
    }
    *group = candidate;
    return SK_OK;
  }
  return SK_ERR_EVENT_NOTFOUND;
}

SKResult EventProject::GetGroupByIndex(int index, bool cache, EventGroup** group) {
  if (!group) return SK_ERR_INVALID_PARAM;
  if (index < 0 || index >= mGroupArraySize) return SK_ERR_EVENT_NOTFOUND;
  if (cache) {
    SKResult result = mGroupArray[index].BuildInstances();
    if (result != SK_OK) return result;
  }
  *group = &mGroupArray[index];
  return SK_OK;
}

SKResult EventProject::GetNumGroups(int* count) {
  return SKAnswer(count, mGroupArraySize);
}

SKResult EventProject::GetEventByPath(const char* path, uint32_t mode, uint32_t* handle) {
  // The length limit keeps the group part plus its terminator within groupPath.
  if (!path || !handle || std::strlen(path) > 1023) return SK_ERR_INVALID_PARAM;
  const char* last = std::strrchr(path, '/');
  // The last slash splits group path from event name; e.g. "a/b/e" looks up group "a/b" and event
  // "e". Paths without a slash, or whose only slash leads, are not found.
  if (!last || last == path) return SK_ERR_EVENT_NOTFOUND;
  char groupPath[1024];
  std::memcpy(groupPath, path, static_cast<size_t>(last - path));
  groupPath[last - path] = '\0';
  EventGroup* group = nullptr;
  SKResult result = GetGroupByPath(groupPath, false, &group);
  if (result != SK_OK) return result;
  return group->GetEventByPath(last + 1, mode, handle);
}

SKResult EventProject::GetEventByProjectIndex(int index, uint32_t mode, uint32_t* handle) {
  if (!handle || index < 0 || index >= mEventCount) return SK_ERR_INVALID_PARAM;
  Event* event = mEvents[index];
  // Info-only mode returns the event's own handle without acquiring an instance.
  if (mode & ES_MODE_INFO_ONLY) {
    *handle = event->Handle();
    return SK_OK;
  }
  return event->Group()->AcquireInstance(event, handle, mode);
}

SKResult EventProject::GetNumEvents(int* count) {
  return SKAnswer(count, mEventCount);
}

SKResult EventProject::StopAllEvents(bool immediate) {
  for (int i = 0; i < mEventCount; ++i) {
    // Every instance slot of every event is visited; empty slots are skipped.
    for (int slot = 0; slot < mEvents[i]->InstanceCount(); ++slot) {
      Event* instance = mEvents[i]->InstanceAt(slot);
      if (instance) instance->Stop(immediate);
    }
  }
  return SK_OK;
}

SKResult EventProject::CancelLoads() {
  SoundBankLoader::CancelProject(this);
  return SK_OK;
}

SKResult EventProject::LoadSoundData(const int* events, int eventCount, const char* const* groups, int groupCount,
                                     uint32_t loadFlags) {
  constexpr int kMaxGroups = 100;
  constexpr int kMaxWave = 10000;
  // At least one event index or group path is required, and each list needs its array when its
  // count is nonzero.
  if ((eventCount && !events) || (groupCount && !groups) || (!eventCount && !groupCount)) return SK_ERR_INVALID_PARAM;
  // Event indices are checked before anything is allocated, so a bad index costs no cleanup.
  for (int i = 0; i < eventCount; ++i) {
    if (events[i] < 0 || events[i] >= mEventCount) return SK_ERR_INVALID_PARAM;
  }
  int scratch = EventSystem::kScratchSize;
  Event** collected = static_cast<Event**>(SKAlloc(sizeof(Event*) * scratch));
  // One extra slot keeps the allocation nonzero when no groups are given.
  EventGroup** byPath = static_cast<EventGroup**>(SKAlloc(sizeof(EventGroup*) * (groupCount + 1)));
  if (!collected || !byPath) {
    SKFree(collected);
    SKFree(byPath);
    return SK_ERR_MEMORY;
  }
  int count = 0;
  SKResult result = SK_OK;
  struct Collect {
    static SKResult Group(EventGroup* group, Event** out, int& count, int capacity) {
      for (USLeanLink* link = group->Events().mHead; link; link = link->mNext) {
        if (count == capacity) return SK_ERR_MEMORY;
        out[count++] = static_cast<Event*>(link->mData);
      }
      for (USLeanLink* link = group->Children().mHead; link; link = link->mNext) {
        SKResult result = Group(static_cast<EventGroup*>(link->mData), out, count, capacity);
        if (result != SK_OK) return result;
      }
      return SK_OK;
    }
  };
  // Each path is resolved; a group already seen earlier in the list is not collected again, and
  // all events under a new group and its descendants are added, failing with SK_ERR_MEMORY past
  // the scratch capacity.
  for (int g = 0; g < groupCount && result == SK_OK; ++g) {
    if (!groups[g]) {
      result = SK_ERR_INVALID_PARAM;
      break;
    }
    result = GetGroupByPath(groups[g], false, &byPath[g]);
    bool seen = false;
    for (int k = 0; k < g && result == SK_OK && !seen; ++k) seen = byPath[k] == byPath[g];
    if (result == SK_OK && !seen) result = Collect::Group(byPath[g], collected, count, scratch);
  }
  // An event given by index is skipped when it lies under one of the requested groups, which
  // already collected it, or when every non-stream bank it uses is already open.
  for (int i = 0; i < eventCount && result == SK_OK; ++i) {
    Event* event = mEvents[events[i]];
    bool grouped = false;
    for (int g = 0; g < groupCount && !grouped; ++g) {
      for (EventGroup* up = event->Group(); up && !grouped; up = up->Parent()) grouped = up == byPath[g];
    }
    const EventBankSummary& banks = event->Banks();
    bool needed = false;
    for (int b = 0; b < banks.count && !needed; ++b) needed = !banks.banks[b]->IsStreamBank() && !event->IsBankOpen(b);
    if (grouped || !needed) continue;
    if (count == scratch) result = SK_ERR_MEMORY;
    if (result == SK_OK) collected[count++] = event;
  }
  // The load list: the distinct groups, and per bank the sorted distinct waves.
  EventGroup* listGroups[kMaxGroups];
  int groupsListed = 0;
  // Records each distinct group of the collected events, at most kMaxGroups, and clears its load
  // error.
  for (int i = 0; i < count && result == SK_OK; ++i) {
    bool known = false;
    for (int k = 0; k < groupsListed && !known; ++k) known = listGroups[k] == collected[i]->Group();
    if (known) continue;
    if (groupsListed == kMaxGroups) result = SK_ERR_INVALID_PARAM;
    if (result == SK_OK) listGroups[groupsListed++] = collected[i]->Group();
  }
  for (int k = 0; k < groupsListed; ++k) listGroups[k]->SetLoadError(SK_OK);
  // Stream banks and banks whose mode has the top bit set are skipped.
  for (USLeanLink* link = mBanks.mHead; link && result == SK_OK; link = link->mNext) {
    auto* bank = static_cast<SoundBank*>(link->mData);
    if (bank->IsStreamBank() || (bank->Mode() & 0x80000000u)) continue;
    // Wave ids are distinct and below kMaxWave, so the list never needs more than kMaxWave
    // entries.
    int32_t* waves = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * (kMaxWave + 1)));
    if (!waves) {
      result = SK_ERR_MEMORY;
      break;
    }
    int n = 0;
    for (int i = 0; i < count && result == SK_OK; ++i) {
      const EventBankSummary& banks = collected[i]->Banks();
      int b = banks.Find(bank);
      // Each event's wave list for this bank ends at the first negative entry; ids are inserted in
      // order without duplicates, e.g. lists {3, 1} and {1, 5} merge to 1, 3, 5.
      for (const int32_t* wave = b >= 0 ? banks.waves[b] : nullptr; wave && *wave >= 0 && result == SK_OK; ++wave) {
        if (*wave >= kMaxWave) {
          result = SK_ERR_INVALID_PARAM;
          break;
        }
        int at = 0;
        while (at < n && waves[at] < *wave) ++at;
        if (at < n && waves[at] == *wave) continue;
        std::memmove(waves + at + 1, waves + at, sizeof(int32_t) * (n - at));
        waves[at] = *wave;
        ++n;
      }
      // An event whose bank is not open yet is marked as loading from this bank.
      if (b >= 0 && !collected[i]->IsBankOpen(b)) collected[i]->SetBankLoading(b, true);
    }
    if (result == SK_OK && n) result = bank->LoadSubsounds(loadFlags, waves, n);
    SKFree(waves);
  }
  // After the banks are asked to load, each event builds its instances and marks its non-stream
  // banks open; the loading mark stays set only for queued loads.
  for (int i = 0; i < count && result == SK_OK; ++i) {
    Event* event = collected[i];
    result = event->BuildInstances();
    const EventBankSummary& banks = event->Banks();
    for (int b = 0; b < banks.count && result == SK_OK; ++b) {
      if (banks.banks[b]->IsStreamBank()) continue;
      event->SetBankOpen(b, true);
      if (!(loadFlags & SoundBank::LOAD_QUEUED)) event->SetBankLoading(b, false);
    }
  }
  // Both scratch arrays are freed on every path after allocation, and the first error met is
  // returned.
  SKFree(collected);
  SKFree(byPath);
  return result;
}
