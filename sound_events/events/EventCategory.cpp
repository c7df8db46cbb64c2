/*
 * Keeps the tree of mixing categories. Each node holds a name, volume, pitch, pause and mute
 * state, a play limit and a kit channel group, and links its children and events through lean
 * lists. Project loading calls ReadCategory, which builds fresh subtrees with AddChild and folds
 * them into the live tree through Merge. CreateChannelGroups then gives new nodes their groups
 * below their parent's, so settings stored earlier take effect. Starting an event calls CheckLimit
 * to make room under the play limit, and Destroy tears a subtree down children first while
 * clearing the system's music references.
 */
#include "EventCategory.h"

#include "Event.h"
#include "EventGroup.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKChannelGroup.h"
#include "SKMemory.h"
#include "SKSystem.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Multipliers indexed by PitchUnits that turn raw pitch into each unit. A raw pitch of 1.0 is 4
// octaves, 48 semitones or 24 tones, because ApplyPitch plays a raw pitch p at a frequency factor
// of 2^(4p).
const float kPitchScale[4] = {1.0f, 4.0f, 48.0f, 24.0f};

float ClampVolume(float volume) { return volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume); }

bool IsMusicName(const char* name) { return name && std::strcmp(name, "music") == 0; }

}  // namespace

// The object is built by placement new in SKAlloc memory, which is why Destroy runs the destructor
// by hand before SKFree. If copying the name fails, the half-built category is torn down and the
// result is null.
EventCategory* EventCategory::Create(const char* name) {
  void* memory = SKAlloc(sizeof(EventCategory));
  if (!memory) return nullptr;
  EventCategory* category = new (memory) EventCategory();
  if (name && !(category->mName = SKStrDup(name))) {
    category->Destroy();
    return nullptr;
  }
  return category;
}

EventCategory::~EventCategory() = default;

// Children are destroyed first, so each subtree is freed bottom-up. The system's music category
// and music group pointers are cleared when they point here. The channel group is released only
// when this category created it, since categories named "music" can share one group.
void EventCategory::Destroy() {
  ForEachLinked<EventCategory>(mChildren, [](EventCategory* child) { child->Destroy(); });
  EventSystem* system = EventSystem::Instance();
  if (system && system->MusicCategory() == this) system->SetMusicCategory(nullptr);
  if (mOwnsGroup) {
    if (system && system->MusicChannelGroup() == mChannelGroup) system->SetMusicChannelGroup(nullptr);
    mChannelGroup->release();
  }
  SKFree(mName);
  this->~EventCategory();
  SKFree(this);
}

// The index is the position in the parent's child list that AddChild assigned.
SKResult EventCategory::GetInfo(int* index, const char** name) {
  if (index) *index = mIndex;
  if (name) *name = mName;
  return SK_OK;
}

// Names match case-insensitively over exactly length characters, and an unnamed child counts as
// "". So "Music" finds a child named "music", but "mus" does not.
EventCategory* EventCategory::FindChild(const char* name, size_t length) const {
  for (USLeanLink* link = mChildren.mHead; link; link = link->mNext) {
    auto* child = static_cast<EventCategory*>(link->mData);
    const char* childName = child->mName ? child->mName : "";
    if (std::strlen(childName) == length && SKStrNICmp(childName, name, length) == 0) return child;
  }
  return nullptr;
}

// Resolves one path segment per level: for "sfx/weapons" it finds child "sfx" and recurses on
// "weapons", while a trailing slash as in "sfx/" stops at "sfx". A category with no children
// rejects any path with SK_ERR_INVALID_PARAM rather than not-found.
SKResult EventCategory::GetCategoryByPath(const char* path, EventCategory** category) {
  if (!path || !category || !mChildren.mCount) return SK_ERR_INVALID_PARAM;
  const char* slash = std::strchr(path, '/');
  size_t length = slash ? static_cast<size_t>(slash - path) : std::strlen(path);
  EventCategory* child = FindChild(path, length);
  if (!child) return SK_ERR_EVENT_NOTFOUND;
  if (slash && slash[1]) return child->GetCategoryByPath(slash + 1, category);
  *category = child;
  return SK_OK;
}

