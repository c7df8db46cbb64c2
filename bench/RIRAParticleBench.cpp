// 10,000 live particles of a scripted particle system, each stepped through a
// render script of 20 instructions under an attractor and a linear force, and
// the draw of the 10,000 sprites that step leaves. Beside them, a bare loop
// does the same arithmetic on plain arrays. GL is a table that does nothing,
// so the draw's figure is the engine's own CPU time. Every allocation
// of the process is counted, through the C library's allocator, while the
// timed loops run: at steady state a step and a draw make none.
#include "BenchAllocations.h"
#include "BenchGL.h"
#include "RIRADeck.h"
#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRALuaClass.h"
#include "RIRAParticleSystem.h"
#include "RIRAQuadBrush.h"
#include "RIRASystem.h"
#include "USFloat.h"
#include "USInterpolate.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The Lua scene hard-codes the same 10,000 in reserveParticles, reserveSprites and its push loop,
// and PrintSummary divides by this count, so all of them must change together.
constexpr int kParticles = 10000;
// One step of a sixtieth of a second, the same as the script's C(1 / 60) and the bare loop's time
// increment.
constexpr float kStep = 1.0f / 60.0f;

// Built once at static initialisation and handed to OpenBenchGlobals in main before the scene is
// built.
const RIRAGLCalls kCounted = SilentGLCalls();

// A 4 x 4 quad per item, written into the device's stream as a sprite deck does.
class BenchSpriteDeck : public virtual RIRADeck {
  RIRA_LUA_FACTORY(BenchSpriteDeck)

 public:
  // The verts span -2 to 2 on each axis, the 4 x 4 quad that GetItemBounds reports, and the UVs
  // cover the whole texture.
  BenchSpriteDeck() {
    RTTI_BEGIN(BenchSpriteDeck)
      RTTI_EXTEND(RIRADeck)
    RTTI_END
    mBrush.SetVerts(-2.0f, -2.0f, 2.0f, 2.0f);
    mBrush.SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
  }

  // Every item is the same quad, so the largest bounds are one item's bounds.
  USBox ComputeMaxBounds() override { return GetItemBounds(1); }
  USBox GetItemBounds(uint32_t) override {
    USBox box;
    box.Init(-2.0f, 2.0f, 2.0f, -2.0f, 0.0f, 0.0f);
    return box;
  }
  // The index and all the float arguments are ignored: every sprite draws the same brush.
  void DrawIndex(uint32_t, float, float, float, float, float, float) override {
    RIRAGfxDevice* device = RIRAGfxDevice::Get();
    device->SetVertexMtxSpan(0, 3);
    RIRAQuadBrush::BindVertexFormat(*device);
    mBrush.Draw();
  }

 private:
  RIRAQuadBrush mBrush;
};

// The system, its state with two forces and the 20-instruction render script.
const char* kScene = R"(
  local S = RIRAParticleScript
  local C, R = S.packConst, S.packReg
  local s = S.new()
  s:add(R(1), R(1), C(1 / 60))
  s:cycle(R(2), R(1), C(0), C(1))
  s:wrap(S.PARTICLE_X, S.PARTICLE_X, C(-400), C(400))
  s:wrap(S.PARTICLE_Y, S.PARTICLE_Y, C(-300), C(300))
  s:sprite()
  s:ease(S.SPRITE_OPACITY, C(1), C(0), RIRAEaseType.LINEAR)
  s:mul(S.SPRITE_X_SCL, R(2), C(2))
  s:set(S.SPRITE_Y_SCL, S.SPRITE_X_SCL)
  s:vecAngle(S.SPRITE_ROT, S.PARTICLE_DY, S.PARTICLE_DX)
  s:norm(R(3), R(4), S.PARTICLE_DX, S.PARTICLE_DY)
  s:mul(S.SPRITE_RED, R(3), R(3))
  s:mul(S.SPRITE_GREEN, R(4), R(4))
  s:sub(S.SPRITE_BLUE, C(1), R(2))
  s:sin(R(3), R(1))
  s:cos(R(4), R(1))
  s:add(S.SPRITE_X_LOC, S.SPRITE_X_LOC, R(3))
  s:add(S.SPRITE_Y_LOC, S.SPRITE_Y_LOC, R(4))
  s:time(R(2))
  s:div(S.SPRITE_GLOW, R(2), C(4))
  s:set(S.SPRITE_IDX, C(1))

  local pull = RIRAParticleForce.new()
  pull:initAttractor(500, 40)
  pull:setLoc(100, 50)
  pull:forceUpdate()
  local wind = RIRAParticleForce.new()
  wind:initLinear(3, -9.8)
  wind:forceUpdate()

  local state = RIRAParticleState.new()
  state:setTerm(1e9)
  state:pushForce(pull)
  state:pushForce(wind)
  state:setDamping(0.1)
  state:setRenderScript(s)

  sys = RIRAParticleSystem.new()
  sys:setDeck(BenchSpriteDeck.new())
  sys:reserveParticles(10000, 4)
  sys:reserveSprites(10000)
  sys:reserveStates(1)
  sys:setState(1, state)
  math.randomseed(1)
  for i = 1, 10000 do
    sys:pushParticle(math.random() * 800 - 400, math.random() * 600 - 300, math.random() * 20 - 10,
                     math.random() * 20 - 10)
  end
)";

