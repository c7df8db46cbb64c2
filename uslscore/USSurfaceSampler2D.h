#ifndef USSURFACESAMPLER2D_H
#define USSURFACESAMPLER2D_H

#include <cstdint>

#include "USRectFrame.h"
#include "USSurfaceEdge2D.h"
#include "zl_assert.h"

// Gathers the surface edges that cross its frame, in the frame's coordinates.
class USSurfaceSampler2D : public USRectFrame {
 public:
  static constexpr uint32_t MAX_EDGES = 256;

  struct Entry {
    USSurfaceEdge2D mEdge;
    // The frame's owner when the edge was added.
    const USFrameOwner* mOwner;
  };

  USSurfaceSampler2D() = default;
  USSurfaceSampler2D(const USSurfaceSampler2D&) = delete;
  USSurfaceSampler2D& operator=(const USSurfaceSampler2D&) = delete;

  void Reset();
  // Leaves the local part as it was.
  void Init(const USAffine3D& worldMtx, const USRect& worldRect);
  // An edge in the owner's model space.
  void AddLocalEdge(float x0, float y0, float x1, float y1);
  void AddWorldEdge(float x0, float y0, float x1, float y1);

  uint32_t GetEdgeCount() const { return mCount; }
  const Entry& GetEntry(uint32_t index) const {
    ZL_ASSERT(index < mCount);
    return mEntries[index];
  }

 private:
  void AddEdge(const USRect& rect, const USAffine3D& mtx, float x0, float y0, float x1, float y1);

  Entry mEntries[MAX_EDGES];
  uint32_t mCount = 0;
};

#endif
