#include "ParticleTest.h"
#include "RIRAParticleState.h"

#include <string>

namespace {

// A system of 4 particles with 4 user registers and one state; `f` is a
// force at the origin.
class ParticleStateTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    Run(R"(
      S = RIRAParticleScript
      C = S.packConst
      R = S.packReg
      sys = RIRAParticleSystem.new()
      sys:setDeck(RecordingDeck.new())
      sys:reserveParticles(4, 4)
      sys:reserveSprites(8)
      sys:reserveStates(1)
      st = RIRAParticleState.new()
      st:setTerm(100)
      sys:setState(1, st)
      f = RIRAParticleForce.new()
    )");
  }

  // The particle's x, y, dx and dy after one step of the given length.
  std::string StepOnce(float step) {
    RIRAParticleSystem& system = *System();
    system.OnUpdate(step);
    return Live(system, 4);
  }
};

TEST_F(ParticleStateTest, ForcesPullByShapeAndType) {
  const struct {
    const char* mSetup;
    float mX;
    const char* mAfter;
  } kCases[] = {
    {"f:initAttractor(10, 5)", 5, "3.750 0.000 -1.250 0.000"},
    {"f:initAttractor(10, 5)", 10, "10.000 0.000 0.000 0.000"},
    {"f:initAttractor(10, 5)", 20, "20.000 0.000 0.000 0.000"},
    {"f:initBasin(10, 5)", 5, "3.750 0.000 -1.250 0.000"},
    {"f:initBasin(10, 5)", 10, "5.000 0.000 -5.000 0.000"},
    {"f:initBasin(10, 5)", 20, "0.000 0.000 -20.000 0.000"},
    {"f:initRadial(5)", 5, "0.000 0.000 -5.000 0.000"},
    {"f:initRadial(5)", 0, "0.000 0.000 0.000 0.000"},
    {"f:initAttractor(10, 5) f:setType(RIRAParticleForce.FORCE) st:setMass(2)", 5, "4.375 0.000 -0.625 0.000"},
    {"f:initLinear(1, 0) f:setRot(0, 0, 90)", 0, "0.000 1.000 0.000 1.000"},
    {"f:initLinear(3, 0) f:setType(RIRAParticleForce.OFFSET)", 0, "3.000 0.000 0.000 0.000"},
    {"f:initLinear(3, 0) f:setType(7)", 0, "0.000 0.000 0.000 0.000"},
    // A force pushed twice acts twice.
    {"f:initLinear(1, 0) st:pushForce(f)", 0, "2.000 0.000 2.000 0.000"},
    {"f:initLinear(1, 0) st:clearForces()", 0, "0.000 0.000 0.000 0.000"},
  };
  for (const auto& c : kCases) {
    Run("f:setRot(0, 0, 0) f:setType(RIRAParticleForce.GRAVITY) st:setMass(1) st:clearForces() st:pushForce(f) " +
        std::string(c.mSetup) + " f:forceUpdate() sys:reserveParticles(4, 4) sys:pushParticle(" + std::to_string(c.mX) +
        ", 0)");
    EXPECT_EQ(StepOnce(1.0f), c.mAfter) << c.mSetup << " at " << c.mX;
  }
}

TEST_F(ParticleStateTest, DampingScalesTheVelocity) {
  const struct {
    const char* mDamping;
    float mStep;
    float mFactor;
  } kCases[] = {{"2", 0.6f, 0.0f}, {"0.5", 1.0f / 60.0f, 1.0f - 1.0f / 120.0f}, {"-1", 1.0f, 1.0f}};
  for (const auto& c : kCases) {
    Run(std::string("st:setDamping(") + c.mDamping + ") sys:reserveParticles(4, 4) sys:pushParticle(0, 0, 10, 0)");
    System()->OnUpdate(c.mStep);
    EXPECT_FLOAT_EQ(System()->GetLiveHead()->mData[2], 10.0f * c.mFactor) << c.mDamping;
  }
}

