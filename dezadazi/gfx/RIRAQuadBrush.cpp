/*
 * Holds a quad's four vertex corners and four texture-coordinate corners and sends them to the
 * graphics device. Setters build either quad from rectangles, a centred square or raw corners.
 * Each draw call flattens both quads into eight-float arrays and passes them, with its offset,
 * scale or UV arguments, to the matching device write.
 */
#include "RIRAQuadBrush.h"

#include "RIRAGfxDevice.h"
#include "RIRAVertexFormatMgr.h"

namespace {

// A quad as the device takes it: eight floats, corner by corner.
struct QuadFloats {
  // Corner k lands in mValues[2k] and mValues[2k+1], so the array reads x0, y0, x1, y1, x2, y2,
  // x3, y3 in the quad's corner order.
  explicit QuadFloats(const USQuad& quad) {
    for (uint32_t corner = 0; corner < 4; ++corner) {
      mValues[corner * 2] = quad.mV[corner].mX;
      mValues[corner * 2 + 1] = quad.mV[corner].mY;
    }
  }
  float mValues[8];
};

}  // namespace

void RIRAQuadBrush::BindVertexFormat(RIRAGfxDevice& device) {
  device.SetVertexPreset(RIRAVertexFormatMgr::PRESET_XYZW_UV_COLOR);
  device.SetPrimType(GL_TRIANGLES);
}

void RIRAQuadBrush::SetVerts(float x0, float y0, float x1, float y1) {
  mVtx.InitCoords(x0, y0, x1, y1);
}

void RIRAQuadBrush::SetVerts(float x, float y, float halfSize) {
  // Example: x 10, y 5, halfSize 2 gives the rectangle from (8, 3) to (12, 7).
  mVtx.InitCoords(x - halfSize, y - halfSize, x + halfSize, y + halfSize);
}

void RIRAQuadBrush::SetUVs(float x0, float y0, float x1, float y1) {
  mUV.InitCoords(x0, y0, x1, y1);
}

void RIRAQuadBrush::SetUVs(const USRect& rect) {
  mUV.Init(rect);
}

void RIRAQuadBrush::SetUVQuad(const float uvs[8]) {
  // Reads the same interleaved layout that QuadFloats writes: uvs[2k] is corner k's u and
  // uvs[2k+1] is its v.
  for (uint32_t corner = 0; corner < 4; ++corner) mUV.mV[corner].Init(uvs[corner * 2], uvs[corner * 2 + 1]);
}

USRect RIRAQuadBrush::GetVtxBounds() const {
  USRect bounds;
  mVtx.GetBounds(bounds);
  return bounds;
}

USRect RIRAQuadBrush::GetUVBounds() const {
  USRect bounds;
  mUV.GetBounds(bounds);
  return bounds;
}

void RIRAQuadBrush::Draw() const {
  // The QuadFloats temporaries live until the end of this full expression, so the pointers into
  // them stay valid for the whole device call.
  RIRAGfxDevice::Get()->WriteQuad2D(QuadFloats(mVtx).mValues, QuadFloats(mUV).mValues);
}

void RIRAQuadBrush::DrawOffset(float x, float y, float z) const {
  RIRAGfxDevice::Get()->WriteQuadOffset(QuadFloats(mVtx).mValues, QuadFloats(mUV).mValues, x, y, z);
}

void RIRAQuadBrush::DrawScaled(float x, float y, float z, float xScale, float yScale) const {
  RIRAGfxDevice::Get()->WriteQuadScaled(QuadFloats(mVtx).mValues, QuadFloats(mUV).mValues, x, y, z, xScale,
                                        yScale);
}

void RIRAQuadBrush::DrawScaledUV(float x, float y, float z, float xScale, float yScale, float uOffset,
                                 float vOffset, float uScale, float vScale) const {
  RIRAGfxDevice::Get()->WriteQuadScaledUV(QuadFloats(mVtx).mValues, QuadFloats(mUV).mValues, x, y, z, xScale,
                                          yScale, uOffset, vOffset, uScale, vScale);
}
