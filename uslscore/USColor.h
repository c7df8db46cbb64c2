#ifndef USCOLOR_H
#define USCOLOR_H

#include <cstdint>

// Packed colours hold red in bits 0-7, green 8-15, blue 16-23 and alpha 24-31.
// Colour values of the narrower formats are stored little-endian in 1 to 4 bytes.
namespace USColor {

enum Format : uint32_t {
  A_8 = 0,
  RGB_888,
  RGB_565,
  RGBA_5551,
  RGBA_4444,
  RGBA_8888,
};

uint32_t GetDepth(uint32_t format);
uint32_t GetSize(uint32_t format);
uint32_t GetMask(uint32_t format);

uint32_t ConvertFromRGBA(uint32_t color, uint32_t format);
uint32_t ConvertToRGBA(uint32_t value, uint32_t format);
uint32_t ReadRGBA(const void* bytes, uint32_t format);
void WriteRGBA(void* bytes, uint32_t color, uint32_t format);
void Convert(void* dst, uint32_t dstFormat, const void* src, uint32_t srcFormat, uint32_t count);
void PremultiplyAlpha(void* data, uint32_t format, uint32_t count);

// No masking: channels above 255 spill into the next one. Inline, as the
// next one: every sprite drawn packs its colour.
inline uint32_t PackRGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r + (g << 8) + (b << 16) + (a << 24);
}

// Channels outside 0..1 wrap rather than clamp: through a 64-bit integer so
// that out-of-range values wrap; a value no integer can hold, or a
// non-number, gives 0 rather than an undefined conversion. One loop, which
// the compiler keeps inline where a helper per channel was called.
inline uint32_t PackFloatRGBA(float r, float g, float b, float a) {
  const float channels[4] = {r, g, b, a};
  uint32_t packed = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    float scaled = channels[i] * 255.0f;
    bool representable = scaled > -9.2e18f && scaled < 9.2e18f;
    uint32_t byte = representable ? static_cast<uint32_t>(static_cast<int64_t>(scaled) & 0xff) : 0u;
    packed |= byte << (i * 8);
  }
  return packed;
}

uint32_t Average(uint32_t c0, uint32_t c1);
uint32_t Average4(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
// Colours with alpha 0 take no part in the average.
uint32_t AverageOpaque(uint32_t c0, uint32_t c1);
uint32_t AverageOpaque4(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
// t is a fraction in 256ths.
uint32_t Lerp(uint32_t c0, uint32_t c1, uint8_t t);
uint32_t Nearest4(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint8_t fx, uint8_t fy);
uint32_t Bilerp4(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint8_t fx, uint8_t fy);

}  // namespace USColor

// Pixels: colour values, or 4- or 8-bit indices into a palette of colour values.
namespace USPixel {

enum Format : uint32_t {
  TRUECOLOR = 0,
  INDEX_4,
  INDEX_8,
};

uint32_t GetDepth(uint32_t pixelFormat, uint32_t colorFormat);
uint32_t GetMask(uint32_t pixelFormat, uint32_t colorFormat);
float GetSize(uint32_t pixelFormat, uint32_t colorFormat);
uint32_t GetPaletteCount(uint32_t pixelFormat);
uint32_t GetPaletteSize(uint32_t pixelFormat, uint32_t colorFormat);

uint32_t ReadPixel(const void* bytes, uint32_t size);
// Returns the address of the last byte written, or bytes itself when size is not 1 to 4.
void* WritePixel(void* bytes, uint32_t value, uint32_t size);
// For INDEX_4 the even pixel of each byte is in its low nibble.
void ToTrueColor(void* dst, const void* src, const void* palette, uint32_t count, uint32_t colorFormat,
                 uint32_t pixelFormat);

}  // namespace USPixel

#endif
