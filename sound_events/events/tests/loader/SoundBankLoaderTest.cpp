// Bank loads on the loader threads; test.sh also runs these under ThreadSanitizer.
#include "EventGroup.h"
#include "EventProject.h"
#include "EventTestSupport.h"
#include "SoundBank.h"
#include "SoundBankLoader.h"

#include <chrono>
#include <thread>

using namespace eventtest;

namespace {

class SoundBankLoaderTest : public EventSystemTest {
 protected:
  // A failed lookup is recorded against the path and gives a null group.
  EventGroup* Group(const char* path) {
    EventGroup* group = nullptr;
    EXPECT_EQ(mSystem->FindGroupByPath(path, false, &group), SK_OK) << path;
    return group;
  }
  // The group's state once its loads have ended (or after ten seconds).
  int SettledState(EventGroup* group, SKResult* result) {
    int state = 0;
    // 5000 polls of 2 ms each give the ten-second limit. If loading never ends, the last state
    // read is returned, still carrying STATE_LOADING.
    for (int i = 0; i < 5000; ++i) {
      *result = group->GetState(&state);
      if (!(state & EventGroup::STATE_LOADING)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return state;
  }
};

TEST_F(SoundBankLoaderTest, AFailedLoadDoesNotStopItsQueue) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("hashes", &project), SK_OK);
  // All three groups are loaded with the same queued flags. The first two loads fail, one for a
  // missing file and one for a mismatch, ahead of the one that should succeed.
  const uint32_t queued = SoundBank::LOAD_QUEUED | 0x40000;
  ASSERT_EQ(Group("hashes/absent")->LoadEventData(2, queued), SK_OK);
  ASSERT_EQ(Group("hashes/wrong")->LoadEventData(2, queued), SK_OK);
  ASSERT_EQ(Group("hashes/right")->LoadEventData(2, queued), SK_OK);
  SKResult result = SK_OK;
  // The good load still completes after the two failures queued before it, and each failure keeps
  // its own error code.
  EXPECT_EQ(SettledState(Group("hashes/right"), &result), EventGroup::STATE_READY);
  EXPECT_EQ(result, SK_OK);
  EXPECT_EQ(SettledState(Group("hashes/absent"), &result), EventGroup::STATE_ERROR);
  EXPECT_EQ(result, SK_ERR_FILE_NOTFOUND);
  EXPECT_EQ(SettledState(Group("hashes/wrong"), &result), EventGroup::STATE_ERROR);
  EXPECT_EQ(result, SK_ERR_EVENT_MISMATCH);
  SoundBank* right = nullptr;
  ASSERT_EQ(project->BankAt(0, &right), SK_OK);
  EXPECT_TRUE(right->IsLoaded());
  // After the one successful load, the bank holds one reference on subsound 0.
  EXPECT_EQ(right->SubsoundRefs(0), 1);
  // Asking about no bank reports that nothing is loading.
  EXPECT_FALSE(SoundBankLoader::IsLoading(nullptr, 0, false));
}

TEST_F(SoundBankLoaderTest, ReleaseEndsWithLoadsStillQueued) {
  ASSERT_EQ(LoadFixture("hashes"), SK_OK);
  ASSERT_EQ(LoadFixture("events"), SK_OK);
  // Five queued loads across two projects, including the two that fail, are still pending when the
  // system is released.
  for (const char* path : {"hashes/absent", "game/weapons", "hashes/right", "game/ambience", "hashes/wrong"})
    ASSERT_EQ(Group(path)->LoadEventData(0, SoundBank::LOAD_QUEUED), SK_OK) << path;
  auto start = std::chrono::steady_clock::now();
  // Clearing mHandle stops TearDown from releasing the system a second time. The time check
  // catches a release that waits on the queue forever.
  ASSERT_EQ(EventSystem_Release(mHandle), SK_OK);
  mHandle = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
