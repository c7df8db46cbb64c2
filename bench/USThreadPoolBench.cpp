// Thread-pool throughput: 100,000 small jobs pushed one by one through the
// engine's pool, against the same jobs through a plain pool of a mutex, a
// condition variable and a deque written here. Both are timed on the same
// jobs in the same run; the ratios per worker count are printed at the end.
#include "USThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kJobs = 100000;
// Each benchmark runs once per worker count here, and PrintRatios prints its lines in this order.
const std::vector<int64_t> kWorkers = {1, 2, 4, 8};

// Runs 32 steps of a 64-bit linear congruential update; unsigned arithmetic wraps modulo 2^64, so
// each job does a little real work with a defined result.
uint64_t SmallWork(uint64_t seed) {
  uint64_t x = seed;
  for (int i = 0; i < 32; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  return x;
}

// Both pools report the end of a batch the same plain way.
struct Batch {
  std::vector<uint64_t> mResults = std::vector<uint64_t>(kJobs);
  // Each job decrements this atomically, so jobs finish without taking the batch mutex.
  std::atomic<int> mRemaining{0};
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mDone = false;

  // Must run before any job of a batch is pushed: the previous batch left the count at zero and
  // mDone true.
  void Start() {
    mRemaining = kJobs;
    mDone = false;
  }
  void FinishOne() {
    // Only the job that brings the count to zero locks; setting mDone under the mutex keeps the
    // wake-up from landing between WaitDone's check and its wait.
    if (--mRemaining != 0) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mDone = true;
    mCondition.notify_one();
  }
  void WaitDone() {
    std::unique_lock<std::mutex> lock(mMutex);
    mCondition.wait(lock, [this] { return mDone; });
  }
};

struct Job {
  Batch* mBatch;
  int mIndex;

  void Run() {
    // Each job writes only its own slot, so the results need no lock.
    mBatch->mResults[mIndex] = SmallWork(mIndex);
    mBatch->FinishOne();
  }
};

class PlainPool {
 public:
  // The threads start here and use the mutex, condition and queue, which are declared before
  // mThreads and so are built first.
  explicit PlainPool(int workers) {
    for (int i = 0; i < workers; ++i) mThreads.emplace_back([this] { Work(); });
  }
  // Setting mStopping under the mutex keeps a worker from missing it between its check and its
  // wait.
  ~PlainPool() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStopping = true;
    }
    mCondition.notify_all();
    for (std::thread& thread : mThreads) thread.join();
  }
  void Push(Job* job) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mJobs.push_back(job);
    }
    mCondition.notify_one();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mCondition.wait(lock, [this] { return mStopping || !mJobs.empty(); });
      // With mStopping set, a worker returns only once the queue is empty, so jobs already queued
      // still run.
      if (mJobs.empty()) return;
      Job* job = mJobs.front();
      mJobs.pop_front();
      lock.unlock();
      job->Run();
      lock.lock();
    }
  }

  std::mutex mMutex;
  std::condition_variable mCondition;
  std::deque<Job*> mJobs;
  bool mStopping = false;
  std::vector<std::thread> mThreads;
};

std::vector<Job> MakeJobs(Batch& batch) {
  std::vector<Job> jobs(kJobs);
  for (int i = 0; i < kJobs; ++i) jobs[i] = {&batch, i};
  return jobs;
}

void BM_ThreadPool(benchmark::State& state) {
  // The pool and its threads are built outside the timed loop, so only pushing and running the
  // jobs is timed.
  USThreadPool pool(static_cast<uint32_t>(state.range(0)), "Task Mgr.", false);
  Batch batch;
  std::vector<Job> jobs = MakeJobs(batch);
  for (auto _ : state) {
    batch.Start();
    // The lambda captures nothing, so it converts to a plain function; the data pointer is the job
    // itself.
    for (Job& job : jobs) pool.PushTask([](USThreadPool*, void* data) { static_cast<Job*>(data)->Run(); }, &job);
    batch.WaitDone();
  }
  benchmark::DoNotOptimize(batch.mResults.data());
  state.SetItemsProcessed(state.iterations() * kJobs);
}

void BM_PlainPool(benchmark::State& state) {
  PlainPool pool(static_cast<int>(state.range(0)));
  Batch batch;
  std::vector<Job> jobs = MakeJobs(batch);
  for (auto _ : state) {
    batch.Start();
    for (Job& job : jobs) pool.Push(&job);
    batch.WaitDone();
  }
  benchmark::DoNotOptimize(batch.mResults.data());
  state.SetItemsProcessed(state.iterations() * kJobs);
}

// Keeps each run's wall time per job so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Keeps single runs and median aggregates; a later report for the same name and arguments
      // overwrites an earlier one.
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        mNanosPerJob[run.run_name.function_name][run.run_name.args] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9 / kJobs;
    }
  }

  void PrintRatios() {
    for (const std::string& args : Args()) {
      double pool = mNanosPerJob["BM_ThreadPool"][args];
      double plain = mNanosPerJob["BM_PlainPool"][args];
      // operator[] yields 0 for a run never reported, such as one left out by a filter, so that
      // worker count is skipped.
      if (pool <= 0 || plain <= 0) continue;
      std::printf("workers %s: pool %.0f ns per job, plain pool %.0f ns per job, ratio %.2f\n", args.c_str(), pool,
                  plain, pool / plain);
    }
  }

 private:
  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    for (int64_t workers : kWorkers) args.push_back(std::to_string(workers));
    return args;
  }

  std::map<std::string, std::map<std::string, double>> mNanosPerJob;
};

}  // namespace

// Real time is needed because the jobs run on worker threads, which the main thread's CPU time
// would leave out.
BENCHMARK(BM_ThreadPool)->ArgsProduct({kWorkers})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPool)->ArgsProduct({kWorkers})->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
