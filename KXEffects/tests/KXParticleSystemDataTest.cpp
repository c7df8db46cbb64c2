/*
 * Exercises KXParticleSystemData through its Lua setValue path. The tests cover how vector and
 * curve values are parsed and bounded, and how malformed input is rejected with no side effect.
 * They also check that derived fields such as cone cosines and emitted counts follow the values
 * they depend on, and that resetValues restores defaults. Each test reads results back with
 * GetValues, fetching the pointer again after every Run.
 */
#include "EffectsTest.h"

#include <chrono>
#include <cmath>

using fxtest::LuaConstant;

TEST_F(EffectsTest, VectorValuesTakeAtMostTheirWidth) {
  KXParticleSystemData* data = Data("d");
  const fx::ParticleSystemValues* v = data->GetValues();
  // Two numbers for a three-wide value: the missing third component becomes zero.
  Run("d:setValue(KXParticleSystemData.INHERIT_VELOCITY, {1, 2})");
  v = data->GetValues();
  EXPECT_EQ(v->INHERIT_VELOCITY[0], 1.0f);
  EXPECT_EQ(v->INHERIT_VELOCITY[1], 2.0f);
  EXPECT_EQ(v->INHERIT_VELOCITY[2], 0.0f);
  // An empty table is accepted; the first component reads zero afterwards.
  Run("d:setValue(KXParticleSystemData.GOAL_OFFSET, {})");
  EXPECT_EQ(data->GetValues()->GOAL_OFFSET[0], 0.0f);
  // Sixty-four numbers for a vec2: the neighbours of the value keep theirs.
  float before = v->m_coneCosines[0];
  float speedBefore = v->INITIAL_SPEED.m_rows[0][0];
  Run("local t = {} for i = 1, 64 do t[i] = 7 end d:setValue(KXParticleSystemData.DIRECTION_CONE, t)");
  v = data->GetValues();
  EXPECT_EQ(v->DIRECTION_CONE[0], 7.0f);
  EXPECT_EQ(v->DIRECTION_CONE[1], 7.0f);
  EXPECT_NE(v->m_coneCosines[0], before);
  // The cached cosine is recomputed from the new 7 degrees; 0.017453292 converts degrees to
  // radians.
  EXPECT_FLOAT_EQ(v->m_coneCosines[0], std::cos(7.0f * 0.017453292f));
  EXPECT_EQ(v->SMOOTH_TENSION_CONTINUITY_BIAS[0], -1.0f);
  EXPECT_EQ(v->INITIAL_SPEED.m_rows[0][0], speedBefore);
}

TEST_F(EffectsTest, MalformedValuesChangeNothing) {
  KXParticleSystemData* data = Data("d");
  Run("d:setValue(KXParticleSystemData.RATE, " + LuaConstant(5.0f) + ")");
  ASSERT_EQ(data->GetValues()->RATE.m_rows[0][0], 5.0f);
  data->ClearChanged();
  // Each entry breaks one rule: an index one past TEXTURE (83), a negative index, a huge index, a
  // plain number for a curve, empty coefficient lists, four rows, fifteen coefficients, a
  // non-number element, and a row only three wide.
  const char* hostile[] = {
    "d:setValue(84, 1)",
    "d:setValue(-1, 1)",
    "d:setValue(1e12, 1)",
    "d:setValue(KXParticleSystemData.RATE, 3)",
    "d:setValue(KXParticleSystemData.RATE, {{}, {}})",
    "d:setValue(KXParticleSystemData.RATE, {{{1,1,1,1},{0,0,0,1},{0,0,0,0},{0,0,0,1}}, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}})",
    "d:setValue(KXParticleSystemData.RATE, {{{1,1,1,1},{0,0,0,1},{0,0,0,0},{0,0,0,1},{0,0,0,0}}, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}})",
    "d:setValue(KXParticleSystemData.RATE, {{{1,1,1,1},{0,0,0,1},{0,0,0,0},{0,0,0,1},{0,0,0,'x'}}, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}})",
    "d:setValue(KXParticleSystemData.RATE, {{{1,1,1},{0,0,0,1},{0,0,0,0},{0,0,0,1},{0,0,0,0}}, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}})",
  };
  // Rejections are reported as failed checks on stderr; capturing them lets the test look for the
  // specific condition texts.
  testing::internal::CaptureStderr();
  for (const char* code : hostile) Run(code);
  std::string reports = testing::internal::GetCapturedStderr();
  // Three checks are matched: wrong row or coefficient count, a row not four wide, and a
  // non-number element.
  EXPECT_NE(reports.find("coeffArray == 0 ? numCoeffs == 5 : numCoeffs == 16"), std::string::npos);
  EXPECT_NE(reports.find("numComponents == 4"), std::string::npos);
  EXPECT_NE(reports.find("lua_isnumber ( state, -1 )"), std::string::npos);
  EXPECT_EQ(data->GetValues()->RATE.m_rows[0][0], 5.0f);
  // ClearChanged ran before the batch, so this shows that no rejected call marked the data
  // changed.
  EXPECT_FALSE(data->HasChanged());
}

