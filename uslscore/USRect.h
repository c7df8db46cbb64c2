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
};

#endif
