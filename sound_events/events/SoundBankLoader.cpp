/*
 * Runs bank loads on the kit's loader threads. Each request comes from a fixed pool built on the
 * first Queue call and moves from the free list to one of kQueues queues. The thread of that queue
 * serves it in Serve without holding the lock, reports the result to the waiting event or group,
 * and returns it to the free list in Finish. All lists and the stop and running fields are shared
 * through one mutex. Shutdown sets stop, waits until no Serve call runs, fails what is still
 * queued, and frees the pool; a later Queue builds the pool again.
 */
#include "SoundBankLoader.h"

#include "Event.h"
#include "EventGroup.h"
#include "EventSystem.h"
#include "SKMemory.h"
#include "SKSystem.h"
#include "SoundBank.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// One queued load. list is a heap copy owned by the request while it is queued, and inProgress
// marks the request a thread has taken, so no other pass takes it and CancelProject leaves it
// alone.
struct Request {
  USLeanLink link{this};
  SoundBank* bank = nullptr;
  int kind = 0;
  bool inProgress = false;
  Event* event = nullptr;
  EventGroup* group = nullptr;
  uint32_t instanceMode = 0;
  uint32_t loadFlags = 0;
  int32_t* list = nullptr;
  int count = 0;
  SKAsyncOp op;
};

constexpr int kDefaultPool = 64;

struct LoaderState {
  std::mutex lock;
  Request* pool = nullptr;
  int poolSize = 0;
  USLeanList free;
  USLeanList queues[SoundBankLoader::kQueues];
  SKLoaderThread* threads[SoundBankLoader::kQueues] = {};
  int stop = 0;
  int running = 0;
};

// The state is never deleted, so loader threads that still run after every event system has gone
// away still find a live lock.
LoaderState& State() {
  static LoaderState* state = new LoaderState;  // outlives every event system
  return *state;
}

// Two empty lists are equal without comparing memory, so a null list also matches a request with
// count 0.
bool SameList(const Request& r, const int32_t* list, int count) {
  return r.count == count && (!count || std::memcmp(r.list, list, sizeof(int32_t) * count) == 0);
}

// Tells the waiting event or group how the load ended (on any thread).
void Report(Request& r, SKResult result) {
  if (result != SK_OK) {
    auto fail = [&r, result](Event* event) {
      int index = event->FindBankIndex(r.bank);
      if (index >= 0) event->SetBankOpen(index, false);
      event->SetLoadResult(result);
    };
    // An event instance reports through its template, so every instance of that event sees the
    // failure.
    if (r.event) fail(r.event->TemplateOf() ? r.event->TemplateOf() : r.event);
    if (r.group) ForEachLinked<Event>(r.group->Events(), fail);
  }
  EventGroup* group = r.group ? r.group : (r.event ? r.event->Group() : nullptr);
  if (group) {
    if (result != SK_OK) group->SetLoadError(result);
    // Always decrements, on success or failure, matching the AddLoading(1) in Queue; the group
    // stays counted as loading until every request for it has reported.
    group->AddLoading(-1);
  }
}

// Under the lock: the request leaves its queue for the free list.
void Finish(LoaderState& state, Request* r, int queue) {
  // The event's bank-loading flag is cleared only when no other stream request for the same bank,
  // event and group is still in this queue; otherwise the next one would run with the flag already
  // clear.
  if (r->kind == SoundBankLoader::KIND_STREAM && r->event) {
    bool another = false;
    for (USLeanLink* link = state.queues[queue].mHead; link && !another; link = link->mNext) {
      auto* other = static_cast<Request*>(link->mData);
      another = other != r && other->kind == r->kind && other->bank == r->bank && other->event == r->event &&
                other->group == r->group;
    }
    int index = r->event->FindBankIndex(r->bank);
    if (!another && index >= 0) r->event->SetBankLoading(index, false);
  }
  SKFree(r->list);
  r->list = nullptr;
  r->inProgress = false;
  state.queues[queue].Remove(r->link);
  state.free.PushBack(r->link);
}

