/*
 * Tests the task thread, the templated self-deleting task, the thread pool and the callback list.
 * Start pushes a task onto a named worker, which runs Execute. The task is then published on the
 * worker if it is immediate, or else later, when the owning thread calls USTaskThread::Publish.
 * Tests wait on a FenceTask to block until the worker has got through earlier work. Pool tests
 * push function-plus-data jobs and check naming, crash reports, run-once delivery, ordering,
 * waking idle workers, and ProcessAll on a pool with no workers.
 */
#include "USCallback.h"
#include "USDeviceTime.h"
#include "USSemaphore.h"
#include "USTask.h"
#include "USTaskThread.h"
#include "USThread.h"
#include "USThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Timeout passed to every semaphore wait, so a hung worker fails the test instead of blocking it.
constexpr uint32_t kPatience = 5000;

// Busy-waits on the device clock, keeping the thread occupied for the whole interval.
void SpinFor(double seconds) {
  double end = USDeviceTime::GetTimeInSeconds() + seconds;
  while (USDeviceTime::GetTimeInSeconds() < end) {
  }
}

// Records where it ran and optionally takes its time publishing.
class ProbeTask : public USTaskBase {
 public:
  explicit ProbeTask(USTaskThread& thread, uint32_t priority = PRIORITY_HIGH, double publishSeconds = 0.0)
      : mPublishSeconds(publishSeconds) {
    SetThread(&thread);
    SetPriority(priority);
  }

  void Execute() override {
    mExecutedOn = USThread::GetCurrentThreadName().GetText();
    mExecuted++;
  }

  void Publish() override {
    // The test's own thread is not a USThread, so GetCurrentThread is null there and non-null on a
    // worker.
    mPublishedOnWorker = USThread::GetCurrentThread() != nullptr;
    SpinFor(mPublishSeconds);
    mPublished++;
  }

  double mPublishSeconds;
  std::string mExecutedOn;
  std::atomic<int> mExecuted{0};
  std::atomic<int> mPublished{0};
  std::atomic<bool> mPublishedOnWorker{false};
};

// Published on the worker right after everything pushed before it.
class FenceTask : public USTaskBase {
 public:
  explicit FenceTask(USTaskThread& thread) {
    SetThread(&thread);
    SetPriority(PRIORITY_IMMEDIATE);
  }
  void Execute() override {}
  void Publish() override { mDone.Signal(); }
  // Returns false if the fence is not published within kPatience.
  bool Pass() {
    Start();
    return mDone.Wait(kPatience);
  }

  USSemaphore mDone;
};

int PublishedCount(const std::vector<std::unique_ptr<ProbeTask>>& tasks) {
  int count = 0;
  for (const auto& task : tasks) count += task->mPublished;
  return count;
}

TEST(USTaskThread, ExecutesOnTheWorkerAndPublishesOnTheCaller) {
  USTaskThread thread("IO Thread", false);
  ProbeTask task(thread);
  task.Start();
  FenceTask fence(thread);
  ASSERT_TRUE(fence.Pass());
  EXPECT_EQ(task.mExecutedOn, "IO Thread");
  // Execution finished on the worker, but publishing waits for the caller's Publish.
  EXPECT_EQ(task.mPublished, 0);

  // Publish runs pending publishes on the calling thread. A second call finds nothing left, so
  // each task is published once.
  thread.Publish();
  EXPECT_EQ(task.mPublished, 1);
  EXPECT_FALSE(task.mPublishedOnWorker);
  thread.Publish();
  EXPECT_EQ(task.mPublished, 1);
}

TEST(USTaskThread, ImmediateTaskIsPublishedOnTheWorkerOnly) {
  USTaskThread thread("Task Thread", false);
  ProbeTask task(thread, USTaskBase::PRIORITY_IMMEDIATE);
  task.Start();
  FenceTask fence(thread);
  ASSERT_TRUE(fence.Pass());
  // An immediate task publishes on the worker as soon as it executes and is never queued for the
  // caller's Publish.
  EXPECT_EQ(task.mPublished, 1);
  EXPECT_TRUE(task.mPublishedOnWorker);
  thread.Publish();
  EXPECT_EQ(task.mPublished, 1);
}

