#include "USSemaphore.h"

#include "zl_assert.h"
#include "zl_futex.h"

#include <algorithm>

namespace {

// A signal is often a few hundred nanoseconds away: a short spin saves a sleep.
constexpr int kSpins = 64;

}  // namespace

// Once a sleeper has its wake-up it may return and destroy the semaphore: the
// wake itself touches nothing but the kernel's queue for the address.
void USSemaphore::Signal(uint32_t count) {
  if (count == 0) return;
  int64_t before = mCount.fetch_add(count, std::memory_order_acq_rel);
  ZL_ASSERT_MSG(before + count <= kMaxCount, "success");
  if (before >= 0) return;
  uint32_t sleepers = static_cast<uint32_t>(std::min<int64_t>(-before, count));
  mWakeups.fetch_add(sleepers, std::memory_order_release);
  zl_futex_wake(mWakeups, sleepers);
}

bool USSemaphore::Wait(uint32_t milliseconds) {
  if (TryTake()) return true;
  if (milliseconds == 0) return false;
  for (int spin = 0; spin < kSpins; ++spin) {
    zl_cpu_relax();
    if (TryTake()) return true;
  }
  if (mCount.fetch_sub(1, std::memory_order_acq_rel) > 0) return true;
  return Sleep(milliseconds);
}

bool USSemaphore::TryTake() {
  int64_t count = mCount.load(std::memory_order_relaxed);
  while (count > 0) {
    if (mCount.compare_exchange_weak(count, count - 1, std::memory_order_acquire, std::memory_order_relaxed))
      return true;
  }
  return false;
}

bool USSemaphore::TakeWakeup() {
  uint32_t wakeups = mWakeups.load(std::memory_order_relaxed);
  while (wakeups > 0) {
    if (mWakeups.compare_exchange_weak(wakeups, wakeups - 1, std::memory_order_acquire, std::memory_order_relaxed))
      return true;
  }
  return false;
}

// The caller is counted as a sleeper. On time-out it withdraws, unless a
// signal has counted it in already: that signal's wake-up is then on its way.
bool USSemaphore::Sleep(uint32_t milliseconds) {
  timespec deadline = zl_deadline_after(milliseconds);
  const timespec* until = milliseconds == kInfinite ? nullptr : &deadline;
  while (!TakeWakeup()) {
    if (zl_futex_wait(mWakeups, 0, until)) continue;
    int64_t count = mCount.load(std::memory_order_relaxed);
    while (count < 0) {
      if (mCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return false;
    }
    until = nullptr;
  }
  return true;
}
