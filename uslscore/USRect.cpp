#include "USRect.h"

#include <algorithm>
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