// Set by BuildScene from the Lua global sys, which keeps the system referenced for the life of the
// process.
RIRAParticleSystem* sSystem = nullptr;

void BuildScene() {
  // Must run before the script, which calls BenchSpriteDeck.new().
  BenchSpriteDeck::LuaClass::Get()->Register();
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  // On a script error the message is printed and sys is left unset; main then checks sSystem and
  // exits.
  if (luaL_dostring(state, kScene) != 0) std::fprintf(stderr, "%s\n", lua_tostring(state, -1));
  lua_getglobal(state, "sys");
  sSystem = state.GetLuaObject<RIRAParticleSystem>(-1, false);
}

void BM_ParticleStep(benchmark::State& state) {
  // One untimed step first, and the allocation count is read only after it. The system's state
  // carries over between runs: each step ages every particle by 1/60 s, and with a term of 1e9
  // none expire.
  sSystem->OnUpdate(kStep);
  uint64_t before = BenchAllocations();
  for (auto _ : state) sSystem->OnUpdate(kStep);
  CountAllocations(state, before);
}

// A draw followed by a flush, repeated after one untimed pair so that the count starts from the
// steady state.
void BM_ParticleDraw(benchmark::State& state) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  sSystem->Draw(-1);
  device->FlushBuffer();
  uint64_t before = BenchAllocations();
  for (auto _ : state) {
    sSystem->Draw(-1);
    device->FlushBuffer();
  }
  CountAllocations(state, before);
}

// The same forces, damping, script arithmetic and sprite records on plain
// arrays: no pool, no interpreter, no register copies.
struct BareParticle {
  // mUser holds the four particle registers the scene reserves: r[0] to r[3] stand for R(1) to
  // R(4).
  float mX, mY, mDX, mDY, mUser[4];
  float mAge;
};

