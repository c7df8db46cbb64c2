/*
 * Tests transform nodes, mostly through Lua, with one test calling the attribute interface
 * directly from C++. The tests cover world and inverse matrices, how pivot, scale, rotation and
 * shear combine, stored values and their defaults, parent and offset links, eased moves and seeks,
 * and the quaternion attribute. World values are refreshed either by a scene Step or by
 * forceUpdate. The expected strings show Values printing each returned number with three decimals.
 */
#include "RIRATransform.h"
#include "SceneTest.h"
#include "USQuaternion.h"

#include <string>
#include <utility>

namespace {

class TransformTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Each test starts from a fresh transform in the global t.
    Run("t = RIRATransform.new()");
  }
};

TEST_F(TransformTest, ChildOfARotatedParent) {
  Run("p = RIRATransform.new() p:setRot(0, 0, 90) c = RIRATransform.new() c:setLoc(1, 0) c:setParent(p)");
  Step(1.0 / 60.0);
  EXPECT_EQ(Values("c:getWorldLoc()"), "0.000 1.000 0.000");
  // c's model point (1, 0) sits at (2, 0) in p's space, and p's 90 degree turn carries it to (0,
  // 2).
  EXPECT_EQ(Values("c:modelToWorld(1, 0)"), "0.000 2.000 0.000");
  EXPECT_EQ(Values("c:worldToModel(0, 2)"), "1.000 0.000 0.000");
  EXPECT_EQ(Values("c:getWorldDir()"), "0.000 1.000 0.000");
  // Unparented, the world rotation reads 90 - r.
  Run("p:setRot(0, 0, 30) c:setParent(nil)");
  Step(1.0 / 60.0);
  EXPECT_EQ(Values("p:getWorldRot()"), "60.000");
  // Once unparented and stepped, c's world location is its own (1, 0) again.
  EXPECT_EQ(Values("c:getWorldLoc()"), "1.000 0.000 0.000");
}

// The inverse is worked out when asked for: it must follow every move.
TEST_F(TransformTest, WorldToModelFollowsEveryMove) {
  // The cases share t, so each move adds to the ones before: (5 - 5) = 0, then (5 - 10) = -5, then
  // (5 - 10) / 2 = -2.5.
  const std::pair<const char*, const char*> kCases[] = {
    {"t:setLoc(5, 0)", "0.000 0.000 0.000"},
    {"t:setLoc(10, 0)", "-5.000 0.000 0.000"},
    {"t:setScl(2, 2)", "-2.500 0.000 0.000"},
  };
  for (const auto& [move, expected] : kCases) {
    Run(move);
    Step(1.0 / 60.0);
    EXPECT_EQ(Values("t:worldToModel(5, 0)"), expected) << move;
  }
}

TEST_F(TransformTest, PivotScaleRotationAndShear) {
  const struct {
    const char* mSetup;
    const char* mPoint;
    const char* mWorld;
  } kRows[] = {
    {"t:setPiv(10, 0)", "10, 0", "0.000 0.000 0.000"},
    {"t:setPiv(1, 1) t:setLoc(5, 5) t:setScl(2, 3)", "2, 1", "7.000 5.000 0.000"},
    {"t:setPiv(1, 0) t:setRot(0, 0, 90)", "2, 0", "0.000 1.000 0.000"},
    {"t:setScl(2) t:setRot(0, 0, 90) t:setLoc(1, 1)", "1, 0", "1.000 3.000 0.000"},
    {"t:setShearByX(1)", "1, 0", "1.000 1.000 0.000"},
    {"t:setShearByY(0.5, 2)", "0, 2", "1.000 2.000 4.000"},
  };
  for (const auto& row : kRows) {
    // Each row builds a new t so settings never carry over; forceUpdate computes the world matrix
    // without a step.
    Run("t = RIRATransform.new() " + std::string(row.mSetup) + " t:forceUpdate()");
    // The pivot is subtracted and not added back: (2, 1) - (1, 1) = (1, 0), scaled by (2, 3) to
    // (2, 0), plus (5, 5) gives (7, 5); a shear by x of 1 adds x to y, and shearByY(0.5, 2) adds
    // 0.5y to x and 2y to z.
    EXPECT_EQ(Values(std::string("t:modelToWorld(") + row.mPoint + ")"), row.mWorld) << row.mSetup;
  }
}

