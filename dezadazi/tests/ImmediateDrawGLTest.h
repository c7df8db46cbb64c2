#ifndef IMMEDIATEDRAWGLTEST_H
#define IMMEDIATEDRAWGLTEST_H

#include "GLContextTest.h"
#include "RIRADraw.h"
#include "RIRARenderState.h"

// Immediate drawing in window pixels on a frame cleared to the background,
// the pen in its colour.
class ImmediateDrawGLTest : public GLContextTest {
 protected:
  ImmediateDrawGLTest(uint32_t background, uint32_t pen) : mBackground(background), mPen(pen) {}

  void SetUp() override {
    GLContextTest::SetUp();
    if (IsSkipped()) return;
    RIRAGfxDevice* device = Device();
    device->ClearColorBuffer(mBackground);
    device->ResetToScreenSpace();
    device->SetVertexMtxSpan(0, 3);
    RIRADraw::Bind();
    device->SetPenColorPacked(mPen);
  }

  void TearDown() override {
    if (!IsSkipped()) {
      EXPECT_EQ(Device()->LogErrors(), 0u) << "no GL error";
      // The context outlives the test: later ones start without a program.
      Device()->SetShader(nullptr, false);
      RIRARenderState::ApplyState();
    }
    GLContextTest::TearDown();
  }

  static void Frame(USLeanArray<uint8_t>& pixels) {
    Device()->FlushBuffer();
    Device()->ReadFrameBuffer(pixels);
  }

 private:
  uint32_t mBackground;
  uint32_t mPen;
};

#endif
