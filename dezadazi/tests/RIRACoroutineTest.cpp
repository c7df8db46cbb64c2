/*
 * Tests RIRACoroutine, an action that runs a Lua function as a coroutine under the action manager.
 * Each case starts coroutines from script, drives them with Step, and reads a log that note fills.
 * Step updates the action manager once with the given time. note stores every argument as its own
 * string, and Log joins them with spaces, so a case compares one line. TearDown clears the thread
 * hook so a hook set in one case does not reach the next.
 */
#include "EngineTest.h"
#include "RIRAActionMgr.h"
#include "RIRACoroutine.h"

#include <string>
#include <vector>

namespace {

class CoroutineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Run("log = {} function note(...) for i = 1, select('#', ...) do log[#log + 1] = tostring((select(i, ...))) end end");
  }
  void TearDown() override {
    RIRACoroutine::SetThreadHook(nullptr);
    EngineTest::TearDown();
  }

  static void Step(float step = 0.25f) { RIRAActionMgr::Get()->Update(step); }
  static std::string Log() { return Eval("table.concat(log, ' ')"); }

  // Reads the named global onto a scoped Lua state and returns the coroutine it holds, or whatever
  // GetLuaObject gives for a value that is not one.
  static RIRACoroutine* Global(const char* name) {
    RIRAScopedLuaState state(L());
    lua_getglobal(state, name);
    return state.GetLuaObject<RIRACoroutine>(-1, false);
  }
};

TEST_F(CoroutineTest, FirstResumePassesTheArgumentsAndEachYieldReturnsTheStep) {
  Run("co = RIRACoroutine.new()"
      "co:run(function(a, b) note(a, b) while true do note(coroutine.yield()) end end, 1, 2)");
  EXPECT_EQ(Log(), "");
  // Nothing runs before the first update; it resumes the function with run's arguments 1 and 2.
  Step();
  EXPECT_EQ(Log(), "1 2");
  Step(0.25f);
  // Each later resume hands the step's length back as the result of yield, so the log gains 0.25
  // and then 0.5.
  Step(0.5f);
  EXPECT_EQ(Log(), "1 2 0.25 0.5");
  EXPECT_EQ(Eval("co:isBusy()"), "true");
}

// A parent that was never bound keeps no Lua reference to its children: the
// coroutine's userdata goes, and its thread must stay for as long as it runs.
TEST_F(CoroutineTest, TheEngineHoldsTheThreadOfACoroutineScriptsLetGo) {
  auto* parent = new RIRAAction();
  parent->Retain();
  Run("co = RIRACoroutine.new() co:run(function() for i = 1, 3 do note(i) coroutine.yield() end end)");
  Global("co")->Attach(parent);
  Run("co = nil");
  FullCollect();
  // Four updates: three resume the loop, which logs a number and yields, and the fourth lets it
  // end so the parent is no longer busy. Collecting after each one shows the thread survives
  // without the script's reference.
  for (int i = 0; i < 4; ++i) {
    parent->Update(0.25f, 0, false);
    FullCollect();
  }
  EXPECT_EQ(Log(), "1 2 3");
  EXPECT_FALSE(parent->IsBusy());
  // Balances the Retain taken when the parent was made.
  parent->Release();
}

// Running again gives the new function its own arguments, not the step.
TEST_F(CoroutineTest, RunningAgainStartsTheNewFunctionWithItsOwnArguments) {
  const struct {
    const char* run;
    const char* log;
  } cases[] = {
    {"co:run(g, 'x', 'y')", "2 x y"},
    {"co:run(g)", "0"},
  };
  // Each case steps a fresh coroutine twice inside an endless yield loop before run replaces the
  // function. The next step must start g with run's own arguments, so 'x' and 'y' log a count of 2
  // and none logs 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    Run("log = {} co = RIRACoroutine.new()"
        "co:run(function() while true do coroutine.yield() end end) "
        "g = function(...) note(select('#', ...), ...) coroutine.yield() end");
    Step();
    Step();
    Run(c.run);
    Step();
    EXPECT_EQ(Log(), c.log);
  }
}

// The running thread loses its last reference when its body runs the
// coroutine again; it must survive a collection until it yields, also one
// made from another thread, which does not mark it as running.
TEST_F(CoroutineTest, RunningAgainFromInsideTheBodyFinishesTheOldResumeFirst) {
  Run("co = RIRACoroutine.new()"
      "co:run(function()"
      "  co:run(function(arg) note('new', arg) coroutine.yield() note('new again') end, 'z')"
      "  coroutine.wrap(function() collectgarbage('collect') collectgarbage('collect') end)()"
      "  note('old')"
      "  coroutine.yield()"
      "  note('old resumed')"
      "end)");
  // The first step runs the old body up to its yield, so only 'old' is logged. The replaced
  // function starts on the next step, and 'old resumed' never appears.
  Step();
  EXPECT_EQ(Log(), "old");
  Step();
  Step();
  EXPECT_EQ(Log(), "old new z new again");
  // After 'new again' the new function has returned, so the coroutine is no longer active.
  EXPECT_EQ(Eval("co:isActive()"), "false");
}

