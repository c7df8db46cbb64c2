#include "CharacterTest.h"
#include "GLRecorder.h"
#include "KXVyl.h"
#include "RIRAGfxDevice.h"
#include "RIRAVertexBuffer.h"

#include <sstream>

namespace {

// Dynamic meshes drawn on a GL recorder, outside any layer (the view is the identity).
class KXDynamicMeshDrawTest : public CharacterTest {
 protected:
  void SetUp() override {
    CharacterTest::SetUp();
    RIRAGfxDevice::Get()->DetectGfxContext();
    RIRAGfxDevice::Get()->SetBufferSize(640, 480);
  }

  void Bind(const std::string& rig, uint32_t meshIndex = 1) {
    LoadRig("rig", rig);
    Run("c = KXAnimController.new() c:initJointHierarchy(rig) partition = RIRAPartition.new()"
        "m = KXDynamicMesh.new() m:setAnimController(c) m:setRigData(rig, " +
        std::to_string(meshIndex) +
        ")"
        "partition:insertProp(m)");
    mMesh = Global<KXDynamicMesh>("m");
    ASSERT_NE(mMesh->GetNumSubsets(), 0u);
  }

  // One frame's draw of the mesh: its draw calls and index uploads.
  std::vector<std::string> Frame(std::vector<std::string>* uploads = nullptr) {
    mGL.Clear();
    mMesh->OnUpdate(0.0f);
    mMesh->RefreshBounds();
    mMesh->Draw(-1);
    std::vector<std::string> calls = mGL.Take();
    std::vector<std::string> draws;
    for (const std::string& call : calls) {
      if (call.rfind("DrawElements(", 0) == 0) draws.push_back(call);
      if (uploads && call.rfind("BufferData(34963", 0) == 0) uploads->push_back(call);
    }
    return draws;
  }

  static std::string Draw(uint32_t count, uint32_t firstIndex) {
    return GLRecorder::Call("DrawElements", GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
                            reinterpret_cast<const void*>(static_cast<uintptr_t>(firstIndex) * 2));
  }