TEST_F(TransformTest, StoredValuesAndTheirDefaults) {
  Run("t:forceUpdate()");
  EXPECT_EQ(Values("t:getSize()"), "1.000 1.000 1.000");
  Run("t:setScl(2)");
  // A single scale argument sets x and y only, leaving z at 1.
  EXPECT_EQ(Values("t:getScl()"), "2.000 2.000 1.000");
  Run("t:addScl(1)");
  EXPECT_EQ(Values("t:getScl()"), "3.000 3.000 1.000");
  // Z rotations wrap into [0, 360] in the update.
  const std::pair<const char*, const char*> kAngles[] = {
    {"-90", "270.000"}, {"720", "0.000"}, {"-360", "360.000"}, {"400", "40.000"}};
  // -360 reads 360 while 720 reads 0, so both ends of the range can appear.
  for (const auto& angle : kAngles) {
    Run(std::string("t:setRot(0, 0, ") + angle.first + ") t:forceUpdate()");
    EXPECT_EQ(Values("select(3, t:getRot())"), angle.second) << angle.first;
  }
  // A location with a NaN in it is not taken.
  Run("t:setLoc(1, 2, 3) t:setLoc(0/0, 5)");
  // The whole call is dropped, so z keeps 3 even though the call gave no z.
  EXPECT_EQ(Values("t:getLoc()"), "1.000 2.000 3.000");
}

TEST_F(TransformTest, ParentAndOffsetLinks) {
  Run("p = RIRATransform.new() p:setScl(2) p:setRot(0, 0, 90) p:setLoc(10, 0)");
  const struct {
    const char* mLink;
    const char* mWorldLoc;
    const char* mWorldScl;
  } kRows[] = {
    {"INHERIT_TRANSFORM", "10.000 2.000 0.000", "2.000 2.000 1.000"},
    {"INHERIT_LOCROT", "10.000 1.000 0.000", "1.000 1.000 1.000"},
    {"INHERIT_LOC", "10.000 2.000 0.000", "1.000 1.000 1.000"},
    {"OFFSET_TRANSFORM", "10.000 2.000 0.000", "2.000 2.000 1.000"},
    {"OFFSET_LOC", "11.000 0.000 0.000", "1.000 1.000 1.000"},
    {"OFFSET_SCL", "1.000 0.000 0.000", "2.000 2.000 1.000"},
  };
  for (const auto& row : kRows) {
    // p scales by 2, turns 90 and sits at (10, 0); c's (1, 0) becomes (2, 0), then (0, 2), then
    // (10, 2) in full, (10, 1) without the scale, and (11, 0) when only p's location is added.
    Run(std::string("c = RIRATransform.new() c:setLoc(1, 0) c:setAttrLink(RIRATransform.") + row.mLink +
        ", p, RIRATransform.TRANSFORM_TRAIT)");
    Step(1.0 / 60.0);
    EXPECT_EQ(Values("c:getWorldLoc()"), row.mWorldLoc) << row.mLink;
    EXPECT_EQ(Values("c:getWorldScl()"), row.mWorldScl) << row.mLink;
  }
  // A source that delivers no matrix is ignored.
  Run("c = RIRATransform.new() c:setLoc(1, 0) c:setAttrLink(RIRATransform.INHERIT_TRANSFORM, p, "
      "RIRATransform.ATTR_X_LOC)");
  Step(1.0 / 60.0);
  EXPECT_EQ(Values("c:getWorldLoc()"), "1.000 0.000 0.000");
}

