#ifndef USINTERSECT_H
#define USINTERSECT_H

#include "USMetaVec2D.h"
#include "USMetaVec3D.h"

class USBox;
class USPlane2D;
class USPlane3D;
class USPrism;
class USQuad3D;

// Rays against circles, spheres, lines, planes and boxes, and shapes classified
// against a plane.
namespace USIntersect {

// Ray against a circle or sphere.
enum { RAY_CROSSES = 0, RAY_MISSES = 1, RAY_TOUCHES = 2 };
// Ray against a line or plane, and a line solved for x or y.
enum { RAY_HITS = 0, RAY_PARALLEL = 2 };
// Ray against a box.
enum { BOX_HIT = 0, BOX_MISS = 1 };
// Shape against a plane: in front of it (the normal's side), behind it, or spanning it.
enum { PLANE_FRONT = 1, PLANE_BACK = -1, PLANE_SPANS = 0 };

int RayToCircle(float& t0, float& t1, const USVec2D& origin, const USVec2D& direction, const USVec2D& centre,
                float radius);
int RayToSphere(float& t0, float& t1, const USVec3D& origin, const USVec3D& direction, const USVec3D& centre,
                float radius);
int RayToUnitCircle(float& t0, float& t1, const USVec2D& origin, const USVec2D& direction);
int RayToUnitSphere(float& t0, float& t1, const USVec3D& origin, const USVec3D& direction);

int XAtY(float y, const USPlane2D& line, float& x);
int YAtX(float x, const USPlane2D& line, float& y);
int RayToPlane2D(const USVec2D& origin, const USVec2D& direction, const USPlane2D& plane, float& t);
int RayToPlane(const USVec3D& origin, const USVec3D& direction, const USPlane3D& plane, float& t);
int RayToPlanePoint(const USVec3D& origin, const USVec3D& direction, const USPlane3D& plane, float& t,
                    USVec3D& point);

// t becomes the entry distance, 0 when the origin is inside.
int RayToBox(const USBox& box, const USVec3D& origin, const USVec3D& direction, float& t);
// One axis of RayToBox; false when the ray misses the slab.
bool RaySlab(float min, float max, float origin, float direction, float& tNear, float& tFar);

int BoxToPlane(const USBox& box, const USPlane3D& plane);
int PrismToPlane(const USPrism& prism, const USPlane3D& plane);
int Quad3DToPlane(const USQuad3D& quad, const USPlane3D& plane);

}  // namespace USIntersect

#endif