  GLRecorder mGL;
  KXDynamicMesh* mMesh = nullptr;
};

// Rigid subsets of three triangles each, hanging from the joints named.
std::string RigidRig(const std::vector<int>& joints) {
  std::ostringstream out;
  out << R"({"joints": [{"name": "root"}, {"name": "a", "parent": 0}, {"name": "b", "parent": 0}],
    "meshes": [{"attrs": [[3, 3]], "vertex_count": 3, "subsets": [)";
  for (size_t i = 0; i < joints.size(); ++i) {
    out << (i ? "," : "") << R"({"name": "s)" << i << R"(", "dominant": )" << joints[i]
        << R"(, "max": [0.1, 0.1, 0], "indices": [0, 1, 2]})";
  }
  out << "]}]}";
  return out.str();
}

TEST_F(KXDynamicMeshDrawTest, OneStateDrawsOnceAndIndicesUploadOnlyWhenTheOrderChanges) {
  Bind(RigidRig({1, 1, 1}));
  std::vector<std::string> uploads;
  EXPECT_EQ(Frame(&uploads), std::vector<std::string>{Draw(9, 0)});
  EXPECT_EQ(uploads.size(), 1u);
  uploads.clear();
  EXPECT_EQ(Frame(&uploads), std::vector<std::string>{Draw(9, 0)});
  EXPECT_TRUE(uploads.empty());
  Run("m:showSubset(2, false)");
  EXPECT_EQ(Frame(&uploads), std::vector<std::string>{Draw(6, 0)});
  EXPECT_EQ(uploads.size(), 1u);
  EXPECT_EQ(mMesh->GetDrawContext().mUploadCount, 2u);
}

// The device labels a batch's call with the draw and the mesh's name.
TEST_F(KXDynamicMeshDrawTest, ABatchIsLabelledWithTheMeshsName) {
  Bind(RigidRig({1}));
  Run("m:setName('hero')");
  EXPECT_EQ(Frame(), std::vector<std::string>{Draw(3, 0)});
  EXPECT_STREQ(RIRAGfxDevice::Get()->GetDrawLabel(), "KXDynamicMesh::DrawContext::DrawBatch");
  EXPECT_STREQ(RIRAGfxDevice::Get()->GetDrawSubLabel(), "hero");
}

TEST_F(KXDynamicMeshDrawTest, RigidSubsetsOnAnotherJointStartAnotherBatch) {
  Bind(RigidRig({1, 2, 2, 1}));
  EXPECT_EQ(Frame(), (std::vector<std::string>{Draw(3, 0), Draw(6, 3), Draw(3, 9)}));
}

// A subset without a texture samples none, never the texture of the batch
// before it.
TEST_F(KXDynamicMeshDrawTest, ASubsetWithoutATextureBindsNone) {
  Bind(RigidRig({1, 1}));
  Run("image = RIRAImage.new() image:init(4, 4) t = RIRATexture.new() t:load(image)"
      "m:setSubsetAppearance({{t}, {}})");
  const std::string none = GLRecorder::Call("BindTexture", GL_TEXTURE_2D, 0);
  for (int frame = 0; frame < 2; ++frame) {
    mGL.Clear();
    mMesh->OnUpdate(0.0f);
    mMesh->RefreshBounds();
    mMesh->Draw(-1);
    std::vector<std::string> binds;
    for (const std::string& call : mGL.Take()) {
      if (call.rfind("BindTexture(", 0) == 0 || call.rfind("DrawElements(", 0) == 0) binds.push_back(call);
    }
    ASSERT_EQ(binds.size(), 4u) << "frame " << frame;
    EXPECT_NE(binds[0], none);
    EXPECT_EQ(binds[1], Draw(3, 0));
    EXPECT_EQ(binds[2], none) << "frame " << frame;
    EXPECT_EQ(binds[3], Draw(3, 3));
  }
}

// A row of quads, quad q skinned to joint slot q with weight 1 (the second
// slot names the given joint with weight 0); vertices of the given layout.
std::string SkinnedRow(uint32_t paletteSize, uint32_t quads, const char* attrs, uint32_t floatsPerVertex,
                       int unweightedJoint = 0) {
  std::ostringstream out;
  out << R"({"joints": [{"name": "root"})";
  for (uint32_t j = 1; j < paletteSize; ++j) out << R"(, {"name": "j)" << j << R"(", "parent": 0})";
  out << R"(], "meshes": [{"flags": 2, "skin": [)";
  for (uint32_t j = 0; j < paletteSize; ++j) out << (j ? "," : "") << j;
  out << R"(], "attrs": )" << attrs << R"(, "vertices": [)";
  for (uint32_t q = 0; q < quads; ++q) {
    float x = -0.9f + 0.03f * static_cast<float>(q);
    for (int corner = 0; corner < 4; ++corner) {
      float vertex[9] = {x + (corner == 1 || corner == 2 ? 0.02f : 0.0f),
                         corner < 2 ? -0.05f : 0.05f,
                         0,
                         0,
                         0,
                         static_cast<float>(q),
                         static_cast<float>(unweightedJoint),
                         1,
                         0};
      for (uint32_t f = 0; f < floatsPerVertex; ++f) out << ((q || corner || f) ? "," : "") << vertex[f];
    }
  }
  out << R"(], "subsets": [{"name": "row", "dominant": 0, "min": [-0.9, -0.05, 0], "max": [0.9, 0.05, 0],
    "indices": [)";
  for (uint32_t q = 0; q < quads; ++q) {
    uint32_t b = q * 4;
    out << (q ? "," : "") << b << "," << b + 1 << "," << b + 2 << "," << b + 2 << "," << b + 3 << "," << b;
  }
  out << "]}]}]}";
  return out.str();
}

const char* kSkinnedAttrs = "[[3, 3], [2, 2], [4, 4]]";

TEST_F(KXDynamicMeshDrawTest, FiftyJointsUseTheShaderPalette) {
  Bind(SkinnedRow(50, 50, kSkinnedAttrs, 9));
  EXPECT_FALSE(mMesh->HasTooManySkinJoints());
  EXPECT_EQ(Frame(), std::vector<std::string>{Draw(300, 0)});
  EXPECT_EQ(KXVyl::Get()->AffirmReindexState()->mBuffer, nullptr);
}

TEST_F(KXDynamicMeshDrawTest, MoreJointsThanBonesSplitTheBatchAndReindexThePalette) {
  Bind(SkinnedRow(51, 51, kSkinnedAttrs, 9, 7));
  ASSERT_TRUE(mMesh->HasTooManySkinJoints());
  EXPECT_EQ(Frame(), (std::vector<std::string>{Draw(300, 0), Draw(6, 300)}));
  // The last batch starts a palette of its own: its quad's joint 50 is slot 0,
  // and the joint of the unweighted slot is written as 0.
  const KXDynamicMeshReindexState& reindex = *KXVyl::Get()->AffirmReindexState();
  ASSERT_NE(reindex.mBuffer, nullptr);
  const float* vertices = reinterpret_cast<const float*>(reindex.mBuffer->GetData());
  EXPECT_EQ(vertices[196 * 9 + 5], 49.0f);
  EXPECT_EQ(vertices[200 * 9 + 5], 0.0f);
  EXPECT_EQ(vertices[200 * 9 + 6], 0.0f);
  EXPECT_FLOAT_EQ(vertices[200 * 9 + 0], 0.6f);
}

TEST_F(KXDynamicMeshDrawTest, ReindexingRefusesOtherLayoutsAndJointsBeyondTheSkin) {
  Bind(SkinnedRow(51, 51, "[[3, 3], [2, 2], [0, 1]]", 6));
  EXPECT_TRUE(Frame().empty());
  // A joint index past the skin, in a slot with weight, is drawn at slot 0 rather than read past the palette.
  Bind(SkinnedRow(51, 52, kSkinnedAttrs, 9));
  std::vector<std::string> draws = Frame();
  ASSERT_FALSE(draws.empty());
}

}  // namespace
