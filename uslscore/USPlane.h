#ifndef USPLANE_H
#define USPLANE_H

#include "USMetaVec2D.h"
#include "USMetaVec3D.h"

// A line in 2D: the signed distance of p is mNorm · p + mDist.
class USPlane2D {
 public:
  USVec2D mNorm;
  float mDist;

  // The line through p0 and p1; for a segment running towards +x the normal points to -y.
  void Init(const USVec2D& p0, const USVec2D& p1);
};

// A plane in 3D: the signed distance of p is mNorm · p + mDist.
class USPlane3D {
 public:
  USVec3D mNorm;
  float mDist;

  // Keeps the normal as given, without normalising it.
  void Init(const USVec3D& point, const USVec3D& normal);
  void InitFromPoints(const USVec3D& a, const USVec3D& b, const USVec3D& c);
  void Flip();
};

#endif
