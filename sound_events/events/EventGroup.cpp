/*
 * Implements the group tree of a project. Read builds it from the project file: each group
 * allocates its subgroups as one array, links them into mChildren in file order and recurses, then
 * appends its events, and ResolveNames later turns string indices into names. The lookup methods
 * walk mChildren and mEvents by name, path or position. AcquireInstance and HandOut give out
 * instances, giving each one a new serial and handle. ComputeBankLists must run before
 * LoadEventData, which loads each bank once for all events of the group that still need it;
 * FreeEventData undoes the loading.
 */
#include "EventGroup.h"

#include "Event.h"
#include "EventHandle.h"
#include "EventInstancePool.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "EventUserProperty.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SimpleMemPool.h"
#include "SoundBank.h"
#include "SoundBankLoader.h"

#include <cstring>
#include <new>

namespace {

// The smallest records a count can stand for: a group's name, counts; an
// event's flags, name, volume and pitch.
constexpr uint32_t kMinGroupRecord = 12;
constexpr uint32_t kMinEventRecord = 16;

// Returns the link's data at position index (0 for the head), or null when the list has fewer than
// index + 1 entries; callers reject negative indices first.
template <typename T>
T* NthLinked(const USLeanList& list, int index) {
  USLeanLink* link = list.mHead;
  while (link && index-- > 0) link = link->mNext;
  // With three links and index 2 the loop stops on the third link with index at -1, so it is
  // returned; with index 3 the walk runs off the end while index is still 0, giving null.
  return index < 0 && link ? static_cast<T*>(link->mData) : nullptr;
}

}  // namespace

EventGroup::~EventGroup() = default;

// Must run before Read, which takes its pool from mProject; index is the group's position among
// its siblings.
void EventGroup::Construct(EventProject* project, EventGroup* parent, int index) {
  mProject = project;
  mParent = parent;
  mIndex = index;
}

SKResult EventGroup::Read(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info, int depth) {
  // Bounds the recursion through nested subgroup records in a malformed file.
  if (depth > kMaxDepth) return SK_ERR_FILE_BAD;
  SimpleMemPool* pool = mProject->Pool();
  bool noNames = EventSystem::Instance()->InitFlags() & ES_INIT_NO_NAMES;
  SKResult result;
  // Older files hold the name inline and the group keeps a pooled copy; newer ones hold an index
  // into the project's string table, resolved by ResolveNames. With ES_INIT_NO_NAMES the name
  // stays null either way, so Name() returns null and lookups by name never match this group.
  if (version < 0x410000) {
    if (noNames) {
      result = reader.SkipCountedString();
    } else {
      result = reader.ReadCountedString(pool, &mName);
      mOwnsName = true;
    }
  } else {
    result = reader.ReadU32(&mNameIndex);
    mNameIsIndex = !noNames;
  }
  if (result != SK_OK) return result;

  if (version >= 0x170000) {
    uint32_t count;
    if ((result = reader.ReadU32(&count)) != SK_OK || (result = reader.CheckCount(count, 8)) != SK_OK) return result;
    for (uint32_t i = 0; i < count; ++i) {
      EventUserProperty* property = EventUserProperty::Create();
      if (!property) return SK_ERR_MEMORY;
      // Linked before it is read, so a property whose record fails to read is still in mProperties
      // when the group is destroyed.
      mProperties.PushBack(property->mLink);
      if ((result = property->Read(reader, pool)) != SK_OK) return result;
    }
  }

  uint32_t groups, events;
  if ((result = reader.ReadU32(&groups)) != SK_OK || (result = reader.ReadU32(&events)) != SK_OK) return result;
  if ((result = reader.CheckCount(groups, kMinGroupRecord)) != SK_OK ||
      (result = reader.CheckCount(events, kMinEventRecord)) != SK_OK)
    return result;
  if (groups) {
    mSubgroups = static_cast<EventGroup*>(SKAlloc(sizeof(EventGroup) * groups));
    if (!mSubgroups) return SK_ERR_MEMORY;
    // Every entry is constructed and mSubgroupCount set before any child is read, so Destroy can
    // destroy the whole array even when a child's read fails partway.
    for (uint32_t i = 0; i < groups; ++i) new (&mSubgroups[i]) EventGroup();
    mSubgroupCount = static_cast<int>(groups);
  }
  for (int i = 0; i < mSubgroupCount; ++i) {
    EventGroup& child = mSubgroups[i];
    child.Construct(mProject, this, i);
    mProject->CountGroup();
    mChildren.PushBack(child.mSiblingLink);
    // A child's failure ends the whole read with its result; the children after it stay
    // constructed but unread.
    if ((result = child.Read(reader, version, info, depth + 1)) != SK_OK) return result;
  }
  for (uint32_t i = 0; i < events; ++i) {
    Event* event = nullptr;
    if ((result = Event::ReadRecord(reader, version, info, this, &event)) != SK_OK) return result;
    mEvents.PushBack(event->mGroupLink);
  }
  return SK_OK;
}

