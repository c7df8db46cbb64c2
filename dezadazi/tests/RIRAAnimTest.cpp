/*
 * Tests animations whose links drive the script node's attribute 0 from curves, stepped by exact
 * steps from MotionTest. Each test builds its links in Lua and reads the attribute back after
 * steps or direct apply calls.
 */
#include "MotionTest.h"

#include <string>

namespace {

// Animations drive attribute 0 of the script node n from the curve c:
// keys (0, 0) and (2, 10), linear.
class AnimTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    Run(R"(
      n = RIRAScriptNode.new()
      n:reserveAttrs(1)
      c = RIRAAnimCurve.new()
      c:setCurve(RIRAEaseType.LINEAR, { { 0, 0 }, { 2, 10 } })
      a = RIRAAnim.new()
      a:reserveLinks(1)
    )");
  }
};

TEST_F(AnimTest, AbsoluteLinkEndsAtTheCurvesEndValue) {
  Run("n:setAttr(0, 100) a:setLink(1, c, n, 0) a:start()");
  Step(0.5);  // the first update applies the start value
  EXPECT_EQ(Num("n:getAttr(0)"), 0.0);
  // Each 0.5 step moves a quarter of the way along the two-second curve, adding 2.5, and the
  // animation stops once it reaches the end.
  for (double expected : {2.5, 5.0, 7.5, 10.0}) {
    Step(0.5);
    EXPECT_EQ(Num("n:getAttr(0)"), expected);
  }
  EXPECT_EQ(Eval("a:isActive()"), "false");
}

TEST_F(AnimTest, RelativeLinkAddsTheCurvesChange) {
  Run("n:setAttr(0, 100) a:setLink(1, c, n, 0, true) a:start()");
  // The first update only applies the start value, so three steps cover 1 second: 100 + 5. Three
  // more steps reach the end of the curve: 110.
  Step(0.5, 3);
  EXPECT_EQ(Num("n:getAttr(0)"), 105.0);
  Step(0.5, 3);
  EXPECT_EQ(Num("n:getAttr(0)"), 110.0);
  // In a continue mode the time counts on, so an appending curve adds its
  // whole change again on every pass.
  Run("c:setWrapMode(RIRAAnimCurve.APPEND) a:setMode(RIRATimer.CONTINUE) a:start()");
  // Nine steps, with the first applying the start value, cover 4 seconds, which is two full passes
  // of 10 each: 110 + 20.
  Step(0.5, 9);
  EXPECT_EQ(Num("n:getAttr(0)"), 130.0);
}

TEST_F(AnimTest, LinksAndLength) {
  Run(R"(
    long, short = RIRAAnimCurve.new(), RIRAAnimCurve.new()
    long:setCurve(RIRAEaseType.LINEAR, { { 0, 0 }, { 5, 1 } })
    short:setCurve(RIRAEaseType.LINEAR, { { 0, 0 }, { 1, 1 } })
    a:reserveLinks(3)
    a:setLink(0, long, n, 0)
    a:setLink(4, long, n, 0)
    a:setLink(1, long, n, 7)
  )");
  // Indices 0 and 4 lie outside the three links, and attribute 7 lies outside the single reserved
  // one, so no link counts toward the length.
  EXPECT_EQ(Eval("a:getLength()"), "0");
  Run("a:setLink(1, c, n, 0) a:setLink(2, long, n, 0)");
  EXPECT_EQ(Eval("a:getLength()"), "5");
  Run("a:setLink(3, short, n, 0)");
  EXPECT_EQ(Eval("a:getLength()"), "5");
  // After reserving one link again the length still reads 5, yet apply(1) leaves the attribute at
  // 0.
  Run("a:reserveLinks(1)");
  EXPECT_EQ(Eval("a:getLength()"), "5");
  Run("a:apply(1)");
  EXPECT_EQ(Eval("n:getAttr(0)"), "0");
}

TEST_F(AnimTest, ApplyOutsideTheTimer) {
  Run("a:setLink(1, c, n, 0) a:apply(1)");
  EXPECT_EQ(Num("n:getAttr(0)"), 5.0);
  // A relative apply from 0.4 to 1.2 adds the curve's change between those times, 6 - 2 = 4, to 5,
  // giving 9. The single-time apply that follows adds nothing.
  Run("a:reserveLinks(1) a:setLink(1, c, n, 0, true) a:apply(0.4, 1.2)");
  EXPECT_EQ(Num("n:getAttr(0)"), 9.0);
  Run("a:apply(1)");
  EXPECT_EQ(Num("n:getAttr(0)"), 9.0);
}

TEST_F(AnimTest, CollectedTargetIsSkipped) {
  // Once the node is collected, its link is skipped, and the animation still runs to its end.
  Run("a:setLink(1, c, n, 0) a:start() n = nil");
  FullCollect();
  Step(0.5, 6);
  EXPECT_EQ(Eval("a:isActive()"), "false");
}

}  // namespace
