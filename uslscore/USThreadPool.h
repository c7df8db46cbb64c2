#ifndef USTHREADPOOL_H
#define USTHREADPOOL_H

#include "USLeanArray.h"
#include "USLeanList.h"
#include "USMutex.h"
#include "USSemaphore.h"
#include "USThread.h"

#include <cstdint>

class USThreadPool;

typedef void (*USThreadPoolCallback)(USThreadPool* pool, void* data);

// Worker threads that run {callback, data} jobs in parallel, oldest first.
// Nothing is published: submitters learn of completion by their own means.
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
  struct Job;

  static void WorkerMain(void* param, USThread* thread);
  void RunBatch();
  Job* TakeJob();

  bool mProfile;
  USLeanArray<USThread> mThreads;
  uint32_t mThreadCount;
  USLeanList mQueue;
  USMutex mMutex;
  USSemaphore mSemaphore;
};

#endif
