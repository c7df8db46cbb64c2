/*
 * Integration tests of the effects module through its Lua bindings and particle manager. Each test
 * gets a fresh engine from EffectsTest and builds descriptions either in C++ with Description or
 * in Lua with setValue and LuaConstant tables. It then advances time with Steps or LockedUpdate
 * and checks the manager, the props, or, in the draw tests, the GL calls a recorder captured.
 */
#include "ClassOrder.h"
#include "EffectsTest.h"
#include "GLRecorder.h"
#include "KXEffects.h"
#include "KXParticleSystem.h"
#include "ParticleManager.h"
#include "RIRAAction.h"
#include "RIRAGfxDevice.h"
#include "RIRATexture.h"

using fxtest::Description;
using fxtest::LuaConstant;

namespace {

// An infinite effect whose instances always pass the pre-step.
const char* const kInfiniteEffect =
    "d = KXParticleSystemData.new() "
    "d:setValue(KXParticleSystemData.EMITTER_DURATION, KXParticleSystemData.kDURATION_Infinite) "
    "d:setValue(KXParticleSystemData.DURATION, 1) ";

class KXEffectsTest : public EffectsTest {
 protected:
  KXEffects* Effects() { return KXEffects::Get(); }
  fx::ParticleManager& Manager() { return Effects()->GetManager(); }
  // Reads a Lua global as a prop and pops it, which keeps the Lua stack balanced.
  KXParticleSystem* Prop(const char* name) {
    lua_getglobal(L(), name);
    KXParticleSystem* prop = RIRALuaState(L()).GetLuaObject<KXParticleSystem>(-1, false);
    lua_pop(L(), 1);
    return prop;
  }
  void Steps(int count, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < count; ++i) Effects()->Step(dt);
  }
};

}  // namespace

// Their type ids follow the engine's, and the context releases them first.
TEST_F(KXEffectsTest, ClassesAreRegisteredInTheirOrder) {
  const std::vector<std::string> expected = {"KXEffects", "KXParticleSystem", "KXParticleSystemData"};
  EXPECT_EQ(ClassNamesAfterTheEngine(*mGlobals, L()), expected);
}

TEST_F(KXEffectsTest, JobsGrowByFourUpToTwenty) {
  Description d;
  d.Endless(30.0f, 1.0f);
  struct Case {
    uint32_t instances;
    std::vector<uint32_t> jobs;
  } cases[] = {{4, {}}, {5, {4, 1}}, {80, {4, 8, 12, 16, 20, 20, 0}}};
  for (const Case& c : cases) {
    // StopAll runs between cases so that earlier instances do not add to the count.
    Manager().StopAll();
    for (uint32_t i = 0; i < c.instances; ++i) {
      Manager().GetInstance(Manager().CreateInstance(d.Prepared(), fx::Vec3(), fx::Quat()))->Start();
    }
    Manager().LockedUpdate(1.0f / 60.0f);
    ASSERT_EQ(Manager().GetLastJobCount(), c.jobs.size()) << c.instances;
    for (uint32_t j = 0; j < c.jobs.size(); ++j) EXPECT_EQ(Manager().GetLastJobSize(j), c.jobs[j]) << j;
  }
  // Idle instances never reach a job, but the last job is still pushed.
  Manager().StopAll();
  for (int i = 0; i < 6; ++i) Manager().CreateInstance(d.Prepared(), fx::Vec3(), fx::Quat());
  Manager().LockedUpdate(1.0f / 60.0f);
  ASSERT_EQ(Manager().GetLastJobCount(), 1u);
  EXPECT_EQ(Manager().GetLastJobSize(0), 0u);
}

TEST_F(KXEffectsTest, DeadInstancesLeaveInTheSameUpdate) {
  Description d;
  d->EMITTER_DURATION = fx::kDURATION_Infinite;
  d->DURATION = 1.0f;
  std::vector<fx::Handle> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(Manager().CreateInstance(d.Prepared(), fx::Vec3(), fx::Quat()));
  fx::ParticleInstance* last = Manager().GetInstance(handles[2]);
  // Destroying the first of three removes it within one zero-length update. The last instance
  // moves into slot 0, and the old handle finds nothing.
  Manager().GetInstance(handles[0])->RequestState(fx::ParticleInstance::kDestroy);
  Manager().LockedUpdate(0.0f);
  EXPECT_EQ(Manager().GetInstanceCount(), 2u);
  EXPECT_EQ(Manager().GetInstanceAt(0), last);
  EXPECT_EQ(Manager().GetInstance(handles[0]), nullptr);
}

