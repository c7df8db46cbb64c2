/*
 * Implements events in two roles that share one class: a template, which owns TemplateData read
 * from a project record (name, GUID, instance slots, bank summary, system index), and an instance,
 * which owns RuntimeData (channel group, fade counter, link back to its template) and starts as a
 * copy of the template. ReadRecord creates a template and fills it with ReadSettings, the
 * implementation's own record and ReadCategories, in that order. BuildInstances or the project's
 * instance pool then supplies instances, and ResetFromTemplate prepares a pooled one for reuse.
 * Playback runs Start, then Update and Advance for fades, the elapsed clock and the implementation
 * update, then StopEvent, with StartSound setting up each kit channel. Property writes by index go
 * to the template and then to every live instance, while the EventImpl behind mImpl does the
 * per-sound work.
 */
#include "Event.h"

#include "EventCategory.h"
#include "EventGroup.h"
#include "EventEnvelope.h"
#include "EventHandle.h"
#include "EventImplComplex.h"
#include "EventImplSimple.h"
#include "EventParameter.h"
#include "EventSound.h"
#include "EventInstancePool.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "EventUserProperty.h"
#include "ProjectFileReader.h"
#include "SKChannelGroup.h"
#include "SKDSP.h"
#include "SKMemory.h"
#include "SKReverbTank.h"
#include "SKSystem.h"
#include "SimpleMemPool.h"
#include "SoundBank.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The divisor is one less than the range of rand() % 32768, so Unit returns exactly 1.0 when the
// draw is 32767.
constexpr float kRandMax = 32767.0f;
// Full level on the first two entries and silence on the rest. ReadSettings compares the file's
// levels against it to set STATE_SPEAKER_LEVELS, and HoldReadLevels uses it as the NaN fallback
// for each entry.
const float kDefaultSpeakerLevels[8] = {1.0f, 1.0f, 0, 0, 0, 0, 0, 0};

// A uniform draw that includes both 0 and 1. The volume, position and spawn randomisation all use
// it, and DrawPitchOffset uses the same formula.
float Unit() { return static_cast<float>(std::rand() % 32768) / kRandMax; }

// A NaN fails both comparisons and comes back unchanged, so callers that must refuse NaN test for
// it before clamping.
float Clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

// A raw pitch unit is four octaves. The event's clock counts milliseconds in
// 32.32 fixed point and advances by whole milliseconds times a step of
// 2^(4 x pitch) in that format: up to this pitch the step, and the step times
// an update of up to 32 ms, stay within 64 bits. Pitch randomisation shares
// the bound.
constexpr int kClockBits = 64;
constexpr int kClockFractionBits = 32;
constexpr int kUpdateMillisecondBits = 5;
// Works out to (64 - 32 - 5) / 4 = 6.75 raw units, which is a clock step of 2^27 milliseconds per
// millisecond, or 2^59 as a 32.32 integer. Both property writes and file reads hold the pitch and
// its randomisation to plus or minus this value.
constexpr float kMaxPitch = (kClockBits - kClockFractionBits - kUpdateMillisecondBits) / 4.0f;

// Speaker levels are gains the kit plays as they are, a negative one with its
// polarity turned; they stay within the kit's ceiling for a channel's level.
const float kMaxSpeakerLevel = SKMillibelLevel(SK_MAX_LEVEL_MILLIBELS);

// Reverb levels in decibels: -60 dB and below is silence already, and the kit
// sends a channel to a reverb at +10 dB at most.
constexpr float kMinReverbLevel = -60.0f;
constexpr float kMaxReverbLevel = 10.0f;

// A setting read from a file: NaN gives the field's default, the rest is held
// to the field's range.
float Held(float value, float fallback, float low, float high) {
  // Example: Held(NaN, 1, 0, 1) gives 1, Held(1.5, 1, 0, 1) gives 1, and Held(-0.2, 0, 0, 1) gives
  // 0.
  return std::isnan(value) ? fallback : Clamp(value, low, high);
}

// The properties whose value slot holds a float; those refuse a NaN.
bool FloatProperty(int index) {
  // These indices are the float cases of GetPropertyHere and SetPropertyHere: volume, pitch and
  // pitch randomisation in four units each, min and max distance, cone, doppler, spread, pan, the
  // eight speaker levels, reverb wet, reverb dry, time offset, the spawn values and the filter
  // frequency. Integer properties are never refused for a bit pattern that would read as a NaN
  // float.
  return (index >= 1 && index <= 10) || index == 17 || index == 18 || (index >= 20 && index <= 34) ||
         (index >= 38 && index <= 41) || index == 52;
}

template <typename T>
T* AllocateFrom(SimpleMemPool* pool, int kind) {
  // With a pool, the block is tagged with the given kind. Without one, it comes from SKAlloc. The
  // object must go back through FreeFrom with the same pool.
  void* memory = pool ? pool->Alloc(sizeof(T), kind) : SKAlloc(sizeof(T));
  // Placement new value-initialises T. When the allocation fails the result is nullptr and no
  // constructor runs.
  return memory ? new (memory) T() : nullptr;
}

template <typename T>
void FreeFrom(SimpleMemPool* pool, T* object) {
  // Null is accepted, so Unload can release the template data, the runtime data and the GUID
  // whether or not each one was allocated.
  if (!object) return;
  // The destructor runs before the memory is returned, pairing with the placement new in
  // AllocateFrom.
  object->~T();
  if (pool)
    pool->Free(object);
  else
    SKFree(object);
}

}  // namespace

void EventBankSummary::Free() {
  // The per-bank wave lists are freed only when the outer array exists. count must describe all
  // three arrays.
  if (waves) {
    for (int i = 0; i < count; ++i) SKFree(waves[i]);
  }
  SKFree(banks);
  SKFree(words);
  SKFree(waves);
  *this = EventBankSummary();
}

// A linear scan. The index it returns is the bank's bit position in the open and loading masks, or
// -1 when the event does not use the bank.
int EventBankSummary::Find(const SoundBank* bank) const {
  for (int i = 0; i < count; ++i) {
    if (banks[i] == bank) return i;
  }
  return -1;
}

// Creation and records.

SKResult Event::Create(uint32_t flags, int implementationKind, SimpleMemPool* pool, Event** out) {
  void* memory = pool ? pool->Alloc(sizeof(Event), SimpleMemPool::KIND_EVENT) : SKAlloc(sizeof(Event));
  if (!memory) return SK_ERR_MEMORY;
  Event* event = new (memory) Event();
  // mPool is set at once because Unload, the cleanup path below, frees every part of the event
  // through it.
  event->mPool = pool;
  SKResult result = SK_OK;
  // A template gets TemplateData. It also gets a GUID record, but only when the system was
  // initialised with ES_INIT_KEEP_GUIDS; otherwise Guid() returns null.
  if (flags & CREATE_TEMPLATE) {
    event->mTemplate = AllocateFrom<TemplateData>(pool, SimpleMemPool::KIND_TEMPLATE);
    if (!event->mTemplate) result = SK_ERR_MEMORY;
    if (result == SK_OK && (EventSystem::Instance()->InitFlags() & ES_INIT_KEEP_GUIDS)) {
      event->mTemplate->guid = AllocateFrom<EventGuid>(pool, SimpleMemPool::KIND_GUID);
      if (!event->mTemplate->guid) result = SK_ERR_MEMORY;
    }
  }
  if (result == SK_OK && (flags & CREATE_INSTANCE_HEAD)) {
    // An instance head gets RuntimeData. Its playing-list link carries the event itself, so code
    // walking the list can reach the event.
    event->mRuntime = AllocateFrom<RuntimeData>(pool, SimpleMemPool::KIND_RUNTIME);
    if (!event->mRuntime) result = SK_ERR_MEMORY;
    if (event->mRuntime) event->mRuntime->playingLink.mData = event;
  }
  if (result == SK_OK) {
    // kImplComplex selects the complex implementation; any other kind gets the simple one.
    event->mImpl = implementationKind == kImplComplex ? static_cast<EventImpl*>(EventImplComplex::Create())
                                                      : static_cast<EventImpl*>(EventImplSimple::Create());
    if (!event->mImpl) result = SK_ERR_MEMORY;
  }
  // A partial build is undone through Unload(false, true), which frees whatever was allocated and
  // the event memory too, so a caller never receives a half-built event.
  if (result != SK_OK) {
    event->Unload(false, true);
    return result;
  }
  // Attach runs only after every allocation succeeded, so the implementation is bound to a
  // complete event.
  event->mImpl->Attach(event);
  *out = event;
  return SK_OK;
}

SKResult Event::ReadSettings(ProjectFileReader& r, uint32_t version, const EventLoadInfo* info) {
  (void)info;
  EventSystem* system = EventSystem::Instance();
  SKResult result = SK_OK;
  // After the first failure, the lambdas stop reading and keep that error. The long read sequence
  // below therefore needs a result check only where a value is consumed.
  auto u32 = [&r, &result](uint32_t* value) {
    if (result == SK_OK) result = r.ReadU32(value);
  };
  auto f32 = [&r, &result](float* value) {
    if (result == SK_OK) result = r.ReadF32(value);
  };

  bool noNames = system->InitFlags() & ES_INIT_NO_NAMES;
  // Before 0x410000 the name is stored inline. From that version on, the file stores an index into
  // the project's string table, which ResolveName later turns into a pointer. With
  // ES_INIT_NO_NAMES the inline name is skipped, and nameIsIndex stays false, so ResolveName
  // leaves it alone.
  if (version < 0x410000) {
    if (noNames) {
      result = r.SkipCountedString();
    } else {
      char* name = nullptr;
      // The name is allocated from the event's pool and marked as owned, so Unload frees it.
      result = r.ReadCountedString(mPool, &name);
      mTemplate->name = name;
      mTemplate->ownsName = true;
    }
  } else {
    u32(&mTemplate->nameIndex);
    mTemplate->nameIsIndex = !noNames;
  }
  // When the file has a GUID, its 16 bytes are always consumed so that later fields stay aligned.
  // They are stored only when a GUID record was allocated.
  if (result == SK_OK && version >= 0x3A0000) {
    unsigned char bytes[16];
    result = r.ReadBytes(bytes, 16);
    if (result == SK_OK && mTemplate->guid) {
      EventGuid& guid = *mTemplate->guid;
      // The GUID is assembled little-endian: bytes 0 to 3 form data1, bytes 4 and 5 form data2,
      // bytes 6 and 7 form data3, and the last 8 bytes are copied as they are.
      guid.data1 = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
      guid.data2 = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
      guid.data3 = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
      std::memcpy(guid.data4, bytes + 8, 8);
    }
  }
  f32(&mVolume);
  f32(&mPitch);
  if (version >= 0x1B0000) f32(&mPitchRandom);
  if (version >= 0x200000) {
    f32(&mVolumeRandom);
    // Files before 0x210000 store the complement, so a stored 0.8 becomes a randomisation of 0.2.
    if (version < 0x210000) mVolumeRandom = 1.0f - mVolumeRandom;
  }
  // Files before 0xA0000 carry no priority and get 128.
  uint32_t value = 128;
  if (version >= 0xA0000) u32(&value);
  mPriority = static_cast<int32_t>(value);
  uint32_t playbacks = 1;
  u32(&playbacks);
  // Every read so far must have succeeded before the playback count is used.
  if (result != SK_OK) return result;
  // A stored count of 0 still gives one instance slot, and any count above kMaxInstances is cut
  // down to it.
  if ((result = SetInstanceCount(playbacks < 1 ? 1 : (playbacks > kMaxInstances ? kMaxInstances : static_cast<int>(playbacks)))) != SK_OK)
    return result;
  // Files before 0x380000 get a steal priority of 10000.
  value = 10000;
  if (version >= 0x380000) u32(&value);
  mStealPriority = static_cast<int32_t>(value);
  u32(&mMode);
  f32(&mMinDistance);
  f32(&mMaxDistance);
  if (version >= 0x450000) {
    u32(&value);
    // Any nonzero word turns the distance filter on.
    mDistanceFilter = value ? 1 : 0;
    f32(&mDistanceFilterFrequency);
  }
  // Files before 0xF0000 have a flag word that places the event in the music category. Newer files
  // store state bits, of which only the STATE_FROM_FILE bits are taken.
  if (version < 0xF0000) {
    u32(&value);
    if (result == SK_OK && value) SetCategory(system->MusicCategory());
  } else {
    u32(&value);
    mStateFlags |= value & STATE_FROM_FILE;
  }
  if (version >= 0x90000) {
    // The eight speaker levels are read in array order, before the cone values.
    for (float& level : mSpeakerLevels) f32(&level);
    f32(&mConeInside);
    f32(&mConeOutside);
    f32(&mConeOutsideVolume);
  }
  // Checked here because the behaviour block below reads more fields through the same lambdas.
  if (result != SK_OK) return result;

  uint32_t behaviour = 1;
  if (version >= 0xB0000) {
    u32(&behaviour);
    // In files before 0x230000, a behaviour above 4 is reset to 0, which maps to stealing the
    // oldest instance.
    if (version < 0x230000 && behaviour > 4) behaviour = 0;
    f32(&mDoppler);
    if (version >= 0x1C0000) f32(&mReverbDry);
    f32(&mReverbWet);
    if (version >= 0x120000) {
      f32(&mSpread);
      if (version >= 0x130000) {
        uint32_t fadeIn = 0, fadeOut = 0;
        u32(&fadeIn);
        u32(&fadeOut);
        // Fade lengths are milliseconds, truncated to 16 bits.
        mFadeIn = static_cast<uint16_t>(fadeIn);
        mFadeOut = static_cast<uint16_t>(fadeOut);
        if (version >= 0x160000) {
          if (version >= 0x2B0000) f32(&mSpawnIntensity);
          if (version >= 0x2D0000) f32(&mSpawnRandom);
          f32(&mPanLevel);
          if (version >= 0x440000) u32(&mPositionMin);
          if (version >= 0x280000) u32(&mPositionMax);
        }
      }
    }
  }
  // Indices 0 and 1 both mean steal-oldest, and any stored value above 5 falls back to it as well.
  // A value of 4 sets STATE_REFUSE, under which ChooseVictim never picks a victim.
  static const uint32_t kBehaviours[] = {STATE_STEAL_OLDEST, STATE_STEAL_OLDEST, STATE_STEAL_NEWEST,
                                         STATE_STEAL_QUIETEST, STATE_REFUSE, STATE_STEAL_QUIETER};
  mStateFlags &= ~STATE_BEHAVIOURS;
  mStateFlags |= behaviour <= 5 ? kBehaviours[behaviour] : STATE_STEAL_OLDEST;
  // The current spawn intensity starts at the value read from the file. DrawSpawnIntensity
  // randomises it again on each start.
  mCurrentSpawnIntensity = mSpawnIntensity;
  // For 2D events, the speaker-level flag records whether the file's levels differ from the
  // default mix. For other events the flag keeps whatever value it had.
  if (mMode & SK_2D) {
    if (std::memcmp(mSpeakerLevels, kDefaultSpeakerLevels, sizeof(mSpeakerLevels)) != 0)
      mStateFlags |= STATE_SPEAKER_LEVELS;
    else
      mStateFlags &= ~STATE_SPEAKER_LEVELS;
  }
  // Holding runs last, so it sees every field that was read and the defaults of fields this
  // version lacks.
  HoldReadLevels();
  return result;
}

