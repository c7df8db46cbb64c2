/*
 * Checks USFrustum built from inverse view-projection matrices, and the USIntersect ray and shape
 * tests. The identity matrix yields the clip cube itself, which is box-shaped and culled by its
 * bounding box alone. A translated perspective camera yields a tapered volume that also tests its
 * six planes. Throughout, a point's signed distance to a plane is the normal dotted with the point
 * plus mDist, and every frustum corner has zero or negative distance to every plane. Ray
 * parameters count in lengths of the direction vector, so an unnormalised direction scales them.
 */
#include <cmath>

#include "MathsTestSupport.h"
#include "USBox.h"
#include "USDistance.h"
#include "USFrustum.h"
#include "USIntersect.h"
#include "USPlane.h"
#include "USPrism.h"
#include "USQuad3D.h"

namespace {

USBox Box(const USVec3D& min, const USVec3D& max) { return USBox{min, max}; }

// Init receives the inverse of the view-projection matrix, so the identity case gives back the
// clip-space cube unchanged.
USFrustum FrustumOf(const USMatrix4x4& invViewProj) {
  USFrustum frustum;
  frustum.Init(invViewProj);
  return frustum;
}

// A perspective camera standing away from the origin, at (50, 20, 30), looking down -z.
class PerspectiveFrustum : public ::testing::Test {
 protected:
  // The view is a bare translation, with negated offsets in m[12] to m[14], so the camera is
  // placed without turning. Init then gets the inverse of projection times view.
  void SetUp() override {
    USMatrix4x4 view = Identity4x4();
    view.m[12] = -50;
    view.m[13] = -20;
    view.m[14] = -30;
    USMatrix4x4 viewProj = Multiply4x4(Perspective(1.0f, 1.5f, 2.0f, 100.0f), view);
    mFrustum.Init(Inverse4x4(viewProj));
  }
  USFrustum mFrustum;
};

TEST(USFrustum, IdentityGivesTheClipCubeAndOutwardNormals) {
  const USFrustum frustum = FrustumOf(Identity4x4());
  // The cube spans -1 to 1 on each axis. Near corners sit at z = -1 and far corners at z = 1, as
  // NEAR_LT and FAR_LB show.
  EXPECT_TRUE(VecNear(frustum.mAABB.mMin, V3(-1, -1, -1)));
  EXPECT_TRUE(VecNear(frustum.mAABB.mMax, V3(1, 1, 1)));
  EXPECT_TRUE(VecNear(frustum.mPoints[USFrustum::NEAR_LT], V3(-1, 1, -1)));
  EXPECT_TRUE(VecNear(frustum.mPoints[USFrustum::FAR_LB], V3(-1, -1, 1)));

  const USVec3D normals[USFrustum::TOTAL_PLANES] = {V3(-1, 0, 0), V3(1, 0, 0),  V3(0, 1, 0),
                                                    V3(0, -1, 0), V3(0, 0, -1), V3(0, 0, 1)};
  // Each plane has a unit outward normal and mDist -1, so distance is zero on its own face. For
  // the right plane, x = 1 gives 1 - 1 = 0 and the centre gives -1.
  for (int i = 0; i < USFrustum::TOTAL_PLANES; ++i) {
    EXPECT_TRUE(VecNear(frustum.mPlanes[i].mNorm, normals[i])) << "plane " << i;
    EXPECT_FLOAT_EQ(frustum.mPlanes[i].mDist, -1.0f) << "plane " << i;
  }
  // The volume is 2 x 2 x 2 = 8, the same as its bounding box, and here mUsePlanes is expected to
  // be false.
  EXPECT_NEAR(frustum.GetVolume(), 8.0, 1e-5);
  EXPECT_FALSE(frustum.mUsePlanes);
}

// In call order the arguments are A, B, C, D, so the walk visits (0,0), (2,0), (2,3), (0,3) and
// encloses 2 x 3 = 6.
TEST(USFrustum, QuadAreaWalksDACB) {
  // Corners given so that D, A, C, B runs round a 2 x 3 rectangle.
  EXPECT_NEAR(USFrustum::GetQuadArea(V3(2, 0, 0), V3(0, 3, 0), V3(2, 3, 0), V3(0, 0, 0)), 6.0, 1e-6);
}

TEST(USFrustum, BoxShapedVolumeCullsByItsBoxAlone) {
  const USFrustum frustum = FrustumOf(Identity4x4());
  const struct {
    USBox box;
    bool culled;
  } cases[] = {
      {Box(V3(-0.5f, -0.5f, -0.5f), V3(0.5f, 0.5f, 0.5f)), false},
      {Box(V3(1, -0.5f, -0.5f), V3(2, 0.5f, 0.5f)), false},  // touches the right face
      {Box(V3(1.1f, -0.5f, -0.5f), V3(2, 0.5f, 0.5f)), true},
      {Box(V3(-5, -5, -5), V3(5, 5, 5)), false},
  };
  // The box cull counts touching as overlap: the box starting exactly at x = 1 is kept, and one
  // starting at 1.1 is culled. A box enclosing the whole cube is also kept.
  for (const auto& c : cases) EXPECT_EQ(frustum.Cull(c.box), c.culled) << c.box.mMin.mX;
  // The corner (1, 1, 1) itself is kept, while z = 1.01 lies just past the far face.
  EXPECT_FALSE(frustum.CullPoint(V3(1, 1, 1)));
  EXPECT_TRUE(frustum.CullPoint(V3(0, 0, 1.01f)));
}

TEST_F(PerspectiveFrustum, UsesItsPlanesWithNormalsPointingOut) {
  EXPECT_TRUE(mFrustum.mUsePlanes);
  // Here the tapered volume is below 95 percent of its bounding box's volume, and the planes are
  // in use.
  EXPECT_LT(mFrustum.GetVolume() / mFrustum.mAABB.GetVolume(), 0.95);

  // Every corner lies on or behind every plane.
  for (const USPlane3D& plane : mFrustum.mPlanes) {
    // A tolerance of 1e-3 is allowed because corners computed through the inverse matrix land on
    // their planes only up to rounding.
    for (const USVec3D& corner : mFrustum.mPoints)
      EXPECT_LE(USDistance::PointToPlane3D(corner, plane), 1e-3f);
  }
  // The camera looks down -z, so the near plane's outward normal points back towards +z and the
  // far plane's towards -z.
  EXPECT_NEAR(mFrustum.mPlanes[USFrustum::NEAR_PLANE].mNorm.mZ, 1.0f, 1e-5f);
  EXPECT_NEAR(mFrustum.mPlanes[USFrustum::FAR_PLANE].mNorm.mZ, -1.0f, 1e-5f);
}

TEST_F(PerspectiveFrustum, CullsWhatLiesInTheBoxButOutsideAPlane) {
  // The point (50, 20, 20) lies 10 units straight ahead of the camera.
  const USVec3D ahead = V3(50, 20, 30 - 10);
  EXPECT_FALSE(mFrustum.CullPoint(ahead));
  // Near the camera, off to the side: inside the bounding box but outside the left plane.
  const USVec3D besideNear = V3(50 - 40, 20, 30 - 3);
  // The ASSERT confirms the point really is inside the bounding box, so the cull verdict must come
  // from the left plane.
  ASSERT_TRUE(mFrustum.mAABB.Contains(besideNear));
  EXPECT_TRUE(mFrustum.CullPoint(besideNear));

  // A 2-unit box around (50, 20, 11) lies ahead and is kept, while the box around (10, 20, 27) is
  // the box form of the side point above.
  EXPECT_FALSE(mFrustum.Cull(Box(V3(49, 19, 10), V3(51, 21, 12))));
  EXPECT_TRUE(mFrustum.Cull(Box(V3(9, 19, 26), V3(11, 21, 28))));
  EXPECT_TRUE(mFrustum.Cull(Box(V3(49, 19, 40), V3(51, 21, 42))));  // behind the camera

  // The prism tests reuse the same two boxes and must agree with the box verdicts.
  USPrism prism;
  prism.Init(Box(V3(9, 19, 26), V3(11, 21, 28)));
  EXPECT_TRUE(mFrustum.CullPrism(prism));
  prism.Init(Box(V3(49, 19, 10), V3(51, 21, 12)));
  EXPECT_FALSE(mFrustum.CullPrism(prism));

  // InitXY places the 2 x 2 rect on the plane z = 10, ahead of the camera, and then on z = 40,
  // behind the camera at z = 30.
  USQuad3D quad;
  quad.InitXY(Rect(49, 51, 19, 21), 10);
  EXPECT_FALSE(mFrustum.CullQuad3D(quad));
  quad.InitXY(Rect(49, 51, 19, 21), 40);
  EXPECT_TRUE(mFrustum.CullQuad3D(quad));
}

// The given transform is applied to the volume, and the result is bounded where it meets z = 0.
// The rect starts as the sentinel (9, 9, 9, 9), so a miss can be seen to leave it untouched.
TEST(USFrustum, XYSectRectIncludesOnlyTheNearerEndOfEachEdge) {
  const USFrustum frustum = FrustumOf(Identity4x4());
  const struct {
    float shiftZ;
    bool found;
    USRect rect;
  } cases[] = {
      {0, true, Rect(-1, 1, -1, 1)},   // the cube's middle
      {-1, true, Rect(-1, 1, -1, 1)},  // far face on z = 0: corners 4 to 7 count
      {1, false, Rect(9, 9, 9, 9)},    // near face on z = 0: corners 0 to 3 do not
      {5, false, Rect(9, 9, 9, 9)},    // the volume does not reach z = 0
  };
  for (const auto& c : cases) {
    USRect rect = Rect(9, 9, 9, 9);
    EXPECT_EQ(frustum.GetXYSectRect(Translation(0, 0, c.shiftZ), rect), c.found) << c.shiftZ;
    EXPECT_TRUE(RectNear(rect, c.rect)) << c.shiftZ;
  }
}

// With direction (1, 0), the three origins pass through, graze the top at y = 1, and pass above
// the unit circle. A crossing meets x = -1 and x = 1, so t = 1 and 3, and a miss leaves t0 and t1
// at the sentinel -7.
TEST(USIntersect, RayAgainstUnitCircleAndSphere) {
  const struct {
    USVec2D origin;
    int result;
    float t0, t1;
  } cases[] = {
      {V2(-2, 0), USIntersect::RAY_CROSSES, 1, 3},
      {V2(-2, 1), USIntersect::RAY_TOUCHES, 2, 2},
      {V2(-2, 2), USIntersect::RAY_MISSES, -7, -7},
  };
  for (const auto& c : cases) {
    float t0 = -7, t1 = -7;
    EXPECT_EQ(USIntersect::RayToUnitCircle(t0, t1, c.origin, V2(1, 0)), c.result) << c.origin.mY;
    EXPECT_FLOAT_EQ(t0, c.t0);
    EXPECT_FLOAT_EQ(t1, c.t1);

    t0 = t1 = -7;
    // The sphere case moves the 2D y into z, so the same three rays meet the unit sphere at the
    // same parameters.
    EXPECT_EQ(USIntersect::RayToUnitSphere(t0, t1, V3(c.origin.mX, 0, c.origin.mY), V3(1, 0, 0)), c.result);
    EXPECT_FLOAT_EQ(t0, c.t0);
    EXPECT_FLOAT_EQ(t1, c.t1);
  }

  float t0, t1;
  // Starting from the origin with direction (0, 2, 0), the ray meets the sphere of radius 2 at y =
  // 10 at y = 8 and y = 12. That is t = 4 and 6, because each unit of t moves 2.
  EXPECT_EQ(USIntersect::RayToSphere(t0, t1, V3(0, 0, 0), V3(0, 2, 0), V3(0, 10, 0), 2),
            USIntersect::RAY_CROSSES);
  EXPECT_FLOAT_EQ(t0, 4.0f);
  EXPECT_FLOAT_EQ(t1, 6.0f);
  EXPECT_EQ(USIntersect::RayToCircle(t0, t1, V2(1, 1), V2(0, 0), V2(0, 0), 1), USIntersect::RAY_TOUCHES)
      << "a still ray is degenerate";
}

TEST(USIntersect, RayAgainstLinesAndPlanes) {
  USPlane2D line;
  line.Init(V2(0, 1), V2(2, 3));  // y = x + 1
  float value = -7;
  // On the line y = x + 1, XAtY(4) gives x = 3 and YAtX(4) gives y = 5.
  EXPECT_EQ(USIntersect::XAtY(4, line, value), USIntersect::RAY_HITS);
  EXPECT_FLOAT_EQ(value, 3.0f);
  EXPECT_EQ(USIntersect::YAtX(4, line, value), USIntersect::RAY_HITS);
  EXPECT_FLOAT_EQ(value, 5.0f);

  USPlane2D horizontal;
  horizontal.Init(V2(0, 1), V2(1, 1));
  value = -7;
  // A horizontal line has no single x at y = 1, so RAY_PARALLEL is returned and value keeps its
  // -7.
  EXPECT_EQ(USIntersect::XAtY(1, horizontal, value), USIntersect::RAY_PARALLEL);
  EXPECT_EQ(value, -7.0f);
  // The ray from the origin with direction (0, 2) reaches y = 1 at t = 0.5.
  EXPECT_EQ(USIntersect::RayToPlane2D(V2(0, 0), V2(0, 2), horizontal, value), USIntersect::RAY_HITS);
  EXPECT_FLOAT_EQ(value, 0.5f);

  USPlane3D plane;
  // Here Init takes a point and a normal, which gives the plane z = 5.
  plane.Init(V3(0, 0, 5), V3(0, 0, 1));
  float t = -7;
  EXPECT_EQ(USIntersect::RayToPlane(V3(0, 0, 0), V3(1, 0, 0), plane, t), USIntersect::RAY_PARALLEL);
  EXPECT_EQ(t, -7.0f);
  USVec3D point;
  // Starting at z = 0 with direction (0, 0, 2), the ray reaches z = 5 at t = 2.5, and the hit
  // point (1, 2, 5) is returned as well.
  EXPECT_EQ(USIntersect::RayToPlanePoint(V3(1, 2, 0), V3(0, 0, 2), plane, t, point), USIntersect::RAY_HITS);
  EXPECT_FLOAT_EQ(t, 2.5f);
  EXPECT_TRUE(VecNear(point, V3(1, 2, 5)));
}

// For the unit box, t is where the ray first meets it. That is 0 when starting inside, 2 from x =
// -2 moving along +x, and 9 from z = 10 moving down to the top face at z = 1. A miss leaves t
// untouched.
TEST(USIntersect, RayAgainstBox) {
  const USBox box = Box(V3(0, 0, 0), V3(1, 1, 1));
  const struct {
    const char* what;
    USVec3D origin, direction;
    int result;
    float t;
  } cases[] = {
      {"from inside", V3(0.5f, 0.5f, 0.5f), V3(1, 0, 0), USIntersect::BOX_HIT, 0},
      {"straight in", V3(-2, 0.5f, 0.5f), V3(1, 0, 0), USIntersect::BOX_HIT, 2},
      {"backwards", V3(-2, 0.5f, 0.5f), V3(-1, 0, 0), USIntersect::BOX_MISS, -7},
      {"diagonal miss", V3(-2, 0.5f, 0.5f), V3(1, 1, 0), USIntersect::BOX_MISS, -7},
      {"slow rise from above", V3(-2, 2, 0.5f), V3(1, 0.000001f, 0), USIntersect::BOX_MISS, -7},
      {"slow rise from below", V3(-2, -2, 0.5f), V3(1, 0.000001f, 0), USIntersect::BOX_HIT, 2},
      {"level above", V3(-2, 2, 0.5f), V3(1, 0, 0), USIntersect::BOX_MISS, -7},
      {"level below", V3(-2, -2, 0.5f), V3(1, 0, 0), USIntersect::BOX_MISS, -7},
      {"picking ray", V3(0.5f, 0.5f, 10), V3(0, 0, -1), USIntersect::BOX_HIT, 9},
      {"picking ray beside", V3(1.5f, 0.5f, 10), V3(0, 0, -1), USIntersect::BOX_MISS, -7},
  };
  for (const auto& c : cases) {
    float t = -7;
    EXPECT_EQ(USIntersect::RayToBox(box, c.origin, c.direction, t), c.result) << c.what;
    EXPECT_FLOAT_EQ(t, c.t) << c.what;
  }
}

// The plane z = 0 faces +z. A shape that touches it from either side counts as spanning, so only
// shapes wholly above or below it report front or back.
TEST(USIntersect, ShapesAgainstAPlane) {
  USPlane3D plane;
  plane.Init(V3(0, 0, 0), V3(0, 0, 1));
  const struct {
    float minZ, maxZ;
    int result;
  } cases[] = {{1, 2, USIntersect::PLANE_FRONT},
               {0, 2, USIntersect::PLANE_SPANS},
               {-2, 0, USIntersect::PLANE_SPANS},
               {-1, 1, USIntersect::PLANE_SPANS},
               {-3, -1, USIntersect::PLANE_BACK}};
  for (const auto& c : cases) {
    const USBox box = Box(V3(0, 0, c.minZ), V3(1, 1, c.maxZ));
    EXPECT_EQ(USIntersect::BoxToPlane(box, plane), c.result) << c.minZ << ".." << c.maxZ;
    USPrism prism;
    prism.Init(box);
    EXPECT_EQ(USIntersect::PrismToPlane(prism, plane), c.result) << c.minZ << ".." << c.maxZ;
    USQuad3D quad;
    // InitXZ maps the rect's second range onto z at y = 0, so the quad covers the same z range as
    // the box.
    quad.InitXZ(Rect(0, 1, c.minZ, c.maxZ), 0);
    EXPECT_EQ(USIntersect::Quad3DToPlane(quad, plane), c.result) << c.minZ << ".." << c.maxZ;
  }
}

}  // namespace
