/*
 * Keeps one node of the mixing tree: its settings, its child groups and its DSP units, all guarded
 * by the owning system's mLock. Settings are stored here and read by the mixer elsewhere, while
 * stop and the override calls scan the system's whole channel table and pick each slot whose group
 * lies at or below this one. Relinking calls (addGroup, addDSP) hold mRenderLock and then mLock
 * while they change the child or unit arrays. The child and unit arrays share one growth helper
 * and one detach-before-append rule, so a group or unit has at most one parent here.
 */
#include "SKChannelGroup.h"

#include "SKSystem.h"

#include <cmath>
#include <cstring>

namespace {

// Ensures the pointer array holds at least `needed` entries by doubling, starting at 4. For
// example, capacity 0 and needed 1 gives 4, and capacity 4 and needed 5 gives 8. On a failed
// SKRealloc the array and capacity are left untouched and false is returned.
template <typename T>
bool Grow(T**& array, int& capacity, int needed) {
  if (needed <= capacity) return true;
  int grown = capacity ? capacity * 2 : 4;
  if (grown < needed) grown = needed;
  auto* larger = static_cast<T**>(SKRealloc(array, sizeof(T*) * grown));
  if (!larger) return false;
  array = larger;
  capacity = grown;
  return true;
}

}  // namespace

SKChannelGroup::SKChannelGroup(SKSystem* system, SKDSP* head) : mSystem(system), mHead(head) {
  // Back-links the head unit to this group; addDSP reads this link to refuse a unit that already
  // heads a group.
  head->mHeadOf = this;
}

SKChannelGroup::~SKChannelGroup() {
  SKFree(mName);
  SKFree(mChildren);
  SKFree(mUnits);
  SKFree(mRenderVoices);
}

SKResult SKChannelGroup::release() {
  // The master group is the tree's root and cannot be released.
  if (this == mSystem->mMaster) return SK_ERR_INVALID_PARAM;
  mSystem->ReleaseGroup(this);
  return SK_OK;
}

SKResult SKChannelGroup::getSystemObject(SKSystem** system) {
  return SKAnswer(system, mSystem);
}

SKResult SKChannelGroup::getName(char* name, int length) {
  if (!name || length <= 0) return SK_ERR_INVALID_PARAM;
  // An unnamed group yields an empty string; the copy is bounded by `length`.
  SKStrCopy(name, mName ? mName : "", static_cast<size_t>(length));
  return SK_OK;
}

SKResult SKChannelGroup::setVolume(float volume) {
  // NaN is refused; any other value is clamped, so 1.5 stores 1 and -0.2 stores 0.
  if (std::isnan(volume)) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  mVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
  return SK_OK;
}

SKResult SKChannelGroup::getVolume(float* volume) {
  if (!volume) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *volume = mVolume;
  return SK_OK;
}

SKResult SKChannelGroup::setPitch(float pitch) {
  // Written as a negated comparison so NaN fails too, along with negatives; zero is accepted.
  if (!(pitch >= 0.0f)) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  mPitch = pitch;
  return SK_OK;
}

SKResult SKChannelGroup::getPitch(float* pitch) {
  if (!pitch) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *pitch = mPitch;
  return SK_OK;
}

SKResult SKChannelGroup::setPaused(bool paused) {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  mPaused = paused;
  return SK_OK;
}

SKResult SKChannelGroup::getPaused(bool* paused) {
  if (!paused) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *paused = mPaused;
  return SK_OK;
}

SKResult SKChannelGroup::setMute(bool mute) {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  mMute = mute;
  return SK_OK;
}

SKResult SKChannelGroup::getMute(bool* mute) {
  if (!mute) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *mute = mMute;
  return SK_OK;
}

SKResult SKChannelGroup::set3DOcclusion(float direct, float reverb) {
  if (std::isnan(direct) || std::isnan(reverb)) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  // Unlike volume, occlusion values are stored unclamped.
  mOcclusionDirect = direct;
  mOcclusionReverb = reverb;
  return SK_OK;
}