// Levels reach the mix as gains and the pitch the event's clock as a power of
// two: a file's values are held where the property writes hold them.
void Event::HoldReadLevels() {
  // A NaN in any field gets the fallback shown. Gains stay within 0..1, and the pitch stays within
  // plus or minus kMaxPitch, so pow(2, 4 x pitch) keeps the event clock within its bound.
  mVolume = Held(mVolume, 1.0f, 0.0f, 1.0f);
  mVolumeRandom = Held(mVolumeRandom, 0.0f, 0.0f, 1.0f);
  mPitch = Held(mPitch, 0.0f, -kMaxPitch, kMaxPitch);
  mPitchRandom = Held(mPitchRandom, 0.0f, -kMaxPitch, kMaxPitch);
  // A NaN speaker level falls back to the default mix for that entry: NaN in entry 1 gives 1.0,
  // and NaN in entry 5 gives 0.
  for (int i = 0; i < 8; ++i)
    mSpeakerLevels[i] = Held(mSpeakerLevels[i], kDefaultSpeakerLevels[i], -kMaxSpeakerLevel, kMaxSpeakerLevel);
  mConeOutsideVolume = Held(mConeOutsideVolume, 1.0f, 0.0f, 1.0f);
  // Doppler is held to 0..5, spread to 0..360, and both reverb levels to -60..+10 dB.
  mDoppler = Held(mDoppler, 1.0f, 0.0f, 5.0f);
  mSpread = Held(mSpread, 0.0f, 0.0f, 360.0f);
  mPanLevel = Held(mPanLevel, 1.0f, 0.0f, 1.0f);
  mReverbWet = Held(mReverbWet, 0.0f, kMinReverbLevel, kMaxReverbLevel);
  mReverbDry = Held(mReverbDry, 0.0f, kMinReverbLevel, kMaxReverbLevel);
}

SKResult Event::ReadCategories(ProjectFileReader& r) {
  EventSystem* system = EventSystem::Instance();
  uint32_t count;
  SKResult result = r.ReadU32(&count);
  // The count goes through CheckCount with 4 as the per-entry size before any name is read.
  if (result == SK_OK) result = r.CheckCount(count, 4);
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    char* name = nullptr;
    // Each name is limited to kMaxCategoryName characters by the reader. It is allocated without a
    // pool, which is why SKFree releases it below.
    if ((result = r.ReadCountedString(nullptr, &name, kMaxCategoryName + 1)) != SK_OK) break;
    // Only the first name chooses the category, and only when none is set yet, for example when an
    // old file already placed the event in the music category. Later names are read just to move
    // past them.
    if (i == 0 && !mCategory) {
      EventCategory* category = nullptr;
      // A failed lookup ends the loop with that error, and the error is returned.
      result = system->FindCategory(name, &category);
      if (result == SK_OK) SetCategory(category);
    }
    SKFree(name);
  }
  // An event whose file names no usable category ends up under the master category.
  if (result == SK_OK && !mCategory) SetCategory(system->MasterCategory());
  return result;
}

SKResult Event::ReadRecord(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info,
                           EventGroup* group, Event** out) {
  EventSystem* system = EventSystem::Instance();
  EventProject* project = group->Project();
  // Before 0x340000 no flag word is stored and 8 is assumed, which selects the complex
  // implementation.
  uint32_t templateFlags = 8;
  SKResult result = SK_OK;
  if (version >= 0x340000 && (result = reader.ReadU32(&templateFlags)) != SK_OK) return result;
  Event* event = nullptr;
  result = Create(CREATE_TEMPLATE, templateFlags == 8 ? kImplComplex : 0, project->Pool(), &event);
  if (result != SK_OK) return result;
  event->mTemplateFlags = static_cast<uint16_t>(templateFlags);
  // Bit 0x10 asks for pooled instances. It is honoured only when the project has an instance pool;
  // otherwise the template keeps its own instance array.
  if ((templateFlags & 0x10) && project->InstancePoolSize()) event->mTemplateFlags |= TEMPLATE_FROM_POOL;
  event->mGroup = group;

  // The system index identifies the template inside handles. A negative index means none is free,
  // and it is reported as out of memory.
  int index = system->AssignSystemIndex();
  if (index < 0) result = SK_ERR_MEMORY;
  if (result == SK_OK) {
    event->mTemplate->systemIndex = static_cast<uint32_t>(index);
    // This handle is provisional, because the instance count is known only once ReadSettings has
    // run.
    event->mHandle = EventHandle::System(event->mTemplate->systemIndex, 0, 0);
    result = event->ReadSettings(reader, version, info);
  }
  // Rebuilt with the instance count that ReadSettings stored.
  if (result == SK_OK) event->mHandle = EventHandle::System(event->mTemplate->systemIndex, event->InstanceCount(), 0);
  // The order is fixed by the file layout: settings, then the implementation's data, then the
  // category names.
  if (result == SK_OK) result = event->mImpl->ReadRecord(reader, version);
  if (result == SK_OK) result = event->ReadCategories(reader);
  // On any failure the template is unloaded and freed. *out is written only on success.
  if (result != SK_OK) {
    event->Unload(false, true);
    return result;
  }
  *out = event;
  return SK_OK;
}

// Identity.

const char* Event::Name() const {
  // Instances have no TemplateData, so they report their template's name. The result is null while
  // the name is still a string-table index, or when no template is linked.
  const Event* owner = mTemplate ? this : (mRuntime ? mRuntime->templ : nullptr);
  return owner && owner->mTemplate && !owner->mTemplate->nameIsIndex ? owner->mTemplate->name : nullptr;
}

// Replaces the stored index with the project's string. On failure the index is kept, so a later
// call can try again.
SKResult Event::ResolveName(EventProject* project) {
  if (!mTemplate || !mTemplate->nameIsIndex) return SK_OK;
  SKResult result = project->StringAt(mTemplate->nameIndex, &mTemplate->name);
  if (result == SK_OK) mTemplate->nameIsIndex = false;
  return result;
}

// Instances answer with their template's index. The result is 0 when the event has neither
// template data nor a linked template.
uint32_t Event::SystemIndex() const {
  const Event* owner = mTemplate ? this : (mRuntime ? mRuntime->templ : nullptr);
  return owner ? owner->mTemplate->systemIndex : 0;
}

int Event::ProjectIndex() const { return mTemplate ? mTemplate->projectIndex : -1; }

// The info word reports the project index: callers find the event again by it.
void Event::SetProjectIndex(int index) {
  // Instances have no template data, so the call does nothing on them.
  if (!mTemplate) return;
  mTemplate->projectIndex = index;
  mTemplate->infoWord = index;
}

const EventGuid* Event::Guid() const { return mTemplate ? mTemplate->guid : nullptr; }

int Event::InstanceCount() const { return mTemplate ? mTemplate->instanceCount : 0; }

Event* Event::InstanceAt(int slot) const {
  // Out-of-range slots, instances, and pooled templates (which have no array) all give null.
  if (!mTemplate || !mTemplate->instances || slot < 0 || slot >= mTemplate->instanceCount) return nullptr;
  return mTemplate->instances[slot];
}

EventProject* Event::Project() const { return mGroup ? mGroup->Project() : nullptr; }

void Event::SetCategory(EventCategory* category) {
  // The event is unlinked from its previous category list first, so it is never in two lists at
  // once.
  if (mCategoryLink.mList) mCategoryLink.mList->Remove(mCategoryLink);
  mCategory = category;
  // Only templates join the category's event list. Instances keep just the pointer, and
  // GetCategory reports the template's category for them instead.
  if (category && mTemplate) category->Events().PushBack(mCategoryLink);
}

const EventBankSummary& Event::Banks() const {
  // Instances with no linked template, and events with neither data, get a shared empty summary
  // whose count is 0.
  static const EventBankSummary kNone;
  const Event* owner = mTemplate ? this : (mRuntime ? mRuntime->templ : nullptr);
  return owner ? owner->mTemplate->banks : kNone;
}

// Instances.

SKResult Event::SetInstanceCount(int count) {
  if (count > kMaxInstances) count = kMaxInstances;
  if (count < 0) count = 0;
  // The old array is freed without touching the instances it points to, so this call belongs
  // before BuildInstances fills any slot.
  SKFree(mTemplate->instances);
  mTemplate->instances = nullptr;
  // Pooled templates keep no array. SKCalloc zero-fills, so every slot starts empty for
  // BuildInstances.
  if (!UsesPool() && count > 0) {
    mTemplate->instances = static_cast<Event**>(SKCalloc(sizeof(Event*) * count));
    if (!mTemplate->instances) return SK_ERR_MEMORY;
  }
  mTemplate->instanceCount = count;
  mTemplate->cursor = count - 1;  // the scan starts at slot 0
  return SK_OK;
}

SKResult Event::BuildInstances() {
  // Pooled templates have no array and build nothing here.
  if (!mTemplate || !mTemplate->instances) return SK_OK;
  for (int slot = 0; slot < mTemplate->instanceCount; ++slot) {
    // Filled slots are skipped, so calling again after a partial failure builds only the missing
    // instances.
    if (mTemplate->instances[slot]) continue;
    Event* instance = nullptr;
    // Each instance uses the template's memory pool and starts with a simple implementation, which
    // CopyToInstance replaces with a copy of the template's.
    SKResult result = Create(CREATE_INSTANCE_HEAD, 0, mPool, &instance);
    if (result == SK_OK) result = CopyToInstance(instance);
    if (result != SK_OK) {
      if (instance) instance->Unload(false, true);
      return result;
    }
    mTemplate->instances[slot] = instance;
    // The instance handle carries the template's system index and the slot number.
    instance->mHandle = EventHandle::System(mTemplate->systemIndex, static_cast<uint32_t>(slot), 0);
  }
  return SK_OK;
}

