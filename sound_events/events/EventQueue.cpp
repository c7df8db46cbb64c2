/*
 * Keeps a doubly linked list of entries in which only the head plays. Update takes the elapsed
 * milliseconds and steps the ducking ramps, counts down the expiry of waiting entries, finishes
 * the head once its instance stops or is interrupted, and then starts the next head when its start
 * delay runs out. Add orders entries by descending priority behind whatever plays, and an
 * interrupting entry goes straight behind the head. Each start and finish turns the ducked
 * categories' ramps around, and the user callback hears before-start, started, finished and
 * expired moments. Removing an entry frees it.
 */
#include "EventQueue.h"

#include "Event.h"
#include "EventCategory.h"
#include "EventGroup.h"
#include "EventHandle.h"
#include "EventSystem.h"
#include "SKMemory.h"

namespace {

constexpr uint32_t kPlayingState = 0x8;
constexpr uint32_t kPaused = 0x1;

}  // namespace

// Entries.

SKResult EventQueueEntry::Release() {
  // Unlinking first keeps the queue's head and tail valid; after this the entry is freed, so
  // callers must not touch the pointer again.
  if (mQueue) mQueue->Unlink(this);
  SKDelete(this);
  return SK_OK;
}

SKResult EventQueueEntry::SetEvent(uint32_t handle) {
  if (!handle) return SK_ERR_INVALID_PARAM;
  mEvent = handle;
  return SK_OK;
}

SKResult EventQueueEntry::GetEvent(uint32_t* handle) const {
  return SKAnswer(handle, mEvent);
}

SKResult EventQueueEntry::GetStartedInstance(uint32_t* handle) const {
  return SKAnswer(handle, mInstance);
}

SKResult EventQueueEntry::SetPriority(uint8_t priority) {
  mPriority = priority;
  return SK_OK;
}

SKResult EventQueueEntry::GetPriority(uint8_t* priority) const {
  return SKAnswer(priority, mPriority);
}

SKResult EventQueueEntry::SetExpiryTime(int32_t milliseconds) {
  mExpiry = milliseconds;
  return SK_OK;
}

SKResult EventQueueEntry::GetExpiryTime(int32_t* milliseconds) const {
  return SKAnswer(milliseconds, mExpiry);
}

SKResult EventQueueEntry::SetStartDelay(int32_t milliseconds) {
  mDelay = milliseconds;
  return SK_OK;
}

SKResult EventQueueEntry::GetStartDelay(int32_t* milliseconds) const {
  return SKAnswer(milliseconds, mDelay);
}

SKResult EventQueueEntry::SetInterrupt(bool interrupt) {
  mFlags = interrupt ? mFlags | FLAG_INTERRUPTS : mFlags & ~FLAG_INTERRUPTS;
  return SK_OK;
}

SKResult EventQueueEntry::GetInterrupt(bool* interrupt) const {
  if (!interrupt) return SK_ERR_INVALID_PARAM;
  *interrupt = mFlags & FLAG_INTERRUPTS;
  return SK_OK;
}

SKResult EventQueueEntry::SetUserValue(void* value) {
  mUserValue = value;
  return SK_OK;
}

SKResult EventQueueEntry::GetUserValue(void** value) const {
  return SKAnswer(value, mUserValue);
}

// Entries and queues own no tracked memory.
SKResult EventQueueEntry::GetMemoryInfo(unsigned int* used) const {
  if (used) *used = 0;
  return SK_OK;
}

// Queues.

void EventQueue::Unlink(EventQueueEntry* entry) {
  (entry->mPrev ? entry->mPrev->mNext : mHead) = entry->mNext;
  (entry->mNext ? entry->mNext->mPrev : mTail) = entry->mPrev;
  entry->mPrev = entry->mNext = nullptr;
  entry->mQueue = nullptr;
}

// Links `entry` after `after`, or at the front when `after` is null.
void EventQueue::InsertAfter(EventQueueEntry* entry, EventQueueEntry* after) {
  entry->mQueue = this;
  entry->mPrev = after;
  entry->mNext = after ? after->mNext : mHead;
  (entry->mNext ? entry->mNext->mPrev : mTail) = entry;
  (after ? after->mNext : mHead) = entry;
}

