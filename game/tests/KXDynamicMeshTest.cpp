/*
 * Tests how a mesh binds to rig data, how visible subsets set its index count and bounds, how one
 * mesh can draw through another that owns it, how per-subset appearance is set, how the draw list
 * is ordered, and that a crowd ends the same whatever the number of workers. The fixture loads a
 * rig with two rigid subsets on joints either side of the root plus a skinned mesh. It binds mesh
 * m to controller c inside a partition. Tests drive the objects through Lua with Run and Eval and
 * check them through C++ accessors. Bounds and index counts are read only after Refresh has
 * prepared the meshes and waited for their jobs.
 */
#include "CharacterTest.h"
#include "KXVyl.h"
#include "RIRATexture.h"
#include "USThreadPool.h"

#include <sstream>
#include <vector>

namespace {

// Two joints either side of the root; a rigid mesh with a subset on each, and
// a skinned mesh whose palette names both.
const char* kBody = R"({
  "joints": [{"name": "root"},
             {"name": "left", "loc": [-0.5, 0, 0], "parent": 0},
             {"name": "right", "loc": [0.5, 0, 0], "parent": 0}],
  "meshes": [
    {"flags": 0, "attrs": [[3, 3]], "vertex_count": 6,
     "subsets": [
       {"name": "left", "visible": 1, "dominant": 1, "min": [-0.25, -0.5, 0], "max": [0.25, 0.5, 0],
        "indices": [0, 1, 2]},
       {"name": "right", "visible": 1, "dominant": 2, "min": [-0.25, -0.5, 0], "max": [0.25, 0.5, 0],
        "indices": [3, 4, 5]}]},
    {"flags": 2, "skin": [1, 2], "attrs": [[3, 3]], "vertex_count": 3,
     "subsets": [{"name": "skin", "visible": 1, "dominant": 1, "max": [0.1, 0.1, 0], "indices": [0, 1, 2]}]}]})";

// Every test starts with m bound to the rig's first mesh, which has two subsets and six indices,
// under controller c, which has two layers reserved.
class KXDynamicMeshTest : public CharacterTest {
 protected:
  void SetUp() override {
    CharacterTest::SetUp();
    LoadRig("body", kBody);
    Run("partition = RIRAPartition.new()"
        "c = KXAnimController.new() c:initJointHierarchy(body)"
        "m = KXDynamicMesh.new() m:setAnimController(c) m:setRigData(body) partition:insertProp(m)"
        "c:reserveLayers(2) c:initRestPose(1, m)");
    // Global hands back the object behind the Lua global, so script calls and C++ accessors act on
    // the same mesh.
    mMesh = Global<KXDynamicMesh>("m");
  }

  // Sixty characters, each a controller and a mesh, playing one clip for 120 steps.
  std::vector<std::string> RunCrowd(uint32_t workers) {
    Run("crowd = {}"
        "for i = 1, 60 do"
        "  local c = KXAnimController.new() c:initJointHierarchy(body) c:reserveLayers(2)"
        "  local m = KXDynamicMesh.new() m:setAnimController(c) m:setRigData(body) partition:insertProp(m)"
        "  c:initRestPose(1, m) c:setAnimationFrameRate(30)"
        "  c:addLayerAndTracks({{'sway', sway, 0, 0, 100, false, true, false}}) c:start()"
        "  crowd[i] = {c, m}"
        "end");
    KXVyl* vyl = KXVyl::Get();
    // A pool is built for each call, so RunCrowd(1) and RunCrowd(8) differ only in their worker
    // count; 120 steps of 1/60 s cover 2 seconds of the clip.
    USThreadPool pool(workers, "Crowd Pool", false);
    for (int step = 0; step < 120; ++step) {
      vyl->Step(pool, 1.0f / 60.0f);
      vyl->PrepareMeshes(pool);
    }
    // Waiting here keeps the bounds below from being read while a mesh job may still be writing
    // them.
    vyl->WaitForMeshJobs();
    std::vector<std::string> bounds;
    for (int i = 1; i <= 60; ++i) bounds.push_back(Bounds("crowd[" + std::to_string(i) + "][2]"));
    // Stopping every controller ends its playback before the next call replaces the crowd table.
    Run("for i = 1, 60 do crowd[i][1]:stop() end");
    return bounds;
  }

