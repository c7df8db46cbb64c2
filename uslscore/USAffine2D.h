#ifndef USAFFINE2D_H
#define USAFFINE2D_H

// A 2D affine transform stored column by column: m[0], m[1] the x axis,
// m[2], m[3] the y axis, m[4], m[5] the translation.
class USAffine2D {
 public:
  float m[6];
};

#endif