TEST_F(KXEffectsTest, GroupIntensitiesSetSeekAndClear) {
  Run("p = KXParticleSystem.new() p:setGroupName('fire')");
  Run("KXEffects.setGroupIntensity('fire', 0.5) KXEffects.setGroupIntensity('smoke')");
  // Two groups give four return values; 'smoke' was set with no level.
  EXPECT_EQ(Eval("select('#', KXEffects.debugGetGroupIntensities())"), "4");
  Steps(1);
  EXPECT_FLOAT_EQ(Prop("p")->GetIntensity(), 0.5f);
  Run("KXEffects.seekGroupIntensity('fire', 1, 1)");
  Steps(30, 1.0f / 60.0f);
  // The seek moves from 0.5 to 1 over 1 second, so after 30 steps of 1/60 s it is halfway, at
  // 0.75.
  EXPECT_NEAR(Prop("p")->GetIntensity(), 0.75f, 0.01f);
  Steps(40, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(Prop("p")->GetIntensity(), 1.0f);
  Run("KXEffects.seekGroupIntensity('fire', 0, 0)");
  Steps(5);
  EXPECT_FLOAT_EQ(Prop("p")->GetIntensity(), 1.0f);
  Run("KXEffects.clearGroupIntensities()");
  EXPECT_EQ(Eval("select('#', KXEffects.debugGetGroupIntensities())"), "0");
  Steps(1);
  EXPECT_FLOAT_EQ(Prop("p")->GetIntensity(), 1.0f);
  // A new prop is handed every group's value when its name matches.
  Run("KXEffects.setGroupIntensity('fire', 0.25) q = KXParticleSystem.new() q:setGroupName('fire')");
  Steps(1);
  EXPECT_FLOAT_EQ(Prop("q")->GetIntensity(), 1.0f);
}

TEST_F(KXEffectsTest, MoreGroupsThanTheStackHoldsIsAnError) {
  for (int i = 0; i < 5000; ++i) Effects()->SetGroupIntensity(("g" + std::to_string(i)).c_str(), 1.0f);
  // 5000 groups would need 10000 return values, and the getter is expected to fail with an error
  // instead.
  EXPECT_NE(Eval("select('#', KXEffects.debugGetGroupIntensities())").find("error"), std::string::npos);
  Run("KXEffects.clearGroupIntensities()");
  EXPECT_EQ(Eval("select('#', KXEffects.debugGetGroupIntensities())"), "0");
}

// A camera looking along the ground plane has no point on it: its position stands in.
TEST_F(KXEffectsTest, CameraPointOnTheGroundPlane) {
  EXPECT_EQ(Effects()->ComputeCameraPoint().LengthSquared(), 0.0f);
  Run("c = RIRACamera.new() c:setLoc(10, 20, 100) c:forceUpdate() KXEffects.setCamera(c)");
  // A camera at (10, 20, 100) in its default orientation meets the plane z = 0 at x 10.
  fx::Vec3 point = Effects()->ComputeCameraPoint();
  EXPECT_FLOAT_EQ(point.x, 10.0f);
  EXPECT_FLOAT_EQ(point.z, 0.0f);
  Run("c:setRot(90, 0, 0) c:forceUpdate()");
  // Turned by 90 degrees, the camera looks along the plane, so its own position stands in and z
  // stays 100.
  point = Effects()->ComputeCameraPoint();
  EXPECT_TRUE(std::isfinite(point.y));
  EXPECT_FLOAT_EQ(point.z, 100.0f);
  Run("KXEffects.setCamera(nil)");
  EXPECT_EQ(Effects()->ComputeCameraPoint().LengthSquared(), 0.0f);
}

TEST_F(KXEffectsTest, PropsStartStopAndRevive) {
  Run(std::string(kInfiniteEffect) + "d:setValue(KXParticleSystemData.RATE, " + LuaConstant(60.0f) +
      ") d:setValue(KXParticleSystemData.LIFETIME, " + LuaConstant(1.0f) + ")");
  Run("p = KXParticleSystem.new() dead0 = p:isDead() p:initParticleSystem(d) p:initParticleSystem(p) p:start()");
  // isDead is read before any description is set, and it is true.
  EXPECT_EQ(Eval("dead0"), "true");
  Steps(10);
  KXParticleSystem* prop = Prop("p");
  ASSERT_NE(prop->GetInstance(), nullptr);
  EXPECT_EQ(prop->GetInstance()->GetState(), fx::ParticleInstance::kRunning);
  EXPECT_GT(prop->GetInstance()->GetActiveParticles(), 0u);
  EXPECT_EQ(Eval("select('#', p:getWorldBounds())"), "6");
  Run("KXEffects.debugDisableParticles(true)");
  EXPECT_EQ(Eval("p:isDead()"), "true");
  Run("KXEffects.debugDisableParticles(false)");
  EXPECT_EQ(Eval("p:isDead()"), "false");
  Run("p:stop(true)");
  // stop(true) clears the bounds at once, but isDead only turns true after the next step.
  EXPECT_EQ(Eval("select('#', p:getWorldBounds())"), "0");
  Steps(1);
  EXPECT_EQ(Eval("p:isDead()"), "true");
  Run("p:start()");
  Steps(2);
  EXPECT_EQ(Eval("p:isDead()"), "false");
  Run("KXEffects.stopAllParticleSystems()");
  // stopAllParticleSystems marks the prop dead and leaves the manager with no instances, yet a
  // later start revives the prop.
  EXPECT_EQ(Eval("p:isDead()"), "true");
  EXPECT_EQ(Manager().GetInstanceCount(), 0u);
  Run("p:stop() p:start()");
  Steps(2);
  EXPECT_EQ(Eval("p:isDead()"), "false");
}

TEST_F(KXEffectsTest, ChangedDescriptionsRefreshTheirInstances) {
  Run(std::string(kInfiniteEffect) + "d:setValue(KXParticleSystemData.RATE, " + LuaConstant(10.0f) +
      ") d:setValue(KXParticleSystemData.LIFETIME, " + LuaConstant(1.0f) +
      ") p = KXParticleSystem.new() p:initParticleSystem(d) p:start()");
  Steps(2);
  uint16_t before = Prop("p")->GetInstance()->GetMaxParticles();
  Run("d:setValue(KXParticleSystemData.RATE, " + LuaConstant(1000.0f) + ")");
  Steps(2);
  // Raising the shared description's rate to 1000 must raise the running instance's particle
  // capacity within two steps without killing it.
  EXPECT_GT(Prop("p")->GetInstance()->GetMaxParticles(), before);
  EXPECT_FALSE(Prop("p")->IsDead());
}

TEST_F(KXEffectsTest, FadeSetsTheIntensity) {
  Run(std::string(kInfiniteEffect) +
      "d:setValue(KXParticleSystemData.FADE_DIRECTION, false) p = KXParticleSystem.new() p:initParticleSystem(d)");
  Steps(1);
  EXPECT_EQ(Prop("p")->GetIntensity(), 0.0f);
  Run("d:setValue(KXParticleSystemData.FADE_DIRECTION, true) "
      "d:setValue(KXParticleSystemData.FADE_TYPE, KXParticleSystemData.kFADE_Constant) "
      "d:setValue(KXParticleSystemData.FADE_STRENGTH, 0.25)");
  Steps(2);
  // A constant fade of strength 0.25 gives 1 - 0.25 = 0.75, while FADE_DIRECTION false gave 0.
  EXPECT_FLOAT_EQ(Prop("p")->GetIntensity(), 0.75f);
}

TEST_F(KXEffectsTest, NothingAdvancesWhileGameplayIsPaused) {
  Run(std::string(kInfiniteEffect) + "d:setValue(KXParticleSystemData.RATE, " + LuaConstant(60.0f) +
      ") d:setValue(KXParticleSystemData.LIFETIME, " + LuaConstant(5.0f) +
      ") p = KXParticleSystem.new() p:initParticleSystem(d) p:start()");
  Steps(5);
  // A 5-second lifetime means no particle dies within the test's quarter second, so the count can
  // only rise while the game is unpaused.
  uint16_t active = Prop("p")->GetInstance()->GetActiveParticles();
  RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY, true);
  Steps(5);
  EXPECT_EQ(Prop("p")->GetInstance()->GetActiveParticles(), active);
  RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY, false);
  Steps(5);
  EXPECT_GT(Prop("p")->GetInstance()->GetActiveParticles(), active);
}

