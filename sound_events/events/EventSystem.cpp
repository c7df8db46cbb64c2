/*
 * Runs the event system as a single instance that owns the sound kit, the music system and every
 * loaded project, and answers the public entry points at the end through an opaque handle. Events
 * are found through a table indexed by each event's system index, with an optional GUID hash built
 * over that table, or by path through the project named before the first slash. EventSystemCreate
 * builds the object, EventSystemInit starts the kit and makes the master and music categories,
 * loads add projects and register their events, EventSystemUpdate steps playing events, queues,
 * music and the kit each frame, and EventSystemRelease unloads everything and frees the object.
 * Preloaded banks, reverb presets, plug-in names and the capture file are lists and buffers that
 * the system owns alongside these.
 */
#include "EventSystem.h"

#include "Composition.h"
#include "Event.h"
#include "EventCategory.h"
#include "EventGroup.h"
#include "EventHandle.h"
#include "EventProject.h"
#include "EventProjectLoader.h"
#include "EventQueue.h"
#include "EventReverb.h"
#include "MusicSystem.h"
#include "SKSystem.h"
#include "SoundBank.h"
#include "SoundBankLoader.h"
#include "ZLProcess.h"
#include "zl_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// The one live system; EventSystemCreate refuses while it is set, and EventSystemRelease clears
// it.
EventSystem* EventSystem::sInstance = nullptr;

// A bank sound the caller handed in, matched later by name and subsound index; the record and its
// name copy are allocated with SKAlloc and freed by hand.
struct EventSystem::PreloadedBank {
  USLeanLink link{this};
  char* name = nullptr;
  int index = 0;
  SKSound* sound = nullptr;
};

// One chain link of the GUID hash; guid points at the event's own GUID, so the entry is only valid
// while the event is.
struct EventSystem::GuidEntry {
  const EventGuid* guid;
  Event* event;
  GuidEntry* next;
};

namespace {

// Marks a table entry taken by an event whose project is still loading.
char sReservedEntry;
// EventAtIndex reports this marker as no event, while AssignSystemIndex treats its slot as taken
// and ClearEvent may clear it.
Event* const kReserved = reinterpret_cast<Event*>(&sReservedEntry);

uint32_t GuidHash(const EventGuid& guid) {
  // Lays the GUID out as 16 bytes, the integer fields low byte first and data4 as stored, so equal
  // GUIDs hash equally whatever the struct padding.
  unsigned char bytes[16] = {
      static_cast<unsigned char>(guid.data1), static_cast<unsigned char>(guid.data1 >> 8),
      static_cast<unsigned char>(guid.data1 >> 16), static_cast<unsigned char>(guid.data1 >> 24),
      static_cast<unsigned char>(guid.data2), static_cast<unsigned char>(guid.data2 >> 8),
      static_cast<unsigned char>(guid.data3), static_cast<unsigned char>(guid.data3 >> 8)};
  std::memcpy(bytes + 8, guid.data4, 8);
  uint32_t h = 0;
  // Each byte is added in and mixed with a multiply and shift; the final steps spread the bits
  // before the caller takes the result modulo the bucket count.
  for (unsigned char byte : bytes) {
    h = (h + byte) * 1025u;
    h ^= h >> 6;
  }
  h *= 9u;
  h ^= h >> 11;
  return h * 32769u;
}

// The value of one hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `digits` hexadecimal digits at text, or false.
bool ParseHex(const char* text, int digits, uint64_t* value) {
  *value = 0;
  // Builds the value most significant digit first: "1f" with digits 2 gives 31; the first non-hex
  // character fails the whole parse.
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) return false;
    *value = (*value << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

// Walks to the link at a non-negative index. Index 2 of a three-link list yields the third link's
// data; a list that ends first leaves index at or above zero and yields null.
template <typename T>
T* NthLinked(const USLeanList& list, int index) {
  USLeanLink* link = list.mHead;
  while (link && index-- > 0) link = link->mNext;
  return index < 0 && link ? static_cast<T*>(link->mData) : nullptr;
}

}  // namespace

// Stores a back pointer so the public handle can be mapped to this object.
EventSystem::EventSystem() { mPublic.owner = this; }

EventSystem::~EventSystem() = default;

// Memory report.

void EventSystem::AccountMemory(SKMemoryTracker* tracker) {
  if (tracker) {
    // With a tracker, the system's own block, the scratch array, plugin names and the music system
    // are counted here; a null tracker skips them and only resets the children below.
    tracker->AddEvent(ES_MEM_SYSTEM, sizeof(*this));
    if (mScratch) tracker->AddEvent(ES_MEM_SYSTEM, sizeof(int) * mScratchSize);
    for (int i = 0; i < mPluginNameCount; ++i) {
      if (mPluginNames[i]) tracker->AddEvent(ES_MEM_STRING, std::strlen(mPluginNames[i]) + 1);
    }
    mMusicSystem->AccountMemory(tracker);
  }
  // Children count themselves through AccountOnce, so an object reachable twice is counted once
  // per measurement.
  ForEachLinked<EventProject>(mProjects, [tracker](EventProject* project) { project->AccountOnce(tracker); });
  ForEachLinked<ReverbPreset>(mReverbPresets, [tracker](ReverbPreset* preset) { preset->AccountOnce(tracker); });
  ForEachLinked<EventReverb>(mReverbs, [tracker](EventReverb* reverb) { reverb->AccountOnce(tracker); });
  if (mMaster) mMaster->AccountOnce(tracker);
  // Remembers whether this pass counted, which AccountOnce uses to skip a second count.
  mCounted = tracker != nullptr;
}

// A pass with a null tracker first clears every counted mark, then the real pass counts each
// object once.
SKResult EventSystem::MeasureMemory(SKMemoryTracker* tracker) {
  if (!tracker) return SK_ERR_INVALID_PARAM;
  AccountMemory(nullptr);
  AccountMemory(tracker);
  return SK_OK;
}

void EventSystem::AccountOnce(SKMemoryTracker* tracker) {
  // A null tracker always passes through to reset; a real one counts only if not yet counted since
  // the last reset.
  if (!tracker || !mCounted) AccountMemory(tracker);
}

SKResult EventSystem::GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used,
                                    SKMemoryTracker* details) {
  SKMemoryTracker tracker;
  // MeasureMemory cannot fail here since the tracker is never null.
  MeasureMemory(&tracker);
  if (details) *details = tracker;
  if (used) *used = tracker.Total(kitBits, eventBits);
  return SK_OK;
}