// Events go first, then each subgroup's contents and its explicitly run destructor, since the
// array came from SKAlloc with placement new rather than new[].
void EventGroup::Destroy(SimpleMemPool* pool) {
  ForEachLinked<Event>(mEvents, [](Event* event) { event->Unload(true, true); });
  for (int i = 0; i < mSubgroupCount; ++i) {
    mSubgroups[i].Destroy(pool);
    mSubgroups[i].EventGroup::~EventGroup();
  }
  SKFree(mSubgroups);
  mSubgroups = nullptr;
  mSubgroupCount = 0;
  EventUserProperty::ReleaseAll(mProperties, pool);
  FreeBankLists();
  // Only a name read inline is the group's own; an index-resolved name points into the project's
  // string table.
  if (mOwnsName) FreeProjectString(pool, mName);
  mName = nullptr;
}

SKResult EventGroup::ResolveNames() {
  if (mNameIsIndex) {
    const char* name = nullptr;
    SKResult result = mProject->StringAt(mNameIndex, &name);
    if (result != SK_OK) return result;
    // The cast is harmless here because mOwnsName stays false, so Destroy never frees this string.
    mName = const_cast<char*>(name);
    mNameIsIndex = false;
  }
  for (USLeanLink* link = mEvents.mHead; link; link = link->mNext) {
    SKResult result = static_cast<Event*>(link->mData)->ResolveName(mProject);
    if (result != SK_OK) return result;
  }
  for (int i = 0; i < mSubgroupCount; ++i) {
    SKResult result = mSubgroups[i].ResolveNames();
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

// Bank lists.

void EventGroup::FreeBankLists() {
  // SKCalloc leaves wave entries null until filled, so a partly built list can be freed.
  for (int i = 0; mBankWaves && i < mBankCount; ++i) SKFree(mBankWaves[i]);
  SKFree(mBankWaves);
  SKFree(mBanks);
  mBankWaves = nullptr;
  mBanks = nullptr;
  mBankCount = 0;
}

// Pass one gathers the distinct banks of the group's own events in first-seen order, at most
// kMaxBanks; pass two merges, for each bank, the events' wave lists into one list ending in -1.
// Example: event A uses banks X and Y, event B uses Y and Z, so the banks are X, Y, Z; if A needs
// waves 3 and 5 of Y and B needs 5 and 7, Y's list is 3, 5, 7, -1.
SKResult EventGroup::ComputeBankLists() {
  FreeBankLists();
  SoundBank* banks[kMaxBanks];
  int count = 0;
  for (USLeanLink* link = mEvents.mHead; link; link = link->mNext) {
    auto* event = static_cast<Event*>(link->mData);
    SKResult result = event->ComputeBanks();
    if (result != SK_OK) return result;
    const EventBankSummary& summary = event->Banks();
    for (int b = 0; b < summary.count; ++b) {
      bool known = false;
      for (int k = 0; k < count && !known; ++k) known = banks[k] == summary.banks[b];
      if (known) continue;
      if (count == kMaxBanks) return SK_ERR_MEMORY;
      banks[count++] = summary.banks[b];
    }
  }
  if (count) {
    mBanks = static_cast<SoundBank**>(SKAlloc(sizeof(SoundBank*) * count));
    mBankWaves = static_cast<int32_t**>(SKCalloc(sizeof(int32_t*) * count));
    if (!mBanks || !mBankWaves) return SK_ERR_MEMORY;
    std::memcpy(mBanks, banks, sizeof(SoundBank*) * count);
    mBankCount = count;
  }
  // The system's shared scratch buffer holds one bank's distinct waves at a time; the result is
  // copied out before the next bank reuses it.
  int* scratch = EventSystem::Instance()->Scratch();
  const int capacity = EventSystem::kScratchSize;
  for (int k = 0; k < mBankCount; ++k) {
    int used = 0;
    for (USLeanLink* link = mEvents.mHead; link; link = link->mNext) {
      const EventBankSummary& summary = static_cast<Event*>(link->mData)->Banks();
      int b = summary.Find(mBanks[k]);
      // An event's wave list for a bank ends at its first negative entry; an event that does not
      // use the bank contributes nothing.
      for (const int32_t* wave = b >= 0 ? summary.waves[b] : nullptr; wave && *wave >= 0; ++wave) {
        bool seen = false;
        for (int i = 0; i < used && !seen; ++i) seen = scratch[i] == *wave;
        if (seen) continue;
        if (used == capacity) return SK_ERR_EVENT_INTERNAL;
        scratch[used++] = *wave;
      }
    }
    mBankWaves[k] = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * (used + 1)));
    if (!mBankWaves[k]) return SK_ERR_MEMORY;
    std::memcpy(mBankWaves[k], scratch, sizeof(int32_t) * used);
    mBankWaves[k][used] = -1;
  }
  return SK_OK;
}