// Walks the child list index steps from the head, matching the indices AddChild hands out.
SKResult EventCategory::GetCategoryByIndex(int index, EventCategory** category) {
  if (!category || !mChildren.mCount) return SK_ERR_INVALID_PARAM;
  if (index < 0 || index >= static_cast<int>(mChildren.mCount)) return SK_ERR_EVENT_NOTFOUND;
  USLeanLink* link = mChildren.mHead;
  while (index--) link = link->mNext;
  *category = static_cast<EventCategory*>(link->mData);
  return SK_OK;
}

SKResult EventCategory::GetNumCategories(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = static_cast<int>(mChildren.mCount);
  return SK_OK;
}

SKResult EventCategory::GetNumEvents(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = static_cast<int>(mEvents.mCount);
  return SK_OK;
}

SKResult EventCategory::GetEventByIndex(int index, uint32_t mode, uint32_t* handle) {
  if (index < 0 || !handle) return SK_ERR_INVALID_PARAM;
  USLeanLink* link = mEvents.mHead;
  while (link && index--) link = link->mNext;
  // Running past the end of the event list is also reported as SK_ERR_INVALID_PARAM.
  if (!link) return SK_ERR_INVALID_PARAM;
  auto* event = static_cast<Event*>(link->mData);
  // Info-only mode returns the event's own handle; otherwise the event's group acquires a playable
  // instance in the requested mode.
  if (mode & ES_MODE_INFO_ONLY) {
    *handle = event->Handle();
    return SK_OK;
  }
  return event->Group()->AcquireInstance(event, handle, mode);
}

// Works depth-first, so every descendant category stops its events before this one does. Each live
// instance gets Stop(false), unlike the Stop(true) used when stealing.
SKResult EventCategory::StopAllEvents() {
  ForEachLinked<EventCategory>(mChildren, [](EventCategory* child) { child->StopAllEvents(); });
  ForEachLinked<Event>(mEvents, [](Event* event) {
    event->ForEachLiveInstance([](Event* instance, void*) { instance->Stop(false); }, nullptr);
  });
  return SK_OK;
}

SKResult EventCategory::CheckLimit(Event* event) {
  // A limit of zero means unlimited, and nothing is stolen until the playing count reaches the
  // limit.
  if (!mMaxPlaying || mPlaying < mMaxPlaying) return SK_OK;
  uint32_t behaviour = Behaviour();
  if (behaviour == LIMIT_REFUSE) return SK_ERR_EVENT_FAILED;
  float own = 0.0f;
  // Only the steal-quieter rule needs the new event's own audibility, as the bar a victim must
  // fall below.
  if (behaviour == LIMIT_STEAL_QUIETER) {
    SKResult result = event->GetAudibility(&own);
    if (result != SK_OK) return result;
  }
  Event* victim = nullptr;
  uint32_t newest = 0, oldest = 0xFFFFFFFFu;
  float quietest = 9999999.0f;
  // Candidates are the playing events of every loaded project that belong to this category.
  for (USLeanLink* p = EventSystem::Instance()->Projects().mHead; p; p = p->mNext) {
    for (USLeanLink* link = static_cast<EventProject*>(p->mData)->Playing().mHead; link; link = link->mNext) {
      auto* playing = static_cast<Event*>(link->mData);
      if (playing->Category() != this) continue;
      // The upper 32 bits of the start clock serve as the timestamp for the newest and oldest
      // rules.
      uint32_t stamp = static_cast<uint32_t>(playing->StartClock() >> 32);
      if (behaviour == LIMIT_STEAL_NEWEST) {
        // The !victim test lets the first candidate win even when its stamp is 0.
        if (stamp > newest || !victim) {
          newest = stamp;
          victim = playing;
        }
      } else if (behaviour == LIMIT_STEAL_QUIETEST || behaviour == LIMIT_STEAL_QUIETER) {
        float audibility = 0.0f;
        SKResult result = playing->GetAudibility(&audibility);
        if (result != SK_OK) return result;
        // For steal-quieter with an own audibility of 0.4: if candidates sit at 0.6 and 0.3, only
        // 0.3 qualifies and is stolen; if they sit at 0.5 and 0.6, none qualifies and the start is
        // refused.
        if (audibility < quietest && (behaviour == LIMIT_STEAL_QUIETEST || audibility < own)) {
          quietest = audibility;
          victim = playing;
        }
      } else if (stamp < oldest || !victim) {
        oldest = stamp;
        victim = playing;
      }
    }
  }
  if (!victim) return SK_ERR_EVENT_FAILED;
  // The victim's callback hears that it was stolen before it is stopped.
  victim->InvokeCallback(Event::CALLBACK_STOLEN, nullptr, nullptr);
  return victim->Stop(true);
}

