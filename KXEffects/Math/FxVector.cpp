/*
 * Implements vector and quaternion math for the effects library. It covers lengths and
 * perpendiculars, quaternion products, rotation and interpolation, and conversion to quaternions
 * from Euler angles, axis-angle pairs and vector pairs. It also builds matrices from quaternions,
 * grows boxes, intersects segments with planes and evaluates Hermite and Kochanek-Bartels splines.
 * Angles come in as degrees and are converted with kDegToRad. Normalize and NormalizeOrDefault
 * test lengths against kEpsilon and fall back to a fixed result instead of dividing.
 */
#include "FxVector.h"

#include "zl_assert.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

bool NearlyUnit(float squared) {
  return std::fabs(squared - 1.0f) <= 0.001f;
}

}  // namespace

float Vec3::Length() const {
  return std::sqrt(LengthSquared());
}

float Vec3::Normalize() {
  float length = Length();
  // Below kEpsilon the vector is left unchanged; the length before scaling is returned either way.
  if (length >= kEpsilon) *this = *this * (1.0f / length);
  return length;
}

Vec3 Vec3::Perpendicular(const Vec3& vTestNormal) const {
  ZL_ASSERT_MSG(NearlyUnit(LengthSquared()), "Equal(this->LengthSquared(), 1.f, LARGE_EPSILON)");
  ZL_ASSERT_MSG(NearlyUnit(vTestNormal.LengthSquared()), "Equal(vTestNormal.LengthSquared(), 1.f, LARGE_EPSILON)");
  Vec3 test = vTestNormal;
  float k = Dot(test);
  // When test is within kEpsilon of parallel, it is swapped for the X axis (if test.x is small) or
  // else the Y axis. k then becomes this vector's component along that axis. For this = test =
  // (0,0,1), k is 1; test swaps to (1,0,0) with k = 0, and the result is (1,0,0).
  if (1.0f - (std::fabs(k) + kEpsilon) < 0.0f) {
    if (std::fabs(test.x) < 0.5f) {
      test = {1.0f, 0.0f, 0.0f};
      k = x;
    } else {
      test = {0.0f, 1.0f, 0.0f};
      k = y;
    }
  }
  Vec3 result = test - *this * k;
  return result * (1.0f / result.Length());
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float s) {
  return a * (1.0f - s) + b * s;
}

Vec3 NormalizeOrDefault(const Vec3& v, float* length) {
  float l = v.Length();
  if (length) *length = l;
  if (l < kEpsilon) return {0.0f, 0.0f, -1.0f};
  return v * (1.0f / l);
}

float Quat::Normalize() {
  float length = std::sqrt(Dot(*this));
  if (length < kEpsilon) {
    *this = Quat();
  } else {
    float inverse = 1.0f / length;
    x *= inverse;
    y *= inverse;
    z *= inverse;
    w *= inverse;
  }
  // Clamping w to [-1, 1], with NaN mapped to -1, keeps it a valid acos argument.
  w = std::isnan(w) ? -1.0f : std::min(1.0f, std::max(-1.0f, w));
  return length;
}

Quat operator*(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vec3 Quat::Rotate(const Vec3& v) const {
  Quat r = (*this * Quat(v.x, v.y, v.z, 0.0f)) * Conjugate();
  return {r.x, r.y, r.z};
}

// For a unit quaternion this is the rotated Z axis. It equals elements 8 to 10 of QuatToMatrix,
// since w² - x² - y² + z² = 1 - 2(x² + y²).
Vec3 Quat::ZAxis() const {
  return {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), w * w - x * x - y * y + z * z};
}

Quat QuatFromEuler(float ax, float ay, float az) {
  float hx = ax * kDegToRad * 0.5f, hy = ay * kDegToRad * 0.5f, hz = az * kDegToRad * 0.5f;
  float sx = std::sin(hx), cx = std::cos(hx);
  float sy = std::sin(hy), cy = std::cos(hy);
  float sz = std::sin(hz), cz = std::cos(hz);
  return {cz * sx * cy - sz * sy * cx, cz * sy * cx + sz * sx * cy, sz * cx * cy - cz * sx * sy,
          sz * sx * sy + cz * cx * cy};
}

