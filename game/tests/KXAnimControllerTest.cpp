/*
 * Tests KXAnimController against a generated four-joint rig and an empty clip, mostly through its
 * Lua methods, checking joint locations, world matrices and layer results. SetUp loads the rig and
 * the clip as Lua globals, builds the controller c over the rig and keeps a C++ pointer to that
 * same object, so a test can mix Lua calls with direct calls. Clips advance only through
 * KXVyl::StepControllers on a thread pool the test makes, the same path a game step takes. Layer
 * and ArmX build the Lua table text that addLayerAndTracks reads.
 */
#include "CharacterTest.h"
#include "KXVyl.h"
#include "RIRAAction.h"
#include "RIRATransform.h"
#include "USThreadPool.h"

#include <cmath>

namespace {

// root, a child on x, a grandchild on y, and a second child of the root on z.
const char* kChain = R"({"joints": [
  {"name": "root", "scale": [2, 2, 2]},
  {"name": "arm", "loc": [1, 0, 0], "parent": 0},
  {"name": "hand", "loc": [0, 1, 0], "parent": 1},
  {"name": "head", "loc": [0, 0, 1], "parent": 0}]})";

class KXAnimControllerTest : public CharacterTest {
 protected:
  void SetUp() override {
    // The base SetUp creates the engine context and Lua state, so it must run before any Lua code;
    // the rig must exist before initJointHierarchy reads it.
    CharacterTest::SetUp();
    LoadRig("rig", kChain);
    LoadAnim("still", "{}");
    Run("c = KXAnimController.new() c:initJointHierarchy(rig)");
    mController = Global<KXAnimController>("c");
  }

  // The root's scale of 2 doubles every offset below it, so the arm's loc of 1 on x lands 2 from
  // the root.
  USVec3D WorldOf(uint32_t joint) { return mController->GetJointWorldMatrix(joint)->GetTranslation(); }
  float Loc(uint32_t joint, int axis) { return mController->GetJoint(joint).mLoc[axis]; }

  KXAnimController* mController = nullptr;
};

TEST_F(KXAnimControllerTest, JointsHangFromTheRootTransformAndItsScale) {
  // Root at x 10 with scale 2: arm x = 10 + 2·1 = 12, hand y = 2·1 = 2 (the arm adds no y), head z
  // = 2·1 = 2.
  Run("root = RIRATransform.new() root:setLoc(10, 0, 0) root:forceUpdate() c:setRootTransform(root)");
  EXPECT_FLOAT_EQ(WorldOf(1).mX, 12.0f);
  EXPECT_FLOAT_EQ(WorldOf(2).mY, 2.0f);
  EXPECT_FLOAT_EQ(WorldOf(3).mZ, 2.0f);
  EXPECT_EQ(Rounded("c:debugGetRootScale()"), "2.000 2.000 2.000");

  struct Case {
    bool rootScaling;
    float factor;
    float armX;
  };
  // Without root scaling the root's own scale is ignored; its scale factor still applies.
  for (const Case& c : {Case{true, 1.0f, 12.0f}, Case{false, 1.0f, 11.0f}, Case{false, 3.0f, 13.0f}}) {
    // The Lua joint index here is 1-based, so 1 is the root. Traced: scaling on gives 10 + 2·1 =
    // 12; scaling off drops the root's own 2 and gives 10 + 1 = 11; off with factor 3 gives 10 +
    // 3·1 = 13.
    Run(std::string("c:enableAnimationRootScaling(") + (c.rootScaling ? "true" : "false") + ") c:setJointScl(nil, 1, " +
        std::to_string(c.factor) + ")");
    EXPECT_FLOAT_EQ(WorldOf(1).mX, c.armX) << c.rootScaling << " " << c.factor;
  }
  // Restores the first case so the bounds below see the arm at x 12.
  Run("c:enableAnimationRootScaling(true) c:setJointScl(nil, 1, 1)");
  // The bounds and centre of the joints, with and without the root.
  EXPECT_EQ(Eval("select(4, c:getWorldBounds(false))"), "12");
  // Without the root the joints are arm (12,0,0), hand (12,2,0) and head (10,0,2); their mean is
  // (34/3, 2/3, 2/3) = 11.333 0.667 0.667, and 12 is their largest x.
  EXPECT_EQ(Rounded("c:getCenterOfMass(false)"), "11.333 0.667 0.667");
}

