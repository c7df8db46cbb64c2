#include "MotionTest.h"

#include <string>
#include <vector>

namespace {

// Timers log their events as "begin0", "end0", "loop1", "key2" (the key's
// index from 1) and "stop"; take () returns and clears the log.
class TimerTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    Run(R"(
      log = {}
      local function add(text) log[#log + 1] = text end
      function make(mode, start, finish)
        local timer = RIRATimer.new()
        timer:setMode(mode)
        timer:setSpan(start, finish)
        timer:setListener(RIRATimer.EVENT_TIMER_BEGIN_SPAN, function(t, n) add("begin" .. n) end)
        timer:setListener(RIRATimer.EVENT_TIMER_END_SPAN, function(t, n) add("end" .. n) end)
        timer:setListener(RIRATimer.EVENT_TIMER_LOOP, function(t, n) add("loop" .. n) end)
        timer:setListener(RIRATimer.EVENT_TIMER_KEYFRAME, function(t, i) add("key" .. i) end)
        timer:setListener(RIRAAction.EVENT_STOP, function() add("stop") end)
        return timer
      end
      function take() local text = table.concat(log, " ") log = {} return text end
    )");
  }

  // Starts the timer in the global t, lets its first (zero) step pass and
  // puts it at the given time.
  void Start(const std::string& mode, float start, float finish, float time) {
    Run("t = make(RIRATimer." + mode + ", " + std::to_string(start) + ", " + std::to_string(finish) + ") t:start()");
    Step(0.1);
    Run("t:setTime(" + std::to_string(time) + ") take()");
  }
};

TEST_F(TimerTest, NormalRunsToTheEndAndStops) {
  Run("t = make(RIRATimer.NORMAL, 0, 1) t:start()");
  EXPECT_EQ(Eval("take()"), "begin0");
  Step(0.4);  // the first update of a started action is a zero step
  const char* expected[] = {"", "", "end0 stop"};
  const float times[] = {0.4f, 0.8f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    Step(0.4);
    EXPECT_EQ(Eval("take()"), expected[i]) << i;
    EXPECT_NEAR(Num("t:getTime()"), times[i], 1e-6) << i;
  }
  EXPECT_EQ(Eval("t:getTimesExecuted() .. tostring(t:isActive())"), "1false");
}

TEST_F(TimerTest, EventsAtTheEndsOfEachMode) {
  const struct {
    const char* mode;
    float start, finish, time, step;
    const char* events;
    float timeAfter;
  } cases[] = {
    {"LOOP", 0, 1, 0.9f, 0.3f, "end0 loop1 begin1", 0.2f},
    {"CONTINUE", 0, 2, 1.5f, 3.0f, "end0 loop1 begin1 end1 loop2 begin2", 4.5f},
    {"PING_PONG", 0, 1, 0.9f, 0.3f, "end0 loop1 begin1", 0.8f},
    {"REVERSE", 0, 1, 0.25f, 0.25f, "end0 stop", 0.0f},
    {"LOOP_REVERSE", 0, 1, 0.1f, 0.3f, "end0 loop1 begin1", 0.8f},
    {"CONTINUE_REVERSE", 0, 1, 0.1f, 0.3f, "end0 loop1 begin1", -0.2f},
    {"LOOP", 2, 3, 2.5f, 0.25f, "", 2.75f},
  };
  for (const auto& c : cases) {
    Start(c.mode, c.start, c.finish, c.time);
    Step(c.step);
    EXPECT_EQ(Eval("take()"), c.events) << c.mode;
    EXPECT_NEAR(Num("t:getTime()"), c.timeAfter, 1e-5) << c.mode;
    Run("t:stop() take()");
  }
}

TEST_F(TimerTest, PingPongTurnsAroundAtEitherEnd) {
  Start("PING_PONG", 0, 1, 0.9f);
  Step(0.3);
  Step(0.3);
  EXPECT_NEAR(Num("t:getTime()"), 0.5, 1e-5);
  Step(0.7);
  EXPECT_EQ(Eval("take()"), "end0 loop1 begin1 end1 loop2 begin2");
  EXPECT_NEAR(Num("t:getTime()"), 0.2, 1e-5);
}

// A bounce that lands exactly on the end stays there and heads back,
// rather than bouncing on the same spot for ever.
TEST_F(TimerTest, PingPongLandingOnTheEndTurnsOnce) {
  Start("PING_PONG", 0, 1, 0.5f);
  Step(0.5);
  EXPECT_EQ(Eval("take()"), "end0 loop1 begin1");
  EXPECT_EQ(Num("t:getTime()"), 1.0);
  Step(0.25);
  EXPECT_NEAR(Num("t:getTime()"), 0.75, 1e-6);
}

