#ifndef FXVECTOR_H
#define FXVECTOR_H

#include <cstdint>

namespace fx {

struct Vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;

  Vec3() = default;
  constexpr Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
  Vec3& operator-=(const Vec3& o) { return *this = *this - o; }
  float Dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  float LengthSquared() const { return Dot(*this); }
  float Length() const;
  // Divides by the length when it is at least 0.00001; returns the length.
  float Normalize();
  // A unit vector perpendicular to this unit vector, built from a unit test vector.
  Vec3 Perpendicular(const Vec3& vTestNormal) const;
};

inline Vec3 Mul(const Vec3& a, const Vec3& b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}
Vec3 Cross(const Vec3& a, const Vec3& b);
Vec3 Lerp(const Vec3& a, const Vec3& b, float s);
// (0, 0, -1) for a vector shorter than 0.00001.
Vec3 NormalizeOrDefault(const Vec3& v, float* length = nullptr);

struct Quat {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  Quat() = default;
  constexpr Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

  float Dot(const Quat& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  Quat Conjugate() const { return {-x, -y, -z, w}; }
  // The identity for a quaternion shorter than 0.00001; returns the length.
  float Normalize();
  Vec3 Rotate(const Vec3& v) const;
  Vec3 ZAxis() const;
};

Quat operator*(const Quat& a, const Quat& b);
// Angles in degrees; q = qz * qy * qx.
Quat QuatFromEuler(float ax, float ay, float az);
Quat QuatFromAxisAngle(const Vec3& axis, float degrees);
Quat Nlerp(const Quat& a, const Quat& b, float s);
Quat Slerp(const Quat& a, Quat b, float s, bool shortest);
// The shortest-arc rotation from the unit vector u to the unit vector v; a
// half turn about an axis built from the test vector for opposite vectors.
Quat QuatFromTo(const Vec3& u, const Vec3& v, const Vec3& test);
// Column-order 4 x 4 rotation matrix.
void QuatToMatrix(const Quat& q, float matrix[16]);

struct Box {
  Vec3 min, max;
  void GrowByPoint(const Vec3& p);
  void GrowByBox(const Box& b);
  void GrowByPointRadius(const Vec3& p, float r);
};

// The parameter where the segment a-b meets the plane n . p + d = 0; below
// says whether a lies below it.
float SegmentPlaneParameter(const Vec3& n, float d, const Vec3& a, const Vec3& b, bool* below);

// Kochanek-Bartels segment from p1 to p2 at s in [0, 1].
Vec3 KochanekBartels(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float tension,
                     float continuity, float bias, float s);
Vec3 Hermite(const Vec3& p1, const Vec3& m1, const Vec3& m2, const Vec3& p2, float s);

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kEpsilon = 0.00001f;

}  // namespace fx

#endif
