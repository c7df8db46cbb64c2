#ifndef USAFFINE3D_H
#define USAFFINE3D_H

#include "USMetaVec2D.h"
#include "USMetaVec3D.h"

class USRect;

// A 3x4 affine transform stored column by column: m[0..2], m[3..5], m[6..8] are the
// images of the x, y and z axes and m[9..11] the translation.
class USAffine3D {
 public:
  float m[12];

  void Ident();

  USVec3D GetTranslation() const;
  void Transform(USVec3D& point) const;
  // 2D code: the first two rows, z ignored.
  void Transform(USVec2D& point) const;
  void TransformVec(USVec3D& direction) const;
  // Bounds of the rect's four corners passed through the 2D part.
  void TransformRect(USRect& rect) const;

  // False, with this a copy of the source, when the source's 3x3 part is singular.
  bool Inverse(const USAffine3D& source);
  void ScaleRotateTranslate(float sx, float sy, float sz, float rx, float ry, float rz, float tx, float ty,
                            float tz);
  // The transform that applies a first and then b; either may be this.
  void Multiply(const USAffine3D& a, const USAffine3D& b);
};

// Inline: these run for every prop and sprite of a frame.

inline USVec3D USAffine3D::GetTranslation() const {
  USVec3D translation;
  translation.Init(m[9], m[10], m[11]);
  return translation;
}

inline void USAffine3D::TransformVec(USVec3D& direction) const {
  float x = direction.mX;
  float y = direction.mY;
  float z = direction.mZ;
  direction.mX = m[0] * x + m[3] * y + m[6] * z;
  direction.mY = m[1] * x + m[4] * y + m[7] * z;
  direction.mZ = m[2] * x + m[5] * y + m[8] * z;
}

inline void USAffine3D::Transform(USVec3D& point) const {
  TransformVec(point);
  point.mX += m[9];
  point.mY += m[10];
  point.mZ += m[11];
}

inline void USAffine3D::Transform(USVec2D& point) const {
  point.Init(m[0] * point.mX + m[3] * point.mY + m[9], m[1] * point.mX + m[4] * point.mY + m[10]);
}

inline void USAffine3D::Multiply(const USAffine3D& a, const USAffine3D& b) {
  USAffine3D result;
  for (int column = 0; column < 4; ++column) {
    USVec3D v;
    v.Init(a.m[column * 3], a.m[column * 3 + 1], a.m[column * 3 + 2]);
    b.TransformVec(v);
    result.m[column * 3] = v.mX;
    result.m[column * 3 + 1] = v.mY;
    result.m[column * 3 + 2] = v.mZ;
  }
  result.m[9] += b.m[9];
  result.m[10] += b.m[10];
  result.m[11] += b.m[11];
  *this = result;
}

#endif
