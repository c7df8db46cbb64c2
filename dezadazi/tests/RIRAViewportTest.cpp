/*
 * Tests viewports and cameras: how scale sets the projection, the matrices between normalized,
 * window and world space, argument checks on setters, perspective and orthographic camera
 * projections, and the eased field-of-view attribute. Global fetches the native object behind a
 * Lua global, and Map applies a matrix to (x, y, 0, 1) without a divide, so the tests can check
 * matrices as short strings.
 */
#include "RIRACamera.h"
#include "RIRAViewport.h"
#include "SceneTest.h"

#include <cstdio>
#include <string>

namespace {

class ViewportTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Each test starts with a fresh viewport in the global v.
    Run("v = RIRAViewport.new()");
  }

  template <typename T>
  static T* Global(const char* name) {
    RIRAScopedLuaState state(L());
    lua_getglobal(state, name);
    return state.GetLuaObject<T>(-1, false);
  }

  // The point (x, y, 0, 1) through the matrix, without a divide, as "x y".
  static std::string Map(const USMatrix4x4& mtx, float x, float y) {
    float vec[4] = {x, y, 0.0f, 1.0f};
    mtx.Transform(vec);
    char text[64];
    // Adding 0.0f turns -0 into +0, so "%.3f" never prints "-0.000".
    snprintf(text, sizeof(text), "%.3f %.3f", vec[0] + 0.0f, vec[1] + 0.0f);
    return text;
  }
};

TEST_F(ViewportTest, ScaleDecidesTheWorldUnitsAcross) {
  RIRAViewport* viewport = Global<RIRAViewport>("v");
  // The default viewport maps (0.5, -0.5) to (1, -1), two normalized units per world unit.
  EXPECT_EQ(Map(viewport->GetProjMtx(), 0.5f, -0.5f), "1.000 -1.000");
  const struct {
    const char* mSetup;
    float mXScale;
    float mYScale;
  } kRows[] = {
    {"v:setSize(640, 480) v:setScale(640, 480)", 2.0f / 640, 2.0f / 480},
    {"v:setSize(640, 480) v:setScale(320, 480)", 2.0f / 320, 2.0f / 480},
    // One axis given: the other follows it, keeping the image's aspect.
    {"v:setSize(640, 480) v:setScale(640, 0)", 2.0f / 640, 2.0f / 480},
    {"v:setSize(640, 480) v:setScale(0, 240)", 2.0f / 320, 2.0f / 240},
    // Neither: one world unit per window unit.
    {"v:setSize(640, 480) v:setScale(0, 0)", 2.0f / 640, 2.0f / 480},
    {"v:setSize(100, 20) v:setScale(0, 0)", 2.0f / 100, 2.0f / 20},
  };
  // m[0] is 2 over the world width: scale (640, 0) keeps the 640 by 480 aspect so y is 480, and
  // (0, 240) gives x = 240 * 640 / 480 = 320.
  for (const auto& row : kRows) {
    Run(row.mSetup);
    const USMatrix4x4 proj = viewport->GetProjMtx();
    EXPECT_FLOAT_EQ(proj.m[0], row.mXScale) << row.mSetup;
    EXPECT_FLOAT_EQ(proj.m[5], row.mYScale) << row.mSetup;
    EXPECT_FLOAT_EQ(proj.m[10], -1.0f);
  }
}

TEST_F(ViewportTest, WindowMatrices) {
  RIRAViewport* viewport = Global<RIRAViewport>("v");
  Run("v:setSize(10, 20, 110, 220)");
  const USRect rect = viewport->GetRect();
  EXPECT_EQ(Values(std::to_string(rect.mXMin) + ", " + std::to_string(rect.mXMax) + ", " +
                   std::to_string(rect.mYMin) + ", " + std::to_string(rect.mYMax)),
            "10.000 110.000 20.000 220.000");
  // Normalized (-1, 1) is the top left (10, 20), so y is flipped.
  EXPECT_EQ(Map(viewport->GetNormToWndMtx(), -1, 1), "10.000 20.000");
  EXPECT_EQ(Map(viewport->GetNormToWndMtx(), 1, -1), "110.000 220.000");
  EXPECT_EQ(Map(viewport->GetWndToNormMtx(), 110, 220), "1.000 -1.000");

  Run("v:setScale(100, 200) v:setRotation(90)");
  USMatrix4x4 view;
  view.Translate(-5.0f, 0.0f, 0.0f);
  // Turned by -90 degrees: the world point (5, 10) lands 10 units right of the centre.
  EXPECT_EQ(Map(viewport->GetWorldToWndMtx(view), 5, 10), "70.000 120.000");
  // The inverse matrix takes the window point back to the world point.
  EXPECT_EQ(Map(viewport->GetWndToWorldMtx(view), 70, 120), "5.000 10.000");
  Run("v:setRotation(0) v:setOffset(1, 0)");
  // Offset 1 is one normalized unit, half of the 100 wide window: (5, 0) becomes (0, 0) in view,
  // then 60 + 50 = 110.
  EXPECT_EQ(Map(viewport->GetWorldToWndMtx(view), 5, 0), "110.000 120.000");
}

