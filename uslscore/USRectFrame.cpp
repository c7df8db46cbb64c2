/*
 * Holds a query rect and matrix in world space, and derives their counterparts in an owner's model
 * space from the owner's two matrices, or copies them when there is no owner.
 */
#include "USRectFrame.h"

USRect USRectFrame::GetLocalRect() const { return mLocalRect; }

void USRectFrame::SetTransform(const USFrameOwner* owner) {
  mOwner = owner;
  if (owner) {
    SetTransformMatrices(owner->GetLocalToWorldMtx(), owner->GetWorldToLocalMtx());
  } else {
    ClearTransform();
  }
}

void USRectFrame::SetTransformMatrices(const USAffine3D& localToWorld, const USAffine3D& worldToLocal) {
  mLocalMtx.Multiply(localToWorld, mWorldMtx);
  // The local rect starts as a copy of the world rect and is then mapped in place by
  // worldToLocal's TransformRect.
  mLocalRect = mWorldRect;
  worldToLocal.TransformRect(mLocalRect);
}

void USRectFrame::ClearTransform() {
  mLocalMtx = mWorldMtx;
  mLocalRect = mWorldRect;
}
