/*
 * Drives the simulation loop from a fake clock: the fixture installs FakeClock and sets a 1/64 s
 * step, and each update moves the clock by a gap and runs one SimUpdate. Sim time and real time
 * are then compared in whole steps, so the time owed for each set of loop flags (default, fixed,
 * variable, boost, timer error, CPU budget, step multiplier, reset clock) can be checked exactly.
 * Further tests cover pause and resume, the before and after step callbacks, host callbacks
 * reached from Lua, Lua helpers for time and memory, the finalize listener, a constant GC duration
 * and a crash that reports its details from a signal handler.
 */
#include "EngineTest.h"
#include "RIRAAction.h"
#include "RIRASim.h"
#include "USDeviceTime.h"

#include <cmath>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A step that binary fractions express exactly, so that owed time compares
// exactly with whole steps.
constexpr double kStep = 1.0 / 64.0;
// The step that a script's setStep() with no argument restores; as text it is "0.016667".
constexpr double kDefaultStep = 1.0 / 60.0;

// The simulation's clock: moved by the tests, and by every read when a read
// cost is set, so that steps take measurable time.
double sNow = 0.0;
// Seconds added to the clock by each read, so the sim's own work appears to take time.
double sReadCost = 0.0;

// Returns the time before advancing it, so the first read in an update sees exactly the time the
// test set.
double FakeClock() {
  double now = sNow;
  sNow += sReadCost;
  return now;
}

class SimTest : public EngineTest {
 protected:
  void SetUp() override {
    // 1024 is exact in binary, so adding gaps of whole or half steps stays exact.
    sNow = 1024.0;
    sReadCost = 0.0;
    RIRASim::SetClock(FakeClock);
    EngineTest::SetUp();
    Sim()->SetStep(kStep);
  }
  void TearDown() override {
    EngineTest::TearDown();
    // The real clock is restored only after the engine has torn down.
    RIRASim::SetClock(nullptr);
  }

  static RIRASim* Sim() { return RIRASim::Get(); }
  static void Update(double seconds) {
    sNow += seconds;
    Sim()->SimUpdate();
  }
  static void UpdateAfterSteps(double steps) { Update(steps * kStep); }
  // The flags are cleared first, so only the given flags are left set.
  static void UseFlags(uint32_t flags) { Run("RIRASim.clearLoopFlags() RIRASim.setLoopFlags(" + std::to_string(flags) + ")"); }
  static double SimSteps() { return Sim()->GetSimTime() / kStep; }
  // Steps of real time that the simulation still owes (negative: ahead).
  static double OwedSteps() { return (Sim()->GetRealTime() - Sim()->GetSimTime()) / kStep; }
};

// One update of a test: the gap in steps, then the total sim steps and the owed steps expected
// afterwards.
struct StepCase {
  double mGapSteps;
  double mSimSteps;
  double mOwedSteps;
};

void ExpectSteps(const std::vector<StepCase>& cases, void (*update)(double)) {
  for (const StepCase& step : cases) {
    SCOPED_TRACE("gap of " + std::to_string(step.mGapSteps) + " steps");
    update(step.mGapSteps);
    EXPECT_EQ(RIRASim::Get()->GetSimTime() / kStep, step.mSimSteps);
    EXPECT_EQ((RIRASim::Get()->GetRealTime() - RIRASim::Get()->GetSimTime()) / kStep, step.mOwedSteps);
  }
}

// Records the step of every update the action tree gives it.
class StepRecorder : public virtual RIRAAction {
  RIRA_LUA_FACTORY(StepRecorder)

 public:
  StepRecorder() { RTTI_BEGIN(StepRecorder) RTTI_EXTEND(RIRAAction) RTTI_END }
  void OnUpdate(float step) override { mSteps.push_back(step); }
  bool IsDone() override { return false; }

  std::vector<float> mSteps;
};

class SimStepsTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    mRecorder = new StepRecorder();
    // Retained so the recorder outlives the action tree's hold on it; it is released in TearDown.
    mRecorder->Retain();
    mRecorder->Start();
  }
  void TearDown() override {
    mRecorder->Release();
    // Pausing a type is static state, so it is undone before the next test.
    RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY, false);
    SimTest::TearDown();
  }

  StepRecorder* mRecorder = nullptr;
};

