#ifndef USDISTANCE_H
#define USDISTANCE_H

#include "USMetaVec2D.h"
#include "USMetaVec3D.h"
#include "USPlane.h"

// Distances; the snapped ones return exactly 0 for results within 0.000001 of 0.
namespace USDistance {

inline float Snap(float value) { return (value > -0.000001f && value < 0.000001f) ? 0.0f : value; }

float PointToPointSqrd2D(const USVec2D& a, const USVec2D& b);
float PointToPointSqrd3D(const USVec3D& a, const USVec3D& b);
float PointToPoint2D(const USVec2D& a, const USVec2D& b);
float PointToPoint3D(const USVec3D& a, const USVec3D& b);

// Inline: culling and collision call these once per plane for every shape.
inline float PointToPlane2D(const USVec2D& point, const USPlane2D& plane) {
  return Snap(plane.mNorm.Dot(point) + plane.mDist);
}

inline float PointToPlane3D(const USVec3D& point, const USPlane3D& plane) {
  return Snap(plane.mNorm.Dot(point) + plane.mDist);
}

// Moves the point onto the plane along its normal; returns the snapped distance.
float SnapToPlane2D(USVec2D& point, const USPlane2D& plane);
float SnapToPlane3D(USVec3D& point, const USPlane3D& plane);

}  // namespace USDistance

#endif
