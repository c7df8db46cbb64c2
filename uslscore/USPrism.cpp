/*
 * Keeps an oriented box as a corner and three edge vectors. It builds the box from an axis-aligned
 * box, moves it by affine or 4x4 transforms, and measures its bounds and centre from those four
 * vectors.
 */
#include "USPrism.h"

#include "USAffine3D.h"
#include "USBox.h"
#include "USMatrix4x4.h"

void USPrism::Init(const USBox& box) {
  mLoc = box.mMin;
  // The edges are the box's extents along each axis, so mLoc is the min corner and mLoc plus all
  // three edges is the max corner.
  mXAxis.Init(box.mMax.mX - box.mMin.mX, 0.0f, 0.0f);
  mYAxis.Init(0.0f, box.mMax.mY - box.mMin.mY, 0.0f);
  mZAxis.Init(0.0f, 0.0f, box.mMax.mZ - box.mMin.mZ);
}

void USPrism::Transform(const USAffine3D& affine) {
  affine.Transform(mLoc);
  affine.TransformVec(mXAxis);
  affine.TransformVec(mYAxis);
  affine.TransformVec(mZAxis);
}

void USPrism::TransformByMatrix(const USMatrix4x4& matrix) {
  matrix.Transform(mLoc, 1.0f);
  matrix.Transform(mXAxis, 0.0f);
  matrix.Transform(mYAxis, 0.0f);
  matrix.Transform(mZAxis, 0.0f);
}

void USPrism::GetAABB(USBox& box) const {
  box.InitToPoint(mLoc);
  // Corner 0 is mLoc, which is already in the box. For the other seven, bits 0, 1 and 2 pick the
  // x, y and z edges, so corner 5 (binary 101) is mLoc + x + z.
  for (int corner = 1; corner < 8; ++corner) {
    USVec3D point = mLoc;
    if (corner & 1) point.Add(mXAxis);
    if (corner & 2) point.Add(mYAxis);
    if (corner & 4) point.Add(mZAxis);
    box.GrowByPoint(point);
  }
}

USVec3D USPrism::GetCenter() const {
  USVec3D half = mXAxis;
  half.Add(mYAxis);
  half.Add(mZAxis);
  // Half the sum of the edges is the offset from the origin corner to the box's middle.
  half.Scale(0.5f);
  half.Add(mLoc);
  return half;
}
