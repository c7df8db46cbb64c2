// The graphics device's vertex stream: primitives batched in one CPU buffer
// and drawn from client memory, with optional CPU transforms on the way in.
#include "RIRAGfxDevice.h"

#include "RIRARenderState.h"
#include "RIRAShader.h"
#include "RIRAVertexFormat.h"
#include "RIRAVertexFormatMgr.h"
#include "USAffine3D.h"

#include <cstring>

namespace {

// Vertex counts of the fixed-size primitives. Strips, loops and fans give 0, which the stream
// treats as one variable-length primitive drawn whole at EndPrim.
uint32_t VertsPerPrim(uint32_t primType) {
  switch (primType) {
    case GL_POINTS:
      return 1;
    case GL_LINES:
      return 2;
    case GL_TRIANGLES:
      return 3;
    default:
      return 0;
  }
}

// Corner order of the two triangles of a quad.
const uint32_t kQuadCorners[2][3] = {{0, 3, 2}, {0, 2, 1}};

}  // namespace

uint32_t RIRAGfxDevice::SetPrimType(uint32_t primType) {
  // The same type keeps the batch. A different type flushes first, because one DrawArrays call
  // draws only one type.
  if (mPrimType == primType) return mVertsPerPrim;
  FlushBuffer();
  mPrimType = primType;
  mVertsPerPrim = VertsPerPrim(primType);
  return mVertsPerPrim;
}

void RIRAGfxDevice::BeginPrim(uint32_t primType) {
  SetPrimType(primType);
  ReservePrim();
}

void RIRAGfxDevice::ReservePrim() {
  // Variable-size types, and formats that are missing or have no vertex size, reserve nothing.
  if (mVertsPerPrim == 0 || !mVertexFormat || mVertexFormat->GetVertexSize() == 0) return;
  uint32_t primBytes = mVertsPerPrim * mVertexFormat->GetVertexSize();
  mPrimEnd = mCursor + primBytes;
  // Example: triangles of 28-byte vertices take 84 bytes each, so an 8400-byte buffer holds 100 of
  // them before EndPrim flushes.
  mPrimLimit = mBufferSize / primBytes;
}

void RIRAGfxDevice::EndPrim() {
  // Fixed-size prims move the cursor to their reserved end. Variable ones have already moved it
  // vertex by vertex.
  if (mVertsPerPrim) mCursor = mPrimEnd;
  ++mPrimCount;
  // Variable-size prims are drawn at once, since mPrimCount does not size them.
  if (mVertsPerPrim == 0 || mPrimCount >= mPrimLimit) FlushBuffer();
}

void RIRAGfxDevice::DrawPrims() {
  if (!mVertexFormat) return;
  uint32_t vertexSize = mVertexFormat->GetVertexSize();
  if (vertexSize == 0) return;
  // Example: 10 triangles give 30 vertices, and a 2800-byte line strip of 28-byte vertices gives
  // 100.
  uint32_t count = mVertsPerPrim ? mVertsPerPrim * mPrimCount : mCursor / vertexSize;
  if (count == 0 || !CanDraw()) return;
  BeginDrawCall();
  // With no array buffer bound, the format's attribute pointers read client memory at mBuffer.
  RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, 0);
  RIRARenderState::ApplyState();
  RIRAGL().DrawArrays(mPrimType, 0, static_cast<GLsizei>(count));
  EndDrawCall();
}

void RIRAGfxDevice::FlushBuffer() {
  DrawPrims();
  // Reset after the draw, so the next prim writes from the start of the buffer.
  mCursor = 0;
  mPrimEnd = 0;
  mPrimCount = 0;
}

void RIRAGfxDevice::WriteVtx(float x, float y, float z) {
  // w is 1, so the transform's translation applies.
  float position[4] = {x, y, z, 1.0f};
  if (mCpuVertexTransform) mCpuVertexMtx.Transform(position);
  for (float value : position) Write<float>(value);
}

// Straight into the stream, one bounds check per vertex: the stream takes
// every quad of the frame this way.
void RIRAGfxDevice::WriteQuadCorner(const float corners[16], const float uvs[8], uint32_t corner) {
  constexpr uint32_t kPositionBytes = 4 * sizeof(float);
  constexpr uint32_t kUVBytes = 2 * sizeof(float);
  constexpr uint32_t kVertexBytes = kPositionBytes + kUVBytes + sizeof(uint32_t);
  // Writes 28 bytes laid out as position, UV and 32-bit colour, so the current format must match
  // that layout.
  ZL_ASSERT((mCursor + kVertexBytes) < mBufferSize);
  uint8_t* vertex = mBuffer + mCursor;
  // Corner n takes floats 4n..4n+3 of corners and floats 2n and 2n+1 of uvs.
  std::memcpy(vertex, corners + corner * 4, kPositionBytes);
  std::memcpy(vertex + kPositionBytes, uvs + corner * 2, kUVBytes);
  std::memcpy(vertex + kPositionBytes + kUVBytes, &mFinalColor32, sizeof(uint32_t));
  mCursor += kVertexBytes;
}