SKResult Run(Request& r) {
  // The bank is called with LOAD_QUEUED cleared, and stream opens get SK_NONBLOCKING.
  uint32_t flags = r.loadFlags & ~SoundBankLoader::LOAD_QUEUED;
  if (r.kind == SoundBankLoader::KIND_STREAM)
    return r.bank->Load(r.instanceMode | SK_NONBLOCKING, flags, r.event, r.group, &r.op);
  if (r.event || r.group) return r.bank->LoadEventSubsounds(flags, r.event, r.group, &r.op);
  return r.bank->LoadSubsounds(flags, r.list, r.count, &r.op);
}

void Serve(void* data) {
  // The queue index travels in the callback pointer that Start packed.
  int queue = static_cast<int>(reinterpret_cast<intptr_t>(data));
  LoaderState& state = State();
  std::unique_lock<std::mutex> lock(state.lock);
  ++state.running;
  while (!state.stop) {
    Request* r = nullptr;
    for (USLeanLink* link = state.queues[queue].mHead; link && !r; link = link->mNext) {
      if (!static_cast<Request*>(link->mData)->inProgress) r = static_cast<Request*>(link->mData);
    }
    // Serve returns once its queue has no request that is not in progress; Queue wakes the thread
    // again for the next one.
    if (!r) break;
    r->inProgress = true;
    lock.unlock();
    SKResult result = Run(*r);
    // Report runs before Finish and outside the lock, so reporting never holds the loader lock.
    Report(*r, result);
    lock.lock();
    Finish(state, r, queue);
  }
  // Sets 2 so that a stop request can tell that a thread has seen it.
  if (state.stop) state.stop = 2;
  --state.running;
}

SKResult Start(LoaderState& state, int queue) {
  // The pool is built once and sized from the advanced settings (default 64); each slot is made
  // with placement new and destroyed one by one in Shutdown.
  if (!state.pool) {
    SKAdvancedSettings settings;
    EventSystem::Instance()->LowLevelSystem()->getAdvancedSettings(&settings);
    int size = settings.loaderRequestPoolSize > 0 ? settings.loaderRequestPoolSize : kDefaultPool;
    state.pool = static_cast<Request*>(SKAlloc(sizeof(Request) * size));
    if (!state.pool) return SK_ERR_MEMORY;
    for (int i = 0; i < size; ++i) state.free.PushBack((new (&state.pool[i]) Request())->link);
    state.poolSize = size;
    // Clears a stop left by an earlier Shutdown, so a restarted loader serves again.
    state.stop = 0;
  }
  if (!state.threads[queue]) {
    SKLoaderThread* thread = nullptr;
    SKResult result = EventSystem::Instance()->LowLevelSystem()->getLoaderThread(queue, &thread);
    if (result != SK_OK) return result;
    // The thread is asked for once per queue; later calls reuse it.
    thread->setCallback(Serve, reinterpret_cast<void*>(static_cast<intptr_t>(queue)));
    state.threads[queue] = thread;
  }
  return SK_OK;
}

}  // namespace

// The lowest set flag wins: 0x30000 selects queue 1, and no flag selects queue 0.
int SoundBankLoader::QueueOf(uint32_t loadFlags) {
  static const uint32_t kFlags[] = {0x10000, 0x20000, 0x40000, 0x80000};
  for (int i = 0; i < 4; ++i) {
    if (loadFlags & kFlags[i]) return i + 1;
  }
  return 0;
}

