/*
 * Tests for loading rig files: joints with their transforms and parents, meshes with skin
 * palettes, subsets and vertex buffers, defaults for a cut-short joint, rejection of unsound
 * files, and many parallel loads from Lua. Each test writes a file with Generate from a JSON
 * description; its options can damage the output (a wrong tag, a size that is off, a cut payload).
 * The file is then loaded through LoadRig, which waits for the result. LoadRig retains every rig
 * and records it, and TearDown releases them all, so the rigs stay alive for the whole test body.
 */
#include "GameDataTest.h"
#include "KXRigData.h"
#include "RIRAVertexBuffer.h"

#include <vector>

namespace {

class KXRigDataTest : public GameDataTest {
 protected:
  KXRigData* LoadRig(const std::string& path) {
    // Retained before Load so the rig stays alive through the load and the checks; Sync waits
    // until the load has finished or failed.
    auto* rig = new KXRigData();
    rig->Retain();
    rig->Load(path.c_str());
    rig->Sync();
    mLoaded.push_back(rig);
    return rig;
  }
  void TearDown() override {
    // Every rig is released before the base teardown runs.
    for (KXRigData* rig : mLoaded) rig->Release();
    GameDataTest::TearDown();
  }

  std::vector<KXRigData*> mLoaded;
};

// Two joints, with "arm" a child of "root". Mesh 0 is skinned with the palette [1, 0], three
// attributes and four vertices, and has two subsets. Mesh 1 is unskinned, declares 7 skin joints
// without a palette, and gives six raw floats as vertices.
const char* kRig = R"({
  "joints": [
    {"name": "root", "loc": [1, 2, 3], "rot": [0.5, 0, 0], "scale": [2, 2, 2]},
    {"name": "arm", "loc": [0, 1, 0], "parent": 0}],
  "meshes": [
    {"flags": 3, "skin": [1, 0], "attrs": [[3, 3], [2, 2], [0, 1]], "vertex_count": 4,
     "subsets": [
       {"name": "body", "visible": 1, "reserved": 9, "dominant": 1, "sort": 0.5,
        "min": [-1, -1, -1], "max": [1, 1, 1], "indices": [0, 1, 2, 2, 3, 0]},
       {"name": "cape", "visible": 2, "dominant": 0, "indices": [3]}]},
    {"flags": 0, "skin_count": 7, "attrs": [[3, 3]], "vertices": [0, 0, 0, 1, 1, 1],
     "subsets": [{"name": "hat", "dominant": 1, "indices": [1]}]}]})";

TEST_F(KXRigDataTest, RigDecodesJointsMeshesAndSubsets) {
  Generate("rig", "hero.rig", kRig);
  KXRigData* rig = LoadRig("hero.rig");
  ASSERT_EQ(rig->GetState(), KXGameData::STATE_LOADED);
  ASSERT_EQ(rig->GetJointCount(), 2);
  const KXRigJoint& root = *rig->GetJoint(0);
  EXPECT_EQ(root.mName, USHashedString("root"));
  EXPECT_EQ(root.mLocation[2], 3.0f);
  EXPECT_EQ(root.mRotation[0], 0.5f);
  EXPECT_EQ(root.mScale[1], 2.0f);
  // The root has no "parent" field, so it reads as having none.
  EXPECT_EQ(root.mParent, KXRigJoint::kNoParent);
  EXPECT_EQ(rig->GetJoint(1)->mParent, 0);
  // An index past the two joints returns null rather than failing.
  EXPECT_EQ(rig->GetJoint(2), nullptr);

  ASSERT_EQ(rig->GetMeshCount(), 2);
  const KXRigMesh& skinned = *rig->GetMesh(0);
  // Flags 3 set both the first flag and skinning; mesh 1's flags 0 set neither.
  EXPECT_TRUE(skinned.mFirstFlag);
  EXPECT_TRUE(skinned.mSkinned);
  ASSERT_EQ(skinned.mSkinJointCount, 2);
  EXPECT_EQ(skinned.mSkinJoints[0], 1);
  ASSERT_EQ(skinned.mSubsets.Size(), 2u);
  const KXRigSubsetDef& body = skinned.mSubsets[0];
  EXPECT_EQ(body.mName, USHashedString("body"));
  // "visible": 1 reads as true. The cape's 2 reads as false, so the field is not a plain nonzero
  // test.
  EXPECT_TRUE(body.mVisible);
  EXPECT_EQ(body.mReserved, 9);
  // Dominant 1 is in range because this skinned mesh has a palette of two slots.
  EXPECT_EQ(body.mDominantJointIndex, 1);
  EXPECT_EQ(body.mSortOffset, 0.5f);
  EXPECT_EQ(body.mBoundsMin[0], -1.0f);
  EXPECT_EQ(body.mBoundsMax[2], 1.0f);
  ASSERT_EQ(body.mIndices.Size(), 6u);
  EXPECT_EQ(body.mIndices[3], 2);
  EXPECT_FALSE(skinned.mSubsets[1].mVisible);
  // Position, texture coordinates and a packed colour: 4 x (3 + 2 + 1) bytes.
  ASSERT_NE(skinned.mVertexBuffer, nullptr);
  EXPECT_EQ(skinned.mVertexBuffer->GetFormat()->GetVertexSize(), 24u);
  EXPECT_EQ(skinned.mVertexBuffer->GetLength(), 96u);

  // An unskinned mesh keeps its count but has no palette in the file.
  const KXRigMesh& plain = *rig->GetMesh(1);
  EXPECT_FALSE(plain.mSkinned);
  EXPECT_EQ(plain.mSkinJointCount, 7);
  EXPECT_EQ(plain.mSkinJoints.Size(), 0u);
  // Six floats at three a vertex make 2 vertices. The second vertex, (1, 1, 1), gives the bounds'
  // maximum x.
  EXPECT_EQ(plain.mVertexBuffer->GetVertexCount(), 2u);
  EXPECT_EQ(plain.mVertexBuffer->GetBounds().mMax.mX, 1.0f);
  EXPECT_EQ(rig->GetMesh(2), nullptr);
}

