/*
 * Collision queries for a circle body of radius 1 against one segment. Init works out the
 * segment's line, tangent and ranges once; ClampToSegment uses them to find the segment point
 * nearest a position, and most queries start from that point. GetTouch, GetHit and GetVerticalHit
 * compare against a record passed in and overwrite it only with a better result, so calling them
 * over many edges keeps the best one; the record must be primed first.
 */
#include "USSurfaceEdge2D.h"

#include <algorithm>

#include "USDistance.h"
#include "USIntersect.h"

namespace {

// Just over the radius of 1, so a body resting at distance 1 still counts as in contact despite
// rounding.
constexpr float CONTACT_REACH = 1.001f;
constexpr float TOUCH_CONE_COSINE = 0.85f;

USVec2D Plus(USVec2D a, const USVec2D& b) {
  a.Add(b);
  return a;
}

USVec2D Minus(USVec2D a, const USVec2D& b) {
  a.Sub(b);
  return a;
}

USVec2D Scaled(USVec2D a, float factor) {
  a.Scale(factor);
  return a;
}

}  // namespace

// With no previous touch recorded, the first touch afterwards counts as new.
void USSurfaceTouch2D::Init(float x, float y) {
  mDirection.Init(x, y);
  mDirection.Norm();
  mTouched = false;
  mPrevTouched = false;
  mNewTouch = false;
}

// Call before each round of GetTouch calls; distance is the farthest contact accepted, and the old
// touch state moves to mPrevTouched.
void USSurfaceTouch2D::Reset(float distance) {
  mDistance = distance;
  mPrevTouched = mTouched;
  mTouched = false;
  mNewTouch = false;
  mAux.Init(0.0f, 0.0f);
}

void USSurfaceTouch2D::Scale(float x, float y) { mPoint.Init(mPoint.mX * x, mPoint.mY * y); }

void USSurfaceEdge2D::Init(const USVec2D& p0, const USVec2D& p1) {
  mLine.Init(p0, p1);
  // The line normal turned a quarter turn clockwise: normal (0, 1) gives tangent (1, 0).
  mTangent.Init(mLine.mNorm.mY, -mLine.mNorm.mX);
  float t0 = mTangent.Dot(p0);
  float t1 = mTangent.Dot(p1);
  mTangentMin = std::min(t0, t1);
  mTangentMax = std::max(t0, t1);
  mXMin = std::min(p0.mX, p1.mX);
  mXMax = std::max(p0.mX, p1.mX);
}

bool USSurfaceEdge2D::IsOver(const USVec2D& point) const {
  // Tests x only, with 0.01 slack at each end.
  return mXMin - 0.01f <= point.mX && point.mX <= mXMax + 0.01f;
}

bool USSurfaceEdge2D::IsOn(const USVec2D& point) const {
  if (!IsOver(point)) return false;
  float distance = USDistance::PointToPlane2D(point, mLine);
  return distance > -0.0001f && distance < 0.0001f;
}

bool USSurfaceEdge2D::IsOnAfterMove(const USVec2D& point, const USVec2D& move) const {
  return IsOn(Plus(point, move));
}

// A move with no x part never leaves.
bool USSurfaceEdge2D::IsLeaving(const USVec2D& point, const USVec2D& move) const {
  if (move.mX > 0.0f) return point.mX >= mXMax - 0.001f;
  if (move.mX < 0.0f) return point.mX <= mXMin + 0.001f;
  return false;
}

// Snaps onto the line, then slides along the tangent back inside the end range: with tangent (1,
// 0) and range 0 to 2, f = 3 moves the point by -1 to the end at 2.
void USSurfaceEdge2D::ClampToSegment(USVec2D& point) const {
  USDistance::SnapToPlane2D(point, mLine);
  float f = mTangent.Dot(point);
  if (f < mTangentMin) {
    point.Add(Scaled(mTangent, mTangentMin - f));
  } else if (f > mTangentMax) {
    point.Add(Scaled(mTangent, mTangentMax - f));
  }
}

bool USSurfaceEdge2D::GetContact(const USVec2D& point, USVec2D& contact, USVec2D& normal) const {
  float distance = USDistance::PointToPlane2D(point, mLine);
  // Only points in front of the line within reach; points on or behind it are rejected.
  if (!(distance > 0.0f && distance <= CONTACT_REACH)) return false;
  contact = Minus(point, mLine.mNorm);
  ClampToSegment(contact);
  normal = Minus(point, contact);
  // Beyond the segment's ends the clamped contact is farther away, so this rejects points that are
  // near the line but not near the segment.
  return normal.NormSafe() <= CONTACT_REACH;
}

