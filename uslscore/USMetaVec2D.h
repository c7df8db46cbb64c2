/*
 * A two-component vector template with in-place arithmetic, a dot product and normalisation.
 */
#ifndef USMETAVEC2D_H
#define USMETAVEC2D_H

#include <cmath>

// A plain two-component vector value.
template <typename T>
class USMetaVec2D {
 public:
  T mX;
  T mY;

  void Init(T x, T y) {
    mX = x;
    mY = y;
  }

  void Add(const USMetaVec2D& other) {
    mX += other.mX;
    mY += other.mY;
  }

  void Sub(const USMetaVec2D& other) {
    mX -= other.mX;
    mY -= other.mY;
  }

  void Scale(T factor) {
    mX *= factor;
    mY *= factor;
  }

  T Dot(const USMetaVec2D& other) const { return mX * other.mX + mY * other.mY; }

  // For an integer T the cast truncates the square root.
  T Length() const { return static_cast<T>(std::sqrt(mX * mX + mY * mY)); }

  // Callers that may hold a zero vector use NormSafe.
  T Norm() {
    T length = Length();
    mX /= length;
    mY /= length;
    return length;
  }

  // A zero vector is left unchanged and 0 is returned, so callers can test the result.
  T NormSafe() {
    T length = Length();
    if (length != 0) {
      mX /= length;
      mY /= length;
    }
    return length;
  }
};

using USVec2D = USMetaVec2D<float>;

#endif