TEST(USTaskThread, LowPriorityPublishingKeepsToTheBudget) {
  USTaskThread thread("IO Thread", false);
  std::vector<std::unique_ptr<ProbeTask>> tasks;
  for (int i = 0; i < 10; ++i) {
    tasks.push_back(std::make_unique<ProbeTask>(thread, USTaskBase::PRIORITY_LOW, 0.03));
    tasks.back()->Start();
  }
  FenceTask fence(thread);
  ASSERT_TRUE(fence.Pass());

  // Each call starts publishing only within 0.1 s of its start: at most four
  // 30 ms tasks (the fourth starts at 90 ms), fewer when the machine is busy.
  int published = 0;
  // The call limit stops a Publish that makes no progress from looping forever, and each call must
  // publish at least one task.
  for (int call = 0; call < 10 && published < 10; ++call) {
    thread.Publish();
    int now = PublishedCount(tasks);
    EXPECT_GE(now - published, 1);
    EXPECT_LE(now - published, 4);
    published = now;
  }
  EXPECT_EQ(published, 10);
  // No task is published twice across calls.
  for (const auto& task : tasks) EXPECT_EQ(task->mPublished, 1);
}

TEST(USTaskThread, HighPriorityIsPublishedWholeAndSpendsTheBudget) {
  USTaskThread thread("IO Thread", false);
  std::vector<std::unique_ptr<ProbeTask>> tasks;
  for (int i = 0; i < 3; ++i) tasks.push_back(std::make_unique<ProbeTask>(thread, USTaskBase::PRIORITY_HIGH, 0.05));
  tasks.push_back(std::make_unique<ProbeTask>(thread, USTaskBase::PRIORITY_LOW));
  for (const auto& task : tasks) task->Start();
  FenceTask fence(thread);
  ASSERT_TRUE(fence.Pass());

  // The three 50 ms publishes take 150 ms, more than the budget, yet all go out in one call. The
  // low-priority task then waits for the next call.
  thread.Publish();
  EXPECT_EQ(PublishedCount(tasks), 3);
  EXPECT_EQ(tasks.back()->mPublished, 0);
  thread.Publish();
  EXPECT_EQ(tasks.back()->mPublished, 1);
}

