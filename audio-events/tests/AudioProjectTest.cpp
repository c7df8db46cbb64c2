// Projects, groups with their load counts and pending unloads, and what the
// manager caches of a project once it is gone.

#include "AudioTestSupport.h"

#include <fstream>

namespace {

using AudioProjectTest = AudioTest;

const char kGroup[] = "audio/main";

TEST_F(AudioProjectTest, GroupLoadCountsAndPendingUnloads) {
  StartWithProject();
  // Load, unload, load again within five seconds: never freed, count 1.
  EXPECT_TRUE(Manager().LoadGroup(kGroup));
  EXPECT_FALSE(Manager().UnloadGroup(kGroup, false));
  EXPECT_EQ(Manager().PendingUnloads().size(), 1u);
  Ticks(10);
  EXPECT_TRUE(Manager().LoadGroup(kGroup));
  EXPECT_TRUE(Manager().PendingUnloads().empty());
  EXPECT_EQ(Manager().GetGroupData(kGroup)->mLoadCount, 1);

  // A second user keeps it loaded; the last one's unload waits five seconds of frames.
  EXPECT_TRUE(Manager().LoadGroup(kGroup));
  EXPECT_FALSE(Manager().UnloadGroup(kGroup, false));
  EXPECT_FALSE(Manager().UnloadGroup(kGroup, false));
  Ticks(140);
  EXPECT_EQ(Manager().PendingUnloads().size(), 1u);
  Ticks(10);
  EXPECT_TRUE(Manager().PendingUnloads().empty());

  // Unmatched unloads are refused, the count stays 0.
  EXPECT_TRUE(Manager().UnloadGroup(kGroup, false));
  EXPECT_EQ(Manager().GetGroupData(kGroup)->mLoadCount, 0);

  // An immediate unload that frees at once leaves nothing pending.
  EXPECT_TRUE(Manager().LoadGroup(kGroup));
  EXPECT_TRUE(Manager().UnloadGroup(kGroup, true));
  EXPECT_TRUE(Manager().PendingUnloads().empty());

  // Unknown groups: refused to load, ignored when unloaded, never cached.
  EXPECT_FALSE(Manager().LoadGroup("audio/none"));
  EXPECT_TRUE(Manager().UnloadGroup("audio/none", false));
  EXPECT_EQ(Manager().GetGroupData("audio/none"), nullptr);
}

TEST_F(AudioProjectTest, UnloadingPendingNowFreesWhateverItsCountdown) {
  StartWithProject();
  Run("RIRAAudioEventMgr.loadGroup('audio/main') assert(not RIRAAudioEventMgr.unloadGroup('audio/main'))");
  ASSERT_EQ(Manager().PendingUnloads().size(), 1u);
  Run("RIRAAudioEventMgr.unloadPendingUnloads(true)");
  EXPECT_TRUE(Manager().PendingUnloads().empty());
}

TEST_F(AudioProjectTest, ProjectsThatFailToLoad) {
  Run("RIRAAudioEventMgr.init({})");
  {
    std::ifstream in("audio.fev", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(::testing::TempDir() + "cut.fev", std::ios::binary);
    out << bytes.substr(0, bytes.size() / 2);
  }
  EXPECT_FALSE(Manager().LoadProject((::testing::TempDir() + "cut.fev").c_str()));
  EXPECT_EQ(Eval("RIRAAudioEventMgr.loadProject('missing.fev')"), "false");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.unloadProject('missing')"), "false");
  std::remove((::testing::TempDir() + "cut.fev").c_str());
}

// A name resolved in a project that was unloaded must not reach the event
// that took its place in the next project.
TEST_F(AudioProjectTest, UnloadingAndLoadingAnotherProjectNeverPlaysAForeignEvent) {
  Capture("foreign.wav");
  StartWithProject();
  Run("assert(RIRAAudioEventMgr.playEvent2D('audio/main/beep'):isValid())");
  Run("RIRAAudioEventMgr.loadGroup('audio/main')");
  Ticks(20);
  Run("RIRAAudioEventMgr.stopAllEvents()");
  Run("assert(RIRAAudioEventMgr.unloadProject('audio'))");
  Run("assert(RIRAAudioEventMgr.loadProject('other.fev'))");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playEvent2D('audio/main/beep'))"), "0");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/beep')"), "0");
  EXPECT_EQ(Manager().GetGroupData(kGroup), nullptr);
  size_t before = Channel(0).size();
  Ticks(10);
  EXPECT_LT(FirstSound(Channel(0), before), 0);
  // The new project's own events play by their names.
  EXPECT_EQ(Eval("RIRAAudioEventMgr.playEvent2D('other/main/buzz'):isValid()"), "true");
  // Loading the first project again gives its event back under its name.
  Run("assert(RIRAAudioEventMgr.loadProject('audio.fev'))");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.playEvent2D('audio/main/beep'):getName()"), "audio/main/beep");
}

TEST_F(AudioProjectTest, TheRecordsOfAnUnloadedProjectEnd) {
  StartWithProject();
  Run("assert(RIRAAudioEventMgr.loadProject('other.fev'))");
  Run("hum = RIRAAudioEventMgr.playEvent2D('audio/main/hum', true) buzz = RIRAAudioEventMgr.playEvent2D('other/main/buzz')");
  Run("ducker = RIRAAudioEventMgr.playEvent2D('audio/main/ducker')");
  Run("assert(RIRAAudioEventMgr.unloadProject('audio'))");
  Ticks(2);
  EXPECT_EQ(Eval("hum:isValid()"), "false");
  EXPECT_EQ(Eval("buzz:isValid()"), "true");
  EXPECT_EQ(Eval("buzz:getName()"), "other/main/buzz");
  EXPECT_TRUE(Manager().DuckingRequests().empty());
  EXPECT_EQ(Manager().LiveInstances().size(), 1u);
}

TEST_F(AudioProjectTest, UnloadingAnEventFreesItsData) {
  StartWithProject();
  EXPECT_EQ(Eval("RIRAAudioEventMgr.unloadEvent('audio/main/beep', true)"), "true");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.unloadEvent('audio/main/none')"), "true");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.unloadEvent(''))"), "0");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.playEvent2D('audio/main/beep'):isValid()"), "true");
}

}  // namespace
