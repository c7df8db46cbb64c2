/*
 * Tests the float helpers and the value-noise sampler. The float tests cover trig and its folding
 * about pi, the unclamped smoothstep polynomial and logarithms. They also cover the seeded 15-bit
 * generator and its range helpers. The noise tests check how Sample picks and blends table
 * entries, including wrap-round, out-of-range input and the built-in table.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "USFloat.h"
#include "USNoise.h"

namespace {

TEST(USFloat, SinFoldsOnceAtPi) {
  EXPECT_FLOAT_EQ(USFloat::Sin(1.0f), static_cast<float>(std::sin(1.0)));
  // 3.5 lies past pi, so Sin is expected to equal minus the sine of 3.5 - pi, with pi taken at
  // float precision.
  EXPECT_FLOAT_EQ(USFloat::Sin(3.5f), static_cast<float>(-std::sin(3.5 - 3.1415927410125732)));
  EXPECT_NEAR(USFloat::Sin(4.0f * 3.14159265f), 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(USFloat::Cos(0.0f), 1.0f);
  EXPECT_NEAR(USFloat::Cos(3.14159265f), -1.0f, 1e-6f);
}

TEST(USFloat, SmoothStepIsNotClamped) {
  const struct {
    float t, expected;
  } cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {2.0f, -4.0f}, {-1.0f, 5.0f}};
  // SmoothStep is 3t^2 - 2t^3 with no clamp: t = 2 gives 12 - 16 = -4, and t = -1 gives 3 + 2 = 5.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(USFloat::SmoothStep(c.t), c.expected) << c.t;
}

TEST(USFloat, LogarithmsGoThroughTheNaturalLog) {
  EXPECT_NEAR(USFloat::Log2(8.0f), 3.0f, 1e-6f);
  EXPECT_NEAR(USFloat::Log10(1000.0f), 3.0f, 1e-6f);
  EXPECT_NEAR(USFloat::Cot(0.25f), 1.0f / std::tan(0.25f), 1e-5f);
}

TEST(USFloat, GeneratorHasFifteenBitsAndRepeatsForASeed) {
  USFloat::SeedRand(1234);
  int lowest = USFloat::RAND_MAX_15;
  int highest = 0;
  std::array<int, 16> first{};
  for (int i = 0; i < 100000; ++i) {
    int value = USFloat::RandRaw();
    if (i < 16) first[i] = value;
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  EXPECT_GE(lowest, 0);
  EXPECT_LE(highest, USFloat::RAND_MAX_15);
  // Over 100000 draws the maximum should come close to the 15-bit limit, showing the whole range
  // is used.
  EXPECT_GT(highest, 32000);

  // Reseeding with the same value must replay the same first sixteen values.
  USFloat::SeedRand(1234);
  for (int value : first) EXPECT_EQ(USFloat::RandRaw(), value);
}

TEST(USFloat, RandStaysInItsRanges) {
  USFloat::SeedRand(7);
  bool sawMin = false, sawMax = false;
  for (int i = 0; i < 20000; ++i) {
    float u = USFloat::Rand();
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 1.0f);
    int n = USFloat::RandInt(-2, 3);
    ASSERT_GE(n, -2);
    ASSERT_LE(n, 3);
    sawMin = sawMin || n == -2;
    sawMax = sawMax || n == 3;
  }
  EXPECT_TRUE(sawMin && sawMax);
}

TEST(USFloat, RandIntWithEqualOrReversedBoundsGivesMax) {
  const struct {
    int min, max;
  } cases[] = {{3, 3}, {5, 3}, {10, -4}, {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}};
  for (const auto& c : cases) {
    // When min is not below max, RandInt returns max, even for the extreme pair whose difference
    // would overflow int.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(USFloat::RandInt(c.min, c.max), c.max) << c.min << ".." << c.max;
  }
}

// A table holding its own indices makes the picked entries visible.
class USNoiseSample : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each entry holds its own index, so a sample's value shows which entries it read and how it
    // weighted them.
    for (int i = 0; i < USNoise::TABLE_SIZE; ++i) mTable[i] = static_cast<float>(i);
  }
  std::array<float, USNoise::TABLE_SIZE> mTable;
};

TEST_F(USNoiseSample, BlendsNeighboursAndWrapsAt511) {
  const struct {
    float a, b, expected;
  } cases[] = {
      {7.0f, 1.0f, 7.0f},            // an integer picks its entry
      {3.5f, 2.0f, 7.0f},            // the product is the coordinate
      {7.5f, 1.0f, 7.5f},            // halfway is the mean
      {511.0f, 1.0f, 0.0f},          // wraps at 511, not 512
      {511.25f, 1.0f, 0.15625f},     // entries 0 and 1, smoothstep of 0.25
      {510.5f, 1.0f, 510.5f},        // entry 511 is reached as the right-hand neighbour
      {1022.0f + 3.0f, 1.0f, 3.0f},  // twice round
  };
  // The coordinate is a * b. Its whole part, taken modulo 511, picks an entry, and its fraction,
  // passed through smoothstep, blends toward the next entry. For example, 511.25 reads entries 0
  // and 1 with weight 3(0.0625) - 2(0.015625) = 0.15625.
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(USNoise::Sample(mTable.data(), c.a, c.b), c.expected) << c.a << " * " << c.b;
  }
}

TEST_F(USNoiseSample, OutOfRangeProductsStayInsideTheTable) {
  const float inputs[] = {-1.0f,
                          -600.25f,
                          1e30f,
                          -1e30f,
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  for (float x : inputs) {
    float value = USNoise::Sample(mTable.data(), x, 1.0f);
    if (std::isfinite(x)) {
      EXPECT_TRUE(std::isfinite(value)) << x;
    }
  }
  // -1 wraps to entry 510, one period of 511 below.
  EXPECT_FLOAT_EQ(USNoise::Sample(mTable.data(), -1.0f, 1.0f), 510.0f);
}

TEST(USNoise, ProcessTableIsFilledWithFractionsAndSampledByValue1D) {
  const float* table = USNoise::Table();
  for (int i = 0; i < USNoise::TABLE_SIZE; ++i) {
    ASSERT_GE(table[i], 0.0f);
    ASSERT_LE(table[i], 1.0f);
  }
  // Value1D samples the built-in table the same way, so 600 reads entry 600 % 511 = 89, and 2.5 *
  // 2 reads entry 5.
  EXPECT_FLOAT_EQ(USNoise::Value1D(600.0f, 1.0f), table[600 % 511]);
  EXPECT_FLOAT_EQ(USNoise::Value1D(2.5f, 2.0f), table[5]);
  EXPECT_FLOAT_EQ(USNoise::Value1D(5.5f, 1.0f), (table[5] + table[6]) / 2.0f);
}

}  // namespace
