#ifndef RIRAQUADBRUSH_H
#define RIRAQUADBRUSH_H

#include "USQuad.h"
#include "USRect.h"

class RIRAGfxDevice;
class USAffine3D;

// Four vertex corners and four UV corners on their way to the device's
// vertex stream as two triangles, corners (0, 3, 2) and (0, 2, 1). Corners
// run 0 (x-min, y-max), 1 (x-max, y-max), 2 (x-max, y-min), 3 (x-min, y-min).
class RIRAQuadBrush {
 public:
  // Textured 28-byte vertices and triangles: run before drawing brushes.
  static void BindVertexFormat(RIRAGfxDevice& device);

  void SetVerts(float x0, float y0, float x1, float y1);
  // A square about a centre, half size on each side.
  void SetVerts(float x, float y, float halfSize);
  void SetVertQuad(const USQuad& quad) { mVtx = quad; }
  void SetUVs(float x0, float y0, float x1, float y1);
  void SetUVs(const USRect& rect);
  void SetUVQuad(const USQuad& quad) { mUV = quad; }
  void SetUVQuad(const float uvs[8]);
  const USQuad& GetUVs() const { return mUV; }
  const USQuad& GetVerts() const { return mVtx; }

  USRect GetVtxBounds() const;
  USRect GetUVBounds() const;
  void TransformVerts(const USAffine3D& transform) { mVtx.Transform(transform); }
  void TransformUVs(const USAffine3D& transform) { mUV.Transform(transform); }
  void ScaleVerts(float xScale, float yScale) { mVtx.Scale(xScale, yScale); }
  void ScaleUVs(float xScale, float yScale) { mUV.Scale(xScale, yScale); }

  void Draw() const;
  void DrawOffset(float x, float y, float z) const;
  void DrawScaled(float x, float y, float z, float xScale, float yScale) const;
  void DrawScaledUV(float x, float y, float z, float xScale, float yScale, float uOffset, float vOffset,
                    float uScale, float vScale) const;

 private:
  USQuad mVtx;
  USQuad mUV;
};

#endif
