// The graphics device on a real GL context (Mesa under a virtual display):
// what the stream draws reaches the frame, and no draw leaves a GL error.
#include "EngineTest.h"
#include "RIRAGfxDevice.h"
#include "RIRAQuadBrush.h"
#include "RIRARenderMgr.h"

#include <SDL.h>

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

class GLContextTest : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    sWindow = SDL_CreateWindow("gl test", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (sWindow) sContext = SDL_GL_CreateContext(sWindow);
  }

  // The window and its context stay until the process ends: unloading the
  // GL driver would hide where its own allocations come from.

  void SetUp() override {
    if (!sContext) GTEST_SKIP() << "no GL context: " << SDL_GetError();
    EngineTest::SetUp();
    Device()->DetectGfxContext();
    Device()->SetBufferSize(kWidth, kHeight);
  }

  static RIRAGfxDevice* Device() { return RIRAGfxDevice::Get(); }

  // A quad over the left half of the view, in pixels, through the CPU transforms.
  static void DrawLeftHalf() {
    RIRAGfxDevice* device = Device();
    device->ResetToScreenSpace();
    device->SetVertexMtxSpan(0, 3);
    RIRAQuadBrush brush;
    brush.SetVerts(0.0f, 0.0f, kWidth / 2.0f, static_cast<float>(kHeight));
    brush.SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
    RIRAQuadBrush::BindVertexFormat(*device);
    brush.Draw();
    device->FlushBuffer();
  }

  static uint32_t PixelAt(const USLeanArray<uint8_t>& pixels, uint32_t x, uint32_t y) {
    const uint8_t* p = pixels.Data() + (y * kWidth + x) * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }

  static SDL_Window* sWindow;
  static SDL_GLContext sContext;
};

SDL_Window* GLContextTest::sWindow = nullptr;
SDL_GLContext GLContextTest::sContext = nullptr;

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