SKResult EventCategory::GetParentCategory(EventCategory** category) {
  return SKAnswer(category, mParent);
}

// Volume is stored clamped to 0..1 and played as volume times the volume factor, so 0.8 with a
// factor of 0.5 sets the group to 0.4. With no channel group yet, the value is only stored until
// CreateChannelGroups applies it.
SKResult EventCategory::SetVolume(float volume) {
  mVolume = ClampVolume(volume);
  return mChannelGroup ? mChannelGroup->setVolume(mVolume * mVolumeFactor) : SK_OK;
}

void EventCategory::SetVolumeFactor(float factor) {
  mVolumeFactor = factor;
  // Re-applies the stored volume so the new factor reaches the channel group at once.
  SetVolume(mVolume);
}

SKResult EventCategory::GetVolume(float* volume) {
  return SKAnswer(volume, mVolume);
}

SKResult EventCategory::ApplyPitch() {
  return mChannelGroup ? mChannelGroup->setPitch(std::pow(2.0f, mPitch * 4.0f)) : SK_OK;
}

SKResult EventCategory::SetPitch(float pitch, int units) {
  if (units < UNITS_RAW || units > UNITS_TONES) return SK_ERR_INVALID_PARAM;
  // SetPitch(12, UNITS_SEMITONES) stores 12/48 = 0.25, and ApplyPitch then sets the group pitch to
  // 2^(0.25*4) = 2, one octave up.
  mPitch = pitch / kPitchScale[units];
  return ApplyPitch();
}

SKResult EventCategory::GetPitch(float* pitch, int units) {
  if (!pitch || units < UNITS_RAW || units > UNITS_TONES) return SK_ERR_INVALID_PARAM;
  *pitch = mPitch * kPitchScale[units];
  return SK_OK;
}

SKResult EventCategory::SetPaused(bool paused) {
  // The channel group changes first, so if it fails the paused flag stays as it was.
  if (mChannelGroup) {
    SKResult result = mChannelGroup->setPaused(paused);
    if (result != SK_OK) return result;
  }
  // This is computed before the flag changes, so PauseTree runs only when the state really flips.
  bool changed = ((mFlags & FLAG_PAUSED) != 0) != paused;
  if (paused)
    mFlags |= FLAG_PAUSED;
  else
    mFlags &= ~FLAG_PAUSED;
  if (changed) PauseTree(paused);
  return SK_OK;
}

void EventCategory::PauseTree(bool paused) {
  // Events hear of a pause of theirs or of an ancestor's; the instances of a
  // descendant that is paused itself were told when it paused.
  EventSystem::TellCategoryEvents(this, paused);
  ForEachLinked<EventCategory>(mChildren, [paused](EventCategory* child) {
    if (((child->mFlags & FLAG_PAUSED) != 0) != paused) child->PauseTree(paused);
  });
}

SKResult EventCategory::GetPaused(bool* paused) {
  if (!paused) return SK_ERR_INVALID_PARAM;
  *paused = (mFlags & FLAG_PAUSED) != 0;
  return SK_OK;
}

// True when this category or any ancestor has its own paused flag set.
bool EventCategory::IsPausedInHierarchy() const {
  for (const EventCategory* category = this; category; category = category->mParent) {
    if (category->mFlags & FLAG_PAUSED) return true;
  }
  return false;
}

// Only this category's flag and group change here; children's groups sit below this group in the
// kit's group hierarchy.
SKResult EventCategory::SetMute(bool mute) {
  if (mChannelGroup) {
    SKResult result = mChannelGroup->setMute(mute);
    if (result != SK_OK) return result;
  }
  if (mute)
    mFlags |= FLAG_MUTED;
  else
    mFlags &= ~FLAG_MUTED;
  return SK_OK;
}

