#include "USThreadPool.h"

#include "USWorkerLoop.h"
#include "zl_assert.h"

#include <cstdio>
#include <cstring>
#include <mutex>

struct USThreadPool::Job {
  USThreadPoolCallback mCallback;
  void* mData;
  USLeanLink mLink{this};
};

USThreadPool::USThreadPool(uint32_t count, const char* name, bool profile)
    : mProfile(profile), mThreadCount(count) {
  ZL_ASSERT_MSG(!name || ((std::strlen(name) + 4) < kMaxThreadNameLength),
                "!name || ((strlen ( name ) + 4) < kMaxThreadNameLength)");
  bool allocated = mThreads.Init(count);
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
  // Jobs never run belong to nobody else: drop them unrun.
  while (mQueue.mHead) delete static_cast<Job*>(mQueue.mHead->mData);
}

void USThreadPool::PushTask(USThreadPoolCallback callback, void* data) {
  ZL_ASSERT(callback);
  Job* job = new Job{callback, data};
  {
    std::lock_guard<USMutex> lock(mMutex);
    mQueue.PushBack(job->mLink);
  }
  mSemaphore.Signal();
}

void USThreadPool::ProcessAll() {
  RunBatch();
}

void USThreadPool::WorkerMain(void* param, USThread* thread) {
  USThreadPool* self = static_cast<USThreadPool*>(param);
  USRunWorkerLoop(thread, self->mSemaphore, self->mProfile, [self] { self->RunBatch(); });
}

// Every job signalled once; consuming a signal after each job keeps idle
// workers from waking for jobs already taken.
void USThreadPool::RunBatch() {
  while (Job* job = TakeJob()) {
    job->mCallback(this, job->mData);
    delete job;
    mSemaphore.Wait(0);
  }
}

USThreadPool::Job* USThreadPool::TakeJob() {
  std::lock_guard<USMutex> lock(mMutex);
  USLeanLink* head = mQueue.mHead;
  if (!head) return nullptr;
  mQueue.Remove(*head);
  return static_cast<Job*>(head->mData);
}