// The first update skips the five steps of gap before it: the action tree gets one step of 0 and
// both clocks stay at 0.
TEST_F(SimStepsTest, FirstUpdateSkipsTheTimeBeforeItWithOneEmptyStep) {
  EXPECT_EQ(Sim()->GetLoopState(), RIRASim::LOOP_RESET);
  UpdateAfterSteps(5);
  EXPECT_EQ(Sim()->GetLoopState(), RIRASim::LOOP_RUNNING);
  EXPECT_EQ(mRecorder->mSteps, std::vector<float>{0.0f});
  EXPECT_EQ(Sim()->GetSimTime(), 0.0);
  EXPECT_EQ(Sim()->GetRealTime(), 0.0);
  EXPECT_EQ(Sim()->GetLastStepSpan(), 0.0);
}

TEST_F(SimStepsTest, StepsDriveTheActionTreeAndGameplayTimeStopsWhileItsTypeIsPaused) {
  UpdateAfterSteps(0);
  UpdateAfterSteps(2);
  RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY, true);
  // The recorder still gets all five steps, while gameplay time stops at 2 steps once its type is
  // paused.
  UpdateAfterSteps(3);
  float step = static_cast<float>(kStep);
  EXPECT_EQ(mRecorder->mSteps, (std::vector<float>{0.0f, step, step, step, step, step}));
  EXPECT_EQ(Sim()->GetSimTime(), 5 * kStep);
  EXPECT_EQ(Sim()->GetGameplayTime(), 2 * kStep);
}

TEST_F(SimTest, DefaultFlagsCarryFractionsAndForgiveLongDelays) {
  UpdateAfterSteps(0);
  // Traced: 3.5 runs 3 and owes 0.5; 0.5 brings the debt to 1, so step 4; 60 runs a single step
  // and forgives the rest; 10 runs all ten (15); 0.25 runs none and owes 0.25.
  ExpectSteps({{3.5, 3, 0.5}, {0.5, 4, 0}, {60, 5, 0}, {10, 15, 0}, {0.25, 15, 0.25}}, UpdateAfterSteps);
}

TEST_F(SimTest, FixedFlagsRunOneStepPerUpdateAndNeverDrift) {
  UpdateAfterSteps(0);
  UseFlags(RIRASim::LOOP_FLAGS_FIXED);
  // The gaps include 0 and 5, yet each update runs exactly one step and the debt stays under one
  // step either way.
  double gaps[] = {0.3, 2.7, 0, 1, 5, 0.6};
  for (size_t i = 0; i < sizeof(gaps) / sizeof(gaps[0]); ++i) {
    UpdateAfterSteps(gaps[i]);
    EXPECT_EQ(SimSteps(), static_cast<double>(i + 1));
    EXPECT_LT(std::abs(OwedSteps()), 1.0);
  }
}

TEST_F(SimTest, VariableFlagRunsOneStepOfTheGapCappedAtHalfASecond) {
  UpdateAfterSteps(0);
  UseFlags(RIRASim::SIM_LOOP_VARIABLE);
  // A gap of 0.75 s is capped at 0.5 s, and real time also moves only 0.5 s, so the excess is
  // dropped rather than owed.
  Update(0.75);
  EXPECT_EQ(Sim()->GetSimTime(), 0.5);
  EXPECT_EQ(Sim()->GetRealTime(), 0.5);
  EXPECT_EQ(Sim()->GetLastStepSpan(), 0.5);
  Update(0.125);
  EXPECT_EQ(Sim()->GetSimTime(), 0.625);
  EXPECT_EQ(Sim()->GetLastStepSpan(), 0.125);
}

TEST_F(SimTest, BoostRunsAGapAboveItsThresholdAsOneStep) {
  UpdateAfterSteps(0);
  UseFlags(RIRASim::SIM_LOOP_ALLOW_BOOST);
  // The gap of 2 runs one step and owes 1; the gap of 3 raises the debt to 4, which runs as a
  // single step spanning 4 steps.
  ExpectSteps({{5, 5, 0}, {2, 6, 1}, {3, 10, 0}}, UpdateAfterSteps);
  EXPECT_EQ(Sim()->GetLastStepSpan(), 4 * kStep);
}

