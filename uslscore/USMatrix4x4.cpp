#include "USMatrix4x4.h"

void USMatrix4x4::Transform(float vec[4]) const {
  float x = vec[0], y = vec[1], z = vec[2], w = vec[3];
  for (int row = 0; row < 4; ++row) {
    vec[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
  }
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
