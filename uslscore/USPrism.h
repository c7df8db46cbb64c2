#ifndef USPRISM_H
#define USPRISM_H

#include "USMetaVec3D.h"

class USAffine3D;
class USBox;
class USMatrix4x4;

// An oriented box: an origin and three edge vectors; its corners are the origin
// plus any sum of the edges.
class USPrism {
 public:
  USVec3D mLoc;
  USVec3D mXAxis;
  USVec3D mYAxis;
  USVec3D mZAxis;

  void Init(const USBox& box);
  void Transform(const USAffine3D& affine);
  // No perspective divide: the origin is taken with w = 1, the edges with w = 0.
  void TransformByMatrix(const USMatrix4x4& matrix);
  void GetAABB(USBox& box) const;
  USVec3D GetCenter() const;
};

#endif
