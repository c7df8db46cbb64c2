// Thread-pool throughput: 100,000 small jobs pushed one by one through the pool,
// against the same jobs split up front over bare std::thread loops. The gap is
// what the queue, the lock and the per-job signalling cost.
#include "USSemaphore.h"
#include "USThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kJobs = 100000;

uint64_t SmallWork(uint64_t seed) {
  uint64_t x = seed;
  for (int i = 0; i < 32; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  return x;
}

struct Batch {
  std::vector<uint64_t> mResults = std::vector<uint64_t>(kJobs);
  std::atomic<int> mRemaining{0};
  USSemaphore mDone;
};

struct Job {
  Batch* mBatch;
  int mIndex;
};

void RunJob(USThreadPool*, void* data) {
  Job* job = static_cast<Job*>(data);
  job->mBatch->mResults[job->mIndex] = SmallWork(job->mIndex);
  if (--job->mBatch->mRemaining == 0) job->mBatch->mDone.Signal();
}

void BM_ThreadPool(benchmark::State& state) {
  uint32_t workers = static_cast<uint32_t>(state.range(0));
  USThreadPool pool(workers, "Task Mgr.", false);
  Batch batch;
  std::vector<Job> jobs(kJobs);
  for (int i = 0; i < kJobs; ++i) jobs[i] = {&batch, i};
  for (auto _ : state) {
    batch.mRemaining = kJobs;
    for (Job& job : jobs) pool.PushTask(&RunJob, &job);
    batch.mDone.Wait();
  }
  benchmark::DoNotOptimize(batch.mResults.data());
  state.SetItemsProcessed(state.iterations() * kJobs);
}

void BM_BareThreads(benchmark::State& state) {
  int workers = static_cast<int>(state.range(0));
  std::vector<uint64_t> results(kJobs);
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
      int begin = kJobs * w / workers;
      int end = kJobs * (w + 1) / workers;
      threads.emplace_back([&results, begin, end] {
        for (int i = begin; i < end; ++i) results[i] = SmallWork(i);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  benchmark::DoNotOptimize(results.data());
  state.SetItemsProcessed(state.iterations() * kJobs);
}

}  // namespace

BENCHMARK(BM_ThreadPool)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareThreads)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