TEST_F(CoroutineTest, FunctionThatReturnsAtOnceStopsInTheFirstUpdateAndKeepsItsThread) {
  Run("co = RIRACoroutine.new()"
      "co:setListener(RIRAAction.EVENT_STOP, function() note('stopped') end)"
      "co:run(function() note('ran') end)");
  // The body and the stop listener both run within the first update.
  Step();
  EXPECT_EQ(Log(), "ran stopped");
  EXPECT_EQ(Eval("co:isActive()"), "false");
  EXPECT_EQ(Eval("co:isDone()"), "false");
  EXPECT_EQ(Eval("coroutine.status((co:getLuaCoroutine()))"), "dead");
  // The dead thread stays reachable, and with no error its second result is nil.
  EXPECT_EQ(Eval("select(2, co:getLuaCoroutine())"), "nil");
}

TEST_F(CoroutineTest, ErrorIsReportedKeptAndStopsOnlyTheFailingCoroutine) {
  const struct {
    const char* raise;
    const char* text;
    const char* errorType;
  } cases[] = {
    {"error('boom')", "boom", "string"},
    {"error(42, 0)", "42", "string"},
    {"error({})", "(error object is a table value)", "table"},
    {"error(setmetatable({}, { __tostring = function() return 'a locked door' end }))", "a locked door", "table"},
    {"error(nil)", "<nil error>", "nil"},
  };
  // Each case pairs an endlessly yielding sibling with a coroutine that yields once and then
  // raises on the second step. The text must reach stdout and the traceback function. The kept
  // error value keeps its type as the second result of getLuaCoroutine, except that the number 42
  // is reported as a string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raise);
    Run("log = {} RIRASim.setTraceback(function(text) note('traced: ' .. text) end)"
        "other = RIRACoroutine.new() other:run(function() while true do coroutine.yield() end end)"
        "co = RIRACoroutine.new()"
        "co:run(function() coroutine.yield() " + std::string(c.raise) + " end)");
    Step();
    ::testing::internal::CaptureStdout();
    Step();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(c.text), std::string::npos) << printed;
    EXPECT_EQ(Log().rfind("traced: ", 0), 0u) << Log();
    EXPECT_NE(Log().find(c.text), std::string::npos) << Log();
    EXPECT_EQ(Eval("co:isActive()"), "false");
    EXPECT_EQ(Eval("other:isActive()"), "true");
    EXPECT_EQ(Eval("coroutine.status((co:getLuaCoroutine()))"), "dead");
    EXPECT_EQ(Eval("type(select(2, co:getLuaCoroutine()))"), c.errorType);
    // Stops the sibling so it does not keep running into the next case.
    Run("other:stop()");
  }
}

TEST_F(CoroutineTest, CurrentThreadIsTheCoroutineOnlyWhileItRuns) {
  Run("co = RIRACoroutine.new()"
      "co:run(function() note(rawequal(RIRACoroutine.currentThread(), co)) end)");
  Step();
  EXPECT_EQ(Log(), "true");
  // Outside any coroutine currentThread returns no values at all.
  EXPECT_EQ(Eval("select('#', RIRACoroutine.currentThread())"), "0");
}

TEST_F(CoroutineTest, BlockOnActionWaitsUntilTheActionEndsThenPassesTheStep) {
  Run("blocker = RIRACoroutine.new()"
      "blocker:run(function() coroutine.yield() coroutine.yield() end)"
      "co = RIRACoroutine.new()"
      "co:run(function() note(RIRACoroutine.blockOnAction(blocker)) end)");
  // The blocker yields twice, so after two steps it is still running and co still waits. The third
  // step ends the blocker and co gets that step's 0.5.
  Step();
  Step();
  EXPECT_EQ(Log(), "");
  Step(0.5f);
  EXPECT_EQ(Log(), "0.5");
}

TEST_F(CoroutineTest, BlockOnActionWithoutAnActionOrOutsideOneReturnsAtOnce) {
  // At top level blockOnAction returns no values, and inside a coroutine a table or no argument
  // does not block.
  Run("note(select('#', RIRACoroutine.blockOnAction(RIRAAction.new())))"
      "co = RIRACoroutine.new()"
      "co:run(function() RIRACoroutine.blockOnAction({}) RIRACoroutine.blockOnAction() note('went on') end)");
  Step();
  EXPECT_EQ(Log(), "0 went on");
}

