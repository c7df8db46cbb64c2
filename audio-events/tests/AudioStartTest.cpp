// The extension's glue, start and update cycle, and the kit hooks.

#include "AudioTestSupport.h"
#include "ClassOrder.h"
#include "EventSystem.h"
#include "SKSystem.h"
#include "ZLFile.h"

#include <cstdlib>

namespace {

using AudioStartTest = AudioTest;

// Before any init the three classes answer by name, the manager reports disabled and memory info
// returns three zeros. An update of a whole second neither starts the manager nor sets a tick
// countdown.
TEST_F(AudioStartTest, ClassesExistBeforeTheSoundSystemRuns) {
  EXPECT_EQ(Eval("RIRAAudioEventMgr.getClassName()"), "RIRAAudioEventMgr");
  EXPECT_EQ(Eval("RIRAAudioEventInstance.new():getClassName()"), "RIRAAudioEventInstance");
  EXPECT_EQ(Eval("RIRAAudioMicrophone.getClassName()"), "RIRAAudioMicrophone");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.isEnabled()"), "false");
  // The expression joins the count of returned values with the values themselves. "3 0,0,0" means
  // exactly three values, each 0.
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.debugGetMemoryInfo(1)) .. ' ' .. "
                 "table.concat({RIRAAudioEventMgr.debugGetMemoryInfo(1)}, ',')"),
            "3 0,0,0");
  AudioEventsUpdate(1.0f);
  EXPECT_FALSE(Manager().IsStarted());
  EXPECT_EQ(Manager().TickCountdown(), 0.0f);
}

// Their type ids follow the engine's, and the context releases them first.
TEST_F(AudioStartTest, ClassesAreRegisteredInTheirOrder) {
  const std::vector<std::string> expected = {"RIRAAudioEventMgr", "RIRAAudioEventInstance", "RIRAAudioMicrophone"};
  // The names are compared as an ordered list, so a change in registration order fails the test
  // even if the same classes are present.
  EXPECT_EQ(ClassNamesAfterTheEngine(*mGlobals, L()), expected);
}

// An init that disables the sound system returns false. Loading, playing and new instances then
// all fail. A later init with an empty table still succeeds and applies the defaults: 192 virtual
// channels and 32 MB of sound memory.
TEST_F(AudioStartTest, DisabledSoundSystemPlaysNothingUntilALaterInit) {
  EXPECT_EQ(Eval("RIRAAudioEventMgr.init({enableSoundSystem = false})"), "false");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.loadProject('audio.fev')"), "false");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playEvent2D('audio/main/beep'))"), "0");
  EXPECT_EQ(Eval("RIRAAudioEventInstance.new():isValid()"), "false");
  // A later init with an empty table starts with the defaults.
  EXPECT_EQ(Eval("RIRAAudioEventMgr.init({})"), "true");
  EXPECT_EQ(Manager().Params().mVirtualChannels, 192u);
  EXPECT_EQ(Manager().Params().mSoundMemoryMB, 32u);
}

// Enciphered banks open with the key the configuration gives; the program
// has none of its own, and a key longer than the kit can use is no key.
TEST_F(AudioStartTest, TheBankKeyComesFromTheConfiguration) {
  // With no variable there is no key, and a short value is used exactly as given. The 33-character
  // value gives no key at all rather than a shortened one.
  const struct {
    const char* mVariable;
    const char* mKey;
  } cases[] = {
    {nullptr, nullptr},
    {"GameKey123", "GameKey123"},
    {"0123456789abcdef0123456789abcdefX", nullptr},
  };
  for (const auto& c : cases) {
    if (c.mVariable) {
      setenv("QUILLMOOR_SOUND_KEY", c.mVariable, 1);
    } else {
      unsetenv("QUILLMOOR_SOUND_KEY");
    }
    // Stopping first makes each init a real start. A second init changes nothing, so otherwise the
    // key read at the first start would be kept.
    Manager().Stop();
    EXPECT_EQ(Eval("RIRAAudioEventMgr.init({})"), "true");
    EXPECT_STREQ(Manager().ProjectKey(), c.mKey) << (c.mVariable ? c.mVariable : "no variable");
  }
  // Clears the variable so no later test starts with a key.
  unsetenv("QUILLMOOR_SOUND_KEY");
}

