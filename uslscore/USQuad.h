#ifndef USQUAD_H
#define USQUAD_H

#include <cstdint>

#include "USMetaVec2D.h"

class USAffine2D;
class USAffine3D;
class USMatrix3x3;
class USPlane2D;
class USRect;

// A 2D quadrilateral; edge i runs from corner i to corner i + 1 (mod 4). Built from a
// rect it starts at (xMin, yMax) and runs clockwise when y grows upwards.
class USQuad {
 public:
  USVec2D mV[4];

  void Init(const USRect& rect);
  void InitCoords(float xMin, float yMin, float xMax, float yMax);
  void GetVtx(USVec2D& vtx, uint32_t index) const;
  // For a quad built from a rect the normal points out of it.
  void GetEdgePlane(USPlane2D& plane, uint32_t index) const;
  void GetBounds(USRect& rect) const;

  // Edges count as inside for a clockwise quad and as outside for a counter-clockwise one.
  bool Contains(float x, float y) const;
  // Touching counts as overlap.
  bool OverlapRect(const USRect& rect) const;
  // Only this quad's edges are tried as separators.
  bool OverlapQuad(const USQuad& other) const;

  void Transform(const USAffine3D& affine);
  void TransformAffine2D(const USAffine2D& affine);
  void TransformMatrix3x3(const USMatrix3x3& matrix);
  void Scale(float x, float y);
  void Offset(float x, float y);
  void ReverseWinding();

  // End points count; parallel and collinear segments do not cross.
  static bool IntersectSegments(const USVec2D& a0, const USVec2D& a1, const USVec2D& b0, const USVec2D& b1,
                                USVec2D& result);
  // Corners inside the other quad, its corners inside this one, then edge crossings;
  // points may repeat.
  uint32_t GetIntersectionPoints(const USQuad& other, USVec2D* points, uint32_t max) const;
  // Bounds of the intersection points; false, with the rect untouched, when there are none.
  bool Intersect(const USQuad& other, USRect& rect) const;
  bool IntersectRect(const USRect& rect, USRect& result) const;

 private:
  static bool IsSeparatingEdge(const USVec2D& e0, const USVec2D& e1, const USVec2D& c0, const USVec2D& c1,
                               const USQuad& other);
};

#endif