TEST_F(ParticleStateTest, TheTermEndsInTheNextState) {
  // Term 1 in steps of 0.4: ages 0.4, 0.8 and 1 (held at the term); the last
  // render sees t0 0.8 and t1 1, then the next state takes the particle.
  Run(R"(
    render = S.new()
    render:time(R(1))
    render:set(R(2), C(0))
    render:easeDelta(R(2), C(0), C(1), RIRAEaseType.LINEAR)
    st:setRenderScript(render)
    st:setTerm(1)
    entered = S.new()
    entered:add(R(3), R(3), C(1))
    later = RIRAParticleState.new()
    later:setInitScript(entered)
    later:setTerm(5)
    st:setNext(later)
    sys:pushParticle()
  )");
  RIRAParticleSystem& system = *System();
  const char* kAfter[] = {"0.400 0.400 0.000", "0.800 0.400 0.000", "1.000 0.200 1.000"};
  for (const char* after : kAfter) {
    system.OnUpdate(0.4f);
    const RIRAParticle& particle = *system.GetLiveHead();
    EXPECT_EQ(Fixed(particle.mData[4]) + " " + Fixed(particle.mData[5]) + " " + Fixed(particle.mData[6]), after);
  }
  const RIRAParticle& particle = *system.GetLiveHead();
  EXPECT_EQ(particle.mAge, 0.0f);
  EXPECT_EQ(particle.mTerm, 5.0f);
}

TEST_F(ParticleStateTest, TermAndMassAreDrawnFromTheirRanges) {
  Run("st:setTerm(2, 4) st:setMass(3, 5) for i = 1, 4 do sys:pushParticle() end");
  for (const RIRAParticle* p = System()->GetLiveHead(); p; p = p->mNext) {
    EXPECT_GE(p->mTerm, 2.0f);
    EXPECT_LE(p->mTerm, 4.0f);
    EXPECT_GE(p->mMass, 3.0f);
    EXPECT_LE(p->mMass, 5.0f);
  }
  // A term of 0 ends the state on the first step.
  Run("st:setTerm(0) sys:reserveParticles(4, 4) sys:pushParticle()");
  System()->OnUpdate(0.1f);
  EXPECT_TRUE(System()->IsIdle());
}

TEST_F(ParticleStateTest, StatesThatGoLeaveTheirParticlesDead) {
  // The next state is held weakly: once collected, particles end with the term.
  Run("st:setTerm(0.5) do local gone = RIRAParticleState.new() st:setNext(gone) end");
  FullCollect();
  Run("sys:pushParticle()");
  RIRAParticleSystem& system = *System();
  system.OnUpdate(0.5f);
  EXPECT_TRUE(system.IsIdle());

  // A state that goes while particles are in it takes them with it.
  Run(R"(
    second = RIRAParticleState.new()
    second:setTerm(10)
    st:setNext(second)
    sys:pushParticle()
    sys:pushParticle()
  )");
  system.OnUpdate(0.5f);
  EXPECT_EQ(system.CountLive(), 2u);
  Run("second = nil");
  FullCollect();
  system.OnUpdate(0.5f);
  EXPECT_TRUE(system.IsIdle());

  // States that name each other loop while both are held.
  Run("a = RIRAParticleState.new() a:setTerm(0.5) st:setNext(a) a:setNext(st) sys:pushParticle()");
  for (int i = 0; i < 10; ++i) system.OnUpdate(0.5f);
  EXPECT_EQ(system.CountLive(), 1u);
}

TEST_F(ParticleStateTest, SlotsWithoutTheirKindOfObjectAreCleared) {
  Run(R"(
    s = S.new()
    s:add(R(1), R(1), C(1))
    st:setInitScript(s)
    st:setInitScript(f)
    st:setRenderScript(s)
    st:setRenderScript()
    st:pushForce(s)
    sys:pushParticle(1, 0)
  )");
  System()->OnUpdate(1.0f);
  EXPECT_EQ(Live(*System(), 5), "1.000 0.000 0.000 0.000 0.000");
}

}  // namespace
