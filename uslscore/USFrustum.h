#ifndef USFRUSTUM_H
#define USFRUSTUM_H

#include "USBox.h"
#include "USMetaVec2D.h"
#include "USMetaVec3D.h"
#include "USPlane.h"

class USAffine3D;
class USMatrix4x4;
class USPrism;
class USQuad3D;
class USRect;

// The view volume, rebuilt from the inverse of a view-projection matrix.
class USFrustum {
 public:
  // Corner i is the image of a cube corner; 0 to 3 form the near face, 4 to 7 the far one.
  enum { NEAR_LT, NEAR_RT, NEAR_RB, NEAR_LB, FAR_LT, FAR_RT, FAR_RB, FAR_LB, TOTAL_POINTS };
  enum { LEFT_PLANE, RIGHT_PLANE, TOP_PLANE, BOTTOM_PLANE, NEAR_PLANE, FAR_PLANE, TOTAL_PLANES };

  USBox mAABB;
  USVec3D mPoints[TOTAL_POINTS];
  // Normals point out of the volume.
  USPlane3D mPlanes[TOTAL_PLANES];
  // Whether the planes refine the bounding-box test.
  bool mUsePlanes = false;

  void Init(const USMatrix4x4& invViewProj);

  // The cull functions return true for what lies outside.
  bool CullPoint(const USVec3D& point) const;
  bool Cull(const USBox& box) const;
  bool CullPrism(const USPrism& prism) const;
  bool CullQuad3D(const USQuad3D& quad) const;

  // Where the volume, moved into the affine's frame, cuts that frame's z = 0 plane.
  bool GetXYSectRect(const USAffine3D& affine, USRect& rect) const;
  double GetVolume() const;

  // The area of the quadrilateral walked in the order D, A, C, B.
  static double GetQuadArea(const USVec3D& a, const USVec3D& b, const USVec3D& c, const USVec3D& d);
  // Where the segment from b to a crosses z = 0; b itself does not count.
  static bool IntersectEdgeXY(const USVec3D& a, const USVec3D& b, USVec2D& result);
};

#endif