void BM_BareStep(benchmark::State& state) {
  std::vector<BareParticle> particles(kParticles);
  std::vector<RIRAParticleSprite> sprites(kParticles);
  USFloat::SeedRand(1);
  for (BareParticle& p : particles) {
    p = {USFloat::Rand() * 800 - 400,
         USFloat::Rand() * 600 - 300,
         USFloat::Rand() * 20 - 10,
         USFloat::Rand() * 20 - 10,
         {0, 0, 0, 0},
         0};
  }
  // Works in double and folds negative remainders up. Example: x = -410 on [-400, 400] gives
  // fmod(-10, 800) = -10, then 790, then 390.
  auto wrap = [](float x, float lo, float hi) {
    float range = hi - lo;
    double offset = std::fmod(static_cast<double>(x) - lo, static_cast<double>(range));
    if (offset < 0.0) offset += range;
    return static_cast<float>(lo + offset);
  };
  const float term = 1e9f;
  for (auto _ : state) {
    for (int i = 0; i < kParticles; ++i) {
      BareParticle& p = particles[i];
      float t0 = p.mAge / term;
      // Age stops at the term, as the engine's state does.
      p.mAge = std::min(p.mAge + kStep, term);
      float t1 = p.mAge / term;
      (void)t0;
      // The attractor at (100, 50) with radius 500 and strength 40. The pull falls as (1 - k)^2:
      // at a distance of 250, k = 0.5 and the pull is 10. Zero distance is skipped to avoid a
      // division by zero.
      float dx = 100.0f - p.mX;
      float dy = 50.0f - p.mY;
      float dist = std::sqrt(dx * dx + dy * dy);
      // Start from the linear force (3, -9.8).
      float ax = 3.0f;
      float ay = -9.8f;
      float k = dist / 500.0f;
      if (k <= 1.0f && dist != 0.0f) {
        float pull = (1.0f - k) * (1.0f - k) * 40.0f;
        ax += dx / dist * pull;
        ay += dy / dist * pull;
      }
      // Velocity takes the acceleration and then the 0.1 damping, a factor of about 0.99833 per
      // step. Position then moves by the new velocity.
      p.mDX = (p.mDX + ax * kStep) * (1.0f - 0.1f * kStep);
      p.mDY = (p.mDY + ay * kStep) * (1.0f - 0.1f * kStep);
      p.mX += p.mDX * kStep;
      p.mY += p.mDY * kStep;

      float* r = p.mUser;
      r[0] += 1.0f / 60.0f;
      // A triangle wave over a period of 2: r[0] = 1.5 gives cycle 1.5, so r[1] = 0.5.
      float cycle = std::fmod(r[0], 2.0f);
      r[1] = cycle > 1.0f ? 2.0f - cycle : cycle;
      p.mX = wrap(p.mX, -400.0f, 400.0f);
      p.mY = wrap(p.mY, -300.0f, 300.0f);
      RIRAParticleSprite& s = sprites[i];
      s.mX = p.mX;
      s.mY = p.mY;
      float opacity = USInterpolate::Interpolate(USInterpolate::LINEAR, 1.0f, 0.0f, t1);
      s.mXScl = s.mYScl = r[1] * 2.0f;
      // atan2 gives radians; the constant 180 / pi turns them into degrees.
      s.mZRot = static_cast<float>(std::atan2(p.mDY, p.mDX) * 57.29577951308232);
      float length = std::sqrt(p.mDX * p.mDX + p.mDY * p.mDY);
      // A zero velocity leaves both normalised parts at zero instead of dividing by zero.
      r[2] = length == 0.0f ? 0.0f : p.mDX / length;
      r[3] = length == 0.0f ? 0.0f : p.mDY / length;
      float red = r[2] * r[2];
      float green = r[3] * r[3];
      float blue = 1.0f - r[1];
      // Registers 3 and 4 are reused for sin and cos only after red and green have read them, as
      // the script's order requires.
      r[2] = std::sin(r[0]);
      r[3] = std::cos(r[0]);
      s.mX += r[2];
      s.mY += r[3];
      // Mirrors s:time(R(2)), so the glow is a quarter of the eased time.
      r[1] = t1;
      float glow = r[1] / 4.0f;
      // Opacity scales every channel and glow lowers alpha, so the sprite record gets its final
      // colours.
      s.mRed = red * opacity;
      s.mGreen = green * opacity;
      s.mBlue = blue * opacity;
      s.mAlpha = opacity * (1.0f - glow);
      s.mIndex = 1;
    }
    benchmark::DoNotOptimize(sprites.data());
  }
}

// Times are reported in microseconds, which PrintSummary relies on. For example, a 500 us step
// gives 500 * 1000 / 10000 = 50 ns per particle.
BENCHMARK(BM_ParticleStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleDraw)->Unit(benchmark::kMicrosecond);

// Keeps each run's CPU time and allocations for the summary.
class ParticleReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Single iteration runs and medians of repetitions are both kept; a later median overwrites
      // the entry for its name.
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      Figures& figures = mFigures[run.run_name.function_name];
      figures.mMicros = run.GetAdjustedCPUTime();
      auto allocs = run.counters.find("allocs_per_iteration");
      figures.mAllocs = allocs == run.counters.end() ? 0.0 : allocs->second.value;
    }
  }

  void PrintSummary() const {
    // A benchmark that did not run reads as 0.
    auto figure = [this](const char* name) { return mFigures.count(name) ? mFigures.at(name).mMicros : 0.0; };
    double step = figure("BM_ParticleStep");
    double bare = figure("BM_BareStep");
    double draw = figure("BM_ParticleDraw");
    std::printf("step: %.1f ns per particle, %.0f allocations per step\n", step * 1000.0 / kParticles,
                mFigures.count("BM_ParticleStep") ? mFigures.at("BM_ParticleStep").mAllocs : 0.0);
    std::printf("bare loop: %.1f ns per particle\n", bare * 1000.0 / kParticles);
    // The ratio is skipped when the bare figure is zero.
    if (bare > 0.0) std::printf("step against the bare loop: ratio %.2f\n", step / bare);
    std::printf("draw of %d sprites: %.3f ms CPU, %.0f allocations per draw\n", kParticles, draw / 1000.0,
                mFigures.count("BM_ParticleDraw") ? mFigures.at("BM_ParticleDraw").mAllocs : 0.0);
  }

 private:
  struct Figures {
    double mMicros = 0.0;
    double mAllocs = 0.0;
  };
  std::map<std::string, Figures> mFigures;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The GL table and screen space are set up before the scene, whose draw goes through the device.
  OpenBenchGlobals(kCounted).ResetToScreenSpace();
  BuildScene();
  // Exits with 1 when the script did not leave a particle system in sys.
  if (!sSystem) return 1;
  ParticleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
