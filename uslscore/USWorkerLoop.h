#ifndef USWORKERLOOP_H
#define USWORKERLOOP_H

#include "USSemaphore.h"
#include "USThread.h"

// The loop of a worker thread: wait for a signal, run a batch of work
// (bracketed as a profile frame when asked), until the thread is stopped.
template <typename Batch>
void USRunWorkerLoop(USThread* thread, USSemaphore& semaphore, bool profile, Batch runBatch) {
  while (thread->IsStateRunning()) {
    semaphore.Wait();
    if (!thread->IsStateRunning()) break;
    if (profile) USThread::BeginProfileFrame();
    runBatch();
    if (profile) USThread::EndProfileFrame();
  }
}

#endif
