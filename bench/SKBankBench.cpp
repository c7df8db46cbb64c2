// The bank readers: opening a bank of 500 samples (the header parse, from a
// file in the page cache) in both layouts, against libsndfile opening one
// WAV file; and decoding 60 s of bank IMA ADPCM to 16-bit PCM, against
// libsndfile decoding the same blocks from an IMA ADPCM WAV file. The banks
// are written at start-up by the tests' fixture writer from tones made by
// sox. The summary prints ms per open and decode speed against real time,
// with the ratios.
#include "SKCodec.h"
#include "SKFile.h"
#include "SKMemory.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The rate the pink noise is made at; Finalize divides frames per second by it to give decode
// speed as a multiple of real time, so 48,000,000 frames/s prints as 1000x.
constexpr int kRate = 48000;
constexpr int kSeconds = 60;

// Paths under one temporary folder. MakeFixtures fills them before any benchmark runs, every
// benchmark only reads them, and main removes the folder at exit.
struct Files {
  std::string folder;
  std::string fsb4;
  std::string fsb5;
  std::string ima;
  std::string imaWav;
};

// A function-local static, so MakeFixtures, the benchmarks and main all share one set of paths.
Files& Fixtures() {
  static Files files;
  return files;
}

// std::system returns 0 when the command succeeds; on failure the command is echoed to stderr and
// false stops MakeFixtures.
bool Run(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

bool MakeFixtures() {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; on failure
  // nothing is set and no benchmark runs.
  char pattern[] = "/tmp/rira_bank_bench_XXXXXX";
  if (!mkdtemp(pattern)) return false;
  Files& files = Fixtures();
  files.folder = pattern;
  const std::string tone = files.folder + "/tone.wav";
  const std::string noise = files.folder + "/long.wav";
  files.fsb4 = files.folder + "/many4.fsb";
  files.fsb5 = files.folder + "/many5.fsb";
  files.ima = files.folder + "/long.fsb";
  files.imaWav = files.folder + "/long_ima.wav";
  // Two sources: a 0.02 s mono 16-bit sine at 22050 Hz, shared by every sample of the two
  // many-sample banks, and kSeconds of pink noise at kRate, the only sample of the IMA bank. If
  // either sox call fails, no writer runs.
  if (!Run("sox -n -r 22050 -c 1 -b 16 " + tone + " synth 0.02 sine 440") ||
      !Run("sox -n -r " + std::to_string(kRate) + " -c 1 -b 16 " + noise + " synth " + std::to_string(kSeconds) +
           " pinknoise gain -12"))
    return false;
  // One JSON array of 500 sample objects, all pointing at the same tone, each with its own name, a
  // loop and one sync point; the comma is added only before entries after the first.
  std::string samples;
  for (int i = 0; i < 500; ++i) {
    // Sixteen bytes: "sample" plus at least three digits plus the terminator needs 10, and 499 is
    // the largest index.
    char name[16];
    std::snprintf(name, sizeof(name), "sample%03d", i);
    samples += std::string(i ? ", " : "") + R"({"wav": ")" + tone + R"(", "name": ")" + name +
               R"(", "loop": [1, 100], "sync": [[10, "hit"]]})";
  }
  const std::string description = files.folder + "/banks.json";
  // Three banks in one list: the same 500 samples in layouts fsb4 and fsb5, and an fsb5 bank in
  // IMA format holding the noise, with ima_wav naming the WAV written from the same blocks. The
  // ofstream is a temporary, so it is flushed and closed at the end of this statement, before the
  // writer reads the file.
  std::ofstream(description) << R"([{"out": ")" << files.fsb4 << R"(", "layout": "fsb4", "samples": [)" << samples
                      << R"(]}, {"out": ")" << files.fsb5 << R"(", "layout": "fsb5", "samples": [)" << samples
                      << R"(]}, {"out": ")" << files.ima << R"(", "layout": "fsb5", "format": "ima", "ima_wav": ")"
                      << files.imaWav << R"(", "samples": [{"wav": ")" << noise << R"(", "name": "long"}]}])";
  // KIT_TESTS_DIR is a string literal, so the preprocessor joins it with the neighbouring
  // literals; the writer's exit status decides whether any benchmark runs.
  return Run("python3 " KIT_TESTS_DIR "/bank_writer.py " + description);
}

// A codec on a bank file, opened and closed with the object.
struct Opened {
  // The codec is opened only if the file opened, so result keeps its SK_ERR_FILE_NOTFOUND default
  // when the file open fails.
  explicit Opened(const std::string& path) {
    if (SKFile::Open(path.c_str(), nullptr, 0, &file) == SK_OK)
      result = SKCodecRegistry::Get().OpenFile(file, SK_DEFAULT, &info, 8, nullptr, &codec);
  }
  // The codec is closed and deleted before the file it reads from is closed; each step is guarded,
  // so a failed open tears down only what was made.
  ~Opened() {
    if (codec) {
      codec->Close();
      SKDelete(codec);
    }
    if (file) SKFile::Close(file);
  }
  SKCreateSoundInfo info;
  SKFile* file = nullptr;
  SKCodec* codec = nullptr;
  SKResult result = SK_ERR_FILE_NOTFOUND;
};

