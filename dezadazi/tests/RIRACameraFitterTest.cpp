#include "SceneTest.h"

#include <string>

namespace {

// A 200 x 100 viewport that shows 200 x 100 world units, a camera and a
// fitter over both, and one anchor.
class CameraFitterTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Run(R"(
      v = RIRAViewport.new() v:setSize(200, 100) v:setScale(200, 100)
      cam = RIRACamera.new()
      a = RIRACameraAnchor2D.new() a:setRect(-10, -5, 10, 5)
      f = RIRACameraFitter2D.new() f:setViewport(v) f:setCamera(cam) f:insertAnchor(a)
    )");
  }
};

TEST_F(CameraFitterTest, AnchorsFitTheViewportsAspect) {
  const struct {
    const char* mSetup;
    const char* mFitLoc;
    const char* mFitScale;
  } kRows[] = {
    {"", "0.000 0.000", "0.100"},
    // A square grows to the viewport's aspect: 40 x 20.
    {"a:setRect(-10, -10, 10, 10)", "0.000 0.000", "0.200"},
    {"a:setRect(-10, -10, 10, 10) f:setMin(50)", "0.000 0.000", "0.500"},
    {"b = RIRACameraAnchor2D.new() b:setRect(30, 0, 50, 10) f:insertAnchor(b)", "20.000 2.500", "0.300"},
    // Linking does not schedule: the anchor follows once its parent moves.
    {"p = RIRATransform.new() a:setParent(p) p:setLoc(30, 20)", "30.000 20.000", "0.100"},
  };
  for (const auto& row : kRows) {
    Run(std::string("a:setRect(-10, -5, 10, 5) ") + row.mSetup + " f:start()");
    Step(1.0 / 60.0);
    EXPECT_EQ(Values("f:getFitLoc()"), row.mFitLoc) << row.mSetup;
    EXPECT_EQ(Values("f:getFitScale()"), row.mFitScale) << row.mSetup;
    Run("f:stop() f:setMin(0) a:setParent(nil) if b then f:removeAnchor(b) b = nil end");
  }
}

TEST_F(CameraFitterTest, TheDamperSetsTheShareOfTheWayPerStep) {
  Run("p = RIRATransform.new() a:setParent(p) p:setLoc(30, 20) f:start()");
  Step(1.0 / 60.0);
  EXPECT_EQ(Values("cam:getLoc()"), "30.000 20.000 0.000");
  EXPECT_EQ(Values("cam:getScl()"), "0.100 0.100 1.000");
  EXPECT_EQ(Values("f:getFitDistance()"), "0.000");
  // The anchor follows its parent within the step that moves it.
  Run("p:setLoc(50, 20) f:setDamper(0.5)");
  Step(1.0 / 60.0);
  EXPECT_EQ(Values("f:getTargetLoc()"), "50.000 20.000");
  EXPECT_EQ(Values("cam:getLoc()"), "40.000 20.000 0.000");
  Run("f:setDamper(1)");
  Step(1.0 / 60.0, 3);
  EXPECT_EQ(Values("cam:getLoc()"), "40.000 20.000 0.000");
  // The seek bits change nothing: a fitter of mode 0 still moves its camera.
  Run("f:clearFitMode() f:setFitMode(1) f:setDamper(0) f:setFitLoc(-5, 5)");
  EXPECT_EQ(Values("f:getFitMode()"), "1.000");
  Step(1.0 / 60.0);
  EXPECT_EQ(Values("cam:getLoc()"), "-5.000 5.000 0.000");
  // Without camera and viewport the fitter moves nothing.
  Run("f:clearAnchors() cam:setLoc(1, 1)");
  Step(1.0 / 60.0);
  EXPECT_EQ(Values("cam:getLoc()"), "1.000 1.000 0.000");
}

TEST_F(CameraFitterTest, BoundsKeepTheTargetInside) {
  Run("v:setSize(100, 100) v:setScale(100, 100) f:setBounds(0, 0, 100, 100)");
  // A 50 x 50 view slides inside; a view wider than the bounds shrinks to
  // them, keeping its aspect, and slides inside too.
  Run("f:setFitScale(0.5) f:setFitLoc(-20, 50)");
  EXPECT_EQ(Values("f:getTargetLoc()"), "25.000 50.000");
  EXPECT_EQ(Values("f:getTargetScale()"), "0.500");
  Run("v:setSize(200, 100) v:setScale(200, 100) f:setFitScale(1) f:setFitLoc(80, 10, true)");
  EXPECT_EQ(Values("f:getTargetLoc()"), "50.000 25.000");
  EXPECT_EQ(Values("f:getTargetScale()"), "0.500");
  EXPECT_EQ(Values("cam:getLoc()"), "50.000 25.000 0.000");
  Run("f:snapToTarget()");
  EXPECT_EQ(Values("cam:getScl()"), "0.500 0.500 1.000");
  // Bounds without four numbers are switched off.
  Run("f:setBounds() f:setFitLoc(80, 10)");
  EXPECT_EQ(Values("f:getTargetLoc()"), "80.000 10.000");
  EXPECT_EQ(Values("f:getFitMode()"), "3.000");
}

TEST_F(CameraFitterTest, TheTargetWaitsForAViewport) {
  Run("f:setViewport(nil) f:setFitLoc(5, 7)");
  EXPECT_EQ(Values("f:getTargetLoc()"), "1.000 1.000");
  Run("f:setViewport(v) f:setFitLoc(5, 7)");
  EXPECT_EQ(Values("f:getTargetLoc()"), "5.000 7.000");
}

}  // namespace