SKResult Event::CopyToInstance(Event* instance) {
  // Settings are copied field by field. The fade counter, clocks and serial are reset, the
  // instance volume starts at 1, and STATE_NOT_COPIED bits are left out. Orientation and user data
  // are not copied here.
  Event& e = *instance;
  e.mGroup = mGroup;
  e.mVolume = mVolume;
  e.mPitch = mPitch;
  e.mPitchOffset = mPitchOffset;
  e.mPriority = mPriority;
  e.mPosition = mPosition;
  e.mVelocity = mVelocity;
  e.mMode = mMode;
  e.mMinDistance = mMinDistance;
  e.mMaxDistance = mMaxDistance;
  std::memcpy(e.mSpeakerLevels, mSpeakerLevels, sizeof(mSpeakerLevels));
  e.mStateFlags = mStateFlags & ~STATE_NOT_COPIED;
  e.mTemplateFlags = mTemplateFlags;
  e.mCategory = mCategory;
  e.mCallback = mCallback;
  e.mCallbackData = mCallbackData;
  e.mPitchRandom = mPitchRandom;
  e.mVolumeRandom = mVolumeRandom;
  e.mStealPriority = mStealPriority;
  e.mPositionMin = mPositionMin;
  e.mPositionMax = mPositionMax;
  e.mRequestedPosition = mRequestedPosition;
  e.mConeInside = mConeInside;
  e.mConeOutside = mConeOutside;
  e.mConeOutsideVolume = mConeOutsideVolume;
  e.mDoppler = mDoppler;
  e.mReverbDry = mReverbDry;
  e.mReverbWet = mReverbWet;
  e.mOcclusionDirect = mOcclusionDirect;
  e.mOcclusionReverb = mOcclusionReverb;
  e.mSpread = mSpread;
  e.mPanLevel = mPanLevel;
  e.mDistanceFilter = mDistanceFilter;
  e.mDistanceFilterFrequency = mDistanceFilterFrequency;
  e.mFadeIn = mFadeIn;
  e.mFadeOut = mFadeOut;
  e.mSpawnIntensity = mSpawnIntensity;
  e.mSpawnRandom = mSpawnRandom;
  e.mCurrentSpawnIntensity = mCurrentSpawnIntensity;
  e.mInstanceVolume = 1.0f;
  e.mStartClock = e.mLastClock = e.mElapsed = 0;
  e.mRuntime->templ = this;
  e.mRuntime->serial = 0;
  e.mRuntime->fade = 0;
  EventImpl* copy = nullptr;
  // The template's implementation makes a copy in the instance's pool. Only when that succeeds is
  // the placeholder freed and replaced, so a failure leaves the instance with an implementation
  // that Unload can still free.
  SKResult result = mImpl->CopyForInstance(instance, instance->mPool, &copy);
  if (result != SK_OK) return result;
  e.mImpl->Free(nullptr);
  e.mImpl = copy;
  copy->Attach(instance);
  return SK_OK;
}

void Event::ResetFromTemplate() {
  // Prepares an instance for another play. It requires mRuntime->templ to be set. The callback,
  // callback data and user data are cleared rather than copied.
  Event* t = mRuntime->templ;
  mVolume = t->mVolume;
  mInstanceVolume = t->mInstanceVolume;
  mPitch = t->mPitch;
  mPitchOffset = t->mPitchOffset;
  mMinDistance = t->mMinDistance;
  mMaxDistance = t->mMaxDistance;
  // Only the paused bit comes from the template; the instance's other state bits stay as they are.
  mStateFlags = (mStateFlags & ~STATE_PAUSED) | (t->mStateFlags & STATE_PAUSED);
  bool mute = false;
  // Mute goes through SetMute, so an existing channel group is updated as well.
  t->GetMute(&mute);
  SetMute(mute);
  mStateFlags |= STATE_MOVED;
  // Bits in TEMPLATE_INSTANCE_BITS belong to the instance and survive the reset; all other
  // template flags come from the template.
  mTemplateFlags = static_cast<uint16_t>((t->mTemplateFlags & ~TEMPLATE_INSTANCE_BITS) |
                                         (mTemplateFlags & TEMPLATE_INSTANCE_BITS));
  mCallback = nullptr;
  mCallbackData = nullptr;
  mUserData = nullptr;
  mPosition = t->mPosition;
  mVelocity = t->mVelocity;
  mOrientation = t->mOrientation;
  mPitchRandom = t->mPitchRandom;
  mVolumeRandom = t->mVolumeRandom;
  mPanLevel = t->mPanLevel;
  mDistanceFilter = t->mDistanceFilter;
  mDistanceFilterFrequency = t->mDistanceFilterFrequency;
  mFadeIn = t->mFadeIn;
  mFadeOut = t->mFadeOut;
  mPositionMin = t->mPositionMin;
  mPositionMax = t->mPositionMax;
  mTimeOffset = 0.0f;
  // Set3DOcclusion returns early when both values equal the stored ones. -1 lies outside the 0..1
  // range it stores, so the template's values are always applied and sent to the group.
  mOcclusionDirect = -1.0f;
  Set3DOcclusion(t->mOcclusionDirect, t->mOcclusionReverb);
  mRequestedPosition = t->mRequestedPosition;
  // A new random offset is drawn on each reuse. The position becomes the requested position plus
  // that offset only when a maximum offset is set.
  DrawPositionOffset();
  if (mPositionMax) {
    mPosition.x = mRequestedPosition.x + mPositionOffset.x;
    mPosition.y = mRequestedPosition.y + mPositionOffset.y;
    mPosition.z = mRequestedPosition.z + mPositionOffset.z;
  }
  // Any start delay left from the previous play is cleared.
  mStartDelayHigh = mStartDelayLow = 0;
  mImpl->Relink(this);
}

float Event::VolumeRandomFactor() const {
  // With randomisation v, the factor is uniform in (1 - v)..1, so v = 0.2 gives 0.8..1.0. A
  // randomisation of 0 skips the rand() call.
  return mVolumeRandom == 0.0f ? 1.0f : (1.0f - mVolumeRandom) + mVolumeRandom * Unit();
}

void Event::DrawPitchOffset() {
  if (mPitchRandom == 0.0f) {
    mPitchOffset = 0.0f;
    return;
  }
  // c is uniform in 0..2r, where r is the pitch randomisation.
  float c = mPitchRandom * static_cast<float>(std::rand() % 32768) * 2.0f / kRandMax;
  // Semitone snapping rounds c to 1/48 of a raw unit, because a raw unit is four octaves, and tone
  // snapping rounds to 1/24. With both flags set, neither applies. Example: r = 0.1 and c = 0.13
  // with semitones gives trunc(6.74) / 48 = 0.125, so the offset is 0.025.
  bool semitones = (mStateFlags & STATE_SEMITONE_PITCH) && !(mStateFlags & STATE_TONE_PITCH);
  bool tones = (mStateFlags & STATE_TONE_PITCH) && !(mStateFlags & STATE_SEMITONE_PITCH);
  if (semitones) c = std::trunc(c * 48.0f + 0.5f) / 48.0f;
  if (tones) c = std::trunc(c * 24.0f + 0.5f) / 24.0f;
  // Subtracting r centres the offset in -r..r.
  mPitchOffset = c - mPitchRandom;
}

void Event::DrawPositionOffset() {
  // With no maximum the offset is zero, so positions stay exactly as requested.
  if (!mPositionMax) {
    mPositionOffset = SKVector();
    return;
  }
  float e = Unit();
  // A uniform phi together with theta = acos(2u - 1) spreads the direction evenly over the sphere.
  float phi = Unit() * 6.2831855f;
  float theta = std::acos(2.0f * Unit() - 1.0f);
  // The radius is a linear mix of the minimum and maximum by one draw, with no weighting by
  // volume. Example: min 2, max 10 and e = 0.5 give a radius of 6.
  float r = (1.0f - e) * mPositionMin + e * mPositionMax;
  mPositionOffset = SKVector{r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                             r * std::cos(theta)};
}

void Event::DrawSpawnIntensity() {
  float s = mSpawnIntensity;
  // The factor lies between 1/(r+1) and r+1. Example: intensity 4 with randomisation 1 gives 2..8.
  // A negative result is raised to 0.
  if (mSpawnRandom != 0.0f) s *= std::pow(mSpawnRandom + 1.0f, 2.0f * Unit() - 1.0f);
  mCurrentSpawnIntensity = s < 0.0f ? 0.0f : s;
}

SKResult Event::CreateChannelGroup() {
  // Only instances get a group, and an existing group is kept.
  if (!mRuntime || mRuntime->group) return SK_OK;
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  SKResult result = kit->createChannelGroup(nullptr, &mRuntime->group);
  if (result != SK_OK) return result;
  SKDSP* head = nullptr;
  // The new group's DSP head is disconnected in both directions before the implementation connects
  // it in SetupInstance. A failed getDSPHead is ignored.
  if (mRuntime->group->getDSPHead(&head) == SK_OK && head) head->disconnectAll(true, true);
  mRuntime->group->setVolume(mVolume * VolumeRandomFactor());
  DrawPitchOffset();
  // Pitch is applied as 2^(4 x raw), so a raw value of 0.25 doubles the playback rate.
  result = mRuntime->group->setPitch(std::pow(2.0f, (mPitchOffset + mPitch) * 4.0f));
  return result == SK_OK ? mImpl->SetupInstance(mRuntime->group) : result;
}

SKResult Event::ReleaseChannelGroup() {
  if (!mRuntime || !mRuntime->group) return SK_OK;
  // The implementation's DSP is released before the group. The pointer is cleared only when the
  // release succeeds, so a failed release can be retried.
  mImpl->ReleaseInstanceDSP();
  SKResult result = mRuntime->group->release();
  if (result == SK_OK) mRuntime->group = nullptr;
  return result;
}

void Event::ForEachLiveInstance(void (*visit)(Event* instance, void* context), void* context) {
  // Calls visit once for each existing instance of this event's template, whether called on the
  // template or on an instance. Pooled templates ask the project's pool for the instances in use;
  // otherwise the non-empty slots are visited in slot order.
  Event* t = TemplateOf();
  if (!t) return;
  if (t->UsesPool()) {
    EventProject* project = t->Project();
    EventInstancePool* pool = project ? project->InstancePool() : nullptr;
    if (pool) pool->ForEachInUse(t, visit, context);
    return;
  }
  for (int slot = 0; slot < t->mTemplate->instanceCount; ++slot) {
    if (t->mTemplate->instances && t->mTemplate->instances[slot]) visit(t->mTemplate->instances[slot], context);
  }
}

SKResult Event::Unload(bool releaseBanks, bool freeSelf) {
  // Captured before anything is freed, because the event's own memory goes back to this pool at
  // the end.
  SimpleMemPool* pool = mPool;
  // Works for either role, and with freeSelf it also destroys and frees the event. A re-entrant
  // call returns SK_OK at once.
  if (mStateFlags & STATE_UNLOADING) return SK_OK;
  mStateFlags |= STATE_UNLOADING;
  // A playing instance is stopped immediately, without raising the stopped callback.
  if (mRuntime && mRuntime->templ) StopEvent(true, false);
  SKResult result = ReleaseChannelGroup();
  // When the group release fails, the unloading flag is cleared and the event is left intact, so
  // the call can be repeated.
  if (result != SK_OK) {
    mStateFlags &= ~STATE_UNLOADING;
    return result;
  }
  if (mTemplate) {
    // Instances let go of their sounds before the banks unload them.
    for (int slot = 0; mTemplate->instances && slot < mTemplate->instanceCount; ++slot) {
      if (mTemplate->instances[slot]) mTemplate->instances[slot]->Unload(releaseBanks, true);
    }
    // Banks are released only on request; the bank summary is freed either way.
    if (releaseBanks) ReleaseBanks();
    SKFree(mTemplate->instances);
    mTemplate->instances = nullptr;
    mTemplate->banks.Free();
    if (mTemplate->ownsName) FreeProjectString(pool, const_cast<char*>(mTemplate->name));
    FreeFrom(pool, mTemplate->guid);
    EventSystem* system = EventSystem::Instance();
    // The system forgets the template only when it belongs to a group.
    if (system && mGroup) system->ClearEvent(this);
  }
  // Every list link is removed before the data that holds it is freed.
  if (mCategoryLink.mList) mCategoryLink.mList->Remove(mCategoryLink);
  if (mGroupLink.mList) mGroupLink.mList->Remove(mGroupLink);
  if (mRuntime && mRuntime->playingLink.mList) mRuntime->playingLink.mList->Remove(mRuntime->playingLink);
  if (mImpl) mImpl->Free(pool);
  SKFree(mReverbRecords);
  mReverbRecords = nullptr;
  FreeFrom(pool, mTemplate);
  FreeFrom(pool, mRuntime);
  mImpl = nullptr;
  mTemplate = nullptr;
  mRuntime = nullptr;
  if (freeSelf) {
    // The destructor runs explicitly, matching the placement new in Create, and the memory returns
    // to the captured pool. Nothing may touch the event after this point.
    this->Event::~Event();
    if (pool)
      pool->Free(this);
    else
      SKFree(this);
  }
  return SK_OK;
}

// Playing.

uint64_t Event::NowClock() const {
  // Converts the mixer's sample clock to milliseconds in 32.32 fixed point: samples x 1000,
  // shifted left by 32, divided by the rate. Example: 48000 samples at 48000 Hz gives 1000 << 32.
  // The 128-bit intermediate holds the product before the division, and a rate of 0 or below falls
  // back to 48000.
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  int rate = 48000;
  kit->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  unsigned __int128 clock = kit->getDSPClock64();
  return static_cast<uint64_t>((clock * 1000u << 32) / static_cast<unsigned>(rate > 0 ? rate : 48000));
}