TEST_F(SimTest, TimerErrorSnapsNearlyWholeGapsToWholeSteps) {
  UpdateAfterSteps(0);
  Run("RIRASim.setTimerError(0.1)");
  // With a timer error of 0.1: 1.05 becomes 1 step with the 0.05 dropped, 1.95 becomes 2 steps
  // (total 3), and 1.5 is too far from a whole step, so 0.5 stays owed.
  ExpectSteps({{1.05, 1, 0}, {1.95, 3, 0}, {1.5, 4, 0.5}}, UpdateAfterSteps);
}

TEST_F(SimTest, CpuBudgetBoundsTheStepsOfOneUpdate) {
  UpdateAfterSteps(0);
  // Every step now takes 0.01 s against a budget of two steps (0.031 s).
  sReadCost = 0.01;
  UpdateAfterSteps(5);
  // Only 4 of the 5 owed steps fit the budget, and more than one step is still owed afterwards.
  EXPECT_EQ(SimSteps(), 4.0);
  EXPECT_GT(OwedSteps(), 1.0);
}

TEST_F(SimTest, StepMultiplierRunsStepsInGroupsAndZeroCountsAsOne) {
  UpdateAfterSteps(0);
  Run("RIRASim.setStepMultiplier(0)");
  ExpectSteps({{3, 3, 0}}, UpdateAfterSteps);
  Run("RIRASim.setStepMultiplier(2)");
  // With groups of two, a gap of 4 runs two groups (total 7); a gap of 3 runs two groups as well
  // (total 11), leaving the sim one step ahead (owed -1).
  ExpectSteps({{4, 7, 0}, {3, 11, -1}}, UpdateAfterSteps);
  EXPECT_EQ(Sim()->GetLastStepSpan(), 2 * kStep);
}

TEST_F(SimTest, ResetClockFlagForgivesTheGapOnceAndClearsItself) {
  UpdateAfterSteps(0);
  UpdateAfterSteps(2.5);
  Run("RIRASim.setLoopFlags(RIRASim.SIM_LOOP_RESET_CLOCK)");
  // Before this, 2 steps ran with 0.5 owed; the reset-clock flag forgives the next gap of 3
  // entirely, then clears itself, so the gap of 1 steps normally.
  ExpectSteps({{3, 2, 0}, {1, 3, 0}}, UpdateAfterSteps);
  EXPECT_EQ(Sim()->GetLoopFlags(), static_cast<uint32_t>(RIRASim::LOOP_FLAGS_DEFAULT));
}

TEST_F(SimTest, PauseStopsStepsAndResumeSkipsThePausedTime) {
  Run("pauses, resumes = 0, 0\n"
      "RIRASim.setPauseCallback(function() pauses = pauses + 1 end)\n"
      "RIRASim.setResumeCallback(function() resumes = resumes + 1 end)\n"
      "RIRASim.pauseTimer(false)");
  UpdateAfterSteps(0);
  UpdateAfterSteps(2);
  // pauseTimer(false) while running, then repeated pause requests: at the end each callback has
  // fired once.
  Run("RIRASim.pauseTimer(true) RIRASim.pauseTimer()");
  Sim()->Pause();
  EXPECT_TRUE(Sim()->IsPaused());
  UpdateAfterSteps(30);
  EXPECT_EQ(SimSteps(), 2.0);
  Sim()->Resume();
  // Resuming puts the loop back in its reset state, so the next update skips the paused time the
  // way a first update does.
  EXPECT_EQ(Sim()->GetLoopState(), RIRASim::LOOP_RESET);
  UpdateAfterSteps(1);
  EXPECT_EQ(SimSteps(), 2.0);
  EXPECT_EQ(OwedSteps(), 0.0);
  EXPECT_EQ(Eval("pauses .. ' ' .. resumes"), "1 1");
}

struct CallLog {
  std::vector<std::string> mEntries;
};

void RecordBefore(void* data) {
  static_cast<CallLog*>(data)->mEntries.push_back("before");
}

void RecordAfter(void* data) {
  static_cast<CallLog*>(data)->mEntries.push_back("after " + std::to_string(RIRASim::Get()->GetSimTime() / kStep));
}

void RemoveItself(void* data) {
  static_cast<CallLog*>(data)->mEntries.push_back("once");
  // A callback may remove itself while it runs; it runs only once.
  RIRASim::Get()->RemoveStepCallback(true, RemoveItself);
}