TEST_F(EffectsTest, SpreadCoefficientsAreUpperFloatHalves) {
  KXParticleSystemData* data = Data("d");
  // The second table holds the spread coefficients; 16256.9 is stored as 16256, so they are
  // truncated to integers.
  Run("d:setValue(KXParticleSystemData.SIZE, {{{2,2,2,1},{0,0,0,1},{0,0,0,0},{0,0,0,3},{0,0,0,0}}, "
      "{16256.9,49024,16256,0,0,0,0,0,0,0,0,0,0,0,0,0}})");
  const fx::Curve& size = data->GetValues()->SIZE;
  EXPECT_EQ(size.m_spread[0], 16256);
  EXPECT_FLOAT_EQ(size.Evaluate(0.5f, 1.0f), 3.0f);
  // The stored 49024 gives −1 through SpreadCoefficient.
  EXPECT_FLOAT_EQ(fx::SpreadCoefficient(size.m_spread[1]), -1.0f);
}

TEST_F(EffectsTest, DerivedCountsFromDurationAndRate) {
  KXParticleSystemData* data = Data("d");
  Run("d:setValue(KXParticleSystemData.RATE, " + LuaConstant(30.0f) + ")");
  Run("d:setValue(KXParticleSystemData.LIFETIME, " + LuaConstant(2.0f) + ")");
  const fx::ParticleSystemValues* v = data->GetValues();
  // The estimate is rate times 0.033333335 plus 0.5: 30 × 0.0333 + 0.5 = 1.5.
  EXPECT_FLOAT_EQ(v->m_maxEmittedCount, 30.0f * 0.033333335f + 0.5f);
  EXPECT_FLOAT_EQ(v->m_meanMaxLifetime, 2.0f);
  Run("d:setValue(KXParticleSystemData.DURATION, 1)");
  v = data->GetValues();
  // A one-second duration raises it to about 30 × 1 + 1.5 = 31.5; the wide tolerance allows for
  // sampling.
  EXPECT_NEAR(v->m_maxEmittedCount, 31.5f, 1.01f);
  EXPECT_FLOAT_EQ(v->m_animationFrames[0], 4.0f);
  EXPECT_FLOAT_EQ(v->m_animationFrames[2], 0.5f);
}

// Durations that would take forever to sample, or have no size at all. The
// bounded sampling takes about a second in the slowest build on a busy
// machine; the limit only catches sampling that never ends.
TEST_F(EffectsTest, HugeDurationsPrepareQuickly) {
  KXParticleSystemData* data = Data("d");
  Run("d:setValue(KXParticleSystemData.RATE, " + LuaConstant(10.0f) + ")");
  Run("d:setValue(KXParticleSystemData.LIFETIME, " + LuaConstant(1.0f) + ")");
  const char* durations[] = {"1e30", "math.huge", "0/0", "-math.huge", "3e38"};
  for (const char* duration : durations) {
    // The timing spans both setValue and GetValues, so it covers the recomputation wherever it
    // happens.
    auto start = std::chrono::steady_clock::now();
    Run(std::string("d:setValue(KXParticleSystemData.DURATION, ") + duration + ")");
    const fx::ParticleSystemValues* v = data->GetValues();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << duration;
    // Infinite, NaN and negative durations must still leave both derived values as numbers.
    EXPECT_FALSE(std::isnan(v->m_maxEmittedCount)) << duration;
    EXPECT_FALSE(std::isnan(v->m_meanMaxLifetime)) << duration;
  }
  Run("d:setValue(KXParticleSystemData.DURATION, 2)");
  // After the extremes, a normal duration recomputes as usual: 10 × 2 + 0.5 = 20.5.
  EXPECT_NEAR(data->GetValues()->m_maxEmittedCount, 20.5f, 0.5f);
}

TEST_F(EffectsTest, ResetRestoresDefaultsButKeepsTheMaterial) {
  KXParticleSystemData* data = Data("d");
  Run("m = RIRAMaterial.new() d:setValue(KXParticleSystemData.MATERIAL, m) "
      "d:setValue(KXParticleSystemData.FADE_STRENGTH, 0.25) d:setValue(KXParticleSystemData.USE_TINT, false) "
      "d:setValue(KXParticleSystemData.GOAL_CURVE_T, " + LuaConstant(0.5f) + ")");
  EXPECT_EQ(data->GetValues()->FADE_STRENGTH, 0.25f);
  // A Lua false is stored as 0.
  EXPECT_EQ(data->GetValues()->USE_TINT, 0u);
  Run("d:resetValues()");
  const fx::ParticleSystemValues* v = data->GetValues();
  EXPECT_EQ(v->FADE_STRENGTH, 1.0f);
  EXPECT_EQ(v->USE_TINT, 1u);
  // The default goal curve returns its input: 0.25 maps to 0.25.
  EXPECT_EQ(v->GOAL_CURVE_T.Evaluate(0.25f, 0.0f), 0.25f);
  EXPECT_EQ(v->DISTANCE_CULL_RANGE[1], 125000.0f);
  // resetValues leaves the material in place; only an explicit nil clears it.
  EXPECT_NE(data->GetMaterial(fx::MATERIAL), nullptr);
  Run("d:setValue(KXParticleSystemData.MATERIAL, nil)");
  EXPECT_EQ(data->GetMaterial(fx::MATERIAL), nullptr);
  // Property indices and enum values reach Lua as plain numbers.
  EXPECT_EQ(Eval("KXParticleSystemData.TEXTURE"), "83");
  EXPECT_EQ(Eval("KXParticleSystemData.kEMITTER_Cylinder"), "4");
}
