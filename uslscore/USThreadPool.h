#ifndef USTHREADPOOL_H
#define USTHREADPOOL_H

#include "USLeanArray.h"
#include "USMutex.h"
#include "USSemaphore.h"
#include "USThread.h"

#include <atomic>
#include <cstdint>

class USThreadPool;

typedef void (*USThreadPoolCallback)(USThreadPool* pool, void* data);

// Worker threads that run {callback, data} jobs in parallel, oldest first.
// Nothing is published: submitters learn of completion by their own means.
// Jobs wait in a ring that grows when full and is kept, so that pushing
// allocates nothing once the pool has seen its busiest moment. A worker that
// runs out of jobs looks for more for a moment before it sleeps; a push wakes
// a sleeper only when no worker is looking, so a stream of small jobs costs
// the pusher no system call.
class USThreadPool {
 public:
  // Workers are named "<name> #<i>" and start at once; a name that leaves no
  // room for the suffix is a fatal assertion.
  USThreadPool(uint32_t count, const char* name, bool profile);
  ~USThreadPool();
  USThreadPool(const USThreadPool&) = delete;
  USThreadPool& operator=(const USThreadPool&) = delete;

  void PushTask(USThreadPoolCallback callback, void* data);
  // Runs queued jobs on the calling thread until the queue is empty.
  void ProcessAll();

  uint32_t GetThreadCount() const { return mThreadCount; }

 private:
  struct Job {
    USThreadPoolCallback mCallback = nullptr;
    void* mData = nullptr;
  };

  static void WorkerMain(void* param, USThread* thread);
  void RunJobs(bool looking);
  bool WaitForQueued();
  bool Rest();
  bool CancelSleep();
  void StopLooking();
  void WakeWorkerIfNoneLooks();
  bool TakeJob(Job& job);
  void GrowQueue();

  bool mProfile;
  USLeanArray<USThread> mThreads;
  uint32_t mThreadCount;
  USMutex mMutex;
  USLeanArray<Job> mQueue;
  uint32_t mQueueHead = 0;
  // Written under the mutex; read without it by workers looking for a job.
  std::atomic<uint32_t> mQueued{0};
  // Workers looking for a job (high half) and workers asleep or about to
  // sleep (low half); on a line of its own, as workers change it often.
  alignas(64) std::atomic<uint64_t> mIdle{0};
  // One signal per sleeper woken.
  alignas(64) USSemaphore mSemaphore;
};

#endif