TEST_F(SimTest, StepCallbacksRunAroundTheStepsOncePerFunction) {
  CallLog log;
  CallLog ignored;
  EXPECT_TRUE(Sim()->AddStepCallback(true, RemoveItself, &log));
  EXPECT_TRUE(Sim()->AddStepCallback(true, RecordBefore, &log));
  // The same function cannot be added twice to one list, and the first registration's data is
  // kept, so `ignored` never receives an entry.
  EXPECT_FALSE(Sim()->AddStepCallback(true, RecordBefore, &ignored));
  EXPECT_TRUE(Sim()->AddStepCallback(false, RecordAfter, &log));
  // One function may sit in both the before list and the after list.
  EXPECT_TRUE(Sim()->AddStepCallback(false, RecordBefore, &log));
  UpdateAfterSteps(0);
  UpdateAfterSteps(2);
  EXPECT_TRUE(Sim()->RemoveStepCallback(false, RecordBefore));
  EXPECT_FALSE(Sim()->RemoveStepCallback(false, RecordBefore));
  Run("RIRASim.pauseTimer(true)");
  UpdateAfterSteps(1);
  // The callbacks run once per update around all its steps, not once per step; the paused update
  // adds nothing.
  EXPECT_EQ(log.mEntries, (std::vector<std::string>{"once", "before", "after 0.000000", "before", "before",
                                                    "after 2.000000", "before"}));
  EXPECT_TRUE(ignored.mEntries.empty());
}

struct HostCalls {
  std::string mLog;
};
HostCalls sHost;

void OpenWindow(const char* title, int width, int height) {
  sHost.mLog += std::string("open ") + title + " " + std::to_string(width) + "x" + std::to_string(height) + ";";
}
void EnterFullscreen(bool exclusive) {
  sHost.mLog += exclusive ? "enter exclusive;" : "enter;";
}
void ExitFullscreen() {
  sHost.mLog += "exit;";
}
void StepChanged(double step) {
  sHost.mLog += "step " + std::to_string(step) + ";";
}

TEST_F(SimTest, ScriptsReachTheHostThroughItsCallbacks) {
  const char* script =
      "RIRASim.openWindow('game', 640, 360) RIRASim.openWindow('bad', 'w')\n"
      "RIRASim.enterFullscreenMode(true) RIRASim.enterFullscreenMode() RIRASim.exitFullscreenMode()\n"
      "RIRASim.setStep(0.5) RIRASim.setStep(0.5) RIRASim.setStep()";
  sHost.mLog.clear();
  Run(script);
  // With no host callbacks set, the script's calls leave no log entries, yet setStep() still
  // restores the default step.
  EXPECT_EQ(sHost.mLog, "");
  EXPECT_EQ(Sim()->GetStep(), kDefaultStep);

  Host().mOpenWindow = OpenWindow;
  Host().mEnterFullscreen = EnterFullscreen;
  Host().mExitFullscreen = ExitFullscreen;
  Host().mSimStep = StepChanged;
  Run(script);
  // The call with a non-numeric size is rejected, and the second setStep(0.5) is not reported
  // because the step is unchanged.
  EXPECT_EQ(sHost.mLog, "open game 640x360;enter exclusive;enter;exit;step 0.500000;step 0.016667;");
  EXPECT_EQ(Sim()->GetStep(), kDefaultStep);
}

TEST_F(SimTest, ClassFunctionsReadAndConvertTime) {
  UpdateAfterSteps(0);
  UpdateAfterSteps(3);
  EXPECT_EQ(Eval("RIRASim.getElapsedFrames() .. ' ' .. RIRASim.getElapsedTime() * 64"), "3 3");
  // The conversions use the current 1/64 s step: 32 frames is 0.5 s, and 2 s is 128 frames.
  EXPECT_EQ(Eval("RIRASim.framesToTime(32) .. ' ' .. RIRASim.timeToFrames(2)"), "0.5 128");
  // A non-numeric argument returns no value at all.
  EXPECT_EQ(Eval("select('#', RIRASim.framesToTime('x'))"), "0");
  sNow = 1234.5;
  // getDeviceTime reads the installed clock.
  EXPECT_EQ(Eval("RIRASim.getDeviceTime()"), "1234.5");
  EXPECT_EQ(Eval("select('#', RIRASim.getPerformance())"), "2");
}

