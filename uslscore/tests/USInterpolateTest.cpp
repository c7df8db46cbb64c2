/*
 * Pins down USInterpolate's easing curves: each mode's endpoints and range, sample values at
 * quarter points, the step of FLAT, how unknown modes behave, unclamped time and the weighted
 * forms. The weighted forms blend linear time with the curve: weight 0 gives t and weight 1 gives
 * the curve. So WeightedCurve equals t × (1 - w) + Curve × w, as the numbers below bear out.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "USInterpolate.h"

namespace {

using namespace USInterpolate;

TEST(USInterpolate, EveryModeRunsFromZeroToOneWithinBounds) {
  for (int32_t mode = 0; mode < TOTAL_MODES; ++mode) {
    EXPECT_NEAR(Curve(mode, 0.0f), 0.0f, 1e-6f) << mode;
    EXPECT_NEAR(Curve(mode, 1.0f), 1.0f, 2e-6f) << mode;
    float lowest = 0.0f;
    float highest = 0.0f;
    for (int i = 0; i <= 1000; ++i) {
      float value = Curve(mode, i / 1000.0f);
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
    // Overshooting modes may leave 0..1, but the sampled values must stay within -0.5 and 1.5.
    EXPECT_GE(lowest, -0.5f) << mode;
    EXPECT_LE(highest, 1.5f) << mode;
  }
}

TEST(USInterpolate, SampleValuesAtQuarters) {
  // For example, EASE_IN at 0.25 is 1 - 0.75^4 ≈ 0.683594 and EASE_OUT at 0.25 is 0.25^4 ≈ 0.0039.
  // ELASTIC_OUT is 1 minus ELASTIC_IN at 1 - t.
  const struct {
    int32_t mode;
    float at25, at50, at75;
  } cases[] = {
    {EASE_IN, 0.683594f, 0.9375f, 0.996094f},
    {EASE_OUT, 0.00390625f, 0.0625f, 0.316406f},
    {SMOOTH, 0.03125f, 0.5f, 0.96875f},
    {SOFT_SMOOTH, 0.125f, 0.5f, 0.875f},
    {SHARP_EASE_OUT, 0.000244141f, 0.015625f, 0.177979f},
    {ELASTIC_IN, 1.14941f, 0.90625f, 1.01074f},
    {ELASTIC_OUT, 1.0f - 1.01074f, 1.0f - 0.90625f, 1.0f - 1.14941f},
    {BACK_EASE_IN, 1.21094f, 1.375f, 1.14844f},
    {BACK_EASE_OUT, -0.148438f, -0.375f, -0.210938f},
    {SMALL_ELASTIC_IN, 0.689167f, 1.04508f, 0.982522f},
    {BOUNCE_IN, 0.472656f, 0.71875f, 0.958863f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(Curve(c.mode, 0.25f), c.at25, 2e-5f) << c.mode;
    EXPECT_NEAR(Curve(c.mode, 0.5f), c.at50, 2e-5f) << c.mode;
    EXPECT_NEAR(Curve(c.mode, 0.75f), c.at75, 2e-5f) << c.mode;
  }
}

TEST(USInterpolate, FlatStepsAtTheEnd) {
  // FLAT stays at 0 until t reaches 1, then holds 1, including past 1.
  EXPECT_EQ(Curve(FLAT, 0.999f), 0.0f);
  EXPECT_EQ(Curve(FLAT, 1.0f), 1.0f);
  EXPECT_EQ(Curve(FLAT, 1.5f), 1.0f);
  EXPECT_EQ(Interpolate(FLAT, 5.0f, 9.0f, 0.99f), 5.0f);
  EXPECT_EQ(Interpolate(FLAT, 5.0f, 9.0f, 1.0f), 9.0f);
  // The weighted forms make no exception for it.
  EXPECT_FLOAT_EQ(WeightedCurve(FLAT, 0.5f, 0.5f), 0.25f);
}

TEST(USInterpolate, UnknownModesGiveNoProgress) {
  for (int32_t mode : {17, -1}) {
    EXPECT_EQ(Curve(mode, 0.7f), 0.0f);
    EXPECT_EQ(Interpolate(mode, 3.0f, 5.0f, 0.7f), 3.0f);
    // Unknown modes contribute a curve of 0, so half weight leaves only the linear half: 0.5 × 0.5
    // = 0.25 of the range from 3 to 5.
    EXPECT_FLOAT_EQ(WeightedInterpolate(mode, 3.0f, 5.0f, 0.5f, 0.5f), 3.0f + 2.0f * 0.25f);
  }
}

TEST(USInterpolate, TimeIsNotClamped) {
  EXPECT_EQ(Curve(LINEAR, 2.0f), 2.0f);
  // EASE_OUT at -1 is (-1)^4 = 1, and SOFT_EASE_OUT at 1.5 is 1.5 squared = 2.25.
  EXPECT_EQ(Curve(EASE_OUT, -1.0f), 1.0f);
  EXPECT_EQ(Curve(SOFT_EASE_OUT, 1.5f), 2.25f);
}

TEST(USInterpolate, WeightBlendsLinearAndEased) {
  // With weight 0 every mode returns t, even the unknown 40. With weight 1, EASE_OUT at 0.5 gives
  // 0.5^4 = 0.0625. Half weight on SOFT_EASE_OUT gives 0.5 × 0.5 + 0.5 × 0.25 = 0.375.
  for (int32_t mode : {int32_t{EASE_IN}, int32_t{BOUNCE_IN}, 40}) EXPECT_EQ(WeightedCurve(mode, 0.3f, 0.0f), 0.3f) << mode;
  EXPECT_FLOAT_EQ(WeightedCurve(EASE_OUT, 0.5f, 1.0f), 0.0625f);
  EXPECT_FLOAT_EQ(WeightedInterpolate(SOFT_EASE_OUT, 10.0f, 20.0f, 0.5f, 0.5f), 10.0f + 10.0f * 0.375f);
}

}  // namespace
