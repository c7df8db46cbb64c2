/*
 * Handles 2D quadrilaterals as four corners: it builds them from rects, transforms them corner by
 * corner, and tests points, rects and other quads against them. Point tests use the signs of edge
 * cross products. Overlap tests project corners onto edge normals. Intersection gathers the
 * corners inside each other plus the edge crossings, then bounds them with a rect. Edge i runs
 * from mV[i] to mV[(i + 1) % 4], so the winding decides which side an edge normal or a sign test
 * treats as inside.
 */
#include "USQuad.h"

#include <algorithm>

#include "USAffine2D.h"
#include "USAffine3D.h"
#include "USMatrix3x3.h"
#include "USPlane.h"
#include "USRect.h"

namespace {

// Size of Intersect's point buffer; GetIntersectionPoints stops adding once it holds this many, so
// later points are not counted.
constexpr uint32_t MAX_INTERSECTION_POINTS = 8;

// The z part of the 3D cross product of (ax, ay) and (bx, by): positive when b turns
// counter-clockwise from a, zero when they are parallel.
float Cross(float ax, float ay, float bx, float by) { return ax * by - bx * ay; }

}  // namespace

void USQuad::Init(const USRect& rect) { InitCoords(rect.mXMin, rect.mYMin, rect.mXMax, rect.mYMax); }

void USQuad::InitCoords(float xMin, float yMin, float xMax, float yMax) {
  mV[0].Init(xMin, yMax);
  mV[1].Init(xMax, yMax);
  mV[2].Init(xMax, yMin);
  mV[3].Init(xMin, yMin);
}

// The index wraps, so index 5 yields corner 1.
void USQuad::GetVtx(USVec2D& vtx, uint32_t index) const { vtx = mV[index % 4]; }

void USQuad::GetEdgePlane(USPlane2D& plane, uint32_t index) const {
  // The ends are passed as (index + 1, index). For edge 0 of a rect quad that runs from (xMax,
  // yMax) to (xMin, yMax), dx is negative, and USPlane2D::Init yields normal (0, 1), pointing up
  // and out.
  plane.Init(mV[(index + 1) % 4], mV[index % 4]);
}

void USQuad::GetBounds(USRect& rect) const {
  rect.Init(mV[0].mX, mV[0].mY, mV[0].mX, mV[0].mY);
  for (int i = 1; i < 4; ++i) rect.GrowByPoint(mV[i]);
}

bool USQuad::Contains(float x, float y) const {
  int positive = 0;
  for (int i = 0; i < 4; ++i) {
    const USVec2D& a = mV[i];
    const USVec2D& b = mV[(i + 1) % 4];
    // Counts the edges for which the point sees a then b counter-clockwise. A point on an edge
    // gives zero and is not counted, so edges fall inside a clockwise quad (0 counted) and outside
    // a counter-clockwise one (3 counted).
    if (Cross(a.mX - x, a.mY - y, b.mX - x, b.mY - y) > 0.0f) ++positive;
  }
  return positive == 4 || positive == 0;
}

bool USQuad::OverlapRect(const USRect& rect) const {
  auto all = [this](auto outside) { return std::all_of(mV, mV + 4, outside); };
  // Each test rejects when all four corners lie beyond one side of the rect. Only the rect's axes
  // are tested, so a quad that passes all four tests is reported as overlapping.
  if (all([&](const USVec2D& v) { return v.mX < rect.mXMin; })) return false;
  if (all([&](const USVec2D& v) { return v.mY < rect.mYMin; })) return false;
  if (all([&](const USVec2D& v) { return v.mX > rect.mXMax; })) return false;
  if (all([&](const USVec2D& v) { return v.mY > rect.mYMax; })) return false;
  return true;
}

bool USQuad::OverlapQuad(const USQuad& other) const {
  for (int i = 0; i < 4; ++i) {
    // The two corners off edge i, (i + 2) and (i + 3), give this quad's extent along that edge's
    // normal.
    if (IsSeparatingEdge(mV[i], mV[(i + 1) % 4], mV[(i + 2) % 4], mV[(i + 3) % 4], other)) return false;
  }
  return true;
}

// Projects onto the edge's normal, relative to e0: this quad covers the range from
// its own projections (the edge itself at 0); the edge separates when every corner
// of the other quad falls strictly on one side of that range.
bool USQuad::IsSeparatingEdge(const USVec2D& e0, const USVec2D& e1, const USVec2D& c0, const USVec2D& c1,
                              const USQuad& other) {
  USVec2D normal;
  // The edge direction turned a quarter, (dy, -dx). Its length is not divided out, since the
  // projections are only compared.
  normal.Init(e1.mY - e0.mY, e0.mX - e1.mX);
  auto project = [&](const USVec2D& p) { return normal.mX * (p.mX - e0.mX) + normal.mY * (p.mY - e0.mY); };
  float pc0 = project(c0);
  float pc1 = project(c1);
  // Both edge ends project to 0, so 0 joins the range. For e0 (0,0), e1 (1,0) and normal (0,-1):
  // c0 (1,1) and c1 (0,1) give -1, the range is [-1, 0], and a corner at (0,-2) projects to 2,
  // above it.
  float lo = std::min({0.0f, pc0, pc1});
  float hi = std::max({0.0f, pc0, pc1});
  bool allBelow = true;
  bool allAbove = true;
  for (const USVec2D& corner : other.mV) {
    float p = project(corner);
    allBelow = allBelow && p < lo;
    allAbove = allAbove && p > hi;
  }
  return allBelow || allAbove;
}

