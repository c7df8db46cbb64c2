/*
 * Declares the axis-aligned box as two corners plus its operations. The affine, matrix, prism and
 * rect types are only forward-declared because they appear by reference.
 */
#ifndef USBOX_H
#define USBOX_H

#include "USMetaVec3D.h"

class USAffine3D;
class USMatrix4x4;
class USPrism;
class USRect;

// An axis-aligned box: min corner, then max corner.
class USBox {
 public:
  // Box projections onto a coordinate plane.
  enum { PLANE_XY = 0, PLANE_XZ = 1, PLANE_YZ = 2 };

  // The lowest corner. Most operations expect it not to exceed mMax on any axis.
  USVec3D mMin;
  USVec3D mMax;

  // Top is max y, bottom is min y, back is min z and front is max z.
  void Init(float left, float top, float right, float bottom, float back, float front);
  void InitToPoint(const USVec3D& point);
  void Copy(const USBox& box);
  void InitFromPrism(const USPrism& prism);
  // Swaps min and max on any axis where they are inverted.
  void Bless();
  void GrowByBox(const USBox& box);
  void GrowByPoint(const USVec3D& point);
  // Clamps both corners into the given box.
  void Clip(const USBox& box);

  bool Contains(const USVec3D& point) const;
  bool ContainsInPlane(const USVec3D& point, int plane) const;
  bool Overlap(const USBox& box) const;
  bool OverlapInPlane(const USBox& box, int plane) const;
  bool IsPoint() const;

  USVec3D GetCenter() const;
  float GetVolume() const;
  float GetRadius() const;
  float GetMaxAbsComponent() const;
  void GetRect(USRect& rect, int plane) const;
  // The offset and scale that map this box onto the target.
  void GetFitting(const USBox& target, USVec3D& offset, USVec3D& scale) const;

  void Offset(const USVec3D& offset);
  void Scale(float factor);
  void ScaleByVec(const USVec3D& scale);
  void Inflate(float margin);
  void Transform(const USAffine3D& affine);
  void TransformByMatrix(const USMatrix4x4& matrix);
};

#endif