// Lookups.

SKResult EventGroup::GetInfo(int* index, const char** name) {
  if (index) *index = mIndex;
  if (name) *name = Name();
  return SK_OK;
}

// Matches exactly length characters ignoring case, so a path segment "Amb" does not find a child
// named "Ambient"; the first match in file order wins.
EventGroup* EventGroup::FindChild(const char* name, size_t length) const {
  for (USLeanLink* link = mChildren.mHead; link; link = link->mNext) {
    auto* child = static_cast<EventGroup*>(link->mData);
    const char* childName = child->Name();
    if (childName && std::strlen(childName) == length && SKStrNICmp(childName, name, length) == 0) return child;
  }
  return nullptr;
}

// Whole-name match ignoring case; events without a name never match.
Event* EventGroup::FindEvent(const char* name) const {
  for (USLeanLink* link = mEvents.mHead; link; link = link->mNext) {
    auto* event = static_cast<Event*>(link->mData);
    if (event->Name() && SKStrICmp(event->Name(), name) == 0) return event;
  }
  return nullptr;
}

SKResult EventGroup::BuildInstances() {
  for (USLeanLink* link = mEvents.mHead; link; link = link->mNext) {
    SKResult result = static_cast<Event*>(link->mData)->BuildInstances();
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

// Takes the first segment up to '/', finds that child and recurses on the rest, so "a/b" is the
// grandchild b under a and a trailing slash as in "a/" stops at a; only the group found last has
// its instances built when cache is set.
SKResult EventGroup::GetGroupByPath(const char* path, bool cache, EventGroup** group) {
  if (!path || !group || !mChildren.mCount) return SK_ERR_INVALID_PARAM;
  const char* slash = std::strchr(path, '/');
  EventGroup* child = FindChild(path, slash ? static_cast<size_t>(slash - path) : std::strlen(path));
  if (!child) return SK_ERR_INVALID_PARAM;
  if (slash && slash[1]) return child->GetGroupByPath(slash + 1, cache, group);
  if (cache) {
    SKResult result = child->BuildInstances();
    if (result != SK_OK) return result;
  }
  *group = child;
  return SK_OK;
}

SKResult EventGroup::GetGroupByIndex(int index, bool cache, EventGroup** group) {
  if (!group || !mChildren.mCount) return SK_ERR_INVALID_PARAM;
  // Position among the children in file order.
  EventGroup* child = index >= 0 ? NthLinked<EventGroup>(mChildren, index) : nullptr;
  if (!child) return SK_ERR_INVALID_PARAM;
  if (cache) {
    SKResult result = child->BuildInstances();
    if (result != SK_OK) return result;
  }
  *group = child;
  return SK_OK;
}

SKResult EventGroup::GetParentGroup(EventGroup** group) {
  return SKAnswer(group, mParent);
}

SKResult EventGroup::GetParentProject(EventProject** project) {
  return SKAnswer(project, mProject);
}

SKResult EventGroup::GetNumGroups(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = static_cast<int>(mChildren.mCount);
  return SK_OK;
}

// Every segment before the last names a group, starting from this one; the last names an event in
// the group reached, so "x/y/e" finds event e in subgroup y of x.
SKResult EventGroup::GetEventByPath(const char* path, uint32_t mode, uint32_t* handle) {
  if (!path || !handle) return SK_ERR_INVALID_PARAM;
  EventGroup* group = this;
  const char* part = path;
  for (const char* slash = std::strchr(part, '/'); slash; slash = std::strchr(part, '/')) {
    group = group->FindChild(part, static_cast<size_t>(slash - part));
    if (!group) return SK_ERR_EVENT_NOTFOUND;
    part = slash + 1;
  }
  Event* event = group->FindEvent(part);
  if (!event) return SK_ERR_EVENT_NOTFOUND;
  // Info-only requests get the template's own handle and acquire no instance.
  if (mode & ES_MODE_INFO_ONLY) {
    event->SetStateBits(Event::STATE_MOVED, true);
    *handle = event->Handle();
    return SK_OK;
  }
  // The instance is taken through the group that holds the event, which may be a subgroup of this
  // one.
  return group->AcquireInstance(event, handle, mode);
}

SKResult EventGroup::GetEventByIndex(int index, uint32_t mode, uint32_t* handle) {
  if (index < 0 || !handle) return SK_ERR_INVALID_PARAM;
  // Counts only this group's own events, not those of subgroups.
  Event* event = NthLinked<Event>(mEvents, index);
  if (!event) return SK_ERR_INVALID_PARAM;
  if (mode & ES_MODE_INFO_ONLY) {
    event->SetStateBits(Event::STATE_MOVED, true);
    *handle = event->Handle();
    return SK_OK;
  }
  return AcquireInstance(event, handle, mode);
}

SKResult EventGroup::GetNumEvents(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = static_cast<int>(mEvents.mCount);
  return SK_OK;
}

SKResult EventGroup::GetPropertyByName(const char* name, void* value) {
  if (!name || !value) return SK_ERR_INVALID_PARAM;
  EventUserProperty* property = EventUserProperty::Find(mProperties, name);
  if (!property) return SK_ERR_INVALID_PARAM;
  property->Get(static_cast<EventUserProperty::Value*>(value));
  return SK_OK;
}

SKResult EventGroup::GetPropertyByIndex(int index, void* value) {
  if (index < 0 || !value) return SK_ERR_INVALID_PARAM;
  EventUserProperty* property = NthLinked<EventUserProperty>(mProperties, index);
  if (!property) return SK_ERR_INVALID_PARAM;
  property->Get(static_cast<EventUserProperty::Value*>(value));
  return SK_OK;
}

SKResult EventGroup::GetNumProperties(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = static_cast<int>(mProperties.mCount);
  return SK_OK;
}

SKResult EventGroup::GetState(int* state) {
  if (!state) return SK_ERR_INVALID_PARAM;
  SKResult error = mLoadError.load();
  if (error != SK_OK) {
    *state = STATE_ERROR;
    return error;
  }
  // A subgroup's error is returned as this group's error, but its other state bits are not merged;
  // pending loads reach this group anyway because AddLoading counts them up the parent chain.
  // Example: two events playing and nothing loading gives STATE_PLAYING + STATE_READY, that is 9.
  for (int i = 0; i < mSubgroupCount; ++i) {
    int child = 0;
    SKResult result = mSubgroups[i].GetState(&child);
    if (result != SK_OK) {
      *state = STATE_ERROR;
      return result;
    }
  }
  *state = (mPlaying > 0 ? STATE_PLAYING : 0) + (mLoading > 0 ? STATE_LOADING : STATE_READY);
  return SK_OK;
}

SKResult EventGroup::SetUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult EventGroup::GetUserData(void** data) {
  return SKAnswer(data, mUserData);
}

// Counts only this group; the count is kept in 16 bits.
void EventGroup::AddPlaying(int delta) { mPlaying = static_cast<int16_t>(mPlaying + delta); }

void EventGroup::AccountMemory(SKMemoryTracker* tracker) {
  if (tracker) {
    tracker->AddEvent(ES_MEM_GROUP, sizeof(EventGroup) * mSubgroupCount);
    if (mOwnsName && mName) tracker->AddEvent(ES_MEM_STRING, std::strlen(mName) + 1);
    tracker->AddEvent(ES_MEM_BANK_LIST, (sizeof(SoundBank*) + sizeof(int32_t*)) * mBankCount);
    ForEachLinked<EventUserProperty>(mProperties, [tracker](EventUserProperty* p) { p->AccountMemory(tracker); });
  }
  // The event and subgroup walks run even with a null tracker, so a clearing pass reaches every
  // event below this group.
  ForEachLinked<Event>(mEvents, [tracker](Event* event) { event->AccountOnce(tracker); });
  for (int i = 0; i < mSubgroupCount; ++i) mSubgroups[i].AccountMemory(tracker);
}

SKResult EventGroup::GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details) {
  return SKReportMemory(*this, kitBits, eventBits, used, details);
}

// Handing out instances.

SKResult EventGroup::AcquireInstance(Event* templ, uint32_t* handle, uint32_t mode) {
  if (!templ || !handle) return SK_ERR_INVALID_PARAM;
  // The flag is set on the template, and HandOut then gives the instance its own channel group.
  if (mode & ES_MODE_OWN_GROUP) templ->SetStateBits(Event::STATE_OWN_GROUP, true);
  Event* instance = nullptr;
  bool inUse = false;
  SKResult result;
  // Pooled templates draw from the project's instance pool, which reports whether the instance was
  // already in use; a project without a pool cannot serve them.
  if (templ->UsesPool()) {
    EventInstancePool* pool = mProject->InstancePool();
    if (!pool) return SK_ERR_EVENT_FAILED;
    if ((result = pool->Get(templ, &instance, &inUse)) != SK_OK) return result;
  } else {
    if ((result = templ->BuildInstances()) != SK_OK) return result;
    int count = templ->InstanceCount();
    Event::TemplateData& data = *templ->mTemplate;
    // Round robin from the slot after the last one handed out. Example: four instances and cursor
    // 1 try slots 2, 3, 0, then 1, and the cursor moves to the slot taken.
    for (int step = 1; step <= count && !instance; ++step) {
      int slot = (data.cursor + step) % count;
      Event* candidate = data.instances[slot];
      uint32_t state = 0;
      SKResult stateResult = candidate->GetPlayState(&state);
      // An instance whose play state reads as unwanted-file still counts as free when it is not
      // playing.
      if ((stateResult == SK_OK || stateResult == SK_ERR_FILE_UNWANTED) && !(state & Event::PLAY_PLAYING)) {
        instance = candidate;
        data.cursor = slot;
      }
    }
    // All instances play: the template's max-playbacks behaviour either picks one to steal or
    // fails the request.
    if (!instance) {
      result = Event::ChooseVictim(templ, data.instances, count, false, &instance);
      if (result != SK_OK) return result;
    }
    // Any instance handed out before carries a nonzero serial, so it counts as in use here even
    // when stopped.
    inUse = instance->Serial() != 0;
  }
  return HandOut(templ, instance, inUse, mode, handle);
}

SKResult EventGroup::HandOut(Event* templ, Event* instance, bool inUse, uint32_t mode, uint32_t* handle) {
  // The previous holder is told of the theft before the instance is stopped and reset.
  if (inUse && instance->mCallback) instance->InvokeCallback(Event::CALLBACK_STOLEN, nullptr, nullptr);
  bool pooled = templ->UsesPool();
  // Non-pooled instances are always stopped; a pooled one only when the pool reports it in use.
  if (!pooled || inUse) instance->Stop(true);
  if (pooled) {
    SKResult result = templ->CopyToInstance(instance);
    if (result != SK_OK) return result;
    instance->mTemplateFlags |= Event::TEMPLATE_INSTANCE_BITS;
  }
  if ((templ->StateFlags() & Event::STATE_OWN_GROUP) && !(instance->StateFlags() & Event::STATE_OWN_GROUP)) {
    instance->ReleaseChannelGroup();
    instance->SetStateBits(Event::STATE_OWN_GROUP, true);
    SKResult result = instance->CreateChannelGroup();
    if (result != SK_OK) return result;
  }
  // Sound data must be loaded before ResetFromTemplate and before the handle changes, so a failure
  // leaves the instance's old serial and handle.
  SKResult result = LoadSingleEvent(instance, mode);
  if (result != SK_OK) return result;
  instance->ResetFromTemplate();
  // Advancing the serial makes every older handle to this instance fail to resolve. Pooled
  // instances get a handle carrying the project id, the template's index in the project and the
  // serial; others keep their handle's table index and slot with the new serial.
  uint32_t mask = pooled ? EventHandle::kProjectSerialMask : EventHandle::kSystemSerialMask;
  instance->mRuntime->serial = EventHandle::NextSerial(instance->mRuntime->serial, mask);
  instance->mHandle = pooled ? EventHandle::Project(static_cast<uint32_t>(mProject->Id()),
                                                    static_cast<uint32_t>(templ->ProjectIndex()),
                                                    instance->mRuntime->serial)
                             : EventHandle::WithSerial(instance->mHandle, instance->mRuntime->serial);
  *handle = instance->mHandle;
  return SK_OK;
}

// Sound data.

void EventGroup::AddLoading(int delta) {
  for (EventGroup* group = this; group; group = group->mParent) {
    // Clamps at zero: with 1 pending and a delta of -2, fetch_add returns 1, the sum is -1, and 0
    // is stored instead.
    if (group->mLoading.fetch_add(delta) + delta < 0) group->mLoading.store(0);
  }
}

SKResult EventGroup::LoadSingleEvent(Event* instance, uint32_t flags) {
  Event* templ = instance->TemplateOf();
  // An event without a template has nothing to load here.
  if (!templ) return SK_OK;
  SKResult result = templ->BuildInstances();
  if (result == SK_OK && !templ->UsesPool()) result = templ->OpenStreams(flags);
  if (result != SK_OK || templ->AllBanksOpen()) return result;
  const EventBankSummary& banks = templ->Banks();
  for (int i = 0; i < banks.count && result == SK_OK; ++i) {
    // Stream banks are skipped here; each other bank not yet open is marked loading before its
    // load and open after it succeeds, and the first failure ends the loop.
    if (banks.banks[i]->IsStreamBank() || templ->IsBankOpen(i)) continue;
    templ->SetBankLoading(i, true);
    result = banks.banks[i]->LoadEventSubsounds(flags, templ, nullptr);
    if (result == SK_OK) templ->SetBankOpen(i, true);
  }
  return result;
}

SKResult EventGroup::LoadEventData(int kind, uint32_t flags) {
  // Kind 0 loads bank data and prepares instances, kind 1 only prepares (builds instances and
  // opens streams), kind 2 loads data and builds instances without opening streams.
  if (kind < 0 || kind > 2) return SK_ERR_INVALID_PARAM;
  bool loadData = kind != 1, prepare = kind != 2;
  mLoadError = SK_OK;
  if (loadData) {
    // Each bank is loaded once for the whole group, and only when one of the group's events still
    // needs it; this relies on ComputeBankLists having filled mBanks.
    for (int k = 0; k < mBankCount; ++k) {
      SoundBank* bank = mBanks[k];
      if (bank->IsStreamBank()) continue;
      bool needed = false;
      ForEachLinked<Event>(mEvents, [bank, &needed](Event* event) {
        int index = event->FindBankIndex(bank);
        if (index < 0 || event->IsBankOpen(index)) return;
        event->SetBankLoading(index, true);
        needed = true;
      });
      if (!needed) continue;
      SKResult result = bank->LoadEventSubsounds(flags, nullptr, this);
      if (result != SK_OK) return result;
    }
  }
  for (USLeanLink* link = mEvents.mHead; link; link = link->mNext) {
    auto* event = static_cast<Event*>(link->mData);
    if (flags & ES_MODE_OWN_GROUP) event->SetStateBits(Event::STATE_OWN_GROUP, true);
    SKResult result = event->BuildInstances();
    if (result == SK_OK && prepare && !event->UsesPool()) result = event->OpenStreams(flags);
    if (result != SK_OK) return result;
    const EventBankSummary& banks = event->Banks();
    // After loading, every non-stream bank of the event is marked open.
    for (int i = 0; loadData && i < banks.count; ++i) {
      if (!banks.banks[i]->IsStreamBank()) event->SetBankOpen(i, true);
    }
  }
  // Subgroups load with the same kind and flags; the first failure stops the walk.
  for (int i = 0; i < mSubgroupCount; ++i) {
    SKResult result = mSubgroups[i].LoadEventData(kind, flags);
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

SKResult EventGroup::FreeEventData(uint32_t handle, bool wait) {
  Event* only = nullptr;
  if (handle) {
    SKResult result = EventHandle::Resolve(handle, &only);
    if (result != SK_OK) return result;
    // Data is not freed from inside one of the event's own callbacks; a handle to an instance
    // frees its template's data.
    if (only->StateFlags() & Event::STATE_IN_CALLBACK) return SK_ERR_EVENT_INTERNAL;
    only = only->TemplateOrSelf();
  }
  // With wait the call blocks until the group's banks finish loading; without it a pending load
  // makes the call fail with not-ready.
  if (wait)
    SoundBankLoader::WaitForBanks(mBanks, mBankCount);
  else if (mBankCount && SoundBankLoader::IsLoading(mBanks, mBankCount, false))
    return SK_ERR_NOTREADY;
  auto free = [](Event* event) {
    event->SetLoadResult(SK_OK);
    event->FreeInstances();
    event->ReleaseBanks();
  };
  // A single event's data is freed without touching the group's pending-load count or its
  // subgroups.
  if (only) {
    free(only);
    return SK_OK;
  }
  ForEachLinked<Event>(mEvents, free);
  // Resets only this group's count; parents keep theirs.
  mLoading = 0;
  for (int i = 0; i < mSubgroupCount; ++i) {
    // Subgroups always wait for their banks, whatever wait was passed here.
    SKResult result = mSubgroups[i].FreeEventData(0, true);
    if (result != SK_OK) return result;
  }
  return SK_OK;
}
