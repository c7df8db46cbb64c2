/*
 * Builders and checks shared by the maths tests: short constructors for vectors, rectangles and
 * affine transforms, double-precision reference versions of the 4x4 inverse and product, a
 * perspective matrix, and gtest predicates that compare within an absolute tolerance. Every 4x4
 * helper treats USMatrix4x4::m as column-major, with element (row, col) at m[col * 4 + row].
 */
#ifndef MATHSTESTSUPPORT_H
#define MATHSTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "USAffine3D.h"
#include "USMatrix4x4.h"
#include "USMetaVec2D.h"
#include "USMetaVec3D.h"
#include "USRect.h"

// Small builders and comparisons shared by the maths tests.

inline USVec2D V2(float x, float y) {
  USVec2D v;
  v.Init(x, y);
  return v;
}

inline USVec3D V3(float x, float y, float z) {
  USVec3D v;
  v.Init(x, y, z);
  return v;
}

// Fields go in the order xMin, xMax, yMin, yMax, not as a corner and a size.
inline USRect Rect(float xMin, float xMax, float yMin, float yMax) { return USRect{xMin, xMax, yMin, yMax}; }

inline USAffine3D Srt(float sx, float sy, float sz, float rx, float ry, float rz, float tx, float ty,
                      float tz) {
  USAffine3D m;
  m.ScaleRotateTranslate(sx, sy, sz, rx, ry, rz, tx, ty, tz);
  return m;
}

inline USAffine3D Translation(float x, float y, float z) { return Srt(1, 1, 1, 0, 0, 0, x, y, z); }
inline USAffine3D RotationZ(float radians) { return Srt(1, 1, 1, 0, 0, radians, 0, 0, 0); }

// Indices 0, 5, 10 and 15 are the diagonal whichever the storage order.
inline USMatrix4x4 Identity4x4() {
  USMatrix4x4 m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
  return m;
}

// General 4x4 inverse by Gauss-Jordan elimination in double precision.
inline USMatrix4x4 Inverse4x4(const USMatrix4x4& source) {
  // Builds the augmented matrix [A | I]; once elimination turns the left half into I, the right
  // half holds the inverse.
  double a[4][8];
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      a[row][col] = source.m[col * 4 + row];
      a[row][col + 4] = row == col ? 1.0 : 0.0;
    }
  }
  for (int col = 0; col < 4; ++col) {
    // Partial pivoting: the row with the largest magnitude in this column is swapped up, which
    // limits rounding error. The source must be invertible, since the pivot is divided by as it
    // stands.
    int pivot = col;
    for (int row = col + 1; row < 4; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
    }
    std::swap(a[col], a[pivot]);
    double k = a[col][col];
    for (double& value : a[col]) value /= k;
    for (int row = 0; row < 4; ++row) {
      if (row == col) continue;
      double f = a[row][col];
      // Eliminates this column from the rows both above and below the pivot, so no
      // back-substitution is needed.
      for (int c = 0; c < 8; ++c) a[row][c] -= f * a[col][c];
    }
  }
  USMatrix4x4 result;
  for (int row = 0; row < 4; ++row) {
    // The right half is narrowed back to float only at the end, after all elimination has been
    // done in double.
    for (int col = 0; col < 4; ++col) result.m[col * 4 + row] = static_cast<float>(a[row][col + 4]);
  }
  return result;
}

inline USMatrix4x4 Multiply4x4(const USMatrix4x4& a, const USMatrix4x4& b) {
  USMatrix4x4 result;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      float sum = 0.0f;
      // Element (row, col) is row of a dotted with column of b, so the product applies b first,
      // then a, to a column vector.
      for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
      result.m[col * 4 + row] = sum;
    }
  }
  return result;
}

// The usual right-handed perspective projection, looking down -z.
inline USMatrix4x4 Perspective(float fovYRadians, float aspect, float zNear, float zFar) {
  // f is the cotangent of half the vertical field of view: for 90 degrees it is 1. x is also
  // divided by aspect.
  float f = 1.0f / std::tan(fovYRadians / 2.0f);
  USMatrix4x4 m{};
  m.m[0] = f / aspect;
  m.m[5] = f;
  // With w taken from -z by m[11], these two map z = -zNear to -1 and z = -zFar to +1 after the
  // divide: at z = -n, clip z works out to -n and w to n, giving -1.
  m.m[10] = (zFar + zNear) / (zNear - zFar);
  m.m[11] = -1.0f;
  m.m[14] = 2.0f * zFar * zNear / (zNear - zFar);
  return m;
}

inline ::testing::AssertionResult VecNear(const USVec3D& actual, const USVec3D& expected,
                                          float tolerance = 1e-5f) {
  // Each component gets an inclusive absolute tolerance; a NaN component fails because every
  // comparison with it is false.
  if (std::fabs(actual.mX - expected.mX) <= tolerance && std::fabs(actual.mY - expected.mY) <= tolerance &&
      std::fabs(actual.mZ - expected.mZ) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "(" << actual.mX << ", " << actual.mY << ", " << actual.mZ << ") is not near (" << expected.mX
         << ", " << expected.mY << ", " << expected.mZ << ")";
}

inline ::testing::AssertionResult VecNear(const USVec2D& actual, const USVec2D& expected,
                                          float tolerance = 1e-5f) {
  return VecNear(V3(actual.mX, actual.mY, 0), V3(expected.mX, expected.mY, 0), tolerance);
}

inline ::testing::AssertionResult RectNear(const USRect& actual, const USRect& expected,
                                           float tolerance = 1e-5f) {
  if (std::fabs(actual.mXMin - expected.mXMin) <= tolerance &&
      std::fabs(actual.mXMax - expected.mXMax) <= tolerance &&
      std::fabs(actual.mYMin - expected.mYMin) <= tolerance &&
      std::fabs(actual.mYMax - expected.mYMax) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "{" << actual.mXMin << ", " << actual.mXMax << ", " << actual.mYMin << ", " << actual.mYMax
         << "} is not near {" << expected.mXMin << ", " << expected.mXMax << ", " << expected.mYMin << ", "
         << expected.mYMax << "}";
}

inline ::testing::AssertionResult AffineNear(const USAffine3D& actual, const USAffine3D& expected,
                                             float tolerance = 1e-5f) {
  for (int i = 0; i < 12; ++i) {
    // Written as a negated <= so that a NaN element counts as a mismatch; the first differing
    // element is reported by its index.
    if (!(std::fabs(actual.m[i] - expected.m[i]) <= tolerance)) {
      return ::testing::AssertionFailure()
             << "element " << i << ": " << actual.m[i] << " vs " << expected.m[i];
    }
  }
  return ::testing::AssertionSuccess();
}

#endif