TEST_F(AudioStartTest, ASecondInitChangesNothing) {
  // A 16 MB maximum with a 4 MB buffer gives a hard limit of 16 << 20 bytes and a soft limit of 12
  // MiB, the maximum less the buffer.
  EXPECT_EQ(Eval("RIRAAudioEventMgr.init({voiceLRUMaxMB = 16, voiceLRUBufferMB = 4})"), "true");
  EXPECT_EQ(Manager().Voices().SoftLimit(), 12u << 20);
  EXPECT_EQ(Manager().Voices().HardLimit(), 16u << 20);
  // The manager is already started, so the new cache size and channel count are ignored. The hard
  // limit stays at 16 MiB and the channels stay at 192.
  EXPECT_EQ(Eval("RIRAAudioEventMgr.init({voiceLRUMaxMB = 2, nVirtualChannels = 8})"), "true");
  EXPECT_EQ(Manager().Voices().HardLimit(), 16u << 20);
  EXPECT_EQ(Manager().Params().mVirtualChannels, 192u);
}

// A start after a stop keeps the one base reverb record it made first.
TEST_F(AudioStartTest, ARetriedStartKeepsOneBaseReverbRecord) {
  Manager().Start();
  ASSERT_TRUE(Manager().IsStarted());
  Manager().Stop();
  Manager().Start();
  ASSERT_TRUE(Manager().IsStarted());
  EXPECT_EQ(Manager().ReverbInstanceCount(), 1u);
}

// The countdown of 0.02 s is overrun by a 0.1 s frame by 0.08 s. Only one tick runs, and the
// countdown is reset to a full kTickLength rather than being reduced by the overshoot. The duck
// level starts from 1 and moves at 2.5 per second over the tick plus the overshoot: 1 - 2.5 ×
// (1/30 + 0.08) ≈ 0.717.
TEST_F(AudioStartTest, ALongFrameRunsOneTickWithItsOvershoot) {
  Run("RIRAAudioEventMgr.init({})");
  std::vector<std::string> names{"sfx"};
  std::vector<float> levels{0.0f};
  int32_t id = -1;
  ASSERT_TRUE(Manager().LoadProject("audio.fev"));
  // Asks for the sfx category to be ducked towards level 0, so the change in its level can be
  // measured after one update.
  Manager().AddDuckingRequest(id, names, levels, -1.0f);
  Manager().SetTickCountdown(0.02f);
  Manager().Update(0.1f);
  EXPECT_FLOAT_EQ(Manager().TickCountdown(), EventManager::kTickLength);
  // One tick of 1/30 s plus the 0.08 s overshoot, at 2.5 per second.
  EXPECT_NEAR(Manager().GetCategoryState("sfx")->mDuckLevel, 1.0f - 2.5f * (EventManager::kTickLength + 0.08f),
              1e-5f);
}

// The kit's file callbacks are called directly. A missing file gives not-found, while a file
// inside a mounted archive opens and begins with "RIFF". A read past the end returns EOF with the
// count of bytes actually read. A null handle is refused and the read count is set to 0.
TEST_F(AudioStartTest, FileCallbacksReadThroughTheFileLayer) {
  unsigned int size = 0;
  void* handle = nullptr;
  EXPECT_EQ(EventManager::FileOpen("missing.fsb", 0, &size, &handle, nullptr), SK_ERR_FILE_NOTFOUND);
  ASSERT_TRUE(USFileUtil::MountVirtualDirectory("packed", "packed/audio.pck", false));
  ASSERT_EQ(EventManager::FileOpen("packed/audio.fev", 0, &size, &handle, nullptr), SK_OK);
  // The buffer is 10 bytes longer than the file so the over-long read has room to land.
  std::vector<char> bytes(size + 10);
  unsigned int read = 0;
  EXPECT_EQ(EventManager::FileRead(handle, bytes.data(), 4, &read, nullptr), SK_OK);
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  EXPECT_EQ(EventManager::FileSeek(handle, 0, nullptr), SK_OK);
  EXPECT_EQ(EventManager::FileRead(handle, bytes.data(), size + 10, &read, nullptr), SK_ERR_FILE_EOF);
  EXPECT_EQ(read, size);
  EXPECT_EQ(EventManager::FileClose(handle, nullptr), SK_OK);
  EXPECT_EQ(EventManager::FileRead(nullptr, bytes.data(), 4, &read, nullptr), SK_ERR_FILE_BAD);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(EventManager::FileSeek(nullptr, 0, nullptr), SK_ERR_FILE_BAD);
  USFileUtil::UnmountArchive("packed/audio.pck");
}

}  // namespace