// A step across very many spans ends: events for the first spans, then
// the time is folded into the span at once.
TEST_F(TimerTest, HugeStepsEnd) {
  for (const char* mode : {"LOOP", "CONTINUE", "PING_PONG", "LOOP_REVERSE"}) {
    Start(mode, 0, 1, 0.5f);
    Run("t:setSpeed(1e30)");
    Step(1.0 / 60.0);
    EXPECT_EQ(Num("#log"), 3 * 1024) << mode;
    const double time = Num("t:getTime()");
    EXPECT_TRUE(time == time) << mode;
    Run("t:stop() take()");
  }
}

TEST_F(TimerTest, KeyframesFireOncePerKey) {
  Run(R"(
    keys = RIRAAnimCurve.new()
    keys:setCurve(RIRAEaseType.LINEAR, { { 0, 10 }, { 0.5, 20 }, { 1, 30 } })
    t = make(RIRATimer.NORMAL, 0, 1)
    t:setCurve(keys)
    detail = {}
    t:setListener(RIRATimer.EVENT_TIMER_KEYFRAME, function(timer, i, n, time, value)
      log[#log + 1] = "key" .. i
      detail[#detail + 1] = table.concat({ i, n, time, value }, ":")
    end)
    t:start()
  )");
  Step(0.25);
  Run("take()");
  const char* expected[] = {"key1", "", "key2", "end0 key3 stop"};
  for (const char* events : expected) {
    Step(0.25);
    EXPECT_EQ(Eval("take()"), events);
  }
  EXPECT_EQ(Eval("table.concat(detail, ' ')"), "1:0:0:10 2:0:0.5:20 3:1:1:30");
}

// Walking back, the key at the end of the span fires when a pass starts
// there, as the key at the start does walking forward.
TEST_F(TimerTest, KeyframesAcrossAWrap) {
  Run(R"(
    keys = RIRAAnimCurve.new()
    keys:setCurve(RIRAEaseType.LINEAR, { { 0, 10 }, { 0.5, 20 }, { 1, 30 } })
  )");
  Start("LOOP", 0, 1, 0.75f);
  Run("t:setCurve(keys)");
  Step(0.5);
  EXPECT_EQ(Eval("take()"), "key3 end0 loop1 begin1 key1");
  Run("t:stop()");
  Start("LOOP_REVERSE", 0, 1, 0.25f);
  Run("t:setCurve(keys)");
  Step(0.5);
  EXPECT_EQ(Eval("take()"), "key1 end0 loop1 begin1 key3");
}

// A listener that empties the keyframe curve mid-step ends the walk.
TEST_F(TimerTest, ListenerMayChangeTheKeyframeCurve) {
  Run(R"(
    keys = RIRAAnimCurve.new()
    keys:setCurve(RIRAEaseType.LINEAR, { { 0, 1 }, { 0.1, 2 }, { 0.2, 3 } })
    t = make(RIRATimer.NORMAL, 0, 1)
    t:setCurve(keys)
    t:setListener(RIRATimer.EVENT_TIMER_KEYFRAME, function(timer, i)
      log[#log + 1] = "key" .. i
      keys:reserveKeys(0)
      timer:setCurve(nil)
      keys = nil
      collectgarbage()
    end)
    t:start()
  )");
  Step(0.1);
  Step(0.5);
  EXPECT_EQ(Eval("take()"), "begin0 key1");
}

TEST_F(TimerTest, SpansModesAndTimes) {
  Run("t = RIRATimer.new() t:setSpan(5) t:start()");
  EXPECT_EQ(Eval("t:getTime()"), "0");
  Run("t:setSpan(2, 5) t:stop() t:start()");
  EXPECT_EQ(Eval("t:getTime()"), "2");
  Run("t:setMode(RIRATimer.LOOP_REVERSE) t:stop() t:start()");
  EXPECT_EQ(Eval("t:getTime()"), "5");
  Run("t:setMode(RIRATimer.LOOP) t:stop() t:start()");
  EXPECT_EQ(Eval("t:getTime()"), "2");
  Run("c = RIRATimer.new() c:setMode(RIRATimer.CONTINUE) c:setTime(2.5)");
  EXPECT_EQ(Eval("c:getTime()"), "2.5");
  Run("c:setSpan(0, 0) c:setTime(3)");
  EXPECT_EQ(Eval("c:getTime()"), "0");
}

TEST_F(TimerTest, TimeAttributeIsReadOnly) {
  Run(R"(
    t = RIRATimer.new()
    t:setMode(RIRATimer.CONTINUE)
    t:setTime(1.25)
    t:setAttr(RIRATimer.ATTR_TIME, 7)
    node = RIRAScriptNode.new()
    node:reserveAttrs(1)
    node:setAttrLink(0, t, RIRATimer.ATTR_TIME)
  )");
  EXPECT_EQ(Eval("t:getAttr(RIRATimer.ATTR_TIME)"), "1.25");
  Step(0);
  EXPECT_EQ(Eval("node:getAttr(0)"), "1.25");
}

}  // namespace