// At pitch 0 the raw 32.32 delta is added. At any other pitch, whole milliseconds are multiplied
// by the 32.32 step 2^(4 x pitch) and the fraction is dropped. Example: pitch 0.25 over 10.7 ms
// adds 10 x 2 = 20 ms. mLastClock moves forward in both cases.
void Event::AdvanceElapsed() {
  uint64_t now = NowClock();
  if (mPitch == 0.0f) {
    mElapsed += now - mLastClock;
  } else {
    uint64_t milliseconds = (now - mLastClock) >> 32;
    mElapsed += milliseconds * static_cast<uint64_t>(std::trunc(std::pow(2.0f, 4.0f * mPitch) * 4294967296.0));
  }
  mLastClock = now;
}

SKResult Event::ApplyVolume() {
  if (!mRuntime || !mRuntime->group) return SK_OK;
  // While a fade runs, the counter holds the milliseconds left. Fading out gives counter /
  // fadeOut, and fading in gives 1 - counter / fadeIn. Example: a fade-out of 500 with 250 left
  // gives 0.5.
  float fade = 1.0f;
  if (mRuntime->fade > 0) {
    if ((mStateFlags & STATE_FADING_OUT) && mFadeOut)
      fade = static_cast<float>(mRuntime->fade) / mFadeOut;
    else if ((mStateFlags & STATE_FADING_IN) && mFadeIn)
      fade = 1.0f - static_cast<float>(mRuntime->fade) / mFadeIn;
  }
  // Each call draws a fresh volume randomisation factor.
  return mRuntime->group->setVolume(fade * mVolume * mInstanceVolume * VolumeRandomFactor());
}

SKResult Event::ApplyPitch() {
  if (!mRuntime || !mRuntime->group) return SK_OK;
  return mRuntime->group->setPitch(std::pow(2.0f, (mPitch + mPitchOffset) * 4.0f));
}

SKResult Event::Start() {
  // Templates, and events with no linked template, cannot play.
  if (!mRuntime || !mRuntime->templ) return SK_ERR_EVENT_INFOONLY;
  // A playing event that is fading out is stopped and restarted. One that still holds channels is
  // left alone and reports success. One that is playing with no channels is stopped and restarted.
  if (IsPlaying()) {
    if (mStateFlags & STATE_FADING_OUT) {
      StopEvent(true, false);
    } else {
      uint32_t state = 0;
      SKResult result = GetPlayState(&state);
      if (result != SK_OK) return result;
      if (state & PLAY_CHANNELS) return SK_OK;
      StopEvent(true, false);
    }
  }
  EventCategory* category = mCategory ? mCategory : EventSystem::Instance()->MasterCategory();
  // The category may refuse the start because of its limit, in which case nothing is created.
  SKResult result = category->CheckLimit(this);
  if (result == SK_OK) result = CreateChannelGroup();
  if (result != SK_OK) return result;

  SKChannelGroup* parent = nullptr;
  category->GetChannelGroup(&parent);
  // The event's group is parented under the category's group when the category has one.
  if (parent) parent->addGroup(mRuntime->group);
  mRuntime->group->setVolume(mVolume * mInstanceVolume * VolumeRandomFactor());
  DrawPitchOffset();
  ApplyPitch();
  mRuntime->group->setPaused((mStateFlags & STATE_PAUSED) != 0);
  DrawSpawnIntensity();
  // If the implementation fails to start, the event is not marked playing and no counts are
  // raised.
  if ((result = mImpl->Start()) != SK_OK) return result;

  // A lastUpdate of 0 makes the next Update take its own time as the base, so the first delta is
  // 0.
  mRuntime->lastUpdate = 0;
  if (mGroup) mGroup->AddPlaying(1);
  // The group and category playing counts are raised here. StopEvent lowers them only when the
  // event was playing.
  ++category->Playing();
  mStateFlags &= ~(STATE_FADING_OUT | 0x1000000);
  mStateFlags |= STATE_PLAYING;
  // Both clocks start now, so elapsed time counts from this start.
  mStartClock = mLastClock = NowClock();
  mElapsed = 0;
  // A fade-in starts with the counter at its full length, so ApplyVolume sets the group silent and
  // Advance raises the level from there.
  if (mFadeIn) {
    mStateFlags |= STATE_FADING_IN;
    mRuntime->fade = mFadeIn;
    ApplyVolume();
  } else {
    mRuntime->fade = 0;
  }
  EventProject* project = Project();
  // Only events that belong to a project go on its playing list.
  if (project) project->Playing().PushBack(mRuntime->playingLink);
  if (mCallback) InvokeCallback(CALLBACK_STARTED, nullptr, nullptr);
  // The first update runs at once, so the implementation acts before the next system tick.
  return Update(0);
}

SKResult Event::Stop(bool immediate) { return StopEvent(immediate, true); }

// A non-immediate stop of a playing event that has a fade length starts or continues a fade-out
// and returns. Advance calls Stop(true) when the counter reaches zero.
SKResult Event::StopEvent(bool immediate, bool raiseCallback) {
  if (!mRuntime || !mRuntime->templ) return SK_ERR_EVENT_INFOONLY;
  bool playing = IsPlaying();
  if (!immediate && (mFadeOut || mFadeIn) && playing) {
    if (!(mStateFlags & STATE_FADING_OUT)) {
      // With no fade-out length the counter is 0, so the stop goes through at once, even during a
      // fade-in.
      int32_t counter = mFadeOut;
      // Example: a fade-in of 400 with 100 left stands at level 0.75. A fade-out of 800 then
      // starts at 800 - 100 / 400 x 800 = 600, and 600 / 800 is 0.75 again.
      if ((mStateFlags & STATE_FADING_IN) && mFadeIn && mRuntime->fade) {
        // A fade-out during a fade-in starts from the level the fade-in reached.
        counter = mFadeOut - static_cast<int32_t>(static_cast<float>(mRuntime->fade) / mFadeIn * mFadeOut);
        mStateFlags &= ~STATE_FADING_IN;
      }
      mRuntime->fade = counter;
      mStateFlags |= STATE_FADING_OUT;
    }
    // A second non-immediate stop during a fade-out leaves the counter as it is.
    if (mRuntime->fade) return SK_OK;
  }
  mRuntime->fade = 0;
  mStateFlags &= ~(STATE_FADING_OUT | STATE_FADING_IN);
  // The counts and the stopped callback apply only when the event was playing, so stopping a
  // stopped event changes nothing beyond stopping the implementation.
  if (playing) {
    if (mGroup) mGroup->AddPlaying(-1);
    if (mCallback && raiseCallback) InvokeCallback(CALLBACK_STOPPED, nullptr, nullptr);
    EventCategory* category = mCategory ? mCategory : EventSystem::Instance()->MasterCategory();
    if (category && category->Playing()) --category->Playing();
  }
  mStateFlags &= ~STATE_PLAYING;
  if (mRuntime->playingLink.mList) mRuntime->playingLink.mList->Remove(mRuntime->playingLink);
  // The implementation's stop runs in every case that reaches this point.
  return mImpl->Stop();
}

SKResult Event::Update(unsigned int) {
  // The argument is unused; the delta comes from the system's millisecond counter. The not-ready
  // flag is cleared on each update, and StartSound sets it again if a sound is still loading.
  uint32_t updateFlags = mStateFlags & STATE_SEND_CONE;
  mStateFlags &= ~STATE_NOT_READY;
  if (!IsPlaying()) return SK_OK;
  unsigned int now = EventSystem::Instance()->Milliseconds();
  if (!mRuntime->lastUpdate) mRuntime->lastUpdate = now;
  // A counter that went backwards gives a delta of 0 rather than a huge value.
  int32_t delta = now >= mRuntime->lastUpdate ? static_cast<int32_t>(now - mRuntime->lastUpdate) : 0;
  mRuntime->lastUpdate = now;
  return Advance(delta, updateFlags);
}

SKResult Event::Advance(int32_t delta, uint32_t updateFlags) {
  // A pause on the event, or on any category above it, stops the fade countdown and the elapsed
  // clock, but the implementation still receives the update.
  bool categoryPaused = mCategory && mCategory->IsPausedInHierarchy();
  bool paused = (mStateFlags & STATE_PAUSED) || categoryPaused;
  if (!paused && mRuntime->fade) {
    mRuntime->fade -= delta;
    // When the counter reaches zero, a fade-out sets the volume to 0 and stops immediately. A
    // fade-in restores the full level, without randomisation.
    if (mRuntime->fade <= 0) {
      mRuntime->fade = 0;
      bool fadingOut = mStateFlags & STATE_FADING_OUT;
      mStateFlags &= ~STATE_FADING_IN;
      if (mRuntime->group) mRuntime->group->setVolume(fadingOut ? 0.0f : mVolume * mInstanceVolume);
      if (fadingOut) return Stop(true);
    }
  }
  // ApplyVolume runs on every update while a fade is active.
  if (mRuntime->fade > 0) ApplyVolume();
  // A stop triggered by the fade ends processing here.
  if (!IsPlaying()) return SK_OK;
  if (!paused) AdvanceElapsed();
  return mImpl->Update(static_cast<unsigned int>(delta), updateFlags);
}

bool Event::IsPausedHere() const {
  return (mStateFlags & STATE_PAUSED) || (mCategory && mCategory->IsPausedInHierarchy());
}

