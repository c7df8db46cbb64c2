#ifndef USQUAD3D_H
#define USQUAD3D_H

#include "USMetaVec3D.h"

class USBox;
class USMatrix4x4;
class USPlane3D;
class USRect;

// A parallelogram in 3D with corners origin, origin + x axis, origin + x axis + y axis
// and origin + y axis.
class USQuad3D {
 public:
  USVec3D mLoc;
  USVec3D mXAxis;
  USVec3D mYAxis;

  void InitXY(const USRect& rect, float z);
  void InitXZ(const USRect& rect, float y);
  void InitZY(const USRect& rect, float x);
  // No perspective divide: the origin is taken with w = 1, the axes with w = 0.
  void TransformByMatrix(const USMatrix4x4& matrix);
  void GetAABB(USBox& box) const;
  USVec3D GetCenter() const;
  void GetPlane(USPlane3D& plane) const;
};

#endif
