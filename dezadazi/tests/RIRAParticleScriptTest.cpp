#include "ParticleTest.h"
#include "RIRAParticleScript.h"
#include "USInterpolate.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// One system with a pool of 8 particles of 4 user registers, a ring of 16
// sprites and one long state; `C` packs constants, `R(n)` names user
// register n (particle register n + 3).
class ParticleScriptTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    Run(R"(
      S = RIRAParticleScript
      C = S.packConst
      R = S.packReg
      sys = RIRAParticleSystem.new()
      deck = RecordingDeck.new()
      sys:setDeck(deck)
      sys:reserveParticles(8, 4)
      sys:reserveSprites(16)
      sys:reserveStates(1)
      st = RIRAParticleState.new()
      st:setTerm(1)
      sys:setState(1, st)
    )");
  }

  // Compiles the body as an init script and pushes one particle at (x, y).
  std::vector<float> RunInit(const std::string& body, float x = 0.0f, float y = 0.0f) {
    Run("s = S.new() " + body + " st:setInitScript(s) sys:pushParticle(" + std::to_string(x) + ", " +
        std::to_string(y) + ")");
    RIRAParticleSystem* system = System();
    const RIRAParticle* particle = system->GetLiveHead();
    while (particle && particle->mNext) particle = particle->mNext;
    return std::vector<float>(particle->mData, particle->mData + system->GetParticleSize());
  }

  static std::vector<uint8_t> Bytecode(const char* name = "s") {
    const USLeanArray<uint8_t>& bytes = Global<RIRAParticleScript>(name)->Compile();
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Size());
  }
};