SKResult Event::StartSound(EventSound* sound, unsigned int elapsedMs, bool* noSound) {
  // Creates the sound, starts a kit channel for it and configures that channel from the event. It
  // returns SK_OK without a channel when the sound has neither a kit sound nor an oscillator.
  bool software = mImpl->IsSoftwareSound(sound) || (mStateFlags & STATE_SOFTWARE);
  bool silent = false;
  // The software or hardware choice is ORed into the event mode. SK_ERR_NOTREADY marks the event
  // not ready, which GetPlayState reports as loading.
  SKResult result = sound->CreateSound((software ? SK_SOFTWARE : SK_HARDWARE) | mMode, &silent);
  if (noSound) *noSound = silent;
  if (result == SK_ERR_NOTREADY) mStateFlags |= STATE_NOT_READY;
  if (result != SK_OK) return result;
  sound->play.fadeStart = -1;
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  SKChannel& channel = sound->Channel();
  float frequency = 48000.0f, volume = 1.0f, pan = 0.0f;
  int priority = 128;
  if (SKSound* kitSound = sound->KitSound()) {
    kitSound->getDefaults(&frequency, &volume, &pan, &priority);
    // The sound's default priority is replaced with the implementation's priority for this sound.
    kitSound->setDefaults(frequency, volume, pan, mImpl->SoundPriority(sound));
    uint32_t mode = 0;
    kitSound->getMode(&mode);
    // Only the 0x4700000 bits, the rolloff bits that Rolloff switches on, are taken from the
    // event; the sound's other mode bits stay.
    kitSound->setMode((mode & ~0x4700000u) | (mMode & 0x4700000u));
    // The implementation's start offset is converted from seconds to milliseconds and rounded.
    sound->play.startOffsetMs = static_cast<int32_t>(mImpl->StartOffsetSeconds(sound) * 1000.0f + 0.5f);
    // A bank sound may last have played for another event sound of the other play mode.
    kitSound->setLoopCount(sound->IsLooping() ? -1 : 0);
    result = kit->playSound(SK_CHANNEL_FREE, kitSound, true, &channel);
  } else if (SKDSP* dsp = sound->Oscillator()) {
    dsp->getDefaults(&frequency, &volume, &pan, &priority);
    dsp->setDefaults(frequency, volume, pan, mImpl->SoundPriority(sound));
    result = kit->playDSP(SK_CHANNEL_FREE, dsp, true, &channel);
  } else {
    return SK_OK;
  }
  // A failed play leaves an empty channel in the sound.
  if (result != SK_OK) {
    channel = SKChannel();
    return result;
  }
  sound->SetFlags(sound->Flags() | EventSound::FLAG_ACTIVE);
  mImpl->SoundStarted(sound);
  // The channel's user data carries the event handle as an integer.
  channel.setUserData(reinterpret_cast<void*>(static_cast<uintptr_t>(mHandle)));
  const SoundDef* definition = sound->Reference()->Definition();
  EventSound* head = sound->Head() ? sound->Head() : sound;
  if (mCallback) {
    // The sound-start callback receives the definition's name and the head sound's current choice.
    InvokeCallback(CALLBACK_SOUND_START, const_cast<char*>(definition->Name()),
                   reinterpret_cast<void*>(static_cast<intptr_t>(head->Choice().current)));
  }
  // In these setters, a channel handle that no longer resolves is not counted as a failure.
  auto accepted = [](SKResult r) { return r == SK_OK || r == SK_ERR_INVALID_HANDLE; };
  if (!accepted(result = channel.setChannelGroup(mImpl->ChannelGroupFor(sound)))) return result;
  if (!accepted(result = channel.setMute((mStateFlags & STATE_MUTED) != 0))) return result;
  uint32_t mode = mMode;
  // One-shot sounds have their loop bits replaced with SK_LOOP_OFF.
  if (sound->Flags() & EventSound::FLAG_ONE_SHOT) mode = (mode & ~(SK_LOOP_NORMAL | SK_LOOP_BIDI)) | SK_LOOP_OFF;
  if (!accepted(result = channel.setMode(mode))) return result;
  // The mode is read back, so the 3D setup follows what the channel actually has.
  channel.getMode(&mode);
  if (mode & SK_3D) {
    channel.set3DMinMaxDistance(mMinDistance, mMaxDistance);
    // Cone settings are sent only when they differ from the all-round default.
    if (mConeInside != 360.0f || mConeOutside != 360.0f || mConeOutsideVolume != 1.0f) {
      channel.set3DConeSettings(mConeInside, mConeOutside, mConeOutsideVolume);
      channel.set3DConeOrientation(&mOrientation);
    }
    channel.set3DDopplerLevel(mDoppler);
    // Each start draws a new position offset from the definition, and Send3DPosition adds it on
    // later moves.
    sound->play.offset = definition->RandomPosition();
    SKVector at{mPosition.x + sound->play.offset.x, mPosition.y + sound->play.offset.y,
                mPosition.z + sound->play.offset.z};
    channel.set3DAttributes(&at, &mVelocity);
    channel.set3DDistanceFilter(!mDistanceFilter, 0.0f, mDistanceFilterFrequency);
    if (mOcclusionDirect != 0.0f || mOcclusionReverb != 0.0f) channel.set3DOcclusion(mOcclusionDirect, mOcclusionReverb);
    channel.set3DSpread(mSpread);
    channel.set3DPanLevel(mPanLevel);
  }
  // The reverb levels are converted from decibels to millibels.
  if ((result = SendReverb(channel, DecibelsToMillibels(mReverbWet), DecibelsToMillibels(mReverbDry))) != SK_OK)
    return result;
  sound->play.volumeFactor = definition->RandomVolume();
  // With shared pitch, the head sound draws a new factor only when FLAG_NEW_PITCH is set, then
  // stores it and clears the flag. The other sounds copy the head's factor.
  bool share = definition->Properties()->flags & SoundDefProperties::FLAG_SHARE_PITCH;
  if (!share || (head->Flags() & EventSound::FLAG_NEW_PITCH)) {
    sound->play.pitchFactor = definition->RandomPitch();
    if (share) {
      head->play.pitchFactor = sound->play.pitchFactor;
      head->SetFlags(head->Flags() & ~EventSound::FLAG_NEW_PITCH);
    }
  } else {
    sound->play.pitchFactor = head->play.pitchFactor;
  }
  // The speaker levels go to the channel unless the implementation pans this sound with an
  // envelope.
  if (!mImpl->HasPanEnvelope(sound)) channel.setSpeakerMix(mSpeakerLevels);
  if (sound->KitSound() && sound->play.startOffsetMs) {
    // The offset adds twice the elapsed milliseconds and wraps over the sound's length. Example:
    // offset 500, elapsed 3000 and length 4000 give 6500 % 4000 = 2500. The stored offset is then
    // cleared, so it applies only once.
    unsigned int offset = static_cast<unsigned int>(sound->play.startOffsetMs) + 2 * elapsedMs, length = 0;
    sound->KitSound()->getLength(&length, SK_TIMEUNIT_MS);
    if (length && offset >= length) offset %= length;
    channel.setPosition(offset, SK_TIMEUNIT_MS);
    sound->play.startOffsetMs = 0;
  }
  // The start delay is one 64-bit value split across properties 49 (high word) and 50 (low word).
  if (mStartDelayHigh || mStartDelayLow) channel.setStartDelay((uint64_t{mStartDelayHigh} << 32) | mStartDelayLow);
  // Hardware sounds record an expected length in milliseconds and are marked with
  // FLAG_INTERVAL_SET.
  if (!software) {
    sound->play.expectedLengthMs = ExpectedLengthMs(sound->KitSound());
    sound->SetFlags(sound->Flags() | EventSound::FLAG_INTERVAL_SET);
  }
  sound->SetFlags(sound->Flags() | EventSound::FLAG_STARTED);
  return SK_OK;
}

// Computed as frames / (rate / 1000), with integer division. Example: 96000 frames at 48000 Hz
// gives 2000 ms. Rates below 1000, a null sound and a failed length query all give 0.
int32_t Event::ExpectedLengthMs(SKSound* sound) {
  unsigned int frames = 0;
  int rate = 0;
  if (!sound || sound->getLength(&frames, SK_TIMEUNIT_PCM) != SK_OK) return 0;
  EventSystem::Instance()->LowLevelSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  return rate >= 1000 ? static_cast<int32_t>(frames / static_cast<unsigned int>(rate / 1000)) : 0;
}

SKResult Event::ReplaceEnvelopePoints(const void* block, uint32_t size) {
  if (!block) return SK_ERR_INVALID_PARAM;
  const auto* bytes = static_cast<const unsigned char*>(block);
  struct Context {
    const unsigned char* bytes;
    uint32_t size;
    SKResult result;
  } context{bytes, size, SK_OK};
  // On a template, each live instance's implementation takes the block first, stopping at the
  // first error, and the template's own implementation takes it last.
  if (mTemplate) {
    ForEachLiveInstance(
        [](Event* instance, void* data) {
          auto* c = static_cast<Context*>(data);
          if (c->result == SK_OK) c->result = instance->mImpl->ReplaceEnvelopePoints(c->bytes, c->size);
        },
        &context);
  }
  return context.result == SK_OK ? mImpl->ReplaceEnvelopePoints(bytes, size) : context.result;
}

SKResult Event::SetReverbProperties(const SKReverbChannelProperties* record) {
  if (!record) return SK_ERR_INVALID_PARAM;
  // Four records are kept, one per reverb instance. They are created on first use, each carrying
  // its own instance bit.
  if (!mReverbRecords) {
    mReverbRecords = static_cast<SKReverbChannelProperties*>(SKAlloc(sizeof(SKReverbChannelProperties) * 4));
    if (!mReverbRecords) return SK_ERR_MEMORY;
    for (unsigned int i = 0; i < 4; ++i) {
      mReverbRecords[i] = SKReverbChannelProperties();
      mReverbRecords[i].Flags = SK_REVERB_CHANNELFLAGS_INSTANCE0 << i;
    }
  }
  // The record's instance bits in the 0xF0 nibble pick which stored records it replaces; with no
  // bit set, instance 0 is replaced. Direct is copied into all four records whatever the bits say.
  unsigned int instances = record->Flags & 0xF0;
  for (unsigned int i = 0; i < 4; ++i) {
    mReverbRecords[i].Direct = record->Direct;
    bool chosen = (instances & (SK_REVERB_CHANNELFLAGS_INSTANCE0 << i)) || (i == 0 && !instances);
    if (!chosen) continue;
    mReverbRecords[i] = *record;
    // Each stored record keeps the caller's other flag bits plus exactly one instance bit.
    mReverbRecords[i].Flags = (record->Flags & ~0xF0u) | (SK_REVERB_CHANNELFLAGS_INSTANCE0 << i);
  }
  return mImpl->ApplyReverb();
}

SKResult Event::GetReverbProperties(SKReverbChannelProperties* record) {
  if (!record) return SK_ERR_INVALID_PARAM;
  unsigned int index = 0;
  while (index < 4 && !(record->Flags & (SK_REVERB_CHANNELFLAGS_INSTANCE0 << index))) ++index;
  if (index == 4) index = 0;
  if (mReverbRecords) {
    *record = mReverbRecords[index];
  } else {
    *record = SKReverbChannelProperties();
    record->Flags = SK_REVERB_CHANNELFLAGS_INSTANCE0 << index;
  }
  return SK_OK;
}

// wet and dry are in millibels. Missing reverb instances, unsupported reverb and stale channel
// handles all count as success.
SKResult Event::SendReverb(const SKChannel& channel, int32_t wet, int32_t dry) {
  auto accepted = [](SKResult r) {
    return r == SK_OK || r == SK_ERR_INVALID_HANDLE || r == SK_ERR_REVERB_INSTANCE || r == SK_ERR_UNSUPPORTED;
  };
  SKDSP* connection = nullptr;
  // With its own group and TEMPLATE_DRY_HEAD, the group's DSP head becomes the connection point.
  // It is written only into records that have none, so a point stays once it is set.
  if ((mStateFlags & STATE_OWN_GROUP) && (mTemplateFlags & TEMPLATE_DRY_HEAD) && mRuntime && mRuntime->group)
    mRuntime->group->getDSPHead(&connection);
  // Without stored records, one record with all four instance bits carries dry as Direct and wet
  // as Room.
  if (!mReverbRecords) {
    SKReverbChannelProperties one;
    one.Direct = dry;
    one.Room = wet;
    one.Flags = 0xF0;
    one.ConnectionPoint = connection;
    SKResult result = channel.setReverbProperties(&one);
    return accepted(result) ? SK_OK : result;
  }
  for (int i = 0; i < 4; ++i) {
    SKReverbChannelProperties& r = mReverbRecords[i];
    if (!r.ConnectionPoint) r.ConnectionPoint = connection;
    SKReverbChannelProperties sent = r;
    // With stored records, each one is sent with the event's levels added to its own offsets.
    sent.Direct = r.Direct + dry;
    sent.Room = r.Room + wet;
    SKResult result = channel.setReverbProperties(&sent);
    if (!accepted(result)) return result;
  }
  return SK_OK;
}

void Event::Apply3DSettings(const SKChannel& channel, bool sendCone) const {
  // Events without the 3D mode bit are left untouched, and the cone is sent only when requested.
  if (!(mMode & SK_3D)) return;
  if (sendCone) channel.set3DConeSettings(mConeInside, mConeOutside, mConeOutsideVolume);
  channel.set3DSpread(mSpread);
  channel.set3DPanLevel(mPanLevel);
  channel.set3DDistanceFilter(!mDistanceFilter, 0.0f, mDistanceFilterFrequency);
}

void Event::Send3DPosition(EventSound& sound) const {
  if (!(mMode & SK_3D)) return;
  // The sound's position is the event position plus the offset the sound drew at start.
  SKVector at{mPosition.x + sound.play.offset.x, mPosition.y + sound.play.offset.y, mPosition.z + sound.play.offset.z};
  sound.Channel().set3DAttributes(&at, &mVelocity);
}

SKResult Event::GetParameter(const char* name, EventParameter** parameter) {
  if (!name || !parameter) return SK_ERR_INVALID_PARAM;
  *parameter = nullptr;
  return mImpl->GetParameterByName(name, parameter);
}

SKResult Event::GetParameterByIndex(int index, EventParameter** parameter) {
  if (!parameter) return SK_ERR_INVALID_PARAM;
  *parameter = nullptr;
  return mImpl->GetParameterAt(index, parameter);
}

SKResult Event::InvokeCallback(int type, void* parameter1, void* parameter2) {
  if (!mCallback) return SK_OK;
  // STATE_IN_CALLBACK is set only for the length of the call, and the callback's own result is
  // returned.
  mStateFlags |= STATE_IN_CALLBACK;
  SKResult result = mCallback(mHandle, type, parameter1, parameter2, mCallbackData);
  mStateFlags &= ~STATE_IN_CALLBACK;
  return result;
}

SKResult Event::SetCallback(EventCallback callback, void* userData) {
  // On a template the callback also goes to every live instance, so running instances pick it up
  // at once.
  if (IsTemplate()) {
    struct Context {
      EventCallback callback;
      void* data;
    } context{callback, userData};
    ForEachLiveInstance(
        [](Event* instance, void* c) {
          instance->mCallback = static_cast<Context*>(c)->callback;
          instance->mCallbackData = static_cast<Context*>(c)->data;
        },
        &context);
  }
  mCallback = callback;
  mCallbackData = userData;
  return SK_OK;
}

SKResult Event::SetPaused(bool paused) {
  if (mRuntime && mRuntime->group) {
    // The group is paused first. If that fails, the event's state is left unchanged.
    SKResult result = mRuntime->group->setPaused(paused);
    if (result != SK_OK) return result;
  }
  // Pausing adds the elapsed time up to now. Resuming moves the measuring point to now, so the
  // paused span is not counted.
  if (IsPlaying()) {
    if (paused)
      AdvanceElapsed();
    else
      mLastClock = NowClock();
  }
  if (paused)
    mStateFlags |= STATE_PAUSED;
  else
    mStateFlags &= ~STATE_PAUSED;
  return SK_OK;
}

void Event::CategoryPaused(bool paused) {
  // Same clock handling as SetPaused for a category pause, without touching the event's own flag.
  if (!IsPlaying()) return;
  if (paused)
    AdvanceElapsed();
  else
    mLastClock = NowClock();
}

SKResult Event::GetPaused(bool* paused) {
  if (!paused) return SK_ERR_INVALID_PARAM;
  *paused = (mStateFlags & STATE_PAUSED) != 0;
  return SK_OK;
}

