/*
 * Checks the value types behind the geometry code: rects and their camera fitting operations,
 * axis-aligned boxes, prisms, 3D quads, 2D and 3D planes, and the distance functions that snap
 * tiny results. Most cases compare against hand-computed bounds, with zero tolerance where the
 * arithmetic is exact. Expected rects are written with the Rect helper as an x range followed by a
 * y range. Plane distance is the normal dotted with the point plus mDist, with the normal kept at
 * whatever length it was given.
 */
#include <cmath>

#include "MathsTestSupport.h"
#include "USBox.h"
#include "USDistance.h"
#include "USPlane.h"
#include "USPrism.h"
#include "USQuad3D.h"

namespace {

const float PI = 3.14159265f;

USBox Box(const USVec3D& min, const USVec3D& max) { return USBox{min, max}; }

TEST(USRect, KeepsCornerOrderUntilBlessed) {
  USRect rect;
  // Init takes corners as (x0, y0, x1, y1) and keeps them unsorted, so x runs 10 to 0 and y 20 to
  // 5 until Bless puts each range in increasing order.
  rect.Init(10, 20, 0, 5);
  EXPECT_TRUE(RectNear(rect, Rect(10, 0, 20, 5), 0));
  rect.Bless();
  EXPECT_TRUE(RectNear(rect, Rect(0, 10, 5, 20), 0));
}

TEST(USRect, Grows) {
  USRect rect = Rect(0, 1, 0, 1);
  // GrowByPoint widens only the sides the point lies beyond: x reaches 2 and y reaches -1. Grow
  // then takes the union with the second rect.
  rect.GrowByPoint(V2(2, -1));
  EXPECT_TRUE(RectNear(rect, Rect(0, 2, -1, 1), 0));
  rect.Grow(Rect(-3, 0.5f, 0, 4));
  EXPECT_TRUE(RectNear(rect, Rect(-3, 2, -1, 4), 0));
}

// The fitting operations of a 2D camera: what each does to a rect "other".
TEST(USRect, FitsOneRectIntoAnother) {
  // Each operation is called on the const mThis and writes its result into other, so only other is
  // checked.
  enum Op { CLIP, CONSTRAIN, CONSTRAIN_WITH_ASPECT, GROW_TO_ASPECT };
  // CONSTRAIN slides (80, 130, 90, 140) back by 30 and 40. GROW_TO_ASPECT widens 20 x 20 to 40 x
  // 20 about its centre, deepens 40 x 10 to 40 x 20, and turns the zero-width (0, 0, 0, 10) into
  // (-10, 10, 0, 10). A point, or a zero-width this under CONSTRAIN_WITH_ASPECT, gives all zeros.
  const struct {
    Op mOp;
    USRect mThis;
    USRect mOther;
    USRect mExpected;
  } kCases[] = {
    {CLIP, Rect(0, 100, 0, 100), Rect(-20, 30, 50, 150), Rect(0, 30, 50, 100)},
    // Too small on both axes: slid in across the edge it sticks out of.
    {CONSTRAIN, Rect(0, 100, 0, 100), Rect(-45, 5, 25, 75), Rect(0, 50, 25, 75)},
    {CONSTRAIN, Rect(0, 100, 0, 100), Rect(80, 130, 90, 140), Rect(50, 100, 50, 100)},
    // As wide as this rect or wider: centred on that axis.
    {CONSTRAIN, Rect(0, 100, 0, 100), Rect(-70, 130, 0, 20), Rect(-50, 150, 0, 20)},
    {CONSTRAIN_WITH_ASPECT, Rect(0, 100, 0, 100), Rect(-45, 5, 25, 75), Rect(0, 50, 25, 75)},
    // 200 x 100 into 100 x 100: cut to 100 x 50, aspect kept, then slid in.
    {CONSTRAIN_WITH_ASPECT, Rect(0, 100, 0, 100), Rect(-120, 80, 60, 160), Rect(0, 100, 50, 100)},
    {CONSTRAIN_WITH_ASPECT, Rect(0, 100, 0, 100), Rect(-10, 10, -100, 100), Rect(0, 10, 0, 100)},
    {CONSTRAIN_WITH_ASPECT, Rect(0, 0, 0, 100), Rect(1, 2, 3, 4), Rect(0, 0, 0, 0)},
    // The smallest rect of other's aspect (2) that holds this one.
    {GROW_TO_ASPECT, Rect(-10, 10, -5, 5), Rect(0, 200, 0, 100), Rect(-10, 10, -5, 5)},
    {GROW_TO_ASPECT, Rect(-10, 10, -10, 10), Rect(0, 200, 0, 100), Rect(-20, 20, -10, 10)},
    {GROW_TO_ASPECT, Rect(-20, 20, -5, 5), Rect(0, 200, 0, 100), Rect(-20, 20, -10, 10)},
    {GROW_TO_ASPECT, Rect(0, 0, 0, 10), Rect(0, 200, 0, 100), Rect(-10, 10, 0, 10)},
    {GROW_TO_ASPECT, Rect(0, 20, 5, 5), Rect(0, 200, 0, 100), Rect(0, 20, 0, 10)},
    {GROW_TO_ASPECT, Rect(3, 3, 4, 4), Rect(0, 200, 0, 100), Rect(0, 0, 0, 0)},
  };
  // As a worked case, ConstrainWithAspect cuts the 20 x 200 rect (-10, 10, -100, 100) to 10 x 100,
  // keeping its 1 to 10 aspect, and then slides it in to (0, 10, 0, 100).
  for (const auto& c : kCases) {
    USRect other = c.mOther;
    switch (c.mOp) {
      case CLIP: c.mThis.Clip(other); break;
      case CONSTRAIN: c.mThis.Constrain(other); break;
      case CONSTRAIN_WITH_ASPECT: c.mThis.ConstrainWithAspect(other); break;
      case GROW_TO_ASPECT: c.mThis.GrowToAspect(other); break;
    }
    // The case index in the message comes from pointer subtraction within kCases.
    EXPECT_TRUE(RectNear(other, c.mExpected, 1e-4f)) << "case " << (&c - kCases);
  }
}

TEST(USMatrix4x4, RotatesAndBoundsRects) {
  USMatrix4x4 rotation;
  // A quarter turn about z maps the 2 x 1 rect at the origin to x from -1 to 0 and y from 0 to 2.
  // TransformRect returns the bounds of the turned rect.
  rotation.RotateZ(PI / 2);
  USRect rect = Rect(0, 2, 0, 1);
  rotation.TransformRect(rect);
  EXPECT_TRUE(RectNear(rect, Rect(-1, 0, 0, 2), 1e-5f));
  USMatrix4x4 scale;
  scale.Scale(2, 3, 4);
  // m[12] carries the x translation. So x from -1 to 1 scales to -2..2 and shifts to 3..7, while y
  // only scales to -3..3.
  scale.m[12] = 5;
  rect = Rect(-1, 1, -1, 1);
  scale.TransformRect(rect);
  EXPECT_TRUE(RectNear(rect, Rect(3, 7, -3, 3), 0));
}

TEST(USBox, InitTakesEdgesNotCorners) {
  USBox box;
  // Arguments here go x min, y max, x max, y min, z min, z max: 1 and 3 set x, 4 and 2 set y, and
  // 5 and 6 set z. When the edges are given reversed, Bless sorts them.
  box.Init(1, 4, 3, 2, 5, 6);
  EXPECT_TRUE(VecNear(box.mMin, V3(1, 2, 5), 0));
  EXPECT_TRUE(VecNear(box.mMax, V3(3, 4, 6), 0));
  box.Init(3, 2, 1, 4, 6, 5);
  box.Bless();
  EXPECT_TRUE(VecNear(box.mMin, V3(1, 2, 5), 0));
  EXPECT_TRUE(VecNear(box.mMax, V3(3, 4, 6), 0));
}

TEST(USBox, FacesCountForContainsAndOverlap) {
  // Contains and Overlap include the faces: a point at x = 1 and a box starting at x = 1 both
  // count, while 1.001 and 1.01 do not.
  const USBox box = Box(V3(0, 0, 0), V3(1, 1, 1));
  const struct {
    USVec3D point;
    bool inside;
  } points[] = {{V3(0.5f, 0.5f, 0.5f), true},
                {V3(1, 0.5f, 0.5f), true},
                {V3(0, 0, 0), true},
                {V3(1.001f, 0.5f, 0.5f), false},
                {V3(0.5f, 0.5f, -0.1f), false}};
  for (const auto& p : points) EXPECT_EQ(box.Contains(p.point), p.inside) << p.point.mX << ", " << p.point.mZ;

  EXPECT_TRUE(box.Overlap(Box(V3(1, 0, 0), V3(2, 1, 1))));
  EXPECT_FALSE(box.Overlap(Box(V3(1.01f, 0, 0), V3(2, 1, 1))));
  EXPECT_FALSE(box.Overlap(Box(V3(0, 0, 2), V3(1, 1, 3))));
}

TEST(USBox, PlaneSelectorPicksTheAxes) {
  // PLANE_YZ puts z on the rect's x range and y on its y range, which reads 3..6 and 2..5. The
  // unknown selector 7 falls back to XY.
  const USBox box = Box(V3(1, 2, 3), V3(4, 5, 6));
  const struct {
    int plane;
    USRect rect;
  } cases[] = {{USBox::PLANE_XY, Rect(1, 4, 2, 5)},
               {USBox::PLANE_XZ, Rect(1, 4, 3, 6)},
               {USBox::PLANE_YZ, Rect(3, 6, 2, 5)},
               {7, Rect(1, 4, 2, 5)}};
  for (const auto& c : cases) {
    USRect rect;
    box.GetRect(rect, c.plane);
    EXPECT_TRUE(RectNear(rect, c.rect, 0)) << c.plane;
  }

  // Outside on z only: the XY tests ignore it, the others do not.
  const USVec3D point = V3(2, 3, 10);
  EXPECT_TRUE(box.ContainsInPlane(point, USBox::PLANE_XY));
  EXPECT_FALSE(box.ContainsInPlane(point, USBox::PLANE_XZ));
  EXPECT_FALSE(box.ContainsInPlane(point, USBox::PLANE_YZ));
  const USBox above = Box(V3(1, 2, 20), V3(4, 5, 30));
  EXPECT_TRUE(box.OverlapInPlane(above, USBox::PLANE_XY));
  EXPECT_FALSE(box.OverlapInPlane(above, USBox::PLANE_XZ));
}

TEST(USBox, TransformGivesTheExactBoundsOfTheTurnedBox) {
  USBox box = Box(V3(-1, -1, 0), V3(1, 1, 0));
  // Turning the flat 2 x 2 square by 45 degrees moves its corners onto the axes at distance √2, so
  // the new bounds are ±√2.
  box.Transform(RotationZ(PI / 4));
  const float r = std::sqrt(2.0f);
  EXPECT_TRUE(VecNear(box.mMin, V3(-r, -r, 0), 1e-5f));
  EXPECT_TRUE(VecNear(box.mMax, V3(r, r, 0), 1e-5f));

  USBox moved = Box(V3(0, 0, 0), V3(1, 2, 3));
  // As the expected bounds show, Srt here scales x by -2 and translates it by 10. So x from 0 to 1
  // maps to 10 down to 8 and is stored as 8 to 10.
  moved.Transform(Srt(-2, 1, 1, 0, 0, 0, 10, 0, 0));
  EXPECT_TRUE(VecNear(moved.mMin, V3(8, 0, 0)));
  EXPECT_TRUE(VecNear(moved.mMax, V3(10, 2, 3)));

  USMatrix4x4 m = Identity4x4();
  m.m[12] = 1;
  m.m[0] = -1;
  USBox byMatrix = Box(V3(0, 0, 0), V3(1, 2, 3));
  // Negating x and adding 1 maps the range 0..1 onto itself, so the bounds come back unchanged and
  // in order.
  byMatrix.TransformByMatrix(m);
  EXPECT_TRUE(VecNear(byMatrix.mMin, V3(0, 0, 0)));
  EXPECT_TRUE(VecNear(byMatrix.mMax, V3(1, 2, 3)));
}

TEST(USBox, FittingMapsOntoTheTargetAndKeepsFlatAxes) {
  const USBox own = Box(V3(1, 0, 5), V3(1, 2, 7));
  const USBox target = Box(V3(10, 10, 0), V3(20, 14, 1));
  USVec3D offset, scale;
  // The result satisfies own × scale + offset = target. For y, 0..2 to 10..14 gives scale 2 and
  // offset 10. For z, 5..7 to 0..1 gives 0.5 and 0 - 5 × 0.5 = -2.5. The flat x axis keeps scale 1
  // with offset 10 - 1 = 9.
  own.GetFitting(target, offset, scale);
  EXPECT_TRUE(VecNear(scale, V3(1, 2, 0.5f)));
  EXPECT_TRUE(VecNear(offset, V3(9, 10, -2.5f)));
}

TEST(USBox, MeasuresAndReshapes) {
  USBox box = Box(V3(-1, -2, -3), V3(3, 2, 1));
  // The half sizes are 2 on each axis, so the volume is 4 x 4 x 4 = 64 and the radius is the half
  // diagonal √(4 + 4 + 4) = √12. The largest absolute corner component is 3.
  EXPECT_TRUE(VecNear(box.GetCenter(), V3(1, 0, -1)));
  EXPECT_FLOAT_EQ(box.GetVolume(), 64.0f);
  EXPECT_FLOAT_EQ(box.GetRadius(), std::sqrt(12.0f));
  EXPECT_FLOAT_EQ(box.GetMaxAbsComponent(), 3.0f);
  EXPECT_FALSE(box.IsPoint());

  box.Clip(Box(V3(0, 0, 0), V3(10, 1, 10)));
  EXPECT_TRUE(VecNear(box.mMin, V3(0, 0, 0), 0));
  EXPECT_TRUE(VecNear(box.mMax, V3(3, 1, 1), 0));

  // Starting from (0,0,0)-(3,1,1), Inflate 1 gives (-1,-1,-1)-(4,2,2), Offset gives
  // (0,0,0)-(5,3,3), ScaleByVec gives (0,0,0)-(5,6,9), and Scale 2 gives (0,0,0)-(10,12,18).
  box.Inflate(1);
  box.Offset(V3(1, 1, 1));
  box.ScaleByVec(V3(1, 2, 3));
  box.Scale(2);
  EXPECT_TRUE(VecNear(box.mMin, V3(0, 0, 0), 0));
  EXPECT_TRUE(VecNear(box.mMax, V3(10, 12, 18), 0));

  box.InitToPoint(V3(1, 1, 1));
  EXPECT_TRUE(box.IsPoint());
  // Growing the point (1,1,1) by (-1,2,1) and then by the thin box spanning z 5 to 6 pulls the y
  // min down to 0 and the z max up to 6.
  box.GrowByPoint(V3(-1, 2, 1));
  box.GrowByBox(Box(V3(0, 0, 5), V3(0, 0, 6)));
  EXPECT_TRUE(VecNear(box.mMin, V3(-1, 0, 1), 0));
  EXPECT_TRUE(VecNear(box.mMax, V3(1, 2, 6), 0));
}

TEST(USPrism, BoundsCoverEveryCorner) {
  USPrism prism;
  prism.mLoc = V3(0, 0, 0);
  prism.mXAxis = V3(2, -1, 0);
  prism.mYAxis = V3(-1, 3, 0);
  prism.mZAxis = V3(0, 0, -4);
  USBox viaCorners, viaEdges;
  // Corners are mLoc plus any sum of the axes, so x ranges over -1..2, y over -1..3 and z over
  // -4..0. Both bounding methods must agree, and the centre is mLoc plus half of each axis.
  prism.GetAABB(viaCorners);
  viaEdges.InitFromPrism(prism);
  EXPECT_TRUE(VecNear(viaCorners.mMin, V3(-1, -1, -4), 0));
  EXPECT_TRUE(VecNear(viaCorners.mMax, V3(2, 3, 0), 0));
  EXPECT_TRUE(VecNear(viaEdges.mMin, viaCorners.mMin, 0));
  EXPECT_TRUE(VecNear(viaEdges.mMax, viaCorners.mMax, 0));
  EXPECT_TRUE(VecNear(prism.GetCenter(), V3(0.5f, 1, -2)));
}

TEST(USQuad3D, BuildsOnEachPlaneAndReportsItsPlane) {
  const USRect rect = Rect(1, 3, 2, 5);
  const struct {
    void (USQuad3D::*init)(const USRect&, float);
    USVec3D min, max, normal;
  } cases[] = {
      {&USQuad3D::InitXY, V3(1, 2, 7), V3(3, 5, 7), V3(0, 0, 1)},
      {&USQuad3D::InitXZ, V3(1, 7, 2), V3(3, 7, 5), V3(0, -1, 0)},
      {&USQuad3D::InitZY, V3(7, 2, 1), V3(7, 5, 3), V3(-1, 0, 0)},
  };
  for (const auto& c : cases) {
    USQuad3D quad;
    (quad.*c.init)(rect, 7);
    USBox box;
    quad.GetAABB(box);
    EXPECT_TRUE(VecNear(box.mMin, c.min, 0));
    EXPECT_TRUE(VecNear(box.mMax, c.max, 0));
    USPlane3D plane;
    quad.GetPlane(plane);
    EXPECT_TRUE(VecNear(plane.mNorm, c.normal));
    // The centre's distance to the quad's own plane must be exactly zero.
    EXPECT_EQ(USDistance::PointToPlane3D(quad.GetCenter(), plane), 0.0f);
  }
}

TEST(USPlane, NormalsAndDistances) {
  USPlane2D line;
  // A line built from two points running along +x gets normal (0, -1) and mDist 0, so (0, 1), to
  // the left of that direction, is at -1.
  line.Init(V2(0, 0), V2(1, 0));
  EXPECT_TRUE(VecNear(line.mNorm, V2(0, -1), 0));
  EXPECT_EQ(line.mDist, 0.0f);
  EXPECT_FLOAT_EQ(USDistance::PointToPlane2D(V2(0, 1), line), -1.0f);

  USPlane3D plane;
  // Three points on z = 2 give normal +z and mDist -2, so (5, 5, 5) is at 5 - 2 = 3. Flip negates
  // the result.
  plane.InitFromPoints(V3(0, 0, 2), V3(1, 0, 2), V3(0, 1, 2));
  EXPECT_TRUE(VecNear(plane.mNorm, V3(0, 0, 1), 0));
  EXPECT_FLOAT_EQ(USDistance::PointToPlane3D(V3(5, 5, 5), plane), 3.0f);
  plane.Flip();
  EXPECT_FLOAT_EQ(USDistance::PointToPlane3D(V3(5, 5, 5), plane), -3.0f);

  plane.Init(V3(0, 0, 1), V3(0, 0, 2));
  // The point (0, 0, 1) with normal (0, 0, 2) gives mDist -(2 × 1) = -2, so the origin reads -2
  // rather than -1.
  EXPECT_FLOAT_EQ(USDistance::PointToPlane3D(V3(0, 0, 0), plane), -2.0f) << "the normal is kept unnormalised";
}

TEST(USDistance, TinyResultsSnapToZero) {
  USPlane3D plane;
  plane.Init(V3(0, 0, 0), V3(0, 0, 1));
  const struct {
    float z, expected;
  } cases[] = {{0.0000005f, 0.0f}, {-0.0000009f, 0.0f}, {0.000002f, 0.000002f}};
  // Distances of 0.0000005 and -0.0000009 come back as exactly zero, while 0.000002 is kept.
  for (const auto& c : cases) EXPECT_EQ(USDistance::PointToPlane3D(V3(0, 0, c.z), plane), c.expected) << c.z;

  // PointToPoint3D snaps the same way, while 3-4-5 gives 5 and (1, 2, 2) gives a squared distance
  // of 9.
  EXPECT_EQ(USDistance::PointToPoint3D(V3(1, 1, 1), V3(1, 1, 1.0000005f)), 0.0f);
  EXPECT_EQ(USDistance::PointToPoint2D(V2(0, 0), V2(3, 4)), 5.0f);
  EXPECT_EQ(USDistance::PointToPointSqrd3D(V3(0, 0, 0), V3(1, 2, 2)), 9.0f);
  EXPECT_GT(USDistance::PointToPointSqrd2D(V2(0, 0), V2(0.0000005f, 0)), 0.0f)
      << "squared distances are not snapped";
}

TEST(USDistance, SnapToPlaneMovesAlongTheNormal) {
  USPlane2D line;
  line.Init(V2(0, 0), V2(1, 0));
  USVec2D near = V2(3, 0.0000005f);
  // A point already within snapping range returns 0 and is not moved.
  EXPECT_EQ(USDistance::SnapToPlane2D(near, line), 0.0f);
  EXPECT_EQ(near.mY, 0.0000005f);

  USVec2D far = V2(3, -2);
  // (3, -2) is 2 on the normal's side of the line. It is moved back along the normal onto y = 0,
  // and the distance before the move is returned.
  EXPECT_FLOAT_EQ(USDistance::SnapToPlane2D(far, line), 2.0f);
  EXPECT_TRUE(VecNear(far, V2(3, 0)));

  USPlane3D plane;
  plane.Init(V3(0, 0, 1), V3(0, 0, 1));
  USVec3D point = V3(4, 5, 7);
  // z = 7 is 6 above the plane z = 1, so the point drops to (4, 5, 1).
  EXPECT_FLOAT_EQ(USDistance::SnapToPlane3D(point, plane), 6.0f);
  EXPECT_TRUE(VecNear(point, V3(4, 5, 1)));
}

}  // namespace
