#ifndef USTASKTHREAD_H
#define USTASKTHREAD_H

#include "USHashedString.h"
#include "USLeanList.h"
#include "USMutex.h"
#include "USSemaphore.h"
#include "USThread.h"

class USTaskBase;

// A named worker that executes pushed tasks in order and keeps the finished
// ones until the main thread publishes them. The worker starts with the first
// pushed task and runs until the task thread is destroyed.
class USTaskThread {
 public:
  USTaskThread(const USHashedString& name, bool profile);
  ~USTaskThread();
  USTaskThread(const USTaskThread&) = delete;
  USTaskThread& operator=(const USTaskThread&) = delete;

  void PushTask(USTaskBase* task);
  // Main thread: publishes every high-priority task and as many low-priority
  // ones as fit in the latency budget.
  void Publish();
  void Stop();

 private:
  static void WorkerMain(void* param, USThread* thread);
  void RunBatch();
  void Complete(USLeanLink* link);
  USLeanLink* TakeHead(USLeanList& list, bool* more = nullptr);

  USLeanList mPending;
  USLeanList mCompletedHigh;
  USLeanList mCompletedLow;
  USThread mThread;
  USMutex mMutex;
  USSemaphore mSemaphore;
  bool mProfile;
  double mLatency = 0.1;
};

#endif
