#ifndef USMETAVEC3D_H
#define USMETAVEC3D_H

#include <cmath>

// A plain three-component vector value.
template <typename T>
class USMetaVec3D {
 public:
  T mX;
  T mY;
  T mZ;

  void Init(T x, T y, T z) {
    mX = x;
    mY = y;
    mZ = z;
  }

  void Add(const USMetaVec3D& other) {
    mX += other.mX;
    mY += other.mY;
    mZ += other.mZ;
  }

  void Sub(const USMetaVec3D& other) {
    mX -= other.mX;
    mY -= other.mY;
    mZ -= other.mZ;
  }

  void Scale(T factor) {
    mX *= factor;
    mY *= factor;
    mZ *= factor;
  }

  T Dot(const USMetaVec3D& other) const { return mX * other.mX + mY * other.mY + mZ * other.mZ; }

  // this = a × b; a and b may be this.
  void Cross(const USMetaVec3D& a, const USMetaVec3D& b) {
    T x = a.mY * b.mZ - a.mZ * b.mY;
    T y = a.mZ * b.mX - a.mX * b.mZ;
    T z = a.mX * b.mY - a.mY * b.mX;
    Init(x, y, z);
  }

  T Length() const { return static_cast<T>(std::sqrt(mX * mX + mY * mY + mZ * mZ)); }

  // No zero test: a zero vector becomes non-numbers.
  T Norm() {
    T length = Length();
    mX /= length;
    mY /= length;
    mZ /= length;
    return length;
  }

  void Reverse() {
    mX = -mX;
    mY = -mY;
    mZ = -mZ;
  }
};

using USVec3D = USMetaVec3D<float>;

#endif
