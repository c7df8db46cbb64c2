/*
 * Runs a caller-supplied function on a new platform thread and lets any code ask which USThread it
 * is running on. Start sets the state and launches Entry, which records the object in a
 * thread-local, arms a crash signal stack when a crash hook is installed, and calls the body. Stop
 * only changes the state that the body polls. Join and IsRunning reap the thread at most once, and
 * the destructor detaches it if neither did.
 */
#include "USThread.h"

#include "zl_assert.h"
#include "zl_system.h"
#include "zl_thread.h"

class USThreadImpl {
 public:
  ZLTHREAD* mThread = nullptr;
  bool mJoined = false;
};

namespace {

// Set only by Entry, so it stays null on threads that USThread did not start.
thread_local USThread* tCurrentThread = nullptr;

std::atomic<USThreadCrashHook> sCrashHook{nullptr};
std::atomic<USThreadProfileHook> sProfileBegin{nullptr};
std::atomic<USThreadProfileHook> sProfileEnd{nullptr};

// Interned up front so that a crash report never has to allocate.
const USHashedString sMainName("Main");

}  // namespace

USThread::USThread() : mState(STATE_NEW) {}

USThread::~USThread() {
  if (!mImpl) return;
  if (!mImpl->mJoined) zl_thread_detach(mImpl->mThread);
  delete mImpl;
}

void USThread::Start(USThreadMain main, void* param, uint32_t stackSize) {
  if (IsStateRunning()) return;
  // Start is one-shot: mImpl is kept after the thread ends, so calling Start again while not
  // running fails this assertion.
  ZL_ASSERT(!this->mImpl);
  // Set before the launch, so the body's first state check already sees STATE_RUNNING.
  SetState(STATE_RUNNING);
  mMain = main;
  mParam = param;
  mImpl = new USThreadImpl;
  mImpl->mThread = zl_thread_start(&USThread::Entry, this, stackSize);
  ZL_ASSERT_MSG(mImpl->mThread, "this->mThread");
}

void USThread::Stop() {
  SetState(STATE_STOPPING);
}

void USThread::Join() {
  if (!mImpl || mImpl->mJoined) return;
  zl_thread_join(mImpl->mThread);
  mImpl->mJoined = true;
}

bool USThread::IsCurrent() const {
  return mImpl && tCurrentThread == this;
}

bool USThread::IsRunning() {
  if (!mImpl || mImpl->mJoined) return false;
  // A successful try-join reaps the finished thread and marks it joined, so a later Join or the
  // destructor leaves it alone.
  if (!zl_thread_try_join(mImpl->mThread)) return true;
  mImpl->mJoined = true;
  return false;
}

USThread* USThread::GetCurrentThread() {
  return tCurrentThread;
}

USHashedString USThread::GetCurrentThreadName() {
  return tCurrentThread ? tCurrentThread->GetName() : sMainName;
}

void USThread::Sleep(bool yield) {
  if (yield) {
    zl_thread_sleep_ms(1);
  } else {
    zl_thread_yield();
  }
}

void USThread::SetCrashHook(USThreadCrashHook hook) {
  sCrashHook.store(hook);
}

void USThread::HandleCrash(void* crashInfo) {
  USThreadCrashHook hook = sCrashHook.load();
  // A hook that returns true ends the process at once; otherwise control returns to the caller.
  if (hook && hook(crashInfo, GetCurrentThreadName())) zl_exit_now(-1);
}

void USThread::SetProfileHooks(USThreadProfileHook beginFrame, USThreadProfileHook endFrame) {
  sProfileBegin.store(beginFrame);
  sProfileEnd.store(endFrame);
}

void USThread::BeginProfileFrame() {
  if (USThreadProfileHook hook = sProfileBegin.load()) hook();
}

void USThread::EndProfileFrame() {
  if (USThreadProfileHook hook = sProfileEnd.load()) hook();
}

void* USThread::Entry(void* thread) {
  USThread* self = static_cast<USThread*>(thread);
  tCurrentThread = self;
  // The alternate stack is pushed only when a crash hook exists and is popped when the body
  // returns.
  USCrashSignalStack crashStack(sCrashHook.load() != nullptr);
  self->mMain(self->mParam, self);
  return nullptr;
}

USCrashSignalStack::USCrashSignalStack(bool arm) {
  if (arm) mMemory = zl_signal_stack_push(kSize);
}

USCrashSignalStack::~USCrashSignalStack() {
  zl_signal_stack_pop(mMemory, kSize);
}
