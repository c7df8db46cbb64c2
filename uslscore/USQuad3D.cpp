/*
 * Keeps a 3D parallelogram as a corner and two edge vectors. It builds the parallelogram in an
 * axis plane from a rect, transforms it with a 4x4 matrix, and derives its bounds, centre and
 * plane from those vectors.
 */
#include "USQuad3D.h"

#include "USBox.h"
#include "USMatrix4x4.h"
#include "USPlane.h"
#include "USRect.h"

void USQuad3D::InitXY(const USRect& rect, float z) {
  mLoc.Init(rect.mXMin, rect.mYMin, z);
  mXAxis.Init(rect.mXMax - rect.mXMin, 0.0f, 0.0f);
  mYAxis.Init(0.0f, rect.mYMax - rect.mYMin, 0.0f);
}

void USQuad3D::InitXZ(const USRect& rect, float y) {
  // The rect's y range goes along world z, with world y fixed.
  mLoc.Init(rect.mXMin, y, rect.mYMin);
  mXAxis.Init(rect.mXMax - rect.mXMin, 0.0f, 0.0f);
  mYAxis.Init(0.0f, 0.0f, rect.mYMax - rect.mYMin);
}

void USQuad3D::InitZY(const USRect& rect, float x) {
  // The rect's x range goes along world z and its y range along world y, with world x fixed.
  mLoc.Init(x, rect.mYMin, rect.mXMin);
  mXAxis.Init(0.0f, 0.0f, rect.mXMax - rect.mXMin);
  mYAxis.Init(0.0f, rect.mYMax - rect.mYMin, 0.0f);
}

void USQuad3D::TransformByMatrix(const USMatrix4x4& matrix) {
  matrix.Transform(mLoc, 1.0f);
  matrix.Transform(mXAxis, 0.0f);
  matrix.Transform(mYAxis, 0.0f);
}

void USQuad3D::GetAABB(USBox& box) const {
  box.InitToPoint(mLoc);
  // Walks the corners in order: origin + x, then + x + y, then + y, each step reusing the last.
  USVec3D corner = mLoc;
  corner.Add(mXAxis);
  box.GrowByPoint(corner);
  corner.Add(mYAxis);
  box.GrowByPoint(corner);
  corner.Sub(mXAxis);
  box.GrowByPoint(corner);
}

USVec3D USQuad3D::GetCenter() const {
  USVec3D half = mXAxis;
  half.Add(mYAxis);
  half.Scale(0.5f);
  half.Add(mLoc);
  return half;
}

void USQuad3D::GetPlane(USPlane3D& plane) const {
  USVec3D normal;
  // x × y gives the normal; for InitXY with positive width and height it points along +z. The
  // plane passes through mLoc.
  normal.Cross(mXAxis, mYAxis);
  normal.Norm();
  plane.Init(mLoc, normal);
}