bool USSurfaceEdge2D::GetTouch(const USVec2D& point, USSurfaceTouch2D& touch) const {
  float distance = USDistance::PointToPlane2D(point, mLine);
  if (!(distance > 0.0f && distance <= CONTACT_REACH)) return false;
  USVec2D contact = Minus(point, mLine.mNorm);
  ClampToSegment(contact);
  USVec2D toContact = Minus(contact, point);
  float length = toContact.NormSafe();
  // Only a contact nearer than the recorded distance replaces it.
  if (touch.mDistance <= length) return false;
  if (touch.mDirection.Dot(toContact) < TOUCH_CONE_COSINE) return false;
  touch.mDistance = length;
  touch.mPoint = contact;
  touch.mTouched = true;
  touch.mNewTouch = !touch.mPrevTouched;
  return true;
}

bool USSurfaceEdge2D::GetHit(const USVec2D& point, const USVec2D& move, USSurfaceHit2D& hit) const {
  USVec2D unitMove = move;
  unitMove.Norm();
  // Only moves heading into the front face of the line count.
  if (!(mLine.mNorm.Dot(unitMove) < -0.001f)) return false;
  if (!(USDistance::PointToPlane2D(point, mLine) > 0.0f)) return false;

  USVec2D contact = Minus(point, mLine.mNorm);
  ClampToSegment(contact);

  float t0 = 0.0f;
  float t1 = 0.0f;
  // A ray from the contact back along the move against the circle at the start: the same as the
  // circle moving along move onto the contact, with t0 as the fraction of the move.
  int result = USIntersect::RayToCircle(t0, t1, contact, Scaled(move, -1.0f), point, 1.0f);
  if (result == USIntersect::RAY_MISSES) return false;
  if (!(t0 < hit.mTime)) return false;
  // A grazing touch is not a hit, and the crossing must overlap this move's span of 0 to 1.
  if (result == USIntersect::RAY_TOUCHES) return false;
  if (t0 > 1.0f || t1 < 0.0f) return false;

  hit.mTime = t0;
  // The point of the starting circle that reaches the contact at t0.
  hit.mPoint = Minus(contact, Scaled(move, t0));
  hit.mNormal = Minus(point, hit.mPoint);
  hit.mNormal.Norm();
  return hit.mNormal.Dot(unitMove) < -0.001f;
}

bool USSurfaceEdge2D::GetRayHit(const USVec2D& origin, const USVec2D& direction, float pad, float& t) const {
  float e = mLine.mNorm.Dot(direction);
  if (e == 0.0f) return false;
  // Solves dot(normal, origin + t * direction) + dist = 0; a parallel ray has no hit, and t may
  // come out negative.
  t = (mLine.mNorm.Dot(origin) + mLine.mDist) / -e;
  float along = mTangent.Dot(Plus(origin, Scaled(direction, t)));
  return !(along < mTangentMin - pad || along > mTangentMax + pad);
}

float USSurfaceEdge2D::GetCircleRayHit(const USVec2D& centre, const USVec2D& direction) const {
  USVec2D contact = Minus(centre, mLine.mNorm);
  ClampToSegment(contact);
  float t0 = 0.0f;
  float t1 = 0.0f;
  // Touching and missing both give 0, the same as a hit at the start.
  if (USIntersect::RayToCircle(t0, t1, contact, direction, centre, 1.0f) != USIntersect::RAY_CROSSES)
    return 0.0f;
  return t0;
}

void USSurfaceEdge2D::GetVerticalHit(const USVec2D& point, float maxDistance, const USVec2D& move,
                                     USSurfaceVerticalHit2D& record) const {
  // Only lines whose normal has a positive y part.
  if (!(mLine.mNorm.mY > 0.0f)) return;
  // The offset along +y from the point to the line, from the same line equation with direction (0,
  // 1).
  float t = (mLine.mNorm.Dot(point) + mLine.mDist) / -mLine.mNorm.mY;
  // The record's distance must be primed before the first call, since it bounds t from below even
  // while nothing is found.
  if (t > maxDistance || t < record.mDistance) return;

  if (!record.mFound) {
    record.mEdge = *this;
    record.mFound = true;
    record.mDistance = t;
  } else if (t > record.mDistance) {
    record.mEdge = *this;
  } else {
    // A tie goes to the edge that rises towards the move.
    float recordedX = record.mEdge.mLine.mNorm.mX;
    float ownX = mLine.mNorm.mX;
    if ((move.mX > 0.0f && recordedX > ownX) || (move.mX < 0.0f && recordedX < ownX)) record.mEdge = *this;
  }
  record.mDistance = std::max(record.mDistance, t);
}

void USSurfaceEdge2D::SegmentNormal(USVec2D& normal, const USVec2D& a, const USVec2D& b) {
  // Rotates b - a a quarter turn anticlockwise: a = (0, 0), b = (1, 0) gives (0, 1).
  normal.Init(a.mY - b.mY, b.mX - a.mX);
  normal.Norm();
}
