#ifndef USSEMAPHORE_H
#define USSEMAPHORE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A counting semaphore whose waits can time out.
class USSemaphore {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  static constexpr uint32_t kMaxCount = 0x7FFFFFFFu;

  USSemaphore() = default;
  USSemaphore(const USSemaphore&) = delete;
  USSemaphore& operator=(const USSemaphore&) = delete;

  // Raising the count above kMaxCount is a fatal assertion.
  void Signal(uint32_t count = 1);
  // True when the semaphore was taken; false when the time-out ran out first.
  bool Wait(uint32_t milliseconds = kInfinite);

 private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  uint32_t mCount = 0;
};

#endif