SKResult Event::SetMute(bool mute) {
  if (mRuntime && mRuntime->group) {
    SKResult result = mRuntime->group->setMute(mute);
    if (result != SK_OK) return result;
  }
  if (mute)
    mStateFlags |= STATE_MUTED;
  else
    mStateFlags &= ~STATE_MUTED;
  return SK_OK;
}

SKResult Event::GetMute(bool* mute) {
  if (!mute) return SK_ERR_INVALID_PARAM;
  *mute = (mStateFlags & STATE_MUTED) != 0;
  return SK_OK;
}

SKResult Event::SetVolume(float volume) {
  if (std::isnan(volume)) return SK_ERR_INVALID_PARAM;
  // NaN is refused; other values are clamped to 0..1 and applied at once.
  mInstanceVolume = Clamp(volume, 0.0f, 1.0f);
  return ApplyVolume();
}

SKResult Event::GetVolume(float* volume) {
  return SKAnswer(volume, mInstanceVolume);
}

SKResult Event::SetPitch(float pitch, int units) {
  // Unit scales per raw unit: 1 for raw, 4 for octaves, 48 for semitones, 24 for tones. Example:
  // 12 semitones gives 0.25 raw, which doubles the rate. The write goes through property 3 on this
  // instance only.
  static const float kScale[4] = {1.0f, 4.0f, 48.0f, 24.0f};
  if (units < 0 || units > 3) return SK_ERR_INVALID_PARAM;
  float raw = pitch / kScale[units];
  return SetPropertyByIndex(3, &raw, true);
}

SKResult Event::GetPitch(float* pitch, int units) {
  static const float kScale[4] = {1.0f, 4.0f, 48.0f, 24.0f};
  if (!pitch || units < 0 || units > 3) return SK_ERR_INVALID_PARAM;
  *pitch = mPitch * kScale[units];
  return SK_OK;
}

SKResult Event::GetCategory(EventCategory** category) {
  if (!category) return SK_ERR_INVALID_PARAM;
  // Instances report their template's category.
  Event* t = TemplateOf();
  *category = t ? t->mCategory : mCategory;
  return SK_OK;
}

SKResult Event::GetParentGroup(EventGroup** group) {
  return SKAnswer(group, mGroup);
}

SKResult Event::GetChannelGroup(SKChannelGroup** group) {
  if (!group) return SK_ERR_INVALID_PARAM;
  *group = mRuntime ? mRuntime->group : nullptr;
  return SK_OK;
}

SKResult Event::SetUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult Event::GetUserData(void** data) {
  return SKAnswer(data, mUserData);
}

SKResult Event::SetVolumeRandomization(float amount) {
  // Property 2, written on this instance only.
  return SetPropertyByIndex(2, &amount, true);
}

SKResult Event::GetVolumeRandomization(float* amount) {
  return GetPropertyByIndex(2, amount, true);
}

// Properties 7 to 10 hold the pitch randomisation in the four pitch units.
SKResult Event::SetPitchRandomization(float amount, int units) {
  if (units < 0 || units > 3) return SK_ERR_INVALID_PARAM;
  return SetPropertyByIndex(7 + units, &amount, true);
}

SKResult Event::GetPitchRandomization(float* amount, int units) {
  if (units < 0 || units > 3) return SK_ERR_INVALID_PARAM;
  return GetPropertyByIndex(7 + units, amount, true);
}

SKResult Event::GetNumParameters(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  return mImpl->GetNumParameters(count);
}

// Properties. A value slot is four bytes: a float, an integer or (property 0)
// a pointer-sized name, so callers pass pointers to their own variables.

namespace {

// Property indices 26 to 33 name the speaker levels in this order.
const int kSpeakerOfProperty[8] = {0, 2, 1, 6, 7, 4, 5, 3};

}  // namespace

SKResult Event::GetPropertyHere(int index, void* value) {
  // Each value is copied into the caller's four-byte slot with memcpy, except property 0, which
  // writes a pointer. Indices not listed here go to the implementation's user properties.
  auto f = [value](float v) { std::memcpy(value, &v, 4); };
  auto i = [value](int32_t v) { std::memcpy(value, &v, 4); };
  uint32_t behaviour = mStateFlags & STATE_BEHAVIOURS;
  switch (index) {
    case 0: *static_cast<const char**>(value) = Name(); return SK_OK;
    case 1: f(mVolume); return SK_OK;
    case 2: f(mVolumeRandom); return SK_OK;
    case 3: f(mPitch); return SK_OK;
    // Pitch and pitch randomisation are scaled from raw units into octaves, semitones and tones.
    case 4: f(mPitch * 4.0f); return SK_OK;
    case 5: f(mPitch * 48.0f); return SK_OK;
    case 6: f(mPitch * 24.0f); return SK_OK;
    case 7: f(mPitchRandom); return SK_OK;
    case 8: f(mPitchRandom * 4.0f); return SK_OK;
    case 9: f(mPitchRandom * 48.0f); return SK_OK;
    case 10: f(mPitchRandom * 24.0f); return SK_OK;
    case 11: i(mPriority); return SK_OK;
    case 12: i(TemplateOf() ? TemplateOf()->InstanceCount() : 0); return SK_OK;
    // The behaviour is reported as the number that ReadSettings and property 13 accept, with
    // steal-oldest as 1.
    case 13:
      i(behaviour & STATE_STEAL_NEWEST ? 2 : behaviour & STATE_STEAL_QUIETEST ? 3 : behaviour & STATE_REFUSE ? 4
        : behaviour & STATE_STEAL_QUIETER ? 5 : 1);
      return SK_OK;
    case 14: i(static_cast<int32_t>(mMode & 0x18)); return SK_OK;
    case 15: i((mMode >> 30) & 1); return SK_OK;
    case 16: i(static_cast<int32_t>(mMode & 0x4700000)); return SK_OK;
    case 17: f(mMinDistance); return SK_OK;
    case 18: f(mMaxDistance); return SK_OK;
    case 19: i(static_cast<int32_t>(mMode & 0xC0000)); return SK_OK;
    case 20: f(mConeInside); return SK_OK;
    case 21: f(mConeOutside); return SK_OK;
    case 22: f(mConeOutsideVolume); return SK_OK;
    case 23: f(mDoppler); return SK_OK;
    case 24: f(mSpread); return SK_OK;
    case 25: f(mPanLevel); return SK_OK;
    case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 33:
      f(mSpeakerLevels[kSpeakerOfProperty[index - 26]]);
      return SK_OK;
    case 34: f(mReverbWet); return SK_OK;
    case 35: i((mStateFlags & STATE_ONE_SHOT) ? 1 : 0); return SK_OK;
    case 36: i(mFadeIn); return SK_OK;
    case 37: i(mFadeOut); return SK_OK;
    case 38: f(mReverbDry); return SK_OK;
    case 39: f(mTimeOffset); return SK_OK;
    case 40: f(mSpawnIntensity); return SK_OK;
    case 41: f(mSpawnRandom); return SK_OK;
    // Answers only when template flag bit 0 is set, returning bits 8 to 12.
    case 42:
      if (!(mTemplateFlags & 1)) return SK_ERR_EVENT_NAMECONFLICT;
      i((mTemplateFlags >> 8) & 0x1F);
      return SK_OK;
    case 43: i(static_cast<int32_t>(mPositionMin)); return SK_OK;
    case 44: i(static_cast<int32_t>(mPositionMax)); return SK_OK;
    // Properties 45 and 47 report the negation of their flag bits.
    case 45: i((mTemplateFlags & 0x10) ? 0 : 1); return SK_OK;
    case 46: i(mStealPriority); return SK_OK;
    case 47: i((mTemplateFlags & TEMPLATE_DRY_HEAD) ? 0 : 1); return SK_OK;
    case 48: {
      int ends = 0;
      // The implementation's answer is written even when it returns an error.
      SKResult result = mImpl->EndsByItself(&ends);
      i(ends);
      return result;
    }
    case 49: i(static_cast<int32_t>(mStartDelayHigh)); return SK_OK;
    case 50: i(static_cast<int32_t>(mStartDelayLow)); return SK_OK;
    case 51: i(mDistanceFilter); return SK_OK;
    case 52: f(mDistanceFilterFrequency); return SK_OK;
    default:
      return mImpl->GetUserPropertyByIndex(index, value);
  }
}

SKResult Event::GetPropertyByIndex(int index, void* value, bool thisInstance) {
  if (index < 0 || !value) return SK_ERR_INVALID_PARAM;
  // When thisInstance is false, the value is read from the template, or from this event when it
  // has no template.
  Event* owner = thisInstance ? this : TemplateOf();
  return (owner ? owner : this)->GetPropertyHere(index, value);
}

SKResult Event::GetPropertyByName(const char* name, void* value, bool) {
  if (!name || !value) return SK_ERR_INVALID_PARAM;
  return mImpl->GetUserProperty(name, value);
}

SKResult Event::SetPropertyByName(const char* name, const void* value, bool) {
  if (!name || !value) return SK_ERR_INVALID_PARAM;
  return mImpl->SetUserProperty(name, value);
}

SKResult Event::GetNumProperties(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  int user = 0;
  // Built-in properties occupy the indices below kFirstIndex, and user properties are numbered
  // after them.
  SKResult result = mImpl->GetNumUserProperties(&user);
  *count = EventUserProperty::kFirstIndex + user;
  return result;
}

SKResult Event::GetPropertyInfo(int* index, const char** name, int32_t* type) {
  if (!index || !name || !type) return SK_ERR_INVALID_PARAM;
  return mImpl->GetUserPropertyInfo(index, name, type);
}

SKResult Event::SetPropertyHere(int index, const void* value) {
  // The slot is read both as a float and as an integer, and each case uses the form it needs.
  // Float properties refuse NaN before anything changes. Unlisted indices, including the read-only
  // ones, return an error.
  float f = 0.0f;
  int32_t i = 0;
  std::memcpy(&f, value, 4);
  std::memcpy(&i, value, 4);
  if (FloatProperty(index) && std::isnan(f)) return SK_ERR_INVALID_PARAM;
  switch (index) {
    case 1:
      mVolume = Clamp(f, 0.0f, 1.0f);
      return ApplyVolume();
    // The randomised volume factor (1 - v) + v x rand()/32767 stays within 0..1.
    case 2: mVolumeRandom = Clamp(f, 0.0f, 1.0f); return SK_OK;
    case 3: case 4: case 5: case 6: {
      static const float kToRaw[4] = {1.0f, 0.25f, 0.020833334f, 0.041666668f};
      // Example: 12 semitones x 1/48 gives 0.25 raw units.
      mPitch = Clamp(f * kToRaw[index - 3], -kMaxPitch, kMaxPitch);
      SKResult result = ApplyPitch();
      // Chained starts on the mixer clock depend on the pitch.
      if (result == SK_OK && (mStateFlags & STATE_SAMPLE_ACCURATE)) result = mImpl->Reschedule();
      return result;
    }
    case 7: case 8: case 9: case 10: {
      static const float kUnits[4] = {1.0f, 4.0f, 48.0f, 24.0f};
      // The randomisation is stored in raw units and takes effect when the next start draws an
      // offset.
      mPitchRandom = Clamp(f / kUnits[index - 7], -kMaxPitch, kMaxPitch);
      return SK_OK;
    }
    case 11: mPriority = i; return SK_OK;
    case 13: {
      static const uint32_t kBits[] = {STATE_STEAL_OLDEST, STATE_STEAL_OLDEST, STATE_STEAL_NEWEST,
                                       STATE_STEAL_QUIETEST, STATE_REFUSE, STATE_STEAL_QUIETER};
      // Values 2 to 5 index the table, and any other value gives steal-oldest.
      mStateFlags = (mStateFlags & ~STATE_BEHAVIOURS) | (i >= 2 && i <= 5 ? kBits[i] : STATE_STEAL_OLDEST);
      return SK_OK;
    }
    case 14: case 15: case 16: case 19: {
      uint32_t mask = index == 14 ? 0x18u : index == 15 ? 0x40000000u : index == 16 ? 0x4700000u : 0xC0000u;
      uint32_t bits = index == 15 ? (i ? 0x40000000u : 0u) : static_cast<uint32_t>(i);
      // Only the bits under the mask change. Example: with mask 0x18 and value 0x08, bit 3 ends
      // set and bit 4 clear, and every other bit is untouched. For index 15, any nonzero value
      // sets bit 30.
      mMode ^= (mMode ^ bits) & mask;
      return mImpl->SetChannelMode();
    }
    case 17: case 18: {
      // The distance not being written keeps the template's value, or this event's own when it has
      // no template. On an instance with custom rolloff, only the maximum changes, taken as a
      // factor of the template's maximum.
      Event* t = TemplateOf();
      float minimum = index == 17 ? f : (t ? t->mMinDistance : mMinDistance);
      float maximum = index == 18 ? f : (t ? t->mMaxDistance : mMaxDistance);
      if (!mTemplate && (mMode & SK_3D_CUSTOMROLLOFF) && t) {
        mMaxDistance = maximum * t->mMaxDistance;
      } else {
        mMinDistance = minimum;
        mMaxDistance = maximum;
      }
      return mImpl->Set3DMinMaxDistance();
    }
    case 20:
    case 21:
    case 22:
      (index == 20 ? mConeInside : index == 21 ? mConeOutside : mConeOutsideVolume) = f;
      mStateFlags |= STATE_SEND_CONE;
      return mImpl->Set3DConeSettings();
    case 23: mDoppler = Clamp(f, 0.0f, 5.0f); return mImpl->Set3DDopplerLevel();
    case 24: mSpread = Clamp(f, 0.0f, 360.0f); return SK_OK;
    case 25: mPanLevel = Clamp(f, 0.0f, 1.0f); return SK_OK;
    case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 33:
      // Writing any speaker level marks the event as having its own levels, and a running group
      // receives the whole mix.
      mStateFlags |= STATE_SPEAKER_LEVELS;
      mSpeakerLevels[kSpeakerOfProperty[index - 26]] = Clamp(f, -kMaxSpeakerLevel, kMaxSpeakerLevel);
      return mRuntime && mRuntime->group ? mRuntime->group->overrideSpeakerMix(mSpeakerLevels) : SK_OK;
    case 34: mReverbWet = Clamp(f, kMinReverbLevel, kMaxReverbLevel); return mImpl->SetReverbWetLevel();
    case 35:
      if (i)
        mStateFlags |= STATE_ONE_SHOT;
      else
        mStateFlags &= ~STATE_ONE_SHOT;
      return SK_OK;
    case 36: case 37:
      // Fade lengths cannot change while playing. The fade counter is reset after a change.
      if (IsPlaying()) return SK_ERR_UNSUPPORTED;
      (index == 36 ? mFadeIn : mFadeOut) = static_cast<uint16_t>(i);
      if (mRuntime) mRuntime->fade = 0;
      return SK_OK;
    case 38: mReverbDry = Clamp(f, kMinReverbLevel, kMaxReverbLevel); return mImpl->SetReverbDryLevel();
    // Negative offsets are raised to 0.
    case 39: mTimeOffset = f > 0.0f ? f : 0.0f; return SK_OK;
    case 40:
      mSpawnIntensity = f > 0.0f ? f : 0.0f;
      // The new spawn intensity takes effect now, with fresh randomisation.
      DrawSpawnIntensity();
      return SK_OK;
    case 41: mSpawnRandom = f > 0.0f ? f : 0.0f; return SK_OK;
    case 43: case 44:
      (index == 43 ? mPositionMin : mPositionMax) = static_cast<uint32_t>(i);
      // The offset is redrawn now, but the current position moves only on the next Set3DAttributes
      // or reset.
      DrawPositionOffset();
      return SK_OK;
    case 46: mStealPriority = i; return SK_OK;
    case 47:
      // The property reads 1 while the flag is clear, so a written 1 clears it.
      if (i)
        mTemplateFlags &= ~TEMPLATE_DRY_HEAD;
      else
        mTemplateFlags |= TEMPLATE_DRY_HEAD;
      return SK_OK;
    case 49: mStartDelayHigh = static_cast<uint32_t>(i); return SK_OK;
    case 50: mStartDelayLow = static_cast<uint32_t>(i); return SK_OK;
    case 51: mDistanceFilter = i ? 1 : 0; return SK_OK;
    case 52: mDistanceFilterFrequency = f; return SK_OK;
    default:
      return SK_ERR_INVALID_PARAM;
  }
}