  // getBounds returns six numbers, min then max, or none at all, so an empty string stands for no
  // bounds.
  std::string Bounds(const std::string& mesh) { return Eval("table.concat({" + mesh + ":getBounds()}, ' ')"); }
  // Brings the bounds of every listed mesh up to date, as the frame before a render does.
  void Refresh() {
    // WaitForMeshJobs must follow PrepareMeshes before anything reads bounds or index counts.
    USThreadPool pool(2, "Mesh Pool", false);
    KXVyl::Get()->PrepareMeshes(pool);
    KXVyl::Get()->WaitForMeshJobs();
  }

  KXDynamicMesh* mMesh = nullptr;
};

TEST_F(KXDynamicMeshTest, RigMeshesBindOnlyWhenEveryIndexIsThere) {
  EXPECT_EQ(mMesh->GetNumSubsets(), 2u);
  // A mesh index beyond the rig, a rig still unloaded and another class change nothing.
  Run("m:setRigData(body, 3) m:setRigData(KXRigData.new()) m:setRigData(c)");
  EXPECT_EQ(mMesh->GetNumSubsets(), 2u);
  EXPECT_EQ(Eval("m:getSubsetIndex('right')"), "1");
  // select('#', ...) counts the values returned: an unknown name returns nothing rather than nil.
  EXPECT_EQ(Eval("select('#', m:getSubsetIndex('none'))"), "0");

  // A skinned mesh needs a controller whose joints cover its palette.
  Run("skin = KXDynamicMesh.new() skin:setRigData(body, 2)");
  // Without a controller the skinned mesh binds no subset.
  EXPECT_EQ(Global<KXDynamicMesh>("skin")->GetNumSubsets(), 0u);
  LoadRig("small", R"({"joints": [{"name": "root"}, {"name": "one", "parent": 0}]})");
  Run(
    "few = KXAnimController.new() few:initJointHierarchy(small) skin:setAnimController(few) skin:setRigData(body, 2)");
  // The small hierarchy has two joints, so palette entry 2 falls outside it and the bind is
  // refused.
  EXPECT_EQ(Global<KXDynamicMesh>("skin")->GetNumSubsets(), 0u);
  Run("skin:setAnimController(c) skin:setRigData(body, 2)");
  auto* skin = Global<KXDynamicMesh>("skin");
  EXPECT_EQ(skin->GetNumSubsets(), 1u);
  // One matrix for each palette entry, 1 and 2.
  EXPECT_EQ(skin->GetSkinMatrices().size(), 2u);
  EXPECT_FALSE(skin->HasTooManySkinJoints());
  // The hierarchy shrinking under a bound skin leaves its subsets out instead of reading past the joints.
  Run("c:initJointHierarchy(small) partition:insertProp(skin)");
  EXPECT_EQ(skin->GetVisibleIndexCount(), 0u);
}

