/*
 * Checks the surround panner's speaker levels for layouts 0, 1 and 2, whether the panner is driven
 * by position or by angle. It also checks that total power stays 1 between speakers, and spot
 * values of the Bezier and power curves.
 */
#include "SurroundPanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

// kHalf is 1/√2, so two speakers share power equally. kSixth is 1/√6, so six speakers add up to 6
// × 1/6 = 1.
constexpr float kHalf = 0.7071068f;
constexpr float kSixth = 0.4082483f;
// Slot 3 is never written by the panners in these cases, so it keeps this sentinel. Any other slot
// keeping it would fail the comparison.
constexpr float kUntouched = -9.0f;

struct PanCase {
  const char* name;
  bool byPosition;
  float a, b;  // x and y, or radius and angle
  int layout;
  float expected[8];
};

TEST(SurroundPannerTest, LevelsOfTheLayouts) {
  const PanCase cases[] = {
      {"ahead on the circle is exactly the centre", true, 0.0f, 1.0f, 0, {0, 0, 1, kUntouched, 0, 0, 0, 0}},
      {"22.5 degrees right splits centre and front-right", false, 1.0f, 0.3926991f, 0,
       {0, kHalf, kHalf, kUntouched, 0, 0, 0, 0}},
      {"the centre of the circle feeds every speaker", false, 0.0f, 0.3926991f, 0,
       {kSixth, kSixth, kSixth, kUntouched, kSixth, kSixth, 0, 0}},
      {"exact at the centre of the circle too", true, 0.0f, 0.0f, 0,
       {kSixth, kSixth, kSixth, kUntouched, kSixth, kSixth, 0, 0}},
      {"beyond pi clamps to the back pair", false, 1.0f, 3.5f, 0, {0, 0, 0, kUntouched, kHalf, kHalf, 0, 0}},
      {"ahead without a centre speaker", true, 0.0f, 1.0f, 2, {kHalf, kHalf, 0, kUntouched, 0, 0, 0, 0}},
      {"hard left on eight speakers is the side", false, 1.0f, -1.5707964f, 1,
       {0, 0, 0, kUntouched, 0, 0, 1, 0}},
  };
  for (const PanCase& c : cases) {
    float levels[8];
    for (float& level : levels) level = kUntouched;
    // By position, a and b are x and y. By angle, they are radius and radians, where a positive
    // angle turns right: π/8 (22.5°) lands between slot 2 and slot 1, and −π/2 lands on slot 6 in
    // layout 1.
    if (c.byPosition)
      PanPosition(c.a, c.b, c.layout, levels);
    else
      PanAngle(c.a, c.b, c.layout, levels);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(levels[i], c.expected[i], 1e-5f) << c.name << ", speaker " << i;
  }
}

TEST(SurroundPannerTest, PowerIsKeptAcrossAGap) {
  for (float angle : {-2.9f, -1.0f, 0.2f, 1.4f, 2.9f}) {
    float levels[8] = {};
    PanAngle(1.0f, angle, 1, levels);
    float power = 0.0f;
    // The sum of squared levels must be 1 for every angle at unit radius, including angles that
    // fall between two speakers.
    for (float level : levels) power += level * level;
    EXPECT_NEAR(power, 1.0f, 1e-4f) << angle;
  }
}

TEST(SurroundPannerTest, CurveShapes) {
  CurvePoint p0{0, 0}, p1{0, 1}, p2{1, 1}, p3{1, 0};
  // The cubic weights at t = 0.5 are 1/8, 3/8, 3/8 and 1/8. That gives x = 3/8 + 1/8 = 0.5 and y =
  // 3/8 + 3/8 = 0.75.
  CurvePoint start = BezierPoint(p0, p1, p2, p3, 0.0f);
  CurvePoint middle = BezierPoint(p0, p1, p2, p3, 0.5f);
  CurvePoint end = BezierPoint(p0, p1, p2, p3, 1.0f);
  EXPECT_FLOAT_EQ(start.x, 0.0f);
  EXPECT_FLOAT_EQ(middle.x, 0.5f);
  EXPECT_FLOAT_EQ(middle.y, 0.75f);
  EXPECT_FLOAT_EQ(end.x, 1.0f);
  EXPECT_FLOAT_EQ(end.y, 0.0f);

  EXPECT_FLOAT_EQ(PowerCurve(2.0f, 3.0f, 1.0f, 2.0f), 65.0f);
  EXPECT_FLOAT_EQ(PowerCurve(10.0f, 0.5f, -1.0f, 2.0f), 9.0f);
  EXPECT_FLOAT_EQ(PowerCurve(4.0f, 0.0f, 0.5f, 7.0f), 1.5f);
}

}  // namespace
