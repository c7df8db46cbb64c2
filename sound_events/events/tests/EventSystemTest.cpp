/*
 * Tests the event system's life cycle and entry points. A second create is refused while one
 * system exists, and every lookup waits for init. A failed init can be tried again, and plugin
 * scanning is reported as unsupported. The tests also cover built-in categories, the
 * listener-moved flag, language length, reverb properties and the capture file. The tests before
 * init use a fixture that turns off the base fixture's automatic init.
 */
#include "EventCategory.h"
#include "EventProject.h"
#include "EventReverb.h"
#include "EventTestSupport.h"
#include "ZLProcess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace eventtest;

namespace {

class EventSystemBeforeInitTest : public EventSystemTest {
 protected:
  // Clearing the flag in the constructor runs before SetUp, so the base fixture creates the system
  // but skips EventSystemInit.
  EventSystemBeforeInitTest() { mInitOnSetUp = false; }
};

TEST_F(EventSystemBeforeInitTest, OneSystemAtATime) {
  EventSystemHandle second = nullptr;
  // SetUp has already created a system, so a second create fails, leaves the out pointer null and
  // does not replace the existing instance.
  EXPECT_EQ(EventSystemCreate(&second), SK_ERR_INITIALIZED);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(EventSystem::Instance(), mSystem);
  EXPECT_EQ(EventSystemCreate(nullptr), SK_ERR_INVALID_PARAM);
}

TEST_F(EventSystemBeforeInitTest, EveryLookupWaitsForInit) {
  EventProject* project = nullptr;
  EventCategory* category = nullptr;
  int count = 0;
  // Every query, EventSystemLoad through LoadFixture, SetMediaPath and Update all give
  // SK_ERR_UNINITIALIZED until init succeeds.
  EXPECT_EQ(mSystem->FindCategory("master", &category), SK_ERR_UNINITIALIZED);
  EXPECT_EQ(mSystem->FindProject("basic", &project), SK_ERR_UNINITIALIZED);
  EXPECT_EQ(mSystem->ProjectAtIndex(0, &project), SK_ERR_UNINITIALIZED);
  EXPECT_EQ(mSystem->GetNumReverbPresets(&count), SK_ERR_UNINITIALIZED);
  EXPECT_EQ(LoadFixture("basic"), SK_ERR_UNINITIALIZED);
  EXPECT_EQ(mSystem->SetMediaPath("media/"), SK_ERR_UNINITIALIZED);
  EXPECT_EQ(mSystem->EventSystemUpdate(), SK_ERR_UNINITIALIZED);
}

TEST_F(EventSystemBeforeInitTest, AFailedInitLeavesTheSystemReadyForAnother) {
  // Zero channels is refused, and IsInitialised staying false is what lets the following init with
  // 32 channels succeed.
  EXPECT_EQ(mSystem->EventSystemInit(0, 0, nullptr, 0), SK_ERR_INVALID_PARAM);
  EXPECT_FALSE(mSystem->IsInitialised());
  EXPECT_EQ(mSystem->EventSystemInit(32, 0, nullptr, 0), SK_OK);
  EventCategory* master = nullptr;
  EXPECT_EQ(mSystem->FindCategory("master", &master), SK_OK);
}

TEST_F(EventSystemBeforeInitTest, APluginScanLoadsNothingAndInitGoesOn) {
  // Asking for a plugin scan does not make init fail, although scanning and loading plugins both
  // report SK_ERR_UNSUPPORTED afterwards.
  ASSERT_EQ(mSystem->EventSystemInit(32, 0, nullptr, ES_INIT_SCAN_PLUGINS), SK_OK);
  EXPECT_EQ(mSystem->ScanPluginFolder(), SK_ERR_UNSUPPORTED);
  unsigned int handle = 0;
  EXPECT_EQ(mSystem->LoadPlugin("plugin.so", &handle), SK_ERR_UNSUPPORTED);
}

TEST(EventSystemHandleTest, ANullHandleIsRefusedByEveryEntryPoint) {
  EventProject* project = nullptr;
  // The C-style wrappers check the handle themselves and answer SK_ERR_INVALID_HANDLE before doing
  // anything.
  EXPECT_EQ(EventSystem_Init(nullptr, 32, 0, nullptr, 0), SK_ERR_INVALID_HANDLE);
  EXPECT_EQ(EventSystem_Update(nullptr), SK_ERR_INVALID_HANDLE);
  EXPECT_EQ(EventSystem_GetProject(nullptr, "x", &project), SK_ERR_INVALID_HANDLE);
  EXPECT_EQ(EventSystem_Release(nullptr), SK_ERR_INVALID_HANDLE);
}

TEST_F(EventSystemTest, BuiltInCategoriesByNameAndPath) {
  EventCategory* master = nullptr;
  EventCategory* found = nullptr;
  // Category names match without regard to case: "MASTER", "music", "MUSIC" and "Music" all
  // resolve.
  ASSERT_EQ(mSystem->FindCategory("MASTER", &master), SK_OK);
  EXPECT_EQ(master, mSystem->MasterCategory());
  for (const char* path : {"music", "MUSIC", "Music"}) {
    ASSERT_EQ(mSystem->FindCategory(path, &found), SK_OK) << path;
    EXPECT_EQ(found, mSystem->MusicCategory()) << path;
  }
  // Index -1 gives the master category, and index 0 gives music. With only the built-in
  // categories, index 1 is past the end.
  EXPECT_EQ(mSystem->CategoryAtIndex(-1, &found), SK_OK);
  EXPECT_EQ(found, master);
  EXPECT_EQ(mSystem->CategoryAtIndex(0, &found), SK_OK);
  EXPECT_EQ(found, mSystem->MusicCategory());
  // A prefix of a name is not a match. A path going below a leaf category counts as a bad
  // parameter, not a missing one.
  EXPECT_EQ(mSystem->FindCategory("musi", &found), SK_ERR_EVENT_NOTFOUND);
  EXPECT_EQ(mSystem->FindCategory("music/x", &found), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->CategoryAtIndex(1, &found), SK_ERR_EVENT_NOTFOUND);
}

TEST_F(EventSystemTest, ListenerMovementIsNotedUntilTheNextUpdate) {
  SKVector position{1.0f, 0.0f, 0.0f};
  // Only the position is passed; the remaining attributes may be null.
  EXPECT_EQ(mSystem->SetListenerAttributes(0, &position, nullptr, nullptr, nullptr), SK_OK);
  EXPECT_TRUE(mSystem->StateFlags() & ES_STATE_LISTENER_MOVED);
  // Update clears the flag. Setting the same position again leaves it clear, so the flag is only
  // raised when the listener actually moves.
  EXPECT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  EXPECT_FALSE(mSystem->StateFlags() & ES_STATE_LISTENER_MOVED);
  EXPECT_EQ(mSystem->SetListenerAttributes(0, &position, nullptr, nullptr, nullptr), SK_OK);
  EXPECT_FALSE(mSystem->StateFlags() & ES_STATE_LISTENER_MOVED);
}

TEST_F(EventSystemTest, LanguageIsKeptToItsLength) {
  // 300 characters are stored as their first 255, which fits the buffer of kMaxLanguageName
  // characters.
  std::string longName(300, 'x');
  ASSERT_EQ(mSystem->SetLanguage(longName.c_str()), SK_OK);
  char language[EventSystem::kMaxLanguageName];
  ASSERT_EQ(mSystem->GetLanguage(language), SK_OK);
  EXPECT_EQ(std::string(language), std::string(255, 'x'));
  EXPECT_EQ(mSystem->GetLanguage(nullptr), SK_ERR_INVALID_PARAM);
}

TEST_F(EventSystemTest, ReverbInstancesPassToTheKit) {
  EventReverb* reverb = nullptr;
  ASSERT_EQ(mSystem->CreateReverb(&reverb), SK_OK);
  SKReverbProperties properties;
  properties.Room = -321;
  EXPECT_EQ(reverb->SetProperties(&properties), SK_OK);
  SKReverbProperties read;
  // The Room value set on the reverb instance comes back unchanged from GetProperties.
  EXPECT_EQ(reverb->GetProperties(&read), SK_OK);
  EXPECT_EQ(read.Room, -321);
  EXPECT_EQ(mSystem->CreateReverb(nullptr), SK_ERR_INVALID_PARAM);
}

class CaptureFileTest : public EventSystemTest {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs out of each other's folders. TMPDIR is set before
    // the base SetUp creates the system, and the tests then expect the capture file inside this
    // folder.
    mFolder = testing::TempDir() + "capture" + std::to_string(ZLProcess::GetId()) + "/";
    mkdir(mFolder.c_str(), 0700);
    setenv("TMPDIR", mFolder.c_str(), 1);
    EventSystemTest::SetUp();
  }
  void TearDown() override {
    // The system is released first, then the file is removed. rmdir only succeeds once the folder
    // is empty.
    EventSystemTest::TearDown();
    std::remove((mFolder + "take.raw").c_str());
    rmdir(mFolder.c_str());
    unsetenv("TMPDIR");
  }
  std::string mFolder;
};

