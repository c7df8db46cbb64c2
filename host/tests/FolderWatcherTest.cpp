/*
 * Exercises FolderWatcher end to end against a real temporary folder. Start records the scripts it
 * finds, Poll handles pending change notifications, and each reload prints "<path> reloaded." and
 * runs the script in the engine's Lua state. The fixture captures stdout around Start and Poll to
 * check those lines, and reads Lua counters to see which scripts ran. Signal bumps trigger.txt so
 * the root folder always has a notification to deliver. Rescan sends two, because in these tests a
 * change only acts on the second notification.
 */
#include "FolderWatcher.h"

#include "AKU.h"

extern "C" {
#include "lua.h"
}

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test watches a fresh temporary folder from a fresh engine context. Its
// scripts count their runs in Lua globals.
class FolderWatcherTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place. trigger.txt is written before any Start so that Signal
  // always has a file in the root to bump.
  void SetUp() override {
    char pattern[] = "/tmp/rira_watch_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
    mContext = CreateContext();
    Write("trigger.txt", "");
  }

  // The watcher is cleaned up before the context that ran its scripts is deleted and the folder
  // removed.
  void TearDown() override {
    FolderWatcher::Cleanup();
    AKUDeleteContext(mContext);
    fs::remove_all(mFolder);
  }

  std::string Path(const std::string& name) const { return mFolder + "/" + name; }

  void Write(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // A script that counts its runs in the given global.
  void WriteCounter(const std::string& name, const std::string& global) const {
    Write(name, global + " = (" + global + " or 0) + 1\n");
  }

  // Moves the file's last-write time forward by the given step.
  void Bump(const std::string& name, fs::file_time_type::duration step = 1s) const {
    // The step is added to the file's current time, so repeated bumps keep moving forward even
    // when writes land in the same second; two default bumps put it 2s past its write.
    fs::last_write_time(Path(name), fs::last_write_time(Path(name)) + step);
  }

  std::string Start() const {
    ::testing::internal::CaptureStdout();
    FolderWatcher::Start(mFolder.c_str());
    return ::testing::internal::GetCapturedStdout();
  }

  static std::string Poll() {
    ::testing::internal::CaptureStdout();
    FolderWatcher::Poll();
    return ::testing::internal::GetCapturedStdout();
  }

  // One notification from the root folder, whatever else is pending there.
  std::string Signal() const {
    Bump("trigger.txt");
    return Poll();
  }

  // Two notifications: the second one rescans.
  std::string Rescan() const { return Signal() + Signal(); }

  // lua_tointeger yields 0 for nil, so a script that never ran reads as 0 runs.
  static int Runs(const char* global) {
    lua_State* state = AKUGetLuaState();
    lua_getglobal(state, global);
    int runs = static_cast<int>(lua_tointeger(state, -1));
    lua_pop(state, 1);
    return runs;
  }

  std::string mFolder;
  int mContext = 0;
};

TEST_F(FolderWatcherTest, RunsATouchedScriptOnTheSecondNotification) {
  WriteCounter("a.lua", "a");
  EXPECT_EQ(Start(), "");
  EXPECT_EQ(Runs("a"), 0);

  Bump("a.lua");
  // The first notification after Start only records the new time: nothing prints and nothing runs.
  EXPECT_EQ(Poll(), "");
  EXPECT_EQ(Runs("a"), 0);
  Bump("a.lua");
  EXPECT_EQ(Poll(), Path("a.lua") + " reloaded.\n");
  EXPECT_EQ(Runs("a"), 1);

  // With no new write, neither a plain poll nor a rescan runs the script again.
  EXPECT_EQ(Poll(), "");
  EXPECT_EQ(Rescan(), "");
  EXPECT_EQ(Runs("a"), 1);
}

TEST_F(FolderWatcherTest, SeesLastWriteTimesBelowOneSecond) {
  WriteCounter("a.lua", "a");
  fs::file_time_type before = fs::last_write_time(Path("a.lua"));
  Bump("a.lua", 1us);
  // Skipped where the filesystem rounds away a 1 microsecond step, since the test needs that step
  // to count as a change.
  if (fs::last_write_time(Path("a.lua")) - before != 1us) GTEST_SKIP() << "no sub-second times here";
  Start();
  Bump("a.lua", 1us);
  Rescan();
  EXPECT_EQ(Runs("a"), 1);
}