TEST_F(KXDynamicMeshTest, VisibleSubsetsMakeTheBounds) {
  EXPECT_EQ(mMesh->GetVisibleIndexCount(), 6u);
  // The left subset spans x -0.75 to -0.25 around its joint at -0.5 and the right spans 0.25 to
  // 0.75, so together they span -0.75 to 0.75.
  EXPECT_EQ(Bounds("m"), "-0.75 -0.5 0 0.75 0.5 0");
  // Eval yields the first value returned, here visibility. getSubsetInfo(2) describes the right
  // subset, although getSubsetIndex gave that subset the number 1.
  EXPECT_EQ(Eval("m:getSubsetInfo(2)"), "true");
  EXPECT_EQ(Eval("table.concat({select(2, m:getSubsetInfo(2))}, ' ')"), "0.25 -0.5 0 0.75 0.5 0 <N/A>");

  struct Case {
    const char* script;
    uint32_t indices;
    const char* bounds;
  };
  // The cases build on one another. showSubset counts from 1, so 0 and 3 are ignored. Moving joint
  // 3 to x 2 puts the right subset at 1.75 to 2.25. Dropping the controller leaves no indices and
  // zero bounds.
  const Case cases[] = {
    {"m:showSubset(1, false)", 3, "0.25 -0.5 0 0.75 0.5 0"},
    {"m:showSubset(0, false) m:showSubset(3, false)", 3, "0.25 -0.5 0 0.75 0.5 0"},
    {"m:showSubset(1) c:setJointLoc(nil, 3, 2, 0, 0)", 6, "-0.75 -0.5 0 2.25 0.5 0"},
    {"m:setAnimController(nil)", 0, "0 0 0 0 0 0"},
  };
  for (const Case& c : cases) {
    Run(c.script);
    Refresh();
    EXPECT_EQ(mMesh->GetVisibleIndexCount(), c.indices) << c.script;
    EXPECT_EQ(Bounds("m"), c.bounds) << c.script;
  }
  // The visibility flags set by showSubset survive the loss of the controller.
  EXPECT_FALSE(mMesh->AreBoundsValid());
  EXPECT_EQ(Eval("m:isSubsetVisible(1)"), "true");
  EXPECT_EQ(Eval("m:isSubsetVisible(0)"), "false");
  // Without a controller the rig mesh's own bounds answer.
  EXPECT_EQ(Eval("select('#', m:getWorldBounds(false))"), "6");
}

TEST_F(KXDynamicMeshTest, ExternalMeshesDrawThroughTheirOwnerOnly) {
  Run("c2 = KXAnimController.new() c2:initJointHierarchy(body) c2:reserveLayers(1) c2:initRestPose(0)"
      "c2:setJointLoc(nil, 1, 0, 3, 0)"
      "hat = KXDynamicMesh.new() hat:setAnimController(c2) hat:setRigData(body) partition:insertProp(hat)"
      "m:addExternalMesh(hat) m:addExternalMesh(hat) m:addExternalMesh(m) hat:addExternalMesh(m)");
  auto* hat = Global<KXDynamicMesh>("hat");
  EXPECT_EQ(hat->GetDrawContext().mOwnerCount.load(), 1u);
  Refresh();
  // m now draws its own six indices plus the six of hat.
  EXPECT_EQ(mMesh->GetVisibleIndexCount(), 12u);
  // hat's controller raises joint 1 by 3 in y, so hat reaches y 3.5 and m's bounds stretch to
  // cover it.
  EXPECT_EQ(Bounds("m"), "-0.75 -0.5 0 0.75 3.5 0");
  // A mesh that is owned reports no bounds of its own.
  EXPECT_EQ(Eval("select('#', hat:getBounds())"), "0");
  EXPECT_EQ(hat->GetBoundsStatus(), RIRAProp::BOUNDS_EMPTY);
  // A cycle through another mesh is refused as well.
  Run("third = KXDynamicMesh.new() hat:addExternalMesh(third) third:addExternalMesh(m)");
  EXPECT_EQ(Global<KXDynamicMesh>("third")->GetDrawContext().mOwnerCount.load(), 1u);
  // m still has no owner, because self-ownership and every cycle were refused.
  EXPECT_EQ(mMesh->GetDrawContext().mOwnerCount.load(), 0u);
  // The second removal of hat does nothing, and so does removing third, which belongs to hat
  // rather than m.
  Run("m:removeExternalMesh(hat) m:removeExternalMesh(hat) m:removeExternalMesh(third)");
  EXPECT_EQ(hat->GetDrawContext().mOwnerCount.load(), 0u);
  Refresh();
  EXPECT_EQ(mMesh->GetVisibleIndexCount(), 6u);
  // Once free, hat reports its own six bound values again.
  EXPECT_EQ(Eval("select('#', hat:getBounds())"), "6");
}

