#ifndef USSURFACEEDGE2D_H
#define USSURFACEEDGE2D_H

#include "USMetaVec2D.h"
#include "USPlane.h"

// The queries treat the body as a circle of radius 1 in the sampler's frame, hence
// the distances of 1 and 1.001 below.

// The nearest resting contact found within a direction's cone.
class USSurfaceTouch2D {
 public:
  USVec2D mDirection;
  float mDistance;
  bool mTouched;
  bool mPrevTouched;
  bool mNewTouch;
  USVec2D mPoint;
  USVec2D mAux;  // cleared by Reset; the queries leave it alone

  // Direction (x, y) is normalised without a zero test.
  void Init(float x, float y);
  void Reset(float distance);
  void Scale(float x, float y);
};

class USSurfaceHit2D {
 public:
  float mTime;
  USVec2D mPoint;
  USVec2D mNormal;
};

class USSurfaceVerticalHit2D;

// A line segment with its line, tangent and ranges worked out once.
class USSurfaceEdge2D {
 public:
  USPlane2D mLine;
  // From the second end point back to the first.
  USVec2D mTangent;
  float mTangentMin;
  float mTangentMax;
  float mXMin;
  float mXMax;

  void Init(const USVec2D& p0, const USVec2D& p1);

  bool IsOver(const USVec2D& point) const;
  bool IsOn(const USVec2D& point) const;
  bool IsOnAfterMove(const USVec2D& point, const USVec2D& move) const;
  bool IsLeaving(const USVec2D& point, const USVec2D& move) const;
  void ClampToSegment(USVec2D& point) const;

  bool GetContact(const USVec2D& point, USVec2D& contact, USVec2D& normal) const;
  bool GetTouch(const USVec2D& point, USSurfaceTouch2D& touch) const;
  bool GetHit(const USVec2D& point, const USVec2D& move, USSurfaceHit2D& hit) const;
  bool GetRayHit(const USVec2D& origin, const USVec2D& direction, float pad, float& t) const;
  // The first time the moving circle meets the segment, or 0 when it does not.
  float GetCircleRayHit(const USVec2D& centre, const USVec2D& direction) const;
  void GetVerticalHit(const USVec2D& point, float maxDistance, const USVec2D& move,
                      USSurfaceVerticalHit2D& record) const;

  // The left-hand unit normal of the segment from a to b.
  static void SegmentNormal(USVec2D& normal, const USVec2D& a, const USVec2D& b);
};

// The highest edge found above a point, within a distance.
class USSurfaceVerticalHit2D {
 public:
  bool mFound;
  float mDistance;
  USSurfaceEdge2D mEdge;
};

#endif
