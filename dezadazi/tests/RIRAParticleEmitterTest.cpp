#include "ParticleTest.h"
#include "RIRAParticleEmitter.h"

#include <cmath>
#include <string>

namespace {

// A system of 64 particles in one long state, and an emitter of each kind.
class ParticleEmitterTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    Run(R"(
      sys = RIRAParticleSystem.new()
      sys:reserveParticles(64, 0)
      sys:reserveStates(1)
      st = RIRAParticleState.new()
      st:setTerm(100)
      sys:setState(1, st)
      e = RIRAParticleTimedEmitter.new()
      e:setSystem(sys)
      timed = RIRAParticleTimedEmitter.new()
      timed:setSystem(sys)
      far = RIRAParticleDistanceEmitter.new()
      far:setSystem(sys)
    )");
  }
};

TEST_F(ParticleEmitterTest, ShapesBoundWhereParticlesStart) {
  const struct {
    const char* mShape;
    float mXMin, mXMax, mYMin, mYMax, mRadiusMin, mRadiusMax;
  } kCases[] = {
    {"", 0, 0, 0, 0, 0, 0},
    {"e:setRect(10, 0, 0, 5)", 0, 10, 0, 5, 0, 12},
    {"e:setRadius(5)", -5, 5, -5, 5, 0, 5},
    {"e:setRadius(2, 5)", -5, 5, -5, 5, 2, 5},
  };
  for (const auto& c : kCases) {
    Run(std::string("sys:reserveParticles(64, 0) ") + c.mShape + " e:surge(64)");
    RIRAParticleSystem& system = *System();
    EXPECT_EQ(system.CountLive(), 64u) << c.mShape;
    for (const RIRAParticle* p = system.GetLiveHead(); p; p = p->mNext) {
      float x = p->mData[0];
      float y = p->mData[1];
      float radius = std::sqrt(x * x + y * y);
      EXPECT_TRUE(x >= c.mXMin && x <= c.mXMax && y >= c.mYMin && y <= c.mYMax) << c.mShape << ": " << x << " " << y;
      EXPECT_TRUE(radius >= c.mRadiusMin - 1e-4f && radius <= c.mRadiusMax + 1e-4f) << c.mShape << ": " << radius;
      float speed = std::sqrt(p->mData[2] * p->mData[2] + p->mData[3] * p->mData[3]);
      EXPECT_LE(speed, 1.0f + 1e-5f);
    }
  }
}

TEST_F(ParticleEmitterTest, ParticlesStartInTheEmittersSpace) {
  // A turned emitter carries the velocity through its turn, not its place.
  Run("e:setLoc(100, 50) e:setRot(0, 0, 90) e:setAngle(0, 0) e:setMagnitude(2) e:forceUpdate() e:surge(1)");
  EXPECT_EQ(Live(*System(), 4), "100.000 50.000 0.000 2.000");
  // The count is drawn even when given; a range of 2 to 2 emits 2.
  Run("sys:reserveParticles(64, 0) e:setEmission(2) e:surge() e:surge()");
  EXPECT_EQ(System()->CountLive(), 4u);
  Run("sys:reserveParticles(64, 0) e:setEmission(2, 4) for i = 1, 20 do e:surge() end");
  EXPECT_GE(System()->CountLive(), 40u);
  EXPECT_LE(System()->CountLive(), 60u);
  Run("sys:reserveParticles(64, 0) RIRAParticleTimedEmitter.new():surge(5)");
  EXPECT_TRUE(System()->IsIdle());
}

TEST_F(ParticleEmitterTest, ATimedEmitterEmitsAtItsFrequency) {
  // Steps of 0.25, frequency 0.5: emissions at 0.25, 0.75 and 1.25.
  Run("timed:setFrequency(0.5)");
  auto* emitter = Global<RIRAParticleTimedEmitter>("timed");
  std::string counts;
  for (int i = 0; i < 6; ++i) {
    emitter->OnUpdate(0.25f);
    counts += std::to_string(System()->CountLive());
  }
  EXPECT_EQ(counts, "112233");
  // Without a system the clock still runs: the next emission waits for it.
  Run("timed:setSystem(nil)");
  emitter->OnUpdate(1.0f);
  Run("timed:setSystem(sys)");
  emitter->OnUpdate(0.25f);
  EXPECT_EQ(System()->CountLive(), 4u);
}

