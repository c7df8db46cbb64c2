/*
 * Backs zl_thread.h's handles with POSIX threads, each ZLTHREAD being a heap box around a
 * pthread_t. zl_thread_start makes the box, and join, a successful try-join or detach deletes it,
 * after which the handle is gone. The signal-stack pair maps an alternate stack for the calling
 * thread and later unmaps it.
 */
#include "zl_thread.h"

#include <climits>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>

struct ZLTHREAD {
  pthread_t mThread;
};

ZLTHREAD* zl_thread_start(ZLThreadEntry entry, void* arg, size_t stackSize) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  const size_t smallest = PTHREAD_STACK_MIN;
  // A nonzero request below PTHREAD_STACK_MIN is raised to it; 0 leaves the attribute's default.
  if (stackSize) pthread_attr_setstacksize(&attributes, stackSize < smallest ? smallest : stackSize);
  auto* thread = new ZLTHREAD;
  int result = pthread_create(&thread->mThread, &attributes, entry, arg);
  pthread_attr_destroy(&attributes);
  if (result == 0) return thread;
  delete thread;
  return nullptr;
}

void zl_thread_join(ZLTHREAD* thread) {
  if (!thread) return;
  pthread_join(thread->mThread, nullptr);
  delete thread;
}

bool zl_thread_try_join(ZLTHREAD* thread) {
  if (!thread) return true;
  // Only EBUSY means the thread still runs; any other result frees the handle.
  if (pthread_tryjoin_np(thread->mThread, nullptr) == EBUSY) return false;
  delete thread;
  return true;
}

void zl_thread_detach(ZLTHREAD* thread) {
  if (!thread) return;
  pthread_detach(thread->mThread);
  delete thread;
}

void zl_thread_yield() {
  sched_yield();
}

void zl_thread_sleep_ms(unsigned milliseconds) {
  timespec wait = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  nanosleep(&wait, nullptr);
}

void* zl_signal_stack_push(size_t size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = size;
  // sigaltstack acts on the calling thread alone, and on failure the mapping is released.
  if (sigaltstack(&stack, nullptr) == 0) return memory;
  munmap(memory, size);
  return nullptr;
}

void zl_signal_stack_pop(void* stack, size_t size) {
  if (!stack) return;
  stack_t disable = {};
  disable.ss_flags = SS_DISABLE;
  // The alternate stack is switched off before its memory is unmapped, so no handler can start on
  // freed pages.
  sigaltstack(&disable, nullptr);
  munmap(stack, size);
}