// Stopped from inside its body, the coroutine keeps its thread until the
// resume returns; stopped from anywhere else, it lets go at once.
TEST_F(CoroutineTest, StoppingLetsTheThreadGoOnceItIsNoLongerRunning) {
  Run("forever = function() while true do coroutine.yield() end end "
      "outside = RIRACoroutine.new() outside:run(forever)"
      "bySibling = RIRACoroutine.new() bySibling:run(forever)"
      "stopper = RIRACoroutine.new() stopper:run(function() bySibling:stop() end)"
      "self = RIRACoroutine.new()"
      "self:run(function() self:stop() note(select('#', self:getLuaCoroutine())) coroutine.yield() end)");
  // A coroutine that is not running lets its thread go as soon as it is stopped, and counts as
  // done.
  Run("outside:stop()");
  EXPECT_EQ(Eval("select('#', outside:getLuaCoroutine())"), "0");
  EXPECT_EQ(Eval("outside:isDone()"), "true");
  Step();
  // While the body that stopped itself still runs, getLuaCoroutine returns two values; after the
  // resume returns, none.
  EXPECT_EQ(Log(), "2");
  EXPECT_EQ(Eval("select('#', self:getLuaCoroutine())"), "0");
  EXPECT_EQ(Eval("select('#', bySibling:getLuaCoroutine())"), "0");
  EXPECT_EQ(Eval("bySibling:isActive()"), "false");
}

TEST_F(CoroutineTest, RunNeedsAFunctionWhileTypesAreChecked) {
  // With type checks on, run() and run(5) are refused and nothing starts.
  Run("co = RIRACoroutine.new() co:run() co:run(5)");
  EXPECT_EQ(Eval("co:isActive()"), "false");
  Run("RIRALogMgr.setTypeCheckLuaParams(false) co:run()");
  EXPECT_EQ(Eval("co:isActive()"), "false");
  // With checks off, run(5) is accepted and fails at the first resume, which reports through the
  // traceback function and leaves the coroutine inactive.
  Run("RIRASim.setTraceback(function(text) note(text) end) co:run(5)");
  ::testing::internal::CaptureStdout();
  Step();
  ::testing::internal::GetCapturedStdout();
  EXPECT_NE(Log().find("attempt to call a number value"), std::string::npos) << Log();
  EXPECT_EQ(Eval("co:isActive()"), "false");
  // Restores type checks, a global setting, for the cases that follow.
  Run("RIRALogMgr.setTypeCheckLuaParams(true)");
}

std::vector<std::string> sHookCalls;

// Records each hook call as the value's type name, the stack index and the name, or "null" when
// none is given.
void RecordThread(lua_State* state, int index, const char* name) {
  sHookCalls.push_back(std::string(lua_typename(state, lua_type(state, index))) + " " + std::to_string(index) + " " +
                       (name ? name : "null"));
}

TEST_F(CoroutineTest, ThreadHookHearsOfEveryNewThread) {
  sHookCalls.clear();
  RIRACoroutine::SetThreadHook(RecordThread);
  Run("co = RIRACoroutine.new() co:run(function() end) co:run(function() end)");
  // Each run makes a new thread, so two calls, each with the thread on top of the stack and no
  // name.
  EXPECT_EQ(sHookCalls, (std::vector<std::string>{"thread -1 null", "thread -1 null"}));
}

TEST_F(CoroutineTest, NameComesFromSetNameOrFromTheFunctionWithThreadInfo) {
  Run("co = RIRACoroutine.new()");
  EXPECT_EQ(Eval("co:setName('walker')"), "walker");
  EXPECT_STREQ(Global("co")->GetActionName(), "walker");
  // A number given to setName comes back as a string and becomes the action name "12".
  EXPECT_EQ(Eval("type(co:setName(12))"), "string");
  EXPECT_STREQ(Global("co")->GetActionName(), "12");

  const struct {
    const char* function;
    const char* name;
  } cases[] = {
    {"loadstring('\\n return function() coroutine.yield() end', '@game.lua')()", "Lua:@game.lua:2"},
    {"coroutine.yield", "C:=[C]:-1"},
  };
  // With thread info on, run names the coroutine after its function. A Lua function gives "Lua:",
  // its chunk name and its defining line, which is 2 because of the leading newline. A C function
  // gives "C:=[C]:-1".
  Run("RIRAActionMgr.setThreadInfoEnabled(true)");
  for (const auto& c : cases) {
    Run(std::string("co:run(") + c.function + ")");
    EXPECT_STREQ(Global("co")->GetActionName(), c.name);
  }
  // create and resume looked up on the object are the coroutine library's own functions.
  EXPECT_EQ(Eval("co.create == coroutine.create and co.resume == coroutine.resume"), "true");
}

}  // namespace
