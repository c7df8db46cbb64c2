// Game data: 200 rig and 200 animation files loaded one by one (load and wait)
// against all started on the IO thread and then waited for, beside reading and
// inflating the same files bare; and localised-path look-ups answered from the
// cache against ones that probe the disk, beside a bare existence check.
#include "AKU.h"
#include "KXAnimData.h"
#include "KXFileRedirect.h"
#include "KXRigData.h"
#include "KXStartup.h"
#include "USFileUtil.h"
#include "USZip.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Each of the two kinds gets this many copies, so one LoadAll pass starts 400 loads.
constexpr int kFilesPerKind = 200;

// JSON description of one rig, which Generate turns into the binary rig file that every rig copy
// is made from.
const char* kRig = R"({"joints": [{"name": "root"}, {"name": "arm", "parent": 0}, {"name": "hand", "parent": 1}],
  "meshes": [{"flags": 2, "skin": [0, 1, 2], "attrs": [[3, 3], [2, 2], [0, 1]], "vertex_count": 2000,
              "subsets": [{"name": "body", "dominant": 1, "indices": [0, 1, 2, 3, 4, 5]}]}]})";

// Relative file names filled by MakeFiles; index i of each names the i-th copy, and both stay
// empty until main calls MakeFiles.
std::vector<std::string> gRigs;
std::vector<std::string> gAnims;

// Builds 30 joints of 9 curves each, every curve holding the same 60 keys; key i is [1000 i, 500
// i], so the third key is [2000, 1000]. Every item after the first is preceded by a comma.
std::string AnimDescription() {
  std::string keys;
  for (int i = 0; i < 60; ++i) keys += (i ? ", [" : "[") + std::to_string(i * 1000) + ", " + std::to_string(i * 500) + "]";
  std::string curves;
  for (int i = 0; i < 9; ++i) curves += std::string(i ? ", " : "") + "{\"attr\": " + std::to_string(i) + ", \"keys\": [" + keys + "]}";
  std::string joints;
  for (int j = 0; j < 30; ++j) joints += std::string(j ? ", " : "") + "{\"joint\": " + std::to_string(j) + ", \"curves\": [" + curves + "]}";
  return "{\"encoding\": 1, \"joints\": [" + joints + "]}";
}

// Writes the description to out.json and runs the writer script with the kind, that JSON and the
// output name; RIRA_SOURCE_DIR must be defined at build time. Any non-zero exit status aborts the
// whole program, since every load benchmark needs these files.
void Generate(const std::string& kind, const std::string& out, const std::string& description) {
  std::ofstream(out + ".json") << description;
  std::string command = std::string("python3 ") + RIRA_SOURCE_DIR + "/game/tests/gamedata_writer.py " + kind + " " +
                        out + ".json " + out;
  if (std::system(command.c_str()) != 0) std::abort();
}

// One rig and one animation are generated, then each is copied to 200 numbered names such as
// rig7.rig, overwriting copies left by an earlier run.
void MakeFiles() {
  Generate("rig", "bench.rig", kRig);
  Generate("anm", "bench.anm", AnimDescription());
  for (int i = 0; i < kFilesPerKind; ++i) {
    gRigs.push_back("rig" + std::to_string(i) + ".rig");
    gAnims.push_back("anm" + std::to_string(i) + ".anm");
    std::filesystem::copy_file("bench.rig", gRigs.back(), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file("bench.anm", gAnims.back(), std::filesystem::copy_options::overwrite_existing);
  }
}

// Each iteration creates 200 rigs and 200 animations. With async false, each Load is followed at
// once by Sync, so the next load starts only after that one returns; with async true, all 400
// loads are started before the second loop waits on any.
void LoadAll(benchmark::State& state, bool async) {
  for (auto _ : state) {
    std::vector<KXGameData*> objects;
    for (int i = 0; i < kFilesPerKind; ++i) {
      for (KXGameData* object : {static_cast<KXGameData*>(new KXRigData()), static_cast<KXGameData*>(new KXAnimData())}) {
        // Balanced by the Release in the second loop.
        object->Retain();
        // The path list follows the object's type, so rig objects read rig files and animation
        // objects read animation files.
        object->Load(object->IsType<KXRigData>() ? gRigs[i].c_str() : gAnims[i].c_str());
        if (!async && !object->Sync()) state.SkipWithError("load failed");
        objects.push_back(object);
      }
    }
    // Waits on each object in start order, reporting an error if its load did not succeed, then
    // releases it.
    for (KXGameData* object : objects) {
      if (!object->Sync()) state.SkipWithError("load failed");
      object->Release();
    }
  }
}

void BM_LoadSync(benchmark::State& state) {
  LoadAll(state, false);
}

void BM_LoadAsyncThenSync(benchmark::State& state) {
  LoadAll(state, true);
}

// Reading and inflating the same files, with no parsing and no objects.
void BM_BareInflate(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::vector<std::string>* files : {&gRigs, &gAnims}) {
      for (const std::string& path : *files) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        USLeanArray<uint8_t> out;
        // The whole file is read into memory first; the first 12 bytes are passed over and the
        // rest is inflated.
        USZip::InflateBuffer(bytes.data() + 12, static_cast<uint32_t>(bytes.size() - 12), out);
        benchmark::DoNotOptimize(out.Data());
      }
    }
  }
}

