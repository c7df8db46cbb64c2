/*
 * Helpers shared by the event tests: fixture paths, whole-file reads, hex golden files, and the
 * EventSystemTest fixture. The fixture creates the single system, switches its kit to
 * non-real-time output, and by default initialises it with 32 channels and mInitFlags. Derived
 * fixtures change mInitOnSetUp or mInitFlags in their constructors, which run before SetUp.
 * TearDown releases the system unless a test has already released it and cleared mHandle.
 */
#ifndef EVENTTESTSUPPORT_H
#define EVENTTESTSUPPORT_H

// Shared pieces of the event system's tests: a system on the kit's
// non-real-time output, and the project files that the build writes from
// fixtures/projects.json.

#include "EventSystem.h"
#include "SKSystem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace eventtest {

// The directory macro is joined directly to the name, so "basic" becomes EVENT_FIXTURE_DIR
// followed by "basic.fev".
inline std::string FixturePath(const char* name) { return std::string(EVENT_FIXTURE_DIR) + name + ".fev"; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // If the file cannot be opened, the stream has failed and the result is an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a hand-written hex golden ("#" starts a comment).
inline std::string GoldenBytes(const char* name) {
  std::ifstream in(std::string(EVENT_GOLDEN_DIR) + name);
  std::string line, hex, bytes;
  while (std::getline(in, line)) {
    // Text after "#" and all whitespace are dropped before pairing. For example, "0a 1f # x"
    // becomes "0a1f", which is two bytes.
    line = line.substr(0, line.find('#'));
    for (char c : line) {
      if (!std::isspace(static_cast<unsigned char>(c))) hex += c;
    }
  }
  // A trailing odd digit is dropped by the i + 1 bound, so "0a1" gives the single byte 0x0a.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

inline EventLoadInfo MemoryInfo(const std::string& image) {
  EventLoadInfo info;
  // Only the length is filled in; LoadImage passes the image's bytes where a file name would go.
  info.memoryLength = static_cast<uint32_t>(image.size());
  return info;
}

class EventSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(EventSystemCreate(&mHandle), SK_OK);
    mSystem = EventSystem::FromHandle(mHandle);
    // The output is chosen before init, which needs no audio device.
    ASSERT_EQ(mSystem->LowLevelSystem()->setOutput(SK_OUTPUT_NRT), SK_OK);
    if (mInitOnSetUp) {
      ASSERT_EQ(mSystem->EventSystemInit(32, 0, nullptr, mInitFlags), SK_OK);
    }
  }

  void TearDown() override {
    // Tests that release the system themselves set mHandle to null, so it is not released twice.
    if (mHandle) {
      EXPECT_EQ(EventSystem_Release(mHandle), SK_OK);
    }
  }

  SKResult LoadFixture(const char* name, EventProject** project = nullptr, const EventLoadInfo* info = nullptr) {
    return mSystem->EventSystemLoad(FixturePath(name).c_str(), info, project);
  }

  SKResult LoadImage(const std::string& image, EventProject** project = nullptr) {
    EventLoadInfo info = MemoryInfo(image);
    return mSystem->EventSystemLoad(image.data(), &info, project);
  }

  EventSystemHandle mHandle = nullptr;
  EventSystem* mSystem = nullptr;
  bool mInitOnSetUp = true;
  uint32_t mInitFlags = 0;
};

}  // namespace eventtest

#endif
