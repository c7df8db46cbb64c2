#include "USThreadPool.h"

#include "zl_assert.h"
#include "zl_futex.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// A power of two, like every later capacity, so that an index wraps with a mask.
constexpr uint32_t kFirstQueueCapacity = 256;
// How long a worker out of jobs keeps looking before it sleeps: a few microseconds.
constexpr int kLookSpins = 256;

constexpr uint64_t kLooker = uint64_t(1) << 32;
constexpr uint64_t kSleeper = 1;

uint32_t Lookers(uint64_t idle) {
  return static_cast<uint32_t>(idle >> 32);
}

uint32_t Sleepers(uint64_t idle) {
  return static_cast<uint32_t>(idle);
}

}  // namespace

USThreadPool::USThreadPool(uint32_t count, const char* name, bool profile)
    : mProfile(profile), mThreadCount(count) {
  ZL_ASSERT_MSG(!name || ((std::strlen(name) + 4) < kMaxThreadNameLength),
                "!name || ((strlen ( name ) + 4) < kMaxThreadNameLength)");
  bool allocated = mThreads.Init(count) && mQueue.Init(kFirstQueueCapacity);
  ZL_ASSERT(allocated);
  for (uint32_t i = 0; i < count; ++i) {
    if (name) {
      char threadName[kMaxThreadNameLength];
      std::snprintf(threadName, sizeof(threadName), "%s #%u", name, i);
      mThreads[i].SetName(USHashedString(threadName));
    }
    mThreads[i].Start(&USThreadPool::WorkerMain, this, 0);
  }
}

USThreadPool::~USThreadPool() {
  for (uint32_t i = 0; i < mThreadCount; ++i) mThreads[i].Stop();
  mSemaphore.Signal(mThreadCount);
  for (uint32_t i = 0; i < mThreadCount; ++i) mThreads[i].Join();
  mThreads.Clear();
}

void USThreadPool::PushTask(USThreadPoolCallback callback, void* data) {
  ZL_ASSERT(callback);
  {
    std::lock_guard<USMutex> lock(mMutex);
    uint32_t queued = mQueued.load(std::memory_order_relaxed);
    if (queued == mQueue.Size()) GrowQueue();
    mQueue[(mQueueHead + queued) & (mQueue.Size() - 1)] = Job{callback, data};
    mQueued.store(queued + 1);
  }
  WakeWorkerIfNoneLooks();
}

void USThreadPool::ProcessAll() {
  Job job;
  while (TakeJob(job)) job.mCallback(this, job.mData);
}

// Workers start awake; one that was woken by a push counts as looking already.
void USThreadPool::WorkerMain(void* param, USThread* thread) {
  USThreadPool* self = static_cast<USThreadPool*>(param);
  bool looking = false;
  while (thread->IsStateRunning()) {
    if (self->mProfile) USThread::BeginProfileFrame();
    self->RunJobs(looking);
    if (self->mProfile) USThread::EndProfileFrame();
    looking = self->Rest();
  }
}

// Runs jobs until a spell of looking finds none; returns counted as a sleeper.
void USThreadPool::RunJobs(bool looking) {
  Job job;
  for (;;) {
    if (TakeJob(job)) {
      if (looking) StopLooking();
      looking = false;
      job.mCallback(this, job.mData);
      continue;
    }
    if (!looking) mIdle.fetch_add(kLooker);
    looking = true;
    if (!WaitForQueued()) break;
  }
  mIdle.fetch_add(kSleeper - kLooker);
}

bool USThreadPool::WaitForQueued() {
  for (int spin = 0; spin < kLookSpins; ++spin) {
    if (mQueued.load(std::memory_order_relaxed) > 0) return true;
    zl_cpu_relax();
  }
  return false;
}

// True when the worker slept and was woken by a push (it then counts as
// looking); false when a job came in before it fell asleep.
bool USThreadPool::Rest() {
  if (mQueued.load() > 0 && CancelSleep()) return false;
  mSemaphore.Wait();
  return true;
}

// A pusher that has counted this worker out of the sleepers has signalled, or
// is about to: the worker must then take that signal.
bool USThreadPool::CancelSleep() {
  uint64_t idle = mIdle.load();
  while (Sleepers(idle) > 0) {
    if (mIdle.compare_exchange_weak(idle, idle - kSleeper)) return true;
  }
  return false;
}

// The last worker looking found a job: another one looks for the rest.
void USThreadPool::StopLooking() {
  uint64_t before = mIdle.fetch_sub(kLooker);
  if (Lookers(before) == 1 && mQueued.load() > 0) WakeWorkerIfNoneLooks();
}

// The woken worker counts as looking from here, so that a burst of pushes
// wakes one worker at a time.
void USThreadPool::WakeWorkerIfNoneLooks() {
  uint64_t idle = mIdle.load();
  while (Lookers(idle) == 0 && Sleepers(idle) > 0) {
    if (mIdle.compare_exchange_weak(idle, idle - kSleeper + kLooker)) {
      mSemaphore.Signal();
      return;
    }
  }
}

bool USThreadPool::TakeJob(Job& job) {
  if (mQueued.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<USMutex> lock(mMutex);
  uint32_t queued = mQueued.load(std::memory_order_relaxed);
  if (queued == 0) return false;
  job = mQueue[mQueueHead];
  mQueueHead = (mQueueHead + 1) & (mQueue.Size() - 1);
  mQueued.store(queued - 1, std::memory_order_relaxed);
  return true;
}

// Called full: the jobs that wrapped around move up behind the others.
void USThreadPool::GrowQueue() {
  uint32_t capacity = mQueue.Size();
  ZL_ASSERT_MSG(capacity <= 0x40000000u, "queue capacity");
  mQueue.Resize(capacity * 2);
  ZL_ASSERT_MSG(mQueue.Size() == capacity * 2, "queue capacity");
  for (uint32_t i = 0; i < mQueueHead; ++i) mQueue[capacity + i] = mQueue[i];
}
