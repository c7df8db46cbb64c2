// Text drawn immediately on a real GL context, in window pixels.
#include "ImmediateDrawGLTest.h"
#include "RIRAFont.h"
#include "RIRAGlyph.h"

namespace {

constexpr uint32_t kBlue = 0xffff0000;
constexpr uint32_t kWhite = 0xffffffff;
constexpr uint32_t kBlack = 0xff000000;

// A font whose glyphs are solid 4 x 6 blocks on an 8 advance, baseline 8 below the line top.
class DrawTextGLTest : public ImmediateDrawGLTest {
 protected:
  // The tests read untouched pixels as kBlue and glyph pixels as kWhite.
  DrawTextGLTest() : ImmediateDrawGLTest(kBlue, kWhite) {}

  void SetUp() override {
    ImmediateDrawGLTest::SetUp();
    // With no usable GL context the base marks the test skipped and the font is never built.
    if (IsSkipped()) return;
    // The whole 16 by 16 page is opaque white, so any glyph drawn from page 0 shows as solid
    // white.
    Run("local page = RIRAImage.new() page:init(16, 16, RIRAImage.COLOR_FMT_RGBA_8888)"
        " page:fillRect(0, 0, 16, 16, 1, 1, 1, 1) font = RIRAFont.new() font:setImage(page)");
    lua_getglobal(L(), "font");
    RIRAFont* font = RIRALuaState(L()).GetLuaObject<RIRAFont>(-1, false);
    lua_pop(L(), 1);
    // Size 10 is the size the drawText calls ask for; the line height of 12 sets the line-feed
    // step and the ascent of 8 sets the baseline below the line top.
    RIRAGlyphSet& set = font->AddGlyphSet(10);
    set.mHeight = 12;
    set.mAscent = 8;
    // A and B get the same metrics, so only position tells them apart in the frame.
    for (uint32_t code : {'A', 'B'}) {
      RIRAGlyph& glyph = set.AddRenderedGlyph(code);
      glyph.mPageID = 0;
      glyph.mWidth = 4;
      glyph.mHeight = 6;
      glyph.mBearingY = 6;
      glyph.mAdvanceX = 8;
    }
  }
};

TEST_F(DrawTextGLTest, GlyphsLandOnTheirBaselineAndLines) {
  Run("RIRADraw.drawText(font, 10, 'AB\\nA', 4, 4)");
  USLeanArray<uint8_t> pixels;
  Frame(pixels);
  // Baseline 4 + 8: glyph rows 6 to 11; the second glyph 8 to the right; the next line 12 lower.
  EXPECT_EQ(PixelAt(pixels, 5, 8), kWhite);
  EXPECT_EQ(PixelAt(pixels, 13, 8), kWhite);
  // A covers x 4 to 7 and B, one advance later, 12 to 15, so x 9 falls in the gap.
  EXPECT_EQ(PixelAt(pixels, 9, 8), kBlue) << "between the glyphs";
  EXPECT_EQ(PixelAt(pixels, 5, 20), kWhite) << "the line after the line feed";
  EXPECT_EQ(PixelAt(pixels, 13, 20), kBlue);
  EXPECT_EQ(PixelAt(pixels, 5, 3), kBlue) << "above the line";
}

TEST_F(DrawTextGLTest, ShadowNeedsBothOffsets) {
  // The last two numbers are the shadow's offsets; with y at 0 no shadow is drawn, so the gap
  // right of the glyph stays kBlue.
  Run("RIRADraw.drawText(font, 10, 'A', 4, 4, 1, 2, 0)");
  USLeanArray<uint8_t> pixels;
  Frame(pixels);
  EXPECT_EQ(PixelAt(pixels, 9, 8), kBlue) << "no shadow with a zero y offset";
  Run("RIRADraw.drawText(font, 10, 'A', 20, 4, 1, 2, 2)");
  Frame(pixels);
  // The glyph covers x 20 to 23 and rows 6 to 11; shifted by (2, 2) the shadow reaches (25, 13),
  // its far corner.
  EXPECT_EQ(PixelAt(pixels, 25, 13), kBlack) << "the shadow's corner";
  EXPECT_EQ(PixelAt(pixels, 21, 8), kWhite) << "the glyph over its shadow";
}

TEST_F(DrawTextGLTest, NothingWithoutAFontOrAString) {
  // No font, no string, and a font with no glyph sets: none of the three draws.
  Run("RIRADraw.drawText(nil, 10, 'A', 4, 4) RIRADraw.drawText(font, 10, nil, 4, 4)"
      " RIRADraw.drawText(RIRAFont.new(), 10, 'A', 4, 4)");
  USLeanArray<uint8_t> pixels;
  Frame(pixels);
  EXPECT_EQ(PixelAt(pixels, 5, 8), kBlue);
}

}  // namespace
