/*
 * Loads particle-designer .pex files through RIRAParticlePexPlugin and checks what the plugin
 * reads, and how it moves and draws particles once set on a state. Each test gets its own
 * temporary folder, named from the random seed and the test name and removed in TearDown. Write
 * wraps elements in a root element and saves them there, and the Lua load helper puts the plugin
 * in the global p. RunOnSystem must follow a load, since it reserves p:getSize() user registers
 * per particle and attaches p to a state of term 2.
 */
#include "ParticleTest.h"
#include "RIRAParticlePexPlugin.h"

#include <locale.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Writes particle-designer files into a fresh folder; `load(name)` loads one
// of them into the global `p`.
class ParticlePexPluginTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // The seed and the test name keep the folders of different tests and runs apart, so files
    // written by one test never reach another.
    mFolder = std::filesystem::temp_directory_path() /
              ("pex-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mFolder);
    // The folder path ends in a slash so load can append a bare file name.
    Run("folder = '" + mFolder.string() + "/' function load(name) p = RIRAParticlePexPlugin.load(folder .. name) end");
  }

  void TearDown() override {
    std::filesystem::remove_all(mFolder);
    ParticleTest::TearDown();
  }

  // The root name is a parameter so a test can write a document whose root the plugin does not
  // read.
  void Write(const std::string& name, const std::string& elements, const std::string& root = "particleEmitterConfig") {
    std::ofstream(mFolder / name) << "<?xml version=\"1.0\"?>\n<" << root << ">\n" << elements << "</" << root << ">\n";
  }

  // A system whose one state of term 2 runs `p` over particles with enough
  // user registers.
  void RunOnSystem() {
    Run(R"(
      sys = RIRAParticleSystem.new()
      sys:setDeck(RecordingDeck.new())
      sys:reserveParticles(4, p:getSize())
      sys:reserveSprites(4)
      sys:reserveStates(1)
      st = RIRAParticleState.new()
      st:setTerm(2)
      st:setPlugin(p)
      sys:setState(1, st)
    )");
  }

  std::filesystem::path mFolder;
};

TEST_F(ParticlePexPluginTest, EmissionIsDerivedFromLifespanAndMaximum) {
  // Emission divided by frequency equals maximum divided by lifespan: 100 / 2 = 50 = 3 / 0.060,
  // and 10 / 2 = 5 = 1 / 0.200.
  const struct {
    const char* mMax;
    const char* mLifespan;
    const char* mEmission;
  } kCases[] = {
    {"100", "2", "3 0.060"},
    {"10", "2", "1 0.200"},
    // No particles emit nothing; a lifespan of 0 emits the whole maximum.
    {"0", "2", "0 0.000"},
    {"10", "0", "10 0.000"},
    {"0", "0", "0 0.000"},
    {"10", "-1", "10 0.000"},
    {"4000000000", "0.000000001", "4294967295 0.000"},
  };
  // A negative lifespan behaves like 0. With a lifespan of 1e-9, the emission of 4e9 particles
  // stops at 4294967295, the largest 32-bit unsigned value.
  for (const auto& c : kCases) {
    Write("e.pex",
          std::string("<maxParticles value=\"") + c.mMax + "\"/><particleLifeSpan value=\"" + c.mLifespan + "\"/>");
    Run("load('e.pex')");
    EXPECT_EQ(Eval("p:getEmission() .. ' ' .. string.format('%.3f', p:getFrequency())"), c.mEmission)
      << c.mMax << " " << c.mLifespan;
  }
}