namespace {

// The recorder outlives the context, whose end releases the particles' buffers.
class KXParticleDrawTest : public KXEffectsTest {
 protected:
  GLRecorder mGL;
};

}  // namespace

// Every live particle is a quad of one indexed call, which the device labels.
TEST_F(KXParticleDrawTest, LiveParticlesDrawInOneLabelledCall) {
  RIRAGfxDevice::Get()->DetectGfxContext();
  Run(std::string(kInfiniteEffect) + "d:setValue(KXParticleSystemData.RATE, " + LuaConstant(60.0f) +
      ") d:setValue(KXParticleSystemData.LIFETIME, " + LuaConstant(1.0f) +
      ") p = KXParticleSystem.new() p:initParticleSystem(d) p:start()");
  Steps(10);
  KXParticleSystem* prop = Prop("p");
  const uint32_t active = prop->GetInstance()->GetActiveParticles();
  ASSERT_GT(active, 0u);
  mGL.Clear();
  prop->Draw(-1);
  // Each particle is a quad of two triangles, drawn as six unsigned-short indices from the bound
  // index buffer at offset 0; for example, 10 particles give 60.
  EXPECT_EQ(mGL.Take("DrawElements"),
            std::vector<std::string>{GLRecorder::Call("DrawElements", GL_TRIANGLES, static_cast<GLsizei>(active * 6),
                                                      GL_UNSIGNED_SHORT, static_cast<const void*>(nullptr))});
  EXPECT_STREQ(RIRAGfxDevice::Get()->GetDrawLabel(), "KXParticleSystem::Draw");
}

