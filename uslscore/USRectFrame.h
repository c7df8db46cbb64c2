#ifndef USRECTFRAME_H
#define USRECTFRAME_H

#include "USAffine3D.h"
#include "USRect.h"

// What a frame reads of the transform that owns its local part: the transform's
// current matrices. The scene graph's transforms provide it.
class USFrameOwner {
 public:
  virtual ~USFrameOwner() = default;
  virtual const USAffine3D& GetLocalToWorldMtx() const = 0;
  virtual const USAffine3D& GetWorldToLocalMtx() const = 0;
};

// A query region in world space, also expressed in an owner's model space.
class USRectFrame {
 public:
  USRect GetLocalRect() const;
  // Null makes the local part a copy of the world part.
  void SetTransform(const USFrameOwner* owner);
  void SetTransformMatrices(const USAffine3D& localToWorld, const USAffine3D& worldToLocal);
  // Copies the world part into the local part; the owner stays.
  void ClearTransform();

 protected:
  USRect mWorldRect{};
  USRect mLocalRect{};
  // Maps world coordinates into the sampler's frame.
  USAffine3D mWorldMtx{};
  // Maps the owner's model coordinates into the sampler's frame.
  USAffine3D mLocalMtx{};
  const USFrameOwner* mOwner = nullptr;
};

#endif