Quat QuatFromAxisAngle(const Vec3& axis, float degrees) {
  float half = degrees * 0.5f;
  if (half < 0.0f) half += 180.0f;
  float s = std::sin(half * kDegToRad);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(half * kDegToRad)};
}

Quat Nlerp(const Quat& a, const Quat& b, float s) {
  Quat q(a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s, a.w + (b.w - a.w) * s);
  q.Normalize();
  return q;
}

Quat Slerp(const Quat& a, Quat b, float s, bool shortest) {
  float k = a.Dot(b);
  if (shortest && k < 0.0f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    k = -k;
  }
  // The sine weights are never divided by sin(g); Normalize removes that common factor. Near k = 1
  // both weights shrink toward zero, so Nlerp is used instead.
  if (k >= 0.999f) return Nlerp(a, b, s);
  float g = std::acos(std::min(1.0f, std::max(-1.0f, k))) * kRadToDeg;
  float wa = std::sin((1.0f - s) * g * kDegToRad), wb = std::sin(s * g * kDegToRad);
  Quat q(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
  q.Normalize();
  return q;
}

Quat QuatFromTo(const Vec3& u, const Vec3& v, const Vec3& test) {
  Vec3 c = Cross(u, v);
  float k = std::min(1.0f, std::max(-1.0f, u.Dot(v)));
  // Nearly opposite vectors have no usable cross product, so the result is a 180 degree turn about
  // a perpendicular chosen with test.
  if (k < -0.99925f) return QuatFromAxisAngle(u.Perpendicular(test), 180.0f);
  // s = sqrt(2(1 + k)) is twice the cosine of half the angle. For u = v, c = 0 and s = 2, which
  // gives the identity (0, 0, 0, 1).
  float s = std::sqrt((k + 1.0f) * 2.0f);
  Quat q(c.x / s, c.y / s, c.z / s, s * 0.5f);
  q.Normalize();
  return q;
}

void QuatToMatrix(const Quat& q, float m[16]) {
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  const float values[16] = {
    1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy), 0.0f,
    2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx), 0.0f,
    2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy), 0.0f,
    0.0f, 0.0f, 0.0f, 1.0f,
  };
  std::copy(values, values + 16, m);
}

void Box::GrowByPoint(const Vec3& p) {
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void Box::GrowByBox(const Box& b) {
  GrowByPoint(b.min);
  GrowByPoint(b.max);
}

void Box::GrowByPointRadius(const Vec3& p, float r) {
  GrowByPoint(p - Vec3(r, r, r));
  GrowByPoint(p + Vec3(r, r, r));
}

float SegmentPlaneParameter(const Vec3& n, float d, const Vec3& a, const Vec3& b, bool* below) {
  float m = n.Dot(a) + d;
  float o = m != 0.0f ? n.Dot(b - a) : 1.0f;
  if (below) *below = m < 0.0f;
  // The plane is n.p + d = 0, and t is where a + t(b - a) meets it. For n = (0,0,1), d = 0, a =
  // (0,0,-1) and b = (0,0,1): m = -1, o = 2, t = 0.5 and below = true. When a lies on the plane, o
  // is forced to 1 and t is 0.
  return -m / o;
}

Vec3 Hermite(const Vec3& p1, const Vec3& m1, const Vec3& m2, const Vec3& p2, float s) {
  float s2 = s * s, s3 = s2 * s;
  return p1 * (2.0f * s3 - 3.0f * s2 + 1.0f) + m1 * (s3 - 2.0f * s2 + s) + m2 * (s3 - s2) +
         p2 * (-2.0f * s3 + 3.0f * s2);
}

Vec3 KochanekBartels(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float tension,
                     float continuity, float bias, float s) {
  // With tension, continuity and bias all 0, m is 0.5 and m1 reduces to (p2 - p0) / 2, the
  // Catmull-Rom tangent.
  float m = (1.0f - tension) * 0.5f;
  Vec3 m1 = ((p1 - p0) * ((1.0f + bias) * (1.0f + continuity)) + (p2 - p1) * ((1.0f - bias) * (1.0f - continuity))) * m;
  Vec3 m2 = ((p2 - p1) * ((1.0f + bias) * (1.0f - continuity)) + (p3 - p2) * ((1.0f - bias) * (1.0f + continuity))) * m;
  return Hermite(p1, m1, m2, p2, s);
}

}  // namespace fx