TEST_F(ParticleScriptTest, CompilesToTheByteLayout) {
  const struct {
    const char* mBody;
    std::vector<uint8_t> mBytes;
  } kCases[] = {
    {"s:add(S.PARTICLE_X, S.PARTICLE_X, C(1))", {1, 2, 0, 2, 0, 1, 0, 0, 0x80, 0x3f, 0}},
    {"", {0}},
    {"s:sprite()", {14, 0}},
    // A plain number is no constant: it compiles to the constant 0.
    {"s:mul(R(1), R(2), 5)", {8, 2, 4, 2, 5, 1, 0, 0, 0, 0, 0}},
    // A destination that is no register compiles as type 1.
    {"s:set(C(2), S.SPRITE_RED)", {12, 1, 0, 4, 5, 0}},
    {"s:ease(R(1), C(0), R(2), RIRAEaseType.LINEAR)", {6, 2, 4, 1, 0, 0, 0, 0, 2, 5, 3, 0, 0, 0, 0}},
    // Missing operands read as 0.
    {"s:wrap(R(1))", {19, 2, 4, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    Run(std::string("s = S.new() ") + c.mBody);
    EXPECT_EQ(Bytecode(), c.mBytes) << c.mBody;
  }
}

TEST_F(ParticleScriptTest, PackedRegistersAndConstants) {
  EXPECT_EQ(Eval("R(0) == S.PARTICLE_DY"), "true");
  EXPECT_EQ(Eval("R(253) == S.PARTICLE_X"), "true");
  EXPECT_EQ(Eval("R(1) == 2 * 2^32 + 4"), "true");
  EXPECT_EQ(Eval("C(1) == 2^32 + 0x3f800000"), "true");
  EXPECT_EQ(Eval("S.SPRITE_IDX == 4 * 2^32 + 10"), "true");
}

TEST_F(ParticleScriptTest, InstructionsGiveTheirValues) {
  const struct {
    const char* mBody;
    float mFirst;
    float mSecond;
  } kCases[] = {
    {"s:cycle(R(1), C(2.5), C(0), C(1))", 0.5f, 0.0f},
    {"s:cycle(R(1), C(1.25), C(0), C(1))", 0.75f, 0.0f},
    {"s:cycle(R(1), C(1.25), C(1), C(0))", 1.25f, 0.0f},
    {"s:cycle(R(1), C(-0.5), C(0), C(1))", 0.5f, 0.0f},
    {"s:wrap(R(1), C(-0.5), C(0), C(1))", 0.5f, 0.0f},
    {"s:wrap(R(1), C(1), C(0), C(1))", 0.0f, 0.0f},
    {"s:wrap(R(1), C(3.25), C(0), C(1))", 0.25f, 0.0f},
    {"s:wrap(R(1), C(370), C(0), C(360))", 10.0f, 0.0f},
    {"s:norm(R(1), R(2), C(3), C(4))", 0.6f, 0.8f},
    {"s:norm(R(1), R(2), C(0), C(0))", 0.0f, 0.0f},
    {"s:vecAngle(R(1), C(1), C(0)) s:vecAngle(R(2), C(0), C(-1))", 90.0f, 180.0f},
    {"s:cos(R(1), C(3.14159274)) s:angleVec(R(2), R(3), C(180))", -1.0f, -1.0f},
    {"s:add(R(1), C(2), C(3)) s:sub(R(2), C(2), C(3))", 5.0f, -1.0f},
    {"s:mul(R(1), C(2), C(3)) s:div(R(2), C(3), C(2))", 6.0f, 1.5f},
    {"s:sin(R(1), C(0)) s:tan(R(2), C(0))", 0.0f, 0.0f},
    {"s:rand(R(1), C(4), C(4)) s:set(R(2), C(7))", 4.0f, 7.0f},
    {"s:time(R(1)) s:ease(R(2), C(2), C(10), RIRAEaseType.LINEAR)", 0.0f, 2.0f},
    // The destination is read with its old value.
    {"s:set(R(1), C(3)) s:add(R(1), R(1), C(4)) s:mul(R(2), R(1), R(1))", 7.0f, 49.0f},
    // A plain number reads as 0; a packed constant destination drops the result.
    {"s:set(R(1), C(1)) s:add(R(1), R(1), 5) s:set(C(9), C(8)) s:set(R(2), C(1))", 1.0f, 1.0f},
  };
  for (const auto& c : kCases) {
    std::vector<float> registers = RunInit(c.mBody);
    EXPECT_NEAR(registers[4], c.mFirst, 1e-5f) << c.mBody;
    EXPECT_NEAR(registers[5], c.mSecond, 1e-5f) << c.mBody;
  }
}

TEST_F(ParticleScriptTest, RandomDrawsStayInTheirRangeAndRepeatFromASeed) {
  Run("s = S.new() s:rand(R(1), C(2), C(5)) s:randVec(R(2), R(3), C(1), C(3)) st:setInitScript(s)");
  std::vector<float> runs[2];
  for (std::vector<float>& values : runs) {
    Run("math.randomseed(77) sys:reserveParticles(8, 4) for i = 1, 8 do sys:pushParticle() end");
    for (const RIRAParticle* p = System()->GetLiveHead(); p; p = p->mNext) {
      EXPECT_GE(p->mData[4], 2.0f);
      EXPECT_LE(p->mData[4], 5.0f);
      float length = std::sqrt(p->mData[5] * p->mData[5] + p->mData[6] * p->mData[6]);
      EXPECT_GE(length, 1.0f - 1e-5f);
      EXPECT_LE(length, 3.0f + 1e-5f);
      values.insert(values.end(), p->mData + 4, p->mData + 7);
    }
  }
  EXPECT_EQ(runs[0].size(), 24u);
  EXPECT_EQ(runs[0], runs[1]);
  // Scripts draw from the same generator.
  EXPECT_EQ(Eval("(function() math.randomseed(77) local a = {math.random(), math.random(3, 9)} "
                 "math.randomseed(77) return a[1] == math.random() and a[2] == math.random(3, 9) end)()"),
            "true");
}

// The termination cases: ranges that would step forever and registers beyond
// the pending sprite's all end, with a defined result.
TEST_F(ParticleScriptTest, DegenerateOperandsEnd) {
  const struct {
    const char* mBody;
    float mLow;
    float mHigh;
  } kCases[] = {
    {"s:wrap(R(1), C(0.5), C(1), C(0))", 1.0f, 1.0f},     {"s:wrap(R(1), C(5), C(2), C(2))", 2.0f, 2.0f},
    {"s:wrap(R(1), C(3), C(0), C(1/0))", 0.0f, 0.0f},     {"s:wrap(R(1), C(1e30), C(0), C(1))", 0.0f, 0.0f},
    {"s:wrap(R(1), C(-1e30), C(0), C(0.1))", 0.0f, 0.1f}, {"s:wrap(R(1), C(-1e-9), C(0), C(1))", 0.0f, 0.0f},
  };
  for (const auto& c : kCases) {
    std::vector<float> registers = RunInit(c.mBody);
    EXPECT_GE(registers[4], c.mLow) << c.mBody;
    EXPECT_LE(registers[4], c.mHigh) << c.mBody;
    EXPECT_LT(registers[4], c.mHigh == c.mLow ? c.mHigh + 1 : c.mHigh) << c.mBody;
  }
  std::vector<float> registers = RunInit("s:cycle(R(1), C(1), C(2), C(2))");
  EXPECT_TRUE(std::isnan(registers[4]));

  // Sprite register 200 lies outside the pending sprite: writes go nowhere
  // and reads give 0; its neighbours are untouched.
  Run("far = 4 * 2^32 + 200");
  registers = RunInit("s:sprite() s:set(far, C(9)) s:set(R(1), far) s:add(S.SPRITE_X_LOC, far, C(3)) "
                      "s:norm(far, R(2), C(3), C(4)) s:set(R(3), S.SPRITE_IDX)");
  EXPECT_EQ(registers[4], 0.0f);
  EXPECT_EQ(registers[5], 0.0f);
  EXPECT_EQ(registers[6], 1.0f);
  const RIRAParticleSprite* sprite = System()->GetTopSprite();
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->mX, 3.0f);
}

TEST_F(ParticleScriptTest, SpritesTakeOpacityAndGlow) {
  const char* kBody = "s:sprite() s:set(S.SPRITE_RED, C(1)) s:set(S.SPRITE_GREEN, C(0.5)) s:set(S.SPRITE_BLUE, C(0)) "
                      "s:set(S.SPRITE_OPACITY, C(0.5)) s:set(S.SPRITE_GLOW, C(%g)) s:set(S.SPRITE_IDX, C(2.7)) "
                      "s:set(S.SPRITE_ROT, C(30)) s:set(S.SPRITE_X_SCL, C(2))";
  const struct {
    float mGlow;
    float mAlpha;
  } kCases[] = {{1.0f, 0.0f}, {0.0f, 0.5f}};
  for (const auto& c : kCases) {
    char body[512];
    snprintf(body, sizeof(body), kBody, c.mGlow);
    Run("sys:clearSprites()");
    RunInit(body, 3.0f, 4.0f);
    ASSERT_EQ(System()->GetSpriteTop(), 1u);
    const RIRAParticleSprite& sprite = *System()->GetTopSprite();
    EXPECT_EQ(sprite.mRed, 0.5f);
    EXPECT_EQ(sprite.mGreen, 0.25f);
    EXPECT_EQ(sprite.mBlue, 0.0f);
    EXPECT_EQ(sprite.mAlpha, c.mAlpha);
    EXPECT_EQ(sprite.mIndex, 2u);
    EXPECT_EQ(sprite.mX, 3.0f);
    EXPECT_EQ(sprite.mY, 4.0f);
    EXPECT_EQ(sprite.mZRot, 30.0f);
    EXPECT_EQ(sprite.mXScl, 2.0f);
    EXPECT_EQ(sprite.mYScl, 1.0f);
  }
}

TEST_F(ParticleScriptTest, SpriteInstructionsOpenAndPushSprites) {
  // Registers set before the first sprite are lost; a second sprite pushes
  // the first, and the end of the run pushes the last.
  RunInit("s:set(S.SPRITE_RED, C(0)) s:sprite() s:set(S.SPRITE_X_LOC, C(7)) s:add(S.PARTICLE_X, S.PARTICLE_X, C(1)) "
          "s:sprite() s:set(S.SPRITE_IDX, C(-3))",
          1.0f, 2.0f);
  EXPECT_EQ(Sprites(*System()), "7.000 2.000 | 2.000 2.000");
  EXPECT_EQ(System()->GetDrawnSprite(0)->mRed, 1.0f);
  EXPECT_EQ(System()->GetDrawnSprite(1)->mIndex, 0u);

  Run("sys:clearSprites()");
  RunInit("s:set(S.SPRITE_X_LOC, C(7))");
  EXPECT_EQ(System()->GetSpriteTop(), 0u);
}

TEST_F(ParticleScriptTest, RenderScriptsSeeTheStepsTimes) {
  // Term 1 in steps of 0.25: easeDelta adds up to the ease at the age, time
  // is the age after the step, and a packed constant moves x by one a step.
  Run(R"(
    s = S.new()
    s:easeDelta(R(1), C(0), C(8), RIRAEaseType.SMOOTH)
    s:time(R(2))
    s:add(S.PARTICLE_X, S.PARTICLE_X, C(1))
    s:add(S.PARTICLE_Y, S.PARTICLE_Y, S.PARTICLE_X)
    st:setRenderScript(s)
    sys:pushParticle(10, 0)
  )");
  RIRAParticleSystem* system = System();
  const char* kPlaces[] = {"11.000 11.000", "12.000 23.000", "13.000 36.000"};
  for (int i = 0; i < 3; ++i) {
    system->OnUpdate(0.25f);
    float t = 0.25f * static_cast<float>(i + 1);
    const float* registers = system->GetLiveHead()->mData;
    EXPECT_EQ(Live(*system), kPlaces[i]);
    EXPECT_NEAR(registers[4], USInterpolate::Interpolate(USInterpolate::SMOOTH, 0.0f, 8.0f, t), 1e-5f);
    EXPECT_EQ(registers[5], t);
  }
  system->OnUpdate(0.25f);
  EXPECT_TRUE(system->IsIdle());
}

TEST_F(ParticleScriptTest, InstructionsAfterTheFirstCompileChangeNothing) {
  Run("s = S.new() s:set(R(1), C(1)) st:setInitScript(s) s:set(R(1), C(2)) st:setInitScript(s) sys:pushParticle()");
  EXPECT_EQ(System()->GetLiveHead()->mData[4], 1.0f);
  Run("s2 = S.new() s2:sprite()");
  EXPECT_EQ(Bytecode("s2"), (std::vector<uint8_t>{14, 0}));
  Run("s2:sprite()");
  EXPECT_EQ(Bytecode("s2"), (std::vector<uint8_t>{14, 0}));
}

}  // namespace
