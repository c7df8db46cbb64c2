#ifndef USCOLORVEC_H
#define USCOLORVEC_H

#include "USColor.h"

#include <cstdint>

// A colour as four floats, nominally 0..1.
class USColorVec {
 public:
  float mR;
  float mG;
  float mB;
  float mA;

  USColorVec() = default;
  USColorVec(float r, float g, float b, float a);
  explicit USColorVec(uint32_t rgba);

  void Set(float r, float g, float b, float a);
  void SetRGBA(uint32_t rgba);
  uint32_t PackRGBA() const;
  void SetBlack();
  void SetWhite();
  void Add(const USColorVec& other);
  void Modulate(const USColorVec& other);
  void Lerp(const USColorVec& from, const USColorVec& to, float t);
  float GetLuminance() const;
  // Alpha is left as it is.
  void SetYUV(float y, float u, float v);
  void GetYUV(float& y, float& u, float& v) const;
};

// Inline: the device modulates and packs a colour for every sprite.

inline void USColorVec::Set(float r, float g, float b, float a) {
  mR = r;
  mG = g;
  mB = b;
  mA = a;
}

inline uint32_t USColorVec::PackRGBA() const {
  return USColor::PackFloatRGBA(mR, mG, mB, mA);
}

inline void USColorVec::Modulate(const USColorVec& other) {
  Set(mR * other.mR, mG * other.mG, mB * other.mB, mA * other.mA);
}

#endif
