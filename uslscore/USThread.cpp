#include "USThread.h"

#include "zl_assert.h"

#include <climits>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

class USThreadImpl {
 public:
  pthread_t mThread;
  bool mJoined = false;
};

namespace {

thread_local USThread* tCurrentThread = nullptr;

std::atomic<USThreadCrashHook> sCrashHook{nullptr};
std::atomic<USThreadProfileHook> sProfileBegin{nullptr};
std::atomic<USThreadProfileHook> sProfileEnd{nullptr};

// Interned up front so that a crash report never has to allocate.
const USHashedString sMainName("Main");

void CreatePlatformThread(USThreadImpl& impl, void* (*entry)(void*), void* arg, uint32_t stackSize) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stackSize) {
    size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
    pthread_attr_setstacksize(&attributes, size);
  }
  int result = pthread_create(&impl.mThread, &attributes, entry, arg);
  pthread_attr_destroy(&attributes);
  ZL_ASSERT_MSG(result == 0, "this->mThread");
}

}  // namespace

USThread::USThread() : mState(STATE_NEW) {}

USThread::~USThread() {
  if (!mImpl) return;
  if (!mImpl->mJoined) pthread_detach(mImpl->mThread);
  delete mImpl;
}

void USThread::Start(USThreadMain main, void* param, uint32_t stackSize) {
  if (IsStateRunning()) return;
  ZL_ASSERT(!this->mImpl);
  SetState(STATE_RUNNING);
  mMain = main;
  mParam = param;
  mImpl = new USThreadImpl;
  CreatePlatformThread(*mImpl, &USThread::Entry, this, stackSize);
}

void USThread::Stop() {
  SetState(STATE_STOPPING);
}

void USThread::Join() {
  if (!mImpl || mImpl->mJoined) return;
  pthread_join(mImpl->mThread, nullptr);
  mImpl->mJoined = true;
}

bool USThread::IsCurrent() const {
  return mImpl && tCurrentThread == this;
}

bool USThread::IsRunning() {
  if (!mImpl || mImpl->mJoined) return false;
  int result = pthread_tryjoin_np(mImpl->mThread, nullptr);
  ZL_ASSERT_MSG(result == 0 || result == EBUSY, "result == TRUE");
  if (result == EBUSY) return true;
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
  if (!yield) {
    sched_yield();
    return;
  }
  timespec oneMillisecond = {0, 1000000};
  nanosleep(&oneMillisecond, nullptr);
}

void USThread::SetCrashHook(USThreadCrashHook hook) {
  sCrashHook.store(hook);
}

void USThread::HandleCrash(void* crashInfo) {
  USThreadCrashHook hook = sCrashHook.load();
  if (hook && hook(crashInfo, GetCurrentThreadName())) _exit(-1);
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
  USCrashSignalStack crashStack(sCrashHook.load() != nullptr);
  self->mMain(self->mParam, self);
  return nullptr;
}

USCrashSignalStack::USCrashSignalStack(bool arm) {
  if (!arm) return;
  void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = kSize;
  if (sigaltstack(&stack, nullptr) == 0) {
    mMemory = memory;
  } else {
    munmap(memory, kSize);
  }
}

USCrashSignalStack::~USCrashSignalStack() {
  if (!mMemory) return;
  stack_t disable = {};
  disable.ss_flags = SS_DISABLE;
  sigaltstack(&disable, nullptr);
  munmap(mMemory, kSize);
}
