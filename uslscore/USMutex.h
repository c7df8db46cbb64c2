#ifndef USMUTEX_H
#define USMUTEX_H

#include <mutex>

// A lock that the thread holding it may take again.
class USMutex {
 public:
  USMutex() = default;
  USMutex(const USMutex&) = delete;
  USMutex& operator=(const USMutex&) = delete;

  void Lock() { mMutex.lock(); }
  void Unlock() { mMutex.unlock(); }

  // BasicLockable, so std::lock_guard can hold it.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex mMutex;
};

#endif
