// A layer's work per frame without drawing: gather every prop of a partition
// by the view box, generate sort keys and sort, for 1,000, 10,000 and 50,000
// props in each sort mode (isometric up to 2,000, its cost grows with the
// square). Beside it, the same work done the plain fast way: a box test a
// prop and a radix sort of (key, prop) pairs. Allocations are counted per frame: the buffers grow on a
// program's first frames and are reused, so the steady state allocates
// nothing (the benchmark library's own bookkeeping adds about two per run).
#include "AKU.h"
#include "BenchAllocations.h"
#include "RIRAGfxQuadDeck2D.h"
#include "RIRANodeMgr.h"
#include "RIRAPartition.h"
#include "RIRAPartitionResultBuffer.h"
#include "RIRAProp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Mode {
  const char* mName;
  uint32_t mMode;
};

const Mode kModes[] = {
  {"none", RIRAPartitionResultBuffer::SORT_NONE},
  {"iso", RIRAPartitionResultBuffer::SORT_ISO},
  {"priority", RIRAPartitionResultBuffer::SORT_PRIORITY},
  {"x", RIRAPartitionResultBuffer::SORT_X},
  {"y", RIRAPartitionResultBuffer::SORT_Y | RIRAPartitionResultBuffer::SORT_DESCENDING},
  {"z", RIRAPartitionResultBuffer::SORT_Z},
  {"vector", RIRAPartitionResultBuffer::SORT_VECTOR},
};

// Sprites of 32 x 32 scattered over an 800 x 600 view, in one partition.
class Scene {
 public:
  explicit Scene(int count) {
    mPartition = new RIRAPartition();
    mPartition->Retain();
    mDeck = new RIRAGfxQuad2D();
    mDeck->Retain();
    std::srand(7);
    for (int i = 0; i < count; ++i) {
      RIRAProp* prop = new RIRAProp();
      prop->Retain();
      prop->SetDeck(mDeck);
      prop->SetLoc(static_cast<float>(std::rand() % 800), static_cast<float>(std::rand() % 600),
                   static_cast<float>(std::rand() % 100));
      prop->SetScl(32.0f, 32.0f, 1.0f);
      prop->SetPriority(std::rand() % 1000);
      mPartition->InsertProp(*prop);
      mProps.push_back(prop);
    }
    RIRANodeMgr::Get()->Update();
  }

  ~Scene() {
    mPartition->Clear();
    for (RIRAProp* prop : mProps) {
      prop->SetDeck(nullptr);
      prop->Release();
    }
    mDeck->Release();
    mPartition->Release();
  }

  RIRAPartition& Partition() { return *mPartition; }
  const std::vector<RIRAProp*>& Props() const { return mProps; }

 private:
  RIRAPartition* mPartition;
  RIRAGfxQuad2D* mDeck;
  std::vector<RIRAProp*> mProps;
};

USBox ViewBox() {
  USBox box;
  box.mMin.Init(-16.0f, -16.0f, -1000.0f);
  box.mMax.Init(816.0f, 616.0f, 1000.0f);
  return box;
}

uint32_t Frame(Scene& scene, RIRAPartitionResultBuffer& buffer, const USBox& view, uint32_t mode) {
  scene.Partition().GatherBox(buffer, nullptr, view, 3);
  buffer.GenerateKeys(mode, 1.0f, 1.0f, 0.0f, 1.0f);
  return buffer.Sort(mode);
}

// The first frame, outside the timing, grows the shared buffers; the timed
// frames are the steady state.
void BM_GatherKeysSort(benchmark::State& state, uint32_t mode) {
  Scene scene(static_cast<int>(state.range(0)));
  RIRAPartitionResultBuffer& buffer = RIRAPartitionResultMgr::Get()->GetBuffer();
  USBox view = ViewBox();
  uint32_t drawn = Frame(scene, buffer, view, mode);
  uint64_t before = BenchAllocations();
  for (auto _ : state) {
    Frame(scene, buffer, view, mode);
    benchmark::DoNotOptimize(buffer.GetSortedResults());
  }
  state.counters["allocs/frame"] =
    static_cast<double>(BenchAllocations() - before) / static_cast<double>(state.iterations());
  state.counters["props"] = drawn;
}