TEST_F(ParticlePexPluginTest, GettersHandOnTheFilesSettings) {
  Write("e.pex", R"(
    <particleLifeSpan value="1"/>
    <particleLifespanVariance value="2"/>
    <sourcePositionVariance x="20" y="10"/>
    <blendFuncSource value="770"/>
    <blendFuncDestination value="1"/>
    <duration value="-1.5"/>
    <maxParticles value="  +12"/>
    <texture name="spark.png" data="ignored"/>
  )");
  Run("load('e.pex')");
  // A lifespan of 1 with variance 2 spans -1 to 3, and the low end reads 0.
  EXPECT_EQ(Values("p:getLifespan()"), "0.000 3.000");
  // The rectangle runs from minus to plus the position variance on each axis.
  EXPECT_EQ(Values("p:getRect()"), "-20.000 -10.000 20.000 10.000");
  EXPECT_EQ(Values("p:getBlendMode()"), "770.000 1.000");
  // A negative duration is passed on as written.
  EXPECT_EQ(Values("p:getDuration()"), "-1.500");
  // Leading blanks and a plus sign are accepted in the number.
  EXPECT_EQ(Eval("p:getMaxParticles()"), "12");
  // Only the name attribute is kept; data is not read.
  EXPECT_EQ(Eval("p:getTextureName()"), "spark.png");
  // The lifespan's variance takes a register; start and motion take four.
  EXPECT_EQ(Eval("p:getSize()"), "5");

  // What a file lacks starts at 0.
  Write("bare.pex", "<maxParticles value=\"4\"/>");
  Run("load('bare.pex')");
  EXPECT_EQ(Values("p:getLifespan()"), "0.000 0.000");
  EXPECT_EQ(Values("p:getRect()"), "0.000 0.000 0.000 0.000");
  EXPECT_EQ(Eval("p:getTextureName()"), "");
  // With no variances, only the four start and motion registers remain.
  EXPECT_EQ(Eval("p:getSize()"), "4");
}

TEST_F(ParticlePexPluginTest, VariancesTakeRegistersInDocumentOrder) {
  // Names match exactly: the wrong-case variances are passed over.
  Write("e.pex", R"(
    <startColor red="0.2" green="0.4" blue="0.6" alpha="0.1"/>
    <startColorVariance red="0.1" green="0" blue="0" alpha="0"/>
    <particleLifeSpanVariance value="3"/>
    <finishParticleSizeVariance value="3"/>
    <emptyElement/>
    <speed value="10"/>
    <speedVariance value="2"/>
    <angleVariance/>
    <unknownElement value="7"/>
  )");
  Run("load('e.pex')");
  // The colour variance and speedVariance each take one register ahead of the four start and
  // motion registers. The wrong-case variances and the valueless angleVariance take none.
  EXPECT_EQ(Eval("p:getSize()"), "6");
  RunOnSystem();
  for (int i = 0; i < 4; ++i) Run("sys:pushParticle(3, 4, 1, 0)");
  for (const RIRAParticle* particle = System()->GetLiveHead(); particle; particle = particle->mNext) {
    const float* user = particle->UserData();
    // user[0] is red drawn from 0.2 plus or minus 0.1, user[1] is the speed 10 plus or minus 2,
    // and user[2] and user[3] are the pushed start x and y.
    EXPECT_GE(user[0], 0.1f);
    EXPECT_LE(user[0], 0.3f);
    EXPECT_GE(user[1], 8.0f);
    EXPECT_LE(user[1], 12.0f);
    EXPECT_EQ(user[2], 3.0f);
    EXPECT_EQ(user[3], 4.0f);
    EXPECT_FLOAT_EQ(user[4], user[1]);
    EXPECT_NEAR(user[5], 0.0f, 1e-5f);
    // The velocity registers hold the unit direction.
    EXPECT_FLOAT_EQ(particle->mData[2], 1.0f);
  }
}