TEST(USTaskThread, ManyTasksRunOnceEachInOrder) {
  USTaskThread thread("Task Thread", false);
  std::vector<int> order;
  struct OrderTask : USTaskBase {
    OrderTask(USTaskThread& thread, std::vector<int>& order, int index) : mOrder(order), mIndex(index) {
      SetThread(&thread);
    }
    void Execute() override { mOrder.push_back(mIndex); }
    std::vector<int>& mOrder;
    int mIndex;
  };
  std::vector<std::unique_ptr<OrderTask>> tasks;
  for (int i = 0; i < 2000; ++i) {
    tasks.push_back(std::make_unique<OrderTask>(thread, order, i));
    tasks.back()->Start();
    // Sleeping every 97 pushes lets the worker run while tasks are still being queued.
    if (i % 97 == 0) USThread::Sleep(false);
  }
  FenceTask fence(thread);
  ASSERT_TRUE(fence.Pass());
  ASSERT_EQ(order.size(), 2000u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(order[i], i);
  thread.Publish();
}

// Holds the worker until the task thread is being torn down.
class BlockingTask : public USTaskBase {
 public:
  explicit BlockingTask(USTaskThread& thread) { SetThread(&thread); }
  void Execute() override {
    // Signals first, so the test knows the worker is busy before it pushes more. It then polls
    // until destruction sets the stopping state.
    mStarted.Signal();
    while (!USThread::GetCurrentThread()->IsStateStopping()) USThread::Sleep(true);
  }
  USSemaphore mStarted;
};

TEST(USTaskThread, DestroyingLeavesPendingTasksUnrun) {
  auto thread = std::make_unique<USTaskThread>("IO Thread", false);
  BlockingTask blocker(*thread);
  ProbeTask pendingHigh(*thread);
  ProbeTask pendingLow(*thread, USTaskBase::PRIORITY_LOW);
  blocker.Start();
  ASSERT_TRUE(blocker.mStarted.Wait(kPatience));
  pendingHigh.Start();
  pendingLow.Start();
  // Destroys the thread while the blocker still runs. The two tasks queued behind it must be
  // neither executed nor published.
  thread.reset();
  EXPECT_EQ(pendingHigh.mExecuted + pendingLow.mExecuted, 0);
  EXPECT_EQ(pendingHigh.mPublished + pendingLow.mPublished, 0);
}

// A self-deleting task that reports completion to a target object.
class LoadTask : public USTask<LoadTask> {
 public:
  explicit LoadTask(bool* deleted) : mDeleted(deleted) {}
  // The flag lives in the test, so deletion can be observed after the object is gone.
  ~LoadTask() override { *mDeleted = true; }
  void Execute() override { mResult = 42; }
  int mResult = 0;
  bool* mDeleted;
};

struct Loader {
  void OnLoaded(LoadTask* task) { mResults.push_back(task->mResult); }
  void OnIgnored(LoadTask*) { mIgnored++; }
  std::vector<int> mResults;
  int mIgnored = 0;
};

TEST(USTask, PublishCallsTheLatestDelegateThenDeletesTheTask) {
  USTaskThread thread("IO Thread", false);
  Loader loader;
  bool deleted = false;
  // Allocated with new because publishing deletes it; the test never frees it.
  LoadTask* task = new LoadTask(&deleted);
  task->SetThread(&thread);
  task->SetDelegate(&loader, &Loader::OnIgnored);
  // The second SetDelegate replaces the first, so only OnLoaded may run.
  task->SetDelegate(&loader, &Loader::OnLoaded);
  task->Start();
  FenceTask fence(thread);
  ASSERT_TRUE(fence.Pass());
  // Executed but not yet published, so still alive.
  EXPECT_FALSE(deleted);

  thread.Publish();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(loader.mResults, std::vector<int>{42});
  EXPECT_EQ(loader.mIgnored, 0);
}

TEST(USTaskDeathTest, StartWithoutAThreadIsFatal) {
  // The threadsafe style runs the death statement in a freshly executed copy of the test binary.
  // The death message must contain the assertion text this->mThread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  bool deleted = false;
  LoadTask task(&deleted);
  EXPECT_DEATH(task.Start(), "this->mThread");
}

// Global so that the captureless hook lambdas can reach them.
std::atomic<int> sBeginFrames{0};
std::atomic<int> sEndFrames{0};

TEST(USTaskThread, ProfilingThreadsBracketTheirBatches) {
  USThread::SetProfileHooks([] { sBeginFrames++; }, [] { sEndFrames++; });
  for (bool profile : {false, true}) {
    sBeginFrames = sEndFrames = 0;
    {
      USTaskThread thread("Task Thread", profile);
      FenceTask fence(thread);
      ASSERT_TRUE(fence.Pass());
    }
    // Only a profiling thread calls the hooks, and by the time the thread is destroyed each begin
    // has a matching end.
    EXPECT_EQ(sBeginFrames > 0, profile);
    EXPECT_EQ(sBeginFrames, sEndFrames);
  }
  // Clears the hooks so later tests run without them.
  USThread::SetProfileHooks(nullptr, nullptr);
}

// Holds each pool job until all of them run at once, so each had its own worker.
struct Rendezvous {
  USSemaphore mArrived;
  USSemaphore mGo;
  std::mutex mMutex;
  std::vector<std::string> mNames;
};

std::string sCrashName;

// Stores the reported name for checking after the pool is gone.
bool RecordCrash(void*, const USHashedString& threadName) {
  sCrashName = threadName.GetText();
  return false;
}

TEST(USThreadPool, NamesEachWorkerAfterThePool) {
  Rendezvous rendezvous;
  USThreadPool pool(3, "Task Mgr.", false);
  ASSERT_EQ(pool.GetThreadCount(), 3u);
  for (int i = 0; i < 3; ++i) {
    pool.PushTask(
        [](USThreadPool*, void* data) {
          Rendezvous* r = static_cast<Rendezvous*>(data);
          {
            std::lock_guard<std::mutex> lock(r->mMutex);
            r->mNames.push_back(USThread::GetCurrentThreadName().GetText());
          }
          r->mArrived.Signal();
          r->mGo.Wait(kPatience);
        },
        &rendezvous);
  }
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rendezvous.mArrived.Wait(kPatience));
  // Each job blocks until this signal, so all three arrivals mean that three workers were busy at
  // once.
  rendezvous.mGo.Signal(3);

  // Sorted because the jobs finish in no fixed order. Names are the pool name, " #" and a
  // zero-based index.
  std::sort(rendezvous.mNames.begin(), rendezvous.mNames.end());
  EXPECT_EQ(rendezvous.mNames, (std::vector<std::string>{"Task Mgr. #0", "Task Mgr. #1", "Task Mgr. #2"}));
}

