/*
 * Tests RIRAColor by running Lua against a color c that SetUp makes for each case and comparing
 * printed values, before and after simulation steps. A setter only stores what it is given, and
 * getColor reports the final color of the last update. Each check that follows a setter either
 * expects the old value or steps first.
 */
#include "SceneTest.h"

namespace {

class ColorTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Run("c = RIRAColor.new()");
  }
};

TEST_F(ColorTest, FinalColorFollowsTheUpdate) {
  EXPECT_EQ(Values("c:getColor()"), "1.000 1.000 1.000 1.000");
  Run("c:setColor(1, 0, 0)");
  // setColor has stored red, but the final color stays white until a step runs the update.
  EXPECT_EQ(Values("c:getColor()"), "1.000 1.000 1.000 1.000");
  Step(1.0 / 60.0);
  EXPECT_EQ(Values("c:getColor()"), "1.000 0.000 0.000 1.000");
  // Scripts may set any value; attribute operations clamp what they store.
  Run("c:setColor(2, 0, 0)");
  // setColor keeps the 2 as given, while setAttr below stores it clamped to 1.
  EXPECT_EQ(Eval("c:getAttr(RIRAColor.ATTR_R_COL)"), "2");
  Run("c:setAttr(RIRAColor.ATTR_R_COL, 2)");
  EXPECT_EQ(Eval("c:getAttr(RIRAColor.ATTR_R_COL)"), "1");
  // A move of -3 over zero time lands after one step, and green ends clamped at 0 rather than -3.
  Run("c:moveAttr(RIRAColor.ATTR_G_COL, -3, 0)");
  Step(1.0 / 60.0);
  EXPECT_EQ(Eval("c:getAttr(RIRAColor.ATTR_G_COL)"), "0");
}

TEST_F(ColorTest, InheritedAndAddedColors) {
  Run(R"(
    parent = RIRAColor.new() parent:setColor(0.5, 0.5, 0.5, 1)
    c:setColor(1, 0, 0, 1) c:setParent(parent)
    glow = RIRAColor.new() glow:setColor(0.2, 0.2, 0.2, 0)
    white = RIRAColor.new() white:setAttrLink(RIRAColor.ADD_COLOR, glow, RIRAColor.COLOR_TRAIT)
  )");
  Step(1.0 / 60.0);
  // The parent's 0.5 multiplies each channel: red 1 x 0.5 = 0.5, alpha 1 x 1 = 1. The linked glow
  // adds instead: white's 1 + 0.2 = 1.2, alpha 1 + 0 = 1.
  EXPECT_EQ(Values("c:getColor()"), "0.500 0.000 0.000 1.000");
  EXPECT_EQ(Values("white:getColor()"), "1.200 1.200 1.200 1.000");
  Run("c:setParent(nil)");
  Step(1.0 / 60.0);
  EXPECT_EQ(Values("c:getColor()"), "1.000 0.000 0.000 1.000");
}

TEST_F(ColorTest, MovesAndSeeks) {
  // A zero duration returns no driver; a positive one returns the ease driver checked next.
  EXPECT_EQ(Eval("select('#', c:seekColor(1, 1, 1, 1, 0))"), "0");
  Run("d = c:seekColor(1, 1, 1, 1, 2)");
  EXPECT_EQ(Eval("d:getClassName()"), "RIRAEaseDriver");
  Run("d:stop() d = c:seekColor(0.25, 0.5, 0, 0.75, 0.5)");
  // Seven steps of 0.1 make 0.7 seconds, past the 0.5 second seek, so the target is reached.
  Step(0.1, 7);
  EXPECT_EQ(Values("c:getColor()"), "0.250 0.500 0.000 0.750");
  // The immediate forms store without a clamp.
  Run("c:moveColor(1, 0, 0, 0, 0) c:forceUpdate()");
  // moveColor adds to the stored red: 0.25 + 1 = 1.25, above 1.
  EXPECT_EQ(Values("c:getColor()"), "1.250 0.500 0.000 0.750");
  // Fewer than five numbers: nothing happens.
  EXPECT_EQ(Eval("select('#', c:moveColor(1, 1, 1, 1))"), "0");
  Run("c:forceUpdate()");
  EXPECT_EQ(Values("c:getColor()"), "1.250 0.500 0.000 0.750");
}

}  // namespace