// The system's figures move between two calls, so the scale is checked within 1%.
TEST_F(SimTest, MemoryUsageIsScaledByTheUnitAskedFor) {
  // Returns the names of the fields whose byte count is not positive or whose scaled value is more
  // than 1% off bytes divided by the divisor; the result is empty when all fields pass.
  Run("function scaledBy(unit, divisor)\n"
      "  local bytes, scaled = RIRASim.getMemoryUsage(), RIRASim.getMemoryUsage(unit)\n"
      "  local wrong = {}\n"
      "  for _, field in ipairs({ 'lua', '_sys_vs', '_sys_rss', '_sys_avail', 'total' }) do\n"
      "    local ratio = bytes[field] / scaled[field] / divisor\n"
      "    if not (bytes[field] > 0 and math.abs(ratio - 1) < 0.01) then wrong[#wrong + 1] = field end\n"
      "  end\n"
      "  return table.concat(wrong, ' ')\n"
      "end");
  const struct {
    const char* mUnit;
    const char* mDivisor;
  } kUnits[] = {{"'K'", "1024"}, {"'mb'", "1048576"}, {"'B'", "1"}, {"'x'", "1"}, {"nil", "1"}};
  for (const auto& unit : kUnits) {
    EXPECT_EQ(Eval(std::string("scaledBy(") + unit.mUnit + ", " + unit.mDivisor + ")"), "") << unit.mUnit;
  }
  Run("usage = RIRASim.getMemoryUsage('k')");
  EXPECT_EQ(Eval("usage._luagc_count < 1 and usage.texture == 0 and usage.lua == usage.total"), "true");
}

TEST_F(SimTest, DateTimeIsTheLocalTime) {
  Run("day, month, year, hour, minute, second = RIRASim.getDateTime() now = os.date('*t')");
  EXPECT_EQ(Eval("day == now.day and month == now.month and year == now.year and hour == now.hour"), "true");
  // Minute and second are only range-checked, since they can change between the two reads; a
  // second of 60 is allowed.
  EXPECT_EQ(Eval("minute >= 0 and minute < 60 and second >= 0 and second < 61"), "true");
}

TEST_F(SimTest, FinalizeListenerIsSetWithADotOrAColon) {
  for (const char* form : {"RIRASim.setListener(RIRASim.EVENT_FINALIZE, heard)",
                           "RIRASim:setListener(RIRASim.EVENT_FINALIZE, heard)"}) {
    SCOPED_TRACE(form);
    Run(std::string("calls = 0 function heard() calls = calls + 1 end ") + form);
    Sim()->OnGlobalsFinalize();
    EXPECT_EQ(Eval("calls"), "1");
  }
  // Passing no function clears the listener.
  Run("RIRASim.setListener(RIRASim.EVENT_FINALIZE) calls = 0");
  Sim()->OnGlobalsFinalize();
  EXPECT_EQ(Eval("calls"), "0");
}

TEST_F(SimTest, ConstantGcDurationIsSpentEveryUpdate) {
  UpdateAfterSteps(0);
  Run("RIRASim.setGcConstantDuration(2000)");
  double start = USDeviceTime::GetTimeInSeconds();
  Sim()->SimUpdate();
  double seconds = USDeviceTime::GetTimeInSeconds() - start;
  // A setting of 2000 must cost at least 0.002 s per update.
  EXPECT_GE(seconds, 0.002);
  EXPECT_LT(seconds, 0.5);
}

// Stands in for the crash report: shows the details the crash left behind.
void ReportCrash(int) {
  const USString& details = RIRASim::Get()->GetCrashDetails();
  // Writes with write and leaves with _exit so the handler uses only signal-safe calls; exit code
  // 3 means the details reached stderr.
  ssize_t written = write(STDERR_FILENO, details.data(), details.size());
  _exit(written > 0 ? 3 : 4);
}

TEST_F(SimTest, CrashStoresItsDetailsAndFaults) {
  // The threadsafe style runs the child in a freshly started process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child installs the handler and calls RIRASim.crash with a message; the test expects exit
  // code 3 and that message on stderr.
  EXPECT_EXIT(
      {
        std::signal(SIGSEGV, ReportCrash);
        RIRALuaState state(L());
        lua_getglobal(state, "RIRASim");
        lua_getfield(state, -1, "crash");
        lua_pushstring(state, "broken save");
        lua_call(state, 1, 0);
      },
      ::testing::ExitedWithCode(3), "broken save");
}

}  // namespace
