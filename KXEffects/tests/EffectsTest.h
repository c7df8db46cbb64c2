#ifndef EFFECTSTEST_H
#define EFFECTSTEST_H

#include "EngineTest.h"
#include "KXParticleSystemData.h"
#include "ParticleInstance.h"

#include <string>

// Curve tables for Lua and C++: constant, linear and spread forms.
namespace fxtest {

// A curve with P(t) = a + b t on all of [0, 1] and a constant spread s.
fx::Curve Linear(float a, float b, float spread = 0.0f);
inline fx::Curve Constant(float value, float spread = 0.0f) {
  return Linear(value, 0.0f, spread);
}
// The Lua table of a constant curve, as setValue takes it.
std::string LuaConstant(float value);

// Values with the derived members computed, ready for an instance.
struct Description {
  fx::ParticleSystemValues* values;
  Description();
  ~Description();
  fx::ParticleSystemValues* operator->() { return values; }
  // One burst of `count` particles, each living `lifetime` seconds.
  void Burst(float count, float lifetime);
  // An emitter that never stops: `rate` particles a second over cycles of
  // `seconds`, each living `lifetime` seconds.
  void Endless(float rate, float lifetime, float seconds = 1.0f);
  const fx::ParticleSystemValues* Prepared() {
    values->Prepare();
    return values;
  }
};

// A random view over a fixed table, so that spawns repeat exactly.
struct FixedRandom {
  float table[64];
  fx::RandomTableView view;
  FixedRandom();
};

}  // namespace fxtest

// A fresh engine context with the effects classes registered.
class EffectsTest : public EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  KXParticleSystemData* Data(const char* name);
};

#endif