SKResult SKChannelGroup::get3DOcclusion(float* direct, float* reverb) {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  // Either pointer may be null to read only the other value.
  if (direct) *direct = mOcclusionDirect;
  if (reverb) *reverb = mOcclusionReverb;
  return SK_OK;
}

SKResult SKChannelGroup::stop() {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  for (int i = 0; i < mSystem->mNumChannels; ++i) {
    const SKSystem::ChannelState& state = mSystem->mChannels[i];
    // Matches every slot that is not FREE, not only playing ones, and any group at or below this
    // one. getNumChannels counts differently.
    if (state.phase != SKSystem::ChannelState::FREE && state.group && IsAncestorOf(state.group)) mSystem->StopSlot(i);
  }
  return SK_OK;
}

SKResult SKChannelGroup::overrideSpeakerMix(const float levels[SK_SPEAKER_MAX]) {
  if (!levels) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  for (int i = 0; i < mSystem->mNumChannels; ++i) {
    SKSystem::ChannelState& state = mSystem->mChannels[i];
    if (state.phase == SKSystem::ChannelState::FREE || !state.group || !IsAncestorOf(state.group)) continue;
    // Copies all SK_SPEAKER_MAX levels, and the set flag makes the speaker mix win over the
    // channel's pan.
    std::memcpy(state.speakerMix, levels, sizeof(state.speakerMix));
    state.speakerMixSet = true;
  }
  return SK_OK;
}

SKResult SKChannelGroup::overrideReverbProperties(const SKReverbChannelProperties* properties) {
  if (!properties) return SK_ERR_INVALID_PARAM;
  SKResult result = SK_OK;
  // The lock is held only while reading one slot. The handle is then built and used after the lock
  // is released, because setReverbProperties takes the system's lock again through With. That call
  // may still report a failure if the slot changed in between. The result keeps the last failing
  // code, and the remaining channels are still processed.
  for (int i = 0; i < mSystem->mNumChannels; ++i) {
    SKChannel channel;
    {
      std::lock_guard<std::mutex> lock(mSystem->mLock);
      const SKSystem::ChannelState& state = mSystem->mChannels[i];
      if (state.phase == SKSystem::ChannelState::FREE || !state.group || !IsAncestorOf(state.group)) continue;
      channel = SKChannel(mSystem, i, state.serial);
    }
    SKResult one = channel.setReverbProperties(properties);
    if (one != SK_OK) result = one;
  }
  return result;
}

bool SKChannelGroup::IsAncestorOf(const SKChannelGroup* group) const {
  // Walks up the parent chain, so a group counts as its own ancestor.
  for (; group; group = group->mParent) {
    if (group == this) return true;
  }
  return false;
}

SKResult SKChannelGroup::AddChild(SKChannelGroup* child) {
  // Grows before detaching, so an out-of-memory failure leaves the tree as it was. A child
  // re-added to the same parent is removed and appended again, which moves it to the end.
  if (!Grow(mChildren, mChildCapacity, mNumChildren + 1)) return SK_ERR_MEMORY;
  if (child->mParent) child->mParent->RemoveChild(child);
  mChildren[mNumChildren++] = child;
  child->mParent = this;
  child->mConnected = true;
  return SK_OK;
}

void SKChannelGroup::RemoveChild(SKChannelGroup* child) {
  for (int i = 0; i < mNumChildren; ++i) {
    if (mChildren[i] != child) continue;
    // Shifts later children down to keep their order, which is the order getGroup indexes.
    std::memmove(mChildren + i, mChildren + i + 1, sizeof(SKChannelGroup*) * (mNumChildren - i - 1));
    --mNumChildren;
    child->mParent = nullptr;
    return;
  }
}

SKResult SKChannelGroup::addGroup(SKChannelGroup* group) {
  // The ancestor test refuses adding a group to itself or to one of its own descendants, which
  // would make a cycle.
  if (!group || group == mSystem->mMaster || group->IsAncestorOf(this)) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> render(mSystem->mRenderLock);
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  return AddChild(group);
}

SKResult SKChannelGroup::getParentGroup(SKChannelGroup** group) {
  if (!group) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *group = mParent;
  return SK_OK;
}

SKResult SKChannelGroup::getNumGroups(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *count = mNumChildren;
  return SK_OK;
}

