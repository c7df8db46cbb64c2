/*
 * Builds lines and planes in the form normal · p + distance, with the distance chosen so that the
 * points used to build them land at zero.
 */
#include "USPlane.h"

#include <cmath>

void USPlane2D::Init(const USVec2D& p0, const USVec2D& p1) {
  float dx = p1.mX - p0.mX;
  float dy = p1.mY - p0.mY;
  float length = std::sqrt(dx * dx + dy * dy);
  // For p0 (0,0) and p1 (2,0): dx is 2, dy is 0 and length is 2, so the normal is (0,-1) and mDist
  // is 0.
  mNorm.Init(dy / length, -dx / length);
  mDist = -mNorm.Dot(p0);
}

void USPlane3D::Init(const USVec3D& point, const USVec3D& normal) {
  mNorm = normal;
  mDist = -mNorm.Dot(point);
}

void USPlane3D::InitFromPoints(const USVec3D& a, const USVec3D& b, const USVec3D& c) {
  USVec3D ab = b;
  ab.Sub(a);
  USVec3D ac = c;
  ac.Sub(a);
  mNorm.Cross(ab, ac);
  mNorm.Norm();
  mDist = -mNorm.Dot(a);
}

void USPlane3D::Flip() {
  mNorm.Reverse();
  // Negating both keeps every point of the plane at zero while swapping which side counts as
  // positive.
  mDist = -mDist;
}
