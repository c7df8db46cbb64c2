/*
 * Wraps the Linux futex call for threads of one process: zl_futex_wait sleeps on a 32-bit word,
 * and zl_futex_wake rouses up to a count of its sleepers. The bitset wait takes an absolute
 * deadline on the monotonic clock, which zl_deadline_after builds.
 */
#include "zl_futex.h"

#include "zl_assert.h"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex is a plain 32-bit word");

namespace {

long Futex(std::atomic<uint32_t>& word, int op, uint32_t value, const timespec* deadline) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op | FUTEX_PRIVATE_FLAG, value, deadline, nullptr,
                 FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

bool zl_futex_wait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* deadline) {
  // EAGAIN (the word no longer held expected) and EINTR both return true, so the caller rereads
  // the word.
  if (Futex(word, FUTEX_WAIT_BITSET, expected, deadline) == 0) return true;
  ZL_ASSERT_MSG(errno == EAGAIN || errno == EINTR || errno == ETIMEDOUT, "futex wait");
  return errno != ETIMEDOUT;
}

// The word's owner may be gone by now: the kernel only hashes the address.
void zl_futex_wake(std::atomic<uint32_t>& word, uint32_t count) {
  // The kernel reads the count as an int, so larger counts are clamped.
  Futex(word, FUTEX_WAKE, count > INT_MAX ? INT_MAX : count, nullptr);
}

timespec zl_deadline_after(uint32_t milliseconds) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Each added part stays below one second, so one carry is enough: 2500 ms from 0.7 s past a
  // second adds 2 s and 0.5 s, and 1.2e9 ns carries to one more second.
  now.tv_sec += milliseconds / 1000;
  now.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (now.tv_nsec >= 1000000000L) {
    now.tv_sec += 1;
    now.tv_nsec -= 1000000000L;
  }
  return now;
}