// Plug-ins: the kit lists its own DSP units as plug-ins and loads no native
// code, so a folder scan has nothing it could load.

SKResult EventSystem::ScanPluginFolder() {
  // Without the scan flag or a plugin path only the kit's plug-in names are refreshed. With both,
  // a successful refresh is still answered with SK_ERR_UNSUPPORTED, which EventSystemInit accepts.
  if (!(mInitFlags & ES_INIT_SCAN_PLUGINS) || !mPluginPath) return RefreshPluginNames();
  SKResult result = RefreshPluginNames();
  return result == SK_OK ? SK_ERR_UNSUPPORTED : result;
}

SKResult EventSystem::RefreshPluginNames() {
  int count = 0;
  SKResult result = mKit->getNumPlugins(SK_PLUGINTYPE_DSP, &count);
  if (result != SK_OK) return result;
  // Grows the name array with ten spare slots, so a count of 3 on an empty array gives capacity
  // 13.
  if (count > mPluginNameCapacity) {
    int capacity = count + 10;
    auto* grown = static_cast<char**>(SKRealloc(mPluginNames, sizeof(char*) * capacity));
    if (!grown) return SK_ERR_MEMORY;
    // New slots start null so the skip below and FreePluginNames can tell filled names from empty
    // ones.
    for (int i = mPluginNameCapacity; i < capacity; ++i) grown[i] = nullptr;
    mPluginNames = grown;
    mPluginNameCapacity = capacity;
  }
  for (int i = 0; i < count; ++i) {
    // Names already held are kept, so a refresh after LoadPlugin asks the kit only about indices
    // not yet named.
    if (mPluginNames[i]) continue;
    unsigned int handle;
    char name[1024];
    if ((result = mKit->getPluginHandle(SK_PLUGINTYPE_DSP, i, &handle)) != SK_OK ||
        (result = mKit->getPluginInfo(handle, nullptr, name, sizeof(name), nullptr)) != SK_OK)
      return result;
    if (!(mPluginNames[i] = SKStrDup(name))) return SK_ERR_MEMORY;
  }
  // The count is only updated once every name is present; a failure part way keeps the old count
  // while the new names stay stored.
  mPluginNameCount = count;
  return SK_OK;
}

SKResult EventSystem::CreateDSPByPluginName(const char* name, SKDSP** dsp) {
  if (!name || !dsp) return SK_ERR_INVALID_PARAM;
  // The position in the name array is the kit's plug-in index, and the name is compared without
  // case.
  for (int i = 0; i < mPluginNameCount; ++i) {
    if (!mPluginNames[i] || SKStrICmp(mPluginNames[i], name) != 0) continue;
    unsigned int handle;
    SKResult result = mKit->getPluginHandle(SK_PLUGINTYPE_DSP, i, &handle);
    return result == SK_OK ? mKit->createDSPByPlugin(handle, dsp) : result;
  }
  return SK_ERR_DSP_NOTFOUND;
}

SKResult EventSystem::LoadPlugin(const char* file, unsigned int* handle) {
  SKResult result = mKit->loadPlugin(file, handle);
  // A successful load refreshes the name list so the new plug-in can be found by name.
  return result == SK_OK ? RefreshPluginNames() : result;
}

void EventSystem::FreePluginNames() {
  // Walks the whole capacity because unused slots are null.
  for (int i = 0; i < mPluginNameCapacity; ++i) SKFree(mPluginNames[i]);
  SKFree(mPluginNames);
  mPluginNames = nullptr;
  mPluginNameCount = mPluginNameCapacity = 0;
}

// Event table.

void EventSystem::FreeGuidHash() {
  for (int i = 0; i < mGuidBucketCount; ++i) {
    for (GuidEntry* entry = mGuidBuckets[i]; entry;) {
      GuidEntry* next = entry->next;
      SKFree(entry);
      entry = next;
    }
  }
  SKFree(mGuidBuckets);
  mGuidBuckets = nullptr;
  mGuidBucketCount = 0;
}

SKResult EventSystem::RebuildGuidHash(int limit, int total) {
  FreeGuidHash();
  // One bucket per registered event, at least 1, so the modulo below never divides by zero.
  int buckets = total > 0 ? total : 1;
  mGuidBuckets = static_cast<GuidEntry**>(SKCalloc(sizeof(GuidEntry*) * buckets));
  if (!mGuidBuckets) return SK_ERR_MEMORY;
  mGuidBucketCount = buckets;
  // Indices at or past the table size are never looked at, and events with no GUID or a zero GUID
  // are left out of the hash.
  for (int index = 0; index < limit && index < kEventTableSize; ++index) {
    Event* event = EventAtIndex(index);
    const EventGuid* guid = event ? event->Guid() : nullptr;
    if (!guid || guid->IsZero()) continue;
    // Only the pointer to the event's GUID is stored, chained at the head of its bucket.
    GuidEntry*& bucket = mGuidBuckets[GuidHash(*guid) % static_cast<uint32_t>(buckets)];
    for (GuidEntry* entry = bucket; entry; entry = entry->next) {
      // A duplicate GUID stops the rebuild with the conflict error; entries added before it stay
      // in the hash.
      if (*entry->guid == *guid) return SK_ERR_EVENT_GUIDCONFLICT;
    }
    auto* entry = static_cast<GuidEntry*>(SKAlloc(sizeof(GuidEntry)));
    if (!entry) return SK_ERR_MEMORY;
    *entry = GuidEntry{guid, event, bucket};
    bucket = entry;
  }
  return SK_OK;
}

SKResult EventSystem::RegisterEvents(int limit, int total) {
  // Every event of every project is put in the table at its own system index, if that index is
  // below both the limit and the table size.
  ForEachLinked<EventProject>(mProjects, [this, limit](EventProject* project) {
    for (int i = 0; i < project->EventCount(); ++i) {
      Event* event = nullptr;
      project->EventAt(i, &event);
      int index = static_cast<int>(event->SystemIndex());
      if (index < limit && index < kEventTableSize) mEventTable[index] = event;
    }
  });
  // The total is recorded before the hash is rebuilt, and the limit is recorded even when the
  // rebuild fails.
  mEventCount = total;
  SKResult result = SK_OK;
  if (mKeepGuids) result = RebuildGuidHash(limit, total);
  mTableLimit = limit;
  return result;
}

int EventSystem::AssignSystemIndex() {
  // Reuses the first free slot below the limit, reserving it so another load cannot take it before
  // the event registers.
  for (int index = 0; index < mTableLimit; ++index) {
    if (!mEventTable[index]) {
      mEventTable[index] = kReserved;
      return index;
    }
  }
  // With no free slot, indices above the limit are handed out in turn from the load counter that
  // BeginLoad set; -1 once the table is full.
  return mLoadCounter < kEventTableSize ? mLoadCounter++ : -1;
}

