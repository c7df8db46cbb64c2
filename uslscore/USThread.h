#ifndef USTHREAD_H
#define USTHREAD_H

#include "USHashedString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class USThread;
class USThreadImpl;

// Longest thread name, terminator included.
constexpr uint32_t kMaxThreadNameLength = 32;

typedef void (*USThreadMain)(void* param, USThread* thread);
// Called with the crash's platform record and the crashing thread's name; true
// when the crash was handled and the process should end at once.
typedef bool (*USThreadCrashHook)(void* crashInfo, const USHashedString& threadName);
typedef void (*USThreadProfileHook)();

// A named thread with a start function and a cooperative stop request: the body
// is expected to leave its loop once the state is no longer STATE_RUNNING.
class USThread {
 public:
  enum {
    STATE_NEW = 0,
    STATE_RUNNING = 1,
    STATE_STOPPING = 3,
  };

  USThread();
  ~USThread();
  USThread(const USThread&) = delete;
  USThread& operator=(const USThread&) = delete;

  void Start(USThreadMain main, void* param, uint32_t stackSize);
  void Stop();
  void Join();

  bool IsCurrent() const;
  bool IsRunning();

  uint32_t GetState() const { return mState.load(); }
  bool IsStateRunning() const { return GetState() == STATE_RUNNING; }
  bool IsStateStopping() const { return GetState() == STATE_STOPPING; }
  void SetState(uint32_t state) { mState.store(state); }

  const USHashedString& GetName() const { return mName; }
  void SetName(const USHashedString& name) { mName = name; }

  // The USThread running the caller, or null on threads it did not start.
  static USThread* GetCurrentThread();
  // The caller's thread name; "Main" on threads USThread did not start.
  static USHashedString GetCurrentThreadName();
  static void Sleep(bool yield);

  // Installed once by the host before any thread starts.
  static void SetCrashHook(USThreadCrashHook hook);
  // Reports a crash of the calling thread to the hook; ends the process with
  // exit code -1 when the hook handled it, else returns.
  static void HandleCrash(void* crashInfo);

  // Bracket each batch of work on task and pool threads that profile.
  static void SetProfileHooks(USThreadProfileHook beginFrame, USThreadProfileHook endFrame);
  static void BeginProfileFrame();
  static void EndProfileFrame();

 private:
  static void* Entry(void* thread);

  std::atomic<uint32_t> mState;
  USThreadMain mMain = nullptr;
  void* mParam = nullptr;
  USThreadImpl* mImpl = nullptr;
  USHashedString mName;
};

// An alternate stack for the crash signals of the calling thread, so that a
// thread whose stack overflowed can still report; released with the object.
class USCrashSignalStack {
 public:
  static constexpr std::size_t kSize = 64 * 1024;

  explicit USCrashSignalStack(bool arm);
  ~USCrashSignalStack();
  USCrashSignalStack(const USCrashSignalStack&) = delete;
  USCrashSignalStack& operator=(const USCrashSignalStack&) = delete;

 private:
  void* mMemory = nullptr;
};

#endif