SKResult EventCategory::GetMute(bool* mute) {
  if (!mute) return SK_ERR_INVALID_PARAM;
  *mute = (mFlags & FLAG_MUTED) != 0;
  return SK_OK;
}

SKResult EventCategory::GetChannelGroup(SKChannelGroup** group) {
  return SKAnswer(group, mChannelGroup);
}

SKResult EventCategory::SetUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult EventCategory::GetUserData(void** data) {
  return SKAnswer(data, mUserData);
}

SKResult EventCategory::GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used,
                                      SKMemoryTracker* details) {
  return SKReportMemory(*this, kitBits, eventBits, used, details);
}

void EventCategory::AccountMemory(SKMemoryTracker* tracker) {
  // Counts the category itself, its name with the terminator and its channel group's usage, then
  // visits children through AccountOnce. mCounted records whether this node was counted in the
  // current pass.
  if (tracker) {
    tracker->AddEvent(ES_MEM_CATEGORY, sizeof(*this));
    if (mName) tracker->AddEvent(ES_MEM_STRING, std::strlen(mName) + 1);
    if (mChannelGroup) {
      unsigned int used = 0;
      mChannelGroup->getMemoryInfo(SK_MEMBITS_ALL, 0, &used, nullptr);
      tracker->Add(SK_MEMBITS_CHANNELGROUP, used);
    }
  }
  ForEachLinked<EventCategory>(mChildren, [tracker](EventCategory* child) { child->AccountOnce(tracker); });
  mCounted = tracker != nullptr;
}

// With a tracker, categories already counted are skipped; with null, the whole subtree is walked
// and the counted marks are cleared for the next pass.
void EventCategory::AccountOnce(SKMemoryTracker* tracker) {
  if (!tracker)
    AccountMemory(nullptr);
  else if (!mCounted)
    AccountMemory(tracker);
}

SKResult EventCategory::AddChild(EventCategory* child) {
  // Sibling names must be unique, compared case-insensitively. The child takes the next index,
  // this category as parent and this category's mute state.
  if (FindChild(child->mName ? child->mName : "", child->mName ? std::strlen(child->mName) : 0))
    return SK_ERR_EVENT_NAMECONFLICT;
  mChildren.PushBack(child->mSiblingLink);
  child->mIndex = static_cast<int>(mChildren.mCount) - 1;
  child->mParent = this;
  return child->SetMute((mFlags & FLAG_MUTED) != 0);
}

SKResult EventCategory::CreateChannelGroups(EventCategory* parent) {
  EventSystem* system = EventSystem::Instance();
  // A category that already has a group keeps it, and only its settings and children are
  // processed.
  if (!mChannelGroup) {
    SKSystem* kit = system->LowLevelSystem();
    if (IsMusicName(mName) && system->MusicChannelGroup()) {
      // Every category named "music" mixes through the one music group, which
      // stays where its first category put it.
      mChannelGroup = system->MusicChannelGroup();
    } else {
      SKResult result = kit->createChannelGroup(mName, &mChannelGroup);
      if (result != SK_OK) return result;
      mOwnsGroup = true;
      // The first group created for a "music" category becomes the system's shared music group.
      if (IsMusicName(mName)) system->SetMusicChannelGroup(mChannelGroup);
      // A root, or a parent without a group, leaves the new group unattached.
      if (parent && parent->mChannelGroup) {
        result = parent->mChannelGroup->addGroup(mChannelGroup);
        if (result != SK_OK) return result;
      }
    }
  }
  // Volume and pitch are applied here because ReadCategory stored them while no group existed yet.
  // Children recurse after their parent so each finds its parent's group, and the first failure
  // stops the walk.
  SKResult result = SetVolume(mVolume);
  if (result == SK_OK) result = ApplyPitch();
  for (USLeanLink* link = mChildren.mHead; link && result == SK_OK; link = link->mNext)
    result = static_cast<EventCategory*>(link->mData)->CreateChannelGroups(this);
  return result;
}