// A particle system without a texture samples none, never the texture drawn
// before it, with or without a material of its own.
TEST_F(KXParticleDrawTest, NoTextureBindsNoneOverTheOneDrawnBefore) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->DetectGfxContext();
  // This 4 × 4 texture is made current before each draw, so the draw must replace it with texture
  // 0.
  Run("image = RIRAImage.new() image:init(4, 4) t = RIRATexture.new() t:load(image)");
  lua_getglobal(L(), "t");
  RIRATexture* texture = RIRALuaState(L()).GetLuaObject<RIRATexture>(-1, false);
  lua_pop(L(), 1);
  const std::string none = GLRecorder::Call("BindTexture", GL_TEXTURE_2D, 0);
  const char* const kWithMaterial =
    "s = RIRAShader.new() s:load('void main () {}', 'void main () {}') "
    "m = RIRAMaterial.new() m:setShader(s) d:setValue(KXParticleSystemData.MATERIAL, m) ";
  // The loop draws once without a material and once with a material whose shader does nothing.
  for (const char* material : {"", kWithMaterial}) {
    Run(std::string(kInfiniteEffect) + material + "d:setValue(KXParticleSystemData.RATE, " + LuaConstant(60.0f) +
        ") d:setValue(KXParticleSystemData.LIFETIME, " + LuaConstant(1.0f) +
        ") p = KXParticleSystem.new() p:initParticleSystem(d) p:start()");
    Steps(10);
    ASSERT_TRUE(device->SetGfxState(texture));
    mGL.Clear();
    Prop("p")->Draw(-1);
    std::vector<std::string> calls;
    for (const std::string& call : mGL.Take()) {
      if (call.rfind("BindTexture(", 0) == 0 || call.rfind("DrawElements(", 0) == 0) calls.push_back(call);
    }
    // Only texture binds and draws are kept: exactly one bind, of texture 0, followed by the draw.
    ASSERT_EQ(calls.size(), 2u) << material;
    EXPECT_EQ(calls[0], none) << material;
  }
}
