/*
 * Fills and combines float colour vectors: from a packed RGBA value, by per-channel addition and
 * lerp, and to and from YUV through the luminance weights.
 */
#include "USColorVec.h"

USColorVec::USColorVec(float r, float g, float b, float a) { Set(r, g, b, a); }

USColorVec::USColorVec(uint32_t rgba) { SetRGBA(rgba); }

void USColorVec::SetRGBA(uint32_t rgba) {
  // Each byte is divided by 255.0, so 0xff gives exactly 1 and 0x80 about 0.502.
  auto channel = [rgba](int index) { return static_cast<float>(((rgba >> (index * 8)) & 0xff) / 255.0); };
  Set(channel(0), channel(1), channel(2), channel(3));
}

void USColorVec::SetBlack() { Set(0.0f, 0.0f, 0.0f, 1.0f); }

void USColorVec::SetWhite() { Set(1.0f, 1.0f, 1.0f, 1.0f); }

void USColorVec::Add(const USColorVec& other) {
  Set(mR + other.mR, mG + other.mG, mB + other.mB, mA + other.mA);
}

void USColorVec::Lerp(const USColorVec& from, const USColorVec& to, float t) {
  Set(from.mR + (to.mR - from.mR) * t, from.mG + (to.mG - from.mG) * t, from.mB + (to.mB - from.mB) * t,
      from.mA + (to.mA - from.mA) * t);
}

// The weights sum to 1, so white has luminance 1; alpha is ignored.
float USColorVec::GetLuminance() const { return 0.299f * mR + 0.587f * mG + 0.114f * mB; }

void USColorVec::SetYUV(float y, float u, float v) {
  mR = y + 1.1398374f * v;
  mG = y - 0.39465168f * u - 0.58059853f * v;
  mB = y + 2.03211f * u;
}

void USColorVec::GetYUV(float& y, float& u, float& v) const {
  y = GetLuminance();
  // Scales blue minus luminance by 0.436 / 0.886 and red minus luminance by 0.615 / 0.701, so any
  // grey gives u = v = 0.
  u = (mB - y) / 0.886f * 0.436f;
  v = (mR - y) / 0.701f * 0.615f;
}
