// The audio kit's mixer: 64 and 256 playing channels, each a 3D source at its
// own position and pitch (so every channel resamples), one 1024-frame block
// per iteration, against SDL_MixAudioFormat adding the same number of ready
// float buffers at the same length (no resampling, no 3D: the bare floor of
// mixing). The summary gives the CPU share of one core that mixing one second
// of audio takes (goal: 256 channels under 5%).
//
// Reverb: the 64 channels again with a global reverb on (every channel
// sends to it); the summary gives what the reverb adds per block, as a share
// of one core at 48 kHz stereo (goal: under 1%).
//
// MPEG: decoding a 10 s stereo tone from a bank (written by the tests'
// fixture writer, encoded by lame) through the bank reader, against
// libmpg123 called bare on the same frames.
//
// Latency: from playSound to the first block holding the sound's first
// sample being handed to SDL's device (the dummy driver unless
// SDL_AUDIODRIVER says otherwise), against the length of one device buffer.
#include "SKCodec.h"
#include "SKFile.h"
#include "SKSystem.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The output rate; Finalize uses it to turn a kBlock-frame block into microseconds of audio.
constexpr int kRate = 48000;
// Frames mixed per update, which setDSPBufferSize sets, and the frame count reported per
// iteration.
constexpr unsigned int kBlock = 1024;

// Builds a complete in-memory mono 16-bit PCM WAV: a 44-byte header, then frames samples. put
// writes the low byte first, so every field is little-endian. For frames = 4410 the data is 8820
// bytes, the RIFF size 8856 and the whole string 8864 bytes.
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
  // Byte rate is rate times 2 bytes per frame; the next field, block align, is 2 for one 16-bit
  // channel.
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  out += "data";
  put(frames * 2, 4);
  // A sine of amplitude 8000 with a period of about 125.7 samples; going through int16_t to
  // uint16_t keeps the two's-complement bits of negative values.
  for (int i = 0; i < frames; ++i) put(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.05))), 2);
  return out;
}

// Shared by the dry and reverb runs, so both get identical channels, positions and pitches, and
// the reverb cost can be read off as their difference. Setup and release are outside the timed
// loop.
void Mix3D(benchmark::State& state, bool reverb) {
  const int channels = static_cast<int>(state.range(0));
  SKSystem* system = nullptr;
  SKSystemCreate(&system);
  system->setOutput(SK_OUTPUT_NRT);
  system->setDSPBufferSize(kBlock, 4);
  // The channel count passed to init equals the number of sounds played below, so each playSound
  // gets a channel of its own.
  system->init(channels, SK_INIT_NORMAL, nullptr);
  // A 2 s tone at 44.1 kHz; SK_LOOP_NORMAL keeps every channel playing however long the timed loop
  // runs.
  std::string wav = ToneWav(44100, 44100 * 2);
  SKCreateSoundInfo info;
  // With SK_OPENMEMORY, info.length gives the byte size of the buffer.
  info.length = static_cast<unsigned int>(wav.size());
  SKSound* sound = nullptr;
  system->createSound(wav.data(), SK_OPENMEMORY | SK_3D | SK_LOOP_NORMAL, &info, &sound);
  for (int i = 0; i < channels; ++i) {
    SKChannel channel;
    system->playSound(SK_CHANNEL_FREE, sound, false, &channel);
    // Angle 0.7 i radians and radius 2 + i % 10, from 2 to 11, in the y = 0 plane; i = 3 gives
    // radius 5 at about (4.32, 0, -2.52).
    SKVector position{std::sin(i * 0.7f) * (2.0f + i % 10), 0.0f, std::cos(i * 0.7f) * (2.0f + i % 10)};
    channel.set3DAttributes(&position, nullptr);
    // Pitch runs from 0.8 to about 1.18 times 44100 in 17 steps: i % 17 = 0 gives 35280 Hz and 16
    // gives about 51883 Hz. None of the 17 equals 48000, so every channel resamples.
    channel.setFrequency(44100.0f * (0.8f + 0.4f * (i % 17) / 17.0f));
  }
  if (reverb) {
    SKReverbProperties hall;
    hall.Room = -1000;
    hall.RoomHF = -500;
    hall.DecayTime = 1.5f;
    hall.DecayHFRatio = 0.83f;
    hall.Diffusion = 100.0f;
    hall.Density = 100.0f;
    // Set before the timed loop, so every update in it runs with the reverb on.
    system->setReverbProperties(&hall);
  }
  for (auto _ : state) system->update();
  // One update mixes one kBlock-frame block, so items are output frames.
  state.SetItemsProcessed(state.iterations() * kBlock);
  sound->release();
  system->release();
}

