/*
 * Tests the four-corner quad against rects, points, segments and other quads. QuadOf builds a quad
 * from a rect, and results are compared with the VecNear and RectNear helpers. A rect quad starts
 * at its top-left corner and runs clockwise. Containment and overlap are checked for both that
 * winding and the reversed one, since edge points count differently.
 */
#include "MathsTestSupport.h"
#include "USAffine2D.h"
#include "USMatrix3x3.h"
#include "USPlane.h"
#include "USQuad.h"

namespace {

USQuad QuadOf(const USRect& rect) {
  USQuad quad;
  quad.Init(rect);
  return quad;
}

TEST(USQuad, BuiltFromARectStartsTopLeftAndRunsClockwise) {
  // Rect takes xMin, xMax, yMin, yMax, so this is the 2 by 1 rect with a corner at the origin.
  const USQuad quad = QuadOf(Rect(0, 2, 0, 1));
  const USVec2D corners[4] = {V2(0, 1), V2(2, 1), V2(2, 0), V2(0, 0)};
  for (uint32_t i = 0; i < 4; ++i) {
    USVec2D corner;
    // Index i + 4 must read corner i, so vertex indices past 3 wrap round.
    quad.GetVtx(corner, i + 4);
    EXPECT_TRUE(VecNear(corner, corners[i], 0)) << i;
  }
  USRect bounds;
  quad.GetBounds(bounds);
  EXPECT_TRUE(RectNear(bounds, Rect(0, 2, 0, 1), 0));

  USPlane2D top;
  quad.GetEdgePlane(top, 0);
  EXPECT_TRUE(VecNear(top.mNorm, V2(0, 1), 0));
  // Edge 0 is the top edge, facing up with distance -1; edge 3 is the left edge, facing left.
  EXPECT_FLOAT_EQ(top.mDist, -1.0f);
  USPlane2D left;
  quad.GetEdgePlane(left, 3);
  EXPECT_TRUE(VecNear(left.mNorm, V2(-1, 0), 0));
}

TEST(USQuad, EdgesCountAsInsideOnlyForClockwiseQuads) {
  USQuad clockwise = QuadOf(Rect(0, 2, 0, 1));
  USQuad counter = clockwise;
  // The reversed copy runs counter-clockwise; it still holds interior points but no longer counts
  // edge or corner points inside.
  counter.ReverseWinding();
  const struct {
    float x, y;
    bool inClockwise, inCounter;
  } cases[] = {
      {1, 0.5f, true, true},    // inside
      {0, 0.5f, true, false},   // on an edge
      {0, 0, true, false},      // a corner
      {3, 0.5f, false, false},  // outside
      {1, -0.01f, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clockwise.Contains(c.x, c.y), c.inClockwise) << c.x << ", " << c.y;
    EXPECT_EQ(counter.Contains(c.x, c.y), c.inCounter) << c.x << ", " << c.y;
  }
}

TEST(USQuad, OverlapRectCountsTouching) {
  const USQuad quad = QuadOf(Rect(0, 2, 0, 1));
  const struct {
    USRect rect;
    bool overlaps;
  } cases[] = {
      {Rect(2, 3, 0, 1), true},      // shares the right edge
      {Rect(1, 5, 0.5f, 4), true},   // overlaps a corner
      {Rect(2.1f, 3, 0, 1), false},  // wholly to the right
      {Rect(-3, -0.1f, 0, 1), false}, {Rect(0, 2, 1.5f, 3), false}, {Rect(0, 2, -3, -1), false},
  };
  // Touching counts as overlap: a rect starting at x = 2 shares the right edge, one starting at
  // 2.1 does not.
  for (const auto& c : cases)
    EXPECT_EQ(quad.OverlapRect(c.rect), c.overlaps) << c.rect.mXMin << ", " << c.rect.mYMin;
}

TEST(USQuad, SegmentsCrossIncludingTheirEnds) {
  USVec2D p = V2(-7, -7);
  // Collinear overlapping segments report no crossing, and each failed call leaves p at its seed
  // (-7, -7).
  EXPECT_FALSE(USQuad::IntersectSegments(V2(0, 0), V2(2, 0), V2(1, 0), V2(3, 0), p)) << "collinear";
  EXPECT_FALSE(USQuad::IntersectSegments(V2(0, 0), V2(2, 0), V2(0, 1), V2(2, 1), p)) << "parallel";
  EXPECT_FALSE(USQuad::IntersectSegments(V2(0, 0), V2(2, 0), V2(3, -1), V2(3, 1), p)) << "beyond the end";
  EXPECT_TRUE(VecNear(p, V2(-7, -7), 0));
  // Segments that meet only at an endpoint still cross, with p set to that endpoint.
  EXPECT_TRUE(USQuad::IntersectSegments(V2(0, 0), V2(2, 0), V2(2, 0), V2(5, 5), p));
  EXPECT_TRUE(VecNear(p, V2(2, 0)));
  EXPECT_TRUE(USQuad::IntersectSegments(V2(0, 0), V2(2, 2), V2(0, 2), V2(2, 0), p));
  EXPECT_TRUE(VecNear(p, V2(1, 1)));
}

TEST(USQuad, IntersectBoundsTheSharedPoints) {
  const USQuad unit = QuadOf(Rect(0, 1, 0, 1));
  const struct {
    USRect other;
    bool found;
    USRect expected;
  } cases[] = {
      {Rect(0, 1, 0, 1), true, Rect(0, 1, 0, 1)},  // equal squares: points repeat
      {Rect(0.5f, 2, 0.25f, 0.75f), true, Rect(0.5f, 1, 0.25f, 0.75f)},
      {Rect(5, 6, 5, 6), false, Rect(9, 9, 9, 9)},
  };
  for (const auto& c : cases) {
    USRect rect = Rect(9, 9, 9, 9);
    // IntersectRect reports whether the quads share points and writes their bounds; when nothing
    // is shared, rect keeps its seed of 9s.
    EXPECT_EQ(unit.IntersectRect(c.other, rect), c.found);
    EXPECT_TRUE(RectNear(rect, c.expected)) << c.other.mXMin;
  }

  USVec2D points[8];
  // The last argument caps how many points are written and counted; equal squares produce enough
  // repeated points to fill all eight.
  EXPECT_EQ(unit.GetIntersectionPoints(unit, points, 1), 1u);
  EXPECT_EQ(unit.GetIntersectionPoints(unit, points, 0), 0u);
  EXPECT_EQ(unit.GetIntersectionPoints(unit, points, 8), 8u);
}

TEST(USQuad, OverlapQuadTriesThisQuadsEdges) {
  const USQuad square = QuadOf(Rect(0, 2, 0, 2));
  USQuad diamond;
  // A diamond around (4, 4), clear of the square in every direction.
  diamond.mV[0] = V2(4, 5);
  diamond.mV[1] = V2(5, 4);
  diamond.mV[2] = V2(4, 3);
  diamond.mV[3] = V2(3, 4);
  USQuad counter = square;
  counter.ReverseWinding();

  const struct {
    USQuad other;
    bool overlaps;
  } cases[] = {
      {QuadOf(Rect(1, 3, 1, 3)), true},
      {QuadOf(Rect(2, 3, 0, 2)), true},  // touching
      {QuadOf(Rect(2.5f, 3, 0, 2)), false},
      {QuadOf(Rect(0, 2, -3, -0.5f)), false},
      {diamond, false},
      {counter, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(square.OverlapQuad(c.other), c.overlaps) << c.other.mV[0].mX << ", " << c.other.mV[0].mY;
    // Reversing the square's winding must not change any overlap result.
    EXPECT_EQ(counter.OverlapQuad(c.other), c.overlaps) << "reversed " << c.other.mV[0].mX;
  }

  // Off the square's corner, separated only along one of the diamond's own edges.
  USQuad nearCorner;
  nearCorner.mV[0] = V2(3, 4.2f);
  nearCorner.mV[1] = V2(4.2f, 3);
  nearCorner.mV[2] = V2(3, 1.8f);
  nearCorner.mV[3] = V2(1.8f, 3);
  // Only this quad's edges are tried as separating lines. None of the square's edges separates
  // nearCorner, but nearCorner's edge on x + y = 4.8 has the square's corner (2, 2) outside, so
  // the answer depends on which quad is asked.
  EXPECT_TRUE(square.OverlapQuad(nearCorner));
  EXPECT_FALSE(nearCorner.OverlapQuad(square));
}

TEST(USQuad, TransformsAgreeAcrossMatrixKinds) {
  const USQuad source = QuadOf(Rect(0, 2, 0, 1));
  USQuad byAffine = source;
  byAffine.Transform(Srt(2, 3, 1, 0, 0, 0, 5, 6, 99));
  USQuad by2D = source;
  // The affine and 3x3 forms here both hold scale (2, 3) followed by offset (5, 6), matching the
  // Scale and Offset calls.
  by2D.TransformAffine2D(USAffine2D{{2, 0, 0, 3, 5, 6}});
  USQuad by3x3 = source;
  by3x3.TransformMatrix3x3(USMatrix3x3{{2, 0, 0, 0, 3, 0, 5, 6, 1}});
  USQuad byParts = source;
  byParts.Scale(2, 3);
  byParts.Offset(5, 6);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(VecNear(by2D.mV[i], byAffine.mV[i], 0)) << i;
    EXPECT_TRUE(VecNear(by3x3.mV[i], byAffine.mV[i], 0)) << i;
    EXPECT_TRUE(VecNear(byParts.mV[i], byAffine.mV[i], 0)) << i;
  }
  // Corner 0 is (0, 1), which maps to (0 * 2 + 5, 1 * 3 + 6) = (5, 9).
  EXPECT_TRUE(VecNear(byAffine.mV[0], V2(5, 9), 0));
}

}  // namespace
