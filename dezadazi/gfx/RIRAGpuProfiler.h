#ifndef RIRAGPUPROFILER_H
#define RIRAGPUPROFILER_H

#include <cstdint>

// Draw statistics of the frame being drawn and of the last finished one.
// One instance for the whole process.
class RIRAGpuProfiler {
 public:
  // Draw-call kinds that count; other kinds are ignored.
  enum : uint32_t { CALL_DRAW_ARRAYS = 4, CALL_DRAW_ELEMENTS = 5 };

  static RIRAGpuProfiler& Get();

  void BeginFrame();
  void EndFrame();
  void CountDraw(uint32_t callKind, uint32_t primType, uint32_t vertexCount);
  // Frame capture is not offered here; the request is accepted and dropped.
  void CaptureFrame(bool capture);

  uint32_t GetDrawCount() const { return mLast.mDrawCalls; }
  uint32_t GetTriangleCount() const { return mLast.mTriangles; }
  uint32_t GetCurrentDrawCount() const { return mCurrent.mDrawCalls; }
  uint32_t GetCurrentPointCount() const { return mCurrent.mPoints; }
  uint32_t GetCurrentLineCount() const { return mCurrent.mLines; }
  uint32_t GetCurrentTriangleCount() const { return mCurrent.mTriangles; }

 private:
  struct Counters {
    uint32_t mDrawCalls = 0;
    uint32_t mPoints = 0;
    uint32_t mLines = 0;
    uint32_t mTriangles = 0;
  };

  Counters mCurrent;
  Counters mLast;
};

#endif