TEST(USThreadPool, CrashOnAWorkerReportsItsName) {
  USThread::SetCrashHook(&RecordCrash);
  USSemaphore done;
  {
    USThreadPool pool(1, "Task Mgr.", false);
    pool.PushTask(
        [](USThreadPool*, void* data) {
          // On a worker, HandleCrash passes that worker's name to the crash hook.
          USThread::HandleCrash(nullptr);
          static_cast<USSemaphore*>(data)->Signal();
        },
        &done);
    ASSERT_TRUE(done.Wait(kPatience));
  }
  USThread::SetCrashHook(nullptr);
  EXPECT_EQ(sCrashName, "Task Mgr. #0");
}

TEST(USThreadPool, UnnamedPoolHasUnnamedWorkers) {
  USSemaphore done;
  USThreadPool pool(1, nullptr, false);
  std::string name = "unset";
  struct Context {
    USSemaphore* mDone;
    std::string* mName;
  } context{&done, &name};
  pool.PushTask(
      [](USThreadPool*, void* data) {
        Context* c = static_cast<Context*>(data);
        *c->mName = USThread::GetCurrentThreadName().GetText();
        c->mDone->Signal();
      },
      &context);
  ASSERT_TRUE(done.Wait(kPatience));
  // Without a pool name, the worker's name reads back empty.
  EXPECT_EQ(name, "");
}

TEST(USThreadPoolDeathTest, RefusesLongNamesAndNullCallbacks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  { USThreadPool fits(1, std::string(27, 'n').c_str(), false); }
  // 27 characters are accepted and 28 are fatal.
  EXPECT_DEATH(USThreadPool(1, std::string(28, 'n').c_str(), false), "kMaxThreadNameLength");
  USThreadPool pool(0, "Task Mgr.", false);
  // Even a pool without workers checks pushes, and a null callback is fatal.
  EXPECT_DEATH(pool.PushTask(nullptr, nullptr), "callback");
}

struct CountingJobs {
  static constexpr int kJobs = 20000;
  std::atomic<int> mRuns{0};
  USSemaphore mAllDone;

  static void Run(USThreadPool*, void* data) {
    CountingJobs* jobs = static_cast<CountingJobs*>(data);
    // Each pre-increment result is unique, so exactly one job sees 20000 and signals.
    if (++jobs->mRuns == kJobs) jobs->mAllDone.Signal();
  }
};

TEST(USThreadPool, RunsEveryJobExactlyOnce) {
  CountingJobs jobs;
  {
    USThreadPool pool(4, "Task Mgr.", false);
    for (int i = 0; i < CountingJobs::kJobs; ++i) pool.PushTask(&CountingJobs::Run, &jobs);
    ASSERT_TRUE(jobs.mAllDone.Wait(kPatience));
  }
  // Read after the pool is destroyed: a count of exactly 20000 shows that no job ran twice.
  EXPECT_EQ(jobs.mRuns, CountingJobs::kJobs);
}

