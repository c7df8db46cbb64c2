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

#endif
