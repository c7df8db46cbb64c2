/*
 * Axis-aligned box math done one axis at a time through the Axis helpers, which pick a component
 * by index; a plane selector reduces to two of those axes. Most operations expect mMin to be at
 * most mMax on each axis, and Bless restores that. The transforms send the box out to a prism and
 * bring it back through InitFromPrism.
 */
#include "USBox.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "USPrism.h"
#include "USRect.h"

namespace {

// Any index other than 0 or 1 selects z.
float& Axis(USVec3D& v, int axis) { return axis == 0 ? v.mX : axis == 1 ? v.mY : v.mZ; }
float Axis(const USVec3D& v, int axis) { return axis == 0 ? v.mX : axis == 1 ? v.mY : v.mZ; }

// The two axes a plane selector keeps.
void PlaneAxes(int plane, int& first, int& second) {
  // XY keeps axes 0 and 1, XZ keeps 0 and 2, and YZ keeps 1 and 2.
  first = plane == USBox::PLANE_YZ ? 1 : 0;
  second = plane == USBox::PLANE_XY ? 1 : 2;
}

bool ContainsOnAxis(const USBox& box, const USVec3D& point, int axis) {
  float p = Axis(point, axis);
  // The bounds are inclusive, so a point lying on a face counts as inside.
  return Axis(box.mMin, axis) <= p && p <= Axis(box.mMax, axis);
}

bool OverlapOnAxis(const USBox& a, const USBox& b, int axis) {
  // Boxes that only touch on a face still count as overlapping.
  return !(Axis(a.mMax, axis) < Axis(b.mMin, axis) || Axis(b.mMax, axis) < Axis(a.mMin, axis));
}

float FittingScale(float targetExtent, float ownExtent) {
  // A flat axis keeps a scale of 1 instead of dividing by zero. For example, a target extent of 10
  // over an own extent of 2 gives 5.
  if (targetExtent == 0.0f || ownExtent == 0.0f) return 1.0f;
  return std::fabs(targetExtent) / std::fabs(ownExtent);
}

}  // namespace

void USBox::Init(float left, float top, float right, float bottom, float back, float front) {
  // Top and bottom become max y and min y, back goes to min z and front to max z, with no ordering
  // check.
  mMin.Init(left, bottom, back);
  mMax.Init(right, top, front);
}

void USBox::InitToPoint(const USVec3D& point) {
  mMin = point;
  mMax = point;
}

void USBox::Copy(const USBox& box) { *this = box; }

void USBox::InitFromPrism(const USPrism& prism) {
  // Each corner is the origin plus some subset of the edges, so adding positive components to the
  // max and negative ones to the min gives exact bounds. For example, from the origin, edges (2,
  // -1, 0) and (1, 1, 0) with a zero z edge span x from 0 to 3 and y from -1 to 1.
  InitToPoint(prism.mLoc);
  const USVec3D* edges[3] = {&prism.mXAxis, &prism.mYAxis, &prism.mZAxis};
  for (const USVec3D* edge : edges) {
    for (int axis = 0; axis < 3; ++axis) {
      float component = Axis(*edge, axis);
      USVec3D& bound = component >= 0.0f ? mMax : mMin;
      Axis(bound, axis) += component;
    }
  }
}

void USBox::Bless() {
  for (int axis = 0; axis < 3; ++axis) {
    if (Axis(mMax, axis) < Axis(mMin, axis)) std::swap(Axis(mMin, axis), Axis(mMax, axis));
  }
}

void USBox::GrowByBox(const USBox& box) {
  for (int axis = 0; axis < 3; ++axis) {
    Axis(mMin, axis) = std::min(Axis(mMin, axis), Axis(box.mMin, axis));
    Axis(mMax, axis) = std::max(Axis(mMax, axis), Axis(box.mMax, axis));
  }
}

void USBox::GrowByPoint(const USVec3D& point) {
  for (int axis = 0; axis < 3; ++axis) {
    float p = Axis(point, axis);
    // On a blessed box a point cannot be both below min and above max on one axis, so else-if is
    // enough.
    if (p < Axis(mMin, axis)) {
      Axis(mMin, axis) = p;
    } else if (p > Axis(mMax, axis)) {
      Axis(mMax, axis) = p;
    }
  }
}

void USBox::Clip(const USBox& box) {
  for (int axis = 0; axis < 3; ++axis) {
    float lo = Axis(box.mMin, axis);
    float hi = Axis(box.mMax, axis);
    // Both bounds are clamped into the other box, so a box that misses it ends with zero extent on
    // its face; for example, x 5..8 clipped to 0..3 becomes 3..3.
    Axis(mMin, axis) = std::min(std::max(Axis(mMin, axis), lo), hi);
    Axis(mMax, axis) = std::min(std::max(Axis(mMax, axis), lo), hi);
  }
}

