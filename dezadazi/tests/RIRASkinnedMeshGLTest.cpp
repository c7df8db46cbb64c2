// A skinned mesh drawn through the built-in skinning shader on a real GL
// context: vertices follow the joints their bone slots name.
#include "GLContextTest.h"
#include "RIRARenderMgr.h"

namespace {

// Two squares on the left, the upper one bound to bone slot 1 and the lower
// one to slot 2, in green; joints follow t1 (the root) and t2 (its child).
const char* const kScene = R"(
  local format = RIRAVertexFormat.new()
  format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
  format:declareUV(2, RIRAVertexFormat.GL_FLOAT, 2)
  format:declareColor(3, RIRAVertexFormat.GL_UNSIGNED_BYTE)
  format:declareAttribute(4, RIRAVertexFormat.GL_FLOAT, 4)
  local vertices = RIRAVertexBuffer.new()
  vertices:setFormat(format)
  vertices:reserveVerts(12)
  local indices = RIRAIndexBuffer.new()
  indices:reserve(12)
  for slot, y0 in ipairs { 0.25, -0.75 } do
    for _, p in ipairs { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 0, 1 }, { 1, 0 }, { 1, 1 } } do
      vertices:writeFloat(-0.75 + p[1] * 0.5, y0 + p[2] * 0.5)
      vertices:writeFloat(p[1], p[2])
      vertices:writeColor32(0, 1, 0, 1)
      vertices:writeFloat(slot - 1, 0, 1, 0)
    end
  end
  vertices:bless()
  for i = 1, 12 do indices:setIndex(i, i) end
  local white = RIRAImage.new()
  white:init(1, 1)
  white:fillRect(0, 0, 1, 1, 1, 1, 1, 1)
  mesh = RIRASkinnedMesh.new()
  mesh:setVertexBuffer(vertices)
  mesh:setIndexBuffer(indices)
  mesh:setPrimType(RIRAMesh.GL_TRIANGLES)
  local texture = RIRATexture.new()
  texture:load(white)
  mesh:setTexture(texture)
  t1, t2 = RIRATransform.new(), RIRATransform.new()
  t2:setParent(t1)
  prop = RIRAProp.new()
  prop:setDeck(mesh)
  RIRARenderMgr.setRenderTable({ prop })
)";

constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kGreen = 0xff00ff00;

class SkinnedMeshGLTest : public GLContextTest {
 protected:
  void SetUp() override {
    GLContextTest::SetUp();
    if (IsSkipped()) return;
    Run(kScene);
  }

  void TearDown() override {
    if (!IsSkipped()) {
      EXPECT_EQ(Device()->LogErrors(), 0u) << "no GL error";
    }
    GLContextTest::TearDown();
  }

  // Left and right, upper and lower quarters of the view.
  static std::vector<uint32_t> Quarters() {
    RIRARenderMgr::Get()->Render();
    return {ReadPixel(kWidth / 4, kHeight / 4), ReadPixel(kWidth / 4, kHeight * 3 / 4),
            ReadPixel(kWidth * 3 / 4, kHeight * 3 / 4)};
  }
};

TEST_F(SkinnedMeshGLTest, VerticesFollowTheJointOfTheirBoneSlot) {
  Run("mesh:reserveJoints(2) mesh:setJoint(1, t1) mesh:setJoint(2, t2, t1)"
      "mesh:reserveSkinJoints(2) mesh:setSkinJoint(1, t1) mesh:setSkinJoint(2, t2) mesh:prepareSkin()");
  EXPECT_EQ(Quarters(), (std::vector<uint32_t>{kGreen, kGreen, kBlack})) << "the bind pose";
  Run("t2:setLoc(1, 0) t2:forceUpdate()");
  EXPECT_EQ(Quarters(), (std::vector<uint32_t>{kGreen, kBlack, kGreen})) << "the lower square moved right";
  Run("t1:setLoc(0, 0.5) t1:forceUpdate() t2:forceUpdate()");
  EXPECT_EQ(Quarters(), (std::vector<uint32_t>{kGreen, kBlack, kGreen})) << "the root's own move cancels out";
}

// The shader holds 50 bones: the skin joints past them are left out.
TEST_F(SkinnedMeshGLTest, SixtyJointsDrawClamped) {
  Run("local transforms = { t1, t2 } for i = 3, 60 do transforms[i] = RIRATransform.new() end "
      "mesh:reserveJoints(60) mesh:reserveSkinJoints(60) "
      "for i = 1, 60 do mesh:setJoint(i, transforms[i], transforms[i - 1]) mesh:setSkinJoint(i, transforms[i]) end "
      "mesh:prepareSkin() t2:setLoc(1, 0) t2:forceUpdate()");
  EXPECT_EQ(Quarters(), (std::vector<uint32_t>{kGreen, kBlack, kGreen}));
}

}  // namespace