TEST_F(FolderWatcherTest, NewScriptIsRecordedButRunOnlyAfterALaterWrite) {
  Start();
  WriteCounter("b.lua", "b");
  // A script created after Start is only recorded by the rescan, not run.
  EXPECT_EQ(Rescan(), "");
  EXPECT_EQ(Runs("b"), 0);

  Bump("b.lua");
  EXPECT_EQ(Rescan(), Path("b.lua") + " reloaded.\n");
  EXPECT_EQ(Runs("b"), 1);
}

TEST_F(FolderWatcherTest, WatchesSubfoldersOldAndNew) {
  WriteCounter("sub/c.lua", "c");
  Start();
  // Only the subfolder's own notifications: the root stays quiet.
  Bump("sub/c.lua");
  Poll();
  Bump("sub/c.lua");
  EXPECT_EQ(Poll(), Path("sub/c.lua") + " reloaded.\n");

  // Both folder levels are created after Start; the root rescan finds them, and afterwards the
  // deepest folder signals on its own.
  WriteCounter("new/deeper/d.lua", "d");
  Rescan();
  Bump("new/deeper/d.lua");
  Poll();
  Bump("new/deeper/d.lua");
  EXPECT_EQ(Poll(), Path("new/deeper/d.lua") + " reloaded.\n");
  EXPECT_EQ(Runs("c"), 1);
  EXPECT_EQ(Runs("d"), 1);
}

// Tracking goes by the name ending in the three letters lua, case-sensitively: notesxlua and a
// bare lua count; h.LUA, i.luac and j.lua.txt don't; a folder named k.lua is walked into like any
// other.
TEST_F(FolderWatcherTest, TracksNamesEndingInLua) {
  const struct {
    const char* name;
    const char* global;
    int runs;
  } cases[] = {
      {"e.lua", "e", 1},   {"notesxlua", "f", 1}, {"lua", "g", 1},
      {"h.LUA", "h", 0},   {"i.luac", "i", 0},    {"j.lua.txt", "j", 0},
      {"k.lua/l.lua", "l", 1},
  };
  for (const auto& entry : cases) WriteCounter(entry.name, entry.global);
  Start();
  for (const auto& entry : cases) Bump(entry.name);
  Rescan();
  for (const auto& entry : cases) EXPECT_EQ(Runs(entry.global), entry.runs) << entry.name;
}

TEST_F(FolderWatcherTest, DeletedScriptsAreDroppedAndLaterRecordsStillFound) {
  Start();
  // One script per rescan, so that they take the table's slots in this order.
  for (const char* name : {"a", "b", "c"}) {
    WriteCounter(std::string(name) + ".lua", name);
    Rescan();
  }
  // Removing a and b frees the first two slots; the rescan must drop them yet still find c in the
  // third.
  fs::remove(Path("a.lua"));
  fs::remove(Path("b.lua"));
  Rescan();

  Bump("c.lua");
  EXPECT_EQ(Rescan(), Path("c.lua") + " reloaded.\n");

  // Written again with a later time, a dropped script counts as new.
  WriteCounter("a.lua", "a");
  Bump("a.lua");
  // Like any new file, the rewritten a is recorded by this rescan but not run.
  EXPECT_EQ(Rescan(), "");
  EXPECT_EQ(Runs("a"), 0);
  EXPECT_EQ(Runs("c"), 1);
}

TEST_F(FolderWatcherTest, ScriptsBeyondTheTableAreSkipped) {
  // One more script than the 1024 that get reloaded.
  const int count = 1025;
  auto name = [](int i) { return "s" + std::to_string(i) + ".lua"; };
  for (int i = 0; i < count; ++i) Write(name(i), "return\n");
  Start();
  for (int i = 0; i < count; ++i) Bump(name(i));
  std::string output = Rescan();

  int reloads = 0;
  // Searching again from one past each hit counts every "reloaded." line once.
  for (size_t at = output.find("reloaded."); at != std::string::npos; at = output.find("reloaded.", at + 1)) {
    ++reloads;
  }
  EXPECT_EQ(reloads, 1024);
}

TEST_F(FolderWatcherTest, UnlistableRootIsReportedAndNeverSignals) {
  // Polling before any Start prints nothing.
  EXPECT_EQ(Poll(), "");
  ::testing::internal::CaptureStdout();
  FolderWatcher::Start(Path("missing").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Failed to list directory!\n");
  // After a failed Start, rescans find nothing to reload.
  EXPECT_EQ(Rescan(), "");
}