const char* kLocalized = "Win/Munged/Textures/sign.tex";

// Unlike the miss case below, no cache is cleared between calls here.
void BM_RedirectCacheHit(benchmark::State& state) {
  SetLanguageCode("de");
  std::string replacement;
  for (auto _ : state) benchmark::DoNotOptimize(RemapLocalizedPath(kLocalized, replacement));
}

// Every look-up probes the disk.
void BM_RedirectCacheMiss(benchmark::State& state) {
  SetLanguageCode("de");
  std::string replacement;
  for (auto _ : state) {
    // Clearing sits inside the timed loop, so its cost is part of the reported time.
    ClearFileCaches();
    benchmark::DoNotOptimize(RemapLocalizedPath(kLocalized, replacement));
  }
}

void BM_BareExistenceCheck(benchmark::State& state) {
  // Checks the file that main creates for language de.
  for (auto _ : state) benchmark::DoNotOptimize(USFileUtil::CheckFileExists("Win/Munged/Localized/de/Textures/sign.tex"));
}

// The load comparisons report in milliseconds; the look-ups keep the default nanoseconds, which
// Scale leaves at a factor of 1.
BENCHMARK(BM_LoadSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAsyncThenSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedirectCacheHit);
BENCHMARK(BM_RedirectCacheMiss);
BENCHMARK(BM_BareExistenceCheck);

class GameDataReporter : public benchmark::ConsoleReporter {
 public:
  // Prints the console output first, then keeps the per-iteration CPU and real times of each plain
  // run in nanoseconds, keyed by function name; aggregates are skipped, so with repetitions the
  // last repetition's values remain.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      mNanos[run.run_name.function_name] = run.GetAdjustedCPUTime() * Scale(run.time_unit);
      mRealNanos[run.run_name.function_name] = run.GetAdjustedRealTime() * Scale(run.time_unit);
    }
  }

  // Prints nothing if either benchmark did not run, as when a filter excludes it. The ratio is
  // engine real time over other real time, so 30 ms against 60 ms prints 0.50.
  void PrintRatio(const char* label, const std::string& engine, const std::string& other) const {
    if (!mRealNanos.count(engine) || !mRealNanos.count(other)) return;
    std::printf("%s: %.3f ms against %.3f ms, ratio %.2f\n", label, mRealNanos.at(engine) / 1.0e6,
                mRealNanos.at(other) / 1.0e6, mRealNanos.at(engine) / mRealNanos.at(other));
  }

  // Inverts the real time per look-up: 250 ns gives 4,000,000 look-ups per second.
  void PrintRate(const char* label, const std::string& name) const {
    if (!mRealNanos.count(name)) return;
    std::printf("%s: %.0f look-ups per second\n", label, 1.0e9 / mRealNanos.at(name));
  }

 private:
  // Factor from a run's time unit to nanoseconds: a 3.2 ms run becomes 3.2e6 ns.
  static double Scale(benchmark::TimeUnit unit) {
    return unit == benchmark::kMillisecond ? 1.0e6 : unit == benchmark::kMicrosecond ? 1.0e3 : 1.0;
  }

  std::map<std::string, double> mNanos;
  std::map<std::string, double> mRealNanos;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // All files live in a temporary folder made the current directory, so every relative path in the
  // benchmarks resolves inside it.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "rira_game_data_bench";
  std::filesystem::create_directories(folder / "Win/Munged/Localized/de/Textures");
  std::filesystem::current_path(folder);
  // The localised copy that the redirect look-ups and the bare existence check are meant to find.
  std::ofstream("Win/Munged/Localized/de/Textures/sign.tex") << "de";
  MakeFiles();
  // The context and engine start-up run before any benchmark loads data.
  CreateContext();
  const char* arguments[] = {"bench"};
  KXStartup(1, arguments);
  GameDataReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("200 rigs and 200 animations, loadAsync then sync against load", "BM_LoadAsyncThenSync",
                      "BM_LoadSync");
  reporter.PrintRatio("load against bare read and inflate", "BM_LoadSync", "BM_BareInflate");
  reporter.PrintRate("redirect, cache hit", "BM_RedirectCacheHit");
  reporter.PrintRate("redirect, cache miss (probes the disk)", "BM_RedirectCacheMiss");
  reporter.PrintRate("bare existence check", "BM_BareExistenceCheck");
  benchmark::Shutdown();
  // Leaves the folder before deleting it, since it is still the current directory.
  std::filesystem::current_path(folder.parent_path());
  std::filesystem::remove_all(folder);
  return 0;
}
