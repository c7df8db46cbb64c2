#ifndef USQUATERNION_H
#define USQUATERNION_H

#include "USMetaVec3D.h"

class USAffine3D;
class USMatrix3x3;
class USMatrix4x4;

// A rotation quaternion, scalar part first. Angles crossing this interface are in
// degrees; the rotation it stands for is the matrix that ToAffine builds.
class USQuaternion {
 public:
  float mW;
  float mX;
  float mY;
  float mZ;

  void Set(float w, float x, float y, float z);
  void Identity();
  void Add(const USQuaternion& other);
  void Sub(const USQuaternion& other);
  void Scale(float factor);
  float Dot(const USQuaternion& other) const;
  float LengthSquared() const;
  float Length() const;
  void Normalize();
  // this = other ⊗ this
  void Multiply(const USQuaternion& other);

  // About y, then z, then x.
  void SetEulerAngles(float heading, float pitch, float bank);
  void GetEulerAngles(float& heading, float& pitch, float& bank) const;
  void FromAxisAngle(const USVec3D& axis, float degrees);
  void ToAxisAngle(USVec3D& axis, float& degrees) const;

  void ToAffine(USAffine3D& affine) const;
  void ToMatrix4x4(USMatrix4x4& matrix) const;
  void FromMatrix3x3(const USMatrix3x3& matrix);
  void FromMatrix4x4(const USMatrix4x4& matrix);

  // Does not flip q1 for a negative dot product, so it may take the longer arc.
  void Slerp(const USQuaternion& q0, const USQuaternion& q1, float t);
  // Rotates the vector as the matrix of ToAffine does.
  USVec3D Transform(float x, float y, float z) const;
};

#endif