TEST_F(KXDynamicMeshTest, AMeshSharedByTwoOwnersIsScannedByOneJobAtATime) {
  Run("c2 = KXAnimController.new() c2:initJointHierarchy(body) c2:reserveLayers(1) c2:initRestPose(0)"
      "c2:setJointLoc(nil, 1, 0, -3, 0)"
      "shared = KXDynamicMesh.new() shared:setAnimController(c2) shared:setRigData(body) partition:insertProp(shared)"
      "other = KXDynamicMesh.new() other:setAnimController(c) other:setRigData(body) partition:insertProp(other)"
      "m:addExternalMesh(shared) other:addExternalMesh(shared)");
  // Refreshing again and again with two workers lets both owners reach shared in the same
  // preparation; the results must not change.
  for (int frame = 0; frame < 20; ++frame) Refresh();
  // shared's joint 1 is lowered by 3, so the bounds of both owners reach y -3.5.
  EXPECT_EQ(Bounds("m"), "-0.75 -3.5 0 0.75 0.5 0");
  EXPECT_EQ(Bounds("other"), "-0.75 -3.5 0 0.75 0.5 0");
  EXPECT_EQ(Global<KXDynamicMesh>("shared")->GetDrawContext().mOwnerCount.load(), 2u);
}

TEST_F(KXDynamicMeshTest, AppearanceTakesTexturesAndMaterialsUntilTheRigChanges) {
  Run("t = RIRATexture.new() mat = RIRAMaterial.new() m:setMaterial(mat)"
      "m:setSubsetAppearance({{t, RIRAMaterial.new(), 'extra'}, 'skipped', {t}})");
  ASSERT_EQ(mMesh->GetSubset(0)->mTexture.Get(), Global<RIRATexture>("t"));
  // The subset's material reads back as mat, the mesh's material.
  EXPECT_EQ(mMesh->GetSubset(0)->mMaterial.Get(), Global<RIRAMaterial>("mat"));
  EXPECT_EQ(mMesh->GetSubset(1)->mTexture.Get(), nullptr);
  // Binding the rig data again clears every subset's appearance.
  Run("m:setRigData(body)");
  EXPECT_EQ(mMesh->GetSubset(0)->mTexture.Get(), nullptr);
  EXPECT_EQ(mMesh->GetSubset(0)->mMaterial.Get(), nullptr);
}

// Subsets of one mesh at depths and rects chosen per case, drawn without a layer (identity view).
class KXDrawListTest : public CharacterTest {
 protected:
  // x places the part's rect, which is 0.05 wide; sort is its depth key; texture picks textures[1]
  // or textures[2], and parts that share a texture share a draw state.
  struct Part {
    float x;
    float sort;
    int texture;
  };

  void Build(const std::vector<Part>& parts) {
    std::ostringstream rig;
    // Each subset's three indices all equal its number, so the first index of its triangle names
    // it in the draw list.
    rig << R"({"joints": [{"name": "root"}], "meshes": [{"attrs": [[3, 3]], "vertex_count": 64, "subsets": [)";
    for (size_t i = 0; i < parts.size(); ++i) {
      rig << (i ? "," : "") << R"({"name": "p)" << i << R"(", "dominant": 0, "sort": )" << parts[i].sort
          << R"(, "min": [)" << parts[i].x << R"(, 0, 0], "max": [)" << parts[i].x + 0.05 << R"(, 0.1, 0],
             "indices": [)"
          << i << "," << i << "," << i << "]}";
    }
    rig << "]}]}";
    LoadRig("rig", rig.str());
    Run("c = KXAnimController.new() c:initJointHierarchy(rig) partition = RIRAPartition.new()"
        "m = KXDynamicMesh.new() m:setAnimController(c) m:setRigData(rig) partition:insertProp(m)"
        "c:reserveLayers(1) c:initRestPose(1, m) textures = {RIRATexture.new(), RIRATexture.new()}");
    std::string appearance = "m:setSubsetAppearance({";
    for (const Part& part : parts) appearance += "{textures[" + std::to_string(part.texture) + "]},";
    Run(appearance + "})");
    mMesh = Global<KXDynamicMesh>("m");
  }