Event* EventSystem::EventAtIndex(int index) const {
  if (index < 0 || index >= kEventTableSize) return nullptr;
  Event* event = mEventTable[index];
  // A reserved slot belongs to an event still loading, so callers see no event there.
  return event == kReserved ? nullptr : event;
}

void EventSystem::ClearEvent(Event* event) {
  int index = static_cast<int>(event->SystemIndex());
  // Clears the slot only if it still holds this event or a reservation, leaving a slot that
  // another event has since taken.
  if (index < kEventTableSize && (mEventTable[index] == event || mEventTable[index] == kReserved))
    mEventTable[index] = nullptr;
}

SKResult EventSystem::SetStateBits(uint32_t bits) {
  // Only the user bits are replaced; system state bits such as the listener-moved flag keep their
  // value.
  mStateFlags = (mStateFlags & ~ES_STATE_USER_BITS) | (bits & ES_STATE_USER_BITS);
  return SK_OK;
}

// Fresh indices for a new load start right after the current table limit.
void EventSystem::BeginLoad() { mLoadCounter = mTableLimit; }

// Life.

void EventSystem::RememberKitSettings(KitSettings& settings) {
  // Saved before kit init so a failed init can put output, speaker mode and buffer size back as
  // they were.
  mKit->getOutput(&settings.output);
  mKit->getSpeakerMode(&settings.speakerMode);
  mKit->getDSPBufferSize(&settings.bufferLength, &settings.bufferCount);
}

void EventSystem::RestoreKitSettings(const KitSettings& settings) {
  mKit->setOutput(settings.output);
  mKit->setSpeakerMode(settings.speakerMode);
  mKit->setDSPBufferSize(settings.bufferLength, settings.bufferCount);
}

SKResult EventSystem::CreateBuiltInCategories() {
  mMaster = EventCategory::Create("master");
  if (!mMaster) return SK_ERR_MEMORY;
  SKResult result = mMaster->CreateChannelGroups(nullptr);
  if (result != SK_OK) return result;
  // The scratch array size comes from mScratchSize, which the memory report also uses.
  mScratch = static_cast<int*>(SKAlloc(sizeof(int) * mScratchSize));
  if (!mScratch) return SK_ERR_MEMORY;
  mKeepGuids = mInitFlags & ES_INIT_KEEP_GUIDS;
  // With GUIDs kept, a one-bucket empty hash exists from the start, so EventByGuid answers
  // not-found rather than uninitialised.
  if (mKeepGuids && (result = RebuildGuidHash(0, 0)) != SK_OK) return result;
  mMusic = EventCategory::Create("music");
  if (!mMusic) return SK_ERR_MEMORY;
  if ((result = mMaster->AddChild(mMusic)) != SK_OK) return result;
  // The music category hangs under master and gets its channel groups under master's.
  return mMusic->CreateChannelGroups(mMaster);
}

SKResult EventSystem::EventSystemInit(int maxChannels, uint32_t kitFlags, void* extraDriverData,
                                      uint32_t eventFlags) {
  if (IsInitialised()) return SK_ERR_INITIALIZED;
  // Seeds the C random generator from the millisecond clock.
  std::srand(SKGetMilliseconds());
  mInitFlags = eventFlags;
  mKitFlags = kitFlags;
  if (eventFlags & ES_INIT_NO_NAMES) mStateFlags |= ES_STATE_NO_NAMES;
  KitSettings settings;
  RememberKitSettings(settings);
  SKResult result = mKit->init(maxChannels, kitFlags, extraDriverData);
  // On kit init failure nothing else was made, so only the kit settings are restored.
  if (result != SK_OK) {
    RestoreKitSettings(settings);
    return result;
  }
  // Nothing can be loaded from a plug-in folder; the scan's refusal leaves init as it is.
  result = ScanPluginFolder();
  // The plug-in scan's refusal counts as success, so only a failed refresh or a category failure
  // ends init.
  if (result == SK_OK || result == SK_ERR_UNSUPPORTED) result = CreateBuiltInCategories();
  if (result != SK_OK) {
    // Any failure after the kit started tears down what was built and closes the kit before
    // restoring its settings.
    CloseEventSystem();
    RestoreKitSettings(settings);
  }
  return result;
}

SKResult EventSystem::CloseEventSystem() {
  // The music category is destroyed here only when it is not under master; otherwise it is left to
  // master's destroy.
  if (mMusic && mMusic->Parent() != mMaster) mMusic->Destroy();
  mMusic = nullptr;
  FreeGuidHash();
  mKeepGuids = false;
  SKFree(mScratch);
  mScratch = nullptr;
  if (mMaster) mMaster->Destroy();
  mMaster = nullptr;
  FreePluginNames();
  // The kit is closed but not released; EventSystemRelease releases it afterwards.
  return mKit->close();
}

SKResult EventSystem::EventSystemRelease() {
  while (SoundBankLoader::IsLoading(nullptr, 0, true)) SKSleep(2);
  SKResult result = UnloadAll();
  // A project that fails to release stops the release with everything else still in place.
  if (result != SK_OK) return result;
  SoundBankLoader::Shutdown();
  if (mCaptureFile) CloseCaptureFile();
  SKFree(mTemporaryFolder);
  SKFree(mMediaPath);
  SKFree(mPluginPath);
  mTemporaryFolder = mMediaPath = mPluginPath = nullptr;
  mMusicSystem->Release();
  mMusicSystem = nullptr;
  CompositionRegistry::Destroy();
  if ((result = CloseEventSystem()) != SK_OK) return result;
  if ((result = mKit->release()) != SK_OK) return result;
  mKit = nullptr;
  ForEachLinked<PreloadedBank>(mPreloadedBanks, [](PreloadedBank* bank) {
    SKFree(bank->name);
    bank->~PreloadedBank();
    SKFree(bank);
  });
  sInstance = nullptr;
  // Destroys and frees this object, so the handle and any pointer to the system are invalid after
  // a successful return.
  this->~EventSystem();
  SKFree(this);
  return SK_OK;
}

