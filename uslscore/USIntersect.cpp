/*
 * Intersects rays with circles, spheres, lines, planes and axis-aligned boxes, and classifies
 * boxes, prisms and quads against a plane. Circle and sphere tests share one quadratic solver; the
 * box test clips the ray one axis at a time through RaySlab; the plane classifications reduce each
 * shape to a centre and a radius measured along the normal and compare that with the centre's
 * signed distance. Results come back as enum codes, with distances written through reference
 * parameters.
 */
#include "USIntersect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "USBox.h"
#include "USDistance.h"
#include "USPlane.h"
#include "USPrism.h"
#include "USQuad3D.h"
#include "zl_assert.h"

namespace {

// Solves |origin + direction·t - centre| = radius from the three dot products.
template <typename Vec>
int RayToRound(float& t0, float& t1, const Vec& origin, const Vec& direction, const Vec& centre, float radius,
               bool checkOrder) {
  Vec a = origin;
  a.Sub(centre);
  float qa = direction.Dot(direction);
  float qb = 2.0f * a.Dot(direction);
  float qc = a.Dot(a) - radius * radius;
  // Origin (-2, 0), direction (1, 0), unit circle at 0: qa = 1, qb = -4, qc = 3, disc = 4, so t0 =
  // 1 and t1 = 3.
  float disc = qb * qb - 4.0f * qa * qc;
  if (disc > 0.0f) {
    float s = std::sqrt(disc);
    t0 = (-qb - s) / (2.0f * qa);
    t1 = (s - qb) / (2.0f * qa);
    if (checkOrder) ZL_ASSERT(t0 < t1);
    return USIntersect::RAY_CROSSES;
  }
  if (disc == 0.0f) {
    // A zero discriminant means a tangent ray; both outputs get the one root.
    t0 = t1 = -qb / (2.0f * qa);
    return USIntersect::RAY_TOUCHES;
  }
  // On a miss t0 and t1 are left unchanged.
  return USIntersect::RAY_MISSES;
}

int Classify(float distance, float radius) {
  // A distance equal to the radius still counts as spanning.
  if (distance > radius) return USIntersect::PLANE_FRONT;
  if (distance < -radius) return USIntersect::PLANE_BACK;
  return USIntersect::PLANE_SPANS;
}

}  // namespace