TEST_F(KXAnimControllerTest, ChildOfANonUniformParentKeepsSquareAxes) {
  // A scale of 0.5 on x under the root, 3 on the arm's x and a z rotation of 0.7 on the hand would
  // shear the hand's frame if scales were passed down as plain matrix products.
  mController->SetJointScaleFactor(0, 0.5f, 1.0f, 1.0f);
  mController->SetJointAttribute(1, RIRATransform::AttrID(RIRATransform::ATTR_X_SCL), 3.0f);
  mController->SetJointAttribute(2, RIRATransform::AttrID(RIRATransform::ATTR_Z_ROT), 0.7f);
  const USAffine3D& m = *mController->GetJointWorldMatrix(2);
  // The first nine elements are read as three axis rows; pairwise dot products near zero mean the
  // axes stay square.
  USVec3D x{m.m[0], m.m[1], m.m[2]}, y{m.m[3], m.m[4], m.m[5]}, z{m.m[6], m.m[7], m.m[8]};
  EXPECT_NEAR(x.Dot(y), 0.0f, 1e-5f);
  EXPECT_NEAR(x.Dot(z), 0.0f, 1e-5f);
  EXPECT_NEAR(y.Dot(z), 0.0f, 1e-5f);
}

TEST_F(KXAnimControllerTest, OneJointAndNoRootLeaveTheCentreAtTheOrigin) {
  LoadRig("single", R"({"joints": [{"name": "root", "loc": [4, 5, 6]}]})");
  Run("one = KXAnimController.new() one:initJointHierarchy(single)");
  // With one joint and the root left out, nothing is averaged and the centre stays at the origin;
  // the default call counts the root and returns its location.
  EXPECT_EQ(Rounded("one:getCenterOfMass(false)"), "0.000 0.000 0.000");
  EXPECT_EQ(Rounded("one:getCenterOfMass()"), "4.000 5.000 6.000");
}

TEST_F(KXAnimControllerTest, LinkedTransformsAreCutLooseBeforeTheJointsGo) {
  // The Lua index is 1-based here too, so 2 links a to joint 1's world matrix, as the pointer
  // comparison below checks.
  Run("a = RIRATransform.new() b = RIRATransform.new() c:setLinkedJointTransform(2, a)");
  auto* a = Global<RIRATransform>("a");
  auto* b = Global<RIRATransform>("b");
  EXPECT_EQ(a->GetLinkedJointMtx(), mController->GetJointWorldMatrix(1));
  EXPECT_EQ(Eval("c:getLinkedJointTransform(2) == a"), "true");
  // Linking another one unlinks the first.
  Run("c:setLinkedJointTransform(2, b)");
  EXPECT_EQ(a->GetLinkedJointMtx(), nullptr);
  EXPECT_NE(b->GetLinkedJointMtx(), nullptr);
  // A rebuilt hierarchy frees the joints b pointed into.
  Run("c:initJointHierarchy(rig) b:forceUpdate()");
  EXPECT_EQ(b->GetLinkedJointMtx(), nullptr);
  EXPECT_EQ(Eval("c:getLinkedJointTransform(2)"), "nil");
  // Joint 99 is beyond the rig in all three calls; Run asserts that the chunk still completes
  // without a Lua error.
  Run("c:setLinkedJointTransform(99, a) c:setJointScl(nil, 99, 2) c:setJointLoc(nil, 99, 1)");
}

