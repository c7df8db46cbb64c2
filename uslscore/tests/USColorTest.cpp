/*
 * Tests USColor's format conversions, USPixel's pixel and palette helpers and the float colour
 * USColorVec, mostly through tables of inputs with exact expected values. The expected numbers pin
 * the rounding: narrowing keeps the top bits of each channel, and widening shifts them back
 * without filling the low bits, so a 16-bit value survives a round trip while an 8-bit channel may
 * not. Sentinel bytes and buffers offset by one byte catch stray writes and unaligned access.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "USColor.h"
#include "USColorVec.h"

namespace {

uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return USColor::PackRGBA(r, g, b, a); }

// Unknown formats, 6 and the largest uint32_t, report zero depth, size and mask.
TEST(USColor, FormatTable) {
  const struct {
    uint32_t format, depth, size, mask;
  } cases[] = {
      {USColor::A_8, 8, 1, 0xff},
      {USColor::RGB_888, 24, 3, 0xffffff},
      {USColor::RGB_565, 16, 2, 0xffff},
      {USColor::RGBA_5551, 16, 2, 0xffff},
      {USColor::RGBA_4444, 16, 2, 0xffff},
      {USColor::RGBA_8888, 32, 4, 0xffffffff},
      {6, 0, 0, 0},
      {0xffffffff, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(USColor::GetDepth(c.format), c.depth) << c.format;
    EXPECT_EQ(USColor::GetSize(c.format), c.size) << c.format;
    EXPECT_EQ(USColor::GetMask(c.format), c.mask) << c.format;
  }
}

// For RGB_565, (255, 127, 63) keeps 31, 31 and 7, giving 0xfbe7, which widens to 248, 124 and 56.
// In RGBA_5551, alpha 15 clears the alpha bit, 16 sets it, and the bit widens to 0 or 255. Formats
// without alpha widen to 255, A_8 keeps only alpha, and format 9 gives 0 both ways.
TEST(USColor, ConvertsBothWays) {
  const struct {
    uint32_t color, format, value, back;
  } cases[] = {
      {Rgba(255, 127, 63, 255), USColor::RGB_565, 0xfbe7, Rgba(248, 124, 56, 255)},
      {Rgba(255, 0, 0, 15), USColor::RGBA_5551, 0x001f, Rgba(248, 0, 0, 0)},
      {Rgba(255, 0, 0, 16), USColor::RGBA_5551, 0x801f, Rgba(248, 0, 0, 255)},
      {Rgba(0, 255, 8, 255), USColor::RGBA_5551, 0x83e0 | (1 << 10), Rgba(0, 248, 8, 255)},
      {Rgba(240, 0, 0, 240), USColor::RGBA_4444, 0xf00f, Rgba(240, 0, 0, 240)},
      {Rgba(1, 2, 3, 200), USColor::A_8, 200, Rgba(0, 0, 0, 200)},
      {Rgba(1, 2, 3, 4), USColor::RGB_888, 0x030201, Rgba(1, 2, 3, 255)},
      {Rgba(1, 2, 3, 4), USColor::RGBA_8888, Rgba(1, 2, 3, 4), Rgba(1, 2, 3, 4)},
      {Rgba(1, 2, 3, 4), 9, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(USColor::ConvertFromRGBA(c.color, c.format), c.value)
        << std::hex << c.color << " format " << c.format;
    EXPECT_EQ(USColor::ConvertToRGBA(c.value, c.format), c.back)
        << std::hex << c.value << " format " << c.format;
  }
}

TEST(USColor, EverySixteenBitValueSurvivesARoundTrip) {
  for (uint32_t format : {USColor::RGB_565, USColor::RGBA_5551, USColor::RGBA_4444}) {
    for (uint32_t value = 0; value <= 0xffff; ++value) {
      ASSERT_EQ(USColor::ConvertFromRGBA(USColor::ConvertToRGBA(value, format), format), value)
          << "format " << format << " value " << value;
    }
  }
}

TEST(USColor, ConvertRunsInBatchesAndTouchesOnlyItsPixels) {
  const uint32_t count = 5000;  // batches of 2048, 2048 and 904
  std::vector<uint32_t> source(count);
  // Red and green carry the pixel index, so a pixel written to the wrong place shows up; alpha 9
  // has no place in RGB_888 and is dropped.
  for (uint32_t i = 0; i < count; ++i) source[i] = Rgba(i & 0xff, (i >> 8) & 0xff, 7, 9);
  // Four spare bytes of 0xAB detect any write past the last pixel.
  std::vector<uint8_t> dest(count * 3 + 4, 0xAB);

  USColor::Convert(dest.data(), USColor::RGB_888, source.data(), USColor::RGBA_8888, count);
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(dest[i * 3], i & 0xff) << i;
    ASSERT_EQ(dest[i * 3 + 1], (i >> 8) & 0xff) << i;
    ASSERT_EQ(dest[i * 3 + 2], 7) << i;
  }
  for (uint32_t i = count * 3; i < dest.size(); ++i) EXPECT_EQ(dest[i], 0xAB);
}

TEST(USColor, ConvertReadsAndWritesUnalignedLittleEndianValues) {
  const uint32_t count = 3000;
  // Every buffer is used from one byte past its start, so pixels are not aligned to their size.
  std::vector<uint8_t> source(count * 2 + 1);
  for (uint32_t i = 0; i < count; ++i) {
    source[1 + i * 2] = static_cast<uint8_t>(i * 7);
    source[2 + i * 2] = static_cast<uint8_t>(i * 13);
  }
  std::vector<uint8_t> wide(count * 4 + 1);
  std::vector<uint8_t> back(count * 2 + 1);
  USColor::Convert(wide.data() + 1, USColor::RGBA_8888, source.data() + 1, USColor::RGB_565, count);
  // Widening 565 to 8888 and narrowing again must give back the same bytes, since widening only
  // shifts bits up.
  USColor::Convert(back.data() + 1, USColor::RGB_565, wide.data() + 1, USColor::RGBA_8888, count);
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 1, back.end()),
            std::vector<uint8_t>(source.begin() + 1, source.end()));
  EXPECT_EQ(USPixel::ReadPixel(wide.data() + 1 + 4 * 5, 4),
            USColor::ConvertToRGBA(USPixel::ReadPixel(source.data() + 1 + 2 * 5, 2), USColor::RGB_565));
}

TEST(USColor, ConvertWithAnUnknownFormatWritesNothing) {
  const uint32_t source[2] = {0x11223344, 0x55667788};
  uint32_t dest[2] = {1, 2};
  // Format 6 as source or destination, and a zero count, must each leave dest unchanged.
  USColor::Convert(dest, USColor::RGBA_8888, source, 6, 2);
  USColor::Convert(dest, 6, source, USColor::RGBA_8888, 2);
  USColor::Convert(dest, USColor::RGBA_8888, source, USColor::RGBA_8888, 0);
  EXPECT_EQ(dest[0], 1u);
  EXPECT_EQ(dest[1], 2u);
}

TEST(USColor, WriteRGBAUsesTheFormatsSize) {
  uint8_t bytes[5] = {9, 9, 9, 9, 9};
  // 0xfbe7 is stored low byte first, and only the format's two bytes are written; format 6 then
  // writes nothing.
  USColor::WriteRGBA(bytes, Rgba(255, 127, 63, 255), USColor::RGB_565);
  EXPECT_EQ(bytes[0], 0xe7);
  EXPECT_EQ(bytes[1], 0xfb);
  EXPECT_EQ(bytes[2], 9);
  USColor::WriteRGBA(bytes, Rgba(1, 2, 3, 4), 6);
  EXPECT_EQ(bytes[0], 0xe7);
}

TEST(USColor, PremultipliesInPlace) {
  uint8_t rgba8888[8] = {255, 255, 255, 128, 200, 100, 50, 0};
  // 255 at alpha 128 becomes 127, not 128, and a pixel with alpha 0 becomes all zero.
  USColor::PremultiplyAlpha(rgba8888, USColor::RGBA_8888, 2);
  const uint8_t expected8888[8] = {127, 127, 127, 128, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rgba8888[i], expected8888[i]) << i;

  uint8_t rgba4444[2] = {0xf8, 0xff};  // r 15, g 15, b 15, a 8
  USColor::PremultiplyAlpha(rgba4444, USColor::RGBA_4444, 1);
  // Each 15 at alpha 8 becomes 7, and alpha stays 8.
  EXPECT_EQ(USPixel::ReadPixel(rgba4444, 2), 0x7778u);

  uint8_t rgba5551[4] = {0xff, 0x7f, 0xff, 0xff};  // alpha bit clear, then set
  USColor::PremultiplyAlpha(rgba5551, USColor::RGBA_5551, 2);
  // The first pixel, with its alpha bit clear, is zeroed; the second, with the bit set, is kept
  // whole.
  EXPECT_EQ(USPixel::ReadPixel(rgba5551, 4), 0xffff0000u);

  uint8_t rgb565[2] = {0x12, 0x34};
  USColor::PremultiplyAlpha(rgb565, USColor::RGB_565, 1);
  EXPECT_EQ(USPixel::ReadPixel(rgb565, 2), 0x3412u);
}

TEST(USColor, PackFloatTruncatesAndWraps) {
  const struct {
    float value;
    uint32_t byte;
  } cases[] = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {1.5f, 126}, {-0.5f, 129}, {1e30f, 0}, {NAN, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(USColor::PackFloatRGBA(c.value, 0, 0, 0), c.byte) << c.value;
    EXPECT_EQ(USColor::PackFloatRGBA(0, 0, 0, c.value), c.byte << 24) << c.value;
  }
  EXPECT_EQ(USColor::PackFloatRGBA(1, 0.5f, 0, 1), Rgba(255, 127, 0, 255));
}

TEST(USColor, AveragesAndLerpsPerChannel) {
  // The first colour keeps weight 256 - t out of 256, so 128 takes 200 toward 100 to 150, while at
  // 255 red from 0 reaches only 254 and blue from 255 falls to 0.
  EXPECT_EQ(USColor::Lerp(Rgba(200, 0, 0, 0), Rgba(100, 0, 0, 0), 128), Rgba(150, 0, 0, 0));
  EXPECT_EQ(USColor::Lerp(Rgba(0, 10, 255, 1), Rgba(255, 0, 0, 0), 255), Rgba(254, 0, 0, 0));
  EXPECT_EQ(USColor::Lerp(Rgba(10, 20, 30, 40), Rgba(90, 80, 70, 60), 0), Rgba(10, 20, 30, 40));
  // Channels are averaged with truncation: 0 and 1 give 0, 3 and 0 give 1, 255 and 0 give 127.
  EXPECT_EQ(USColor::Average(Rgba(255, 0, 3, 255), Rgba(255, 1, 0, 0)), Rgba(255, 0, 1, 127));
  EXPECT_EQ(USColor::Average4(Rgba(255, 0, 0, 4), Rgba(255, 0, 0, 4), Rgba(255, 3, 0, 4), Rgba(255, 0, 0, 4)),
            Rgba(255, 0, 0, 4));

  const uint32_t opaque = Rgba(10, 20, 30, 255);
  const uint32_t clear = Rgba(200, 200, 200, 0);
  // Fully clear colours are left out of the average, two clear colours give 0, and alpha 255 with
  // alpha 1 gives 128.
  EXPECT_EQ(USColor::AverageOpaque(clear, clear), 0u);
  EXPECT_EQ(USColor::AverageOpaque(clear, opaque), opaque);
  EXPECT_EQ(USColor::AverageOpaque(opaque, Rgba(20, 40, 60, 1)), Rgba(15, 30, 45, 128));
  EXPECT_EQ(USColor::AverageOpaque4(clear, opaque, clear, clear), opaque);
  EXPECT_EQ(USColor::AverageOpaque4(clear, clear, clear, clear), 0u);
  // The clear colour is ignored and red averages over the other three, 32 / 3 truncating to 10.
  EXPECT_EQ(USColor::AverageOpaque4(opaque, Rgba(11, 20, 30, 255), Rgba(11, 20, 30, 255), clear),
            Rgba(10, 20, 30, 255));
}

// Fractions are out of 256: below 128 picks the first neighbour on that axis, 128 or more the
// second. Bilerp4 at the centre weights each corner by a quarter, so 255 / 4 truncates to 63.
TEST(USColor, SamplesFourNeighbours) {
  const uint32_t c00 = Rgba(0, 0, 0, 0), c10 = Rgba(255, 0, 0, 0), c01 = Rgba(0, 255, 0, 0),
                 c11 = Rgba(0, 0, 255, 0);
  const struct {
    uint8_t fx, fy;
    uint32_t nearest;
  } cases[] = {{0, 0, c00}, {127, 127, c00}, {128, 0, c10}, {0, 128, c01}, {255, 255, c11}};
  for (const auto& c : cases) EXPECT_EQ(USColor::Nearest4(c00, c10, c01, c11, c.fx, c.fy), c.nearest);
  EXPECT_EQ(USColor::Bilerp4(c00, c10, c01, c11, 128, 128), Rgba(63, 63, 63, 0));
}

TEST(USPixel, SizesOfIndexedAndTrueColourPixels) {
  EXPECT_EQ(USPixel::GetDepth(USPixel::INDEX_4, USColor::RGBA_8888), 4u);
  EXPECT_EQ(USPixel::GetDepth(USPixel::TRUECOLOR, USColor::RGB_888), 24u);
  EXPECT_EQ(USPixel::GetDepth(3, USColor::RGB_888), 0u);
  // An indexed pixel's mask comes from its index width, not from the colour format.
  EXPECT_EQ(USPixel::GetMask(USPixel::INDEX_8, USColor::RGB_565), 255u);
  EXPECT_EQ(USPixel::GetMask(USPixel::TRUECOLOR, USColor::RGB_565), 0xffffu);
  EXPECT_EQ(USPixel::GetSize(USPixel::INDEX_4, USColor::RGBA_8888), 0.5f);
  EXPECT_EQ(USPixel::GetSize(USPixel::TRUECOLOR, USColor::RGBA_4444), 2.0f);
  EXPECT_EQ(USPixel::GetPaletteCount(USPixel::INDEX_8), 256u);
  EXPECT_EQ(USPixel::GetPaletteCount(USPixel::TRUECOLOR), 0u);
  // Sixteen entries of three RGB_888 bytes each give 48.
  EXPECT_EQ(USPixel::GetPaletteSize(USPixel::INDEX_4, USColor::RGB_888), 48u);
}

TEST(USPixel, ReadsAndWritesOneToFourBytes) {
  for (uint32_t size = 1; size <= 4; ++size) {
    uint8_t bytes[6] = {0, 0, 0, 0, 0, 0xEE};
    // WritePixel returns the address of the last byte it wrote, bytes + size when writing starts
    // at bytes + 1, and stores the value low byte first.
    uint8_t* last = static_cast<uint8_t*>(USPixel::WritePixel(bytes + 1, 0x44332211, size));
    EXPECT_EQ(last, bytes + size) << size;
    EXPECT_EQ(bytes[1], 0x11);
    EXPECT_EQ(USPixel::ReadPixel(bytes + 1, size),
              0x44332211u & (size == 4 ? 0xffffffffu : (1u << (size * 8)) - 1));
  }
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A size of 5 writes nothing and returns the start, and a size of 0 reads as 0.
  EXPECT_EQ(USPixel::WritePixel(bytes, 0, 5), bytes);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(USPixel::ReadPixel(bytes, 0), 0u);
}

TEST(USPixel, ExpandsPaletteIndices) {
  uint16_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint16_t>(0x1000 + i);

  // Two indices per byte, low nibble first: 0x21 gives 1 then 2, and the third pixel reads only
  // the low nibble of 0xF0.
  const uint8_t index4[2] = {0x21, 0xF0};
  uint16_t out4[4];
  USPixel::ToTrueColor(out4, index4, palette, 3, USColor::RGB_565, USPixel::INDEX_4);
  EXPECT_EQ(out4[0], 0x1001);
  EXPECT_EQ(out4[1], 0x1002);
  EXPECT_EQ(out4[2], 0x1000);

  const uint8_t index8[3] = {255, 0, 7};
  uint16_t out8[3];
  USPixel::ToTrueColor(out8, index8, palette, 3, USColor::RGB_565, USPixel::INDEX_8);
  EXPECT_EQ(out8[0], 0x10ff);
  EXPECT_EQ(out8[2], 0x1007);

  uint16_t copy[3] = {0, 0, 0};
  // TRUECOLOR copies pixels without a palette, and the count of 2 leaves copy[2] untouched.
  USPixel::ToTrueColor(copy, out8, nullptr, 2, USColor::RGB_565, USPixel::TRUECOLOR);
  EXPECT_EQ(copy[1], 0x1000);
  EXPECT_EQ(copy[2], 0);
}

TEST(USColorVec, PackedAndFloatFormsAgree) {
  USColorVec color(Rgba(255, 0, 51, 102));
  EXPECT_FLOAT_EQ(color.mR, 1.0f);
  EXPECT_FLOAT_EQ(color.mB, 0.2f);
  EXPECT_FLOAT_EQ(color.mA, 0.4f);
  for (uint32_t packed : {Rgba(0, 1, 2, 3), Rgba(128, 64, 32, 16), Rgba(255, 255, 255, 255)}) {
    EXPECT_EQ(USColorVec(packed).PackRGBA(), packed);
  }
}

TEST(USColorVec, YUVRoundTripAndGrey) {
  USColorVec grey(0, 0, 0, 0.25f);
  // With u and v zero the colour is grey at y, and alpha is left as it was.
  grey.SetYUV(0.5f, 0, 0);
  EXPECT_FLOAT_EQ(grey.mR, 0.5f);
  EXPECT_FLOAT_EQ(grey.mG, 0.5f);
  EXPECT_FLOAT_EQ(grey.mB, 0.5f);
  EXPECT_FLOAT_EQ(grey.mA, 0.25f);

  const USColorVec color(0.9f, 0.3f, 0.1f, 1);
  float y, u, v;
  color.GetYUV(y, u, v);
  EXPECT_FLOAT_EQ(y, color.GetLuminance());
  USColorVec back(0, 0, 0, 1);
  back.SetYUV(y, u, v);
  EXPECT_NEAR(back.mR, 0.9f, 1e-3f);
  EXPECT_NEAR(back.mG, 0.3f, 1e-3f);
  EXPECT_NEAR(back.mB, 0.1f, 1e-3f);
}

TEST(USColorVec, Arithmetic) {
  USColorVec c;
  c.SetWhite();
  c.Modulate(USColorVec(0.5f, 0.25f, 0, 1));
  c.Add(USColorVec(0.25f, 0.25f, 0.5f, 0));
  EXPECT_FLOAT_EQ(c.mR, 0.75f);
  EXPECT_FLOAT_EQ(c.mG, 0.5f);
  EXPECT_FLOAT_EQ(c.mB, 0.5f);
  EXPECT_FLOAT_EQ(c.mA, 1.0f);
  USColorVec black;
  black.SetBlack();
  // Lerp overwrites c with a blend of its two arguments: red from 0 to 1 at 0.25 is 0.25, and
  // alpha 0.75 shows that black's alpha is 1.
  c.Lerp(black, USColorVec(1, 1, 1, 0), 0.25f);
  EXPECT_FLOAT_EQ(c.mR, 0.25f);
  EXPECT_FLOAT_EQ(c.mA, 0.75f);
}

}  // namespace
