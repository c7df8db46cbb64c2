// Loading a project of 2,000 events (written by the tests' project writer)
// from a memory image, and looking its events up by path and by GUID, beside
// bare standard-library peers in the same run: copying the image and indexing
// its event paths in a hash map, and hash-map lookups of the same keys. The
// ratios are printed at the end.
#include "EventProject.h"
#include "EventSystem.h"
#include "SKSystem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kEvents = 2000;

// Read once on first use and kept for the process. An unreadable file gives an empty image, and
// any Load from it then fails.
const std::string& Image() {
  static const std::string image = [] {
    std::ifstream in(EVENT_BENCH_PROJECT, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return image;
}

// For example, Path(5) is "bulk2000/bulk/e5".
std::string Path(int i) { return "bulk2000/bulk/e" + std::to_string(i); }

// Bytes 2 to 7 of data4 hold i's low 48 bits, most significant first. For i = 258, data4[6] is 1,
// data4[7] is 2 and bytes 2 to 5 are 0.
EventGuid Guid(int i) {
  EventGuid guid;
  guid.data1 = 0xB0000000u + static_cast<uint32_t>(i);
  for (int b = 0; b < 6; ++b) guid.data4[2 + b] = static_cast<uint8_t>(static_cast<uint64_t>(i) >> (8 * (5 - b)));
  return guid;
}

// Owns one event system with non-real-time output for a benchmark's lifetime, and releases it when
// the benchmark returns.
struct System {
  EventSystemHandle handle = nullptr;
  EventSystem* system = nullptr;
  System() {
    EventSystemCreate(&handle);
    system = EventSystem::FromHandle(handle);
    system->LowLevelSystem()->setOutput(SK_OUTPUT_NRT);
    system->EventSystemInit(32, 0, nullptr, ES_INIT_KEEP_GUIDS);
  }
  ~System() { EventSystem_Release(handle); }
  // Loads from memory: the image's bytes go in as the "file" argument, with their length in
  // memoryLength. Callers that don't need the project pass null.
  SKResult Load(EventProject** project) {
    EventLoadInfo info;
    info.memoryLength = static_cast<uint32_t>(Image().size());
    return system->EventSystemLoad(Image().data(), &info, project);
  }
};

void BM_LoadProject(benchmark::State& state) {
  System s;
  for (auto _ : state) {
    EventProject* project = nullptr;
    if (s.Load(&project) != SK_OK) {
      state.SkipWithError("the project did not load");
      break;
    }
    // Released each time, so every iteration loads the whole project afresh.
    project->Release();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BareCopyAndIndex(benchmark::State& state) {
  for (auto _ : state) {
    // The bare peer of a load: one copy of the image bytes plus a hash index of all 2,000 paths.
    std::vector<char> copy(Image().begin(), Image().end());
    std::unordered_map<std::string, int> index;
    for (int i = 0; i < kEvents; ++i) index.emplace(Path(i), i);
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(index.size());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LookupByPath(benchmark::State& state) {
  System s;
  s.Load(nullptr);
  std::vector<std::string> paths;
  for (int i = 0; i < kEvents; ++i) paths.push_back(Path(i));
  for (auto _ : state) {
    for (const std::string& path : paths) {
      uint32_t handle = 0;
      s.system->FindEventByPath(path.c_str(), ES_MODE_INFO_ONLY, &handle);
      benchmark::DoNotOptimize(handle);
    }
  }
  // Each iteration looks up all 2,000 paths, so items per second is lookups per second.
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_BarePathMap(benchmark::State& state) {
  std::unordered_map<std::string, uint32_t> map;
  std::vector<std::string> paths;
  for (int i = 0; i < kEvents; ++i) {
    paths.push_back(Path(i));
    map.emplace(paths.back(), static_cast<uint32_t>(i));
  }
  for (auto _ : state) {
    // Every key was inserted above, so find never returns end here.
    for (const std::string& path : paths) benchmark::DoNotOptimize(map.find(path)->second);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_LookupByGuid(benchmark::State& state) {
  System s;
  s.Load(nullptr);
  std::vector<EventGuid> guids;
  for (int i = 0; i < kEvents; ++i) guids.push_back(Guid(i));
  for (auto _ : state) {
    for (const EventGuid& guid : guids) {
      uint32_t handle = 0;
      if (s.system->EventByGuid(&guid, ES_MODE_INFO_ONLY, &handle) != SK_OK) state.SkipWithError("a GUID was missed");
      benchmark::DoNotOptimize(handle);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

// Hashes a GUID's raw bytes, which are stored as a string of sizeof(EventGuid) bytes.
struct GuidKey {
  size_t operator()(const std::string& key) const { return std::hash<std::string>()(key); }
};

void BM_BareGuidMap(benchmark::State& state) {
  std::unordered_map<std::string, uint32_t, GuidKey> map;
  std::vector<std::string> keys;
  for (int i = 0; i < kEvents; ++i) {
    EventGuid guid = Guid(i);
    // The key is the GUID struct's bytes copied as they lie in memory.
    keys.emplace_back(reinterpret_cast<const char*>(&guid), sizeof(guid));
    map.emplace(keys.back(), static_cast<uint32_t>(i));
  }
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(map.find(key)->second);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

// Keeps each run's items per second so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only per-iteration runs are kept, not aggregates. A run without an items_per_second counter is
  // skipped.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      auto rate = run.counters.find("items_per_second");
      if (rate != run.counters.end()) mRates[run.run_name.function_name] = rate->second;
    }
  }
  void PrintRatio(const char* label, const std::string& ours, const std::string& bare, double scale,
                  const char* unit) {
    // Prints nothing when either run is missing, for example when a filter left it out.
    if (!mRates.count(ours) || !mRates.count(bare)) return;
    // The ratio is the bare rate over the event system's rate, so 1,000,000 against 250,000
    // lookups per second prints 4.00. scale only multiplies the shown rates; every call passes
    // 1.0.
    std::printf("%s: event system %.3f %s, bare %.3f %s, ratio %.2f\n", label, mRates[ours] * scale, unit,
                mRates[bare] * scale, unit, mRates[bare] / mRates[ours]);
  }
  // Returns 0 for a missing run, which makes main's if skip the line.
  double Rate(const std::string& name) { return mRates.count(name) ? mRates[name] : 0.0; }

 private:
  std::map<std::string, double> mRates;
};

}  // namespace

BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCopyAndIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupByPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePathMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupByGuid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGuidMap)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (double loads = reporter.Rate("BM_LoadProject"))
    std::printf("loading 2,000 events: %.2f ms per load\n", 1000.0 / loads);
  reporter.PrintRatio("load against copying and indexing the image", "BM_LoadProject", "BM_BareCopyAndIndex", 1.0,
                      "loads/s");
  reporter.PrintRatio("lookups by path", "BM_LookupByPath", "BM_BarePathMap", 1.0, "lookups/s");
  reporter.PrintRatio("lookups by GUID", "BM_LookupByGuid", "BM_BareGuidMap", 1.0, "lookups/s");
  benchmark::Shutdown();
  return 0;
}
