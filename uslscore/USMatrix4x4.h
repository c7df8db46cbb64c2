#ifndef USMATRIX4X4_H
#define USMATRIX4X4_H

#include "USMetaVec3D.h"

// A 4x4 matrix stored column by column (element = column * 4 + row); the
// translation is in elements 12 to 14.
class USMatrix4x4 {
 public:
  float m[16];

  // vec holds x, y, z, w.
  void Transform(float vec[4]) const;
  // Maps (x, y, z, w) and keeps x, y, z, without a divide.
  void Transform(USVec3D& vec, float w) const;
  // Maps (x, y, z, 1) and divides by the resulting w, which is not tested for 0.
  void Project(USVec3D& point) const;
};

#endif