TEST_F(KXAnimControllerTest, JointsNamingALaterParentAreRefused) {
  const float zero[3] = {0, 0, 0};
  const float one[3] = {1, 1, 1};
  // The last argument is the parent, which must come before the joint: joint 1 naming itself or
  // the later joint 3 is refused, and joint 9 lies outside the four joints.
  EXPECT_FALSE(mController->SetJoint(1, zero, zero, one, 1));
  EXPECT_FALSE(mController->SetJoint(1, zero, zero, one, 3));
  EXPECT_FALSE(mController->SetJoint(9, zero, zero, one, -1));
  EXPECT_TRUE(mController->SetJoint(2, zero, zero, one, 0));
  // Joint indices run 0 to 3, so a scale factor for joint 4 is refused.
  EXPECT_FALSE(mController->SetJointScaleFactor(4, 2, 2, 2));
}

// Layers built from Lua: a header over a clip without curves, then constant joint tracks.
std::string Layer(const std::string& name, int priority, const std::string& tracks) {
  // Only the name and the priority vary between tests. Eval of the result yields the new layer's
  // id as text, and "0" marks a refused layer.
  return "c:addLayerAndTracks({{'" + name + "', still, 0, 1, " + std::to_string(priority) + ", false, true, false}, " +
         tracks + "})";
}

std::string ArmX(float value) {
  // A constant track of value on joint 1's x location; track entries take 0-based joint indices,
  // unlike setJointLoc.
  return "{" + std::to_string(value) + ", KXAnimController.TARGET_JOINT, nil, RIRATransform.ATTR_X_LOC, 1}";
}

TEST_F(KXAnimControllerTest, HighestLayerDrivesATargetAndHandsItBackWhenRemoved) {
  // Four slots hold the rest pose plus walk, wave and idle; the rest pose leaves the arm at its
  // loc of 1.
  Run("c:reserveLayers(4) c:initRestPose(0)");
  EXPECT_FLOAT_EQ(Loc(1, 0), 1.0f);
  ASSERT_NE(Eval(Layer("walk", 100, ArmX(5))), "0");
  EXPECT_FLOAT_EQ(Loc(1, 0), 5.0f);
  // Equal priority: the later layer wins.
  Eval(Layer("wave", 100, ArmX(7)));
  EXPECT_FLOAT_EQ(Loc(1, 0), 7.0f);
  // A lower layer added later does not take over.
  Eval(Layer("idle", 50, ArmX(9)));
  EXPECT_FLOAT_EQ(Loc(1, 0), 7.0f);
  EXPECT_EQ(Eval("c:getNumActiveLayers()"), "3");
  EXPECT_EQ(Eval("c:getNumActiveLayers(0)"), "4");
  EXPECT_EQ(Eval("c:removeLayer('wave')"), "true");
  EXPECT_FLOAT_EQ(Loc(1, 0), 5.0f);
  EXPECT_EQ(Eval("c:removeLayer('wave')"), "false");
  // Clearing at 50 removes walk and idle but keeps the rest pose, whose priority is 1, so the arm
  // falls back to 1.
  Run("c:clearLayers(50)");
  EXPECT_FLOAT_EQ(Loc(1, 0), 1.0f);
  EXPECT_EQ(Eval("c:getLayerPriority('<Rest Pose>')"), "1");
  // The freed slots take new layers.
  ASSERT_NE(Eval(Layer("again", 100, ArmX(3))), "0");
  EXPECT_FLOAT_EQ(Loc(1, 0), 3.0f);
}

