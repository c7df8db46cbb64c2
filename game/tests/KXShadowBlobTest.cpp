// Shadow blobs: the fan they build, and the blob shader's inputs from where
// the character and its feet stand.
#include "CharacterTest.h"
#include "GLRecorder.h"
#include "KXShadowBlob.h"
#include "RIRAGfxDevice.h"
#include "RIRAVertexBuffer.h"

#include <cmath>

namespace {

// Each test starts with a fresh blob made in Lua and reached through mBlob. The Lua objects stay
// referenced by their globals.
class KXShadowBlobTest : public CharacterTest {
 protected:
  void SetUp() override {
    CharacterTest::SetUp();
    Run("blob = KXShadowBlob.new()");
    mBlob = Global<KXShadowBlob>("blob");
  }

  template <typename T>
  T* Global(const char* name) {
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  // The fan's vertices as (x, y) pairs.
  std::vector<USVec2D> Fan() {
    // A null buffer gives an empty fan. Otherwise the data is read as two floats a vertex, which
    // the first test checks through the vertex size of 8.
    RIRAVertexBuffer* buffer = mBlob->AffirmGeometry();
    std::vector<USVec2D> vertices;
    if (!buffer) return vertices;
    const float* data = reinterpret_cast<const float*>(buffer->GetData());
    for (uint32_t i = 0; i < buffer->GetVertexCount(); ++i) vertices.push_back({data[2 * i], data[2 * i + 1]});
    return vertices;
  }

  // A point on the ground plane, z = 0.
  static USVec3D At(float x, float y) {
    USVec3D point;
    point.Init(x, y, 0.0f);
    return point;
  }

  // Outlives the context, whose end releases the blobs' buffers.
  GLRecorder mGL;
  KXShadowBlob* mBlob = nullptr;
};

// The tolerance of 1e-3 allows for the sine and cosine of the rim angles.
void ExpectAt(const USVec2D& v, float x, float y) {
  EXPECT_NEAR(v.mX, x, 1e-3f);
  EXPECT_NEAR(v.mY, y, 1e-3f);
}

TEST_F(KXShadowBlobTest, TheFanIsTheCentreAndARimClosingOnItsFirstVertex) {
  std::vector<USVec2D> fan = Fan();
  // By default the fan has 11 vertices: the centre plus ten rim vertices, the last repeating the
  // first. The radius is 100.
  ASSERT_EQ(fan.size(), 11u);
  ExpectAt(fan[0], 0.0f, 0.0f);
  ExpectAt(fan[1], 100.0f, 0.0f);
  // Ten rim vertices closing on the first make nine steps, so each step is 2π/9. In general a
  // tesselation of t steps 2π/(t − 1), which is why t is kept at 3 or more.
  float step = 6.2831855f / 9.0f;
  ExpectAt(fan[2], 100.0f * std::cos(step), 100.0f * std::sin(step));
  ExpectAt(fan[10], 100.0f, 0.0f);
  EXPECT_EQ(mBlob->AffirmGeometry()->GetFormat()->GetVertexSize(), 8u) << "two floats a vertex";
}

TEST_F(KXShadowBlobTest, ANewSizeOrTesselationRebuildsTheFan) {
  RIRAVertexFormat* format = mBlob->AffirmGeometry()->GetFormat();
  Run("blob:setSize(40)");
  std::vector<USVec2D> fan = Fan();
  ASSERT_EQ(fan.size(), 11u);
  ExpectAt(fan[1], 40.0f, 0.0f);
  ExpectAt(fan[4], 40.0f * std::cos(3 * 6.2831855f / 9.0f), 40.0f * std::sin(3 * 6.2831855f / 9.0f));
  // The size change rebuilds the buffer, but its vertex format is the same object as before.
  EXPECT_EQ(mBlob->AffirmGeometry()->GetFormat(), format) << "one format for every blob";

  Run("blob:setTesselation(5)");
  fan = Fan();
  // Tesselation 5 gives 6 vertices and steps of 2π/4. Rim vertex 2 is at 90 degrees, (0, 40), and
  // vertex 3 is at 180 degrees, (−40, 0).
  ASSERT_EQ(fan.size(), 6u);
  ExpectAt(fan[2], 0.0f, 40.0f);
  ExpectAt(fan[3], -40.0f, 0.0f);

  USBox bounds;
  // The bounds follow the new radius of 40.
  ASSERT_EQ(mBlob->GetPropBounds(bounds), uint32_t{RIRAProp::BOUNDS_OK});
  EXPECT_NEAR(bounds.mMin.mX, -40.0f, 1e-3f);
  EXPECT_NEAR(bounds.mMax.mY, 40.0f, 1e-3f);
}

// Below three the rim step divides by zero or less; huge counts would overflow the buffer size.
TEST_F(KXShadowBlobTest, TesselationIsClampedToAFiniteFan) {
  struct Case {
    const char* count;
    int32_t tesselation;
  } cases[] = {{"3", 3}, {"2", 3}, {"1", 3}, {"0", 3}, {"-7", 3}, {"0/0", 3}, {"1e12", 65535}, {"64.5", 64}};
  // Counts below 3, including NaN from 0/0, become 3. 1e12 becomes 65535, and 64.5 is truncated to
  // 64. Each result must still build a fan of tesselation + 1 finite vertices.
  for (const Case& c : cases) {
    Run(std::string("blob:setTesselation(") + c.count + ")");
    EXPECT_EQ(mBlob->GetTesselation(), c.tesselation) << c.count;
    std::vector<USVec2D> fan = Fan();
    ASSERT_EQ(fan.size(), static_cast<size_t>(c.tesselation + 1)) << c.count;
    for (const USVec2D& v : fan) ASSERT_TRUE(std::isfinite(v.mX) && std::isfinite(v.mY)) << c.count;
  }
}

TEST_F(KXShadowBlobTest, FootParametersTakeScriptJointNumbersAndTheirSlot) {
  // False selects the second foot. The script's joint 3 is stored as 2, so script joint numbers
  // are one-based, and the first foot keeps joint 0.
  Run("blob:setFootBlobParameters(false, 3, 5)");
  EXPECT_EQ(mBlob->GetFootJoint(0), 0);
  EXPECT_EQ(mBlob->GetFootJoint(1), 2);
  USVec3D feet[2] = {At(0, 0), At(0, 0)};
  // With the centre at y 0 and a stretch of 2, the offset 5 puts the foot's base at 0 + 5 x 2 =
  // 10.
  EXPECT_FLOAT_EQ(mBlob->ComputeUniforms(At(0, 0), feet, 2.0f).mFoot[1][1], 10.0f) << "cy + 5 x ys";
}

// Centre (0, 0) unless given; the feet's offsets are 0 and their fade distance 10, ys 1.
TEST_F(KXShadowBlobTest, FeetFadeAsTheyLeaveTheirBaseAndTheCentreDimsOutsideThem) {
  struct Case {
    const char* name;
    float foot0[2];
    float foot1[2];
    float centerX;
    float lift0;
    float centre;
  } cases[] = {
    {"grounded, centre between", {-10, 0}, {10, 0}, 0, 0, 0.75f},
    {"at the base height", {-10, 0}, {10, 0}, -10, 0, 0.75f},
    {"half the fade distance below", {-10, -5}, {10, 0}, 0, 0.5f, 0.75f},
    {"a fade distance below", {-10, -10}, {10, 0}, 0, 1, 0.75f},
    {"further below", {-10, -30}, {10, 0}, 0, 1, 0.75f},
    {"above the base", {-10, 30}, {10, 0}, 0, 0, 0.75f},
    {"both faded out", {-10, -10}, {10, -10}, 0, 1, 0},
    {"both half faded", {-10, -5}, {10, -5}, 0, 0.5f, 0.75f},
    {"both three quarters faded", {-10, -7.5f}, {10, -7.5f}, 0, 0.75f, 0.375f},
    {"outside by a quarter of the span", {-10, 0}, {10, 0}, 15, 0, 0.375f},
    {"outside by half the span", {-10, 0}, {10, 0}, -20, 0, 0},
    {"feet at one x, centre there", {4, 0}, {4, 0}, 4, 0, 0.75f},
    {"feet at one x, centre beside", {4, 0}, {4, 0}, 30, 0, 0.75f},
    {"feet at one x, lifted", {4, -10}, {4, -10}, 30, 1, 0},
  };
  // Both feet use script joint 1 with offset 0, so each foot's base is the centre's height, 0. The
  // fade distance is 10.
  Run("blob:setFootBlobParameters(true, 1, 0) blob:setFootBlobParameters(false, 1, 0)"
      "blob:setFootBlobFadeDistance(10)");
  for (const Case& c : cases) {
    USVec3D feet[2] = {At(c.foot0[0], c.foot0[1]), At(c.foot1[0], c.foot1[1])};
    // For each foot the uniforms hold its x, its base height and its lift. A foot 5 below its base
    // with fade distance 10 has lift 0.5; lift stays at 1 further down and is 0 above the base.
    KXShadowBlob::Uniforms u = mBlob->ComputeUniforms(At(c.centerX, 0), feet, 1.0f);
    EXPECT_FLOAT_EQ(u.mFoot[0][0], c.foot0[0]) << c.name;
    EXPECT_FLOAT_EQ(u.mFoot[0][1], 0.0f) << c.name;
    EXPECT_FLOAT_EQ(u.mFoot[0][2], c.lift0) << c.name;
    EXPECT_FLOAT_EQ(u.mIntensity[0], 1.0f) << c.name;
    // The expected centre values are 0.75 when nothing dims it. They halve to 0.375 when both feet
    // are three quarters lifted, or when the centre is a quarter of the feet's span outside them.
    // They drop to 0 when both feet are fully lifted or the centre is half a span outside. With
    // both feet at one x there is no span, so only lift dims the centre.
    EXPECT_FLOAT_EQ(u.mIntensity[1], c.centre) << c.name;
    // The case of both feet at one x leaves no span to divide by, so the intensity must stay
    // finite.
    EXPECT_TRUE(std::isfinite(u.mIntensity[1])) << c.name;
  }
}

TEST_F(KXShadowBlobTest, OffsetsScaleWithTheStretchAndModulationCanBeOff) {
  Run("blob:setCenterBlobOffset(-3) blob:setFootBlobParameters(true, 1, -4) blob:setShadowIntensity(0.5, 0.8)"
      "blob:modulateCenterIntensity(false)");
  // Both feet far below their bases and the centre far outside: only modulation would dim it.
  USVec3D feet[2] = {At(0, -500), At(1, -500)};
  // A stretch of 2.5 scales every offset. The centre is at 20 − 3 x 2.5 = 12.5 and the first
  // foot's base at 20 − 4 x 2.5 = 10.
  KXShadowBlob::Uniforms u = mBlob->ComputeUniforms(At(100, 20), feet, 2.5f);
  EXPECT_FLOAT_EQ(u.mCenter[0], 100.0f);
  EXPECT_FLOAT_EQ(u.mCenter[1], 20.0f - 3.0f * 2.5f);
  EXPECT_FLOAT_EQ(u.mFoot[0][1], 20.0f - 4.0f * 2.5f);
  EXPECT_FLOAT_EQ(u.mFoot[1][1], 20.0f - 20.0f * 2.5f) << "the second foot keeps its offset of -20";
  // With modulation off, the set intensities pass through unchanged, although lifted feet and an
  // outside centre would otherwise dim them.
  EXPECT_FLOAT_EQ(u.mIntensity[0], 0.5f);
  EXPECT_FLOAT_EQ(u.mIntensity[1], 0.8f);
}

// A fade distance of 0 would divide by zero: the foot is grounded at or above its base, else faded.
TEST_F(KXShadowBlobTest, NoFadeDistanceSwitchesTheFootAtItsBase) {
  Run("blob:setFootBlobParameters(true, 1, 0) blob:setFootBlobFadeDistance(0)");
  // Heights 0 and 1 are at or above the base, so the lift is 0; −0.01 is below it, so the lift is
  // 1.
  for (float y : {0.0f, 1.0f, -0.01f}) {
    USVec3D feet[2] = {At(0, y), At(0, 0)};
    EXPECT_FLOAT_EQ(mBlob->ComputeUniforms(At(0, 0), feet, 1.0f).mFoot[0][2], y < 0.0f ? 1.0f : 0.0f) << y;
  }
}

// The pivot and joints come into the blob's space; a joint the rig lacks leaves the foot at the centre.
TEST_F(KXShadowBlobTest, FeetAreTheMeshJointsInTheBlobsSpace) {
  // Joint 1, "foot", is at (30, −5, 0) under the root. The subset names it as dominant.
  LoadRig("rig", R"({"joints": [{"name": "root"}, {"name": "foot", "loc": [30, -5, 0], "parent": 0}],
    "meshes": [{"attrs": [[3, 3]], "vertex_count": 3,
                "subsets": [{"name": "s", "dominant": 1, "max": [1, 1, 0], "indices": [0, 1, 2]}]}]})");
  // Script joint 2 is rig joint 1, the foot. Script joint 9 is rig joint 8, which this two-joint
  // rig lacks.
  Run("c = KXAnimController.new() c:initJointHierarchy(rig) m = KXDynamicMesh.new() m:setAnimController(c)"
      "m:setRigData(rig) m:setEntityPivot(12, 7, 0) blob:setDynMesh(m) blob:setLoc(10, 0)"
      "blob:setFootBlobParameters(true, 2, 0) blob:setFootBlobParameters(false, 9, 0) blob:forceUpdate()");
  USVec3D center;
  USVec3D feet[2];
  mBlob->ComputeLocalPositions(*Global<KXDynamicMesh>("m"), center, feet);
  // The pivot (12, 7) less the blob's location (10, 0) gives the centre (2, 7). The foot joint at
  // (30, −5) less the same location gives (20, −5).
  EXPECT_FLOAT_EQ(center.mX, 2.0f);
  EXPECT_FLOAT_EQ(center.mY, 7.0f);
  EXPECT_FLOAT_EQ(feet[0].mX, 20.0f);
  EXPECT_FLOAT_EQ(feet[0].mY, -5.0f);
  EXPECT_FLOAT_EQ(feet[1].mX, center.mX) << "joint 8 is not in the rig";
  EXPECT_FLOAT_EQ(feet[1].mY, center.mY);
}

// Without a mesh the disc draws at its own transform, unscaled.
TEST_F(KXShadowBlobTest, WithoutAMeshTheFanDrawsOnceAtItsOwnTransform) {
  RIRAGfxDevice::Get()->DetectGfxContext();
  // Tesselation 6 gives 7 fan vertices, drawn as one triangle fan starting at vertex 0.
  Run("blob:setTesselation(6) blob:setLoc(5, 6) blob:setScl(2, 3) blob:setName('hero') blob:forceUpdate()");
  mBlob->Draw(-1);
  EXPECT_EQ(mGL.Take("DrawArrays"), std::vector<std::string>{GLRecorder::Call("DrawArrays", GL_TRIANGLE_FAN, 0, 7)});
  EXPECT_STREQ(RIRAGfxDevice::Get()->GetDrawLabel(), "KXShadowBlob::Draw");
  EXPECT_STREQ(RIRAGfxDevice::Get()->GetDrawSubLabel(), "hero") << "the blob's name";
  const USMatrix4x4& world = RIRAGfxDevice::Get()->GetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM);
  // The world matrix carries the blob's scale (2, 3) on its diagonal and its location (5, 6) in
  // elements 12 and 13.
  EXPECT_FLOAT_EQ(world.m[0], 2.0f);
  EXPECT_FLOAT_EQ(world.m[5], 3.0f);
  EXPECT_FLOAT_EQ(world.m[12], 5.0f);
  EXPECT_FLOAT_EQ(world.m[13], 6.0f);
  Run("blob:setVisible(false)");
  // Once hidden, the blob records no draw at all.
  mBlob->Draw(-1);
  EXPECT_TRUE(mGL.Take("DrawArrays").empty());
}

}  // namespace
