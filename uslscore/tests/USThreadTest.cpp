/*
 * Exercises the semaphore, the thread wrapper, the crash hook and the device clock under gtest.
 * The semaphore tests check counting, timed and untimed waits, timed-out waiters racing signals,
 * and deleting the semaphore as soon as a wait returns. The thread tests run a probe body that
 * records what it sees and loops until Stop, then check the state after Join, that a second start
 * is fatal, and that the crash hook gets the crashing thread's name. The clock test checks that
 * readings never go back and that ticks convert to microseconds.
 */
#include "USDeviceTime.h"
#include "USSemaphore.h"
#include "USThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Upper bound in milliseconds for any wait that should succeed. It is used as a timeout and,
// divided by 1000, as a deadline in seconds, so a hang fails the test instead of blocking the run.
constexpr uint32_t kPatience = 5000;

TEST(USSemaphore, CountsSignalsAndTimesOut) {
  USSemaphore semaphore;
  EXPECT_FALSE(semaphore.Wait(0));
  semaphore.Signal(2);
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(0));

  double start = USDeviceTime::GetTimeInSeconds();
  EXPECT_FALSE(semaphore.Wait(50));
  // A 50 ms timed wait on an empty count must really block; 0.045 s leaves 5 ms of slack for clock
  // granularity.
  EXPECT_GE(USDeviceTime::GetTimeInSeconds() - start, 0.045);
}

TEST(USSemaphore, SignalFromAnotherThreadWakesAWaiterForEver) {
  USSemaphore semaphore;
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    semaphore.Signal();
  });
  EXPECT_TRUE(semaphore.Wait());
  signaller.join();
}

// Waiters that time out while signals arrive must neither lose a signal nor
// take one twice: in the end every signal has been taken exactly once.
TEST(USSemaphore, TimedOutWaitersRacingSignalsTakeEachSignalOnce) {
  USSemaphore semaphore;
  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> waiters;
  // Four waiters poll with 1 ms timeouts until done, so their timeouts keep landing while signals
  // arrive.
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      while (!done) {
        if (semaphore.Wait(1)) taken++;
      }
    });
  }
  int signalled = 0;
  // Signals alternate between 1 and 2, so 20000 rounds signal 10000 + 20000 = 30000 in all; the
  // main thread also competes for them with Wait(0).
  for (int i = 0; i < 20000; ++i) {
    semaphore.Signal(1 + i % 2);
    signalled += 1 + i % 2;
    if (semaphore.Wait(0)) taken++;
    // A pause every thousandth round lets the waiters drain the count.
    if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Waiters may still be taking the last signals, so the tally gets up to kPatience to catch up
  // before they are stopped.
  double deadline = USDeviceTime::GetTimeInSeconds() + kPatience / 1000.0;
  while (taken < signalled && USDeviceTime::GetTimeInSeconds() < deadline) USThread::Sleep(true);
  done = true;
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(taken.load(), signalled);
  // A leftover count would mean a signal was neither lost nor taken; it must be empty.
  EXPECT_FALSE(semaphore.Wait(0));
}

// The usual hand-over of a result: the waiter frees the semaphore as soon as
// its wait returns, while the signalling thread may still be inside Signal.
TEST(USSemaphore, WaiterMayDestroyItAsSoonAsItIsSignalled) {
  // Repeating the hand-over raises the chance of deleting while the signaller is still inside
  // Signal.
  for (int i = 0; i < 200; ++i) {
    auto* semaphore = new USSemaphore;
    std::thread signaller([semaphore] { semaphore->Signal(); });
    ASSERT_TRUE(semaphore->Wait(kPatience));
    delete semaphore;
    // Joined only after the delete; the lambda holds just the pointer, so it needs nothing after
    // Signal.
    signaller.join();
  }
}

TEST(USSemaphoreDeathTest, CountBeyondTheMaximumIsFatal) {
  USSemaphore semaphore;
  // Fills the count to kMaxCount; one more signal must abort with a message matching "success".
  semaphore.Signal(USSemaphore::kMaxCount);
  EXPECT_DEATH(semaphore.Signal(1), "success");
}

// A body that counts its runs and loops until asked to stop.
struct LoopProbe {
  std::atomic<int> mRuns{0};
  std::atomic<USThread*> mSeenCurrent{nullptr};
  std::atomic<bool> mSawItselfCurrent{false};
  // Signalled only after the other fields are set, so a successful wait on it means they can be
  // read.
  USSemaphore mStarted;
};

// Records one run, the thread GetCurrentThread reports and whether the thread sees itself as
// current. It then polls until Stop moves the state out of running.
void LoopUntilStopped(void* param, USThread* thread) {
  LoopProbe* probe = static_cast<LoopProbe*>(param);
  probe->mRuns++;
  probe->mSeenCurrent = USThread::GetCurrentThread();
  probe->mSawItselfCurrent = thread->IsCurrent();
  probe->mStarted.Signal();
  while (thread->IsStateRunning()) USThread::Sleep(true);
}

