/*
 * Converts colours between the packed RGBA form and narrower formats held little-endian in 1 to 4
 * bytes, and blends, averages and samples packed colours channel by channel. Single values pass
 * through ReadLittleEndian or WriteLittleEndian and then ConvertToRGBA or ConvertFromRGBA. Convert
 * chains the same steps a batch at a time through a stack staging array of packed colours. The
 * USPixel half sizes pixel formats, deferring to the colour format for TRUECOLOR, and expands 4-
 * and 8-bit palette indices into copies of palette entries.
 */
#include "USColor.h"

#include <algorithm>
#include <cstring>

namespace {

// Each pass of Convert stages 2048 packed colours, 8 KB on the stack.
constexpr uint32_t BATCH_SIZE = 2048;

// Index 0 is red and 3 is alpha: Channel(0x80402010, 1) is 0x20.
uint32_t Channel(uint32_t color, int index) { return (color >> (index * 8)) & 0xff; }

uint32_t ReadLittleEndian(const uint8_t* bytes, uint32_t size) {
  uint32_t value = 0;
  // Walks from the last byte down, so byte 0 ends up least significant: bytes {0x34, 0x12} with
  // size 2 give 0x1234.
  for (uint32_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

void WriteLittleEndian(uint8_t* bytes, uint32_t value, uint32_t size) {
  // Byte i gets bits 8i to 8i+7; bits beyond size bytes are dropped.
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (i * 8));
}

// Floor division by 256 for a signed product.
int FloorDiv256(int value) { return value >= 0 ? value / 256 : -((255 - value) / 256); }

// A packed-colour source needs no decoding: it is copied into the staging array.
void DecodeBatch(const uint8_t* src, uint32_t format, uint32_t count, uint32_t* colors) {
  if (format == USColor::RGBA_8888) {
    std::memcpy(colors, src, count * 4);
    return;
  }
  // Each value is read into the low bits and then widened to the packed form.
  uint32_t size = USColor::GetSize(format);
  for (uint32_t i = 0; i < count; ++i, src += size) {
    colors[i] = USColor::ConvertToRGBA(ReadLittleEndian(src, size), format);
  }
}

void EncodeBatch(uint8_t* dst, uint32_t format, const uint32_t* colors, uint32_t count) {
  if (format == USColor::RGBA_8888) {
    std::memcpy(dst, colors, count * 4);
    return;
  }
  // An unknown dstFormat has size 0, so nothing is written and dst never advances.
  uint32_t size = USColor::GetSize(format);
  for (uint32_t i = 0; i < count; ++i, dst += size) {
    WriteLittleEndian(dst, USColor::ConvertFromRGBA(colors[i], format), size);
  }
}

}  // namespace

namespace USColor {

uint32_t GetDepth(uint32_t format) {
  // Bits per colour value, indexed by Format. Any format above RGBA_8888 gives 0, and so GetSize
  // gives 0 too.
  static const uint32_t depths[] = {8, 24, 16, 16, 16, 32};
  return format <= RGBA_8888 ? depths[format] : 0;
}

// Whole bytes: 24 bits gives 3 and 16 bits gives 2.
uint32_t GetSize(uint32_t format) { return GetDepth(format) / 8; }

uint32_t GetMask(uint32_t format) {
  static const uint32_t masks[] = {0xff, 0xffffff, 0xffff, 0xffff, 0xffff, 0xffffffff};
  return format <= RGBA_8888 ? masks[format] : 0;
}

uint32_t ConvertFromRGBA(uint32_t color, uint32_t format) {
  uint32_t r = Channel(color, 0), g = Channel(color, 1), b = Channel(color, 2), a = Channel(color, 3);
  switch (format) {
    case A_8:
      return a;
    case RGB_888:
      return color & 0xffffff;
    case RGB_565:
      // Keeps the top 5, 6 and 5 bits, with red highest: pure red gives 31 << 11 = 0xf800, and
      // white gives 0xffff.
      return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    case RGBA_5551:
      // Alpha shrinks to one bit, set for alpha 16 or more; unlike 565, red sits in the low bits
      // and blue at bits 10-14.
      return (a >= 16 ? 1u : 0u) << 15 | (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3);
    case RGBA_4444:
      // Red is in the top nibble and alpha in the bottom: 0x80ff4020 (r 0x20, g 0x40, b 0xff, a
      // 0x80) gives 0x24f8.
      return (r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | (a >> 4);
    case RGBA_8888:
      return color;
    default:
      return 0;
  }
}

// Narrow channels widen by the shift alone: the low bits stay 0.
uint32_t ConvertToRGBA(uint32_t value, uint32_t format) {
  switch (format) {
    case A_8:
      // A_8 supplies only alpha; red, green and blue come out 0.
      return (value & 0xff) << 24;
    case RGB_888:
      // RGB_888 values have no alpha, so they become opaque.
      return (value & 0xffffff) | 0xff000000u;
    case RGB_565:
      // For example, 0xffff gives r 248, g 252 and b 248 rather than white.
      return PackRGBA(((value >> 11) & 31) << 3, ((value >> 5) & 63) << 2, (value & 31) << 3, 255);
    case RGBA_5551:
      return PackRGBA((value & 31) << 3, ((value >> 5) & 31) << 3, ((value >> 10) & 31) << 3,
                      (value & 0x8000) ? 255 : 0);
    case RGBA_4444:
      return PackRGBA(((value >> 12) & 15) << 4, ((value >> 8) & 15) << 4, ((value >> 4) & 15) << 4,
                      (value & 15) << 4);
    case RGBA_8888:
      return value;
    default:
      return 0;
  }
}

// Reads GetSize(format) bytes; an unknown format reads nothing and returns 0.
uint32_t ReadRGBA(const void* bytes, uint32_t format) {
  return ConvertToRGBA(ReadLittleEndian(static_cast<const uint8_t*>(bytes), GetSize(format)), format);
}

void WriteRGBA(void* bytes, uint32_t color, uint32_t format) {
  WriteLittleEndian(static_cast<uint8_t*>(bytes), ConvertFromRGBA(color, format), GetSize(format));
}

// Through a staging array of packed colours, a batch at a time.
void Convert(void* dst, uint32_t dstFormat, const void* src, uint32_t srcFormat, uint32_t count) {
  // An unknown source format returns at once with dst untouched. An unknown dstFormat still runs
  // the loop but writes nothing.
  if (srcFormat > RGBA_8888) return;
  uint32_t staging[BATCH_SIZE];
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  uint32_t inSize = GetSize(srcFormat);
  uint32_t outSize = GetSize(dstFormat);
  while (count > 0) {
    // For example, a count of 5000 runs batches of 2048, 2048 and 904.
    uint32_t batch = std::min(count, BATCH_SIZE);
    DecodeBatch(in, srcFormat, batch, staging);
    EncodeBatch(out, dstFormat, staging, batch);
    in += batch * inSize;
    out += batch * outSize;
    count -= batch;
  }
}

// Scales each colour channel by alpha in place. A_8, RGB_888, RGB_565 and unknown formats are left
// unchanged.
void PremultiplyAlpha(void* data, uint32_t format, uint32_t count) {
  uint8_t* bytes = static_cast<uint8_t*>(data);
  switch (format) {
    case RGBA_5551:
      for (uint32_t i = 0; i < count; ++i, bytes += 2) {
        // The 5551 alpha bit is the top bit of the second byte. When it is clear, the whole value,
        // colour and alpha, is zeroed; when it is set, the pixel is kept as it is.
        if (!(bytes[1] & 0x80)) bytes[0] = bytes[1] = 0;
      }
      break;
    case RGBA_4444:
      for (uint32_t i = 0; i < count; ++i, bytes += 2) {
        uint32_t v = ReadLittleEndian(bytes, 2);
        // Alpha is the low nibble. Each colour nibble is multiplied by it and shifted right by 4,
        // so full alpha turns 15 into (15 * 15) >> 4 = 14.
        uint32_t a = v & 15;
        uint32_t r = (((v >> 12) & 15) * a) >> 4;
        uint32_t g = (((v >> 8) & 15) * a) >> 4;
        uint32_t b = (((v >> 4) & 15) * a) >> 4;
        WriteLittleEndian(bytes, r << 12 | g << 8 | b << 4 | a, 2);
      }
      break;
    case RGBA_8888:
      for (uint32_t i = 0; i < count; ++i, bytes += 4) {
        uint32_t a = bytes[3];
        // Shifts by 8 rather than dividing by 255: a channel of 255 under alpha 255 becomes 254.
        for (int c = 0; c < 3; ++c) bytes[c] = static_cast<uint8_t>((bytes[c] * a) >> 8);
      }
      break;
    default:
      break;
  }
}

uint32_t Average(uint32_t c0, uint32_t c1) {
  uint32_t channels[4];
  // Each channel is halved on its own, rounding down, so no channel carries into the next: 1 and 2
  // average to 1.
  for (int i = 0; i < 4; ++i) channels[i] = (Channel(c0, i) + Channel(c1, i)) >> 1;
  return PackRGBA(channels[0], channels[1], channels[2], channels[3]);
}

uint32_t Average4(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  uint32_t channels[4];
  for (int i = 0; i < 4; ++i) {
    // Quarter sums rounded down: four channels of 1, 1, 1 and 2 give 1.
    channels[i] = (Channel(c0, i) + Channel(c1, i) + Channel(c2, i) + Channel(c3, i)) >> 2;
  }
  return PackRGBA(channels[0], channels[1], channels[2], channels[3]);
}

uint32_t AverageOpaque(uint32_t c0, uint32_t c1) {
  // Any nonzero alpha counts as opaque here, not only 255. When both alphas are 0 the result is 0.
  bool opaque0 = Channel(c0, 3) != 0;
  bool opaque1 = Channel(c1, 3) != 0;
  if (opaque0 && opaque1) return Average(c0, c1);
  if (opaque0) return c0;
  if (opaque1) return c1;
  return 0;
}

uint32_t AverageOpaque4(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  const uint32_t colors[4] = {c0, c1, c2, c3};
  uint32_t sums[4] = {0, 0, 0, 0};
  uint32_t n = 0;
  for (uint32_t color : colors) {
    // Skips alpha-0 colours and divides by the number left: three colours with alpha 255 and one
    // with 0 give alpha 765 / 3 = 255.
    if (Channel(color, 3) == 0) continue;
    for (int i = 0; i < 4; ++i) sums[i] += Channel(color, i);
    ++n;
  }
  // All four transparent gives 0.
  if (n == 0) return 0;
  return PackRGBA(sums[0] / n, sums[1] / n, sums[2] / n, sums[3] / n);
}

// Each channel on its own, so a falling channel cannot borrow from its neighbour.
uint32_t Lerp(uint32_t c0, uint32_t c1, uint8_t t) {
  uint32_t channels[4];
  for (int i = 0; i < 4; ++i) {
    int x0 = static_cast<int>(Channel(c0, i));
    int x1 = static_cast<int>(Channel(c1, i));
    // Moves by floor((x1 - x0) * t / 256), which stays between the two channels, so PackRGBA never
    // spills. From 0 to 255, t 128 gives 127 and t 255 gives 254. From 255 to 0, t 1 gives 254,
    // because the floor of -255/256 is -1.
    channels[i] = static_cast<uint32_t>(x0 + FloorDiv256((x1 - x0) * t));
  }
  return PackRGBA(channels[0], channels[1], channels[2], channels[3]);
}

uint32_t Nearest4(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint8_t fx, uint8_t fy) {
  // The first digit of each name is x and the second is y: a fraction of 128 or more picks c1x or
  // cx1.
  bool right = fx >= 128;
  if (fy < 128) return right ? c10 : c00;
  return right ? c11 : c01;
}

uint32_t Bilerp4(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint8_t fx, uint8_t fy) {
  // Blends along both rows by fx first, then between the two results by fy.
  return Lerp(Lerp(c00, c10, fx), Lerp(c01, c11, fx), fy);
}

}  // namespace USColor

namespace USPixel {

uint32_t GetDepth(uint32_t pixelFormat, uint32_t colorFormat) {
  switch (pixelFormat) {
    case TRUECOLOR:
      return USColor::GetDepth(colorFormat);
    case INDEX_4:
      return 4;
    case INDEX_8:
      return 8;
    default:
      return 0;
  }
}

uint32_t GetMask(uint32_t pixelFormat, uint32_t colorFormat) {
  switch (pixelFormat) {
    case TRUECOLOR:
      return USColor::GetMask(colorFormat);
    case INDEX_4:
      return 15;
    case INDEX_8:
      return 255;
    default:
      return 0;
  }
}

// Returned as a float because INDEX_4 packs two pixels into each byte.
float GetSize(uint32_t pixelFormat, uint32_t colorFormat) {
  switch (pixelFormat) {
    case TRUECOLOR:
      return static_cast<float>(USColor::GetSize(colorFormat));
    case INDEX_4:
      return 0.5f;
    case INDEX_8:
      return 1.0f;
    default:
      return 0.0f;
  }
}

// TRUECOLOR and unknown formats have no palette, so they give 0.
uint32_t GetPaletteCount(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case INDEX_4:
      return 16;
    case INDEX_8:
      return 256;
    default:
      return 0;
  }
}

// For example, INDEX_8 with RGB_565 gives 256 * 2 = 512 bytes.
uint32_t GetPaletteSize(uint32_t pixelFormat, uint32_t colorFormat) {
  return GetPaletteCount(pixelFormat) * USColor::GetSize(colorFormat);
}

uint32_t ReadPixel(const void* bytes, uint32_t size) {
  // A size outside 1 to 4 returns 0 without reading.
  if (size < 1 || size > 4) return 0;
  return ReadLittleEndian(static_cast<const uint8_t*>(bytes), size);
}

void* WritePixel(void* bytes, uint32_t value, uint32_t size) {
  if (size < 1 || size > 4) return bytes;
  uint8_t* out = static_cast<uint8_t*>(bytes);
  WriteLittleEndian(out, value, size);
  // For size 3 at p, this returns p + 2.
  return out + size - 1;
}

void ToTrueColor(void* dst, const void* src, const void* palette, uint32_t count, uint32_t colorFormat,
                 uint32_t pixelFormat) {
  uint32_t size = USColor::GetSize(colorFormat);
  uint8_t* out = static_cast<uint8_t*>(dst);
  const uint8_t* in = static_cast<const uint8_t*>(src);
  const uint8_t* entries = static_cast<const uint8_t*>(palette);
  switch (pixelFormat) {
    case TRUECOLOR:
      if (count > 0) std::memcpy(out, in, static_cast<size_t>(count) * size);
      break;
    case INDEX_8:
      // Index i selects the palette entry at i * size bytes; a byte index reaches at most 255, the
      // last of the 256 entries.
      for (uint32_t i = 0; i < count; ++i, out += size) std::memcpy(out, entries + in[i] * size, size);
      break;
    case INDEX_4:
      for (uint32_t i = 0; i < count; ++i, out += size) {
        // Pixel i lives in byte i / 2, and odd pixels take the high nibble: byte 0x3a gives
        // indices 10 and then 3.
        uint32_t index = (i & 1) ? in[i / 2] >> 4 : in[i / 2] & 15;
        std::memcpy(out, entries + index * size, size);
      }
      break;
    default:
      // Unknown pixel formats write nothing.
      break;
  }
}

}  // namespace USPixel
