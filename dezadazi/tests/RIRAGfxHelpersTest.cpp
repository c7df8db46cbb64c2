/*
 * Unit tests for four small graphics helpers: blend-mode presets, the GPU profiler's per-frame
 * counts, debug-line styles set from Lua, and quad brush geometry. Only the debug-lines case uses
 * the GfxTest fixture, for its device, its Lua runner and the GL calls recorded in mGL. The other
 * three build their object directly and check it with no device.
 */
#include "GfxTest.h"
#include "RIRABlendMode.h"
#include "RIRADebugLines.h"
#include "RIRAGpuProfiler.h"
#include "RIRAQuadBrush.h"
#include "USAffine3D.h"

namespace {

TEST(BlendMode, PresetsAndTheDisabledPair) {
  RIRABlendMode mode;
  // A default mode is source-alpha blending. Preset 7 lies past the five known ids, so it must
  // leave that default in place.
  mode.SetPreset(7);
  EXPECT_EQ(mode, RIRABlendMode(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)) << "an unknown preset changes nothing";
  const RIRABlendMode kPresets[] = {{GL_ONE, GL_ZERO},
                                    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                    {GL_SRC_ALPHA, GL_ONE},
                                    {GL_DST_COLOR, GL_ZERO},
                                    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
  for (uint32_t id = 0; id < 5; ++id) {
    mode.SetPreset(id);
    EXPECT_EQ(mode, kPresets[id]) << id;
  }
  // IsDisabled holds only for the ONE, ZERO pair, which equals preset 0 and makes blending copy
  // the source unchanged.
  mode.SetBlend(GL_ONE, GL_ZERO);
  EXPECT_TRUE(mode.IsDisabled());
  mode.SetBlend(GL_ONE, GL_ONE);
  EXPECT_FALSE(mode.IsDisabled());
}

TEST(GpuProfiler, CountsDrawsByPrimitive) {
  RIRAGpuProfiler profiler;
  profiler.BeginFrame();
  profiler.CountDraw(4, GL_TRIANGLE_FAN, 6);
  profiler.CountDraw(3, GL_TRIANGLES, 6);
  profiler.CountDraw(5, GL_POINTS, 10);
  profiler.CountDraw(4, GL_LINE_STRIP, 4);
  profiler.CountDraw(4, GL_LINE_LOOP, 4);
  profiler.CountDraw(4, GL_LINES, 4);
  // Triangles come from the fan alone: 6 vertices give 6 - 2 = 4, and the GL_TRIANGLES call with
  // kind 3 adds nothing. Lines: a strip of 4 gives 3, a loop of 4 gives 4 and GL_LINES of 4 gives
  // 2, so 9.
  EXPECT_EQ(profiler.GetCurrentDrawCount(), 5u) << "kind 3 does not count";
  EXPECT_EQ(profiler.GetCurrentTriangleCount(), 4u);
  EXPECT_EQ(profiler.GetCurrentPointCount(), 10u);
  EXPECT_EQ(profiler.GetCurrentLineCount(), 9u);
  EXPECT_EQ(profiler.GetDrawCount(), 0u) << "published at the frame's end";
  profiler.EndFrame();
  // EndFrame publishes the current counts, which were still 0 in the published getters before it.
  EXPECT_EQ(profiler.GetTriangleCount(), 4u);
  // GL_QUADS is not a counted primitive: the process must die, with 0 somewhere in the message.
  EXPECT_DEATH(profiler.CountDraw(4, GL_QUADS, 4), "0");
}

using DebugLinesTest = GfxTest;

TEST_F(DebugLinesTest, StylesSetThePenOnlyWhenShown) {
  RIRADebugLines* lines = RIRADebugLines::Get();
  // Before any setStyle call every style is hidden, so Bind refuses each id.
  for (uint32_t id = 0; id < RIRADebugLines::TOTAL_STYLES; ++id) EXPECT_FALSE(lines->Bind(id)) << id;
  Run("RIRADebugLines.setStyle(RIRADebugLines.PROP_WORLD_BOUNDS, 2, 1, 0, 0)");
  EXPECT_TRUE(lines->Bind(RIRADebugLines::PROP_WORLD_BOUNDS));
  EXPECT_EQ(Device()->GetFinalColor32(), 0xff0000ffu) << "opaque red";
  // A successful Bind also sets the GL line width. Take hands back the recorded LineWidth calls.
  EXPECT_EQ(mGL.Take("LineWidth"), std::vector<std::string>{GLRecorder::Call("LineWidth", 2.0f)});

  // setStyle with only a width keeps the colour, and showStyle false hides the style without
  // losing its settings, as the later Bind shows.
  Run("RIRADebugLines.setStyle(RIRADebugLines.TEXT_BOX, 3) RIRADebugLines.showStyle(RIRADebugLines.TEXT_BOX, false)");
  EXPECT_FALSE(lines->Bind(RIRADebugLines::TEXT_BOX));
  Run("RIRADebugLines.showStyle(RIRADebugLines.TEXT_BOX)");
  EXPECT_TRUE(lines->Bind(RIRADebugLines::TEXT_BOX));
  EXPECT_EQ(Device()->GetFinalColor32(), 0xffffffffu) << "colour kept";
  EXPECT_EQ(mGL.Take("LineWidth"), std::vector<std::string>{GLRecorder::Call("LineWidth", 3.0f)});

  // An unknown id, a non-number style and a bare setStyle make nothing visible.
  Run("RIRADebugLines.setStyle(7, 5) RIRADebugLines.showStyle('x') RIRADebugLines.setStyle()");
  EXPECT_FALSE(lines->Bind(7));
  EXPECT_FALSE(lines->IsVisible(RIRADebugLines::PARTITION_CELLS));
}

TEST(QuadBrush, CornersBoundsAndTransforms) {
  RIRAQuadBrush brush;
  brush.SetVerts(0.0f, 0.0f, 10.0f, 20.0f);
  USRect bounds = brush.GetVtxBounds();
  EXPECT_EQ(bounds.mXMin, 0.0f);
  EXPECT_EQ(bounds.mXMax, 10.0f);
  EXPECT_EQ(bounds.mYMin, 0.0f);
  EXPECT_EQ(bounds.mYMax, 20.0f);
  EXPECT_EQ(brush.GetVerts().mV[0].mY, 20.0f) << "corner 0 is the top left";

  brush.SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
  USAffine3D move;
  // A pure translation by 5 in x, with unit scale and no rotation.
  move.ScaleRotateTranslate(1, 1, 1, 0, 0, 0, 5, 0, 0);
  brush.TransformVerts(move);
  EXPECT_EQ(brush.GetVtxBounds().mXMin, 5.0f);
  EXPECT_EQ(brush.GetUVBounds().mXMin, 0.0f) << "the UVs stay";
  // ScaleUVs multiplies, so the V range 0 to 1 becomes 0 to 3.
  brush.ScaleUVs(2.0f, 3.0f);
  EXPECT_EQ(brush.GetUVBounds().mYMax, 3.0f);

  // The three-argument form centres a square on (1, 1) with half-size 0.5, so each axis spans 0.5
  // to 1.5.
  brush.SetVerts(1.0f, 1.0f, 0.5f);
  EXPECT_EQ(brush.GetVtxBounds().mXMin, 0.5f);
  EXPECT_EQ(brush.GetVtxBounds().mYMax, 1.5f);
}

}  // namespace
