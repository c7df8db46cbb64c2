/*
 * Checks the vector, affine, 4x4 matrix and quaternion types against hand-worked values and
 * against helpers from MathsTestSupport.h such as Srt, Translation, RotationZ, Multiply4x4 and
 * Inverse4x4. Local helpers build quaternions from components or axis and degrees and compare them
 * component by component within a tolerance. The tests pin down conventions that callers rely on:
 * which operand of Multiply and Append acts first, the axes behind each Euler angle, and what
 * Inverse leaves behind when the source is singular.
 */
#include <cmath>
#include <vector>

#include "MathsTestSupport.h"
#include "USMatrix3x3.h"
#include "USQuaternion.h"

namespace {

const float PI = 3.14159265f;

// Set takes w first, so the identity is written Quat(1, 0, 0, 0).
USQuaternion Quat(float w, float x, float y, float z) {
  USQuaternion q;
  q.Set(w, x, y, z);
  return q;
}

USQuaternion AxisAngle(const USVec3D& axis, float degrees) {
  USQuaternion q;
  q.FromAxisAngle(axis, degrees);
  return q;
}

::testing::AssertionResult QuatNear(const USQuaternion& a, const USQuaternion& b, float tolerance = 1e-5f) {
  // Compares component by component, so q and -q fail even though they are the same rotation;
  // callers align the sign first where that matters.
  if (std::fabs(a.mW - b.mW) <= tolerance && std::fabs(a.mX - b.mX) <= tolerance &&
      std::fabs(a.mY - b.mY) <= tolerance && std::fabs(a.mZ - b.mZ) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "(" << a.mW << ", " << a.mX << ", " << a.mY << ", " << a.mZ << ") vs (" << b.mW << ", " << b.mX
         << ", " << b.mY << ", " << b.mZ << ")";
}

TEST(USVec, NormalisingReturnsTheLength) {
  USVec2D v = V2(3, 4);
  // Norm scales to unit length and returns the old length: (3, 4) gives 5 and becomes (0.6, 0.8).
  EXPECT_FLOAT_EQ(v.Norm(), 5.0f);
  EXPECT_TRUE(VecNear(v, V2(0.6f, 0.8f)));

  USVec3D w = V3(0, 3, 4);
  EXPECT_FLOAT_EQ(w.Norm(), 5.0f);
  EXPECT_TRUE(VecNear(w, V3(0, 0.6f, 0.8f)));
}

TEST(USVec, ZeroVectorOnlySurvivesNormSafe) {
  USVec2D safe = V2(0, 0);
  // NormSafe leaves a zero vector at zero and returns 0; Norm on zero is expected to give NaN
  // components.
  EXPECT_EQ(safe.NormSafe(), 0.0f);
  EXPECT_EQ(safe.mX, 0.0f);
  EXPECT_EQ(safe.mY, 0.0f);

  USVec2D v2 = V2(0, 0);
  v2.Norm();
  EXPECT_TRUE(std::isnan(v2.mX));
  USVec3D v3 = V3(0, 0, 0);
  v3.Norm();
  EXPECT_TRUE(std::isnan(v3.mZ));
}

TEST(USAffine3D, InverseUndoesTheTransform) {
  const USAffine3D sources[] = {
      Translation(1, 2, 3),
      RotationZ(PI / 2),
      Srt(1, 1, 1, 0.3f, -1.1f, 2.0f, 0, 0, 0),
      Srt(2, 0.5f, 3, 0.7f, 0.2f, -0.4f, 5, -6, 7),
  };
  for (const USAffine3D& source : sources) {
    USAffine3D inverse;
    ASSERT_TRUE(inverse.Inverse(source));
    USAffine3D product;
    product.Multiply(source, inverse);
    // Source times inverse must be the identity, written here as a zero translation.
    EXPECT_TRUE(AffineNear(product, Translation(0, 0, 0), 1e-5f));
  }

  USAffine3D inverse;
  inverse.Inverse(Translation(1, 2, 3));
  EXPECT_TRUE(AffineNear(inverse, Translation(-1, -2, -3)));
  inverse.Inverse(RotationZ(PI / 2));
  EXPECT_TRUE(AffineNear(inverse, RotationZ(-PI / 2), 1e-6f));
}

TEST(USAffine3D, SingularInverseFailsAndCopiesTheSource) {
  // A zero x scale makes the matrix singular.
  const USAffine3D singular = Srt(0, 1, 1, 0.3f, 0, 0, 4, 5, 6);
  USAffine3D inverse = Translation(9, 9, 9);
  EXPECT_FALSE(inverse.Inverse(singular));
  // A failed Inverse copies all 12 source elements over the result.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(inverse.m[i], singular.m[i]);
}

TEST(USAffine3D, InverseMayOverwriteItsSource) {
  USAffine3D m = Srt(2, 3, 4, 0.1f, 0.2f, 0.3f, 1, 2, 3);
  USAffine3D expected;
  expected.Inverse(m);
  // Inverting in place must give exactly the same bits as inverting into another matrix, so the
  // tolerance is 0.
  m.Inverse(m);
  EXPECT_TRUE(AffineNear(m, expected, 0));
}

TEST(USAffine3D, ScaleRotateTranslateScalesThenRotatesXYZThenMoves) {
  EXPECT_TRUE(
      AffineNear(Srt(1, 1, 1, 0, 0, 0, 0, 0, 0), USAffine3D{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}, 0));

  const USAffine3D quarterZ = RotationZ(PI / 2);
  // A quarter turn about z sends x to y, so the first column reads (0, 1, ...).
  EXPECT_NEAR(quarterZ.m[0], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(quarterZ.m[1], 1.0f);

  const float rx = 0.4f, ry = -0.9f, rz = 1.3f;
  // Scaling, then turning about x, y and z in turn, then translating, one step at a time, must
  // equal Srt given all of them at once; this fixes Srt's order.
  USAffine3D steps = Srt(2, 3, 4, 0, 0, 0, 0, 0, 0);
  const USAffine3D after[] = {Srt(1, 1, 1, rx, 0, 0, 0, 0, 0), Srt(1, 1, 1, 0, ry, 0, 0, 0, 0),
                              Srt(1, 1, 1, 0, 0, rz, 0, 0, 0), Translation(5, 6, 7)};
  for (const USAffine3D& next : after) {
    USAffine3D combined;
    combined.Multiply(steps, next);
    steps = combined;
  }
  EXPECT_TRUE(AffineNear(Srt(2, 3, 4, rx, ry, rz, 5, 6, 7), steps, 1e-5f));
}

TEST(USAffine3D, MultiplyAppliesTheFirstArgumentFirst) {
  USAffine3D m;
  // Translation first, then doubling: the origin goes to (1, 0, 0) and then to (2, 0, 0). Doubling
  // first would leave it at (1, 0, 0).
  m.Multiply(Translation(1, 0, 0), Srt(2, 2, 2, 0, 0, 0, 0, 0, 0));
  USVec3D origin = V3(0, 0, 0);
  m.Transform(origin);
  EXPECT_TRUE(VecNear(origin, V3(2, 0, 0)));

  USAffine3D a = Translation(1, 0, 0);
  // The output may alias the first argument and must give the same result.
  a.Multiply(a, Srt(2, 2, 2, 0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(AffineNear(a, m, 0));
}

TEST(USAffine3D, TransformsPointsDirectionsAndRects) {
  // A point (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 21, 30); a direction only turns.
  const USAffine3D m = Srt(1, 1, 1, 0, 0, PI / 2, 10, 20, 30);
  USVec3D point = V3(1, 0, 0);
  m.Transform(point);
  EXPECT_TRUE(VecNear(point, V3(10, 21, 30)));
  USVec3D direction = V3(1, 0, 0);
  m.TransformVec(direction);
  EXPECT_TRUE(VecNear(direction, V3(0, 1, 0)));
  EXPECT_TRUE(VecNear(m.GetTranslation(), V3(10, 20, 30), 0));

  USRect rect = Rect(0, 2, 0, 1);
  RotationZ(PI / 2).TransformRect(rect);
  // Reading Rect's arguments as the x range and then the y range, the box [0, 2] x [0, 1] turned a
  // quarter about z becomes [-1, 0] x [0, 2].
  EXPECT_TRUE(RectNear(rect, Rect(-1, 0, 0, 2)));
}

TEST(USMatrix4x4, ProjectDividesByW) {
  USMatrix4x4 m = Identity4x4();
  // A w term of 2 gives every point w = 2, so Project divides (2, 4, 6) down to (1, 2, 3).
  m.m[15] = 2.0f;
  USVec3D point = V3(2, 4, 6);
  m.Project(point);
  EXPECT_TRUE(VecNear(point, V3(1, 2, 3), 0));

  USMatrix4x4 t = Identity4x4();
  // m[12] is a translation term; a vector with w = 0 must not pick it up.
  t.m[12] = 5.0f;
  float vec[4] = {1, 1, 1, 0};
  t.Transform(vec);
  EXPECT_EQ(vec[0], 1.0f) << "a direction ignores the translation";
}

::testing::AssertionResult MatrixNear(const USMatrix4x4& actual, const USMatrix4x4& expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i) {
    // Written as !(<=) so that a NaN element fails too.
    if (!(std::fabs(actual.m[i] - expected.m[i]) <= tolerance)) {
      return ::testing::AssertionFailure() << "element " << i << ": " << actual.m[i] << " vs " << expected.m[i];
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(USMatrix4x4, AppendAppliesThisFirst) {
  USMatrix4x4 move, scale;
  move.Translate(1, 2, 3);
  scale.Ortho(2, 4, -1, 1);
  USMatrix4x4 product = move;
  // Append applies the receiver first: (1, 1, 1) moves to (2, 3, 4) and is then scaled by (2, 4,
  // -1) to (4, 12, -4).
  product.Append(scale);
  float point[4] = {1, 1, 1, 1};
  product.Transform(point);
  // Moved to (2, 3, 4), then scaled by (2, 4, -1).
  EXPECT_FLOAT_EQ(point[0], 4.0f);
  EXPECT_FLOAT_EQ(point[1], 12.0f);
  EXPECT_FLOAT_EQ(point[2], -4.0f);
  EXPECT_TRUE(MatrixNear(product, Multiply4x4(scale, move)));
}

TEST(USMatrix4x4, InverseByCofactors) {
  // A perspective projection is not affine, so the full cofactor inverse is exercised; 1e-3 allows
  // for its large terms.
  USMatrix4x4 projection = Perspective(1.0f, 1.5f, 0.5f, 100.0f);
  USMatrix4x4 inverse;
  ASSERT_TRUE(inverse.Inverse(projection));
  EXPECT_TRUE(MatrixNear(inverse, Inverse4x4(projection), 1e-3f));

  USMatrix4x4 round = projection;
  round.Append(inverse);
  EXPECT_TRUE(MatrixNear(round, Identity4x4(), 1e-5f));

  // Only m[0] is nonzero, so the determinant is zero.
  USMatrix4x4 singular{};
  singular.m[0] = 1.0f;
  USMatrix4x4 result = Identity4x4();
  EXPECT_FALSE(result.Inverse(singular));
  EXPECT_TRUE(result.IsSame(singular)) << "a singular source is copied";
}

TEST(USMatrix4x4, OrthoAffineAndIdentityChecks) {
  USMatrix4x4 ortho;
  // With these arguments the x and y scales appear directly. Z maps from [0, 1]: m[10] = -2 / (1 -
  // 0) = -2 and m[14] = -(1 + 0) / (1 - 0) = -1.
  ortho.Ortho(0.5f, 0.25f, 0.0f, 1.0f);
  EXPECT_EQ(ortho.m[0], 0.5f);
  EXPECT_EQ(ortho.m[5], 0.25f);
  EXPECT_EQ(ortho.m[10], -2.0f);
  EXPECT_EQ(ortho.m[14], -1.0f);

  USMatrix4x4 widened;
  // The 12-element affine is widened with bottom row (0, 0, 0, 1), so w stays 1 and the point
  // moves by (5, 6, 7).
  widened.InitAffine(Translation(5, 6, 7));
  float point[4] = {1, 1, 1, 1};
  widened.Transform(point);
  EXPECT_FLOAT_EQ(point[0], 6.0f);
  EXPECT_FLOAT_EQ(point[2], 8.0f);
  EXPECT_FLOAT_EQ(point[3], 1.0f);

  USMatrix4x4 ident;
  ident.Ident();
  EXPECT_TRUE(ident.IsIdent());
  EXPECT_FALSE(widened.IsIdent());
  USMatrix4x4 negativeZero = ident;
  // -0.0 equals 0.0 as a number but differs in its sign bit.
  negativeZero.m[1] = -0.0f;
  EXPECT_TRUE(negativeZero.IsIdent()) << "values compare as numbers";
  EXPECT_FALSE(negativeZero.IsSame(ident)) << "bytes compare as bytes";
}

TEST(USMatrix4x4, TransformQuad2DUsesTheTwoDimensionalPart) {
  USMatrix4x4 m;
  // The z translation of 9 must not reach 2D coordinates: each (u, v) becomes (2u + 0.5, v +
  // 0.25).
  m.Translate(0.5f, 0.25f, 9.0f);
  m.m[0] = 2.0f;
  float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  m.TransformQuad2D(uvs);
  const float expected[8] = {0.5f, 0.25f, 2.5f, 0.25f, 2.5f, 1.25f, 0.5f, 1.25f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(uvs[i], expected[i]) << i;
}

TEST(USQuaternion, EulerAnglesRoundTrip) {
  USQuaternion q;
  q.SetEulerAngles(0, 0, 0);
  EXPECT_TRUE(QuatNear(q, Quat(1, 0, 0, 0), 0));
  q.SetEulerAngles(90, 0, 0);
  // A heading of 90 turns about y: w = cos 45° and y = sin 45°.
  EXPECT_TRUE(QuatNear(q, Quat(std::cos(PI / 4), 0, std::sin(PI / 4), 0), 1e-6f));

  // The tolerance is 0.02 degrees; pitches of 89 and angles of ±179 test near the edges of each
  // range.
  const struct {
    float h, p, b;
  } cases[] = {{0, 0, 0},    {90, 0, 0},       {0, 45, 0},     {0, 0, -120},
               {30, 20, 10}, {-150, -60, 170}, {179, 89, -179}};
  for (const auto& c : cases) {
    q.SetEulerAngles(c.h, c.p, c.b);
    float h, p, b;
    q.GetEulerAngles(h, p, b);
    EXPECT_NEAR(h, c.h, 0.02f) << c.h << ", " << c.p << ", " << c.b;
    EXPECT_NEAR(p, c.p, 0.02f) << c.h << ", " << c.p << ", " << c.b;
    EXPECT_NEAR(b, c.b, 0.02f) << c.h << ", " << c.p << ", " << c.b;
  }
}

TEST(USQuaternion, EulerAnglesTurnAboutYThenZThenX) {
  USQuaternion q;
  q.SetEulerAngles(90, 0, 0);
  // Heading turns about y, pitch about z and bank about x.
  EXPECT_TRUE(QuatNear(q, AxisAngle(V3(0, 1, 0), 90)));
  q.SetEulerAngles(0, 90, 0);
  EXPECT_TRUE(QuatNear(q, AxisAngle(V3(0, 0, 1), 90)));
  q.SetEulerAngles(0, 0, 90);
  EXPECT_TRUE(QuatNear(q, AxisAngle(V3(1, 0, 0), 90)));
}

TEST(USQuaternion, SlerpOfNearlyEqualQuaternionsReturnsTheFirst) {
  // 30 and 30.05 degrees are close enough that Slerp returns q0 exactly for every t, even t = 1.
  const USQuaternion q0 = AxisAngle(V3(0, 0, 1), 30);
  const USQuaternion q1 = AxisAngle(V3(0, 0, 1), 30.05f);
  for (float t : {0.0f, 0.3f, 1.0f}) {
    USQuaternion q;
    q.Slerp(q0, q1, t);
    EXPECT_TRUE(QuatNear(q, q0, 0)) << t;
  }
}

TEST(USQuaternion, SlerpFollowsTheArc) {
  USQuaternion q;
  // Halfway between 0 and 90 degrees about z is 45 degrees about z; t = 0 gives the first
  // quaternion, the identity.
  q.Slerp(AxisAngle(V3(0, 0, 1), 0), AxisAngle(V3(0, 0, 1), 90), 0.5f);
  EXPECT_TRUE(QuatNear(q, AxisAngle(V3(0, 0, 1), 45), 1e-6f));
  q.Slerp(AxisAngle(V3(0, 0, 1), 0), AxisAngle(V3(0, 0, 1), 90), 0.0f);
  EXPECT_TRUE(QuatNear(q, Quat(1, 0, 0, 0), 1e-6f));
}

TEST(USQuaternion, SlerpOfOppositeQuaternionsStaysFinite) {
  // These components make q0 · (-q0) round below -1, which the assertion confirms; the halfway
  // result must still be a number.
  const USQuaternion q0 = Quat(-0.72497952f, 0.0527903959f, 0.261494279f, 0.635010779f);
  USQuaternion q1 = q0;
  q1.Scale(-1.0f);
  ASSERT_LT(q0.Dot(q1), -1.0f) << "the dot product must round past -1 for this case";
  USQuaternion q;
  q.Slerp(q0, q1, 0.5f);
  EXPECT_FALSE(std::isnan(q.mW));
}

TEST(USQuaternion, AxisAngleRoundTripsAndIdentityHasAnUpAxis) {
  USVec3D axis;
  float degrees;
  // The identity has angle 0 and no axis of its own; (0, 1, 0) is reported as its axis.
  Quat(1, 0, 0, 0).ToAxisAngle(axis, degrees);
  EXPECT_EQ(degrees, 0.0f);
  EXPECT_TRUE(VecNear(axis, V3(0, 1, 0), 0));

  USVec3D unit = V3(1, 2, 2);
  unit.Norm();
  AxisAngle(unit, 70).ToAxisAngle(axis, degrees);
  EXPECT_NEAR(degrees, 70.0f, 1e-3f);
  EXPECT_TRUE(VecNear(axis, unit));
}

TEST(USQuaternion, MatrixConversionsRoundTripThroughEveryBranch) {
  // Half turns about x, y and z each make a different diagonal term the largest, so every
  // conversion branch is reached.
  const USQuaternion cases[] = {
      AxisAngle(V3(0, 0, 1), 40),  // large trace
      AxisAngle(V3(1, 0, 0), 180), AxisAngle(V3(0, 1, 0), 180),
      AxisAngle(V3(0, 0, 1), 180), AxisAngle(V3(0.6f, 0.8f, 0), 170),
  };
  for (const USQuaternion& q : cases) {
    USAffine3D affine;
    q.ToAffine(affine);
    USMatrix3x3 rotation = {{affine.m[0], affine.m[1], affine.m[2], affine.m[3], affine.m[4], affine.m[5],
                             affine.m[6], affine.m[7], affine.m[8]}};
    USQuaternion back;
    back.FromMatrix3x3(rotation);
    // q and -q are the same rotation, so the sign is aligned before comparing.
    if (back.Dot(q) < 0) back.Scale(-1);
    EXPECT_TRUE(QuatNear(back, q, 1e-5f));

    USMatrix4x4 m4;
    q.ToMatrix4x4(m4);
    // A rotation-only 4x4 has no translation and a w term of 1.
    EXPECT_EQ(m4.m[15], 1.0f);
    EXPECT_EQ(m4.m[12], 0.0f);
    EXPECT_EQ(m4.m[3], 0.0f);
    back.FromMatrix4x4(m4);
    if (back.Dot(q) < 0) back.Scale(-1);
    EXPECT_TRUE(QuatNear(back, q, 1e-5f));
  }
}

TEST(USQuaternion, TransformMatchesToAffineAndComposesWithMultiply) {
  const USQuaternion q = AxisAngle(V3(0, 0, 1), 90);
  const USQuaternion o = AxisAngle(V3(1, 0, 0), 90);
  USAffine3D affine;
  q.ToAffine(affine);
  USVec3D expected = V3(1, 2, 3);
  affine.TransformVec(expected);
  EXPECT_TRUE(VecNear(q.Transform(1, 2, 3), expected));

  USQuaternion product = q;
  product.Multiply(o);  // o ⊗ q
  USVec3D viaO = o.Transform(1, 2, 3);
  // The product must turn a vector by o first and then by q.
  EXPECT_TRUE(VecNear(product.Transform(1, 2, 3), q.Transform(viaO.mX, viaO.mY, viaO.mZ)));
}

TEST(USQuaternion, ComponentArithmetic) {
  USQuaternion q = Quat(1, 2, 3, 4);
  // (1,2,3,4) + (1,1,1,1) = (2,3,4,5); minus (0,0,0,2) gives (2,3,4,3); doubled gives (4,6,8,6).
  // Its dot with (1,0,0,1) is 4 + 6 = 10.
  q.Add(Quat(1, 1, 1, 1));
  q.Sub(Quat(0, 0, 0, 2));
  q.Scale(2);
  EXPECT_TRUE(QuatNear(q, Quat(4, 6, 8, 6), 0));
  EXPECT_FLOAT_EQ(q.Dot(Quat(1, 0, 0, 1)), 10.0f);
  EXPECT_FLOAT_EQ(Quat(0, 3, 0, 4).Length(), 5.0f);
  USQuaternion n = Quat(0, 3, 0, 4);
  n.Normalize();
  EXPECT_TRUE(QuatNear(n, Quat(0, 0.6f, 0, 0.8f)));
  n.Identity();
  EXPECT_TRUE(QuatNear(n, Quat(1, 0, 0, 0), 0));
}

}  // namespace
