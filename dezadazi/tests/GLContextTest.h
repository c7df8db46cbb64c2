#ifndef GLCONTEXTTEST_H
#define GLCONTEXTTEST_H

#include "EngineTest.h"
#include "RIRAGfxDevice.h"
#include "RIRAQuadBrush.h"

#include <SDL.h>

// An engine context whose graphics device draws on a real GL context (Mesa
// under a virtual display), kWidth x kHeight pixels.
class GLContextTest : public EngineTest {
 protected:
  static constexpr uint32_t kWidth = 64;
  static constexpr uint32_t kHeight = 48;

  static void SetUpTestSuite() {
    if (sContext) return;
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

  // RGBA with red in the low byte, x from the left and y from the top.
  static uint32_t PixelAt(const USLeanArray<uint8_t>& pixels, uint32_t x, uint32_t y) {
    const uint8_t* p = pixels.Data() + (y * kWidth + x) * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }

  static uint32_t ReadPixel(uint32_t x, uint32_t y) {
    USLeanArray<uint8_t> pixels;
    Device()->ReadFrameBuffer(pixels);
    return PixelAt(pixels, x, y);
  }

  static inline SDL_Window* sWindow = nullptr;
  static inline SDL_GLContext sContext = nullptr;
};

#endif
