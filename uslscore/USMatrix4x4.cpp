/*
 * Builds transforms in the header's row-vector layout, each starting from an identity; it also
 * combines and inverts them, and maps vectors, points, quads and rects through them.
 */
#include "USMatrix4x4.h"

#include "USAffine3D.h"
#include "USFloat.h"
#include "USRect.h"

void USMatrix4x4::Translate(float x, float y, float z) {
  Ident();
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

void USMatrix4x4::Scale(float x, float y, float z) {
  Ident();
  m[0] = x;
  m[5] = y;
  m[10] = z;
}

void USMatrix4x4::RotateZ(float radians) {
  Ident();
  const float cosine = USFloat::Cos(radians);
  const float sine = USFloat::Sin(radians);
  m[0] = cosine;
  m[1] = sine;
  m[4] = -sine;
  m[5] = cosine;
}

void USMatrix4x4::Ortho(float xScale, float yScale, float zNear, float zFar) {
  Ident();
  float depth = zFar - zNear;
  m[0] = xScale;
  m[5] = yScale;
  m[10] = -2.0f / depth;
  m[14] = -(zFar + zNear) / depth;
}

void USMatrix4x4::Append(const USMatrix4x4& other) {
  // Multiply builds into a local before assigning, so passing this as its first argument works.
  Multiply(*this, other);
}

namespace {

// The determinant of the 3x3 matrix left when row skipRow and column skipCol are struck out.
float Minor(const float* s, int skipRow, int skipCol) {
  // The nine remaining elements are gathered in row order, then expanded along their first row.
  float e[9];
  int n = 0;
  for (int row = 0; row < 4; ++row) {
    if (row == skipRow) continue;
    for (int col = 0; col < 4; ++col) {
      if (col != skipCol) e[n++] = s[row * 4 + col];
    }
  }
  return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) + e[2] * (e[3] * e[7] - e[4] * e[6]);
}

}  // namespace

bool USMatrix4x4::Inverse(const USMatrix4x4& source) {
  float cofactors[16];
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      float sign = ((row + col) % 2 == 0) ? 1.0f : -1.0f;
      cofactors[row * 4 + col] = sign * Minor(source.m, row, col);
    }
  }
  float det = 0.0f;
  // The determinant by expansion along the first row: for diag(2, 2, 2, 1) the first cofactor is 2
  // x 2 x 1 = 4, so det = 2 x 4 = 8 and the inverse's m[0] becomes 4 / 8 = 0.5.
  for (int col = 0; col < 4; ++col) det += source.m[col] * cofactors[col];
  if (det == 0.0f) {
    *this = source;
    return false;
  }
  float k = 1.0f / det;
  for (int row = 0; row < 4; ++row) {
    // The adjugate is the cofactor matrix transposed, hence the swapped indices; every cofactor
    // and the determinant exist before any write, so source may be this.
    for (int col = 0; col < 4; ++col) m[row * 4 + col] = cofactors[col * 4 + row] * k;
  }
  return true;
}

void USMatrix4x4::Transform(USVec3D& vec, float w) const {
  float v[4] = {vec.mX, vec.mY, vec.mZ, w};
  Transform(v);
  vec.Init(v[0], v[1], v[2]);
}

void USMatrix4x4::Project(USVec3D& point) const {
  float vec[4] = {point.mX, point.mY, point.mZ, 1.0f};
  Transform(vec);
  point.Init(vec[0] / vec[3], vec[1] / vec[3], vec[2] / vec[3]);
}

void USMatrix4x4::TransformQuad2D(float uvs[8]) const {
  for (int i = 0; i < 8; i += 2) {
    float u = uvs[i], v = uvs[i + 1];
    uvs[i] = m[0] * u + m[4] * v + m[12];
    uvs[i + 1] = m[1] * u + m[5] * v + m[13];
  }
}

void USMatrix4x4::TransformRect(USRect& rect) const {
  // The corners are copied first because the rect itself is overwritten on the first pass.
  const float xs[4] = {rect.mXMin, rect.mXMax, rect.mXMax, rect.mXMin};
  const float ys[4] = {rect.mYMin, rect.mYMin, rect.mYMax, rect.mYMax};
  for (int i = 0; i < 4; ++i) {
    USVec2D corner;
    corner.Init(m[0] * xs[i] + m[4] * ys[i] + m[12], m[1] * xs[i] + m[5] * ys[i] + m[13]);
    if (i == 0) {
      // The first corner reseeds the bounds, so the old rect does not stay inside the result.
      rect.Init(corner.mX, corner.mY, corner.mX, corner.mY);
    } else {
      rect.GrowByPoint(corner);
    }
  }
}
