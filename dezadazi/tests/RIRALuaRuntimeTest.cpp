/*
 * Tests the Lua runtime's diagnostics: a per-class histogram of objects created while it is
 * enabled, a leak report that groups surviving objects by creation traceback and names the Lua
 * paths that reach them, the reference tables and traceback functions that live with the state,
 * and garbage-collector steps limited by a frame budget or a time budget. Each test reads the
 * runtime through the shared engine fixture.
 */
#include "EngineTest.h"
#include "RIRAFoo.h"
#include "USDeviceTime.h"

#include <regex>

namespace {

class Spare : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(Spare)

 public:
  Spare() { RTTI_BEGIN(Spare) RTTI_EXTEND(RIRALuaObject) RTTI_END }
};

using RuntimeTest = EngineTest;

TEST_F(RuntimeTest, HistogramCountsOnlyObjectsMadeWhileItIsOn) {
  Run("early = RIRAFoo.new()");
  uint32_t before = Runtime()->GetObjectCount();
  Runtime()->SetHistogramEnabled(true);
  Run("a = RIRAFoo.new() b = RIRAFoo.new()");
  Runtime()->SetHistogramEnabled(false);
  // Turning the histogram off drops what it was tracking. After it is turned back on, only c is
  // counted, although all three new objects are still alive.
  Runtime()->SetHistogramEnabled(true);
  Run("c = RIRAFoo.new()");
  EXPECT_EQ(Runtime()->GetObjectCount(), before + 3);

  std::map<std::string, uint32_t> histogram;
  Runtime()->BuildHistogram(histogram);
  EXPECT_EQ(histogram, (std::map<std::string, uint32_t>{{"RIRAFoo", 1}}));

  ::testing::internal::CaptureStdout();
  Runtime()->ReportHistogram(nullptr);
  std::string report = ::testing::internal::GetCapturedStdout();
  char expected[256];
  // The report has a header with tracked and allocated totals, then one line per class: its name
  // padded to 32 characters, its count, and its share of the tracked total.
  std::snprintf(expected, sizeof(expected), "tracking 1 of %u allocated RIRAObjects\n%-32.32s 1 (100.00%% of 1)\n",
                before + 3, "RIRAFoo");
  EXPECT_EQ(report, expected);

  RIRAScopedLuaState state(L());
  Runtime()->PushHistogram(state);
  lua_setglobal(state, "histogram");
  EXPECT_EQ(Eval("histogram.RIRAFoo"), "1");
  // Once c is collected it leaves the histogram, which is then empty.
  Run("c = nil");
  FullCollect();
  histogram.clear();
  Runtime()->BuildHistogram(histogram);
  EXPECT_TRUE(histogram.empty());
}

TEST_F(RuntimeTest, LeakReportGroupsSurvivorsByCreationTrace) {
  Spare::LuaClass::Get()->Register();
  Run("untracked = RIRAFoo.new()");
  // Only objects made while tracking is on are reported, so untracked never appears.
  Runtime()->SetLeakTrackingEnabled(true);
  Run("function make() return RIRAFoo.new(), Spare.new() end\n"
      "holder = { first = {}, ['odd key'] = {} }\n"
      "holder.first.x, holder['odd key'][1] = make()\n"
      "gone = RIRAFoo.new() gone = nil");
  Runtime()->SetLeakTrackingEnabled(false);
  ::testing::internal::CaptureStdout();
  Runtime()->ReportLeaks(nullptr, true);
  std::string report = ::testing::internal::GetCapturedStdout();

  std::smatch header;
  ASSERT_TRUE(std::regex_search(report, header, std::regex("^-- BEGIN LUA OBJECT LEAKS --\nAllocation: 2 x (\\w+)\n"
                                                           "stack traceback:\n\t\\[string .*\\]:1 in function 'make'")))
      << report;
  // Which class heads the report with a count of two is not fixed, so the other class is taken
  // from the match.
  std::string other = header[1] == "RIRAFoo" ? "Spare" : "RIRAFoo";
  EXPECT_NE(report.find("\nAllocation: " + other + "\n"), std::string::npos) << report;
  // Each object line shows an index padded to six places and the object's address.
  EXPECT_TRUE(std::regex_search(report, std::regex("\t\\(     0\\) 0x[0-9a-f]+\n")));
  EXPECT_NE(report.find("\tLua Ref: _G.holder.first.x = RIRAFoo <"), std::string::npos) << report;
  // A key that is not an identifier is printed quoted in brackets, and an array index is printed
  // bare in brackets.
  EXPECT_NE(report.find("\tLua Ref: _G.holder[\"odd key\"][1] = Spare <"), std::string::npos) << report;
  EXPECT_EQ(report.find("Allocation: 1 x"), std::string::npos) << report;
  // 21 is the length of the end marker together with its leading newline.
  EXPECT_EQ(report.substr(report.size() - 21), "\n-- END LUA LEAKS --\n") << report;

  // After a reset, nothing is tracked, so the report holds only its two markers.
  Runtime()->ResetLeakTracking();
  ::testing::internal::CaptureStdout();
  Runtime()->ReportLeaks(nullptr, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "-- BEGIN LUA OBJECT LEAKS --\n-- END LUA LEAKS --\n");
}

