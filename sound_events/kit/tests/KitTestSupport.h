/*
 * Gives the kit's tests a fixture that runs a system on the non-real-time output and gathers every
 * mixed block through a capture callback, plus helpers that build WAV images, make sine tones and
 * measure captured audio. A test calls Start (SetUp does so with 64 channels), loads or plays
 * sounds, then calls Mix, which steps the system one update per block and returns the interleaved
 * stereo floats gathered during that call. TearDown releases the system and expects the kit's
 * memory count to be back at zero. TempFolder and RunTool hold the files written by tests and by
 * outside tools.
 */
#ifndef KITTESTSUPPORT_H
#define KITTESTSUPPORT_H

// Shared pieces of the kit's tests: a system on the non-real-time output
// whose mixed blocks are captured, WAV files written here or by sox, and
// measurements of captured signals.

#include "SKSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <deque>
#include <vector>

namespace kittest {

constexpr int kRate = 48000;
constexpr unsigned int kBlock = 512;

// Writes the low `bytes` bytes of value little-endian, lowest first; Put(s, 16, 2) appends 0x10
// then 0x00.
inline void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A WAV file of 16-bit PCM (or 32-bit float when `floats`).
inline std::string WavBytes(const std::vector<float>& samples, int channels, int rate, bool floats = false) {
  const int bytes = floats ? 4 : 2;
  std::string data;
  for (float s : samples) {
    if (floats) {
      uint32_t bits;
      std::memcpy(&bits, &s, 4);
      Put(data, bits, 4);
    } else {
      // Clamps to [-1, 1] so that scaling by 32767 stays inside int16; the int16-to-uint16 cast
      // keeps the two's-complement bits for Put.
      float clamped = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
      Put(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(clamped * 32767.0f))), 2);
    }
  }
  // The 44-byte header: the RIFF size counts everything after its own field, 36 bytes plus the
  // data, so four mono 16-bit samples give 8 data bytes and a size of 44.
  std::string out = "RIFF";
  Put(out, static_cast<uint32_t>(36 + data.size()), 4);
  out += "WAVEfmt ";
  Put(out, 16, 4);
  // Format tag 3 for float samples, 1 for integer PCM.
  Put(out, floats ? 3 : 1, 2);
  Put(out, static_cast<uint32_t>(channels), 2);
  Put(out, static_cast<uint32_t>(rate), 4);
  Put(out, static_cast<uint32_t>(rate * channels * bytes), 4);
  Put(out, static_cast<uint32_t>(channels * bytes), 2);
  Put(out, static_cast<uint32_t>(bytes * 8), 2);
  out += "data";
  Put(out, static_cast<uint32_t>(data.size()), 4);
  return out + data;
}

inline std::vector<float> Sine(float frequency, float amplitude, int frames, int rate = kRate) {
  std::vector<float> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) samples[i] = amplitude * std::sin(6.28318530718 * frequency * i / rate);
  return samples;
}

// One channel of interleaved stereo frames.
inline std::vector<float> Channel(const std::vector<float>& stereo, int channel, size_t first = 0,
                                  size_t count = SIZE_MAX) {
  std::vector<float> out;
  // Frame i occupies floats 2i and 2i+1, so `channel` must be 0 or 1; a `first` past the last
  // frame gives an empty vector.
  for (size_t i = first; i < stereo.size() / 2 && out.size() < count; ++i) out.push_back(stereo[2 * i + channel]);
  return out;
}

inline double Rms(const std::vector<float>& samples) {
  double sum = 0.0;
  for (float s : samples) sum += double(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

inline double Decibels(double ratio) {
  return 20.0 * std::log10(ratio);
}

// The frequency of a clean tone from its rising zero crossings.
inline double ToneFrequency(const std::vector<float>& samples, int rate = kRate) {
  int first = -1;
  int last = -1;
  int crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++crossings;
    }
  }
  // Whole periods between the first and last crossing over their span: 11 crossings 1000 samples
  // apart at 48000 Hz give 10 * 48000 / 1000 = 480 Hz; fewer than two crossings give 0.
  return crossings > 1 ? double(crossings - 1) * rate / (last - first) : 0.0;
}

inline size_t FirstNonZero(const std::vector<float>& samples) {
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != 0.0f) return i;
  }
  return SIZE_MAX;
}

// A temporary folder removed with the object.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp rewrites the X's in place, so the buffer must be writable; on failure the path is
    // left empty.
    char pattern[] = "/tmp/rira_kit_XXXXXX";
    mPath = mkdtemp(pattern) ? pattern : "";
  }
  ~TempFolder() { std::filesystem::remove_all(mPath); }
  std::string Path(const std::string& name) const { return mPath + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

 private:
  std::string mPath;
};

inline void RunTool(const std::string& command) {
  // Being an ASSERT inside a helper, a nonzero exit status returns only from RunTool, not from the
  // calling test.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A system on the non-real-time output: each Mix block is one update.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(64, 0); }

  void TearDown() override {
    // Released before the memory check, so anything the kit still holds afterwards counts as left
    // over.
    if (mSystem) mSystem->release();
    int current = -1;
    SKMemoryGetStats(&current, nullptr);
    EXPECT_EQ(current, 0) << "kit memory left after release";
  }

  void Start(int channels, uint32_t flags) {
    if (mSystem) mSystem->release();
    ASSERT_EQ(SKSystemCreate(&mSystem), SK_OK);
    ASSERT_EQ(mSystem->setOutput(SK_OUTPUT_NRT), SK_OK);
    ASSERT_EQ(mSystem->setDSPBufferSize(kBlock, 4), SK_OK);
    ASSERT_EQ(mSystem->init(channels, flags, nullptr), SK_OK);
    ASSERT_EQ(mSystem->setCaptureCallback(&KitTest::Capture, this), SK_OK);
  }

  // count is in frames of two floats each, so the captured vector is interleaved stereo; self is
  // the fixture registered in Start.
  static void Capture(const float* frames, unsigned int count, uint64_t, void* self) {
    auto& captured = static_cast<KitTest*>(self)->mCaptured;
    captured.insert(captured.end(), frames, frames + 2 * count);
  }

  // Mixes at least `frames` frames (whole blocks); returns what they held.
  std::vector<float> Mix(size_t frames) {
    mCaptured.clear();
    // Runs ceil(frames / kBlock) updates: 4800 frames take 10 updates and return 5120 frames.
    for (size_t done = 0; done < frames; done += kBlock) EXPECT_EQ(mSystem->update(), SK_OK);
    return mCaptured;
  }

  SKSound* Load(const std::string& bytes, uint32_t mode = SK_DEFAULT) {
    SKCreateSoundInfo info;
    info.length = static_cast<unsigned int>(bytes.size());
    // Each image stays alive for the whole test, and a deque's push_back leaves earlier elements'
    // addresses unchanged, so data pointers handed out before stay valid.
    mImages.push_back(bytes);
    SKSound* sound = nullptr;
    EXPECT_EQ(mSystem->createSound(mImages.back().data(), mode | SK_OPENMEMORY, &info, &sound), SK_OK);
    return sound;
  }

  SKChannel Play(SKSound* sound, bool paused = false) {
    SKChannel channel;
    EXPECT_EQ(mSystem->playSound(SK_CHANNEL_FREE, sound, paused, &channel), SK_OK);
    return channel;
  }

  SKSystem* mSystem = nullptr;
  std::vector<float> mCaptured;
  std::deque<std::string> mImages;
};

}  // namespace kittest

#endif
