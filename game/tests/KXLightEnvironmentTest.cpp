/*
 * Exercises the KXLightEnvironment singleton through script bindings and direct calls: intensity
 * groups that ease toward a target, layers that hold a limited set of slots, positional probes
 * blended over the ambient set, and ambient probes shared by group intensity. Environment returns
 * the singleton, and Group reads a group's current value by the hash of its name; at() throws if
 * the group is absent, which fails the test.
 */
#include "GameDataTest.h"
#include "KXLightEnvironment.h"

#include <string>

namespace {

class KXLightEnvironmentTest : public GameDataTest {
 protected:
  static KXLightEnvironment& Environment() { return *KXLightEnvironment::Get(); }
  static float Group(const char* name) {
    return Environment().GetGroups().at(USHashedString(name).GetHash()).mCurrent;
  }
};

TEST_F(KXLightEnvironmentTest, GroupsJumpWhenNewAndSeekAlongTheSmoothStep) {
  Run("KXLightEnvironment.seekGroupIntensity('fresh', 0.7, 5)");
  // A group that did not exist jumps to its target at once, ignoring the 5-second duration.
  EXPECT_EQ(Group("fresh"), 0.7f);
  Run("KXLightEnvironment.setGroupIntensity('torches', 0) KXLightEnvironment.seekGroupIntensity('torches', 1, 1)");
  Environment().Step(0.25f);
  // A quarter of the way through the one-second seek, the smooth step 3t² − 2t³ gives 0.1875 −
  // 0.03125 = 0.15625; at halfway it gives 0.5.
  EXPECT_FLOAT_EQ(Group("torches"), 0.15625f);
  Environment().Step(0.25f);
  EXPECT_FLOAT_EQ(Group("torches"), 0.5f);
  Environment().Step(0.6f);
  // The steps total 1.1 seconds, which is past the duration, so the value stops at the target.
  EXPECT_EQ(Group("torches"), 1.0f);
  // Two groups exist, and the call returns four values for them.
  EXPECT_EQ(Eval("select('#', KXLightEnvironment.debugGetGroupIntensities())"), "4");
  Run("KXLightEnvironment.clearGroupIntensities()");
  EXPECT_TRUE(Environment().GetGroups().empty());
}

// Fifteen names fill the slots; a layer left without probes gives its slot to the next name.
TEST_F(KXLightEnvironmentTest, EmptiedLayersFreeTheirSlotAtTheNextStep) {
  Run("probes = {} for i = 1, 15 do probes[i] = KXLightProbe.new() probes[i]:addToEnvironment('layer' .. i) end "
      "late = KXLightProbe.new()");
  EXPECT_EQ(Environment().FindLayer(USHashedString("late")), nullptr);
  Run("probes[4]:removeFromEnvironment() late:addToEnvironment('late')");
  // Removing probe 4 does not free its slot yet, so 'late' still finds none.
  EXPECT_EQ(Environment().FindLayer(USHashedString("late")), nullptr);
  Environment().Step(0.1f);
  // The step drops the emptied layer4 and frees its slot.
  EXPECT_EQ(Environment().FindLayer(USHashedString("layer4")), nullptr);
  Run("late:addToEnvironment('late')");
  ASSERT_NE(Environment().FindLayer(USHashedString("late")), nullptr);
  EXPECT_EQ(Environment().FindLayer(USHashedString("late"))->mAmbientLightProbes.size(), 1u);
}

// Red positional probe at weight 0.25 (inner radius 0, 0.75 from its centre) over the blue ambient set of slot 0.
TEST_F(KXLightEnvironmentTest, PositionalProbesBlendOverTheAmbientSet) {
  Run(R"(
    sky = KXLightProbe.new()
    sky:setState({ { 0, 0, 1, 1 } })
    sky:addToEnvironment('')
    spot = KXLightProbe.new()
    local at = RIRATransform.new()
    at:forceUpdate()
    spot:setTransform(at)
    spot:setState({ { 1, 0, 0, 1 }, {}, {}, {}, {}, {}, {}, {}, {}, { 0, 1 } })
    spot:addToEnvironment('room', true))");
  Environment().Step(0.1f);
  // With inner radius 0, the weight at distance 0.75 is 1 − 0.75 = 0.25, so the first four values
  // are 0.25 red plus 0.75 of the blue ambient.
  EXPECT_EQ(Eval("table.concat({ KXLightEnvironment.getShadowSample('room', 0.75, 0) }, ' ')"), "0.25 0 0.75 1 1 0.5");
  // An unknown layer gets the ambient alone.
  EXPECT_EQ(Eval("table.concat({ KXLightEnvironment.getShadowSample('elsewhere', 0, 0) }, ' ')"), "0 0 1 1 1 0.5");
  // At distance 5 the positional probe's weight is zero.
  EXPECT_EQ(Eval("table.concat({ KXLightEnvironment.getShadowSample('room', 5, 0) }, ' ')"), "0 0 1 1 1 0.5");
  Run("KXLightEnvironment.enableLighting(false)");
  // With lighting off, the call returns nothing.
  EXPECT_EQ(Eval("select('#', KXLightEnvironment.getShadowSample('room', 0.75, 0))"), "0");
}

// Two ambient probes at intensities 1 and 3 give a quarter and three quarters.
TEST_F(KXLightEnvironmentTest, AmbientProbesShareByIntensity) {
  Run(R"(
    a = KXLightProbe.new() a:setState({ { 1, 0, 0, 0 } }) a:setGroupName('dim') a:addToEnvironment('hall')
    b = KXLightProbe.new() b:setState({ { 0, 1, 0, 0 } }) b:setGroupName('bright') b:addToEnvironment('hall')
    KXLightEnvironment.setGroupIntensity('bright', 3))");
  Environment().Step(0.1f);
  const KXLightEnvironment::Layer* hall = Environment().FindLayer(USHashedString("hall"));
  ASSERT_NE(hall, nullptr);
  EXPECT_EQ(hall->mWeight, 1.0f);
  EXPECT_FLOAT_EQ(hall->mAmbient.mValues[0][0], 0.25f);
  EXPECT_FLOAT_EQ(hall->mAmbient.mValues[0][1], 0.75f);
  Run("KXLightEnvironment.clearLightProbes()");
  // Clearing the probes also removes the layer they made.
  EXPECT_EQ(Environment().FindLayer(USHashedString("hall")), nullptr);
}

}  // namespace