TEST_F(ParticleEmitterTest, ATimedEmitterRunsInsideARectangleOnTheActionTree) {
  Run(R"(
    timed:setRect(-10, -10, 10, 10)
    timed:setFrequency(0.1)
    timed:setEmission(3)
    timed:start()
  )");
  Step(0.1, 5);
  RIRAParticleSystem& system = *System();
  EXPECT_EQ(system.CountLive(), 15u);
  for (const RIRAParticle* p = system.GetLiveHead(); p; p = p->mNext) {
    EXPECT_TRUE(std::fabs(p->mData[0]) <= 10.0f && std::fabs(p->mData[1]) <= 10.0f);
  }
}

TEST_F(ParticleEmitterTest, ADistanceEmitterLaysParticlesAlongItsPath) {
  Run(
    "far:setDistance(10) far:setAngle(0, 0) far:setMagnitude(1) far:forceUpdate() far:setLoc(25, 0) far:forceUpdate()");
  RIRAParticleSystem& system = *System();
  // The velocity turns with the path: local x runs to the path's right.
  EXPECT_EQ(Live(system, 4), "0.000 0.000 0.000 -1.000 | 10.000 0.000 0.000 -1.000");
  // The 5 left over count toward the next emission, at 20.
  Run("far:setLoc(30, 0) far:forceUpdate()");
  EXPECT_EQ(Live(system), "0.000 0.000 | 10.000 0.000 | 20.000 0.000");
  // A reset starts a new path where the emitter stands.
  Run("far:reset() far:forceUpdate() far:setLoc(30, 15) far:forceUpdate()");
  EXPECT_EQ(system.CountLive(), 4u);
  // Moved while running: the action's step schedules the node update.
  Run("far:start() far:setLoc(30, 20)");
  Step(1.0 / 60.0);
  EXPECT_EQ(system.CountLive(), 5u);
}

// Distances that are not positive never emit and never loop; a tiny
// distance over a long jump lays no more emissions than the pool holds.
TEST_F(ParticleEmitterTest, DistanceEmittersEnd) {
  const struct {
    const char* mDistance;
    uint32_t mMin;
    uint32_t mMax;
  } kCases[] = {
    {"far:setDistance(0)", 0, 0},       {"far:setDistance(-5)", 0, 0},         {"far:setDistance(-5, 0)", 0, 0},
    {"far:setDistance(-5, 10)", 0, 64}, {"far:setDistance(0.000001)", 64, 64}, {"far:setDistance(0/0)", 0, 0},
  };
  for (const auto& c : kCases) {
    Run(std::string("sys:reserveParticles(64, 0) far:setLoc(0, 0) far:reset() far:forceUpdate() ") + c.mDistance +
        " far:reset() far:forceUpdate()");
    for (int i = 1; i <= 10; ++i) {
      Run("far:setLoc(" + std::to_string(i * 1e6) + ", 0) far:forceUpdate()");
    }
    uint32_t live = System()->CountLive();
    EXPECT_GE(live, c.mMin) << c.mDistance;
    EXPECT_LE(live, c.mMax) << c.mDistance;
  }
  // Without a system the path starts again once one is set.
  Run("lone = RIRAParticleDistanceEmitter.new() lone:setDistance(10) lone:forceUpdate() lone:setLoc(50, 0) "
      "lone:forceUpdate() lone:setSystem(sys) sys:reserveParticles(64, 0) lone:setLoc(100, 0) lone:forceUpdate()");
  EXPECT_TRUE(System()->IsIdle());
}

}  // namespace