SKResult EventSystem::EventSystemUpdate() {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  unsigned int now = Milliseconds();
  if (!mUpdatedOnce) {
    mLastUpdate = now;
    mUpdatedOnce = true;
  }
  // Elapsed time since the last update: last 1000 and now 1016 give 16 ms; a clock that went
  // backwards gives now itself. The first update sees 0.
  mElapsed = now >= mLastUpdate ? now - mLastUpdate : now;
  mLastUpdate = now;
  for (USLeanLink* p = mProjects.mHead; p; p = p->mNext) {
    USLeanList& playing = static_cast<EventProject*>(p->mData)->Playing();
    for (USLeanLink* link = playing.mHead; link;) {
      // The next link is taken first because a step can take the event off the playing list.
      USLeanLink* next = link->mNext;
      SKResult result = static_cast<Event*>(link->mData)->Implementation()->FrameStep(mElapsed);
      // A stolen channel does not stop the update; any other error returns at once, skipping
      // queues, music and the kit update.
      if (result != SK_OK && result != SK_ERR_CHANNEL_STOLEN) return result;
      link = next;
    }
  }
  // Cleared after every event has stepped, so events see a listener move for exactly one update.
  mStateFlags &= ~ES_STATE_LISTENER_MOVED;
  for (USLeanLink* link = mQueues.mHead; link;) {
    USLeanLink* next = link->mNext;
    SKResult result = static_cast<EventQueue*>(link->mData)->Update(mElapsed);
    if (result != SK_OK) return result;
    link = next;
  }
  SKResult result = mMusicSystem->Update();
  // The kit is updated last, after events, queues and music have sent their changes.
  return result == SK_OK ? mKit->update() : result;
}

void EventSystem::ReleaseMusicData() {
  // Music data is torn down in this order: the music system is reset, compositions destroyed, then
  // the engine shut down.
  mMusicSystem->Reset();
  CompositionRegistry::Destroy();
  mMusicSystem->ShutdownEngine();
  mMusicLoaded = false;
  mMusicProject = nullptr;
}

SKResult EventSystem::UnloadAll() {
  // Always releases the current head, so each successful release must take its project off the
  // list or this would not end.
  while (mProjects.mHead) {
    SKResult result = static_cast<EventProject*>(mProjects.mHead->mData)->Release();
    if (result != SK_OK) return result;
  }
  ForEachLinked<ReverbPreset>(mReverbPresets, [](ReverbPreset* preset) { preset->Destroy(); });
  ForEachLinked<EventReverb>(mReverbs, [](EventReverb* reverb) { reverb->Release(); });
  ForEachLinked<EventQueue>(mQueues, [](EventQueue* queue) { queue->Release(); });
  return SK_OK;
}

SKResult EventSystem::CreateEventQueue(EventQueue** queue) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!queue) return SK_ERR_INVALID_PARAM;
  *queue = SKNew<EventQueue>();
  if (!*queue) return SK_ERR_MEMORY;
  // The queue is linked into the system's list, and EventSystemUpdate updates it every frame.
  mQueues.PushBack((*queue)->mSystemLink);
  return SK_OK;
}

SKResult EventSystem::CreateEventQueueEntry(uint32_t handle, EventQueueEntry** entry) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!entry) return SK_ERR_INVALID_PARAM;
  *entry = nullptr;
  Event* event = nullptr;
  SKResult result = EventHandle::Resolve(handle, &event);
  if (result != SK_OK) return result;
  // Queue entries can only be made for template events, not for instances.
  if (!event->IsTemplate()) return SK_ERR_INVALID_PARAM;
  EventQueueEntry* made = SKNew<EventQueueEntry>();
  if (!made) return SK_ERR_MEMORY;
  // A failed SetEvent releases the half-made entry, and *entry stays null.
  if ((result = made->SetEvent(handle)) != SK_OK) {
    made->Release();
    return result;
  }
  *entry = made;
  return SK_OK;
}

// Settings.

SKResult EventSystem::SetMediaPath(const char* folder) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  SKFree(mMediaPath);
  mMediaPath = nullptr;
  // A null folder clears the media path; a copy failure leaves it null.
  if (folder && !(mMediaPath = SKStrDup(folder))) return SK_ERR_MEMORY;
  return SK_OK;
}

// Unlike the media path this needs no init, as EventSystemCreate sets a default before init.
SKResult EventSystem::SetPluginPath(const char* folder) {
  SKFree(mPluginPath);
  mPluginPath = nullptr;
  if (folder && !(mPluginPath = SKStrDup(folder))) return SK_ERR_MEMORY;
  return SK_OK;
}

SKResult EventSystem::GetVersion(unsigned int* version) {
  if (!version) return SK_ERR_INVALID_PARAM;
  *version = kVersion;
  return SK_OK;
}

SKResult EventSystem::GetSystemInfo(SystemInfo* info) {
  // The bank array and its count must be given together, and the count must lie within 0 and
  // kMaxInfoBanks.
  if (!info || info->bankInfoCount < 0 || info->bankInfoCount > kMaxInfoBanks ||
      (info->bankInfoCount != 0) != (info->bankInfo != nullptr))
    return SK_ERR_INVALID_PARAM;
  info->events = mEventCount;
  info->instances = 0;
  // playingCount comes in as the capacity of info->playing and goes out as the number of playing
  // events.
  int capacity = info->playingCount, playing = 0;
  ForEachLinked<EventProject>(mProjects, [&](EventProject* project) {
    EventProject::Info report;
    project->GetInfo(&report);
    info->instances += report.instances;
    ForEachLinked<Event>(project->Playing(), [&](Event* event) {
      // Handles are written only while they fit, but every playing event is counted: with capacity
      // 2 and 5 playing, two handles are written and 5 is reported.
      if (info->playing && playing < capacity) info->playing[playing] = event->Handle();
      ++playing;
    });
  });
  int banks = 0;
  auto* records = static_cast<SoundBank::Info*>(info->bankInfo);
  ForEachLinked<EventProject>(mProjects, [&](EventProject* project) {
    ForEachLinked<SoundBank>(project->Banks(), [&](SoundBank* bank) {
      // Banks follow the same rule: records are filled up to the caller's count, and the count
      // returned is the total.
      if (banks < info->bankInfoCount) bank->GetInfo(&records[banks]);
      ++banks;
    });
  });
  info->bankInfoCount = banks;
  info->playingCount = playing;
  // Reports how many bank loads wait in each loader queue.
  for (int queue = 0; queue < SoundBankLoader::kQueues; ++queue) info->loading[queue] = SoundBankLoader::QueuedCount(queue);
  return SK_OK;
}

SKResult EventSystem::GetLowLevelSystem(SKSystem** system) {
  return SKAnswer(system, mKit);
}

