/*
 * Checks the crash handlers inside gtest death tests. Each EXPECT_EXIT runs its statement in a
 * child process that installs the handlers and then crashes, and the parent checks the exit code
 * and the report file. SetUp points the report at a path whose reports/latest folders do not exist
 * yet, so the tests also expect the handler to create them. Crashes under HostRunGuarded and on
 * named USThread workers end with code 255 and a report naming the thread. Quiet exit changes only
 * the worker case.
 */
#include "SDLHostCrash.h"

#include "AKU.h"
#include "USThread.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each crash happens in a child process; the report lands in a fresh folder.
class HostCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rira-crash-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
    // Two folder levels below the fresh one; neither is created here.
    mReport = mFolder + "/reports/latest/crash.txt";
    setenv("QUILLMOOR_CRASH_REPORT", mReport.c_str(), 1);
  }

  void TearDown() override {
    unsetenv("QUILLMOOR_CRASH_REPORT");
    fs::remove_all(mFolder);
  }

  std::string Report() const {
    std::ifstream file(mReport, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string mFolder;
  std::string mReport;
};

// Matches the entry signature HostRunGuarded calls. argv[0] holds the Lua source, which the tests
// make call RIRASim.crash.
int RunScriptThatCrashes(int, char** argv) {
  CreateContext();
  AKURunString(argv[0]);
  return 0;
}

// Crashes before CreateContext, so the report carries no Details line.
int CrashBeforeAnyContext(int, char**) {
  std::raise(SIGSEGV);
  return 0;
}

volatile bool sDeeper = true;

// The volatile flag is read on every call, and frame[0] is used after the call returns. The
// compiler can therefore neither end the recursion nor reuse the 4 KiB frame, so the stack grows
// until it overflows.
int OverflowTheStack(int depth, char** argv) {
  if (!sDeeper) return 0;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return OverflowTheStack(depth + 1, argv) + frame[0];
}

void CrashOnAWorker(const char* name) {
  USThread worker;
  worker.SetName(name);
  worker.Start([](void*, USThread*) { std::raise(SIGFPE); }, nullptr, 0);
  worker.Join();
}

TEST_F(HostCrashTest, ScriptedCrashReportsTheMainThreadAndTheDetails) {
  const std::pair<const char*, const char*> cases[] = {
    {"RIRASim.crash('T')", "Details: T\n"},
    {"RIRASim.crash('')", "Details: \n"},
  };
  for (const auto& c : cases) {
    char* argv[] = {const_cast<char*>(c.first), nullptr};
    // The Details line carries the string given to crash, including an empty one.
    EXPECT_EXIT(HostInstallCrashHandlers(); HostRunGuarded(RunScriptThatCrashes, 1, argv),
                ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(Report(), std::string("Quillmoor - Crash information:\nContext: Main Thread:\n") + c.second) << c.first;
  }
}

TEST_F(HostCrashTest, CrashBeforeTheEngineStartsHasNoDetails) {
  EXPECT_EXIT(HostInstallCrashHandlers(); HostRunGuarded(CrashBeforeAnyContext, 0, nullptr),
              ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(Report(), "Quillmoor - Crash information:\nContext: Main Thread:\n");
}

TEST_F(HostCrashTest, StackOverflowIsReportedFromTheAlternateStack) {
  EXPECT_EXIT(HostInstallCrashHandlers(); HostRunGuarded(OverflowTheStack, 0, nullptr),
              ::testing::ExitedWithCode(255), "");
  // The handler cannot run on the overflowed stack, so getting the full report shows it ran on
  // another stack.
  EXPECT_EQ(Report(), "Quillmoor - Crash information:\nContext: Main Thread:\n");
}

TEST_F(HostCrashTest, WorkerCrashNamesTheThread) {
  EXPECT_EXIT(HostInstallCrashHandlers(); CrashOnAWorker("IO Thread"), ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(Report(), "Quillmoor - Crash information:\nContext: IO Thread\n");
}

TEST_F(HostCrashTest, WorkerStackOverflowIsReportedFromItsOwnAlternateStack) {
  auto overflowOnAWorker = [] {
    USThread worker;
    worker.SetName("Task Thread");
    worker.Start([](void*, USThread*) { OverflowTheStack(0, nullptr); }, nullptr, 0);
    worker.Join();
  };
  EXPECT_EXIT(HostInstallCrashHandlers(); overflowOnAWorker(), ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(Report(), "Quillmoor - Crash information:\nContext: Task Thread\n");
}

TEST_F(HostCrashTest, QuietExitEndsAWorkerCrashWithoutAReport) {
  // Quiet exit ends a worker crash with code 1 and writes no report.
  EXPECT_EXIT(HostInstallCrashHandlers(); HostSetQuietExit(true); CrashOnAWorker("Debugger"),
              ::testing::ExitedWithCode(1), "");
  EXPECT_FALSE(fs::exists(mReport));
}

TEST_F(HostCrashTest, QuietExitLeavesTheGuardedMainThreadReporting) {
  EXPECT_EXIT(HostInstallCrashHandlers(); HostSetQuietExit(true); HostRunGuarded(CrashBeforeAnyContext, 0, nullptr),
              ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(Report(), "Quillmoor - Crash information:\nContext: Main Thread:\n");
}

TEST_F(HostCrashTest, CrashOutsideTheHostEndsByTheSignalItself) {
  // Outside HostRunGuarded the report is still written, but the process then dies by the same
  // signal instead of exiting with 255.
  EXPECT_EXIT(HostInstallCrashHandlers(); std::abort(), ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(Report(), "Quillmoor - Crash information:\nContext: Main Thread:\n");
}

TEST(HostCrashReportPath, ComesFromTheEnvironment) {
  struct Case {
    const char* report;
    const char* stateHome;
    const char* home;
    const char* path;
  };
  // Precedence: a non-empty report variable is used as is; otherwise an absolute XDG_STATE_HOME
  // plus the app folder; otherwise HOME's .local/state; otherwise a bare file name in the working
  // directory. An empty or relative value falls through to the next rule.
  const Case cases[] = {
    {"/r/x.txt", "/s", "/h", "/r/x.txt"},
    {"", "/s", "/h", "/s/Quillmoor/crash-report.txt"},
    {nullptr, nullptr, "/h", "/h/.local/state/Quillmoor/crash-report.txt"},
    {nullptr, "relative", "/h", "/h/.local/state/Quillmoor/crash-report.txt"},
    {nullptr, nullptr, nullptr, "crash-report.txt"},
  };
  // A null value unsets the variable, so each case starts from a known environment.
  auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          set("QUILLMOOR_CRASH_REPORT", c.report);
          set("XDG_STATE_HOME", c.stateHome);
          set("HOME", c.home);
          HostInstallCrashHandlers();
          std::fprintf(stderr, "[%s]", HostCrashReportPath());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), std::string("\\[") + c.path + "\\]");
  }
}

}  // namespace