TEST_F(RuntimeTest, ReferenceTablesAndTracebackLiveWithTheState) {
  EXPECT_TRUE(Runtime()->GetWeakRefTable().IsInitialised());
  EXPECT_TRUE(Runtime()->GetStrongRefTable().IsInitialised());
  EXPECT_FALSE(Runtime()->GetTraceback().IsNil());
  EXPECT_TRUE(Runtime()->GetCustomTraceback().IsNil());
  // rira.dump returns no values, so select('#') yields 0.
  EXPECT_EQ(Eval("type(rira.deleteLuaData) .. select('#', rira.dump('x', 1))"), "function0");
}

// With a step multiplier of 0 a stock collector step has no work limit and
// finishes its cycle; a frame budget is what can stop it early.
class GcBudgetTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // Two hundred thousand live tables give a collection cycle enough work for a budget to cut it
    // short.
    Run("live = {} for i = 1, 200000 do live[i] = {} end");
    // A full collection first means each step starts from the same point.
    lua_gc(L(), LUA_GCCOLLECT, 0);
    lua_gc(L(), LUA_GCSETSTEPMUL, 0);
  }
  void TearDown() override {
    // The budget is reset so that it does not carry over into later tests.
    SetGcFrameBudget(0);
    RuntimeTest::TearDown();
  }
  // True when one collector step ran a whole cycle.
  static bool StepFinishesCycle() { return lua_gc(L(), LUA_GCSTEP, 0) == 1; }
};

TEST_F(GcBudgetTest, StepFinishesItsCycleWithoutBudgetOrWithOneThatCannotRunOut) {
  EXPECT_TRUE(StepFinishesCycle());
  SetGcFrameBudget(1);
  // A budget of 0 removes the limit set just before.
  SetGcFrameBudget(0);
  EXPECT_TRUE(StepFinishesCycle());
  // The largest budget cannot run out within one cycle.
  SetGcFrameBudget(0xffffffffu);
  EXPECT_TRUE(StepFinishesCycle());
}

// A used-up budget does not skip later steps; it only stops stopping them early.
TEST_F(GcBudgetTest, FrameBudgetStopsTheFirstStepAndLaterStepsRunAsStock) {
  SetGcFrameBudget(1);
  // The budget stops the first step before its cycle ends; the next step then runs a whole cycle.
  EXPECT_FALSE(StepFinishesCycle());
  EXPECT_TRUE(StepFinishesCycle());
}

// Wall-clock seconds spent in one step limited to the given number of microseconds.
double SecondsOfGcStep(uint32_t microseconds) {
  double start = USDeviceTime::GetTimeInSeconds();
  RIRALuaRuntime::Get()->GcStepForDuration(microseconds);
  return USDeviceTime::GetTimeInSeconds() - start;
}

// The upper bounds only catch a runaway collector: a busy machine stretches any step.
TEST_F(RuntimeTest, DurationStepSpendsAboutItsBudgetWithNothingToCollect) {
  double none = SecondsOfGcStep(0);
  double seconds = SecondsOfGcStep(20000);
  EXPECT_LT(none, seconds);
  // 20000 microseconds is 0.02 seconds, so the step must use at least its whole budget.
  EXPECT_GE(seconds, 0.02);
  EXPECT_LT(seconds, 0.5);
}

}  // namespace