SKResult EventQueue::Release() {
  SKResult result = Clear(true);
  if (result != SK_OK) return result;
  while (mDucking) {
    Ducking* next = mDucking->next;
    SKFree(mDucking);
    mDucking = next;
  }
  if (mSystemLink.mList) mSystemLink.mList->Remove(mSystemLink);
  SKDelete(this);
  return SK_OK;
}

SKResult EventQueue::Add(EventQueueEntry* entry, bool allowDuplicates) {
  if (!entry || entry->mQueue) return SK_ERR_INVALID_PARAM;
  if (!allowDuplicates) {
    for (EventQueueEntry* e = mHead; e; e = e->mNext) {
      // When duplicates are refused, an entry whose event is already queued is not linked, and the
      // call still answers SK_OK.
      if (e->mEvent == entry->mEvent) return SK_OK;
    }
  }
  // An interrupter gets the top priority and marks the current head so that Update ends it,
  // playing or not. It goes in second place, or first in an empty queue.
  if (entry->mFlags & EventQueueEntry::FLAG_INTERRUPTS) {
    entry->mPriority = EventQueueEntry::kInterruptPriority;
    if (mHead) mHead->mFlags |= EventQueueEntry::FLAG_INTERRUPTED;
    InsertAfter(entry, mHead);
    return SK_OK;
  }
  EventQueueEntry* before = mHead;
  while (before && (before->mPriority >= entry->mPriority || before->IsPlaying())) before = before->mNext;
  InsertAfter(entry, before ? before->mPrev : mTail);
  return SK_OK;
}

SKResult EventQueue::Remove(EventQueueEntry* entry) {
  if (!entry || entry->mQueue != this) return SK_ERR_INVALID_PARAM;
  return entry->Release();
}

SKResult EventQueue::RemoveHead() {
  return mHead ? mHead->Release() : SK_OK;
}

