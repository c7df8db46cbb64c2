/*
 * Collects up to MAX_EDGES edges, local or world, each tested against the matching rect in its own
 * coordinates, then transformed into the frame by the matching matrix. Each entry keeps the owner
 * set when it was added. Reset empties the list; Init also replaces the world matrix and rect.
 */
#include "USSurfaceSampler2D.h"

namespace {

// Both ends on or beyond the same side of the rect: touching a side counts as outside.
bool MissesRect(const USRect& rect, float x0, float y0, float x1, float y1) {
  // With a rect from x 0 to 10, an edge from x -2 to 0 is dropped; an edge whose ends lie beyond
  // different sides is kept even if it passes outside.
  return (x0 <= rect.mXMin && x1 <= rect.mXMin) || (x0 >= rect.mXMax && x1 >= rect.mXMax) ||
         (y0 <= rect.mYMin && y1 <= rect.mYMin) || (y0 >= rect.mYMax && y1 >= rect.mYMax);
}

USVec2D Transformed(const USAffine3D& mtx, float x, float y) {
  USVec2D point;
  point.Init(x, y);
  mtx.Transform(point);
  return point;
}

}  // namespace

void USSurfaceSampler2D::Reset() { mCount = 0; }

void USSurfaceSampler2D::Init(const USAffine3D& worldMtx, const USRect& worldRect) {
  mWorldMtx = worldMtx;
  mWorldRect = worldRect;
  mCount = 0;
}

void USSurfaceSampler2D::AddLocalEdge(float x0, float y0, float x1, float y1) {
  AddEdge(mLocalRect, mLocalMtx, x0, y0, x1, y1);
}

void USSurfaceSampler2D::AddWorldEdge(float x0, float y0, float x1, float y1) {
  AddEdge(mWorldRect, mWorldMtx, x0, y0, x1, y1);
}

void USSurfaceSampler2D::AddEdge(const USRect& rect, const USAffine3D& mtx, float x0, float y0, float x1,
                                 float y1) {
  // Once full, further edges are silently dropped.
  if (mCount >= MAX_EDGES) return;
  if (MissesRect(rect, x0, y0, x1, y1)) return;
  Entry& entry = mEntries[mCount++];
  entry.mEdge.Init(Transformed(mtx, x0, y0), Transformed(mtx, x1, y1));
  entry.mOwner = mOwner;
}
