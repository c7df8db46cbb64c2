/*
 * Counts draw calls and the primitives they produce. CountDraw adds to the current frame's
 * counters, BeginFrame zeroes them, and EndFrame publishes them as the last frame. The getters
 * without "Current" therefore report the previous finished frame.
 */
#include "RIRAGpuProfiler.h"

#include "zl_assert.h"

#include <GL/glew.h>

RIRAGpuProfiler& RIRAGpuProfiler::Get() {
  static RIRAGpuProfiler sProfiler;
  return sProfiler;
}

void RIRAGpuProfiler::BeginFrame() {
  mCurrent = Counters();
}

void RIRAGpuProfiler::EndFrame() {
  mLast = mCurrent;
}

void RIRAGpuProfiler::CountDraw(uint32_t callKind, uint32_t primType, uint32_t vertexCount) {
  if (callKind != CALL_DRAW_ARRAYS && callKind != CALL_DRAW_ELEMENTS) return;
  ++mCurrent.mDrawCalls;
  switch (primType) {
    case GL_POINTS:
      mCurrent.mPoints += vertexCount;
      break;
    case GL_LINES:
      // Primitives from vertices: 6 vertices make 3 separate lines, a strip of 5 lines, or a loop
      // of 6. Nine vertices make 3 triangles, or 7 as a strip or fan.
      mCurrent.mLines += vertexCount / 2;
      break;
    case GL_LINE_LOOP:
      mCurrent.mLines += vertexCount;
      break;
    case GL_LINE_STRIP:
      mCurrent.mLines += vertexCount - 1;
      break;
    case GL_TRIANGLES:
      mCurrent.mTriangles += vertexCount / 3;
      break;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
      mCurrent.mTriangles += vertexCount - 2;
      break;
    default:
      zl_assert_fail("0", __FILE__, __LINE__);
  }
}

void RIRAGpuProfiler::CaptureFrame(bool) {}