TEST_F(KXAnimControllerTest, TrackEntriesAddressJointsAsTheTableWalkReadsThem) {
  Run("c:reserveLayers(2) c:initRestPose(0)");
  // The nil mesh position is skipped by the walk: z location of joint 3.
  Eval(Layer("pose", 100, "{1, KXAnimController.TARGET_JOINT, nil, RIRATransform.ATTR_Z_LOC, 3}"));
  EXPECT_FLOAT_EQ(Loc(3, 2), 1.0f);
  // Four values and no mesh: the joint is 0, as in the engine's own scripts.
  Run("c:removeLayer('pose')");
  Eval(Layer("pose", 100, "{6, KXAnimController.TARGET_JOINT, RIRATransform.ATTR_Y_LOC, 3}"));
  EXPECT_FLOAT_EQ(Loc(0, 1), 6.0f);
  EXPECT_FLOAT_EQ(Loc(3, 1), 0.0f);
  // A joint beyond the hierarchy is skipped, never written, from a track entry or from a clip.
  Run("c:removeLayer('pose')");
  Eval(Layer("pose", 100, "{6, KXAnimController.TARGET_JOINT, nil, RIRATransform.ATTR_Y_LOC, 40}"));
  LoadAnim("far", R"({"joints": [{"joint": 40, "curves": [{"attr": 4, "constant": 2.0}]},
                                 {"joint": 2, "curves": [{"attr": 4, "keys": [[0, 2.0], [65535, 2.0]]}]}]})");
  // The joint-40 curve must be skipped without stopping the rest of the clip: joint 2 still reads
  // its keyed y of 2 after one step.
  Run("c:removeLayer('pose') c:addLayerAndTracks({{'far', far, 0, 0, 100, false, true, false}}) c:start()");
  USThreadPool pool(1, "Far Pool", false);
  KXVyl::Get()->StepControllers(pool, 0.1f);
  EXPECT_FLOAT_EQ(Loc(2, 1), 2.0f);
  // setJointLoc writes the rest pose's constants of a joint and applies the active ones.
  Run("c:stop() c:removeLayer('far') c:setJointLoc(nil, 3, 4, 5, 6)");
  EXPECT_FLOAT_EQ(Loc(2, 0), 4.0f);
  EXPECT_FLOAT_EQ(Loc(2, 2), 6.0f);
}

TEST_F(KXAnimControllerTest, LayersNeedReservedSlotsAndAReservationIsMadeOnce) {
  // No slots are reserved yet, so the layer is refused with id 0 and the arm keeps its rest x of
  // 1.
  EXPECT_EQ(Eval(Layer("walk", 100, ArmX(5))), "0");
  EXPECT_FLOAT_EQ(Loc(1, 0), 1.0f);
  Run("c:reserveLayers(1)");
  // A second reservation fails, so the single slot stays and the layer named more is refused.
  EXPECT_FALSE(mController->ReserveLayers(8));
  ASSERT_NE(Eval(Layer("walk", 100, ArmX(5))), "0");
  EXPECT_EQ(Eval(Layer("more", 100, ArmX(6))), "0");
  EXPECT_FLOAT_EQ(Loc(1, 0), 5.0f);
}

TEST_F(KXAnimControllerTest, RestPoseNeedsEveryMeshItCounts) {
  // The count of 2 must match the meshes passed: one mesh, or a mesh and a transform, adds no
  // rest-pose layer.
  Run("c:reserveLayers(2) m = KXDynamicMesh.new() c:initRestPose(2, m)");
  EXPECT_EQ(mController->GetLayerCount(), 0u);
  Run("c:initRestPose(2, m, RIRATransform.new())");
  EXPECT_EQ(mController->GetLayerCount(), 0u);
  Run("c:initRestPose(1, m)");
  EXPECT_EQ(mController->GetLayerCount(), 1u);
}