TEST(USThread, RunsItsBodyOnceUntilStopped) {
  LoopProbe probe;
  USThread thread;
  EXPECT_EQ(thread.GetState(), uint32_t(USThread::STATE_NEW));
  thread.Start(&LoopUntilStopped, &probe, 0);
  ASSERT_TRUE(probe.mStarted.Wait(kPatience));
  // A second Start on a running thread must not run the body again; mRuns is checked to be 1 at
  // the end.
  thread.Start(&LoopUntilStopped, &probe, 0);
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.IsCurrent());

  thread.Stop();
  // Stop only requests the end: the state stays stopping until the body notices and returns, which
  // Join waits for.
  EXPECT_TRUE(thread.IsStateStopping());
  thread.Join();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(probe.mRuns, 1);
  EXPECT_EQ(probe.mSeenCurrent, &thread);
  EXPECT_TRUE(probe.mSawItselfCurrent);
}

TEST(USThread, IsRunningTurnsFalseWhenTheBodyReturns) {
  USThread thread;
  // An empty body with a 64 KiB stack size returns at once, and IsRunning must turn false without
  // any Stop.
  thread.Start([](void*, USThread*) {}, nullptr, 64 * 1024);
  double deadline = USDeviceTime::GetTimeInSeconds() + kPatience / 1000.0;
  while (thread.IsRunning() && USDeviceTime::GetTimeInSeconds() < deadline) USThread::Sleep(true);
  EXPECT_FALSE(thread.IsRunning());
  thread.Join();
}

TEST(USThread, NeverStartedThreadJoinsAtOnceAndHasTheEmptyName) {
  USThread thread;
  thread.Join();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.IsCurrent());
  EXPECT_EQ(thread.GetName(), USHashedString());
  // The test's own thread was never started as a USThread, so no current thread is expected.
  EXPECT_EQ(USThread::GetCurrentThread(), nullptr);
}

TEST(USThreadDeathTest, StoppedThreadCannotStartAgain) {
  // The threadsafe style re-executes the test binary for the death check, as gtest advises once a
  // process has started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LoopProbe probe;
  USThread thread;
  thread.Start(&LoopUntilStopped, &probe, 0);
  thread.Stop();
  thread.Join();
  // Restarting after Stop and Join must abort on the check that no implementation object is left.
  EXPECT_DEATH(thread.Start(&LoopUntilStopped, &probe, 0), "!this->mImpl");
}

// Records the names the crash hook is called with and declines to handle them.
std::string sCrashName;
void* sCrashInfo = nullptr;

// Returning false means the hook declines the crash, so HandleCrash returns and the test goes on.
bool RecordCrash(void* crashInfo, const USHashedString& threadName) {
  sCrashInfo = crashInfo;
  sCrashName = threadName.GetText();
  return false;
}

class USThreadCrashTest : public ::testing::Test {
 protected:
  void SetUp() override { USThread::SetCrashHook(&RecordCrash); }
  void TearDown() override { USThread::SetCrashHook(nullptr); }
};

TEST_F(USThreadCrashTest, HookGetsTheCrashingThreadsName) {
  int info = 0;
  // On the test's main thread the reported name is expected to be "Main".
  USThread::HandleCrash(&info);
  EXPECT_EQ(sCrashName, "Main");
  EXPECT_EQ(sCrashInfo, &info);

  USThread worker;
  worker.SetName("RenderTask");
  // The name set before Start must be the one reported from inside the worker.
  worker.Start([](void*, USThread*) { USThread::HandleCrash(nullptr); }, nullptr, 0);
  worker.Join();
  EXPECT_EQ(sCrashName, "RenderTask");
}

TEST(USThreadCrashDeathTest, HandledCrashEndsTheProcessAtOnce) {
  // A hook that returns true makes HandleCrash exit with code 255; EXPECT_EXIT checks that in a
  // child process.
  USThread::SetCrashHook([](void*, const USHashedString&) { return true; });
  EXPECT_EXIT(USThread::HandleCrash(nullptr), ::testing::ExitedWithCode(255), "");
  USThread::SetCrashHook(nullptr);
  // With the hook cleared, HandleCrash must return, or the test would not finish.
  USThread::HandleCrash(nullptr);
}

TEST(USDeviceTime, ClockIsMonotonicAndConvertsTicks) {
  double previous = USDeviceTime::GetTimeInSeconds();
  for (int i = 0; i < 1000; ++i) {
    double now = USDeviceTime::GetTimeInSeconds();
    ASSERT_GE(now, previous);
    previous = now;
  }

  uint64_t first = 0, second = 0;
  ASSERT_TRUE(USDeviceTime::GetTimeStamp(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(USDeviceTime::GetTimeStamp(second));
  uint64_t elapsed = second - first;
  // A 200 ms sleep must convert to at least 200000 µs; the 5 s bound catches a conversion with the
  // wrong scale.
  EXPECT_GE(USDeviceTime::TicksToMicroseconds(elapsed), 200000);
  EXPECT_LT(USDeviceTime::TicksToMicroseconds(elapsed), 5000000);
  EXPECT_EQ(USDeviceTime::TicksToMicrosecondsUnsigned(elapsed), uint64_t(USDeviceTime::TicksToMicroseconds(elapsed)));

  // GetFrequency is ticks per second, so exactly one second of ticks must convert to 1000000 µs.
  uint64_t oneSecond = uint64_t(USDeviceTime::GetFrequency());
  EXPECT_EQ(USDeviceTime::TicksToMicroseconds(oneSecond), 1000000);
  // 0 - oneSecond wraps to a huge unsigned value; the signed conversion must read it as minus one
  // second.
  EXPECT_EQ(USDeviceTime::TicksToMicroseconds(0 - oneSecond), -1000000);
  EXPECT_DOUBLE_EQ(USDeviceTime::GetFrequencyReal(), double(oneSecond));
}

}  // namespace
