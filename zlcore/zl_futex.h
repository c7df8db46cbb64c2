#ifndef ZL_FUTEX_H
#define ZL_FUTEX_H

#include <atomic>
#include <cstdint>
#include <ctime>

// The kernel's wait queue keyed by the address of a 32-bit word: the way to
// sleep and wake without a lock around the word.

// Sleeps while word holds expected, until woken or the deadline (monotonic
// clock; null: none) has passed. False only once the deadline has passed;
// true wake-ups may be spurious, so callers check the word again.
bool zl_futex_wait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* deadline);
void zl_futex_wake(std::atomic<uint32_t>& word, uint32_t count);

// The deadline a number of milliseconds from now on the monotonic clock.
timespec zl_deadline_after(uint32_t milliseconds);

// Tells the processor that the caller is spinning.
inline void zl_cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

#endif