TEST_F(KXAnimControllerTest, LayerTimeSnapsToFramesAtThePhaseOrEarlyWhenSynced) {
  auto* timer = new KXSyncTimer();
  // The test holds its own reference and releases it at the end.
  timer->Retain();
  timer->SetSpan(0.0f, 100.0f);
  auto* anim = Global<KXAnimData>("still");
  mController->ReserveLayers(2);
  uint32_t synced = mController->CreateLayer("synced", 0, 100);
  mController->InitLayer(synced, anim, 0, timer, false);
  uint32_t free = mController->CreateLayer("free", 0, 100);
  mController->InitLayer(free, anim, 0, nullptr, false);
  KXAnimController::Layer& s = *mController->FindLayer(synced);
  KXAnimController::Layer& f = *mController->FindLayer(free);
  mController->SetPhase(0.0f);

  struct Case {
    float rate;
    KXAnimController::Layer* layer;
    float time;
    float expected;
  };
  // At 30 frames per second a synced layer already reads frame 4 at 3.2 frames and stays on 3 at
  // 3.1, while a free layer stays on 3 at 3.7 and moves to 4 at 3.8. At rates 1 and 0 the time
  // comes back unsnapped.
  const Case cases[] = {
    {30.0f, &s, 3.2f / 30, 4.0f / 30}, {30.0f, &s, 3.1f / 30, 3.0f / 30}, {30.0f, &f, 3.7f / 30, 3.0f / 30},
    {30.0f, &f, 3.8f / 30, 4.0f / 30}, {1.0f, &f, 0.37f, 0.37f},          {0.0f, &s, 0.37f, 0.37f},
  };
  for (const Case& c : cases) {
    mController->SetFrameRate(c.rate);
    // Timer and instance get the same time, so either source that LayerTime reads gives c.time.
    timer->SetTime(c.time);
    c.layer->mAnimInstance->SetTime(c.time);
    EXPECT_NEAR(mController->LayerTime(*c.layer, true), c.expected, 1e-6f) << c.rate << " " << c.time;
    // With snapping off every case returns the raw time.
    EXPECT_NEAR(mController->LayerTime(*c.layer, false), c.time, 1e-6f);
  }
  timer->Release();
}

// A clip moving the arm from 0 to 3 over one second, keyed at every tenth.
const char* kSwing = R"({"duration": 1.0, "joints": [{"joint": 1, "curves": [{"attr": 3,
  "keys": [[0, 0.0], [6553, 0.3], [13107, 0.6], [19660, 0.9], [26214, 1.2], [32767, 1.5],
           [39321, 1.8], [45874, 2.1], [52428, 2.4], [58981, 2.7], [65535, 3.0]]}]}]})";

TEST_F(KXAnimControllerTest, StepsPlayClipsOnThePoolUnlessGameplayIsPaused) {
  LoadAnim("swing", kSwing);
  // The keys span 0 to 65535 over the one-second duration, so clip time t reads 3·t.
  Run("c:reserveLayers(2) c:initRestPose(0)"
      "c:addLayerAndTracks({{'swing', swing, RIRATimer.LOOP, 0, 100, false, true, false}}) c:start()");
  KXVyl* vyl = KXVyl::Get();
  USThreadPool pool(2, "Test Pool", false);
  for (int i = 0; i < 5; ++i) vyl->StepControllers(pool, 0.1f);
  // Five steps of 0.1 reach 0.5 s, where the curve reads 1.5.
  EXPECT_NEAR(Loc(1, 0), 1.5f, 1e-4f);
  EXPECT_EQ(Eval("c:getNumAnimsPlaying()"), "1");
  RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY, true);
  // While gameplay actions are paused the steps leave the clip where it is.
  for (int i = 0; i < 3; ++i) vyl->StepControllers(pool, 0.1f);
  RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY, false);
  EXPECT_NEAR(Loc(1, 0), 1.5f, 1e-4f);
  for (int i = 0; i < 7; ++i) vyl->StepControllers(pool, 0.1f);
  EXPECT_EQ(Eval("select(2, c:getAnimTime())"), "1");
  // Seven more steps reach 1.2 s; the loop wraps at 1.0 to 0.2, where the curve reads 0.6, and
  // getAnimTime's second value reports 1.
  EXPECT_NEAR(Loc(1, 0), 0.6f, 1e-4f);
  Run("c:stop()");
  EXPECT_EQ(Eval("c:getNumAnimsPlaying()"), "0");
}

}  // namespace
