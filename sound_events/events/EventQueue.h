#ifndef EVENTQUEUE_H
#define EVENTQUEUE_H

// Queues of events that play one after another: each entry has a priority,
// an expiry time and a start delay and may interrupt the entry that plays;
// categories are ducked along a ramp while the queue plays something. The
// event system makes queues and entries and updates every queue with the
// elapsed time.

#include "SKTypes.h"
#include "USLeanList.h"

#include <cstdint>

class EventCategory;
class EventQueue;

class EventQueueEntry {
 public:
  enum : uint8_t { FLAG_PLAYING = 0x1, FLAG_INTERRUPTS = 0x2, FLAG_INTERRUPTED = 0x4 };
  static constexpr uint8_t kDefaultPriority = 128;
  static constexpr uint8_t kInterruptPriority = 255;

  // Unlinks the entry from its queue and frees it.
  SKResult Release();
  SKResult GetEvent(uint32_t* handle) const;
  SKResult GetStartedInstance(uint32_t* handle) const;
  SKResult SetPriority(uint8_t priority);
  SKResult GetPriority(uint8_t* priority) const;
  SKResult SetExpiryTime(int32_t milliseconds);
  SKResult GetExpiryTime(int32_t* milliseconds) const;
  SKResult SetStartDelay(int32_t milliseconds);
  SKResult GetStartDelay(int32_t* milliseconds) const;
  SKResult SetInterrupt(bool interrupt);
  SKResult GetInterrupt(bool* interrupt) const;
  SKResult SetUserValue(void* value);
  SKResult GetUserValue(void** value) const;
  SKResult GetMemoryInfo(unsigned int* used) const;

  // The queued event: a template handle (null is refused).
  SKResult SetEvent(uint32_t handle);
  bool IsPlaying() const { return mFlags & FLAG_PLAYING; }
  EventQueue* Queue() const { return mQueue; }

 private:
  friend class EventQueue;
  EventQueue* mQueue = nullptr;
  EventQueueEntry* mPrev = nullptr;
  EventQueueEntry* mNext = nullptr;
  void* mUserValue = nullptr;
  uint32_t mEvent = 0;
  uint32_t mInstance = 0;
  uint8_t mFlags = 0;
  uint8_t mPriority = kDefaultPriority;
  int32_t mExpiry = -1;
  int32_t mDelay = 0;
};

class EventQueue {
 public:
  enum CallbackType { CALLBACK_BEFORE_START, CALLBACK_STARTED, CALLBACK_FINISHED, CALLBACK_EXPIRED };
  typedef SKResult (*Callback)(int type, EventQueue* queue, EventQueueEntry* entry, void* userData);

  // One category ducked while an entry plays.
  struct Ducking {
    enum State : uint16_t { NORMAL = 0, DUCKED = 1, UNDUCKING = 2, DUCKING = 3 };
    EventCategory* category;
    float ducked;
    float normal;
    uint32_t duckTime;
    uint32_t unduckTime;
    uint32_t remaining;
    uint16_t state;
    Ducking* next;
    int State() const { return state & 3; }
    void SetState(int s) { state = static_cast<uint16_t>((state & ~3) | s); }
  };

  // Clears the queue, stopping what plays, and frees it.
  SKResult Release();
  SKResult Add(EventQueueEntry* entry, bool allowDuplicates);
  SKResult Remove(EventQueueEntry* entry);
  SKResult RemoveHead();
  SKResult Clear(bool stopPlaying);
  SKResult FindFirstEntry(EventQueueEntry** entry) const;
  SKResult FindNextEntry(EventQueueEntry* after, EventQueueEntry** entry) const;
  SKResult SetPaused(bool paused);
  SKResult GetPaused(bool* paused) const;
  SKResult IncludeDuckingCategory(EventCategory* category, float ducked, float normal, uint32_t duckTime,
                                  uint32_t unduckTime);
  SKResult ExcludeDuckingCategory(EventCategory*) { return SK_OK; }
  SKResult SetCallback(Callback callback, void* userData);
  SKResult SetUserValue(void* value);
  SKResult GetUserValue(void** value) const;
  SKResult GetMemoryInfo(unsigned int* used) const;
  SKResult Update(uint32_t elapsed);

  const Ducking* FirstDucking() const { return mDucking; }
  USLeanLink mSystemLink{this};

 private:
  friend class EventQueueEntry;
  void Unlink(EventQueueEntry* entry);
  void InsertAfter(EventQueueEntry* entry, EventQueueEntry* after);
  void StartDucking();
  void StopDucking();
  SKResult StepDucking(uint32_t elapsed);
  SKResult Expire(uint32_t elapsed);
  SKResult FinishHead(EventQueueEntry* head);
  SKResult StartHead(EventQueueEntry* head, uint32_t elapsed);
  SKResult Invoke(int type, EventQueueEntry* entry);

  void* mUserValue = nullptr;
  EventQueueEntry* mHead = nullptr;
  EventQueueEntry* mTail = nullptr;
  Callback mCallback = nullptr;
  void* mCallbackData = nullptr;
  uint32_t mFlags = 0;
  Ducking* mDucking = nullptr;
};

#endif
