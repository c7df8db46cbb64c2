#ifndef USDISTANCE_H
#define USDISTANCE_H

#include "USMetaVec2D.h"
#include "USMetaVec3D.h"

class USPlane2D;
class USPlane3D;

// Distances; the snapped ones return exactly 0 for results within 0.000001 of 0.
namespace USDistance {

float PointToPointSqrd2D(const USVec2D& a, const USVec2D& b);
float PointToPointSqrd3D(const USVec3D& a, const USVec3D& b);
float PointToPoint2D(const USVec2D& a, const USVec2D& b);
float PointToPoint3D(const USVec3D& a, const USVec3D& b);
float PointToPlane2D(const USVec2D& point, const USPlane2D& plane);
float PointToPlane3D(const USVec3D& point, const USPlane3D& plane);
// Moves the point onto the plane along its normal; returns the snapped distance.
float SnapToPlane2D(USVec2D& point, const USPlane2D& plane);
float SnapToPlane3D(USVec3D& point, const USPlane3D& plane);

}  // namespace USDistance

#endif