struct KeyedProp {
  uint32_t mKey;
  RIRAProp* mProp;
};

// Least significant byte first, stable, skipping the bytes all keys share.
void RadixSort(std::vector<KeyedProp>& entries, std::vector<KeyedProp>& swap) {
  if (entries.empty()) return;
  uint32_t counts[4][256] = {};
  for (const KeyedProp& entry : entries)
    for (int byte = 0; byte < 4; ++byte) ++counts[byte][(entry.mKey >> (8 * byte)) & 0xff];
  swap.resize(entries.size());
  for (int byte = 0; byte < 4; ++byte) {
    uint32_t* offsets = counts[byte];
    if (offsets[(entries[0].mKey >> (8 * byte)) & 0xff] == entries.size()) continue;
    for (uint32_t bucket = 0, total = 0; bucket < 256; ++bucket) {
      uint32_t count = offsets[bucket];
      offsets[bucket] = total;
      total += count;
    }
    for (const KeyedProp& entry : entries) swap[offsets[(entry.mKey >> (8 * byte)) & 0xff]++] = entry;
    entries.swap(swap);
  }
}

// The props whose world boxes meet the view, in priority order, with the
// priority key the engine makes.
void BM_BareGatherSort(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  std::vector<KeyedProp> entries, swap;
  entries.reserve(scene.Props().size());
  swap.reserve(scene.Props().size());
  USBox view = ViewBox();
  for (auto _ : state) {
    entries.clear();
    for (RIRAProp* prop : scene.Props()) {
      if (prop->GetWorldBounds().Overlap(view))
        entries.push_back({static_cast<uint32_t>(prop->GetPriority()) ^ 0x80000000u, prop});
    }
    RadixSort(entries, swap);
    benchmark::DoNotOptimize(entries.data());
  }
  state.counters["props"] = static_cast<double>(entries.size());
}

void RegisterAll() {
  for (const Mode& mode : kModes) {
    auto* bench = benchmark::RegisterBenchmark((std::string("BM_GatherKeysSort/") + mode.mName).c_str(),
                                               BM_GatherKeysSort, mode.mMode);
    if (mode.mMode == RIRAPartitionResultBuffer::SORT_ISO) {
      bench->Arg(1000)->Arg(2000);
    } else {
      bench->Arg(1000)->Arg(10000)->Arg(50000);
    }
    bench->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_BareGatherSort", BM_BareGatherSort)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);
}

// Keeps the time of each benchmark, the median when it is repeated, so that
// the engine's priority sort can be set beside the bare one.
class PartitionReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (IsSummary(run)) mMicros[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
  }

  void PrintRatios() const {
    for (int count : {1000, 10000, 50000}) {
      std::string engine = "BM_GatherKeysSort/priority/" + std::to_string(count);
      std::string bare = "BM_BareGatherSort/" + std::to_string(count);
      if (!mMicros.count(engine) || !mMicros.count(bare)) continue;
      std::printf("%6d props, gather + priority keys + sort: engine %.1f us, box test and radix sort of a plain array "
                  "%.1f us, engine / plain %.2f\n",
                  count, mMicros.at(engine), mMicros.at(bare), mMicros.at(engine) / mMicros.at(bare));
    }
  }

 private:
  // A lone run stands for itself; repetitions are summed up by their median.
  static bool IsSummary(const Run& run) {
    if (run.run_type == Run::RT_Aggregate) return run.aggregate_name == "median";
    return run.repetitions <= 1;
  }

  std::map<std::string, double> mMicros;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CreateContext();
  RegisterAll();
  PartitionReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
