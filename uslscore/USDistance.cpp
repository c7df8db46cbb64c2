/*
 * Computes squared and true distances between points and moves points onto planes along the plane
 * normal. The squared forms skip the root; the true ones pass it through Snap, so a distance below
 * 0.000001 comes back as exactly 0.
 */
#include "USDistance.h"

#include <cmath>

namespace USDistance {

float PointToPointSqrd2D(const USVec2D& a, const USVec2D& b) {
  USVec2D d = b;
  d.Sub(a);
  return d.Dot(d);
}

float PointToPointSqrd3D(const USVec3D& a, const USVec3D& b) {
  USVec3D d = b;
  d.Sub(a);
  return d.Dot(d);
}

float PointToPoint2D(const USVec2D& a, const USVec2D& b) { return Snap(std::sqrt(PointToPointSqrd2D(a, b))); }

float PointToPoint3D(const USVec3D& a, const USVec3D& b) { return Snap(std::sqrt(PointToPointSqrd3D(a, b))); }

float SnapToPlane2D(USVec2D& point, const USPlane2D& plane) {
  float distance = PointToPlane2D(point, plane);
  USVec2D offset = plane.mNorm;
  // The offset is built from the snapped distance, so a point within 0.000001 of the plane is not
  // moved at all and 0 is returned.
  offset.Scale(distance);
  point.Sub(offset);
  return distance;
}

float SnapToPlane3D(USVec3D& point, const USPlane3D& plane) {
  float distance = PointToPlane3D(point, plane);
  USVec3D offset = plane.mNorm;
  offset.Scale(distance);
  point.Sub(offset);
  return distance;
}

}  // namespace USDistance
