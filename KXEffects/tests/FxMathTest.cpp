/*
 * Unit tests for the effects math and container helpers. They cover the random generator's
 * reference outputs, the shape of the noise tables, zero and opposite-vector cases of vectors and
 * quaternions, spline end points, a segment-plane crossing, array growth and shrink sizes, and
 * stale handle lookups.
 */
#include "FxArray.h"
#include "FxHandleFactory.h"
#include "FxRandom.h"
#include "FxVector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fx;

namespace {

void ExpectVec(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace

// Reference values from an independent MT19937 given the same 624 state words.
TEST(FxRandomTest, FirstOutputsAreTheTemperedSeedWordsAndTheTwistFollows) {
  RandomNumberGenerator generator;
  uint32_t outputs[626];
  // 626 draws: 0 to 623 come from the initial state, and 624 and 625 come after the first
  // regeneration.
  for (uint32_t& output : outputs) output = generator.Next();
  EXPECT_EQ(outputs[0], 4194449u);
  EXPECT_EQ(outputs[1], 2915266716u);
  EXPECT_EQ(outputs[2], 4139110922u);
  EXPECT_EQ(outputs[623], 690803328u);
  EXPECT_EQ(outputs[624], 3796174982u);
  EXPECT_EQ(outputs[625], 4182529786u);
}

TEST(FxRandomTest, NoiseTablesAreAShuffleWithUnitGradients) {
  NoiseTables tables;
  InitNoiseTables(tables, true);
  bool seen[256] = {};
  for (int32_t value : tables.m_permutation) {
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 256);
    seen[value] = true;
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_TRUE(seen[i]);
    EXPECT_NEAR(std::hypot(tables.m_gradients[i][0], tables.m_gradients[i][1]), 1.0f, 1e-5f);
    EXPECT_LE(std::fabs(tables.m_values[i]), 1.0f);
  }
}

TEST(FxVectorTest, NormalisingTheZeroVector) {
  Vec3 zero;
  EXPECT_EQ(zero.Normalize(), 0.0f);
  ExpectVec(zero, {0.0f, 0.0f, 0.0f});
  float length = 1.0f;
  // The zero vector has no direction, so the fallback is -Z and the reported length is 0. A zero
  // quaternion becomes the identity.
  ExpectVec(NormalizeOrDefault(zero, &length), {0.0f, 0.0f, -1.0f});
  EXPECT_EQ(length, 0.0f);
  Quat q(0.0f, 0.0f, 0.0f, 0.0f);
  q.Normalize();
  EXPECT_EQ(q.w, 1.0f);
}

TEST(FxVectorTest, RotationsBetweenVectors) {
  Quat half = QuatFromTo({1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
  Vec3 axis(half.x, half.y, half.z);
  EXPECT_NEAR(axis.Length(), 1.0f, 1e-5f);
  // Opposite vectors give a half turn, with w 0, about a unit axis perpendicular to X.
  EXPECT_NEAR(axis.x, 0.0f, 1e-5f);
  EXPECT_NEAR(half.w, 0.0f, 1e-5f);
  ExpectVec(half.Rotate({1.0f, 0.0f, 0.0f}), {-1.0f, 0.0f, 0.0f});

  Quat quarter = QuatFromTo({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f});
  ExpectVec(quarter.Rotate({0.0f, 0.0f, 1.0f}), {0.0f, 1.0f, 0.0f});
  ExpectVec(quarter.ZAxis(), {0.0f, 1.0f, 0.0f});

  Quat euler = QuatFromEuler(0.0f, 0.0f, 90.0f);
  ExpectVec(euler.Rotate({1.0f, 0.0f, 0.0f}), {0.0f, 1.0f, 0.0f});
  float m[16];
  QuatToMatrix(euler, m);
  // The matrix is column-major: m[0..3] is the image of X, (0, 1, 0), and m[4] is the x of the
  // image of Y, -1.
  EXPECT_NEAR(m[1], 1.0f, 1e-6f);
  EXPECT_NEAR(m[4], -1.0f, 1e-6f);
}

TEST(FxVectorTest, SlerpOfNearlyEqualQuaternionsIsTheNormalisedLerp) {
  Quat a = QuatFromEuler(0.0f, 0.0f, 10.0f), b = QuatFromEuler(0.0f, 0.0f, 12.0f);
  ASSERT_GE(a.Dot(b), 0.999f);
  Quat s = Slerp(a, b, 0.3f, true), n = Nlerp(a, b, 0.3f);
  // The two rotations are 2 degrees apart, so Slerp must match Nlerp bit for bit. Halfway between
  // a 90-degree pair is 45 degrees.
  EXPECT_EQ(s.z, n.z);
  EXPECT_EQ(s.w, n.w);
  Quat far = Slerp(QuatFromEuler(0.0f, 0.0f, 0.0f), QuatFromEuler(0.0f, 0.0f, 90.0f), 0.5f, true);
  ExpectVec(far.Rotate({1.0f, 0.0f, 0.0f}), {std::sqrt(0.5f), std::sqrt(0.5f), 0.0f});
}

TEST(FxVectorTest, SplineSegmentRunsFromItsSecondToItsThirdPoint) {
  Vec3 p0(0, 0, 0), p1(1, 0, 0), p2(2, 1, 0), p3(3, 1, 0);
  ExpectVec(KochanekBartels(p0, p1, p2, p3, 0.0f, 0.0f, 0.0f, 0.0f), p1);
  ExpectVec(KochanekBartels(p0, p1, p2, p3, 0.0f, 0.0f, 0.0f, 1.0f), p2);
  bool below = false;
  // The segment from z = -1 to z = 3 crosses z = 0 a quarter of the way along, and it starts below
  // the plane.
  EXPECT_FLOAT_EQ(SegmentPlaneParameter({0, 0, 1}, 0.0f, {0, 0, -1}, {0, 0, 3}, &below), 0.25f);
  EXPECT_TRUE(below);
}

TEST(FxArrayTest, GrowthAndShrinkFollowTheirSizeRules) {
  struct Case {
    uint32_t request, grown;
  } cases[] = {{0, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 16}, {31, 32}, {32, 60}, {100, 153}};
  for (const Case& c : cases) EXPECT_EQ(Array<int>::GrownSize(c.request), c.grown) << c.request;

  Array<int> array;
  array.Resize(1024, true);
  for (int i = 0; i < 10; ++i) array.Append(i);
  EXPECT_EQ(array.Capacity(), 1024u);
  array.RemoveSwap(0);
  // RemoveSwap moves the last element into the gap and shrinks the reserved 1024 to the 9 left.
  // Clear frees everything, but an array over an outside buffer keeps that buffer.
  EXPECT_EQ(array.Capacity(), 9u);
  EXPECT_EQ(array[0], 9);
  array.Clear();
  EXPECT_EQ(array.Capacity(), 0u);

  int buffer[4];
  Array<int> inlined(buffer, 4);
  inlined.Append(1);
  inlined.Clear();
  EXPECT_EQ(inlined.Capacity(), 4u);
}

TEST(FxHandleFactoryTest, StaleHandlesFindNothing) {
  HandleFactory factory;
  int a = 1, b = 2;
  Handle first = factory.Alloc(&a);
  EXPECT_EQ(factory.Lookup(first), &a);
  factory.Free(first);
  // A second free of the same handle changes nothing. The reused slot gets a new generation, so
  // the first handle stays dead, and freeing a default handle leaves the count at 1.
  factory.Free(first);
  EXPECT_EQ(factory.GetNumAllocated(), 0u);
  EXPECT_EQ(factory.Lookup(first), nullptr);
  Handle second = factory.Alloc(&b);
  EXPECT_EQ(second.m_index, first.m_index);
  EXPECT_NE(second.m_generation, first.m_generation);
  EXPECT_EQ(factory.Lookup(first), nullptr);
  EXPECT_EQ(factory.Lookup(second), &b);
  factory.Free(Handle());
  EXPECT_EQ(factory.GetNumAllocated(), 1u);
}