TEST_F(ParticlePexPluginTest, ColourDrawsClampAtZero) {
  Write("e.pex", R"(<startColorVariance red="0" green="0" blue="0" alpha="0.5"/>
                    <startColor red="1" green="1" blue="1" alpha="0.1"/>)");
  Run("load('e.pex')");
  RunOnSystem();
  float low = 1.0f;
  float high = 0.0f;
  // An alpha of 0.1 with variance 0.5 spans -0.4 to 0.6; the bounds below expect the low side
  // clamped at 0 and the high side passing 0.5.
  for (int i = 0; i < 200; ++i) {
    Run("sys:pushParticle()");
    float alpha = 0.0f;
    // alpha ends as the register of whichever particle comes last in the live list.
    for (const RIRAParticle* p = System()->GetLiveHead(); p; p = p->mNext) alpha = p->UserData()[0];
    low = std::min(low, alpha);
    high = std::max(high, alpha);
  }
  EXPECT_GE(low, 0.0f);
  EXPECT_LT(low, 0.1f);
  EXPECT_GT(high, 0.5f);
  EXPECT_LE(high, 0.6f);
}

TEST_F(ParticlePexPluginTest, GravityModeFliesAndFades) {
  // The state's own step moves the particle by the unit direction first.
  Write("e.pex", R"(
    <emitterType value="0"/>
    <speed value="10"/>
    <gravity x="0" y="-10"/>
    <startColor red="1" green="0" blue="0" alpha="1"/>
    <finishColor red="0" green="0" blue="1" alpha="0"/>
    <startParticleSize value="4"/>
    <finishParticleSize value="4"/>
    <rotationStart value="0"/>
    <rotationEnd value="90"/>
  )");
  Run("load('e.pex')");
  RunOnSystem();
  Run("sys:pushParticle(0, 0, 1, 0)");
  RIRAParticleSystem& system = *System();
  // One second is half of term 2, so colour, size and rotation sit halfway between their start and
  // finish values.
  system.OnUpdate(1.0f);
  ASSERT_EQ(system.GetSpriteTop(), 1u);
  const RIRAParticleSprite& sprite = *system.GetTopSprite();
  // x is 11: 1 from the state's own step along the unit direction, plus 10 from the speed over one
  // second.
  EXPECT_EQ(Sprites(system), "11.000 -10.000");
  // Red going from 1 to 0, blue from 0 to 1 and alpha from 1 to 0 each meet at 0.5.
  EXPECT_EQ(Fixed(sprite.mRed) + " " + Fixed(sprite.mBlue) + " " + Fixed(sprite.mAlpha), "0.500 0.500 0.500");
  EXPECT_EQ(sprite.mXScl, 4.0f);
  EXPECT_EQ(sprite.mYScl, 4.0f);
  // A rotation from 0 to 90 is at 45 halfway through.
  EXPECT_EQ(sprite.mZRot, 45.0f);
  EXPECT_EQ(sprite.mIndex, 1u);
}

TEST_F(ParticlePexPluginTest, RadialModeCirclesItsStart) {
  Write("e.pex", R"(
    <emitterType value="1"/>
    <rotatePerSecond value="90"/>
    <minRadius value="0"/>
    <maxRadius value="100"/>
    <angle value="0"/>
  )");
  Run("load('e.pex')");
  RunOnSystem();
  Run("sys:pushParticle(5, 5)");
  RIRAParticleSystem& system = *System();
  // The particle starts at maxRadius 100 from its push point, at angle 0.
  EXPECT_EQ(Live(system), "105.000 5.000");
  system.OnUpdate(1.0f);
  // At age 1 the radius has shrunk halfway to 50 and the angle has turned 90 degrees, which puts
  // the sprite 50 below the start on y.
  EXPECT_EQ(Sprites(system), "5.000 -45.000");
  system.OnUpdate(0.5f);
  // At three quarters of the term: 135 degrees, radius 25.
  EXPECT_EQ(Sprites(system), "22.678 -12.678");
}