SKResult EventSystem::SetLanguage(const char* language) {
  if (!language) return SK_ERR_INVALID_PARAM;
  SKStrCopy(mLanguage, language, sizeof(mLanguage));
  ForEachLinked<EventProject>(mProjects, [this](EventProject* project) { project->UpdateLanguage(mLanguage); });
  return SK_OK;
}

SKResult EventSystem::GetLanguage(char* language) {
  if (!language) return SK_ERR_INVALID_PARAM;
  // Copies up to sizeof(mLanguage) bytes, so the caller's buffer must be at least that large.
  SKStrCopy(language, mLanguage, sizeof(mLanguage));
  return SK_OK;
}

// Projects.

SKResult EventSystem::EventSystemLoad(const char* nameOrData, const EventLoadInfo* info, EventProject** project) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  return LoadEventProject(this, nameOrData, info, project);
}

int EventSystem::NextProjectId(SKResult* result) {
  for (int step = 1; step <= kMaxProjectId; ++step) {
    // Searches ids after the last one, wrapping past kMaxProjectId to 0: with the last at
    // kMaxProjectId the first try is 0. An id still used by a project is skipped.
    int id = (mLastProjectId + step) % (kMaxProjectId + 1);
    EventProject* user = nullptr;
    if (ProjectById(id, &user) == SK_OK) continue;
    mLastProjectId = id;
    *result = SK_OK;
    return id;
  }
  *result = SK_ERR_EVENT_INTERNAL;
  return 0;
}

SKResult EventSystem::ProjectById(int id, EventProject** project) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!project) return SK_ERR_INVALID_PARAM;
  for (USLeanLink* link = mProjects.mHead; link; link = link->mNext) {
    auto* candidate = static_cast<EventProject*>(link->mData);
    if (candidate->Id() == id) {
      *project = candidate;
      return SK_OK;
    }
  }
  return SK_ERR_INVALID_PARAM;
}

SKResult EventSystem::AddProject(EventProject* project, int events) {
  // The new events must leave the table short of full, or the project is refused before it is
  // linked.
  if (mEventCount + events >= kEventTableSize) return SK_ERR_MEMORY;
  mProjects.PushBack(project->mSystemLink);
  // Re-registers all projects with the load counter as the new limit, so every index handed out
  // during this load is covered.
  return RegisterEvents(mLoadCounter, mEventCount + events);
}

void EventSystem::RemoveProject(EventProject* project, int events) {
  mEventCount -= events;
  mProjects.Remove(project->mSystemLink);
}

SKResult EventSystem::FindProject(const char* name, EventProject** project) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!name || !project) return SK_ERR_INVALID_PARAM;
  *project = nullptr;
  for (USLeanLink* link = mProjects.mHead; link; link = link->mNext) {
    auto* candidate = static_cast<EventProject*>(link->mData);
    if (SKStrICmp(candidate->Name(), name) == 0) {
      *project = candidate;
      return SK_OK;
    }
  }
  return SK_ERR_INVALID_PARAM;
}

SKResult EventSystem::ProjectAtIndex(int index, EventProject** project) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!project) return SK_ERR_INVALID_PARAM;
  // Index 0 is the first linked project; running off the end answers invalid parameter.
  EventProject* found = NthLinked<EventProject>(mProjects, index);
  if (!found) return SK_ERR_INVALID_PARAM;
  *project = found;
  return SK_OK;
}

int EventSystem::BankTotal() {
  int total = 0;
  ForEachLinked<EventProject>(mProjects, [&total](EventProject* project) { total += project->Banks().mCount; });
  return total;
}

SKResult EventSystem::GetNumProjects(int* count) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = static_cast<int>(mProjects.mCount);
  return SK_OK;
}

// Categories.

SKResult EventSystem::FindCategory(const char* name, EventCategory** category) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!name || !category) return SK_ERR_INVALID_PARAM;
  // Matched without case and answered directly; other names are resolved as paths below master.
  if (SKStrICmp(name, "master") == 0) {
    *category = mMaster;
    return SK_OK;
  }
  return mMaster->GetCategoryByPath(name, category);
}

SKResult EventSystem::CategoryAtIndex(int index, EventCategory** category) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!category) return SK_ERR_INVALID_PARAM;
  // Index -1 names master itself; other indices count the categories below it.
  if (index == -1) {
    *category = mMaster;
    return SK_OK;
  }
  return mMaster->GetCategoryByIndex(index, category);
}

SKResult EventSystem::GetMusicCategory(EventCategory** category) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!category) return SK_ERR_INVALID_PARAM;
  *category = mMusic;
  return SK_OK;
}

SKResult EventSystem::GetNumCategories(int* count) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  return mMaster->GetNumCategories(count);
}

void EventSystem::TellCategoryEvents(EventCategory* category, bool paused) {
  ForEachLinked<Event>(category->Events(), [paused](Event* event) {
    // The flag is copied to a local so a capture-less lambda can take it through the void*
    // context.
    bool state = paused;
    event->ForEachLiveInstance(
        [](Event* instance, void* context) { instance->CategoryPaused(*static_cast<bool*>(context)); }, &state);
  });
}

SKResult EventSystem::InstanceOrTemplate(Event* event, uint32_t mode, uint32_t* handle) {
  // Info-only mode answers the template's own handle without acquiring an instance from its group.
  if (mode & ES_MODE_INFO_ONLY) {
    *handle = event->Handle();
    return SK_OK;
  }
  return event->Group()->AcquireInstance(event, handle, mode);
}

SKResult EventSystem::FindGroupByPath(const char* path, bool cache, EventGroup** group) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!path || !group) return SK_ERR_INVALID_PARAM;
  // The text before the first slash must match a project name whole and without case:
  // "proj/group/sub" picks project "proj" and passes "group/sub" on.
  const char* slash = std::strchr(path, '/');
  if (!slash) return SK_ERR_INVALID_PARAM;
  size_t length = static_cast<size_t>(slash - path);
  for (USLeanLink* link = mProjects.mHead; link; link = link->mNext) {
    auto* project = static_cast<EventProject*>(link->mData);
    if (std::strlen(project->Name()) == length && SKStrNICmp(project->Name(), path, length) == 0)
      return project->GetGroupByPath(slash + 1, cache, group);
  }
  return SK_ERR_INVALID_PARAM;
}

