// The audio kit's mixer: 64 and 256 playing channels, each a 3D source at its
// own position and pitch (so every channel resamples), one 1024-frame block
// per iteration, against SDL_MixAudioFormat adding the same number of ready
// float buffers at the same length (no resampling, no 3D: the bare floor of
// mixing). The summary gives the CPU share of one core that mixing one second
// of audio takes (goal: 256 channels under 5%).
//
// Latency: from playSound to the first block holding the sound's first
// sample being handed to SDL's device (the dummy driver unless
// SDL_AUDIODRIVER says otherwise), against the length of one device buffer.
#include "SKSystem.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr unsigned int kBlock = 1024;

std::string ToneWav(int rate, int frames) {
  std::string out = "RIFF";
  auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(36 + frames * 2, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  out += "data";
  put(frames * 2, 4);
  for (int i = 0; i < frames; ++i) put(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.05))), 2);
  return out;
}

void BM_KitMix3D(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  SKSystem* system = nullptr;
  SKSystemCreate(&system);
  system->setOutput(SK_OUTPUT_NRT);
  system->setDSPBufferSize(kBlock, 4);
  system->init(channels, SK_INIT_NORMAL, nullptr);
  std::string wav = ToneWav(44100, 44100 * 2);
  SKCreateSoundInfo info;
  info.length = static_cast<unsigned int>(wav.size());
  SKSound* sound = nullptr;
  system->createSound(wav.data(), SK_OPENMEMORY | SK_3D | SK_LOOP_NORMAL, &info, &sound);
  for (int i = 0; i < channels; ++i) {
    SKChannel channel;
    system->playSound(SK_CHANNEL_FREE, sound, false, &channel);
    SKVector position{std::sin(i * 0.7f) * (2.0f + i % 10), 0.0f, std::cos(i * 0.7f) * (2.0f + i % 10)};
    channel.set3DAttributes(&position, nullptr);
    channel.setFrequency(44100.0f * (0.8f + 0.4f * (i % 17) / 17.0f));
  }
  for (auto _ : state) system->update();
  state.SetItemsProcessed(state.iterations() * kBlock);
  sound->release();
  system->release();
}

void BM_SDLMixBuffers(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  std::vector<std::vector<float>> sources(channels, std::vector<float>(2 * kBlock));
  for (int c = 0; c < channels; ++c) {
    for (unsigned int i = 0; i < 2 * kBlock; ++i) sources[c][i] = 0.1f * std::sin((i + c) * 0.05f);
  }
  std::vector<float> out(2 * kBlock);
  const Uint32 bytes = static_cast<Uint32>(out.size() * sizeof(float));
  for (auto _ : state) {
    std::memset(out.data(), 0, bytes);
    for (const std::vector<float>& source : sources)
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(source.data()),
                         AUDIO_F32SYS, bytes, SDL_MIX_MAXVOLUME / 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

struct LatencyProbe {
  std::atomic<bool> heard{false};
  std::chrono::steady_clock::time_point when;
};

void Hear(const float* frames, unsigned int count, uint64_t, void* data) {
  auto* probe = static_cast<LatencyProbe*>(data);
  if (probe->heard.load()) return;
  for (unsigned int i = 0; i < 2 * count; ++i) {
    if (frames[i] != 0.0f) {
      probe->when = std::chrono::steady_clock::now();
      probe->heard.store(true);
      return;
    }
  }
}

void BM_KitPlayLatency(benchmark::State& state) {
  SKSystem* system = nullptr;
  SKSystemCreate(&system);
  system->setOutput(SK_OUTPUT_SDL);
  system->setDSPBufferSize(kBlock, 4);
  if (system->init(32, SK_INIT_NORMAL, nullptr) != SK_OK) {
    state.SkipWithError("no SDL audio device");
    system->release();
    return;
  }
  std::string wav = ToneWav(kRate, kRate / 10);
  SKCreateSoundInfo info;
  info.length = static_cast<unsigned int>(wav.size());
  SKSound* sound = nullptr;
  system->createSound(wav.data(), SK_OPENMEMORY, &info, &sound);
  sound->setDefaults(static_cast<float>(kRate), 1.0f, 0.0f, 128);
  LatencyProbe probe;
  system->setCaptureCallback(&Hear, &probe);
  for (auto _ : state) {
    probe.heard.store(false);
    SKSleep(7);  // start at a random point of the device's cycle
    SKChannel channel;
    const auto start = std::chrono::steady_clock::now();
    system->playSound(SK_CHANNEL_FREE, sound, false, &channel);
    while (!probe.heard.load()) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(probe.when - start).count());
    channel.stop();
    SKSleep(30);
  }
  state.counters["buffer_ms"] = 1000.0 * kBlock / kRate;
  sound->release();
  system->release();
}

// Prints each kit result against its bare counterpart once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) mTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Iteration && run.benchmark_name().find("Latency") != std::string::npos)
        mLatency = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* channels : {"64", "256"}) {
      double kit = mTimes[std::string("BM_KitMix3D/") + channels];
      double bare = mTimes[std::string("BM_SDLMixBuffers/") + channels];
      if (kit <= 0.0 || bare <= 0.0) continue;
      // Times are in microseconds, the unit the mixing benchmarks report in.
      double blockMicroseconds = 1e6 * kBlock / kRate;
      std::printf("%s channels: kit %.0f us CPU per %u-frame block = %.2f%% of one core; "
                  "SDL_MixAudioFormat %.0f us; ratio %.2f\n",
                  channels, kit, kBlock, 100.0 * kit / blockMicroseconds, bare, kit / bare);
    }
    if (mLatency > 0.0) {
      double buffer = 1000.0 * kBlock / kRate;
      std::printf("play-to-device latency %.2f ms; device buffer %.2f ms; ratio %.2f\n", mLatency, buffer,
                  mLatency / buffer);
    }
  }

 private:
  std::map<std::string, double> mTimes;
  double mLatency = 0.0;
};

}  // namespace

BENCHMARK(BM_KitMix3D)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SDLMixBuffers)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitPlayLatency)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