bool USBox::Contains(const USVec3D& point) const {
  return ContainsOnAxis(*this, point, 0) && ContainsOnAxis(*this, point, 1) &&
         ContainsOnAxis(*this, point, 2);
}

bool USBox::ContainsInPlane(const USVec3D& point, int plane) const {
  int first, second;
  PlaneAxes(plane, first, second);
  return ContainsOnAxis(*this, point, first) && ContainsOnAxis(*this, point, second);
}

bool USBox::Overlap(const USBox& box) const {
  return OverlapOnAxis(*this, box, 0) && OverlapOnAxis(*this, box, 1) && OverlapOnAxis(*this, box, 2);
}

bool USBox::OverlapInPlane(const USBox& box, int plane) const {
  int first, second;
  PlaneAxes(plane, first, second);
  return OverlapOnAxis(*this, box, first) && OverlapOnAxis(*this, box, second);
}

bool USBox::IsPoint() const { return mMin.mX == mMax.mX && mMin.mY == mMax.mY && mMin.mZ == mMax.mZ; }

USVec3D USBox::GetCenter() const {
  USVec3D center = mMax;
  center.Sub(mMin);
  center.Scale(0.5f);
  center.Add(mMin);
  return center;
}

float USBox::GetVolume() const { return (mMax.mX - mMin.mX) * (mMax.mY - mMin.mY) * (mMax.mZ - mMin.mZ); }

// Half the diagonal, which is the radius of the sphere around the center that passes through the
// corners.
float USBox::GetRadius() const {
  USVec3D half = mMax;
  half.Sub(mMin);
  half.Scale(0.5f);
  return half.Length();
}

float USBox::GetMaxAbsComponent() const {
  float largest = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    largest = std::max(largest, std::fabs(Axis(mMin, axis)));
    largest = std::max(largest, std::fabs(Axis(mMax, axis)));
  }
  return largest;
}

void USBox::GetRect(USRect& rect, int plane) const {
  // XZ puts z on the rect's y axis, YZ puts z on x and y on y, and any other value gives XY.
  switch (plane) {
    case PLANE_XZ:
      rect.mXMin = mMin.mX, rect.mXMax = mMax.mX, rect.mYMin = mMin.mZ, rect.mYMax = mMax.mZ;
      break;
    case PLANE_YZ:
      rect.mXMin = mMin.mZ, rect.mXMax = mMax.mZ, rect.mYMin = mMin.mY, rect.mYMax = mMax.mY;
      break;
    default:
      rect.mXMin = mMin.mX, rect.mXMax = mMax.mX, rect.mYMin = mMin.mY, rect.mYMax = mMax.mY;
      break;
  }
}

void USBox::GetFitting(const USBox& target, USVec3D& offset, USVec3D& scale) const {
  for (int axis = 0; axis < 3; ++axis) {
    float k =
        FittingScale(Axis(target.mMax, axis) - Axis(target.mMin, axis), Axis(mMax, axis) - Axis(mMin, axis));
    Axis(scale, axis) = k;
    // This maps own min onto target min. For example, own x 1..3 and target 0..10 give scale 5 and
    // offset -5, so 3 maps to 10.
    Axis(offset, axis) = Axis(target.mMin, axis) - k * Axis(mMin, axis);
  }
}

void USBox::Offset(const USVec3D& offset) {
  mMin.Add(offset);
  mMax.Add(offset);
}

void USBox::Scale(float factor) {
  // A negative factor swaps which corner is the smaller one; Bless restores the order.
  mMin.Scale(factor);
  mMax.Scale(factor);
}

void USBox::ScaleByVec(const USVec3D& scale) {
  mMin.Init(mMin.mX * scale.mX, mMin.mY * scale.mY, mMin.mZ * scale.mZ);
  mMax.Init(mMax.mX * scale.mX, mMax.mY * scale.mY, mMax.mZ * scale.mZ);
}

void USBox::Inflate(float margin) {
  for (int axis = 0; axis < 3; ++axis) {
    // A negative margin shrinks the box and can invert it.
    Axis(mMin, axis) -= margin;
    Axis(mMax, axis) += margin;
  }
}

// Through a prism, so the bounds come out exact without visiting the eight corners.
void USBox::Transform(const USAffine3D& affine) {
  USPrism prism;
  prism.Init(*this);
  prism.Transform(affine);
  InitFromPrism(prism);
}

void USBox::TransformByMatrix(const USMatrix4x4& matrix) {
  USPrism prism;
  prism.Init(*this);
  prism.TransformByMatrix(matrix);
  InitFromPrism(prism);
}
