// Skinned meshes without drawing: the joint list, the bind pose and the
// skinning matrices.
#include "EngineTest.h"
#include "RIRASkinnedMesh.h"

namespace {

class SkinnedMeshTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Run("mesh = RIRASkinnedMesh.new() t1, t2, t3 = RIRATransform.new(), RIRATransform.new(), RIRATransform.new()"
        "mesh:reserveJoints(2) mesh:setJoint(1, t1) mesh:setJoint(2, t2, t1)"
        "mesh:reserveSkinJoints(2) mesh:setSkinJoint(1, t1) mesh:setSkinJoint(2, t2)");
    lua_getglobal(L(), "mesh");
    mMesh = RIRALuaState(L()).GetLuaObject<RIRASkinnedMesh>(-1, false);
    lua_pop(L(), 1);
  }

  static std::vector<float> Row(const USAffine3D& matrix) { return std::vector<float>(matrix.m, matrix.m + 12); }

  static std::vector<float> Ident() {
    USAffine3D identity;
    identity.Ident();
    return Row(identity);
  }

  RIRASkinnedMesh* mMesh = nullptr;
};

TEST_F(SkinnedMeshTest, JointsFindTheirParentsAndIgnoreWhatNamesNothing) {
  EXPECT_EQ(mMesh->GetJoint(1).mParent, 0);
  EXPECT_EQ(mMesh->GetJoint(0).mParent, -1);
  Run("mesh:setJoint(2, t2, t3)");
  EXPECT_EQ(mMesh->GetJoint(1).mParent, -1) << "no joint follows t3";
  RIRATransform* first = mMesh->GetJoint(0).mTransform.Get();
  Run("mesh:setJoint(0, t3) mesh:setJoint(3, t3) mesh:setSkinJoint(2, t3)");
  EXPECT_EQ(mMesh->GetJoint(0).mTransform.Get(), first) << "joints count from 1";
  EXPECT_EQ(mMesh->GetSkinJoint(1).mJoint, 1) << "a transform no joint follows is refused";
  EXPECT_EQ(Eval("mesh:isSubsetVisible(0)"), "false");
}

// At rest every skin matrix is the identity; moved, a joint carries its
// vertices, while the root's own move cancels out.
TEST_F(SkinnedMeshTest, SkinMatricesFollowTheJointsRelativeToTheRoot) {
  EXPECT_EQ(mMesh->GetSkinMatrices(), nullptr);
  Run("t2:setLoc(1, 0) t2:forceUpdate() mesh:prepareSkin()");
  mMesh->ComputeSkinMatrices();
  EXPECT_EQ(Row(mMesh->GetSkinMatrices()[1]), Ident()) << "the bind pose";
  Run("t2:setLoc(3, 2) t2:forceUpdate()");
  mMesh->ComputeSkinMatrices();
  EXPECT_EQ(Row(mMesh->GetSkinMatrices()[1]), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 0}));
  Run("t1:setLoc(5, 5) t1:forceUpdate()");
  mMesh->ComputeSkinMatrices();
  EXPECT_EQ(Row(mMesh->GetSkinMatrices()[0]), Ident()) << "the root's skin joint cancels its own move";
  Run("mesh:reserveSkinJoints(1)");
  EXPECT_EQ(mMesh->GetSkinMatrices(), nullptr) << "prepareSkin must run again";
}

// A parent after its child is not followed, and a skin joint past the joint
// list is left at the identity: both draw, neither stops the program.
TEST_F(SkinnedMeshTest, UnsoundSkeletonsAreSkipped) {
  Run("mesh:reserveJoints(2) t1:setLoc(4, 0) t1:forceUpdate() mesh:setJoint(1, t2) mesh:setJoint(2, t1)"
      "mesh:setJoint(1, t2, t1) mesh:reserveSkinJoints(2) mesh:setSkinJoint(1, t2) mesh:setSkinJoint(2, t1)"
      "mesh:prepareSkin()");
  EXPECT_EQ(mMesh->GetJoint(0).mParent, 1);
  EXPECT_EQ(Row(mMesh->GetSkinJoint(0).mInverseBind), Ident()) << "its own pose only";
  Run("mesh:reserveJoints(1) mesh:setJoint(1, t2) mesh:prepareSkin()");
  mMesh->ComputeSkinMatrices();
  EXPECT_EQ(Row(mMesh->GetSkinMatrices()[1]), Ident()) << "a skin joint past the joints";
}

}  // namespace
