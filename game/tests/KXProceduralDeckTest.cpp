/*
 * Tests for two procedural decks: a curve deck built between two control-point transforms and
 * widened into a triangle strip, and a cone deck whose placement transform and mesh follow its
 * settings. Most tests set up objects in Lua through GameDataTest, fetch them from a Lua global,
 * then call the deck's C++ build or compute methods directly and check the numbers. The draw
 * fixture adds a GL recorder so that each deck's single draw call and device label can be checked.
 */
#include "GLRecorder.h"
#include "GameDataTest.h"
#include "KXBezierCurveDeck.h"
#include "KXConeDeck.h"
#include "RIRAGfxDevice.h"
#include "RIRAIndexBuffer.h"
#include "RIRAVertexBuffer.h"

#include <cmath>

namespace {

class KXProceduralDeckTest : public GameDataTest {
 protected:
  template <typename T>
  T* Global(const char* name) {
    // Pushes the global, reads it as a T, then pops it so the Lua stack is left as it was.
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  // A curve from (0, 0) to (length, 0); both ends keep the default angle, 90 degrees in their own frame.
  KXBezierCurveDeck* Curve(float length, const std::string& setup = "") {
    // The Lua helper places a transform at (x, y, 0) and forces its update before the curve reads
    // it. The setup text runs last, so it can change the curve's settings before the strip is
    // built.
    Run("local function at(x, y) local t = RIRATransform.new() t:setLoc(x, y, 0) t:forceUpdate() return t end "
        "curve = KXBezierCurveDeck.new() curve:setControlPointTransform(at(0, 0), true) "
        "curve:setControlPointTransform(at(" +
        std::to_string(length) + ", 0), false) " + setup);
    KXBezierCurveDeck* curve = Global<KXBezierCurveDeck>("curve");
    // Control points are refreshed before the strip is built, so the strip is made from the two
    // transforms just set.
    curve->UpdateControlPoints();
    curve->BuildStrip();
    return curve;
  }
};

void ExpectDirection(const USVec2D& v, float x, float y) {
  EXPECT_NEAR(v.mX, x, 1e-5f);
  EXPECT_NEAR(v.mY, y, 1e-5f);
}

TEST_F(KXProceduralDeckTest, OneSegmentCurveHasTwoVerticesAndAFourVertexStrip) {
  // With tesselation 0 there is one segment: two curve vertices, and two strip vertices for each
  // curve vertex, which gives 4.
  KXBezierCurveDeck* curve = Curve(100.0f, "curve:setTesselation(0)");
  EXPECT_EQ(curve->GetCurveVertices().size(), 2u);
  EXPECT_EQ(curve->GetStripVertices().size(), 4u);
}

// The default stiffness keeps each end's own direction; none blends it toward the line.
TEST_F(KXProceduralDeckTest, StiffnessChoosesBetweenTheEndsDirectionAndTheBlend) {
  KXBezierCurveDeck* stiff = Curve(5000.0f);
  ExpectDirection(stiff->GetCurveVertices().front().mTangent, 0.0f, 1.0f);
  // r = 0.5: the first end's direction (0, 1) goes halfway toward the line (1, 0).
  KXBezierCurveDeck* loose = Curve(5000.0f, "curve:setControlPointStiffness(0, true)");
  float half = std::sqrt(0.5f);
  // The tangent is unit length: halfway between (0, 1) and (1, 0), normalized, is (0.7071,
  // 0.7071).
  ExpectDirection(loose->GetCurveVertices().front().mTangent, half, half);
}

TEST_F(KXProceduralDeckTest, EqualLengthLimitsSwitchBetweenRelaxedAndStretched) {
  struct Case {
    float length;
    float thickness;
  } cases[] = {{150.0f, 10.0f}, {100.0f, 20.0f}, {50.0f, 20.0f}};
  for (const Case& c : cases) {
    KXBezierCurveDeck* curve = Curve(c.length, "curve:setLength(100, 100)");
    EXPECT_EQ(curve->GetCurrentThickness(), c.thickness) << c.length;
  }
}

// Half widths: the relaxed thickness at both ends, the current one in the middle.
TEST_F(KXProceduralDeckTest, StripIsRelaxedAtTheEndsAndCurrentInTheMiddle) {
  // At length 10000 the current thickness is 4, as the assert checks. Tesselation 2 gives three
  // curve vertices, so j runs from 0 to 2.
  KXBezierCurveDeck* curve = Curve(10000.0f, "curve:setTesselation(2) curve:setThickness(4, 12)");
  ASSERT_EQ(curve->GetCurrentThickness(), 4.0f);
  const auto& strip = curve->GetStripVertices();
  // Strip vertices 2j and 2j+1 are the two sides at curve vertex j, so their distance is twice the
  // half width: 2 x 12 = 24 at the ends and 2 x 4 = 8 in the middle.
  auto width = [&](uint32_t j) { return std::hypot(strip[2 * j].mX - strip[2 * j + 1].mX, strip[2 * j].mY - strip[2 * j + 1].mY); };
  EXPECT_NEAR(width(0), 24.0f, 1e-3f);
  EXPECT_NEAR(width(1), 8.0f, 1e-3f);
  EXPECT_NEAR(width(2), 24.0f, 1e-3f);
}

TEST_F(KXProceduralDeckTest, EndsAtOnePlaceGiveFiniteGeometry) {
  // Both ends sit at the origin, and stiffness 0 blends toward a line of zero length. Every strip
  // vertex must still be finite.
  KXBezierCurveDeck* curve = Curve(0.0f, "curve:setControlPointStiffness(0, true)");
  for (const auto& vertex : curve->GetStripVertices()) {
    EXPECT_TRUE(std::isfinite(vertex.mX) && std::isfinite(vertex.mY));
  }
}

TEST_F(KXProceduralDeckTest, ConeRunsAlongTheFirstZAxisOrToTheSecondTransform) {
  Run("first = RIRATransform.new() first:setLoc(1, 2, 3) first:setScl(2, 2, 2) first:forceUpdate() "
      "cone = KXConeDeck.new() cone:setTransform(first) cone:setRadius(0.5) cone:setLength(4)");
  KXConeDeck* cone = Global<KXConeDeck>("cone");
  USAffine3D along = cone->ComputeConeTransform();
  // The columns are side, up, axis and location. Radius 0.5 scales the first two and length 4
  // scales the axis. The first transform's scale of 2 does not appear; only its location (1, 2, 3)
  // does.
  const float alongZ[12] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 4, 1, 2, 3};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(along.m[i], alongZ[i], 1e-5f) << i;