namespace USIntersect {

int RayToCircle(float& t0, float& t1, const USVec2D& origin, const USVec2D& direction, const USVec2D& centre,
                float radius) {
  return RayToRound(t0, t1, origin, direction, centre, radius, true);
}

int RayToSphere(float& t0, float& t1, const USVec3D& origin, const USVec3D& direction, const USVec3D& centre,
                float radius) {
  return RayToRound(t0, t1, origin, direction, centre, radius, false);
}

int RayToUnitCircle(float& t0, float& t1, const USVec2D& origin, const USVec2D& direction) {
  USVec2D centre;
  centre.Init(0.0f, 0.0f);
  return RayToCircle(t0, t1, origin, direction, centre, 1.0f);
}

int RayToUnitSphere(float& t0, float& t1, const USVec3D& origin, const USVec3D& direction) {
  USVec3D centre;
  centre.Init(0.0f, 0.0f, 0.0f);
  return RayToRound(t0, t1, origin, direction, centre, 1.0f, true);
}

int XAtY(float y, const USPlane2D& line, float& x) {
  if (line.mNorm.mX == 0.0f) return RAY_PARALLEL;
  // Solves n.x·x + n.y·y + d = 0 for x.
  x = -(line.mNorm.mY * y + line.mDist) / line.mNorm.mX;
  return RAY_HITS;
}

int YAtX(float x, const USPlane2D& line, float& y) {
  if (line.mNorm.mY == 0.0f) return RAY_PARALLEL;
  y = -(line.mNorm.mX * x + line.mDist) / line.mNorm.mY;
  return RAY_HITS;
}

int RayToPlane2D(const USVec2D& origin, const USVec2D& direction, const USPlane2D& plane, float& t) {
  float e = direction.Dot(plane.mNorm);
  if (e == 0.0f) return RAY_PARALLEL;
  // From n · (origin + direction·t) + d = 0; t is not limited to positive values, so a plane
  // behind the origin gives t < 0.
  t = (origin.Dot(plane.mNorm) + plane.mDist) / -e;
  return RAY_HITS;
}

int RayToPlane(const USVec3D& origin, const USVec3D& direction, const USPlane3D& plane, float& t) {
  float e = direction.Dot(plane.mNorm);
  if (e == 0.0f) return RAY_PARALLEL;
  t = (origin.Dot(plane.mNorm) + plane.mDist) / -e;
  return RAY_HITS;
}

int RayToPlanePoint(const USVec3D& origin, const USVec3D& direction, const USPlane3D& plane, float& t,
                    USVec3D& point) {
  int result = RayToPlane(origin, direction, plane, t);
  if (result == RAY_HITS) {
    point = direction;
    point.Scale(t);
    point.Add(origin);
  }
  return result;
}

int RayToBox(const USBox& box, const USVec3D& origin, const USVec3D& direction, float& t) {
  float tNear = 0.0f;
  float tFar = FLT_MAX;
  if (!RaySlab(box.mMin.mX, box.mMax.mX, origin.mX, direction.mX, tNear, tFar)) return BOX_MISS;
  if (!RaySlab(box.mMin.mY, box.mMax.mY, origin.mY, direction.mY, tNear, tFar)) return BOX_MISS;
  if (!RaySlab(box.mMin.mZ, box.mMax.mZ, origin.mZ, direction.mZ, tNear, tFar)) return BOX_MISS;
  // RaySlab only returns true with tNear ≤ tFar, so the minimum is always tNear.
  t = std::min(tNear, tFar);
  return BOX_HIT;
}

bool RaySlab(float min, float max, float origin, float direction, float& tNear, float& tFar) {
  if (std::fabs(direction) < 0.00001f) {
    // A slow ray can still reach the slab ahead of it; a still one only hits from inside.
    if (direction > 0.0f) return origin <= max;
    if (direction < 0.0f) return origin >= min;
    return min <= origin && origin <= max;
  }
  float lo = (min - origin) / direction;
  float hi = (max - origin) / direction;
  // For min 1, max 3, origin 0 and direction -1, lo = -1 and hi = -3 swap to -3 and -1, and tNear
  // = 0 > -1 rejects the box behind the ray.
  if (lo > hi) std::swap(lo, hi);
  if (tNear > hi || tFar < lo) return false;
  tNear = std::max(tNear, lo);
  tFar = std::min(tFar, hi);
  return tNear <= tFar;
}

int BoxToPlane(const USBox& box, const USPlane3D& plane) {
  USVec3D half = box.mMax;
  half.Sub(box.mMin);
  half.Scale(0.5f);
  const USVec3D& n = plane.mNorm;
  // Half the box's extent measured along the normal.
  float radius = std::fabs(n.mX * half.mX) + std::fabs(n.mY * half.mY) + std::fabs(n.mZ * half.mZ);
  USVec3D centre = box.mMin;
  centre.Add(half);
  return Classify(USDistance::PointToPlane3D(centre, plane), radius);
}

int PrismToPlane(const USPrism& prism, const USPlane3D& plane) {
  const USVec3D& n = plane.mNorm;
  float radius =
      (std::fabs(n.Dot(prism.mXAxis)) + std::fabs(n.Dot(prism.mYAxis)) + std::fabs(n.Dot(prism.mZAxis))) *
      0.5f;
  return Classify(USDistance::PointToPlane3D(prism.GetCenter(), plane), radius);
}

int Quad3DToPlane(const USQuad3D& quad, const USPlane3D& plane) {
  const USVec3D& n = plane.mNorm;
  float radius = (std::fabs(n.Dot(quad.mXAxis)) + std::fabs(n.Dot(quad.mYAxis))) * 0.5f;
  return Classify(USDistance::PointToPlane3D(quad.GetCenter(), plane), radius);
}

}  // namespace USIntersect