TEST_F(ParticlePexPluginTest, FilesThatCannotBeReadGiveNothingOrAnIdlePlugin) {
  // A missing file and non-string or absent arguments give no values at all.
  EXPECT_EQ(Eval("select('#', RIRAParticlePexPlugin.load(folder .. 'missing.pex'))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAParticlePexPlugin.load(12))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAParticlePexPlugin.load())"), "0");
  EXPECT_EQ(Eval("select('#', RIRAParticlePexPlugin.load({}))"), "0");

  // A broken document, the root name that is left unread and a plugin made
  // by new have no registers: on a state they draw nothing.
  std::ofstream(mFolder / "broken.pex") << "<particleEmitterConfig><speed value=\"1\">";
  // The root name is misspelled, so the speed elements inside it are not read.
  Write("unread.pex", "<speed value=\"1\"/><speedVariance value=\"1\"/>", "patricleEmitterConfig");
  for (const char* make : {"load('broken.pex')", "load('unread.pex')", "p = RIRAParticlePexPlugin.new()"}) {
    Run(make);
    EXPECT_EQ(Eval("p:getClassName()"), "RIRAParticlePexPlugin") << make;
    EXPECT_EQ(Eval("p:getSize()"), "0") << make;
    RunOnSystem();
    Run("sys:pushParticle(1, 2, 3, 4)");
    System()->OnUpdate(0.5f);
    EXPECT_EQ(System()->GetSpriteTop(), 0u) << make;
    // With no registers, only the state's own step moves the particle: x = 1 + 3 * 0.5 = 2.5 and y
    // = 2 + 4 * 0.5 = 4.
    EXPECT_EQ(Live(*System(), 4), "2.500 4.000 3.000 4.000") << make;
  }
}

// A locale whose decimal point is a comma, made with the C library's own
// locale compiler into the test's folder.
TEST_F(ParticlePexPluginTest, NumbersReadTheSameInAnyLocale) {
  std::ofstream(mFolder / "comma") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"\"\ngrouping -1\n"
                                      "END LC_NUMERIC\n";
  // Compiles a numeric locale with a comma decimal point into the test folder; LOCPATH points the
  // C library at it.
  std::string command = "localedef -c -i '" + (mFolder / "comma").string() + "' -f ANSI_X3.4-1968 '" +
                        (mFolder / "xx_XX").string() + "' >/dev/null 2>&1";
  std::system(command.c_str());
  setenv("LOCPATH", mFolder.c_str(), 1);
  // The locale counts as made only if atof then stops at the dot and reads "0.5" as 0.
  bool comma = setlocale(LC_NUMERIC, "xx_XX") && std::atof("0.5") == 0.0;
  if (comma) {
    Write("e.pex", "<particleLifeSpan value=\"0.5\"/><particleLifespanVariance value=\"0.25\"/>");
    Run("load('e.pex')");
  }
  // The C locale is restored before any assertion can end the test, so later tests read numbers
  // normally.
  setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma could be made";
  // The range 0.25 to 0.75 comes from 0.5 plus or minus 0.25, which holds only if the file's dots
  // were read as decimal points under the comma locale.
  EXPECT_EQ(Values("p:getLifespan()"), "0.250 0.750");
}

TEST_F(ParticlePexPluginTest, APluginWithMoreRegistersThanTheParticlesIsRefused) {
  Write("e.pex", R"(<speed value="1"/><speedVariance value="1"/><angleVariance value="5"/>)");
  Run("load('e.pex')");
  EXPECT_EQ(Eval("p:getSize()"), "6");
  RunOnSystem();
  // Five user registers are fewer than the plugin's six, so setState is refused and the state set
  // by RunOnSystem stays in slot 1.
  Run("sys:reserveParticles(4, 5) sys:setState(1, st)");
  EXPECT_EQ(Eval("select('#', sys:getState(1))"), "1");
  // reserveStates empties the slots, so after the same refusal slot 1 holds nothing.
  Run("sys:reserveStates(1) sys:setState(1, st)");
  EXPECT_EQ(Eval("select('#', sys:getState(1))"), "0");
}

}  // namespace
