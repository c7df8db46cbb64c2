/*
 * Helpers for the effects tests. They build curves and Lua curve tables directly in the Curve
 * layout, own a reset values block, give a repeatable random table, and provide a fixture that
 * starts the effects module after the engine.
 */
#include "EffectsTest.h"

#include "FxAligned.h"
#include "KXEffects.h"

#include <cstdio>

namespace fxtest {

fx::Curve Linear(float a, float b, float spread) {
  fx::Curve curve = fx::Curve::Zero();
  for (int segment = 0; segment < 3; ++segment) {
    curve.m_rows[0][segment] = a;
    curve.m_rows[1][segment] = b;
  }
  uint32_t bits;
  std::memcpy(&bits, &spread, sizeof(bits));
  for (int segment = 0; segment < 3; ++segment) curve.m_spread[segment] = static_cast<uint16_t>(bits >> 16);
  // Column 3 of rows 2 and 3 holds the minimum and the maximum, widened by |spread| and always
  // including 0. For example, Linear(1, 2, 0.5) gives 0 and 3.5.
  curve.m_rows[2][3] = std::min(std::min(a, a + b) - std::fabs(spread), 0.0f);
  curve.m_rows[3][3] = std::max(std::max(a, a + b) + std::fabs(spread), 0.0f);
  return curve;
}

std::string LuaConstant(float value) {
  char text[256];
  std::snprintf(text, sizeof(text),
                "{{{%g,%g,%g,1},{0,0,0,1},{0,0,0,%g},{0,0,0,%g},{0,0,0,0}},{0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}}", value,
                value, value, std::min(value, 0.0f), std::max(value, 0.0f));
  return text;
}

Description::Description() : values(fx::AlignedNew<fx::ParticleSystemValues>()) {
  values->Reset();
}

Description::~Description() {
  fx::AlignedDelete(values);
}

void Description::Burst(float count, float lifetime) {
  values->EMITTER_DURATION = fx::kDURATION_Burst;
  values->RATE = Constant(count);
  values->LIFETIME = Constant(lifetime);
}

void Description::Endless(float rate, float lifetime, float seconds) {
  values->EMITTER_DURATION = fx::kDURATION_Infinite;
  values->DURATION = seconds;
  values->RATE = Constant(rate);
  values->LIFETIME = Constant(lifetime);
}

FixedRandom::FixedRandom() {
  // 37 is odd, so (i × 37) mod 64 visits each of 0 to 63 once. The table is therefore a shuffle of
  // k / 64, with i = 1 giving 37 / 64.
  for (int i = 0; i < 64; ++i) table[i] = static_cast<float>((i * 37) % 64) / 64.0f;
  view = {table, 64, 0};
}

}  // namespace fxtest

void EffectsTest::SetUp() {
  EngineTest::SetUp();
  KXEffects::Startup();
}

void EffectsTest::TearDown() {
  EngineTest::TearDown();
}

KXParticleSystemData* EffectsTest::Data(const char* name) {
  // The 'or' keeps an existing global, so repeated calls return the same object.
  Run(std::string(name) + " = " + name + " or KXParticleSystemData.new()");
  lua_getglobal(L(), name);
  KXParticleSystemData* data = RIRALuaState(L()).GetLuaObject<KXParticleSystemData>(-1, false);
  lua_pop(L(), 1);
  return data;
}