void RIRAGfxDevice::WriteQuad(float corners[16], float uvs[8]) {
  if (mCpuVertexTransform) {
    // The caller's arrays are transformed in place.
    for (uint32_t corner = 0; corner < 4; ++corner) mCpuVertexMtx.Transform(corners + corner * 4);
  }
  if (mCpuUVTransform) mUVMtx.TransformQuad2D(uvs);
  for (const auto& triangle : kQuadCorners) {
    // Each triangle is reserved and ended on its own, so a full buffer can flush between the two
    // triangles of a quad.
    ReservePrim();
    for (uint32_t corner : triangle) WriteQuadCorner(corners, uvs, corner);
    EndPrim();
  }
}

void RIRAGfxDevice::WriteQuad2D(const float corners[8], const float uvs[8]) {
  WriteQuadScaledUV(corners, uvs, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
}

void RIRAGfxDevice::WriteQuadOffset(const float corners[8], const float uvs[8], float x, float y, float z) {
  WriteQuadScaledUV(corners, uvs, x, y, z, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
}

void RIRAGfxDevice::WriteQuadScaled(const float corners[8], const float uvs[8], float x, float y, float z,
                                    float xScale, float yScale) {
  WriteQuadScaledUV(corners, uvs, x, y, z, xScale, yScale, 0.0f, 0.0f, 1.0f, 1.0f);
}

void RIRAGfxDevice::WriteQuadScaledUV(const float corners[8], const float uvs[8], float x, float y, float z,
                                      float xScale, float yScale, float uOffset, float vOffset, float uScale,
                                      float vScale) {
  float positions[16];
  float texCoords[8];
  for (uint32_t corner = 0; corner < 4; ++corner) {
    // Example: corner (1, 2) with xScale 2, yScale 3 and offset (10, 20) lands at (12, 26).
    positions[corner * 4] = corners[corner * 2] * xScale + x;
    positions[corner * 4 + 1] = corners[corner * 2 + 1] * yScale + y;
    positions[corner * 4 + 2] = z;
    positions[corner * 4 + 3] = 1.0f;
    texCoords[corner * 2] = uvs[corner * 2] * uScale + uOffset;
    texCoords[corner * 2 + 1] = uvs[corner * 2 + 1] * vScale + vOffset;
  }
  WriteQuad(positions, texCoords);
}

// A loop that cannot fit one batch goes out as a strip closed by its first vertex.
void RIRAGfxDevice::BeginStrip(uint32_t primType, uint64_t vertexCount) {
  // vertexCount is 64-bit, so the product stays 64-bit even for very large counts.
  mStripClose = primType == GL_LINE_LOOP && vertexCount * STRIP_VERTEX_BYTES >= mBufferSize;
  BeginPrim(mStripClose ? GL_LINE_STRIP : primType);
  mStripCount = 0;
  mStripBatchCount = 0;
  // Start of the current group, which EndStrip uses to drop an unfinished fixed-size group.
  mStripGroupStart = mCursor;
  // Room for the carried vertices and one more, or nothing is drawn.
  mStripRefused = mBufferSize <= 5 * STRIP_VERTEX_BYTES;
}

void RIRAGfxDevice::WriteRawVertex(const uint8_t* vertex) {
  // Copies a vertex already in final form, with no transform. It does not count toward
  // mStripCount, so closing and carried vertices leave the grouping unchanged.
  std::memcpy(mBuffer + mCursor, vertex, STRIP_VERTEX_BYTES);
  mCursor += STRIP_VERTEX_BYTES;
  ++mStripBatchCount;
}

// Draws the full batch and starts the next with what continues the shape: the
// last vertex of a line strip, the hub and the last vertex of a fan, the last
// two of a triangle strip (after a repeated one when the batch's count is odd,
// so that the next triangle keeps its winding).
void RIRAGfxDevice::ContinueStrip() {
  uint8_t last[2][STRIP_VERTEX_BYTES] = {};
  // Up to two vertices carry over; a batch of one vertex carries only that one.
  const uint32_t carry = mStripBatchCount < 2 ? mStripBatchCount : 2;
  for (uint32_t i = 0; i < carry; ++i) {
    // Copied before EndPrim, because the flush resets the cursor and the next batch writes over
    // the start of the buffer.
    std::memcpy(last[i], mBuffer + mCursor - (carry - i) * STRIP_VERTEX_BYTES, STRIP_VERTEX_BYTES);
  }
  const bool odd = (mStripBatchCount & 1) != 0;
  EndPrim();
  // This is the same type as before, so SetPrimType does not flush again.
  BeginPrim(mPrimType);
  mStripBatchCount = 0;
  if (carry == 0) return;
  switch (mPrimType) {
    case GL_TRIANGLE_FAN:
      WriteRawVertex(mStripFirst);
      WriteRawVertex(last[carry - 1]);
      break;
    case GL_TRIANGLE_STRIP:
      // Example: a batch of 5 vertices, v0 to v4, starts the next batch with v3, v3, v4.
      if (odd) WriteRawVertex(last[0]);
      for (uint32_t i = 0; i < carry; ++i) WriteRawVertex(last[i]);
      break;
    default:
      WriteRawVertex(last[carry - 1]);
      break;
  }
}

void RIRAGfxDevice::WriteStripVertex(float x, float y, float z) {
  if (mStripRefused) return;
  const bool fixedSize = mVertsPerPrim != 0;
  // For fixed-size types, the first vertex of each group reserves room and records where the group
  // began.
  if (fixedSize && mStripCount % mVertsPerPrim == 0) {
    ReservePrim();
    mStripGroupStart = mCursor;
  }
  // For variable-size types, when this vertex would reach the end of the buffer, the batch so far
  // is drawn and continued.
  if (!fixedSize && mCursor + STRIP_VERTEX_BYTES >= mBufferSize) ContinueStrip();
  // The address is taken before writing, so the finished first vertex can be copied whole
  // afterwards.
  uint8_t* vertex = mBuffer + mCursor;
  WriteVtx(x, y, z);
  WriteFinalColor();
  if (mStripCount == 0) std::memcpy(mStripFirst, vertex, STRIP_VERTEX_BYTES);
  ++mStripCount;
  ++mStripBatchCount;
  if (fixedSize && mStripCount % mVertsPerPrim == 0) EndPrim();
}

void RIRAGfxDevice::EndStrip() {
  if (mStripRefused) {
    mStripRefused = false;
    return;
  }
  if (mVertsPerPrim != 0) {
    // An unfinished group is dropped by moving the cursor back to its start. Whole groups were
    // already ended.
    if (mStripCount % mVertsPerPrim != 0) mCursor = mStripGroupStart;
    return;
  }
  if (mStripClose && mStripCount > 0) {
    // The closing vertex needs its own room check.
    if (mCursor + STRIP_VERTEX_BYTES >= mBufferSize) ContinueStrip();
    WriteRawVertex(mStripFirst);
  }
  mStripClose = false;
  // Draws the strip, because variable-size prims flush at EndPrim.
  EndPrim();
}

void RIRAGfxDevice::BeginLineStrip(uint64_t vertexCount) {
  SetVertexPreset(RIRAVertexFormatMgr::PRESET_XYZW_COLOR);
  BeginStrip(GL_LINE_STRIP, vertexCount);
}

void RIRAGfxDevice::WriteLineVertex(float x, float y) {
  WriteStripVertex(x, y, 0.0f);
}

void RIRAGfxDevice::EndLineStrip() {
  EndStrip();
}

void RIRAGfxDevice::BindFormatToData(RIRAVertexFormat& format, const void* data) {
  // The applied attributes are invalidated so that ApplyState sends attribute pointers again for
  // the new data.
  RIRARenderState::InvalidateAppliedAttribs();
  format.Bind(data);
}

// Binding the format that is already bound over the stream changes nothing,
// and does not draw what is pending: drawables bind their format each time.
bool RIRAGfxDevice::SetVertexFormat(RIRAVertexFormat& format) {
  if (mVertexFormat == &format && mVertexData == mBuffer) return true;
  // Flushes vertices pending under the old format before the switch.
  UnbindVertexFormat();
  mVertexFormat = &format;
  mVertexData = mBuffer;
  RIRARenderState::InvalidateAppliedAttribs();
  return format.Bind(mBuffer);
}

bool RIRAGfxDevice::SetVertexPreset(uint32_t presetID) {
  return SetVertexFormat(RIRAVertexFormatMgr::Get()->GetPreset(presetID));
}

void RIRAGfxDevice::SetVertexFormatBuffer(RIRAVertexFormat& format, const void* data, bool alreadyBound) {
  if (mVertexFormat == &format && alreadyBound) {
    // The pending vertices point at the old data, so they are drawn before the data pointer
    // changes.
    if (mVertexData != data) FlushBuffer();
    mVertexData = data;
    return;
  }
  UnbindVertexFormat();
  mVertexFormat = &format;
  if (!alreadyBound) BindFormatToData(format, data);
  mVertexData = data;
}

void RIRAGfxDevice::UnbindVertexFormat() {
  // The flush comes first because pending vertices still need the format bound.
  FlushBuffer();
  if (mVertexFormat) mVertexFormat->Unbind();
  mVertexFormat = nullptr;
  mVertexData = nullptr;
  RIRARenderState::SetVertexArray(0);
}

void RIRAGfxDevice::MarkSpanCachesStale(uint32_t first, uint32_t end) {
  // Indexes at or past TOTAL_VTX_TRANSFORMS are skipped.
  for (uint32_t i = first; i < end && i < TOTAL_VTX_TRANSFORMS; ++i) mSpanCacheValid[i] = false;
}

void RIRAGfxDevice::SetVertexMtxSpan(uint32_t first, uint32_t end) {
  // An unchanged span keeps both the caches and the matrix.
  if (mCpuSpanFirst == first && mCpuSpanEnd == end) return;
  ZL_ASSERT(end <= TOTAL_VTX_TRANSFORMS);
  mCpuSpanFirst = first;
  mCpuSpanEnd = end;
  MarkSpanCachesStale(first, end);
  UpdateCpuVertexMtx();
}

// Cache i holds transform i x ... x transform (end - 1), so a change to one
// transform recomputes only the products that include it.
void RIRAGfxDevice::UpdateCpuVertexMtx() {
  int32_t first = static_cast<int32_t>(mCpuSpanFirst);
  int32_t end = static_cast<int32_t>(mCpuSpanEnd);
  if (first >= end) {
    mCpuVertexMtx.Ident();
    mCpuVertexTransform = false;
    return;
  }
  // Example: span 0..3 with cache 2 valid and caches 1 and 0 stale. i walks from 2 down to 1, the
  // product starts from cache 2, and caches 1 and 0 are recomputed and stored. If cache 2 is
  // stale, the product starts from identity and all three are recomputed.
  int32_t i = end - 1;
  USMatrix4x4 product;
  if (mSpanCacheValid[i]) {
    while (i >= first && mSpanCacheValid[i]) --i;
    product = mSpanCaches[i + 1];
  } else {
    product.Ident();
  }
  for (; i >= first; --i) {
    product.Multiply(mVertexTransforms[i], product);
    mSpanCaches[i] = product;
    mSpanCacheValid[i] = true;
  }
  mCpuVertexMtx = product;
  // An identity product turns the CPU transform off, so WriteVtx and WriteQuad skip the multiply.
  mCpuVertexTransform = !product.IsIdent();
}

void RIRAGfxDevice::UpdateCpuUVFlag() {
  // UVs are transformed on the CPU only when the output space is the texture stage and the matrix
  // is not identity.
  mCpuUVTransform = mUVOutputSpace == UV_STAGE_TEXTURE && !mUVMtx.IsIdent();
}

void RIRAGfxDevice::SetUVTransformMode(uint32_t input, uint32_t output) {
  if (mUVInputSpace == input && mUVOutputSpace == output) return;
  mUVInputSpace = input;
  mUVOutputSpace = output;
  UpdateCpuUVFlag();
  // A bound shader is handed the matrix on every change of mode.
  if (mShader) mShader->SetUVTransform(mUVMtx);
}

void RIRAGfxDevice::SetUVMtx(const USMatrix4x4& transform) {
  // An unchanged matrix does nothing and leaves the shader alone.
  if (mUVMtx.IsSame(transform)) return;
  mUVMtx = transform;
  UpdateCpuUVFlag();
  if (mShader) mShader->SetUVTransform(mUVMtx);
}

void RIRAGfxDevice::SetUVTransform(const USAffine3D& transform) {
  USMatrix4x4 widened;
  widened.InitAffine(transform);
  SetUVMtx(widened);
}

void RIRAGfxDevice::ResetUVTransform() {
  USMatrix4x4 ident;
  ident.Ident();
  SetUVMtx(ident);
}

void RIRAGfxDevice::RefreshUVTransform() {
  // Runs with no change check: it recomputes the flag and sends the matrix to the shader again.
  UpdateCpuUVFlag();
  if (mShader) mShader->SetUVTransform(mUVMtx);
}

void RIRAGfxDevice::ReserveBuffer(uint32_t size) {
  // A format reading the old buffer is unbound first, which also draws what is pending there,
  // before the memory is freed.
  if (mBuffer && mVertexData == mBuffer) UnbindVertexFormat();
  zl_free(mBuffer);
  mBufferSize = size;
  // The new buffer starts empty, and earlier contents are not kept.
  mCursor = 0;
  mBuffer = static_cast<uint8_t*>(zl_malloc(size));
}
