// The graphics device on a real GL context (Mesa under a virtual display):
// what the stream draws reaches the frame, and no draw leaves a GL error.
#include "GLContextTest.h"
#include "RIRARenderMgr.h"

namespace {

TEST_F(GLContextTest, TheStreamDrawsIntoTheFrame) {
  EXPECT_GE(Device()->GetMajorVersion(), 2u) << "a programmable compatibility context";
  Device()->SetClearColor(0xffff0000);
  Device()->ClearSurface();
  DrawLeftHalf();
  USLeanArray<uint8_t> pixels;
  Device()->ReadFrameBuffer(pixels);
  EXPECT_EQ(PixelAt(pixels, 4, 4), 0xffffffffu) << "the quad";
  EXPECT_EQ(PixelAt(pixels, kWidth - 4, kHeight - 4), 0xffff0000u) << "the clear colour";
  EXPECT_EQ(Device()->LogErrors(), 0u);
}

TEST_F(GLContextTest, WireframeDrawsEdgesAndLeavesFillOn) {
  Device()->SetClearColor(0xff000000);
  Device()->ClearSurface();
  Device()->SetDebugDrawMode(RIRAGfxDevice::DBG_WIREFRAME);
  DrawLeftHalf();
  USLeanArray<uint8_t> pixels;
  Device()->ReadFrameBuffer(pixels);
  EXPECT_EQ(PixelAt(pixels, 8, 8), 0xff000000u) << "inside the quad nothing is filled";
  uint32_t lit = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) lit += PixelAt(pixels, x, y) == 0xffffffffu;
  }
  EXPECT_GT(lit, kHeight) << "the edges are drawn";
  EXPECT_LT(lit, kWidth * kHeight / 4) << "and only the edges";

  Device()->SetDebugDrawMode(RIRAGfxDevice::DBG_DISABLED);
  DrawLeftHalf();
  Device()->ReadFrameBuffer(pixels);
  EXPECT_EQ(PixelAt(pixels, 8, 8), 0xffffffffu) << "fill mode is back";
}

TEST_F(GLContextTest, EveryDebugDrawModeLeavesNoError) {
  const uint32_t kModes[] = {RIRAGfxDevice::DBG_NO_TRANSPARENCY, RIRAGfxDevice::DBG_SHOW_OVERDRAW,
                             RIRAGfxDevice::DBG_WIREFRAME, RIRAGfxDevice::DBG_DISABLED};
  for (bool blend : {false, true}) {
    for (uint32_t mode : kModes) {
      Device()->ClearSurface();
      if (blend) Device()->SetBlendModeFactors(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      Device()->SetDebugDrawMode(mode);
      DrawLeftHalf();
      Device()->SetDebugDrawMode(RIRAGfxDevice::DBG_DISABLED);
      Device()->DisableBlend();
      EXPECT_EQ(Device()->LogErrors(), 0u) << "mode " << mode << (blend ? " with blending" : "");
    }
  }
  Device()->BindWhiteTexture();
  RIRARenderMgr::Get()->Render();
  EXPECT_EQ(Device()->LogErrors(), 0u);
}

}  // namespace
