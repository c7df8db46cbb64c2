/*
 * Rebuilds a view volume from an inverse view-projection matrix: Init projects the eight cube
 * corners, bounds them with a box and fits six outward-facing planes. Every other member reads
 * what Init fills, so it must run first. CullPoint and Cull try the box first and the planes only
 * when Init found the volume not box-shaped; CullPrism and CullQuad3D always test all six planes.
 */
#include "USFrustum.h"

#include <algorithm>
#include <cmath>

#include "USAffine3D.h"
#include "USDistance.h"
#include "USIntersect.h"
#include "USMatrix4x4.h"
#include "USPrism.h"
#include "USQuad3D.h"
#include "USRect.h"

namespace {

// Corner i belongs to enum entry i: z = -1 gives the near face and z = 1 the far one, each walked
// top-left, top-right, bottom-right, bottom-left.
const float CUBE_CORNERS[USFrustum::TOTAL_POINTS][3] = {
    {-1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, -1.0f}, {1.0f, -1.0f, -1.0f}, {-1.0f, -1.0f, -1.0f},
    {-1.0f, 1.0f, 1.0f},  {1.0f, 1.0f, 1.0f},  {1.0f, -1.0f, 1.0f},  {-1.0f, -1.0f, 1.0f},
};

// Three corners of each plane, wound so that the normal comes out of the volume.
const int PLANE_CORNERS[USFrustum::TOTAL_PLANES][3] = {
    {0, 4, 7}, {2, 6, 5}, {1, 5, 4}, {3, 7, 6}, {1, 0, 3}, {4, 5, 6},
};

// Each face's corners in walking order, the last entry the corner the volume is measured from.
const int FACE_CORNERS[USFrustum::TOTAL_PLANES][5] = {
    {0, 4, 7, 3, 0}, {1, 5, 6, 2, 2}, {0, 4, 5, 1, 0}, {3, 7, 6, 2, 2}, {0, 1, 2, 3, 0}, {4, 5, 6, 7, 4},
};

const int BOX_CULL_ORDER[USFrustum::TOTAL_PLANES] = {
    USFrustum::NEAR_PLANE,  USFrustum::FAR_PLANE, USFrustum::LEFT_PLANE,
    USFrustum::RIGHT_PLANE, USFrustum::TOP_PLANE, USFrustum::BOTTOM_PLANE,
};

// (included end, excluded end) of the twelve edges.
const int EDGES[12][2] = {
    {4, 0}, {5, 1}, {6, 2}, {7, 3}, {1, 0}, {2, 1}, {3, 2}, {0, 3}, {5, 4}, {6, 5}, {7, 6}, {4, 7},
};

}  // namespace

void USFrustum::Init(const USMatrix4x4& invViewProj) {
  for (int i = 0; i < TOTAL_POINTS; ++i) {
    mPoints[i].Init(CUBE_CORNERS[i][0], CUBE_CORNERS[i][1], CUBE_CORNERS[i][2]);
    invViewProj.Project(mPoints[i]);
  }

  mAABB.InitToPoint(mPoints[0]);
  for (int i = 1; i < TOTAL_POINTS; ++i) mAABB.GrowByPoint(mPoints[i]);

  // Measured from the corners' centroid, which lies inside any convex volume,
  // whatever the camera's position and projection.
  USVec3D inside;
  inside.Init(0.0f, 0.0f, 0.0f);
  for (const USVec3D& point : mPoints) inside.Add(point);
  inside.Scale(1.0f / TOTAL_POINTS);

  for (int i = 0; i < TOTAL_PLANES; ++i) {
    const int* corners = PLANE_CORNERS[i];
    mPlanes[i].InitFromPoints(mPoints[corners[0]], mPoints[corners[1]], mPoints[corners[2]]);
    // Flipping whenever the centroid lies in front makes every normal point outward even if a
    // face's corners wind the other way.
    if (USDistance::PointToPlane3D(inside, mPlanes[i]) > 0.0f) mPlanes[i].Flip();
  }

  // A box-shaped volume (an orthographic view) is served by the box test alone.
  float ratio = static_cast<float>(GetVolume() / mAABB.GetVolume());
  mUsePlanes = ratio < 0.95f;
}

bool USFrustum::CullPoint(const USVec3D& point) const {
  if (!mAABB.Contains(point)) return true;
  if (!mUsePlanes) return false;
  for (int plane : BOX_CULL_ORDER) {
    if (USDistance::PointToPlane3D(point, mPlanes[plane]) > 0.0f) return true;
  }
  return false;
}