SKResult SKChannelGroup::getGroup(int index, SKChannelGroup** group) {
  if (!group) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *group = nullptr;
  if (index < 0 || index >= mNumChildren) return SK_ERR_INVALID_PARAM;
  *group = mChildren[index];
  return SK_OK;
}

SKResult SKChannelGroup::getNumChannels(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *count = 0;
  for (int i = 0; i < mSystem->mNumChannels; ++i) {
    const SKSystem::ChannelState& state = mSystem->mChannels[i];
    // Counts only PLAYING slots directly in this group, not in child groups. getChannel uses the
    // same filter, so index 0 to count-1 maps onto these slots in table order.
    if (state.phase == SKSystem::ChannelState::PLAYING && state.group == this) ++*count;
  }
  return SK_OK;
}

SKResult SKChannelGroup::getChannel(int index, SKChannel* channel) {
  if (!channel) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  *channel = SKChannel();
  int seen = 0;
  for (int i = 0; i < mSystem->mNumChannels; ++i) {
    const SKSystem::ChannelState& state = mSystem->mChannels[i];
    if (state.phase != SKSystem::ChannelState::PLAYING || state.group != this) continue;
    // A miss leaves a null handle in *channel and returns SK_ERR_INVALID_PARAM.
    if (seen++ == index) {
      *channel = SKChannel(mSystem, i, state.serial);
      return SK_OK;
    }
  }
  return SK_ERR_INVALID_PARAM;
}

SKResult SKChannelGroup::AppendUnit(SKDSP* dsp) {
  if (!Grow(mUnits, mUnitCapacity, mNumUnits + 1)) return SK_ERR_MEMORY;
  // Detaches the unit from any previous owner after the array has grown, for the same failure
  // reason as AddChild.
  if (dsp->mOwner) dsp->mOwner->RemoveUnit(dsp);
  mUnits[mNumUnits++] = dsp;
  dsp->mOwner = this;
  return SK_OK;
}

void SKChannelGroup::RemoveUnit(SKDSP* dsp) {
  for (int i = 0; i < mNumUnits; ++i) {
    if (mUnits[i] != dsp) continue;
    std::memmove(mUnits + i, mUnits + i + 1, sizeof(SKDSP*) * (mNumUnits - i - 1));
    --mNumUnits;
    dsp->mOwner = nullptr;
    return;
  }
}

SKResult SKChannelGroup::addDSP(SKDSP* dsp) {
  // A unit that heads a group's chain cannot be appended to a chain.
  if (!dsp || dsp->mHeadOf) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> render(mSystem->mRenderLock);
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  return AppendUnit(dsp);
}

SKResult SKChannelGroup::getDSPHead(SKDSP** dsp) {
  if (!dsp) return SK_ERR_INVALID_PARAM;
  *dsp = mHead;
  // Read without the lock; a null head is reported as SK_ERR_NEEDSSOFTWARE.
  return mHead ? SK_OK : SK_ERR_NEEDSSOFTWARE;
}

SKResult SKChannelGroup::setUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult SKChannelGroup::getUserData(void** data) {
  return SKAnswer(data, mUserData);
}

void SKChannelGroup::AddMemoryUsed(SKMemoryTracker& tracker) const {
  // Counts the allocated capacities rather than the used entries, plus the name with its
  // terminator. It also adds one SKDSP for the head unit.
  tracker.Add(SK_MEMBITS_CHANNELGROUP, sizeof(SKChannelGroup) + SKStrLen(mName) + 1 +
                                           sizeof(void*) * (mChildCapacity + mUnitCapacity) +
                                           sizeof(int) * mRenderVoiceCapacity);
  tracker.Add(SK_MEMBITS_DSP, sizeof(SKDSP));
}

SKResult SKChannelGroup::getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used,
                                       SKMemoryTracker* details) {
  // Uses a fresh tracker on each call, so the figures cover this group alone and nothing below it.
  SKMemoryTracker tracker;
  AddMemoryUsed(tracker);
  if (used) *used = tracker.Total(memoryBits, eventBits);
  if (details) *details = tracker;
  return SK_OK;
}