TEST_F(CaptureFileTest, WritesAnOwnerOnlyFileInTheTemporaryFolder) {
  ASSERT_EQ(mSystem->OpenCaptureFile("take.raw"), SK_OK);
  // Only one capture file may be open at a time. Closing twice, or writing after a close, gives
  // SK_ERR_FILE_BAD.
  EXPECT_EQ(mSystem->OpenCaptureFile("take.raw"), SK_ERR_FILE_BAD);
  EXPECT_EQ(mSystem->WriteCaptureFile("abcd", 4), SK_OK);
  EXPECT_EQ(mSystem->CloseCaptureFile(), SK_OK);
  EXPECT_EQ(mSystem->CloseCaptureFile(), SK_ERR_FILE_BAD);
  EXPECT_EQ(mSystem->WriteCaptureFile("abcd", 4), SK_ERR_FILE_BAD);

  struct stat info;
  ASSERT_EQ(stat((mFolder + "take.raw").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 4);
  // Only the owner may read and write the file, whatever the process umask is.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The file is made anew or not at all.
  EXPECT_EQ(mSystem->OpenCaptureFile("take.raw"), SK_ERR_FILE_BAD);
}

TEST_F(CaptureFileTest, OnlyPlainFileNames) {
  // Names with a path separator of either kind, "..", or the empty name are all refused before
  // anything is created.
  for (const char* name : {"../escape.raw", "sub/take.raw", "..", "", "a\\b"})
    EXPECT_EQ(mSystem->OpenCaptureFile(name), SK_ERR_INVALID_PARAM) << name;
  EXPECT_EQ(mSystem->OpenCaptureFile(nullptr), SK_ERR_INVALID_PARAM);
}

}  // namespace
