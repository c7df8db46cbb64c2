#include "MotionTest.h"

#include <string>

namespace {

// Drivers move attribute 0 of the script node n (a plain float).
class EaseDriverTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    Run("n = RIRAScriptNode.new() n:reserveAttrs(2)");
  }
  static double Attr(int index = 0) { return Num("n:getAttr(" + std::to_string(index) + ")"); }
};

TEST_F(EaseDriverTest, LinearMoveGrowsEvenlyAndTwoMovesAddUp) {
  Run("a = n:moveAttr(0, 10, 1, RIRAEaseType.LINEAR)");
  Step(0.25);  // the driver's first update is a zero step
  EXPECT_EQ(Attr(), 0.0);
  for (double expected : {2.5, 5.0, 7.5, 10.0}) {
    Step(0.25);
    EXPECT_EQ(Attr(), expected);
  }
  EXPECT_EQ(Eval("a:isActive()"), "false");

  Run("n:moveAttr(0, 10, 1, RIRAEaseType.LINEAR) n:moveAttr(0, 10, 1, RIRAEaseType.LINEAR)");
  Step(0.25, 5);
  EXPECT_EQ(Attr(), 30.0);
  // Other eases and step lengths add up to within the rounding of the steps.
  Run("n:moveAttr(0, 10, 1) n:moveAttr(0, 10, 1.5, RIRAEaseType.BOUNCE_IN)");
  Step(1.0 / 60.0, 100);
  EXPECT_NEAR(Attr(), 50.0, 1e-4);
}

// Every ease starts at 0 and ends at 1, so every move lands on its delta.
TEST_F(EaseDriverTest, EveryEaseTypeLandsOnTheDelta) {
  for (int mode = 0; mode < 17; ++mode) {
    Run("n:setAttr(0, 0) n:moveAttr(0, 10, 0.5, " + std::to_string(mode) + ")");
    Step(1.0 / 60.0, 40);
    EXPECT_NEAR(Attr(), 10.0, 1e-5) << mode;
  }
}

TEST_F(EaseDriverTest, FlatDeliversEverythingAtTheEnd) {
  Run("n:moveAttr(0, 10, 1, RIRAEaseType.FLAT)");
  Step(0.25, 4);
  EXPECT_EQ(Attr(), 0.0);
  Step(0.25);
  EXPECT_EQ(Attr(), 10.0);
}

TEST_F(EaseDriverTest, SeekGoesToTheGoal) {
  Run("n:setAttr(0, 4) n:seekAttr(0, 10, 0.5)");
  Step(0.1, 7);
  EXPECT_NEAR(Attr(), 10.0, 1e-6);
  EXPECT_EQ(Eval("select('#', n:seekAttr(7, 1, 1))"), "0");
}

// A move of length 0 lands at once; the driver does not wait for a step
// that never comes (it is done from the start).
TEST_F(EaseDriverTest, ZeroLengthMoveLandsAtOnce) {
  Run("d = n:moveAttr(0, 10, 0)");
  EXPECT_EQ(Eval("d:isActive()"), "true");
  Step(1.0 / 60.0);
  EXPECT_EQ(Attr(), 10.0);
  EXPECT_EQ(Eval("d:isActive()"), "false");
}

TEST_F(EaseDriverTest, ModesOfTheTimer) {
  Run("d = n:moveAttr(0, 10, 1, RIRAEaseType.LINEAR) d:setMode(RIRATimer.CONTINUE)");
  Step(0.25, 13);
  EXPECT_NEAR(Attr(), 30.0, 1e-4);
  Run("d:stop() n:setAttr(0, 0) d = n:moveAttr(0, 10, 1, RIRAEaseType.LINEAR) d:setMode(RIRATimer.LOOP)");
  Step(0.25, 7);
  EXPECT_NEAR(Attr(), 5.0, 1e-4);
  // A reverse driver starts at the end of its span and takes the delta back.
  Run(R"(
    d:stop()
    n:setAttr(0, 0)
    d = RIRAEaseDriver.new()
    d:reserveLinks(1)
    d:setLink(1, n, 0, 10, RIRAEaseType.LINEAR)
    d:setSpan(1)
    d:setMode(RIRATimer.REVERSE)
    d:start()
  )");
  Step(0.25, 2);
  EXPECT_NEAR(Attr(), -2.5, 1e-4);
  Step(0.25, 4);
  EXPECT_NEAR(Attr(), -10.0, 1e-4);
}

// The delta link after an attribute link moves by its own delta, once.
TEST_F(EaseDriverTest, AttributeLinkFollowsAMovingSource) {
  Run(R"(
    source = RIRAScriptNode.new()
    source:reserveAttrs(1)
    source:setAttr(0, 10)
    d = RIRAEaseDriver.new()
    d:reserveLinks(2)
    d:setLink(1, n, 0, source, 0, RIRAEaseType.LINEAR)
    d:setLink(2, n, 1, 6, RIRAEaseType.LINEAR)
    d:setSpan(1)
    d:start()
  )");
  Step(0.5, 2);
  EXPECT_NEAR(Attr(), 5.0, 1e-6);
  EXPECT_NEAR(Attr(1), 3.0, 1e-6);
  Run("source:setAttr(0, 20)");
  Step(0.5);
  EXPECT_NEAR(Attr(), 20.0, 1e-6);
  EXPECT_NEAR(Attr(1), 6.0, 1e-6);
}

// The end-of-span and stop listeners run after the last delta is added.
TEST_F(EaseDriverTest, ListenersAtTheEndSeeTheGoal) {
  Run(R"(
    n:setAttr(0, 0)
    seen = {}
    d = n:seekAttr(0, 5, 1, RIRAEaseType.LINEAR)
    d:setListener(RIRATimer.EVENT_TIMER_END_SPAN, function() seen[#seen + 1] = 'end ' .. n:getAttr(0) end)
    d:setListener(RIRAAction.EVENT_STOP, function() seen[#seen + 1] = 'stop ' .. n:getAttr(0) end)
  )");
  Step(0.25, 6);
  EXPECT_EQ(Eval("table.concat(seen, ', ')"), "end 5, stop 5");
}

TEST_F(EaseDriverTest, DriverWithACollectedTargetRunsOn) {
  Run("d = n:moveAttr(0, 10, 1) n = nil");
  FullCollect();
  Step(0.5, 3);
  EXPECT_EQ(Eval("d:isActive()"), "false");
}

}  // namespace
