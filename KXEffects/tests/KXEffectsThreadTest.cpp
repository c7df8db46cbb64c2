/*
 * Builds eighty endless sphere emitters from Lua and drives them through the effects singleton for
 * two simulated seconds, then checks instance, particle and vertex-build totals. It then stops
 * them all, restarts one and checks that only that one survives. Each frame steps the simulation,
 * starts vertex preparation with OnBeforeRender, then waits on every prop. That wait keeps the
 * next Step from overlapping a preparation still running on the pool.
 */
#include "EffectsTest.h"
#include "KXEffects.h"
#include "KXParticleSystem.h"
#include "ParticleManager.h"

using fxtest::LuaConstant;

// Steps in pool jobs and vertex preparation on the pool, frame after frame;
// run under ThreadSanitizer by test.sh.
TEST_F(EffectsTest, EightyInfiniteEffectsRunStopAndRevive) {
  Run("d = KXParticleSystemData.new() "
      "d:setValue(KXParticleSystemData.EMITTER_DURATION, KXParticleSystemData.kDURATION_Infinite) "
      "d:setValue(KXParticleSystemData.DURATION, 1) "
      "d:setValue(KXParticleSystemData.EMITTER_TYPE, KXParticleSystemData.kEMITTER_Sphere) "
      "d:setValue(KXParticleSystemData.EMITTER_SIZE_X, " + LuaConstant(0.1f) + ") "
      "d:setValue(KXParticleSystemData.RATE, " + LuaConstant(300.0f) + ") "
      "d:setValue(KXParticleSystemData.LIFETIME, " + LuaConstant(1.0f) + ") "
      "d:setValue(KXParticleSystemData.SIZE, " + LuaConstant(0.02f) + ") "
      "d:setValue(KXParticleSystemData.ALPHA, " + LuaConstant(1.0f) + ") "
      "d:setValue(KXParticleSystemData.NOISE_MAGNITUDE, " + LuaConstant(1.0f) + ") "
      "props = {} for i = 1, 80 do local p = KXParticleSystem.new() p:setLoc(i, 0, 0) "
      "p:initParticleSystem(d) p:start() props[i] = p end");
  KXEffects* effects = KXEffects::Get();
  std::vector<KXParticleSystem*> props;
  for (int i = 1; i <= 80; ++i) {
    // Each prop is read from the global props table, then both the element and the table are
    // popped so the stack ends each pass where it began.
    lua_getglobal(L(), "props");
    lua_rawgeti(L(), -1, i);
    props.push_back(RIRALuaState(L()).GetLuaObject<KXParticleSystem>(-1, false));
    lua_pop(L(), 2);
  }
  // Two seconds: each effect's particles live one, so its count is at its steady 300.
  for (int frame = 0; frame < 120; ++frame) {
    effects->Step(1.0f / 60.0f);
    KXEffects::OnBeforeRender(effects);
    for (KXParticleSystem* prop : props) prop->WaitForPreparation();
  }
  EXPECT_EQ(effects->GetManager().GetInstanceCount(), 80u);
  uint64_t particles = 0, built = 0;
  for (KXParticleSystem* prop : props) {
    particles += prop->GetInstance()->GetActiveParticles();
    built += prop->VerticesBuilt();
  }
  // At a steady 300 each, eighty effects hold about 24000 particles; the floor of 80 × 250 = 20000
  // leaves room for emission rounding.
  EXPECT_GT(particles, 80u * 250u);
  EXPECT_EQ(built, 80u);
  Run("KXEffects.stopAllParticleSystems()");
  EXPECT_EQ(Eval("props[1]:isDead()"), "true");
  Run("props[7]:start()");
  effects->Step(1.0f / 60.0f);
  effects->Step(1.0f / 60.0f);
  EXPECT_EQ(Eval("props[7]:isDead()"), "false");
  EXPECT_EQ(Eval("props[8]:isDead()"), "true");
  // After the stop and two steps, only the restarted props[7] is left in the manager.
  EXPECT_EQ(effects->GetManager().GetInstanceCount(), 1u);
}