TEST(USThreadPool, ProcessAllRunsQueuedJobsInOrderOnTheCaller) {
  struct Record {
    std::vector<int> mOrder;
    std::vector<USThread*> mThreads;
  } record;
  // Declared before the pool, so the data pointers outlive every queued job.
  std::vector<std::pair<Record*, int>> jobs = {{&record, 0}, {&record, 1}, {&record, 2}};
  USThreadPool pool(0, "Task Mgr.", false);
  for (auto& job : jobs) {
    pool.PushTask(
        [](USThreadPool*, void* data) {
          auto* job = static_cast<std::pair<Record*, int>*>(data);
          job->first->mOrder.push_back(job->second);
          job->first->mThreads.push_back(USThread::GetCurrentThread());
        },
        &job);
  }
  // With zero workers, jobs wait until ProcessAll runs them in push order on the calling thread,
  // where GetCurrentThread is null. A second call finds the queue empty.
  pool.ProcessAll();
  EXPECT_EQ(record.mOrder, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(record.mThreads, (std::vector<USThread*>{nullptr, nullptr, nullptr}));
  pool.ProcessAll();
  EXPECT_EQ(record.mOrder.size(), 3u);
}

// One worker runs jobs in the order they were pushed, however far the queue
// wraps and grows meanwhile; so does ProcessAll on a pool without workers.
TEST(USThreadPool, KeepsOrderWhileTheQueueWrapsAndGrows) {
  struct Record {
    std::vector<int> mOrder;
    int mLast = -1;
    USSemaphore mDone;
  };
  struct Job {
    Record* mRecord;
    int mIndex;
    static void Run(USThreadPool*, void* data) {
      Job* job = static_cast<Job*>(data);
      job->mRecord->mOrder.push_back(job->mIndex);
      if (job->mIndex == job->mRecord->mLast) job->mRecord->mDone.Signal();
    }
  };
  auto expectInOrder = [](const Record& record, int count) {
    ASSERT_EQ(record.mOrder.size(), size_t(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(record.mOrder[i], i);
  };
  std::vector<Job> jobs;
  Record record;
  // The vector is fully built before any push, because growing it later could move the jobs the
  // queued pointers refer to.
  for (int i = 0; i < 5000; ++i) jobs.push_back({&record, i});

  USThreadPool idle(0, "Task Mgr.", false);
  for (int i = 0; i < 200; ++i) idle.PushTask(&Job::Run, &jobs[i]);
  idle.ProcessAll();
  // The second batch is pushed after the queue drained, and the combined run must still go from 0
  // to 899.
  for (int i = 200; i < 900; ++i) idle.PushTask(&Job::Run, &jobs[i]);
  idle.ProcessAll();
  expectInOrder(record, 900);

  record.mOrder.clear();
  // Only the job with index 4999 signals, so the wait ends after the last job.
  record.mLast = 4999;
  USThreadPool single(1, "Task Mgr.", false);
  for (Job& job : jobs) single.PushTask(&Job::Run, &job);
  ASSERT_TRUE(record.mDone.Wait(kPatience));
  expectInOrder(record, 5000);
}

// Jobs pushed now and then, after the workers have gone to sleep, or while
// they are still looking for work: none of them may be left waiting.
TEST(USThreadPool, WakesSleepingWorkersForEachLateJob) {
  USThreadPool pool(4, "Task Mgr.", false);
  USSemaphore done;
  for (int round = 0; round < 300; ++round) {
    // Every tenth round sleeps 2 ms so that the workers go idle before the next push.
    if (round % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int jobs = 1 + round % 3;
    for (int i = 0; i < jobs; ++i) pool.PushTask([](USThreadPool*, void* data) { static_cast<USSemaphore*>(data)->Signal(); }, &done);
    // Each round pushes one to three jobs and waits for that many signals, so a job left unrun
    // fails its own round.
    for (int i = 0; i < jobs; ++i) ASSERT_TRUE(done.Wait(kPatience)) << "round " << round;
  }
}

TEST(USThreadPool, DestroyingDropsQueuedJobsUnrun) {
  int runs = 0;
  {
    USThreadPool pool(0, "Task Mgr.", false);
    for (int i = 0; i < 3; ++i) pool.PushTask([](USThreadPool*, void* data) { ++*static_cast<int*>(data); }, &runs);
  }
  // No workers and no ProcessAll: the three queued jobs are discarded when the pool is destroyed.
  EXPECT_EQ(runs, 0);
}

TEST(USCallback, CallAllCallsSetFunctionsInOrder) {
  std::vector<int> calls;
  // Each call appends the vector's current size, so successive calls record 0, 1 and so on.
  auto record = [](void* data) { static_cast<std::vector<int>*>(data)->push_back(int(static_cast<std::vector<int>*>(data)->size())); };
  USCallback::CallAll({});
  std::vector<USCallback> callbacks = {{record, &calls}, {nullptr, &calls}, {record, &calls}};
  USCallback::CallAll(callbacks);
  // The entry with a null function is skipped, leaving two calls; an empty list does nothing.
  EXPECT_EQ(calls, (std::vector<int>{0, 1}));
}

}  // namespace
