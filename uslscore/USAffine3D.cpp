/*
 * Out-of-line math for the column-major 3x4 transform: identity, the bounds of a rect under its 2D
 * part, the inverse, and building a transform from scale, Euler angles and translation. Inverse
 * and TransformRect rely on the header's inline TransformVec and 2D Transform, and
 * ScaleRotateTranslate gets its sines and cosines from the local SinCos helper.
 */
#include "USAffine3D.h"

#include "USFloat.h"
#include "USRect.h"

#include <cmath>

namespace {

// Cofactor expansion along the first row, whose entries sit at m[0], m[3] and m[6] in column
// order.
float Determinant3x3(const float* m) {
  return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
         m[6] * (m[1] * m[5] - m[4] * m[2]);
}

// Most transforms turn about one axis or none: an angle of +0 skips the
// library calls, whose answers for it (0 and 1) are exact.
void SinCos(float radians, float& sine, float& cosine) {
  if (radians == 0.0f && !std::signbit(radians)) {
    sine = 0.0f;
    cosine = 1.0f;
    return;
  }
  sine = USFloat::Sin(radians);
  cosine = USFloat::Cos(radians);
}

}  // namespace

void USAffine3D::Ident() {
  // Ones land at indices 0, 4 and 8, the diagonal of the 3x3 part, and the translation m[9..11] is
  // zeroed.
  for (int i = 0; i < 12; ++i) m[i] = (i % 4 == 0 && i < 9) ? 1.0f : 0.0f;
}

void USAffine3D::TransformRect(USRect& rect) const {
  // The corners are copied out first because the rect is overwritten in place. The first corner
  // resets the rect to a point, so its old bounds drop out.
  const float xs[4] = {rect.mXMin, rect.mXMax, rect.mXMax, rect.mXMin};
  const float ys[4] = {rect.mYMin, rect.mYMin, rect.mYMax, rect.mYMax};
  for (int i = 0; i < 4; ++i) {
    USVec2D corner;
    corner.Init(xs[i], ys[i]);
    Transform(corner);
    if (i == 0) {
      rect.Init(corner.mX, corner.mY, corner.mX, corner.mY);
    } else {
      rect.GrowByPoint(corner);
    }
  }
}

// The inverse of x' = Ax + t is A^-1 x - A^-1 t. The adjugate times 1/det gives A^-1, and the
// source translation is run through A^-1 and negated; for example, a translation of (2, 3, 0)
// inverts to (-2, -3, 0). Building the result in a local before assigning it lets source be this.
// Only an exact zero determinant is refused.
bool USAffine3D::Inverse(const USAffine3D& source) {
  const float* s = source.m;
  float det = Determinant3x3(s);
  if (det == 0.0f) {
    *this = source;
    return false;
  }
  float k = 1.0f / det;
  USAffine3D result;
  float* r = result.m;
  r[0] = (s[4] * s[8] - s[7] * s[5]) * k;
  r[1] = (s[7] * s[2] - s[1] * s[8]) * k;
  r[2] = (s[1] * s[5] - s[4] * s[2]) * k;
  r[3] = (s[6] * s[5] - s[3] * s[8]) * k;
  r[4] = (s[0] * s[8] - s[6] * s[2]) * k;
  r[5] = (s[3] * s[2] - s[0] * s[5]) * k;
  r[6] = (s[3] * s[7] - s[6] * s[4]) * k;
  r[7] = (s[6] * s[1] - s[0] * s[7]) * k;
  r[8] = (s[0] * s[4] - s[3] * s[1]) * k;
  USVec3D translation = source.GetTranslation();
  result.TransformVec(translation);
  r[9] = -translation.mX;
  r[10] = -translation.mY;
  r[11] = -translation.mZ;
  *this = result;
  return true;
}

void USAffine3D::ScaleRotateTranslate(float sx, float sy, float sz, float rx, float ry, float rz, float tx,
                                      float ty, float tz) {
  float cx, snx, cy, sny, cz, snz;
  SinCos(rx, snx, cx);
  SinCos(ry, sny, cy);
  SinCos(rz, snz, cz);

  // The columns form Rz Ry Rx times the scale, so a point is scaled, then turned about x, then y,
  // then z, and finally translated.
  m[0] = sx * cy * cz;
  m[1] = sx * cy * snz;
  m[2] = -sx * sny;

  m[3] = sy * (cz * sny * snx - snz * cx);
  m[4] = sy * (snz * sny * snx + cz * cx);
  m[5] = sy * cy * snx;

  m[6] = sz * (cz * sny * cx + snz * snx);
  m[7] = sz * (snz * sny * cx - cz * snx);
  m[8] = sz * cy * cx;

  m[9] = tx;
  m[10] = ty;
  m[11] = tz;
}