SKResult SoundBankLoader::Queue(SoundBank* bank, int kind, Event* event, EventGroup* group, uint32_t instanceMode,
                                uint32_t loadFlags, const int32_t* list, int count) {
  LoaderState& state = State();
  int queue = QueueOf(loadFlags);
  std::unique_lock<std::mutex> lock(state.lock);
  SKResult result = Start(state, queue);
  if (result != SK_OK) return result;
  // A stream request needs an event that uses this bank, because the bank-loading flag is kept by
  // the bank's index in that event.
  if (kind == KIND_STREAM && (!event || event->FindBankIndex(bank) < 0)) return SK_ERR_INVALID_PARAM;
  if (kind == KIND_SUBSOUNDS) {
    // An identical subsound request that is still waiting makes this one redundant; it succeeds
    // without being queued and without raising any loading count.
    for (USLeanLink* link = state.queues[queue].mHead; link; link = link->mNext) {
      auto* other = static_cast<Request*>(link->mData);
      if (!other->inProgress && other->kind == kind && other->bank == bank && other->event == event &&
          other->group == group && other->loadFlags == loadFlags && SameList(*other, list, count))
        return SK_OK;
    }
  }
  // With every slot in use, polls every 10 ms until a request is finished; once a shutdown has
  // begun it gives up instead.
  while (!state.free.mHead) {
    if (state.stop) return SK_ERR_FILE_DISKEJECTED;
    lock.unlock();
    SKSleep(10);
    lock.lock();
  }
  auto* r = static_cast<Request*>(state.free.mHead->mData);
  state.free.Remove(r->link);
  r->bank = bank;
  r->kind = kind;
  r->event = event;
  r->group = group;
  r->instanceMode = instanceMode;
  r->loadFlags = loadFlags;
  r->count = 0;
  r->op.Reset();
  if (count > 0 && list) {
    r->list = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * count));
    // On allocation failure the slot goes back to the free list before anything has been marked as
    // loading.
    if (!r->list) {
      state.free.PushBack(r->link);
      return SK_ERR_MEMORY;
    }
    std::memcpy(r->list, list, sizeof(int32_t) * count);
    r->count = count;
  }
  if (kind == KIND_STREAM) event->SetBankLoading(event->FindBankIndex(bank), true);
  EventGroup* waiting = group ? group : (event ? event->Group() : nullptr);
  if (waiting) waiting->AddLoading(1);
  state.queues[queue].PushBack(r->link);
  SKLoaderThread* thread = state.threads[queue];
  lock.unlock();
  // The thread is woken after the lock is released, so Serve can take the lock at once.
  return thread->wake();
}

bool SoundBankLoader::IsLoading(SoundBank* const* banks, int count, bool cancel) {
  LoaderState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  bool found = false;
  for (USLeanList& queue : state.queues) {
    for (USLeanLink* link = queue.mHead; link; link = link->mNext) {
      auto* r = static_cast<Request*>(link->mData);
      // A null bank array matches every request; requests in progress count as matches too.
      bool match = !banks;
      for (int i = 0; i < count && !match; ++i) match = banks[i] == r->bank;
      if (!match) continue;
      if (!cancel) return true;
      // Cancelling only signals each matching request's async operation; the request stays queued
      // until its thread finishes it.
      r->op.Cancel();
      found = true;
    }
  }
  return found;
}

void SoundBankLoader::CancelProject(EventProject* project) {
  LoaderState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  for (int queue = 0; queue < kQueues; ++queue) {
    ForEachLinked<Request>(state.queues[queue], [&](Request* r) {
      // Running requests are skipped, since their thread still uses them; they finish on their
      // own.
      if (r->inProgress || r->bank->Project() != project) return;
      Report(*r, SK_ERR_FILE_DISKEJECTED);
      Finish(state, r, queue);
    });
  }
}

void SoundBankLoader::WaitForBanks(SoundBank* const* banks, int count) {
  while (IsLoading(banks, count, true)) SKSleep(2);
}

void SoundBankLoader::Shutdown() {
  LoaderState& state = State();
  std::unique_lock<std::mutex> lock(state.lock);
  if (!state.pool) return;
  state.stop = 1;
  // Waits until no Serve call runs, so no thread touches a request while the queues are drained.
  while (state.running) {
    lock.unlock();
    SKSleep(1);
    lock.lock();
  }
  for (int queue = 0; queue < kQueues; ++queue) {
    ForEachLinked<Request>(state.queues[queue], [&](Request* r) {
      Report(*r, SK_ERR_FILE_DISKEJECTED);
      Finish(state, r, queue);
    });
    // With its callback removed, a queue's thread no longer serves; Start asks for the thread
    // again after a restart.
    if (state.threads[queue]) state.threads[queue]->setCallback(nullptr, nullptr);
    state.threads[queue] = nullptr;
  }
  state.free.Clear();
  for (int i = 0; i < state.poolSize; ++i) state.pool[i].~Request();
  SKFree(state.pool);
  state.pool = nullptr;
  state.poolSize = 0;
}

int SoundBankLoader::QueuedCount(int queue) {
  LoaderState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  // Out-of-range indices report 0 instead of failing.
  return queue >= 0 && queue < kQueues ? static_cast<int>(state.queues[queue].mCount) : 0;
}