void USQuad::Transform(const USAffine3D& affine) {
  for (USVec2D& v : mV) affine.Transform(v);
}

void USQuad::TransformAffine2D(const USAffine2D& affine) {
  const float* m = affine.m;
  // The two columns of the linear part sit in m[0..3], and the translation in m[4] and m[5].
  for (USVec2D& v : mV) v.Init(m[0] * v.mX + m[2] * v.mY + m[4], m[1] * v.mX + m[3] * v.mY + m[5]);
}

void USQuad::TransformMatrix3x3(const USMatrix3x3& matrix) {
  const float* m = matrix.m;
  // Only the first two rows are used, with m[6] and m[7] as the translation; there is no divide by
  // a third coordinate.
  for (USVec2D& v : mV) v.Init(m[0] * v.mX + m[3] * v.mY + m[6], m[1] * v.mX + m[4] * v.mY + m[7]);
}

void USQuad::Scale(float x, float y) {
  for (USVec2D& v : mV) v.Init(v.mX * x, v.mY * y);
}

void USQuad::Offset(float x, float y) {
  for (USVec2D& v : mV) v.Init(v.mX + x, v.mY + y);
}

void USQuad::ReverseWinding() {
  // The order 0,1,2,3 becomes 3,2,1,0, so every edge runs the other way.
  std::swap(mV[0], mV[3]);
  std::swap(mV[1], mV[2]);
}

bool USQuad::IntersectSegments(const USVec2D& a0, const USVec2D& a1, const USVec2D& b0, const USVec2D& b1,
                               USVec2D& result) {
  USVec2D a = a1;
  a.Sub(a0);
  USVec2D b = b1;
  b.Sub(b0);
  // This is zero when the directions are parallel, collinear overlap included, and that then
  // counts as no crossing.
  float den = b.mX * a.mY - b.mY * a.mX;
  if (den == 0.0f) return false;
  // u is the fraction along a and v the fraction along b; both must lie in [0, 1]. For a0 (0,0),
  // a1 (2,0), b0 (1,-1) and b1 (1,1): den is -4, u and v are 0.5, and the result is (1,0).
  float u = (b.mY * (a0.mX - b0.mX) - b.mX * (a0.mY - b0.mY)) / den;
  if (u < 0.0f || u > 1.0f) return false;
  float v = (a.mX * (a0.mY - b0.mY) - a.mY * (a0.mX - b0.mX)) / -den;
  if (v < 0.0f || v > 1.0f) return false;
  result = a;
  result.Scale(u);
  result.Add(a0);
  return true;
}

uint32_t USQuad::GetIntersectionPoints(const USQuad& other, USVec2D* points, uint32_t max) const {
  uint32_t count = 0;
  for (const USVec2D& v : mV) {
    // The limit is checked before each add, so a max of 0 returns 0 without touching points.
    if (count >= max) return count;
    if (other.Contains(v.mX, v.mY)) points[count++] = v;
  }
  for (const USVec2D& v : other.mV) {
    if (count >= max) return count;
    if (Contains(v.mX, v.mY)) points[count++] = v;
  }
  // Each of this quad's four edges is tried against each of the other's, for up to sixteen
  // crossings.
  for (int e = 0; e < 4; ++e) {
    for (int g = 0; g < 4; ++g) {
      if (count >= max) return count;
      USVec2D crossing;
      if (IntersectSegments(mV[e], mV[(e + 1) % 4], other.mV[g], other.mV[(g + 1) % 4], crossing)) {
        points[count++] = crossing;
      }
    }
  }
  return count;
}

bool USQuad::Intersect(const USQuad& other, USRect& rect) const {
  USVec2D points[MAX_INTERSECTION_POINTS];
  uint32_t count = GetIntersectionPoints(other, points, MAX_INTERSECTION_POINTS);
  if (count == 0) return false;
  // The rect is seeded from the first point so it starts ordered, and each later point can only
  // grow it.
  rect.Init(points[0].mX, points[0].mY, points[0].mX, points[0].mY);
  for (uint32_t i = 1; i < count; ++i) rect.GrowByPoint(points[i]);
  return true;
}

bool USQuad::IntersectRect(const USRect& rect, USRect& result) const {
  USQuad other;
  // A rect quad winds clockwise with y up, so its Contains treats points on its edges as inside.
  other.Init(rect);
  return Intersect(other, result);
}
