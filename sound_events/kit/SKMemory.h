#ifndef SKMEMORY_H
#define SKMEMORY_H

// The kit's process services: its memory (optionally inside one block the
// caller hands over), memory statistics and the memory tracker, the
// millisecond clock, sleeping, critical sections, text helpers and the
// cancel token of asynchronous opens.

#include "SKTypes.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

// Makes the kit allocate inside [block, block + size) from now on. Refused
// with SK_ERR_INITIALIZED while kit memory is in use, SK_ERR_INVALID_PARAM for
// a null or tiny block. Without a call the kit uses the C heap.
SKResult SKMemoryInitialize(void* block, unsigned int size);
// Returns the kit to the C heap; refused while memory from the block is in use.
SKResult SKMemoryRelease();
// Bytes the kit holds now and at most since the start (or since the reset).
SKResult SKMemoryGetStats(int* current, int* peak, bool blocking = true);
void SKMemoryResetPeak();
// How often an allocation failed since the start; the system reports new
// failures through its callback (SK_SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED).
unsigned int SKMemoryFailureCount();

// Kit memory. Null when out of memory.
void* SKAlloc(size_t bytes);
void* SKCalloc(size_t bytes);
void* SKRealloc(void* block, size_t bytes);
void SKFree(void* block);

// Constructs a kit object in kit memory; null when out of memory.
template <typename T, typename... Args>
T* SKNew(Args&&... args) {
  void* memory = SKAlloc(sizeof(T));
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void SKDelete(T* object) {
  if (!object) return;
  object->~T();
  SKFree(object);
}

// Sums memory by category bits: kit categories (SK_MEMBITS_*) and the
// categories of the event system built on the kit, kept apart.
class SKMemoryTracker {
 public:
  void Add(uint32_t bits, size_t bytes) { AddTo(mKitBytes, bits, bytes); }
  void AddEvent(uint32_t bits, size_t bytes) { AddTo(mEventBytes, bits, bytes); }
  // Bytes of every category in either mask.
  unsigned int Total(uint32_t kitBits, uint32_t eventBits) const;
  unsigned int Bytes(int kitBit) const { return mKitBytes[kitBit]; }
  unsigned int EventBytes(int eventBit) const { return mEventBytes[eventBit]; }
  void Clear();

 private:
  static void AddTo(unsigned int* table, uint32_t bits, size_t bytes);
  unsigned int mKitBytes[32] = {};
  unsigned int mEventBytes[32] = {};
};

// The memory info of one object of the event system: its counted marks
// cleared, then every part counted once.
template <typename T>
SKResult SKReportMemory(T& object, uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details) {
  SKMemoryTracker tracker;
  object.AccountMemory(nullptr);
  object.AccountMemory(&tracker);
  if (details) *details = tracker;
  if (used) *used = tracker.Total(kitBits, eventBits);
  return SK_OK;
}

// Milliseconds of a monotonic clock (wraps after 49 days).
unsigned int SKGetMilliseconds();
void SKSleep(unsigned int milliseconds);

// A lock the holding thread may take again.
class SKCriticalSection {
 public:
  void Enter() { mMutex.lock(); }
  void Leave() { mMutex.unlock(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mMutex;
};
SKResult SKCriticalSectionCreate(SKCriticalSection** section);
SKResult SKCriticalSectionFree(SKCriticalSection* section);
// The process-wide section that guards lists shared by every system (codecs).
SKCriticalSection& SKGlobalCriticalSection();

// Text helpers; the duplicate is kit memory (free with SKFree).
size_t SKStrLen(const char* text);
char* SKStrCopy(char* destination, const char* source, size_t capacity);
int SKStrCmp(const char* a, const char* b);
int SKStrICmp(const char* a, const char* b);  // ignoring ASCII case
int SKStrNICmp(const char* a, const char* b, size_t count);
char* SKStrDup(const char* text);

// Cancels the file reads of an asynchronous open or load: once cancelled,
// every read of a file opened with it answers SK_ERR_FILE_DISKEJECTED.
class SKAsyncOp {
 public:
  void Cancel() { mCancelled.store(true); }
  void Reset() { mCancelled.store(false); }
  bool IsCancelled() const { return mCancelled.load(); }

 private:
  std::atomic<bool> mCancelled{false};
};

// Sets up what every system shares (codec registry); idempotent.
SKResult SKPrepareGlobals();

#endif
