#ifndef AUDIOTESTSUPPORT_H
#define AUDIOTESTSUPPORT_H

// A fresh engine context and a fresh audio manager per test, in the folder of
// the generated projects and banks. The manager mixes without a device: one
// block of kStepFrames per tick, so a tick is kStep seconds of mixer time and
// the capture (when asked for) is the same on any machine.

#include "AudioEvents.h"
#include "EngineTest.h"
#include "EventManager.h"
#include "SKSystem.h"
#include "USFileUtil.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class AudioTest : public EngineTest {
 protected:
  static constexpr float kStep = 0.034f;
  static constexpr unsigned int kStepFrames = 1632;
  static constexpr int kRate = 48000;

  void SetUp() override {
    EngineTest::SetUp();
    mOldPath = USFileUtil::GetCurrentPath();
    USFileUtil::SetCurrentPath(AUDIO_FIXTURE_DIR);
    EventManager::ResetForTesting();
    EventManager::SetNonRealTimeOutputForTesting(nullptr, kStepFrames);
    AudioEventsInit();
  }

  void TearDown() override {
    EventManager::ResetForTesting();
    EventManager::SetNonRealTimeOutputForTesting(nullptr, 0);
    USFileUtil::SetCurrentPath(mOldPath.c_str());
    if (!mCapture.empty()) std::remove(mCapture.c_str());
    EngineTest::TearDown();
  }

  // Mixes into a capture file from the next init on.
  void Capture(const char* name) {
    mCapture = ::testing::TempDir() + name;
    EventManager::SetNonRealTimeOutputForTesting(mCapture.c_str(), kStepFrames);
  }

  static EventManager& Manager() { return EventManager::Get(); }

  // The engine object in a Lua global.
  template <typename T>
  static T* Global(const char* name) {
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  // Frames of one tick each.
  static void Ticks(int count) {
    for (int i = 0; i < count; ++i) Manager().Update(kStep);
  }

  // Starts the manager and loads the test project. The first tick (from a
  // countdown of 0) is a double one; it runs here so that the test's ticks are even.
  static void StartWithProject(const std::string& settings = "{}") {
    Run("assert(RIRAAudioEventMgr.init(" + settings + "))");
    Run("assert(RIRAAudioEventMgr.loadProject('audio.fev'))");
    Ticks(1);
  }

  // One channel of the stereo float capture.
  std::vector<float> Channel(int channel) const {
    std::ifstream in(mCapture, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples;
    for (size_t at = 12; at + 8 <= data.size();) {
      uint32_t size = 0;
      std::memcpy(&size, &data[at + 4], 4);
      if (std::memcmp(&data[at], "data", 4) == 0) {
        size_t frames = std::min<size_t>(size, data.size() - at - 8) / 8;
        for (size_t i = 0; i < frames; ++i) {
          float value = 0.0f;
          std::memcpy(&value, &data[at + 8 + i * 8 + channel * 4], 4);
          samples.push_back(value);
        }
        break;
      }
      at += 8 + size + (size & 1);
    }
    return samples;
  }

  static float Rms(const std::vector<float>& samples, size_t from, size_t count) {
    double sum = 0.0;
    size_t end = std::min(samples.size(), from + count);
    for (size_t i = from; i < end; ++i) sum += samples[i] * samples[i];
    return end > from ? static_cast<float>(std::sqrt(sum / static_cast<double>(end - from))) : 0.0f;
  }

  // Zero crossings upward per second.
  static float Frequency(const std::vector<float>& samples, size_t from, size_t count) {
    size_t end = std::min(samples.size(), from + count), crossings = 0;
    for (size_t i = from + 1; i < end; ++i) crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
    return end > from ? static_cast<float>(crossings) * kRate / static_cast<float>(end - from) : 0.0f;
  }

  // The first frame at or after `from` whose level is above the threshold; -1 if none.
  static long FirstSound(const std::vector<float>& samples, size_t from = 0, float threshold = 0.01f) {
    for (size_t i = from; i < samples.size(); ++i) {
      if (std::fabs(samples[i]) > threshold) return static_cast<long>(i);
    }
    return -1;
  }

  std::string mOldPath;
  std::string mCapture;
};

#endif
