#ifndef USSEMAPHORE_H
#define USSEMAPHORE_H

#include <atomic>
#include <cstdint>

// A counting semaphore whose waits can time out. Taking and giving are atomic
// operations on a count; only a thread that has to sleep, and a signal that
// finds one asleep, enter the kernel.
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
  bool TryTake();
  bool TakeWakeup();
  bool Sleep(uint32_t milliseconds);

  // Signals not yet taken, less the threads asleep waiting for one.
  std::atomic<int64_t> mCount{0};
  // Signals handed to sleeping threads and not yet picked up; they sleep on it.
  std::atomic<uint32_t> mWakeups{0};
};

#endif
