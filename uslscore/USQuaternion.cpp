/*
 * Implements rotation quaternions: component arithmetic, composition, and conversion to and from
 * Euler angles, axis-angle, and 3x3 and 4x4 matrices, plus spherical interpolation and vector
 * rotation. Conversions to matrices go through ToAffine, which fills the 3x3 rotation of a
 * USAffine3D; ToMatrix4x4 and Transform reuse it. Degrees are turned into radians at each entry
 * point and back at each exit. Of the conversions, only FromMatrix3x3, and FromMatrix4x4 through
 * it, normalises its result.
 */
#include "USQuaternion.h"

#include <algorithm>
#include <cmath>

#include "USAffine3D.h"
#include "USFloat.h"
#include "USMatrix3x3.h"
#include "USMatrix4x4.h"

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;
constexpr double RAD_TO_DEG = 57.29577951308232;
// Inputs to atan2 below this magnitude are read as zero, so noise cannot flip the sign:
// atan2(±1e-7, -1) would give +180 or -180, while atan2(0, -1) gives 180.
constexpr float EULER_EPSILON = 0.00001f;

float ZeroIfTiny(float value) { return (value > -EULER_EPSILON && value < EULER_EPSILON) ? 0.0f : value; }

float Atan2Degrees(float numerator, float denominator) {
  return static_cast<float>(
      std::atan2(static_cast<double>(ZeroIfTiny(numerator)), static_cast<double>(ZeroIfTiny(denominator))) *
      RAD_TO_DEG);
}

}  // namespace

void USQuaternion::Set(float w, float x, float y, float z) {
  mW = w;
  mX = x;
  mY = y;
  mZ = z;
}

void USQuaternion::Identity() { Set(1.0f, 0.0f, 0.0f, 0.0f); }

void USQuaternion::Add(const USQuaternion& other) {
  Set(mW + other.mW, mX + other.mX, mY + other.mY, mZ + other.mZ);
}

void USQuaternion::Sub(const USQuaternion& other) {
  Set(mW - other.mW, mX - other.mX, mY - other.mY, mZ - other.mZ);
}

void USQuaternion::Scale(float factor) { Set(mW * factor, mX * factor, mY * factor, mZ * factor); }

float USQuaternion::Dot(const USQuaternion& other) const {
  return mW * other.mW + mX * other.mX + mY * other.mY + mZ * other.mZ;
}

float USQuaternion::LengthSquared() const { return Dot(*this); }

float USQuaternion::Length() const { return std::sqrt(LengthSquared()); }

void USQuaternion::Normalize() { Scale(1.0f / Length()); }

void USQuaternion::Multiply(const USQuaternion& o) {
  // The scalar part is the product of the scalars less the dot of the vector parts. The bracketed
  // terms are other's vector part crossed with this one's, which puts other on the left.
  float w = o.mW * mW - (o.mX * mX + o.mY * mY + o.mZ * mZ);
  float x = o.mW * mX + mW * o.mX + (o.mY * mZ - o.mZ * mY);
  float y = o.mW * mY + mW * o.mY + (o.mZ * mX - o.mX * mZ);
  float z = o.mW * mZ + mW * o.mZ + (o.mX * mY - o.mY * mX);
  Set(w, x, y, z);
}

void USQuaternion::SetEulerAngles(float heading, float pitch, float bank) {
  // Half angles are used because a quaternion holds the sine and cosine of half the rotation. A
  // heading of 90 with no pitch or bank gives w and y of about 0.707 and x and z of 0: 90 degrees
  // about y.
  float h = heading * DEG_TO_RAD * 0.5f;
  float p = pitch * DEG_TO_RAD * 0.5f;
  float b = bank * DEG_TO_RAD * 0.5f;
  float c1 = USFloat::Cos(h), s1 = USFloat::Sin(h);
  float c2 = USFloat::Cos(p), s2 = USFloat::Sin(p);
  float c3 = USFloat::Cos(b), s3 = USFloat::Sin(b);
  mW = c1 * c2 * c3 - s1 * s2 * s3;
  mX = s1 * s2 * c3 + c1 * c2 * s3;
  mY = s1 * c2 * c3 + c1 * s2 * s3;
  mZ = c1 * s2 * c3 - s1 * c2 * s3;
}

void USQuaternion::GetEulerAngles(float& heading, float& pitch, float& bank) const {
  // Clamped because rounding on a unit quaternion can push this term just past ±1, where asin has
  // no value.
  float s = std::clamp(2.0f * (mZ * mW + mY * mX), -1.0f, 1.0f);
  heading = Atan2Degrees(2.0f * (mW * mY - mZ * mX), 1.0f - 2.0f * (mZ * mZ + mY * mY));
  pitch = static_cast<float>(std::asin(static_cast<double>(s)) * RAD_TO_DEG);
  bank = Atan2Degrees(2.0f * (mW * mX - mZ * mY), 1.0f - 2.0f * (mZ * mZ + mX * mX));
}

void USQuaternion::FromAxisAngle(const USVec3D& axis, float degrees) {
  // The axis is used as given, so only a unit axis yields a unit quaternion.
  double half = static_cast<double>(degrees * DEG_TO_RAD * 0.5f);
  float s = static_cast<float>(std::sin(half));
  Set(static_cast<float>(std::cos(half)), axis.mX * s, axis.mY * s, axis.mZ * s);
}