SKResult EventQueue::Clear(bool stopPlaying) {
  while (mHead) {
    // With false, an instance that has already started keeps playing after its entry is freed.
    if (stopPlaying && mHead->mInstance) EventHandle::Stop(mHead->mInstance, true);
    SKResult result = Remove(mHead);
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

SKResult EventQueue::FindFirstEntry(EventQueueEntry** entry) const {
  return SKAnswer(entry, mHead);
}

SKResult EventQueue::FindNextEntry(EventQueueEntry* after, EventQueueEntry** entry) const {
  if (!entry || !after || after->mQueue != this) return SK_ERR_INVALID_PARAM;
  *entry = after->mNext;
  return SK_OK;
}

SKResult EventQueue::SetPaused(bool paused) {
  if (paused == static_cast<bool>(mFlags & kPaused)) return SK_OK;
  mFlags = paused ? mFlags | kPaused : mFlags & ~kPaused;
  if (!mHead || !mHead->IsPlaying()) return SK_OK;
  // An instance that is gone ends its entry; other failures of the pause are ignored.
  if (EventHandle::SetPaused(mHead->mInstance, paused) == SK_ERR_INVALID_HANDLE) return Remove(mHead);
  return SK_OK;
}

SKResult EventQueue::GetPaused(bool* paused) const {
  if (!paused) return SK_ERR_INVALID_PARAM;
  *paused = mFlags & kPaused;
  return SK_OK;
}

SKResult EventQueue::IncludeDuckingCategory(EventCategory* category, float ducked, float normal, uint32_t duckTime,
                                            uint32_t unduckTime) {
  // The ducked volume must lie below the normal one, because the ramps interpolate across normal
  // minus ducked. A new record starts at NORMAL with no ramp running and joins the end of the
  // list.
  if (!category || ducked >= normal) return SK_ERR_INVALID_PARAM;
  Ducking* record = static_cast<Ducking*>(SKCalloc(sizeof(Ducking)));
  if (!record) return SK_ERR_MEMORY;
  *record = {category, ducked, normal, duckTime, unduckTime, 0, Ducking::NORMAL, nullptr};
  Ducking** last = &mDucking;
  while (*last) last = &(*last)->next;
  *last = record;
  return SK_OK;
}

SKResult EventQueue::SetCallback(Callback callback, void* userData) {
  mCallback = callback;
  mCallbackData = userData;
  return SK_OK;
}

SKResult EventQueue::SetUserValue(void* value) {
  mUserValue = value;
  return SK_OK;
}

SKResult EventQueue::GetUserValue(void** value) const {
  return SKAnswer(value, mUserValue);
}

SKResult EventQueue::GetMemoryInfo(unsigned int* used) const {
  if (used) *used = 0;
  return SK_OK;
}

SKResult EventQueue::Invoke(int type, EventQueueEntry* entry) {
  return mCallback ? mCallback(type, this, entry, mCallbackData) : SK_OK;
}

// Ducking ramps. A ramp reversed part-way goes on from the volume it reached.

void EventQueue::StartDucking() {
  for (Ducking* d = mDucking; d; d = d->next) {
    // Only records at rest at normal, or on their way back, start a ramp; records already ducked
    // or ducking are left alone.
    if (d->State() != Ducking::NORMAL && d->State() != Ducking::UNDUCKING) continue;
    uint32_t remaining = d->duckTime;
    // Reversing part-way: with duckTime 400, unduckTime 200 and 50 ms of the unduck left, the
    // volume stands three quarters of the way back. The duck then gets 400 × (1 − 50/200) = 300 ms
    // left, which StepDucking maps to the same volume.
    if (d->State() == Ducking::UNDUCKING && d->unduckTime)
      remaining = static_cast<uint32_t>(d->duckTime * (1.0 - static_cast<double>(d->remaining) / d->unduckTime));
    // A zero ramp time leaves 1 ms so the record is not skipped as idle. StepDucking(0) then
    // applies the end volume at once, and the next step with any elapsed time sets the end state.
    d->remaining = d->duckTime ? remaining : 1;
    d->SetState(Ducking::DUCKING);
  }
}

void EventQueue::StopDucking() {
  for (Ducking* d = mDucking; d; d = d->next) {
    if (d->State() != Ducking::DUCKED && d->State() != Ducking::DUCKING) continue;
    uint32_t remaining = d->unduckTime;
    if (d->State() == Ducking::DUCKING && d->duckTime)
      remaining = static_cast<uint32_t>(d->unduckTime * (1.0 - static_cast<double>(d->remaining) / d->duckTime));
    d->remaining = d->unduckTime ? remaining : 1;
    d->SetState(Ducking::UNDUCKING);
  }
}

SKResult EventQueue::StepDucking(uint32_t elapsed) {
  for (Ducking* d = mDucking; d; d = d->next) {
    if (!d->remaining) continue;
    bool ducking = d->State() == Ducking::DUCKING;
    if (elapsed >= d->remaining) {
      SKResult result = d->category->SetVolume(ducking ? d->ducked : d->normal);
      if (result != SK_OK) return result;
      d->remaining = 0;
      d->SetState(ducking ? Ducking::DUCKED : Ducking::NORMAL);
      continue;
    }
    d->remaining -= elapsed;
    float span = d->normal - d->ducked;
    double volume;
    // Ducking runs the volume from normal down as remaining falls, and unducking runs it from
    // ducked up. Example: ducked 0.2, normal 1.0, duckTime 400 and 100 ms left give 0.2 + 100/400
    // × 0.8 = 0.4.
    if (ducking)
      volume = d->duckTime ? d->ducked + static_cast<double>(d->remaining) / d->duckTime * span : d->ducked;
    else if (d->State() == Ducking::UNDUCKING)
      volume = d->unduckTime ? d->ducked + (1.0 - static_cast<double>(d->remaining) / d->unduckTime) * span : d->normal;
    else
      continue;
    SKResult result = d->category->SetVolume(static_cast<float>(volume));
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

// The update.

SKResult EventQueue::Expire(uint32_t elapsed) {
  for (EventQueueEntry* e = mHead; e;) {
    EventQueueEntry* next = e->mNext;
    // Only waiting entries with an expiry other than -1 age, and the expired callback's answer is
    // not checked before removal. Example: an expiry of 50 with two 25 ms steps gives 25, then
    // removal.
    if (!e->IsPlaying() && e->mExpiry != -1) {
      if (elapsed < static_cast<uint32_t>(e->mExpiry)) {
        e->mExpiry -= static_cast<int32_t>(elapsed);
      } else {
        Invoke(CALLBACK_EXPIRED, e);
        SKResult result = Remove(e);
        if (result != SK_OK) return result;
      }
    }
    e = next;
  }
  return SK_OK;
}

SKResult EventQueue::FinishHead(EventQueueEntry* head) {
  // An interrupted head has its instance stopped and is finished at once. Any other head stays
  // while its instance reports the kPlayingState bit, and a failed query counts as finished.
  if (head->mFlags & EventQueueEntry::FLAG_INTERRUPTED) {
    if (head->mInstance) EventHandle::Stop(head->mInstance, false);
  } else {
    uint32_t state = 0;
    if (EventHandle::GetPlayState(head->mInstance, &state) == SK_OK && (state & kPlayingState)) return SK_OK;
  }
  SKResult result = Invoke(CALLBACK_FINISHED, head);
  if (result != SK_OK) return result;
  if ((result = Remove(head)) != SK_OK) return result;
  // After the head leaves, every ducked category starts back toward normal, and StepDucking(0)
  // applies the first volumes at once.
  StopDucking();
  return StepDucking(0);
}

SKResult EventQueue::StartHead(EventQueueEntry* head, uint32_t elapsed) {
  // The start delay counts down across updates, and the entry starts on the update in which it
  // runs out. Example: a 100 ms delay with 30 ms steps leaves 70, 40 and 10, then starts.
  if (head->mDelay > 0 && static_cast<uint32_t>(head->mDelay) > elapsed) {
    head->mDelay -= static_cast<int32_t>(elapsed);
    return SK_OK;
  }
  head->mDelay = 0;
  SKResult result = Invoke(CALLBACK_BEFORE_START, head);
  if (result != SK_OK) return result;
  uint32_t handle = 0;
  Event* event = nullptr;
  int index = -1;
  uint32_t instance = 0;
  // The entry holds a template handle. The instance comes from the template's group by the
  // template's index and takes the template's callback.
  if ((result = head->GetEvent(&handle)) != SK_OK) return result;
  if ((result = EventHandle::Resolve(handle, &event)) != SK_OK) return result;
  if ((result = event->GetInfo(&index, nullptr, nullptr)) != SK_OK) return result;
  if (!event->Group()) return SK_ERR_INVALID_PARAM;
  if ((result = event->Group()->GetEventByIndex(index, 0, &instance)) != SK_OK) return result;
  if ((result = EventHandle::SetCallback(instance, event->Callback(), event->CallbackData())) != SK_OK) return result;
  head->mInstance = instance;
  if ((result = Invoke(CALLBACK_STARTED, head)) != SK_OK) return result;
  head->mExpiry = -1;
  head->mFlags |= EventQueueEntry::FLAG_PLAYING;
  StartDucking();
  if ((result = EventHandle::Start(instance)) != SK_OK) return result;
  return StepDucking(0);
}

SKResult EventQueue::Update(uint32_t elapsed) {
  SKResult result = StepDucking(elapsed);
  // Ramps keep stepping while the queue is paused, but expiry, finishing and starting wait.
  if (result != SK_OK || (mFlags & kPaused)) return result;
  if ((result = Expire(elapsed)) != SK_OK) return result;
  EventQueueEntry* head = mHead;
  if (head && (head->mFlags & (EventQueueEntry::FLAG_PLAYING | EventQueueEntry::FLAG_INTERRUPTED))) {
    // If the head is still playing, or finishing failed, nothing new starts in this update; a head
    // that has left lets the next entry start in the same call.
    if ((result = FinishHead(head)) != SK_OK || mHead == head) return result;
  }
  head = mHead;
  return head && !head->IsPlaying() ? StartHead(head, elapsed) : SK_OK;
}
