#ifndef USMATRIX4X4_H
#define USMATRIX4X4_H

#include "USAffine3D.h"
#include "USMetaVec3D.h"

#include <cstring>

class USRect;

// A 4x4 matrix stored column by column (element = column * 4 + row); the
// translation is in elements 12 to 14. Read as rows it is the same matrix
// applied to row vectors, so a product A x B applies A first, then B.
class USMatrix4x4 {
 public:
  float m[16];

  void Ident();
  // Widens the affine transform with a last column (0, 0, 0, 1).
  void InitAffine(const USAffine3D& affine);
  void Translate(float x, float y, float z);
  // Diagonal (x, y, z, 1).
  void Scale(float x, float y, float z);
  // Rows (cos, sin, 0, 0), (-sin, cos, 0, 0): turns row vectors by the angle.
  void RotateZ(float radians);
  // Diagonal (x scale, y scale, -2 / (far - near), 1), z moved by -(far + near) / (far - near).
  void Ortho(float xScale, float yScale, float zNear, float zFar);

  // this := a x b; either may be this.
  void Multiply(const USMatrix4x4& a, const USMatrix4x4& b);
  // this := this x other.
  void Append(const USMatrix4x4& other);
  // The inverse by cofactors; false, with this a copy of the source, when the
  // determinant is exactly 0.
  bool Inverse(const USMatrix4x4& source);

  bool IsIdent() const;
  // Byte-wise, so that cached matrices compare as stored.
  bool IsSame(const USMatrix4x4& other) const;

  // vec holds x, y, z, w.
  void Transform(float vec[4]) const;
  // Maps (x, y, z, w) and keeps x, y, z, without a divide.
  void Transform(USVec3D& vec, float w) const;
  // Maps (x, y, z, 1) and divides by the resulting w, which is not tested for 0.
  void Project(USVec3D& point) const;
  // Four (u, v) pairs through the 2D part: u' = m0 u + m4 v + m12, v' = m1 u + m5 v + m13.
  void TransformQuad2D(float uvs[8]) const;
  // Bounds of the rect's four corners through the 2D part, without a divide.
  void TransformRect(USRect& rect) const;
};

// The calls below run for every sprite drawn: inline, so they fold into their callers.

inline void USMatrix4x4::Ident() {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

inline void USMatrix4x4::InitAffine(const USAffine3D& affine) {
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 3; ++col) m[row * 4 + col] = affine.m[row * 3 + col];
    m[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
  }
}

// Written out along each row of the result, so that the four columns go as one vector.
inline void USMatrix4x4::Multiply(const USMatrix4x4& a, const USMatrix4x4& b) {
  USMatrix4x4 result;
  for (int row = 0; row < 4; ++row) {
    const float* left = a.m + row * 4;
    for (int col = 0; col < 4; ++col) {
      result.m[row * 4 + col] =
        0.0f + left[0] * b.m[col] + left[1] * b.m[4 + col] + left[2] * b.m[8 + col] + left[3] * b.m[12 + col];
    }
  }
  *this = result;
}

inline bool USMatrix4x4::IsIdent() const {
  for (int i = 0; i < 16; ++i) {
    if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
  }
  return true;
}

inline bool USMatrix4x4::IsSame(const USMatrix4x4& other) const {
  return std::memcmp(m, other.m, sizeof(m)) == 0;
}

// Into a local first: the four rows then need no reloads and go out as one vector.
inline void USMatrix4x4::Transform(float vec[4]) const {
  const float x = vec[0], y = vec[1], z = vec[2], w = vec[3];
  float out[4];
  for (int row = 0; row < 4; ++row) out[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
  std::memcpy(vec, out, sizeof(out));
}

#endif