TEST_F(TransformTest, MovesAndSeeks) {
  Run("t:setLoc(1, 2) d = t:seekLoc(5, -3, 0, 0.5)");
  // With a first update that advances nothing, seven 0.1 steps outlast the 0.5 s seek.
  Step(0.1, 7);
  EXPECT_EQ(Eval("d:isActive()"), "false");
  EXPECT_EQ(Eval("table.concat({t:getLoc()}, ' ')"), "5 -3 0");
  EXPECT_EQ(Values("t:getWorldLoc()"), "5.000 -3.000 0.000");

  // A zero length applies the move at once and returns no driver: (5, -3) plus (5, 0) is (10, -3),
  // while the world location waits for an update.
  EXPECT_EQ(Eval("select('#', t:moveLoc(5, 0, 0, 0))"), "0");
  EXPECT_EQ(Eval("table.concat({t:getLoc()}, ' ')"), "10 -3 0");
  Run("t:forceUpdate()");
  EXPECT_EQ(Values("t:getWorldLoc()"), "10.000 -3.000 0.000");

  // A move of nothing still runs for its length.
  Run("d = t:moveLoc(0, 0, 0, 1.0)");
  EXPECT_EQ(Eval("d:getClassName()"), "RIRAEaseDriver");
  // Four 0.25 steps leave the one second move active because its first update advances nothing;
  // the fifth ends it.
  Step(0.25, 4);
  EXPECT_EQ(Eval("d:isActive()"), "true");
  Step(0.25);
  EXPECT_EQ(Eval("d:isActive()"), "false");

  // All nine channels, eased; then a seek of the location alone resets the rest.
  Run("t:move(1, 1, 0, 0, 0, 90, 1, 0, 0, 0.5, RIRAEaseType.LINEAR)");
  Step(0.1, 7);
  // move adds deltas: location (10, -3) plus (1, 1), z rotation plus 90, x scale 1 plus 1.
  EXPECT_EQ(Values("t:getLoc()"), "11.000 -2.000 0.000");
  EXPECT_EQ(Values("t:getRot()"), "0.000 0.000 90.000");
  EXPECT_EQ(Values("t:getScl()"), "2.000 1.000 1.000");
  Run("t:seek(3, 4)");
  EXPECT_EQ(Values("t:getLoc()"), "3.000 4.000 0.000");
  EXPECT_EQ(Values("t:getRot()"), "0.000 0.000 0.000");
  EXPECT_EQ(Values("t:getScl()"), "1.000 1.000 1.000");
  // Scale and rotation seeks run together and each reaches its target.
  Run("t:seekScl(3, 2, 1, 0.5) t:seekRot(0, 0, 45, 0.5)");
  Step(0.1, 7);
  EXPECT_EQ(Values("t:getScl()"), "3.000 2.000 1.000");
  EXPECT_EQ(Values("t:getRot()"), "0.000 0.000 45.000");
}

TEST_F(TransformTest, QuaternionAttributeRoundTrips) {
  RIRATransform transform;
  transform.SetRot(30.0f, 20.0f, 70.0f);
  RIRAAttrOp op;
  const uint32_t quat = RIRATransform::AttrID(RIRATransform::ATTR_ROTATE_QUAT);
  // GET fills op with a quaternion built from the angles (30, 20, 70); SET from it after zeroing
  // restores them within 1e-3.
  ASSERT_TRUE(transform.ApplyAttrOp(quat, op, RIRAAttrOp::GET));
  transform.SetRot(0.0f, 0.0f, 0.0f);
  transform.ApplyAttrOp(quat, op, RIRAAttrOp::SET);
  EXPECT_NEAR(transform.GetRot().mX, 30.0f, 1e-3f);
  EXPECT_NEAR(transform.GetRot().mY, 20.0f, 1e-3f);
  EXPECT_NEAR(transform.GetRot().mZ, 70.0f, 1e-3f);
  // A set without a quaternion keeps the angles.
  RIRAAttrOp empty;
  transform.ApplyAttrOp(quat, empty, RIRAAttrOp::SET);
  EXPECT_NEAR(transform.GetRot().mZ, 70.0f, 1e-3f);
  // Link destinations answer nothing.
  EXPECT_FALSE(transform.ApplyAttrOp(RIRATransform::AttrID(RIRATransform::INHERIT_LOC), op, RIRAAttrOp::CHECK));
}

}  // namespace