SKResult Event::SetPropertyByIndex(int index, const void* value, bool thisInstance) {
  if (index < 0 || !value) return SK_ERR_INVALID_PARAM;
  // Properties 0, 12, 45 and 48 are read-only, and 42 is accepted without any change.
  if (index == 0 || index == 12 || index == 45 || index == 48) return SK_ERR_READONLY;
  if (index == 42) return SK_OK;
  if (index >= EventUserProperty::kFirstIndex) return mImpl->SetUserPropertyByIndex(index, value);
  Event* t = TemplateOf();
  // With thisInstance set, or on an event with no template, only this event is written.
  if (thisInstance || !t) return SetPropertyHere(index, value);

  // The template, then every live instance.
  if (index == 36 || index == 37) {
    // Fade lengths are refused if the template or any live instance is playing. This is checked
    // before anything is written, so all copies stay the same.
    bool playing = t->IsPlaying();
    t->ForEachLiveInstance([](Event* instance, void* c) { *static_cast<bool*>(c) |= instance->IsPlaying(); },
                           &playing);
    if (playing) return SK_ERR_UNSUPPORTED;
  }
  // A template error returns before any instance is touched. The instance loop stops at the first
  // error and returns it.
  SKResult result = t->SetPropertyHere(index, value);
  if (result != SK_OK) return result;
  struct Context {
    int index;
    const void* value;
    SKResult result;
  } context{index, value, SK_OK};
  t->ForEachLiveInstance(
      [](Event* instance, void* c) {
        auto* context = static_cast<Context*>(c);
        if (context->result == SK_OK) context->result = instance->SetPropertyHere(context->index, context->value);
      },
      &context);
  return context.result;
}

// 3D.

SKResult Event::Set3DAttributes(const SKVector* position, const SKVector* velocity, const SKVector* orientation) {
  // Null arguments leave their values as they are. The requested position is kept separately, and
  // the actual position adds the random offset when a maximum is set.
  if (position) {
    SKVector before = mPosition;
    mRequestedPosition = *position;
    mPosition = *position;
    if (mPositionMax) {
      mPosition.x += mPositionOffset.x;
      mPosition.y += mPositionOffset.y;
      mPosition.z += mPositionOffset.z;
    }
    // STATE_MOVED is set only when the actual position changes.
    if (before.x != mPosition.x || before.y != mPosition.y || before.z != mPosition.z) mStateFlags |= STATE_MOVED;
  }
  if (velocity) mVelocity = *velocity;
  if (orientation) mOrientation = *orientation;
  return mImpl->Set3DAttributes();
}

SKResult Event::Get3DAttributes(SKVector* position, SKVector* velocity, SKVector* orientation) {
  // Reports the requested position, without the random offset.
  if (position) *position = mRequestedPosition;
  if (velocity) *velocity = mVelocity;
  if (orientation) *orientation = mOrientation;
  return SK_OK;
}

SKResult Event::Set3DOcclusion(float direct, float reverb) {
  // An exact repeat of the stored values does nothing. Values are clamped to 0..1, and a NaN
  // becomes 1.
  if (direct == mOcclusionDirect && reverb == mOcclusionReverb) return SK_OK;
  auto clamp = [](float value) { return value < 1.0f ? (value > 0.0f ? value : 0.0f) : 1.0f; };
  mOcclusionDirect = clamp(direct);
  mOcclusionReverb = clamp(reverb);
  return mRuntime && mRuntime->group ? mRuntime->group->set3DOcclusion(mOcclusionDirect, mOcclusionReverb) : SK_OK;
}

SKResult Event::Get3DOcclusion(float* direct, float* reverb) {
  if (!direct && !reverb) return SK_ERR_INVALID_PARAM;
  if (direct) *direct = mOcclusionDirect;
  if (reverb) *reverb = mOcclusionReverb;
  return SK_OK;
}

float Event::Rolloff(float distance) const {
  // Returns a gain. At or inside the minimum distance the gain is 1, and beyond the maximum the
  // distance is held at the maximum.
  if (distance <= mMinDistance) return 1.0f;
  if (distance > mMaxDistance) distance = mMaxDistance;
  switch (mMode & 0x4700000) {
    case SK_3D_LOGROLLOFF: {
      float scale = 1.0f;
      EventSystem::Instance()->LowLevelSystem()->get3DSettings(nullptr, nullptr, &scale);
      // The distance past the minimum is stretched by the kit's rolloff scale. Example: min 1,
      // distance 5 and scale 2 give 9, so the gain is 1/9. With scale 1, distance 4 gives 0.25.
      float scaled = scale != 1.0f ? mMinDistance + scale * (distance - mMinDistance) : distance;
      return mMinDistance / scaled;
    }
    case SK_3D_LINEARROLLOFF:
      // Example: min 1, max 11 and distance 6 give 0.5 linear, or 0.25 linear-square. Equal
      // distances, or any other rolloff mode, give 1.
      return mMinDistance < mMaxDistance ? (mMaxDistance - distance) / (mMaxDistance - mMinDistance) : 1.0f;
    case SK_3D_LINEARSQUAREROLLOFF: {
      float linear = mMinDistance < mMaxDistance ? (mMaxDistance - distance) / (mMaxDistance - mMinDistance) : 1.0f;
      return linear * linear;
    }
    default:
      return 1.0f;
  }
}

float Event::Audibility3D() const {
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  int listeners = 1;
  kit->get3DNumListeners(&listeners);
  // Distance, cone and geometry factors all come from the nearest listener, and their product is
  // scaled by 1 minus the direct occlusion.
  float nearest = 1e9f, distanceFactor = 1.0f, coneFactor = 1.0f, geometryFactor = 1.0f;
  bool headRelative = mMode & SK_3D_HEADRELATIVE;
  for (int l = 0; l < listeners; ++l) {
    SKVector listener;
    kit->get3DListenerAttributes(l, &listener, nullptr, nullptr, nullptr);
    SKVector rel = headRelative ? mPosition
                                : SKVector{mPosition.x - listener.x, mPosition.y - listener.y, mPosition.z - listener.z};
    float d = std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
    // Only a strictly nearer listener replaces the current one, and NaN distances are skipped.
    if (!(d < nearest)) continue;
    nearest = d;
    distanceFactor = Rolloff(d);
    coneFactor = 1.0f;
    if (mConeInside < 360.0f || mConeOutside < 360.0f) {
      float h = 0.0f;
      if (d > 0.0f) {
        // c is the cosine between the orientation and the direction towards the listener. h maps
        // it linearly onto 0 to 360: 0 straight ahead, 180 to the side, 360 behind. h is then
        // compared with the cone angles.
        float c = -(rel.x * mOrientation.x + rel.y * mOrientation.y + rel.z * mOrientation.z) / d;
        h = (1.0f - Clamp(c, -1.0f, 1.0f)) * 180.0f;
      }
      if (mConeInside > h) {
        coneFactor = 1.0f;
      } else if (mConeOutside > h) {
        // Between the inside and outside angles the factor blends linearly, so halfway gives the
        // average of 1 and the outside volume.
        float t = (h - mConeInside) / (mConeOutside - mConeInside);
        coneFactor = t * mConeOutsideVolume + (1.0f - t);
      } else {
        coneFactor = mConeOutsideVolume;
      }
    }
    // For head-relative events the world position is the listener plus the relative position, and
    // that is what the geometry query uses.
    SKVector world = headRelative ? SKVector{mPosition.x + listener.x, mPosition.y + listener.y, mPosition.z + listener.z}
                                  : mPosition;
    float direct = 0.0f, reverb = 0.0f;
    kit->getGeometryOcclusion(&listener, &world, &direct, &reverb);
    geometryFactor = 1.0f - direct;
  }
  return (1.0f - mOcclusionDirect) * coneFactor * distanceFactor * geometryFactor;
}

SKResult Event::GetAudibility(float* audibility) {
  if (!audibility) return SK_ERR_INVALID_PARAM;
  float v = 0.0f;
  // The implementation's base volume is multiplied by the 3D audibility (unless the event is 2D),
  // the category group's volume, the event volume and the instance volume. If the base volume
  // query fails, nothing is written.
  SKResult result = mImpl->GetBaseVolume(&v);
  if (result != SK_OK) return result;
  if (!(mMode & SK_2D)) v *= Audibility3D();
  SKChannelGroup* group = nullptr;
  if (mCategory && mCategory->GetChannelGroup(&group) == SK_OK && group) {
    float volume = 1.0f;
    group->getVolume(&volume);
    v *= volume;
  }
  *audibility = v * mVolume * mInstanceVolume;
  return SK_OK;
}

// Reports.

SKResult Event::GetPlayState(uint32_t* state) {
  if (!state) return SK_ERR_INVALID_PARAM;
  // A template reports PLAY_INFO_ONLY, adds PLAY_LOADING when any live instance is not ready, and
  // adds PLAY_BANKS_MISSING unless all its banks are open.
  if (mTemplate) {
    bool loading = false;
    ForEachLiveInstance([](Event* instance, void* c) { *static_cast<bool*>(c) |= instance->mStateFlags & STATE_NOT_READY; },
                        &loading);
    *state = PLAY_INFO_ONLY;
    if (loading) *state |= PLAY_LOADING;
    if (!AllBanksOpen()) *state |= PLAY_BANKS_MISSING;
    return SK_OK;
  }
  Event* t = TemplateOf();
  // A load failure on the template takes precedence over the instance's own. Either one gives
  // PLAY_ERROR and returns the failure code.
  SKResult failure = t && t->mLoadResult != SK_OK ? t->mLoadResult : mLoadResult;
  if (failure != SK_OK) {
    *state = PLAY_ERROR;
    return failure;
  }
  uint32_t bits = 0;
  // An instance also counts as loading while any of its template's banks is still loading.
  if ((mStateFlags & STATE_NOT_READY) || (t && t->mTemplate->bankLoading.load())) bits |= PLAY_LOADING;
  SKResult result = mImpl->GetPlayState(&bits);
  if (result != SK_OK) return result;
  if (IsPlaying()) bits |= PLAY_PLAYING;
  // PLAY_READY is set when neither the error bit nor the playing bit is set.
  if (!(bits & (PLAY_ERROR | PLAY_PLAYING))) bits |= PLAY_READY;
  *state = bits;
  return SK_OK;
}