SKResult EventSystem::FindEventByPath(const char* path, uint32_t mode, uint32_t* handle) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!path || !handle) return SK_ERR_INVALID_PARAM;
  const char* slash = std::strchr(path, '/');
  if (!slash) return SK_ERR_INVALID_PARAM;
  size_t length = static_cast<size_t>(slash - path);
  for (USLeanLink* link = mProjects.mHead; link; link = link->mNext) {
    auto* project = static_cast<EventProject*>(link->mData);
    if (std::strlen(project->Name()) == length && SKStrNICmp(project->Name(), path, length) == 0)
      return project->GetEventByPath(slash + 1, mode, handle);
  }
  // A path whose project is not loaded answers event-not-found, unlike the group lookup.
  return SK_ERR_EVENT_NOTFOUND;
}

SKResult EventSystem::EventAtSystemIndex(int index, uint32_t mode, uint32_t* handle) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  // Only indices below the current table limit are accepted, and reserved or empty slots answer
  // invalid parameter.
  if (!handle || index < 0 || index >= mTableLimit) return SK_ERR_INVALID_PARAM;
  Event* event = EventAtIndex(index);
  if (!event) return SK_ERR_INVALID_PARAM;
  return InstanceOrTemplate(event, mode, handle);
}

SKResult EventSystem::EventByGuid(const EventGuid* guid, uint32_t mode, uint32_t* handle) {
  if (!guid || !handle) return SK_ERR_INVALID_PARAM;
  // The hash exists only when ES_INIT_KEEP_GUIDS was set at init.
  if (!mGuidBuckets) return SK_ERR_UNINITIALIZED;
  for (GuidEntry* entry = mGuidBuckets[GuidHash(*guid) % static_cast<uint32_t>(mGuidBucketCount)]; entry;
       entry = entry->next) {
    if (*entry->guid == *guid) return InstanceOrTemplate(entry->event, mode, handle);
  }
  return SK_ERR_EVENT_NOTFOUND;
}

SKResult EventSystem::EventByGuidText(const char* text, uint32_t mode, uint32_t* handle) {
  // The text must have exactly the GUID length and be wrapped in braces.
  if (!text || std::strlen(text) != kGuidTextLength || text[0] != '{' || text[kGuidTextLength - 1] != '}')
    return SK_ERR_INVALID_PARAM;
  EventGuid guid;
  uint64_t a, b, c, d, e;
  // Reads hex groups of 8, 4, 4, 4 and 12 digits at fixed offsets after the opening brace.
  if (!ParseHex(text + 1, 8, &a) || !ParseHex(text + 10, 4, &b) || !ParseHex(text + 15, 4, &c) ||
      !ParseHex(text + 20, 4, &d) || !ParseHex(text + 25, 12, &e))
    return SK_ERR_INVALID_PARAM;
  guid.data1 = static_cast<uint32_t>(a);
  guid.data2 = static_cast<uint16_t>(b);
  guid.data3 = static_cast<uint16_t>(c);
  // The fourth group gives data4's first two bytes high byte first: "ABCD" gives 0xAB then 0xCD.
  guid.data4[0] = static_cast<uint8_t>(d >> 8);
  guid.data4[1] = static_cast<uint8_t>(d);
  // The last 12 digits give the remaining six bytes, most significant first.
  for (int i = 0; i < 6; ++i) guid.data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
  return EventByGuid(&guid, mode, handle);
}

SKResult EventSystem::GetNumEvents(int* count) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = mEventCount;
  return SK_OK;
}

// Reverb.

SKResult EventSystem::SetReverbProperties(const SKReverbProperties* properties) {
  return mKit->setReverbProperties(properties);
}

SKResult EventSystem::GetReverbProperties(SKReverbProperties* properties) {
  return mKit->getReverbProperties(properties);
}

SKResult EventSystem::SetReverbAmbientProperties(const SKReverbProperties* properties) {
  return mKit->setReverbAmbientProperties(properties);
}

SKResult EventSystem::GetReverbAmbientProperties(SKReverbProperties* properties) {
  return mKit->getReverbAmbientProperties(properties);
}

SKResult EventSystem::FindReverbPreset(const char* name, ReverbPreset** preset, int* position) {
  int index = 0;
  for (USLeanLink* link = mReverbPresets.mHead; link; link = link->mNext, ++index) {
    auto* candidate = static_cast<ReverbPreset*>(link->mData);
    // Names match without case; a null name or a preset without a name never matches, and position
    // counts from 0.
    if (name && candidate->Name() && SKStrICmp(candidate->Name(), name) == 0) {
      if (preset) *preset = candidate;
      if (position) *position = index;
      return SK_OK;
    }
  }
  return SK_ERR_INVALID_PARAM;
}

void EventSystem::AddReverbPreset(ReverbPreset* preset, EventProject* project) {
  ReverbPreset* older = nullptr;
  // A preset with an existing name replaces the older one, which is unlinked and destroyed.
  if (FindReverbPreset(preset->Name(), &older, nullptr) == SK_OK) {
    mReverbPresets.Remove(older->mSystemLink);
    older->Destroy();
  }
  mReverbPresets.PushBack(preset->mSystemLink);
  preset->SetProject(project);
}

void EventSystem::FreeReverbPresets(EventProject* project) {
  ForEachLinked<ReverbPreset>(mReverbPresets, [project](ReverbPreset* preset) {
    // Destroys only the presets that this project added.
    if (preset->Project() == project) preset->Destroy();
  });
}

SKResult EventSystem::ReverbPresetByName(const char* name, SKReverbProperties* properties, int* index) {
  if (!name || !properties) return SK_ERR_INVALID_PARAM;
  ReverbPreset* preset = nullptr;
  SKResult result = FindReverbPreset(name, &preset, index);
  if (result == SK_OK) *properties = preset->Properties();
  return result;
}

SKResult EventSystem::ReverbPresetAtIndex(int index, SKReverbProperties* properties, const char** name) {
  if (!properties || index < 0) return SK_ERR_INVALID_PARAM;
  ReverbPreset* preset = NthLinked<ReverbPreset>(mReverbPresets, index);
  if (!preset) return SK_ERR_INVALID_PARAM;
  *properties = preset->Properties();
  if (name) *name = preset->Name();
  return SK_OK;
}

SKResult EventSystem::GetNumReverbPresets(int* count) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = static_cast<int>(mReverbPresets.mCount);
  return SK_OK;
}

SKResult EventSystem::CreateReverb(EventReverb** reverb) {
  if (!reverb) return SK_ERR_INVALID_PARAM;
  SKReverb3D* kitReverb = nullptr;
  SKResult result = mKit->createReverb(&kitReverb);
  if (result != SK_OK) return result;
  EventReverb* created = EventReverb::Create(kitReverb);
  if (!created) {
    // The kit reverb is released if the wrapper cannot be made, so nothing leaks on SK_ERR_MEMORY.
    kitReverb->release();
    return SK_ERR_MEMORY;
  }
  mReverbs.PushBack(created->mSystemLink);
  *reverb = created;
  return SK_OK;
}