  // The first index of each drawn subset, which is its number.
  std::string Order() {
    // Calling Prepare directly, after the update and the bounds refresh, builds the sorted index
    // list without any GL draw.
    KXDynamicMesh::DrawContext& context = mMesh->GetDrawContext();
    mMesh->OnUpdate(0.0f);
    mMesh->RefreshBounds();
    context.Prepare();
    std::string order;
    // Stepping by three reads one index from each subset's triangle.
    for (uint32_t i = 0; i < context.mIndexCount; i += 3) order += std::to_string(context.mIndices[i]);
    return order;
  }

  KXDynamicMesh* mMesh = nullptr;
};

TEST_F(KXDrawListTest, SubsetsSortByDepthAndRegroupFromFour) {
  // Equal depths keep the rig's order; three subsets are never regrouped.
  Build({{0.0f, 0.2f, 1}, {0.1f, 0.1f, 2}, {0.2f, 0.2f, 1}});
  // With sort keys 0.2, 0.1 and 0.2, subset 1 comes first, then 0 and 2 in the rig's order.
  EXPECT_EQ(Order(), "102");
  // Four or more: the later subset of the first state is pulled forward past one that does not overlap it.
  Build({{0.0f, 0.0f, 1}, {0.1f, 0.1f, 2}, {0.2f, 0.2f, 1}, {0.3f, 0.3f, 2}});
  // Subset 2 shares texture 1 with subset 0, and its rect (x 0.2 to 0.25) misses subset 1's (x 0.1
  // to 0.15), so it moves up beside 0.
  EXPECT_EQ(Order(), "0213");
  // With the optimization off, three visible subsets keep plain depth order.
  Run("m:enableSubsetOptimization(false) m:showSubset(2, false)");
  EXPECT_EQ(Order(), "023");
  Run("m:showSubset(2)");
  EXPECT_EQ(Order(), "0123");
  // An overlapping subset of another state keeps its place in front.
  Build({{0.0f, 0.0f, 1}, {0.0f, 0.1f, 2}, {0.0f, 0.2f, 1}, {0.3f, 0.3f, 2}});
  EXPECT_EQ(Order(), "0123");
}

TEST_F(KXDrawListTest, AMeshOutsideTheViewKeepsItsLastDrawList) {
  Build({{0.0f, 0.0f, 1}, {0.1f, 0.1f, 2}});
  EXPECT_EQ(Order(), "01");
  // Moving the root to x 5 takes the mesh outside the identity view of -1 to 1, so the old list
  // stays.
  Run("c:setJointLoc(nil, 1, 5, 0, 0)");
  EXPECT_EQ(Order(), "01");
  Run("m:showSubset(1, false)");
  EXPECT_EQ(Order(), "01");
  // Still six indices for two subsets, although subset 1 was hidden.
  EXPECT_EQ(mMesh->GetDrawContext().mIndexCount, 6u);
  Run("c:setJointLoc(nil, 1, 0, 0, 0)");
  // showSubset(1, false) hid the first subset, so the list rebuilt in view holds only subset 1.
  EXPECT_EQ(Order(), "1");
}

TEST_F(KXDynamicMeshTest, CrowdsEndAlikeWhateverTheNumberOfWorkers) {
  LoadAnim("sway", R"({"duration": 3.0, "joints": [{"joint": 2, "curves": [{"attr": 4,
    "keys": [[0, 0.0], [16383, 1.0], [32767, 2.0], [49151, 3.0], [65535, 0.0]]}]}]})");
  // After one worker, the first and last characters must end with equal bounds, and eight workers
  // must give the same 60 strings.
  std::vector<std::string> one = RunCrowd(1);
  EXPECT_EQ(one.front(), "-0.75 -0.5 0 0.75 3.5 0");
  EXPECT_EQ(one.front(), one.back());
  EXPECT_EQ(RunCrowd(8), one);
}

}  // namespace