SKResult Event::GetInfo(int* index, const char** name, Info* info) {
  Event* t = TemplateOf();
  // bankInfoCount must lie within 0..1000, and bankInfo must be given exactly when the count is
  // nonzero.
  if (info && (info->bankInfoCount < 0 || info->bankInfoCount > 1000 ||
               (info->bankInfoCount != 0) != (info->bankInfo != nullptr)))
    return SK_ERR_INVALID_PARAM;
  if (index) {
    *index = -1;
    // The index is the template's position in its group's event list, and the last match wins. It
    // is -1 for pooled events or events with no group.
    if (!UsesPool() && mGroup) {
      int position = 0;
      for (USLeanLink* link = mGroup->Events().mHead; link; link = link->mNext, ++position) {
        if (link->mData == t) *index = position;
      }
    }
  }
  if (name) *name = Name();
  if (!info) return SK_OK;
  info->reserved = -1;
  // Whole milliseconds of the 32.32 elapsed clock plus the time offset, rounded. Example: 2500.7
  // ms elapsed and an offset of 1.5 s give 2500 + 1500 = 4000.
  info->timeMs = static_cast<int32_t>(mElapsed >> 32) + static_cast<int32_t>(mTimeOffset * 1000.0f + 0.5f);
  mImpl->GetLength(&info->lengthMs);
  info->channels = mImpl->CountChannels();
  info->playingInstances = 0;
  struct Counter {
    Info* info;
    int capacity;
  } counter{info, info->handleCount};
  info->handleCount = 0;
  if (t) {
    t->ForEachLiveInstance(
        [](Event* instance, void* c) {
          auto* counter = static_cast<Counter*>(c);
          if (!instance->mRuntime || !instance->mRuntime->templ) return;
          if (instance->IsPlaying()) ++counter->info->playingInstances;
          if (instance->mRuntime->serial) {
            if (counter->info->handles && counter->info->handleCount < counter->capacity)
              counter->info->handles[counter->info->handleCount] = instance->mHandle;
            ++counter->info->handleCount;
          }
        },
        &counter);
  }
  const EventBankSummary& banks = Banks();
  auto* records = static_cast<SoundBank::Info*>(info->bankInfo);
  // Records are filled up to the caller's count, and the count is then set to the event's actual
  // number of banks.
  for (int i = 0; i < banks.count && i < info->bankInfoCount; ++i) banks.banks[i]->GetInfo(&records[i]);
  info->bankInfoCount = banks.count;
  info->infoWord = t ? t->mTemplate->infoWord : 0;
  info->systemIndex = static_cast<int32_t>(SystemIndex());
  // A template computes its own audibility, while an instance reports its implementation's sum.
  if (mTemplate)
    GetAudibility(&info->audibility);
  else
    info->audibility = mImpl->SumAudibility();
  if (info->guid && t && t->mTemplate->guid) *info->guid = *t->mTemplate->guid;
  return SK_OK;
}

// Memory.

void Event::AccountMemory(SKMemoryTracker* tracker) {
  // mCounted marks the event as counted. A null tracker clears the mark on the event and on its
  // instances.
  mCounted = tracker != nullptr;
  if (mTemplate) {
    for (int slot = 0; mTemplate->instances && slot < mTemplate->instanceCount; ++slot) {
      if (mTemplate->instances[slot]) mTemplate->instances[slot]->AccountOnce(tracker);
    }
  }
  if (!tracker) return;
  size_t bytes = sizeof(Event);
  if (mReverbRecords) bytes += sizeof(SKReverbChannelProperties) * 4;
  if (mRuntime) bytes += sizeof(RuntimeData);
  if (mTemplate) {
    const TemplateData& t = *mTemplate;
    bytes += sizeof(TemplateData);
    if (t.instances) bytes += sizeof(Event*) * t.instanceCount;
    if (t.ownsName && t.name) bytes += std::strlen(t.name) + 1;
    if (t.guid) bytes += sizeof(EventGuid);
    bytes += (sizeof(SoundBank*) + sizeof(uint32_t) + sizeof(int32_t*)) * t.banks.count;
    for (int i = 0; i < t.banks.count; ++i) {
      int n = 0;
      while (t.banks.waves[i][n] >= 0) ++n;
      bytes += sizeof(int32_t) * (n + 1);
    }
  }
  // Event data goes under ES_MEM_EVENT, and the group's memory goes under the kit's channel-group
  // bits.
  tracker->AddEvent(ES_MEM_EVENT, bytes);
  if (mRuntime && mRuntime->group) {
    unsigned int used = 0;
    mRuntime->group->getMemoryInfo(SK_MEMBITS_ALL, 0, &used, nullptr);
    tracker->Add(SK_MEMBITS_CHANNELGROUP, used);
  }
  mImpl->AccountMemory(tracker);
}

void Event::AccountOnce(SKMemoryTracker* tracker) {
  // A null tracker always passes, clearing marks. With a tracker, only events not yet counted are
  // added.
  if (!tracker || !mCounted) AccountMemory(tracker);
}

SKResult Event::GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details) {
  return SKReportMemory(*this, kitBits, eventBits, used, details);
}

// Banks.

SKResult Event::ComputeBanks() {
  if (!mTemplate) return SK_OK;
  // The summary is rebuilt from the implementation, and the old one is freed first.
  mTemplate->banks.Free();
  SKResult result = mImpl->BuildBankSummary(&mTemplate->banks);
  // One bit per bank in 32-bit masks.
  if (result == SK_OK && mTemplate->banks.count >= 32) result = SK_ERR_INVALID_PARAM;
  return result;
}

int Event::FindBankIndex(const SoundBank* bank) const { return Banks().Find(bank); }

void Event::SetBankOpen(int index, bool open) {
  if (index < 0) return;
  // The open bits live on the template, or on this event when it has no template. A bank's bit is
  // its index in the summary.
  Event* owner = TemplateOrSelf();
  if (open)
    owner->mBankOpen |= 1u << index;
  else
    owner->mBankOpen &= ~(1u << index);
}

void Event::SetBankLoading(int index, bool loading) {
  Event* t = TemplateOf();
  // Loading bits are kept only on a template.
  if (!t || index < 0) return;
  if (loading)
    t->mTemplate->bankLoading |= 1u << index;
  else
    t->mTemplate->bankLoading &= ~(1u << index);
}

bool Event::AllBanksOpen() const {
  int count = Banks().count;
  // True when exactly the lowest count bits of the mask are set: with 3 banks the mask must be 7,
  // and 7 + 1 = 8 = 1 << 3. With no banks an empty mask gives true.
  return (1ull << count) == static_cast<uint64_t>(TemplateOrSelf()->mBankOpen.load()) + 1;
}

SKResult Event::OpenStreams(uint32_t loadFlags) {
  const EventBankSummary& banks = Banks();
  bool software = mStateFlags & STATE_SOFTWARE;
  for (int i = 0; i < banks.count; ++i) {
    SoundBank* bank = banks.banks[i];
    if (!bank->IsStreamBank() || IsBankOpen(i)) continue;
    // The low 16 bits count software streams and the high 16 bits hardware streams. Example:
    // 0x00020001 gives one software load followed by two hardware loads. STATE_SOFTWARE makes
    // every load software.
    int low = static_cast<int>(banks.words[i] & 0xFFFF), high = static_cast<int>(banks.words[i] >> 16);
    for (int n = 0; n < low + high; ++n) {
      uint32_t mode = (mMode & 0x18) | (n < low || software ? uint32_t{SK_SOFTWARE} : uint32_t{SK_HARDWARE});
      SKResult result = bank->Load(mode, loadFlags, this, mGroup);
      // A failed load returns at once and leaves the bank marked unopened. The bank is marked open
      // only after all its loads succeed.
      if (result != SK_OK) return result;
    }
    SetBankOpen(i, true);
  }
  return SK_OK;
}

void Event::ReleaseBanks() {
  for (int i = 0; i < Banks().count; ++i) ReleaseBank(i);
}

void Event::ReleaseBank(int i) {
  Event* t = TemplateOrSelf();
  const EventBankSummary& banks = Banks();
  {
    // Only an open bank within range is released. Stream banks release their software plus
    // hardware stream count; other banks release their wave list up to the negative terminator.
    // The bank is then marked closed on the template.
    if (i < 0 || i >= banks.count || !IsBankOpen(i)) return;
    SoundBank* bank = banks.banks[i];
    if (bank->IsStreamBank()) {
      bank->ReleaseStreams(static_cast<int>((banks.words[i] & 0xFFFF) + (banks.words[i] >> 16)), false);
    } else {
      int n = 0;
      while (banks.waves[i][n] >= 0) ++n;
      bank->ReleaseSubsounds(banks.waves[i], n);
    }
    t->SetBankOpen(i, false);
  }
}

SKResult Event::ChooseVictim(Event* requester, Event** candidates, int count, bool skipHigher, Event** victim) {
  // Picks the instance to steal according to the requester's behaviour. With skipHigher set,
  // candidates whose steal priority exceeds the requester's are excluded, and null candidates are
  // never chosen. SK_ERR_EVENT_FAILED is returned when nothing qualifies.
  uint32_t behaviour = requester->mStateFlags & STATE_BEHAVIOURS;
  *victim = nullptr;
  auto eligible = [&](Event* e) { return e && (!skipHigher || e->mStealPriority <= requester->mStealPriority); };
  // A single eligible candidate is taken directly, unless the behaviour is to refuse or to steal
  // only a quieter instance.
  if (count == 1 && !(behaviour & (STATE_REFUSE | STATE_STEAL_QUIETER)) && eligible(candidates[0])) {
    *victim = candidates[0];
    return SK_OK;
  }
  // The stamp is the whole-millisecond part of the start clock. Comparisons are strict, so the
  // first of equal stamps wins.
  auto stamp = [](const Event* e) { return static_cast<uint32_t>(e->mStartClock >> 32); };
  auto oldest = [&]() {
    uint32_t best = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) {
      if (eligible(candidates[i]) && stamp(candidates[i]) < best) {
        best = stamp(candidates[i]);
        *victim = candidates[i];
      }
    }
  };
  // The refuse behaviour never steals.
  if (behaviour & STATE_REFUSE) return SK_ERR_EVENT_FAILED;
  if (behaviour & STATE_STEAL_NEWEST) {
    uint32_t best = 0;
    for (int i = 0; i < count; ++i) {
      if (eligible(candidates[i]) && stamp(candidates[i]) > best) {
        best = stamp(candidates[i]);
        *victim = candidates[i];
      }
    }
  } else if (behaviour & (STATE_STEAL_QUIETEST | STATE_STEAL_QUIETER)) {
    float quietest = 9999999.0f;
    float first = 0.0f;
    bool allEqual = true, any = false;
    for (int i = 0; i < count; ++i) {
      if (!eligible(candidates[i])) continue;
      float audibility = 0.0f;
      SKResult result = candidates[i]->GetAudibility(&audibility);
      if (result != SK_OK) return result;
      if (!any) first = audibility;
      allEqual = allEqual && audibility == first;
      any = true;
      if (audibility < quietest) {
        quietest = audibility;
        *victim = candidates[i];
      }
    }
    if (behaviour & STATE_STEAL_QUIETER) {
      Event* t = requester->TemplateOf();
      float own = 0.0f;
      SKResult result = (t ? t : requester)->GetAudibility(&own);
      if (result != SK_OK) return result;
      // The quieter behaviour steals only when the quietest candidate is strictly below the
      // audibility of the requester's template (or the requester itself, when it has none).
      if (!*victim || quietest >= own) *victim = nullptr;
    } else if (allEqual) {
      *victim = nullptr;
      oldest();
    }
  } else {
    oldest();
  }
  return *victim ? SK_OK : SK_ERR_EVENT_FAILED;
}

void Event::FreeInstances() {
  // Clears the recorded load failure. Pooled instances go back to the project pool; otherwise each
  // instance is unloaded and its slot cleared, keeping the array so BuildInstances can fill it
  // again.
  mLoadResult = SK_OK;
  if (UsesPool()) {
    EventInstancePool* instances = Project() ? Project()->InstancePool() : nullptr;
    if (instances) instances->ReleaseInstancesOf(this);
    return;
  }
  for (int slot = 0; mTemplate->instances && slot < mTemplate->instanceCount; ++slot) {
    if (!mTemplate->instances[slot]) continue;
    mTemplate->instances[slot]->Unload(true, true);
    mTemplate->instances[slot] = nullptr;
  }
}