// Missing scale floats read as 1, a missing parent as none, and a rig may have no meshes.
TEST_F(KXRigDataTest, JointCutShortKeepsDefaults) {
  // Dropping 15 bytes cuts into the joint's end. Its location survives, but the written scale of 3
  // reads back as 1.
  Generate("rig", "short.rig", R"({"joints": [{"name": "solo", "loc": [4, 5, 6], "scale": [3, 3, 3]}]})",
           "--drop-payload 15");
  KXRigData* rig = LoadRig("short.rig");
  // A joint cut short still counts as a successful load.
  ASSERT_TRUE(rig->LoadSucceeded());
  const KXRigJoint& joint = *rig->GetJoint(0);
  EXPECT_EQ(joint.mLocation[1], 5.0f);
  EXPECT_EQ(joint.mScale[0], 1.0f);
  EXPECT_EQ(joint.mParent, KXRigJoint::kNoParent);
  EXPECT_EQ(rig->GetMeshCount(), 0);
}

TEST_F(KXRigDataTest, UnsoundFilesFail) {
  const char* joints = R"("joints": [{"name": "a"}, {"name": "b", "parent": 0}])";
  // Wraps the meshes in a valid pair of joints, so each case damages exactly one thing.
  auto rig = [&](const std::string& meshes) { return std::string("{") + joints + ", \"meshes\": [" + meshes + "]}"; };
  struct Case {
    const char* name;
    std::string description;
    const char* options;
  } cases[] = {
    {"wrong tag", rig(""), "--tag 'ANM '"},
    {"payload one byte short of its size", rig(""), "--size-delta 1"},
    {"payload one byte past its size", rig(""), "--size-delta -1"},
    {"cut deflate stream", rig(R"({"attrs": [[3, 3]], "vertex_count": 50})"), "--cut-deflate 8"},
    {"parent after its child", R"({"joints": [{"name": "a", "parent": 1}, {"name": "b"}]})", ""},
    {"joint its own parent", R"({"joints": [{"name": "a", "parent": 0}]})", ""},
    {"palette joint out of range", rig(R"({"flags": 2, "skin": [2]})"), ""},
    {"dominant slot past the palette", rig(R"({"flags": 2, "skin": [0], "subsets": [{"dominant": 1}]})"), ""},
    {"dominant joint past the joints", rig(R"({"subsets": [{"dominant": 2}]})"), ""},
    {"index past the vertices", rig(R"({"attrs": [[3, 3]], "vertex_count": 3, "subsets": [{"indices": [0, 3]}]})"), ""},
    {"indices past the payload", rig(R"({"subsets": [{"index_count": 60000}]})"), ""},
    {"vertices past the payload", rig(R"({"attrs": [[3, 3]], "vertices": [0, 0, 0], "vertex_count": 4000000000})"), ""},
    {"attribute use unknown", rig(R"({"attrs": [[9, 3]]})"), ""},
  };
  // Every case overwrites bad.rig, and SCOPED_TRACE names the case in any failure. Worked bounds:
  // a skin entry of 2 against joints 0 and 1, and an index of 3 against 3 vertices, are each one
  // past the end. A skinned mesh's dominant value is checked against its palette slots, and an
  // unskinned one's against the joints.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Generate("rig", "bad.rig", c.description, c.options);
    EXPECT_EQ(LoadRig("bad.rig")->GetState(), KXGameData::STATE_FAILED);
  }
}

// Scripts may drop objects while they load; the loads finish and the objects
// go once a later wait hands the finished tasks back.
TEST_F(KXRigDataTest, ManyParallelLoadsAllSucceed) {
  Generate("rig", "hero.rig", kRig);
  Generate("anm", "clip.anm", R"({"joints": [{"joint": 0, "curves": [{"attr": 1, "keys": [[0, 1.0], [65535, 2.0]]}]}]})");
  // Each pass starts a rig load whose object is dropped at once, plus a kept rig and a kept
  // animation. The forced collection then frees dropped objects while their loads may still run.
  Run(R"(
    objects = {}
    for i = 1, 100 do
      KXRigData.new():loadAsync('hero.rig')
      local rig, anim = KXRigData.new(), KXAnimData.new()
      rig:loadAsync('hero.rig')
      anim:loadAsync('clip.anm')
      objects[#objects + 1] = rig
      objects[#objects + 1] = anim
    end
    collectgarbage('collect')
    succeeded = 0
    for _, object in ipairs(objects) do
      if object:sync() and object:loadSucceeded() then succeeded = succeeded + 1 end
    end)");
  // 100 passes keep 2 objects each, so 200 means that every kept object synced and loaded.
  EXPECT_EQ(Eval("succeeded"), "200");
}

}  // namespace