bool USFrustum::Cull(const USBox& box) const {
  if (!mAABB.Overlap(box)) return true;
  if (!mUsePlanes) return false;
  for (int plane : BOX_CULL_ORDER) {
    // Only a box wholly in front of one plane is rejected; one spanning a plane is kept.
    if (USIntersect::BoxToPlane(box, mPlanes[plane]) == USIntersect::PLANE_FRONT) return true;
  }
  return false;
}

bool USFrustum::CullPrism(const USPrism& prism) const {
  for (const USPlane3D& plane : mPlanes) {
    if (USIntersect::PrismToPlane(prism, plane) == USIntersect::PLANE_FRONT) return true;
  }
  return false;
}

bool USFrustum::CullQuad3D(const USQuad3D& quad) const {
  for (const USPlane3D& plane : mPlanes) {
    if (USIntersect::Quad3DToPlane(quad, plane) == USIntersect::PLANE_FRONT) return true;
  }
  return false;
}

bool USFrustum::GetXYSectRect(const USAffine3D& affine, USRect& rect) const {
  USVec3D points[TOTAL_POINTS];
  for (int i = 0; i < TOTAL_POINTS; ++i) {
    points[i] = mPoints[i];
    affine.Transform(points[i]);
  }
  bool found = false;
  for (const int* edge : EDGES) {
    USVec2D crossing;
    if (!IntersectEdgeXY(points[edge[0]], points[edge[1]], crossing)) continue;
    // The first crossing resets rect; with none, rect is left untouched.
    if (found) {
      rect.GrowByPoint(crossing);
    } else {
      rect.Init(crossing.mX, crossing.mY, crossing.mX, crossing.mY);
      found = true;
    }
  }
  return found;
}

double USFrustum::GetVolume() const {
  double sum = 0.0;
  for (int i = 0; i < TOTAL_PLANES; ++i) {
    const int* face = FACE_CORNERS[i];
    // GetQuadArea walks D, A, C, B: pass the face's corners so that walk follows its edges.
    double area = GetQuadArea(mPoints[face[1]], mPoints[face[3]], mPoints[face[2]], mPoints[face[0]]);
    // Sums area × (n · p) over the faces and divides by 3: for a cube of side 2 centred on the
    // origin with unit normals, six faces of area 4 at n · p = 1 give 24 / 3 = 8.
    sum += area * mPlanes[i].mNorm.Dot(mPoints[face[4]]);
  }
  return sum / 3.0;
}

double USFrustum::GetQuadArea(const USVec3D& a, const USVec3D& b, const USVec3D& c, const USVec3D& d) {
  // Reordered so the sides run d-a, a-c, c-b, b-d and the diagonals are d-c and a-b; a unit square
  // gives s = 2 and a first product of 1, while k = pq = 2 makes the second term 0, so the area is
  // 1.
  const USVec3D* p[4] = {&d, &a, &c, &b};
  double sideA = USDistance::PointToPoint3D(*p[0], *p[1]);
  double sideB = USDistance::PointToPoint3D(*p[1], *p[2]);
  double sideC = USDistance::PointToPoint3D(*p[2], *p[3]);
  double sideE = USDistance::PointToPoint3D(*p[3], *p[0]);
  double diagP = USDistance::PointToPoint3D(*p[0], *p[2]);
  double diagQ = USDistance::PointToPoint3D(*p[1], *p[3]);
  double s = (sideA + sideB + sideC + sideE) / 2.0;
  double k = sideA * sideC + sideB * sideE;
  double squared = (s - sideA) * (s - sideB) * (s - sideC) * (s - sideE) -
                   0.25 * (k + diagP * diagQ) * (k - diagP * diagQ);
  // Rounding can take a flat quad just below zero.
  return std::sqrt(std::max(squared, 0.0));
}

bool USFrustum::IntersectEdgeXY(const USVec3D& a, const USVec3D& b, USVec2D& result) {
  USVec3D d = a;
  d.Sub(b);
  if (d.mZ == 0.0f) return false;
  // For a.z = 2 and b.z = -2, d.z = 4 and t = 0.5, the midpoint; t = 1 is a itself and t = 0 would
  // be b.
  float t = -b.mZ / d.mZ;
  if (!(t > 0.0f && t <= 1.0f)) return false;
  result.Init(b.mX + d.mX * t, b.mY + d.mY * t);
  return true;
}
