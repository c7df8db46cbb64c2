#include "USSemaphore.h"

#include "zl_assert.h"

#include <chrono>

// Notifies under the lock: a waiter that returns may destroy the semaphore at once.
void USSemaphore::Signal(uint32_t count) {
  std::lock_guard<std::mutex> lock(mMutex);
  ZL_ASSERT_MSG(count <= kMaxCount - mCount, "success");
  mCount += count;
  if (count == 1)
    mCondition.notify_one();
  else if (count)
    mCondition.notify_all();
}

bool USSemaphore::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mMutex);
  auto available = [this] { return mCount > 0; };
  if (milliseconds == 0 && !available()) return false;
  if (milliseconds == kInfinite)
    mCondition.wait(lock, available);
  else if (!mCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), available))
    return false;
  --mCount;
  return true;
}