void BM_KitBankOpen(benchmark::State& state) {
  // Argument 4 picks the fsb4 bank; any other value picks fsb5.
  const std::string& path = state.range(0) == 4 ? Fixtures().fsb4 : Fixtures().fsb5;
  for (auto _ : state) {
    // The object is built and destroyed inside the loop, so each timed iteration covers the file
    // open, the header parse and the close.
    Opened bank(path);
    // The || stops at a failed open, so mNumSubsounds is read only after a successful one and must
    // equal the 500 samples written.
    if (bank.result != SK_OK || bank.codec->mNumSubsounds != 500) state.SkipWithError("the bank did not open");
  }
}

void BM_SndfileOpen(benchmark::State& state) {
  for (auto _ : state) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(Fixtures().imaWav.c_str(), SFM_READ, &info);
    // Passing no handle makes sf_strerror report the error left by the failed sf_open.
    if (!file) state.SkipWithError(sf_strerror(nullptr));
    sf_close(file);
  }
}

void BM_KitImaDecode(benchmark::State& state) {
  // The bank is opened once, outside the timed loop, so only the decode is timed.
  Opened bank(Fixtures().ima);
  if (bank.result != SK_OK) {
    state.SkipWithError("the bank did not open");
    return;
  }
  SKWaveFormat wave;
  bank.codec->GetWaveFormat(0, &wave);
  // 16384 bytes is 8192 mono 16-bit frames per Read, the same amount libsndfile reads per call
  // below.
  std::vector<char> buffer(16384);
  uint64_t frames = 0;
  for (auto _ : state) {
    // Rewinding at the start of each iteration makes every iteration decode the whole 60 s.
    bank.codec->SetPosition(0, 0, SK_TIMEUNIT_PCM);
    uint64_t bytes = 0;
    uint32_t got = 0;
    // Mono 16-bit is 2 bytes a frame: 60 s at 48000 Hz is 2,880,000 frames, a 5,760,000-byte
    // target. The loop also ends on a non-OK result or on a Read that returns no bytes.
    while (bytes < uint64_t(wave.lengthPCM) * 2 &&
           bank.codec->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) == SK_OK && got)
      bytes += got;
    benchmark::DoNotOptimize(buffer.data());
    // Frames add up over all iterations, so SetItemsProcessed yields frames per second.
    frames += bytes / 2;
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}

void BM_SndfileImaDecode(benchmark::State& state) {
  std::vector<short> buffer(8192);
  uint64_t frames = 0;
  for (auto _ : state) {
    SF_INFO info = {};
    // The open is inside the timed loop, so this time covers the header parse as well as the
    // decode.
    SNDFILE* file = sf_open(Fixtures().imaWav.c_str(), SFM_READ, &info);
    if (!file) {
      state.SkipWithError(sf_strerror(nullptr));
      break;
    }
    sf_count_t got;
    while ((got = sf_readf_short(file, buffer.data(), static_cast<sf_count_t>(buffer.size()))) > 0) frames += got;
    benchmark::DoNotOptimize(buffer.data());
    sf_close(file);
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// Prints each kit result beside libsndfile's once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only iteration runs are recorded, not aggregates such as mean or median. CPU time is in each
  // benchmark's own unit. items_per_second is present only where SetItemsProcessed was called.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      // Keys are full names with the argument suffix, such as BM_KitBankOpen/4, which Finalize
      // looks up.
      mTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
      auto rate = run.counters.find("items_per_second");
      if (rate != run.counters.end()) mRates[run.benchmark_name()] = rate->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // map operator[] inserts 0 for a name that never ran, so the > 0 checks drop the line for a
  // benchmark filtered out of the run. For example, 250 us against 50 us prints 0.250 ms, 0.050 ms
  // and ratio 5.0.
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Open times are in microseconds.
    const double bare = mTimes["BM_SndfileOpen"];
    for (const char* layout : {"4", "5"}) {
      const double kit = mTimes[std::string("BM_KitBankOpen/") + layout];
      if (kit > 0.0 && bare > 0.0)
        std::printf("open, bank of 500 samples, layout %s: %.3f ms; libsndfile opens one WAV in %.3f ms; ratio %.1f\n",
                    layout, kit / 1000.0, bare / 1000.0, kit / bare);
    }
    // Both values are frames per second; dividing by kRate turns them into multiples of real time.
    const double kit = mRates["BM_KitImaDecode"];
    const double sndfile = mRates["BM_SndfileImaDecode"];
    if (kit > 0.0 && sndfile > 0.0)
      std::printf("IMA ADPCM decode: kit %.0fx real time, libsndfile %.0fx real time; ratio %.2f\n", kit / kRate,
                  sndfile / kRate, kit / sndfile);
  }

 private:
  std::map<std::string, double> mTimes;
  std::map<std::string, double> mRates;
};

}  // namespace

// The arguments 4 and 5 produce the names BM_KitBankOpen/4 and /5 that Finalize expects.
BENCHMARK(BM_KitBankOpen)->Arg(4)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SndfileOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitImaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SndfileImaDecode)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  SKPrepareGlobals();
  // Benchmark flags are taken out of argv before the fixtures are made.
  benchmark::Initialize(&argc, argv);
  int status = 1;
  // The fixtures are made once, before any benchmark; if they fail, no benchmark runs and the exit
  // status stays 1.
  if (MakeFixtures()) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    status = 0;
  }
  benchmark::Shutdown();
  // Removes the temporary folder together with every tone, JSON and bank written into it.
  std::filesystem::remove_all(Fixtures().folder);
  return status;
}