// Listeners.

SKResult EventSystem::Set3DNumListeners(int count) { return mKit->set3DNumListeners(count); }

SKResult EventSystem::Get3DNumListeners(int* count) { return mKit->get3DNumListeners(count); }

SKResult EventSystem::SetListenerAttributes(int listener, const SKVector* position, const SKVector* velocity,
                                            const SKVector* forward, const SKVector* up) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (position) {
    SKVector current;
    // Marks the listener as moved only when the current position could be read and any coordinate
    // differs; the next update clears the mark.
    if (mKit->get3DListenerAttributes(listener, &current, nullptr, nullptr, nullptr) == SK_OK &&
        (current.x != position->x || current.y != position->y || current.z != position->z))
      mStateFlags |= ES_STATE_LISTENER_MOVED;
  }
  return mKit->set3DListenerAttributes(listener, position, velocity, forward, up);
}

SKResult EventSystem::GetListenerAttributes(int listener, SKVector* position, SKVector* velocity, SKVector* forward,
                                            SKVector* up) {
  return mKit->get3DListenerAttributes(listener, position, velocity, forward, up);
}

SKResult EventSystem::SetUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult EventSystem::GetUserData(void** data) {
  return SKAnswer(data, mUserData);
}

// Banks the caller opened.

bool EventSystem::IsBankOpen(const char* name) {
  bool open = false;
  ForEachLinked<EventProject>(mProjects, [name, &open](EventProject* project) {
    ForEachLinked<SoundBank>(project->Banks(), [name, &open](SoundBank* bank) {
      SoundBank::Info info;
      bank->GetInfo(&info);
      // A bank counts as open when it is loaded or any stream instance uses it, and the name is
      // matched without case.
      bool used = bank->IsLoaded() || info.streamInstances;
      open = open || (used && SKStrICmp(bank->Name(), name) == 0);
    });
  });
  return open;
}

// Every event that has the bank open gives up what it holds of it.
SKResult EventSystem::DropPreloadedBankUses(const char* name) {
  ForEachLinked<EventProject>(mProjects, [this, name](EventProject* project) {
    for (int i = 0; i < project->EventCount(); ++i) {
      Event* event = nullptr;
      project->EventAt(i, &event);
      const EventBankSummary& banks = event->Banks();
      for (int b = 0; b < banks.count; ++b) {
        const char* bankName = banks.banks[b]->Name();
        // Matches the name as given or with the media path prefixed, since a caller may pass
        // either.
        std::string withMedia = std::string(mMediaPath ? mMediaPath : "") + bankName;
        if (!event->IsBankOpen(b) || (SKStrICmp(bankName, name) != 0 && SKStrICmp(withMedia.c_str(), name) != 0))
          continue;
        // Live instances are stopped at once before the event lets the bank go, so nothing keeps
        // playing from it.
        event->ForEachLiveInstance([](Event* instance, void*) { instance->Stop(true); }, nullptr);
        event->ReleaseBank(b);
      }
    }
  });
  return SK_OK;
}

SKResult EventSystem::PreloadBank(const char* name, int index, SKSound* sound, bool replace) {
  if (index < 0) return SK_ERR_INVALID_PARAM;
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!name || !sound) return SK_ERR_INVALID_PARAM;
  uint32_t mode = 0;
  int type = SK_SOUND_TYPE_UNKNOWN;
  SKResult result = sound->getMode(&mode);
  if (result == SK_OK) result = sound->getFormat(&type, nullptr, nullptr, nullptr);
  if (result != SK_OK) return result;
  // A subsound index other than 0 needs a mode value at least SK_CREATESTREAM, and the sound must
  // be a bank.
  if (index != 0 && mode < SK_CREATESTREAM) return SK_ERR_INVALID_PARAM;
  if (type != SK_SOUND_TYPE_BANK) return SK_ERR_FORMAT;
  // An already open bank needs replace; then its current users drop it before the new sound is
  // recorded.
  if (IsBankOpen(name)) {
    if (!replace) return SK_ERR_EVENT_ALREADYLOADED;
    DropPreloadedBankUses(name);
  }
  void* memory = SKAlloc(sizeof(PreloadedBank));
  if (!memory) return SK_ERR_MEMORY;
  auto* record = new (memory) PreloadedBank();
  record->name = SKStrDup(name);
  if (!record->name) {
    record->~PreloadedBank();
    SKFree(record);
    return SK_ERR_MEMORY;
  }
  record->index = index;
  record->sound = sound;
  mPreloadedBanks.PushBack(record->link);
  // The record stays in the list even if setting the user flag fails.
  return sound->setUserFlags(0x100, true);
}

SKResult EventSystem::UnloadPreloadedBank(const char* name, int index) {
  if (index < 0) return SK_ERR_INVALID_PARAM;
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!name) return SK_ERR_INVALID_PARAM;
  for (USLeanLink* link = mPreloadedBanks.mHead; link; link = link->mNext) {
    auto* record = static_cast<PreloadedBank*>(link->mData);
    // A record is found by exact index and a case-insensitive name.
    if (record->index != index || SKStrICmp(record->name, name) != 0) continue;
    DropPreloadedBankUses(name);
    // Clears the same user flag that PreloadBank set before the record is freed.
    record->sound->setUserFlags(0x100, false);
    SKFree(record->name);
    record->~PreloadedBank();
    SKFree(record);
    return SK_OK;
  }
  return SK_ERR_FILE_NOTFOUND;
}

SKResult EventSystem::FindPreloadedBank(const char* path, int index, SKSound** sound) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!path || !sound) return SK_ERR_INVALID_PARAM;
  for (USLeanLink* link = mPreloadedBanks.mHead; link; link = link->mNext) {
    auto* record = static_cast<PreloadedBank*>(link->mData);
    if (record->index != index) continue;
    bool match = SKStrICmp(record->name, path) == 0;
    // Without a direct match, the media path plus the stored name is tried, with the bank
    // extension appended unless the name already contains it.
    if (!match && mMediaPath) {
      // Five spare bytes hold a four-character extension and the terminator.
      size_t length = std::strlen(mMediaPath) + std::strlen(record->name) + 5;
      char* full = static_cast<char*>(SKAlloc(length));
      if (!full) return SK_ERR_MEMORY;
      std::snprintf(full, length, "%s%s%s", mMediaPath, record->name,
                    std::strstr(record->name, ".fsb") ? "" : ".fsb");
      match = SKStrICmp(full, path) == 0;
      SKFree(full);
    }
    if (match) {
      *sound = record->sound;
      return SK_OK;
    }
  }
  return SK_ERR_FILE_NOTFOUND;
}

