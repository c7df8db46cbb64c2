/*
 * Keeps an axis-aligned rectangle as separate x and y minimums and maximums, and fits other rects
 * against it by growing, clipping, sliding inside, and fitting with a kept aspect ratio. The
 * fitting methods change only the rect passed in and read this one. Constrain and
 * ConstrainWithAspect share the per-axis helpers below, which work on one min and max pair at a
 * time.
 */
#include "USRect.h"

#include <algorithm>
#include <cmath>
#include <utility>

void USRect::Init(float x0, float y0, float x1, float y1) {
  mXMin = x0;
  mXMax = x1;
  mYMin = y0;
  mYMax = y1;
}

void USRect::Bless() {
  if (mXMax < mXMin) std::swap(mXMin, mXMax);
  if (mYMax < mYMin) std::swap(mYMin, mYMax);
}

void USRect::Grow(const USRect& other) {
  mXMin = std::min(mXMin, other.mXMin);
  mXMax = std::max(mXMax, other.mXMax);
  mYMin = std::min(mYMin, other.mYMin);
  mYMax = std::max(mYMax, other.mYMax);
}

void USRect::GrowByPoint(const USVec2D& point) {
  // Because of the else, a point moves at most one side per axis, which is enough while the rect
  // is ordered.
  if (point.mX < mXMin) {
    mXMin = point.mX;
  } else if (point.mX > mXMax) {
    mXMax = point.mX;
  }
  if (point.mY < mYMin) {
    mYMin = point.mY;
  } else if (point.mY > mYMax) {
    mYMax = point.mY;
  }
}

float USRect::GetWidth() const {
  return std::fabs(mXMax - mXMin);
}

float USRect::GetHeight() const {
  return std::fabs(mYMax - mYMin);
}

USVec2D USRect::GetCenter() const {
  USVec2D center;
  center.Init((mXMin + mXMax) * 0.5f, (mYMin + mYMax) * 0.5f);
  return center;
}

float USRect::GetAspectOrZero() const {
  const float height = GetHeight();
  // Zero height yields 0 rather than a division by zero.
  return height != 0.0f ? GetWidth() / height : 0.0f;
}

float USRect::GetHeightOverWidth() const {
  return GetHeight() / GetWidth();
}

void USRect::Clip(USRect& other) const {
  // Each edge is clamped on its own, so an other lying fully outside collapses onto this rect's
  // nearest edge.
  auto clamp = [](float value, float low, float high) { return std::min(std::max(value, low), high); };
  other.mXMin = clamp(other.mXMin, mXMin, mXMax);
  other.mXMax = clamp(other.mXMax, mXMin, mXMax);
  other.mYMin = clamp(other.mYMin, mYMin, mYMax);
  other.mYMax = clamp(other.mYMax, mYMin, mYMax);
}

namespace {

// [min, max] moved, keeping its size, to start at low when it sticks out
// there, else to end at high when it sticks out there.
void SlideInside(float low, float high, float& min, float& max) {
  // Only one side is corrected. min is checked first, so a range larger than [low, high] ends up
  // starting at low.
  if (min < low) {
    max += low - min;
    min = low;
  } else if (max > high) {
    min -= max - high;
    max = high;
  }
}

// One axis of a constrain: [min, max] of other moved into [low, high].
void ConstrainAxis(float low, float high, float& min, float& max) {
  // Equal sizes also take the centring branch. With low 0 and high 10, other [2, 14] (size 12)
  // becomes [-1, 11], and other [8, 12] (size 4) slides to [6, 10].
  if (high - low <= max - min) {
    const float half = (max - min) * 0.5f;
    const float center = (low + high) * 0.5f;
    min = center - half;
    max = center + half;
  } else {
    SlideInside(low, high, min, max);
  }
}

}  // namespace

void USRect::Constrain(USRect& other) const {
  ConstrainAxis(mXMin, mXMax, other.mXMin, other.mXMax);
  ConstrainAxis(mYMin, mYMax, other.mYMin, other.mYMax);
}

void USRect::ConstrainWithAspect(USRect& other) const {
  const float width = GetWidth();
  const float height = GetHeight();
  // A bound with zero area collapses other to the zero rect.
  if (width == 0.0f || height == 0.0f) {
    other.Init(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  if (other.GetWidth() <= width && other.GetHeight() <= height) {
    Constrain(other);
    return;
  }
  const float aspect = other.GetAspectOrZero();
  const USVec2D center = other.GetCenter();
  // If this rect's ratio is no larger than other's, width is the tighter axis. For this 10 by 10
  // and other 20 wide by 10 tall (aspect 2), other takes x from 0 to 10 and a height of 5 around
  // its own centre, then slides inside on y.
  if (width / height <= aspect) {
    const float half = width / aspect * 0.5f;
    other.mXMin = mXMin;
    other.mXMax = mXMax;
    other.mYMin = center.mY - half;
    other.mYMax = center.mY + half;
    SlideInside(mYMin, mYMax, other.mYMin, other.mYMax);
  } else {
    // Height is the tighter axis: other takes this rect's full height and a width of aspect times
    // that height.
    const float half = aspect * height * 0.5f;
    other.mYMin = mYMin;
    other.mYMax = mYMax;
    other.mXMin = center.mX - half;
    other.mXMax = center.mX + half;
    SlideInside(mXMin, mXMax, other.mXMin, other.mXMax);
  }
}

void USRect::GrowToAspect(USRect& other) const {
  const float aspect = other.GetAspectOrZero();
  const float width = GetWidth();
  const float height = GetHeight();
  float newWidth = 0.0f;
  float newHeight = 0.0f;
  if (width == 0.0f && height == 0.0f) {
    other.Init(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  // Keeps this rect's width when other is narrower in ratio, or when this rect has no height. For
  // this 10 by 5 and aspect 1, other becomes 10 by 10; for aspect 4 the else branch gives 20 by 5.
  if (width != 0.0f && (height == 0.0f || aspect < width / height)) {
    newWidth = width;
    // An aspect of 0 gives a height of 0 rather than dividing.
    newHeight = aspect != 0.0f ? width / aspect : 0.0f;
  } else {
    newWidth = aspect * height;
    newHeight = height;
  }
  const USVec2D center = GetCenter();
  other.Init(center.mX - newWidth * 0.5f, center.mY - newHeight * 0.5f, center.mX + newWidth * 0.5f,
             center.mY + newHeight * 0.5f);
}