// A wrong call never sizes the viewport, with argument checks off too.
TEST_F(ViewportTest, SizeAndScaleCheckTheirArgumentsAlways) {
  RIRAViewport* viewport = Global<RIRAViewport>("v");
  // One-argument setSize and setScale are rejected, so width and units stay 1.
  Run("RIRALogMgr.setTypeCheckLuaParams(false) v:setSize(50) v:setScale(7)");
  EXPECT_EQ(viewport->GetWidth(), 1.0f);
  EXPECT_EQ(viewport->GetUnits().mX, 1.0f);
  // setOffset takes a single number, and setRotation with no argument leaves rotation at 0.
  Run("v:setOffset(3) v:setRotation()");
  EXPECT_EQ(viewport->GetOffset().mX, 3.0f);
  EXPECT_EQ(viewport->GetRotation(), 0.0f);
}

TEST_F(ViewportTest, CameraProjections) {
  Run("v:setSize(640, 480) v:setScale(640, 480) cam = RIRACamera.new()");
  RIRAViewport* viewport = Global<RIRAViewport>("v");
  RIRACamera* camera = Global<RIRACamera>("cam");
  USMatrix4x4 proj = camera->GetProjMtx(*viewport);
  // Default field of view 60: m[0] = 1 / tan(30) = 1.732, and m[5] = 1.732 * 640 / 480 = 2.309.
  EXPECT_NEAR(proj.m[0], 1.7320508f, 1e-5f);
  EXPECT_NEAR(proj.m[5], 2.3094011f, 1e-5f);
  // With near 1 and far 10000, m[10] = (f + n) / (n - f) and m[14] = 2fn / (n - f).
  EXPECT_FLOAT_EQ(proj.m[10], 10001.0f / -9999.0f);
  EXPECT_FLOAT_EQ(proj.m[11], -1.0f);
  EXPECT_FLOAT_EQ(proj.m[14], 20000.0f / -9999.0f);
  EXPECT_EQ(proj.m[15], 0.0f);
  USMatrix4x4 roundTrip = camera->GetInvProjMtx(*viewport);
  roundTrip.Append(proj);
  EXPECT_EQ(Map(roundTrip, 0.3f, 0.2f), "0.300 0.200");

  Run("cam:setOrtho()");
  proj = camera->GetProjMtx(*viewport);
  EXPECT_FLOAT_EQ(proj.m[0], 2.0f / 640);
  EXPECT_FLOAT_EQ(proj.m[5], 2.0f / 480);
  // Orthographic depth: -2 / (f - n) and -(f + n) / (f - n) with the same planes.
  EXPECT_FLOAT_EQ(proj.m[10], -2.0f / 9999);
  EXPECT_FLOAT_EQ(proj.m[14], -10001.0f / 9999);
  EXPECT_EQ(proj.m[15], 1.0f);

  Run("cam:setLoc(0, 0, 100) cam:forceUpdate()");
  float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  camera->GetViewMtx().Transform(origin);
  // The view matrix inverts the camera, so a camera at z 100 puts the origin at -100.
  EXPECT_FLOAT_EQ(origin[2], -100.0f);
}

TEST_F(ViewportTest, FieldOfViewIsAnEasedAttribute) {
  Run("cam = RIRACamera.new() cam:setFieldOfView(90)");
  // 320 / tan(45) = 320, half of the width 640.
  EXPECT_EQ(Values("cam:getFocalLength(640)"), "320.000");
  Run("cam:setFieldOfView() cam:setNearPlane(2) cam:setFarPlane()");
  EXPECT_EQ(Values("cam:getFieldOfView(), cam:getNearPlane(), cam:getFarPlane()"), "60.000 2.000 10000.000");
  Run("cam:seekAttr(RIRACamera.ATTR_FOV, 30, 1, RIRAEaseType.LINEAR)");
  Step(0.25, 3);
  // The seek runs 1 s from 60 to 30; after three 0.25 steps, the first advancing nothing, 0.5 s
  // has passed, giving 45.
  EXPECT_EQ(Values("cam:getAttr(RIRACamera.ATTR_FOV)"), "45.000");
  Step(0.25, 3);
  EXPECT_EQ(Values("cam:getFieldOfView()"), "30.000");
  EXPECT_EQ(Eval("RIRACamera.ATTR_X_LOC == RIRATransform.ATTR_X_LOC"), "true");
}

}  // namespace
