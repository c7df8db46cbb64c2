/*
 * Tests a single KXLightProbe: how its weight falls off around its transform, how script tables
 * fill its base and target attribute sets, how animation blends the two, and how it joins and
 * leaves the environment. Probe creates the object as a Lua global and takes its C++ pointer from
 * the top of the stack, so the global keeps it reachable while the test uses the pointer.
 */
#include "GameDataTest.h"
#include "KXLightEnvironment.h"
#include "KXLightProbe.h"
#include "RIRATransform.h"

#include <cmath>

namespace {

// Points lie in the x-z plane at height 0.
USVec3D Point(float x, float z) {
  USVec3D point;
  point.Init(x, 0.0f, z);
  return point;
}

class KXLightProbeTest : public GameDataTest {
 protected:
  KXLightProbe* Probe(const char* name) {
    Run(std::string(name) + " = KXLightProbe.new()");
    lua_getglobal(L(), name);
    KXLightProbe* probe = RIRALuaState(L()).GetLuaObject<KXLightProbe>(-1, false);
    lua_pop(L(), 1);
    return probe;
  }
};

TEST_F(KXLightProbeTest, WeightFadesFromTheInnerRadiusToTheTransformsUnitCircle) {
  KXLightProbe* probe = Probe("probe");
  Run("transform = RIRATransform.new() transform:setLoc(10, 0, 0) transform:setScl(2, 2, 1) "
      "transform:forceUpdate() probe:setTransform(transform)");
  // With the transform at x 10 and scale 2, a point at x 11.5 is 0.75 of the unit circle. With
  // inner radius 0.5 the fade from 0.5 to 1 is half done, giving weight 0.5. With inner radius 1
  // the fade has no width, so the weight is 1 up to the edge and 0 past it.
  struct Case {
    float inner;
    float x;
    float z;
    float weight;
  } cases[] = {
    {0.5f, 10.5f, 0.0f, 1.0f}, {0.5f, 11.0f, 0.0f, 1.0f}, {0.5f, 11.5f, 0.0f, 0.5f},
    {0.5f, 12.0f, 0.0f, 0.0f}, {0.5f, 13.0f, 0.0f, 0.0f}, {0.5f, 10.5f, 50.0f, 1.0f},
    {1.0f, 11.9f, 0.0f, 1.0f}, {1.0f, 12.0f, 0.0f, 1.0f}, {1.0f, 12.1f, 0.0f, 0.0f},
    {0.0f, 11.0f, 0.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner * 100 + c.x);
    // Only the tenth attribute is a table; its first component is the inner radius.
    Run("probe:setState({0, 0, 0, 0, 0, 0, 0, 0, 0, {" + std::to_string(c.inner) + "}})");
    probe->Update(0.0f);
    float weight = probe->GetWeight(Point(c.x, c.z));
    // isfinite guards the zero-width fade of the inner-radius-1 cases.
    EXPECT_TRUE(std::isfinite(weight));
    EXPECT_NEAR(weight, c.weight, 1e-5f);
  }
  Run("transform = nil probe:setTransform(nil)");
  EXPECT_EQ(probe->GetWeight(Point(10.0f, 0.0f)), 0.0f);
}

// A table entry replaces the components it gives; the rest keep their
// starting values, and entries past the tenth are never written.
TEST_F(KXLightProbeTest, AttributeTablesWriteAtMostTenAttributes) {
  KXLightProbe* probe = Probe("probe");
  Run(R"(
    local long = {}
    for i = 1, 40 do long[i] = {9, 9, 9, 9} end
    long[2] = {0.25, nil, '3'}
    long[4] = 'skip'
    probe:setState(long))");
  const KXLightAttributeSet& base = probe->mBaseSet;
  EXPECT_EQ(base.mValues[0][0], 9.0f);
  const float second[4] = {0.25f, 0.5f, 3.0f, 0.0f};
  // Entry 2 sets 0.25, keeps 0.5 for the nil, reads the string '3' as 3, and leaves 0 in the
  // fourth component.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(base.mValues[1][c], second[c]);
  // The string entry 'skip' leaves attribute 4 at its starting value of 1.
  EXPECT_EQ(base.mValues[3][0], 1.0f);
  EXPECT_EQ(base.mValues[9][3], 9.0f);

  Run("probe:setAnimState(KXLightProbe.ANIMMODE_SIN, 1, 1, {false, false, false, {0.5}})");
  EXPECT_EQ(probe->mTargetSet.mValues[3][0], 0.5f);
  EXPECT_EQ(probe->mTargetSet.mValues[3][1], 1.0f);
  // The target set keeps its own starting values rather than taking the base's 9.
  EXPECT_EQ(probe->mTargetSet.mValues[0][0], 0.0f);
}

TEST_F(KXLightProbeTest, AnimationBlendsBaseToTarget) {
  KXLightProbe* probe = Probe("probe");
  Run("probe:setState({{0}}) probe:setAnimState(KXLightProbe.ANIMMODE_SIN, 2, 1, {{1}})");
  struct Step {
    float step;
    float value;
  } sine[] = {{0.125f, 1.0f}, {0.125f, 0.5f}, {0.125f, 0.0f}, {0.125f, 0.5f}};
  for (const Step& s : sine) {
    probe->Update(s.step);
    // Each 0.125-second step moves along a sine between base 0 and target 1, crossing the midpoint
    // 0.5 every quarter second.
    EXPECT_NEAR(probe->GetCurrentSet().mValues[0][0], s.value, 1e-5f);
  }
  Run("probe:setAnimState(KXLightProbe.ANIMMODE_SIN, 1, 2)");
  probe->Update(0.625f);
  EXPECT_NEAR(probe->GetCurrentSet().mValues[0][0], 1.0f, 1e-5f);

  Run("probe:setAnimState(KXLightProbe.ANIMMODE_NONE) probe:setState({{0.75}})");
  probe->Update(1.0f);
  EXPECT_EQ(probe->GetCurrentSet().mValues[0][0], 0.75f);
  // With no animation, the current set is the base, and the target is left as it was.
  EXPECT_EQ(probe->mTargetSet.mValues[0][0], 1.0f);
}

// Layers come with their first probe; a sixteenth name finds no slot.
TEST_F(KXLightProbeTest, EnvironmentRecordsWhetherItTookTheProbe) {
  Run("held = {} for i = 1, 15 do held[i] = KXLightProbe.new() held[i]:addToEnvironment('layer' .. i) end");
  KXLightProbe* probe = Probe("probe");
  ::testing::internal::CaptureStdout();
  Run("probe:addToEnvironment('nowhere')");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[ERROR] Unable to add light-probe to non-existing layer: nowhere\n");
  EXPECT_FALSE(probe->IsInEnvironment());
  Run("probe:addToEnvironment('layer3') probe:setGroupName('torches')");
  EXPECT_TRUE(probe->IsInEnvironment());
  KXLightEnvironment::Get()->SetGroupIntensity(USHashedString("torches"), 0.25f);
  EXPECT_EQ(probe->GetGroupIntensity(), 0.25f);
  Run("probe:setState({{0.5}})");
  KXLightEnvironment::Get()->Step(0.1f);
  // The environment's Step updates the probe, which applies its new state.
  EXPECT_EQ(probe->GetCurrentSet().mValues[0][0], 0.5f);
  Run("probe:removeFromEnvironment()");
  EXPECT_FALSE(probe->IsInEnvironment());
  Run("probe:addToEnvironment('layer3') probe = nil held = nil collectgarbage('collect')");
  // This step runs after the added probe has lost every script reference and a collection has run.
  KXLightEnvironment::Get()->Step(0.1f);
}

}  // namespace