SKResult EventCategory::Merge(EventCategory* parent, EventCategory* category, bool applySettings) {
  // When no sibling under parent has the same name, the whole category moves: it leaves the list
  // it was in, joins parent and gets channel groups. Otherwise the existing category may take over
  // its volume and raw pitch, and its children merge below the existing one.
  EventCategory* existing =
      parent->FindChild(category->mName ? category->mName : "", category->mName ? std::strlen(category->mName) : 0);
  if (!existing) {
    if (category->mSiblingLink.mList) category->mSiblingLink.mList->Remove(category->mSiblingLink);
    SKResult result = parent->AddChild(category);
    if (result == SK_OK) result = category->CreateChannelGroups(parent);
    return result;
  }
  if (applySettings) {
    SKResult result = existing->SetVolume(category->mVolume);
    if (result == SK_OK) result = existing->SetPitch(category->mPitch, UNITS_RAW);
    if (result != SK_OK) return result;
  }
  SKResult result = SK_OK;
  // The head is taken each time because each child is removed before it merges. A child that ended
  // up in no list is freed, while the category itself is left to the caller.
  while (category->mChildren.mHead && result == SK_OK) {
    auto* child = static_cast<EventCategory*>(category->mChildren.mHead->mData);
    category->mChildren.Remove(child->mSiblingLink);
    result = Merge(existing, child, applySettings);
    if (!child->mSiblingLink.mList) child->Destroy();
  }
  return result;
}

SKResult EventCategory::ReadCategory(ProjectFileReader& reader, uint32_t version, const EventLoadInfo* info,
                                     EventCategory* parent) {
  EventSystem* system = EventSystem::Instance();
  SKResult result;
  // Only child records replace the name, with kMaxNameLength + 1 as the reader's limit. The root
  // record's name is skipped so the category it is read into keeps its own name.
  if (parent) {
    char* name = nullptr;
    result = reader.ReadCountedString(nullptr, &name, kMaxNameLength + 1);
    if (result != SK_OK) return result;
    SKFree(mName);
    mName = name;
  } else {
    result = reader.SkipCountedString(kMaxNameLength + 1);
    if (result != SK_OK) return result;
  }

  float volume, pitch;
  if ((result = reader.ReadF32(&volume)) != SK_OK || (result = reader.ReadF32(&pitch)) != SK_OK) return result;
  // Child records always apply their settings to their fresh category. The root applies the file's
  // volume and pitch only when the load info reaches applyCategorySettings and sets it. That same
  // choice decides whether Merge lets file settings overwrite existing categories.
  bool apply = parent || (info && info->Covers(&EventLoadInfo::applyCategorySettings) && info->applyCategorySettings);
  if (apply) {
    if ((result = SetVolume(volume)) != SK_OK || (result = SetPitch(pitch, UNITS_RAW)) != SK_OK) return result;
  }

  // Files from 0x290000 on carry the play limit and its behaviour. A behaviour outside 1..4 leaves
  // 0, steal-oldest.
  if (version >= 0x290000) {
    uint32_t behaviour;
    if ((result = reader.ReadU32(&mMaxPlaying)) != SK_OK || (result = reader.ReadU32(&behaviour)) != SK_OK)
      return result;
    mFlags &= ~FLAG_BEHAVIOUR_MASK;
    if (behaviour >= 1 && behaviour <= 4) mFlags |= behaviour;
  }

  uint32_t childCount;
  if ((result = reader.ReadU32(&childCount)) != SK_OK) return result;
  // A child record takes at least its name length, volume, pitch and child count.
  if ((result = reader.CheckCount(childCount, 16)) != SK_OK) return result;
  // The first category named "music" that is read becomes the system's music category.
  if (!system->MusicCategory() && IsMusicName(mName)) system->SetMusicCategory(this);

  for (uint32_t i = 0; i < childCount; ++i) {
    EventCategory* child = Create(nullptr);
    if (!child) return SK_ERR_MEMORY;
    result = child->ReadCategory(reader, version, info, this);
    // Below a non-root record the child joins its fresh parent through AddChild. Below the root
    // record it is merged into the live tree.
    if (result == SK_OK) result = parent ? AddChild(child) : Merge(this, child, apply);
    // A merged record whose children all joined existing categories links nowhere.
    if (!child->mSiblingLink.mList) child->Destroy();
    if (result != SK_OK) return result;
  }
  return SK_OK;
}
