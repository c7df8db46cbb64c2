#ifndef USMATRIX3X3_H
#define USMATRIX3X3_H

// A 3x3 matrix stored column by column (element = column * 3 + row): a rotation,
// or for 2D code a homogeneous transform whose third column (m[6], m[7]) is the translation.
class USMatrix3x3 {
 public:
  float m[9];
};

#endif