void BM_KitMix3D(benchmark::State& state) {
  Mix3D(state, false);
}

void BM_KitMix3DReverb(benchmark::State& state) {
  Mix3D(state, true);
}

// The MPEG bank and its sample's frames.
struct MpegFixture {
  // bank holds the whole bank file; frames holds only the MPEG data after its headers, for the
  // bare decoder.
  std::string bank;
  std::string frames;
  bool made = false;
};

// Built on first call only. made is set before any work, so a failed build is not retried, and
// both MPEG benchmarks then see empty strings and skip.
MpegFixture& Mpeg() {
  static MpegFixture fixture;
  if (fixture.made) return fixture;
  fixture.made = true;
  char pattern[] = "/tmp/rira_mixer_bench_XXXXXX";
  if (!mkdtemp(pattern)) return fixture;
  const std::string folder = pattern;
  const std::string list = folder + "/bank.json";
  // One sample in an fsb5 bank of MPEG format; the output path goes to the writer as its second
  // argument.
  std::ofstream(list) << "{\"layout\": \"fsb5\", \"format\": \"mpeg\", \"samples\": [{\"wav\": \"" << folder
                      << "/tone.wav\", \"name\": \"tone\"}]}";
  // The && runs the writer only if sox succeeded, and std::system's status covers both commands.
  const std::string command = "sox -n -r 48000 -c 2 -b 16 " + folder + "/tone.wav synth 10 sine 440 sine 660 gain -6" +
                              " && python3 " KIT_TESTS_DIR "/bank_writer.py " + list + " " + folder + "/tone.fsb";
  if (std::system(command.c_str()) == 0) {
    std::ifstream file(folder + "/tone.fsb", std::ios::binary);
    // The whole bank is read into memory, so the temporary folder can be removed at once and both
    // benchmarks work from the copy.
    fixture.bank.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(folder);
  // One sample: its frames fill the data that follows the header, the sample
  // header and the name table.
  if (fixture.bank.size() > 60) {
    // The two words at offsets 12 and 16 are read in host byte order; memcpy avoids an unaligned
    // load, and the size check above keeps offsets 12 to 19 in range. If they were 64 and 16, the
    // frames would start at byte 140.
    auto word = [&](size_t at) {
      uint32_t value;
      std::memcpy(&value, fixture.bank.data() + at, 4);
      return value;
    };
    fixture.frames = fixture.bank.substr(60 + word(12) + word(16));
  }
  return fixture;
}

void BM_KitMpegDecode(benchmark::State& state) {
  const MpegFixture& fixture = Mpeg();
  if (fixture.bank.empty()) {
    state.SkipWithError("no MPEG bank (sox, lame and python3 make it)");
    return;
  }
  // This binary's main does not call SKPrepareGlobals, so the MPEG benchmark calls it itself.
  SKPrepareGlobals();
  // 1152 samples per MPEG frame times 4 bytes per stereo 16-bit frame times 8 is 36864 bytes, room
  // for eight decoded frames per Read.
  std::vector<char> pcm(1152 * 4 * 8);
  size_t frames = 0;
  for (auto _ : state) {
    SKFile* file = nullptr;
    SKCodec* codec = nullptr;
    // Opening from memory inside the loop makes each iteration cover open, header parse, full
    // decode and close, as the bare decoder below pays for a new handle.
    SKFile::OpenMemory(fixture.bank.data(), static_cast<uint32_t>(fixture.bank.size()), &file);
    SKCreateSoundInfo info;
    SKCodecRegistry::Get().OpenFile(file, SK_DEFAULT, &info, 8, nullptr, &codec);
    codec->SetPosition(0, 0, SK_TIMEUNIT_PCM);
    uint32_t got = 0;
    frames = 0;
    while (codec->Read(pcm.data(), static_cast<uint32_t>(pcm.size()), &got) == SK_OK && got) frames += got / 4;
    codec->Close();
    SKDelete(codec);
    SKFile::Close(file);
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}

void BM_Mpg123Bare(benchmark::State& state) {
  const MpegFixture& fixture = Mpeg();
  if (fixture.frames.empty()) {
    state.SkipWithError("no MPEG frames");
    return;
  }
  std::vector<unsigned char> pcm(1152 * 4 * 8);
  size_t frames = 0;
  for (auto _ : state) {
    // A fresh handle each iteration starts the decoder from a clean state for every pass over the
    // frames.
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Clearing every format, then allowing only 48 kHz stereo signed 16-bit, fixes 4 bytes per
    // output frame.
    mpg123_format_none(handle);
    mpg123_format(handle, 48000, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(handle);
    // Feed mode: all the MPEG data goes in with one call, so no I/O happens during the reads.
    mpg123_feed(handle, reinterpret_cast<const unsigned char*>(fixture.frames.data()), fixture.frames.size());
    frames = 0;
    size_t done = 0;
    int result;
    // Reading goes on while the result is OK or NEW_FORMAT, the latter from the first call, or
    // while a call still delivered bytes. It ends on the first call that returns neither code and
    // no bytes, such as NEED_MORE once the fed data is used up.
    while ((result = mpg123_read(handle, pcm.data(), pcm.size(), &done)) == MPG123_OK || result == MPG123_NEW_FORMAT ||
           done)
      frames += done / 4;
    mpg123_delete(handle);
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}

void BM_SDLMixBuffers(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  // Each source is kBlock interleaved stereo frames, shifted in phase by its channel index; all
  // are built before timing.
  std::vector<std::vector<float>> sources(channels, std::vector<float>(2 * kBlock));
  for (int c = 0; c < channels; ++c) {
    for (unsigned int i = 0; i < 2 * kBlock; ++i) sources[c][i] = 0.1f * std::sin((i + c) * 0.05f);
  }
  std::vector<float> out(2 * kBlock);
  // 2 * 1024 floats of 4 bytes each is 8192 bytes per mix call.
  const Uint32 bytes = static_cast<Uint32>(out.size() * sizeof(float));
  for (auto _ : state) {
    // Zeroed each iteration so every block is summed into silence, like a fresh mix.
    std::memset(out.data(), 0, bytes);
    for (const std::vector<float>& source : sources)
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(source.data()),
                         AUDIO_F32SYS, bytes, SDL_MIX_MAXVOLUME / 2);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts kBlock frames per iteration, as Mix3D does, so the two are comparable.
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// Shared between the capture callback and the benchmark thread. when is written before heard is
// stored and read after heard is loaded; the default sequentially consistent atomics order the
// two.
struct LatencyProbe {
  std::atomic<bool> heard{false};
  std::chrono::steady_clock::time_point when;
};

// Scans 2 * count interleaved stereo floats and stamps the time of the first block holding any
// non-zero sample. The early return keeps later blocks from moving the stamp until the benchmark
// clears heard.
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
  // Without an audio device init fails; the benchmark then skips and releases the system.
  if (system->init(32, SK_INIT_NORMAL, nullptr) != SK_OK) {
    state.SkipWithError("no SDL audio device");
    system->release();
    return;
  }
  // kRate / 10 is 4800 frames, 0.1 s at the device rate.
  std::string wav = ToneWav(kRate, kRate / 10);
  SKCreateSoundInfo info;
  info.length = static_cast<unsigned int>(wav.size());
  SKSound* sound = nullptr;
  system->createSound(wav.data(), SK_OPENMEMORY, &info, &sound);
  // The default frequency equals the device rate.
  sound->setDefaults(static_cast<float>(kRate), 1.0f, 0.0f, 128);
  LatencyProbe probe;
  system->setCaptureCallback(&Hear, &probe);
  for (auto _ : state) {
    // Cleared before the sound starts, so only this iteration's first sound block can set the
    // time.
    probe.heard.store(false);
    SKSleep(7);  // start at a random point of the device's cycle
    SKChannel channel;
    // The clock starts immediately before playSound, so the measured span covers mixing, the
    // device cycle and the hand-off to the callback.
    const auto start = std::chrono::steady_clock::now();
    system->playSound(SK_CHANNEL_FREE, sound, false, &channel);
    while (!probe.heard.load()) std::this_thread::yield();
    // With UseManualTime this span, in seconds, replaces the measured iteration time.
    state.SetIterationTime(std::chrono::duration<double>(probe.when - start).count());
    channel.stop();
    // The pause lets blocks mixed before stop pass the callback before the next iteration clears
    // heard.
    SKSleep(30);
  }
  // 1000 * 1024 / 48000 is about 21.33 ms per device buffer.
  state.counters["buffer_ms"] = 1000.0 * kBlock / kRate;
  sound->release();
  system->release();
}

// Prints each kit result against its bare counterpart once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Mixing and decode use CPU time; the latency run uses real time, which its manual time
      // replaces.
      if (run.run_type == Run::RT_Iteration) mTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Iteration && run.benchmark_name().find("Latency") != std::string::npos)
        mLatency = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* channels : {"64", "256"}) {
      // 1e6 * 1024 / 48000 is about 21333 us per block, so 500 us of CPU prints as 2.34% of one
      // core.
      double kit = mTimes[std::string("BM_KitMix3D/") + channels];
      double bare = mTimes[std::string("BM_SDLMixBuffers/") + channels];
      if (kit <= 0.0 || bare <= 0.0) continue;
      // Times are in microseconds, the unit the mixing benchmarks report in.
      double blockMicroseconds = 1e6 * kBlock / kRate;
      std::printf("%s channels: kit %.0f us CPU per %u-frame block = %.2f%% of one core; "
                  "SDL_MixAudioFormat %.0f us; ratio %.2f\n",
                  channels, kit, kBlock, 100.0 * kit / blockMicroseconds, bare, kit / bare);
    }
    // The reverb's cost is the wet 64-channel time minus the dry one.
    const double dry = mTimes["BM_KitMix3D/64"];
    const double wet = mTimes["BM_KitMix3DReverb/64"];
    if (dry > 0.0 && wet > 0.0) {
      const double blockMicroseconds = 1e6 * kBlock / kRate;
      std::printf("64 channels with the reverb on: %.1f us CPU per %u-frame block, dry %.1f us; the reverb adds "
                  "%.1f us = %.2f%% of one core at 48 kHz stereo; ratio %.2f\n",
                  wet, kBlock, dry, wet - dry, 100.0 * (wet - dry) / blockMicroseconds, wet / dry);
    }
    const double kitMpeg = mTimes["BM_KitMpegDecode"];
    const double bareMpeg = mTimes["BM_Mpg123Bare"];
    if (kitMpeg > 0.0 && bareMpeg > 0.0) {
      // The sample is 10 s long, or 10,000,000 us of audio, so 50,000 us of decode prints as 200x
      // real time.
      std::printf("MPEG, 10 s of 48 kHz stereo: bank reader %.2f ms (%.0fx real time), libmpg123 bare %.2f ms "
                  "(%.0fx); ratio %.2f\n",
                  kitMpeg / 1000.0, 10e6 / kitMpeg, bareMpeg / 1000.0, 10e6 / bareMpeg, kitMpeg / bareMpeg);
    }
    // In milliseconds, the latency benchmark's unit: 30 ms against a 21.33 ms buffer gives ratio
    // 1.41.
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
BENCHMARK(BM_KitMix3DReverb)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitMpegDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mpg123Bare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SDLMixBuffers)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
// Twenty fixed iterations, each timed by SetIterationTime, reported in milliseconds.
BENCHMARK(BM_KitPlayLatency)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The last argument 0 keeps any SDL_AUDIODRIVER already set, so dummy is only the default.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
