#include "USTaskThread.h"

#include "USDeviceTime.h"
#include "USTask.h"
#include "USWorkerLoop.h"

#include <mutex>

namespace {

USTaskBase* TaskOf(USLeanLink* link) {
  return static_cast<USTaskBase*>(link->mData);
}

}  // namespace

USTaskThread::USTaskThread(const USHashedString& name, bool profile) : mProfile(profile) {
  mThread.SetName(name);
}

USTaskThread::~USTaskThread() {
  Stop();
  // Tasks still listed belong to their owners: they are only let go.
  mPending.Clear();
  mCompletedHigh.Clear();
  mCompletedLow.Clear();
}

void USTaskThread::PushTask(USTaskBase* task) {
  {
    std::lock_guard<USMutex> lock(mMutex);
    mPending.PushBack(task->mLink);
  }
  mSemaphore.Signal();
  mThread.Start(&USTaskThread::WorkerMain, this, 0);
}

void USTaskThread::Publish() {
  double start = USDeviceTime::GetTimeInSeconds();
  while (USLeanLink* link = TakeHead(mCompletedHigh)) TaskOf(link)->Publish();
  while (USDeviceTime::GetTimeInSeconds() - start < mLatency) {
    USLeanLink* link = TakeHead(mCompletedLow);
    if (!link) break;
    TaskOf(link)->Publish();
  }
}

void USTaskThread::Stop() {
  mThread.Stop();
  mSemaphore.Signal();
  mThread.Join();
}

void USTaskThread::WorkerMain(void* param, USThread* thread) {
  USTaskThread* self = static_cast<USTaskThread*>(param);
  USRunWorkerLoop(thread, self->mSemaphore, self->mProfile, [self] { self->RunBatch(); });
}

// Each pushed task signalled once; the first one of a batch woke us, the
// others' signals are consumed here so they do not wake us for nothing. A stop
// request ends the batch so that a closing task thread leaves the rest unrun.
void USTaskThread::RunBatch() {
  bool more = true;
  while (more && mThread.IsStateRunning()) {
    USLeanLink* link = TakeHead(mPending, &more);
    if (!link) return;
    TaskOf(link)->Execute();
    Complete(link);
    if (more) mSemaphore.Wait(0);
  }
}

void USTaskThread::Complete(USLeanLink* link) {
  USTaskBase* task = TaskOf(link);
  if (task->GetPriority() == USTaskBase::PRIORITY_IMMEDIATE) {
    task->Publish();
    return;
  }
  std::lock_guard<USMutex> lock(mMutex);
  if (task->GetPriority() == USTaskBase::PRIORITY_LOW)
    mCompletedLow.PushBack(*link);
  else
    mCompletedHigh.PushBack(*link);
}

USLeanLink* USTaskThread::TakeHead(USLeanList& list, bool* more) {
  std::lock_guard<USMutex> lock(mMutex);
  USLeanLink* head = list.mHead;
  if (head) list.Remove(*head);
  if (more) *more = list.mHead != nullptr;
  return head;
}