void USQuaternion::ToAxisAngle(USVec3D& axis, float& degrees) const {
  float lengthSquared = mX * mX + mY * mY + mZ * mZ;
  // No vector part means no rotation, so a zero angle and a fixed y axis are returned instead of
  // dividing by zero.
  if (lengthSquared > 0.0f) {
    // acos of the scalar part is half the angle.
    degrees = static_cast<float>(2.0 * std::acos(static_cast<double>(mW)) * RAD_TO_DEG);
    float k = 1.0f / std::sqrt(lengthSquared);
    axis.Init(mX * k, mY * k, mZ * k);
  } else {
    degrees = 0.0f;
    axis.Init(0.0f, 1.0f, 0.0f);
  }
}

void USQuaternion::ToAffine(USAffine3D& affine) const {
  float* m = affine.m;
  m[0] = 1.0f - 2.0f * (mY * mY + mZ * mZ);
  m[1] = 2.0f * (mX * mY - mW * mZ);
  m[2] = 2.0f * (mX * mZ + mW * mY);
  m[3] = 2.0f * (mX * mY + mW * mZ);
  m[4] = 1.0f - 2.0f * (mX * mX + mZ * mZ);
  m[5] = 2.0f * (mY * mZ - mW * mX);
  m[6] = 2.0f * (mX * mZ - mW * mY);
  m[7] = 2.0f * (mY * mZ + mW * mX);
  m[8] = 1.0f - 2.0f * (mX * mX + mY * mY);
  // The translation part is zeroed; only m[0..8] carry the rotation.
  m[9] = m[10] = m[11] = 0.0f;
}

void USQuaternion::ToMatrix4x4(USMatrix4x4& matrix) const {
  USAffine3D affine;
  ToAffine(affine);
  for (int column = 0; column < 3; ++column) {
    // Copies column by column, three floats per affine column into the four-float matrix columns,
    // with zero in each column's fourth slot.
    for (int row = 0; row < 3; ++row) matrix.m[column * 4 + row] = affine.m[column * 3 + row];
    matrix.m[column * 4 + 3] = 0.0f;
  }
  matrix.m[12] = matrix.m[13] = matrix.m[14] = 0.0f;
  matrix.m[15] = 1.0f;
}

void USQuaternion::FromMatrix3x3(const USMatrix3x3& matrix) {
  const float* m = matrix.m;
  // For a rotation matrix this is 4w². Identity gives 4, so s is 4, w is 1 and the vector part is
  // 0.
  float trace = m[0] + m[4] + m[8] + 1.0f;
  if (trace > 1.001f) {
    float s = 2.0f * std::sqrt(trace);
    Set(0.25f * s, (m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s);
  } else if (m[0] > m[4] && m[0] > m[8]) {
    float s = 2.0f * std::sqrt(1.0f + m[0] - m[4] - m[8]);
    Set((m[7] - m[5]) / s, 0.25f * s, (m[3] + m[1]) / s, (m[6] + m[2]) / s);
  } else if (m[4] > m[8]) {
    float s = 2.0f * std::sqrt(1.0f + m[4] - m[0] - m[8]);
    Set((m[2] - m[6]) / s, (m[3] + m[1]) / s, 0.25f * s, (m[7] + m[5]) / s);
  } else {
    float s = 2.0f * std::sqrt(1.0f + m[8] - m[0] - m[4]);
    Set((m[3] - m[1]) / s, (m[6] + m[2]) / s, (m[7] + m[5]) / s, 0.25f * s);
  }
  // Normalising absorbs any scale or rounding in the input matrix.
  Normalize();
}

void USQuaternion::FromMatrix4x4(const USMatrix4x4& matrix) {
  const float* m = matrix.m;
  // Takes the upper-left 3x3 with a column stride of 4, skipping m[3], m[7], m[11] and the
  // translation.
  USMatrix3x3 rotation = {{m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}};
  FromMatrix3x3(rotation);
}

void USQuaternion::Slerp(const USQuaternion& q0, const USQuaternion& q1, float t) {
  // Clamped on both sides: rounding can push the dot of unit quaternions past -1.
  float angle = std::acos(std::clamp(q0.Dot(q1), -1.0f, 1.0f));
  // Near-equal inputs would make sin(angle) a divisor near zero, so q0 is returned as is.
  if (angle < 0.001f) {
    *this = q0;
    return;
  }
  // The weights are sin((1-t)θ)/sinθ and sin(tθ)/sinθ: for θ of 90 degrees and t of 0.5 each is
  // about 0.707 and k is 1.
  float k0 = static_cast<float>(std::sin(static_cast<double>((1.0f - t) * angle)));
  float k1 = static_cast<float>(std::sin(static_cast<double>(t * angle)));
  float k = static_cast<float>(std::sin(static_cast<double>(angle)));
  USQuaternion a = q0;
  USQuaternion b = q1;
  a.Scale(k0);
  b.Scale(k1);
  a.Add(b);
  Set(a.mW / k, a.mX / k, a.mY / k, a.mZ / k);
}

USVec3D USQuaternion::Transform(float x, float y, float z) const {
  USAffine3D rotation;
  // The full matrix is rebuilt on every call.
  ToAffine(rotation);
  USVec3D v;
  v.Init(x, y, z);
  rotation.TransformVec(v);
  return v;
}