// Capture file.

SKResult EventSystem::CaptureFolder(const char** folder) {
  // The temporary folder is asked for once and the copy is kept until release.
  if (!mTemporaryFolder) {
    std::string path = ZLProcess::GetTemporaryDirectory();
    if (!(mTemporaryFolder = SKStrDup(path.c_str()))) return SK_ERR_MEMORY;
  }
  *folder = mTemporaryFolder;
  return SK_OK;
}

SKResult EventSystem::OpenCaptureFile(const char* name) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  // Only one capture file can be open at a time.
  if (mCaptureFile) return SK_ERR_FILE_BAD;
  // A plain name keeps the file in the temporary folder.
  if (!name || !*name || std::strpbrk(name, "/\\") || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return SK_ERR_INVALID_PARAM;
  const char* folder;
  SKResult result = CaptureFolder(&folder);
  if (result != SK_OK) return result;
  std::string path = std::string(folder) + name;
  mCaptureFile = zl_fopen_private(path.c_str());
  return mCaptureFile ? SK_OK : SK_ERR_FILE_BAD;
}

SKResult EventSystem::CloseCaptureFile() {
  if (!mCaptureFile) return SK_ERR_FILE_BAD;
  int failed = zl_fclose(mCaptureFile);
  mCaptureFile = nullptr;
  return failed ? SK_ERR_FILE_BAD : SK_OK;
}

SKResult EventSystem::WriteCaptureFile(const void* data, unsigned int bytes) {
  // Null data is accepted only with zero bytes; a short write counts as failure.
  if (!mCaptureFile || (!data && bytes)) return SK_ERR_FILE_BAD;
  return zl_fwrite(data, 1, bytes, mCaptureFile) == bytes ? SK_OK : SK_ERR_FILE_BAD;
}

// Entry points.

SKResult EventSystemCreate(EventSystemHandle* handle) {
  if (!handle) return SK_ERR_INVALID_PARAM;
  // Only one system may exist at a time.
  if (EventSystem::sInstance) return SK_ERR_INITIALIZED;
  SKResult result = SKPrepareGlobals();
  if (result != SK_OK) return result;
  void* memory = SKAlloc(sizeof(EventSystem));
  if (!memory) return SK_ERR_MEMORY;
  auto* system = new (memory) EventSystem();
  // Undoes whatever part of the construction succeeded; the kit is released only if it was
  // created.
  auto discard = [system]() {
    SKFree(system->mPluginPath);
    if (system->mKit) system->mKit->release();
    system->~EventSystem();
    SKFree(system);
  };
  // The plugin path starts as the current folder.
  if (!(system->mPluginPath = SKStrDup(".\\"))) {
    discard();
    return SK_ERR_MEMORY;
  }
  if ((result = SKSystemCreate(&system->mKit)) != SK_OK) {
    // Cleared so the discard step does not release a kit that was never made.
    system->mKit = nullptr;
    discard();
    return result;
  }
  if (!(system->mMusicSystem = MusicSystem::Create(system->mKit))) {
    discard();
    return SK_ERR_MEMORY;
  }
  // The instance is published only after every part exists, so a failed create leaves no system
  // behind.
  EventSystem::sInstance = system;
  *handle = system->Handle();
  return SK_OK;
}

// Each entry point maps its handle back to the system and answers SK_ERR_INVALID_HANDLE when none
// matches.
#define EVENT_SYSTEM_ENTRY(call)                              \
  EventSystem* system = EventSystem::FromHandle(handle);      \
  return system ? system->call : SK_ERR_INVALID_HANDLE

SKResult EventSystem_Init(EventSystemHandle handle, int maxChannels, uint32_t kitFlags, void* extraDriverData,
                          uint32_t eventFlags) {
  EVENT_SYSTEM_ENTRY(EventSystemInit(maxChannels, kitFlags, extraDriverData, eventFlags));
}

SKResult EventSystem_Release(EventSystemHandle handle) { EVENT_SYSTEM_ENTRY(EventSystemRelease()); }

SKResult EventSystem_Update(EventSystemHandle handle) { EVENT_SYSTEM_ENTRY(EventSystemUpdate()); }

SKResult EventSystem_SetMediaPath(EventSystemHandle handle, const char* folder) {
  EVENT_SYSTEM_ENTRY(SetMediaPath(folder));
}

SKResult EventSystem_GetLowLevelSystem(EventSystemHandle handle, SKSystem** kit) {
  EVENT_SYSTEM_ENTRY(GetLowLevelSystem(kit));
}

SKResult EventSystem_Load(EventSystemHandle handle, const char* nameOrData, const EventLoadInfo* info,
                          EventProject** project) {
  EVENT_SYSTEM_ENTRY(EventSystemLoad(nameOrData, info, project));
}

SKResult EventSystem_GetProject(EventSystemHandle handle, const char* name, EventProject** project) {
  EVENT_SYSTEM_ENTRY(FindProject(name, project));
}

SKResult EventSystem_GetProjectByIndex(EventSystemHandle handle, int index, EventProject** project) {
  EVENT_SYSTEM_ENTRY(ProjectAtIndex(index, project));
}

SKResult EventSystem_GetCategory(EventSystemHandle handle, const char* name, EventCategory** category) {
  EVENT_SYSTEM_ENTRY(FindCategory(name, category));
}

SKResult EventSystem_SetReverbProperties(EventSystemHandle handle, const SKReverbProperties* properties) {
  EVENT_SYSTEM_ENTRY(SetReverbProperties(properties));
}

SKResult EventSystem_GetReverbPreset(EventSystemHandle handle, const char* name, SKReverbProperties* properties,
                                     int* index) {
  EVENT_SYSTEM_ENTRY(ReverbPresetByName(name, properties, index));
}

SKResult EventSystem_GetReverbPresetByIndex(EventSystemHandle handle, int index, SKReverbProperties* properties,
                                            const char** name) {
  EVENT_SYSTEM_ENTRY(ReverbPresetAtIndex(index, properties, name));
}

SKResult EventSystem_Set3DListenerAttributes(EventSystemHandle handle, int listener, const SKVector* position,
                                             const SKVector* velocity, const SKVector* forward,
                                             const SKVector* up) {
  EVENT_SYSTEM_ENTRY(SetListenerAttributes(listener, position, velocity, forward, up));
}