  // Setting the second transform moves the far end to (7, 2, 3), six units along x from the first.
  Run("second = RIRATransform.new() second:setLoc(7, 2, 3) second:forceUpdate() cone:setTransform(second, false)");
  USAffine3D between = cone->ComputeConeTransform();
  // Side (0, 0, -1), up (0, 1, 0), axis (1, 0, 0), scaled by the radius, radius and distance.
  const float towardX[12] = {0, 0, -0.5f, 0, 0.5f, 0, 6, 0, 0, 1, 2, 3};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(between.m[i], towardX[i], 1e-5f) << i;
}

TEST_F(KXProceduralDeckTest, ConeMeshFollowsItsTesselation) {
  struct Case {
    uint32_t sides, rings;
    bool built;
    uint32_t vertices, indices;
  } cases[] = {
    {10, 3, true, 30, 108},
    {0, 0, true, 1, 0},
    {1000, 1000, false, 0, 0},
  };
  for (const Case& c : cases) {
    KXConeDeck cone;
    cone.SetTesselation(c.sides, c.rings);
    cone.BuildConeMesh();
    // This assert stops the test at the first case whose build result differs, labelled by its
    // side count.
    ASSERT_EQ(cone.GetVertexBuffer() != nullptr, c.built) << c.sides;
    if (!c.built) continue;
    EXPECT_EQ(cone.GetVertexBuffer()->GetVertexCount(), c.vertices);
    EXPECT_EQ(cone.GetIndexBuffer()->GetIndexCount(), c.indices);
  }
}

// The recorder outlives the context, whose end releases the decks' buffers.
class KXProceduralDeckDrawTest : public KXProceduralDeckTest {
 protected:
  GLRecorder mGL;
};

// Each deck draws in one call, which the device labels with the deck's draw.
TEST_F(KXProceduralDeckDrawTest, EachDeckDrawsOneLabelledCall) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // The device detects its context before any deck draws, so that the recorder sees the calls.
  device->DetectGfxContext();
  Curve(10.0f)->Draw(1);
  // The curve's strip draws unindexed through DrawArrays, while the cone's mesh below draws
  // indexed through DrawElements.
  EXPECT_EQ(mGL.Take("DrawArrays").size(), 1u);
  EXPECT_STREQ(device->GetDrawLabel(), "KXBezierCurveDeck::DrawIndex");

  // The cone has only its default settings.
  Run("cone = KXConeDeck.new()");
  Global<KXConeDeck>("cone")->Draw(1);
  EXPECT_EQ(mGL.Take("DrawElements").size(), 1u);
  EXPECT_STREQ(device->GetDrawLabel(), "KXConeDeck::DrawIndex");
}

}  // namespace
