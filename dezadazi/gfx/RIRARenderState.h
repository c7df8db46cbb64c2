#ifndef RIRARENDERSTATE_H
#define RIRARENDERSTATE_H

#include "RIRAGLCalls.h"

#include <cstdint>

// The one record of what GL has bound and enabled, for the whole program.
// Cached calls reach GL at once, but only with a value that differs from the
// last one sent; deferred calls only record the wanted value, and ApplyState
// sends what differs right before each draw. Deletions go through here so
// that a deleted name is never taken as still bound.
class RIRARenderState {
 public:
  static constexpr uint32_t VERTEX_ATTRIB_COUNT = 8;
  static constexpr uint32_t BUFFER_COUNT = 2;
  static constexpr uint32_t TEXTURE_UNIT_COUNT = 8;
  static constexpr uint32_t TEXTURE_LAST_UNIT = GL_TEXTURE0 + TEXTURE_UNIT_COUNT - 1;

  struct VertexAttrib {
    uint8_t mEnabled;
    uint32_t mSize;
    uint32_t mType;
    uint8_t mNormalized;
    uint32_t mStride;
    const void* mPointer;
  };

  // Every field to its value before the first call; the buffered-state flag stays.
  static void Reset();

  static void Viewport(int32_t x, int32_t y, int32_t w, int32_t h);
  static void Scissor(int32_t x, int32_t y, int32_t w, int32_t h);
  static void ClearColor(float r, float g, float b, float a);
  static void DepthFunc(uint32_t func);
  static void DepthMask(bool flag);
  static void CullFace(uint32_t mode);
  static void LineWidth(float width);
  static void PointSize(float size);
  static void BindFramebuffer(uint32_t target, uint32_t name);
  static void BindRenderbuffer(uint32_t target, uint32_t name);
  static void BindTexture(uint32_t target, uint32_t name);

  static void Enable(uint32_t cap);
  static void Disable(uint32_t cap);
  static void BlendFunc(uint32_t src, uint32_t dst);
  static void BlendEquation(uint32_t mode);
  static void UseProgram(uint32_t name);
  static uint32_t GetWantedProgram();
  static void SetActiveTexture(uint32_t unit);
  static void SetVertexArray(uint32_t name, bool applyNow = false);
  static void SetBufferBinding(uint32_t target, uint32_t name, bool force = false);
  static void EnableVertexAttrib(uint32_t index);
  static void DisableVertexAttrib(uint32_t index);
  static void DisableAllVertexAttribs();
  static void SetVertexAttrib(uint32_t index, uint32_t size, uint32_t type, bool normalized, uint32_t stride,
                              const void* pointer);
  static void InvalidateAppliedAttribs();
  static void SetBufferedState(bool buffered);
  static bool IsBufferedState();

  static void BufferData(uint32_t target, intptr_t size, const void* data, uint32_t usage);
  static void ApplyProgram();
  static void GetIntegerv(uint32_t name, int32_t* out);

  static void DeleteBuffers(int32_t n, const uint32_t* names);
  static void DeleteTextures(int32_t n, const uint32_t* names);
  static void DeleteProgram(uint32_t name);
  static void DeleteFramebuffers(int32_t n, const uint32_t* names);
  static void DeleteRenderbuffers(int32_t n, const uint32_t* names);
  static void DeleteVertexArrays(int32_t n, const uint32_t* names);

  // Sends every deferred value that differs from what GL has; run right before each draw.
  static void ApplyState();
  static void ApplyVertexAttributes(bool force);

 private:
  static void ApplyVertexArray();
  static void ApplyBlend();
  static void ApplySwitches();
  static void BindBuffers(bool force);
  static bool AttributesApplied();
};

#endif
