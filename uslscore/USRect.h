#ifndef USRECT_H
#define USRECT_H

#include "USMetaVec2D.h"

// A 2D rectangle stored as x-min, x-max, y-min, y-max; nothing keeps it ordered but Bless.
class USRect {
 public:
  float mXMin;
  float mXMax;
  float mYMin;
  float mYMax;

  // From two corners (x0, y0) and (x1, y1), in the order given.
  void Init(float x0, float y0, float x1, float y1);
  void Bless();
  void Grow(const USRect& other);
  void GrowByPoint(const USVec2D& point);

  // Absolute sizes, so that an unblessed rect measures as its blessed one.
  float GetWidth() const;
  float GetHeight() const;
  USVec2D GetCenter() const;
  float GetAspectOrZero() const;
  float GetHeightOverWidth() const;

  // Each edge of other clamped into this rect.
  void Clip(USRect& other) const;
  // Per axis: other centred here when it is at least as large as this rect,
  // else moved inside across the edge it sticks out of.
  void Constrain(USRect& other) const;
  // As Constrain, but an other too large on either axis is first cut to this
  // rect on the tighter axis, keeping its aspect.
  void ConstrainWithAspect(USRect& other) const;
  // Other becomes the smallest rect of its own aspect that holds this one,
  // centred on this one.
  void GrowToAspect(USRect& other) const;
};

#endif
