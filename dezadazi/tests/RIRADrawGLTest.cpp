// Immediate drawing on a real GL context, in window pixels: what reaches the frame.
#include "ImmediateDrawGLTest.h"

#include <cmath>

namespace {

constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kRed = 0xff0000ff;

class DrawGLTest : public ImmediateDrawGLTest {
 protected:
  DrawGLTest() : ImmediateDrawGLTest(kBlack, kRed) {}

  // Whether the pen reached a pixel next to (x, y): lines fall on either side.
  static bool LitNear(const USLeanArray<uint8_t>& pixels, int x, int y) {
    // LitNear scans the 3 by 3 block centred on (x, y) and stops at the first kRed pixel;
    // neighbours that fall off the kWidth by kHeight frame are skipped, so a probe at (0, 0) reads
    // only 4 of the 9 cells.
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        int px = x + dx, py = y + dy;
        if (px < 0 || py < 0 || px >= static_cast<int>(kWidth) || py >= static_cast<int>(kHeight)) continue;
        if (PixelAt(pixels, px, py) == kRed) return true;
      }
    }
    return false;
  }
};

TEST_F(DrawGLTest, ShapesReachTheFrame) {
  // drawRect takes two corners, so the rectangle runs from (2, 2) to (10, 10): (6, 2) is on its
  // top edge and (6, 6) inside it stays kBlack. The outline circle's top is 24 - 8 = 16, which is
  // why (48, 16) is probed.
  Run("RIRADraw.fillCircle(16, 24, 8) RIRADraw.drawCircle(48, 24, 8) RIRADraw.drawRect(2, 2, 10, 10)");
  USLeanArray<uint8_t> pixels;
  Frame(pixels);
  EXPECT_EQ(PixelAt(pixels, 16, 24), kRed) << "inside the filled circle";
  EXPECT_EQ(PixelAt(pixels, 48, 24), kBlack) << "inside the outline";
  EXPECT_TRUE(LitNear(pixels, 48, 16)) << "on the outline";
  EXPECT_TRUE(LitNear(pixels, 6, 2)) << "on the rectangle";
  EXPECT_EQ(PixelAt(pixels, 6, 6), kBlack);
}

// 5,000 points: a strip back and forth over the top rows, ending on a
// diagonal into the bottom corner.
TEST_F(DrawGLTest, ALineOfFiveThousandPointsDrawsToItsEnd) {
  // The loop adds 4998 points, x alternating 0 and 64 and y cycling 4, 5, 6; two more points make
  // 5000. The zigzag stays on rows 4 to 6, and the last segment from (0, 4) to (63, 47) crosses x
  // = 32 at y = 4 + 43 * 32 / 63, about 25.8, hence (32, 26).
  Run("local t = {} for i = 0, 4997 do t[#t + 1] = (i % 2) * 64 t[#t + 1] = 4 + (i % 3) end "
      "t[#t + 1] = 0 t[#t + 1] = 4 t[#t + 1] = 63 t[#t + 1] = 47 RIRADraw.drawLine(t)");
  USLeanArray<uint8_t> pixels;
  Frame(pixels);
  EXPECT_TRUE(LitNear(pixels, 32, 5)) << "the zigzag";
  EXPECT_TRUE(LitNear(pixels, 32, 26)) << "the last segment";
  // (10, 40) lies below the zigzag and below the diagonal, which is near y = 11 at x = 10.
  EXPECT_EQ(PixelAt(pixels, 10, 40), kBlack);
}

TEST_F(DrawGLTest, AFinelyDrawnCurveFollowsItsEase) {
  // Two keys from (0, 0) with EASE_IN to (64, 48); the chord would pass (32, 24). 20000 steps keep
  // the drawn polyline on the curve at pixel scale.
  Run("curve = RIRAAnimCurve.new() curve:reserveKeys(2) curve:setKey(1, 0, 0, RIRAEaseType.EASE_IN) "
      "curve:setKey(2, 64, 48) RIRADraw.drawAnimCurve(curve, 20000)");
  USLeanArray<uint8_t> pixels;
  Frame(pixels);
  const int onCurve = static_cast<int>(std::lround(std::stod(Eval("curve:getValueAtTime(32)"))));
  // The curve's own value is read back and must differ from 24 by more than 4, so the two probes
  // at x = 32 cannot both be lit.
  ASSERT_GT(std::abs(onCurve - 24), 4) << "the ease bends away from the chord";
  EXPECT_TRUE(LitNear(pixels, 32, onCurve));
  EXPECT_FALSE(LitNear(pixels, 32, 24)) << "not a straight line";
}

TEST_F(DrawGLTest, ATextureDrawsOpaqueAndThePenStays) {
  // Blending is turned on first. The 4 by 4 image has a fill alpha of 0.25, so a blended draw
  // would mix in the black background; the checks below expect no such mix, and afterwards
  // blending off and the pen unchanged.
  Device()->SetBlendModeFactors(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Run("image = RIRAImage.new() image:init(4, 4) image:fillRect(0, 0, 4, 4, 0, 0, 1, 0.25) "
      "texture = RIRATexture.new() texture:load(image) RIRADraw.drawTexture(0, 0, 32, 48, texture)");
  USLeanArray<uint8_t> pixels;
  Frame(pixels);
  // The mask keeps only the low three bytes, so the fourth byte read back is not compared.
  EXPECT_EQ(PixelAt(pixels, 16, 24) & 0x00ffffff, 0x00ff0000u) << "blue, not blended into black";
  EXPECT_EQ(Device()->GetPenColor().PackRGBA(), kRed);
  EXPECT_FALSE(Device()->IsBlendEnabled());
}

}  // namespace
