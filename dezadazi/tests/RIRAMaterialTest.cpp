// Materials and their values without drawing: modifier weights on a clock the
// test sets, chains and sets, values, render overrides and permutation keys.
#include "GfxTest.h"
#include "RIRAProp.h"
#include "RIRARenderState.h"
#include "RIRAMaterial.h"
#include "RIRATexture.h"

#include <cmath>

namespace {

float sNow = 0.0f;
// Installed as the material clock, so that each weight is read at a time the test chooses.
float TestClock() {
  return sNow;
}

using Material = RIRAMaterial;

class MaterialTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    sNow = 0.0f;
    RIRAMaterial::SetClock(TestClock);
    Run("material = RIRAMaterial.new()");
    lua_getglobal(L(), "material");
    // The test keeps a raw pointer to the object that the Lua global holds, and the global keeps
    // the object alive.
    mMaterial = RIRALuaState(L()).GetLuaObject<RIRAMaterial>(-1, false);
    lua_pop(L(), 1);
  }

  void TearDown() override {
    RIRAMaterial::SetClock(nullptr);
    GfxTest::TearDown();
  }

  // The material colour over a white base, as r, g, b.
  std::vector<float> Color() {
    // Over a white base the result is the modifier colour itself, which keeps the expected values
    // simple.
    USColorVec color = mMaterial->GetColor(USColorVec(1.0f, 1.0f, 1.0f, 1.0f));
    return {color.mR, color.mG, color.mB};
  }

  static RIRAMaterial::ValueModifier Modifier(RIRAMaterial::ModifierSet& set, float fadeIn, float fadeOut,
                                              uint32_t mode, float frequency, float amplitude) {
    // Each modifier built here targets the material colour within the given set.
    RIRAMaterial::ValueModifier modifier(set, RIRAMaterial::ColorName());
    modifier.mFadeIn = fadeIn;
    modifier.mFadeOut = fadeOut;
    modifier.mMode = mode;
    modifier.mFrequency = frequency;
    modifier.mAmplitude = amplitude;
    return modifier;
  }

  RIRAMaterial* mMaterial = nullptr;
};

TEST_F(MaterialTest, WeightsFollowTheClock) {
  RIRAMaterial::ModifierSet set(*mMaterial, USHashedString("set"));
  struct Case {
    const char* mWhat;
    float mFadeIn;
    float mFadeOut;
    uint32_t mMode;
    float mAmplitude;
    float mDeactivateAt;  // < 0: stays active
    float mAt;
    float mWeight;
  };
  // A fade-in of 2 gives weight 0.5 at 1 second. With no fade-out, deactivating drops the weight
  // to 0 at once; a fade-out of 2 from 3 seconds gives 0.5 at 4. A sine of frequency 1 starts at
  // 0.5, peaks at a quarter second and bottoms out at three quarters. With amplitude 2 the weight
  // is held within 0 and 1.
  const Case kCases[] = {
    {"fade-in halfway", 2, 0, Material::ANIMMODE_NONE, 1, -1, 1.0f, 0.5f},
    {"fade-in done", 2, 0, Material::ANIMMODE_NONE, 1, -1, 2.0f, 1.0f},
    {"no fade-out", 0, 0, Material::ANIMMODE_NONE, 1, 3, 3.0f, 0.0f},
    {"fade-out halfway", 0, 2, Material::ANIMMODE_NONE, 1, 3, 4.0f, 0.5f},
    {"sin at 0", 0, 0, Material::ANIMMODE_SIN, 1, -1, 0.0f, 0.5f},
    {"sin at a quarter", 0, 0, Material::ANIMMODE_SIN, 1, -1, 0.25f, 1.0f},
    {"sin at three quarters", 0, 0, Material::ANIMMODE_SIN, 1, -1, 0.75f, 0.0f},
    {"sin of amplitude 2 clamps", 0, 0, Material::ANIMMODE_SIN, 2, -1, 0.1f, 1.0f},
    {"sin of amplitude 2, trough", 0, 0, Material::ANIMMODE_SIN, 2, -1, 0.75f, 0.0f},
  };
  for (const Case& c : kCases) {
    // The clock goes back to 0 before each activation, so every case is timed from its own start.
    sNow = 0.0f;
    RIRAMaterial::ValueModifier modifier = Modifier(set, c.mFadeIn, c.mFadeOut, c.mMode, 1.0f, c.mAmplitude);
    modifier.Activate();
    if (c.mDeactivateAt >= 0.0f) {
      sNow = c.mDeactivateAt;
      modifier.Deactivate();
    }
    sNow = c.mAt;
    EXPECT_NEAR(modifier.GetWeight(), c.mWeight, 1e-5f) << c.mWhat;
  }

  sNow = 0.0f;
  RIRAMaterial::ValueModifier fading = Modifier(set, 0, 2, Material::ANIMMODE_NONE, 1, 1);
  fading.Activate();
  sNow = 1.0f;
  fading.Deactivate();
  sNow = 2.9f;
  EXPECT_FALSE(fading.IsExpired());
  sNow = 3.0f;
  // Deactivated at 1 with a fade-out of 2, the modifier expires at 3 and not before.
  EXPECT_TRUE(fading.IsExpired()) << "two seconds after deactivation";
}

// The flicker stays within its amplitude, a negative frequency included.
TEST_F(MaterialTest, FlickerNeverExceedsItsAmplitude) {
  RIRAMaterial::ModifierSet set(*mMaterial, USHashedString("set"));
  for (float frequency : {3.7f, -3.7f}) {
    RIRAMaterial::ValueModifier modifier = Modifier(set, 0, 0, Material::ANIMMODE_FLICKER, frequency, 0.5f);
    sNow = 0.0f;
    modifier.Activate();
    float highest = 0.0f;
    float lowest = 1.0f;
    // 20000 samples, 0.0137 seconds apart, cover about 274 seconds.
    for (int step = 0; step < 20000; ++step) {
      sNow = step * 0.0137f;
      float weight = modifier.GetWeight();
      EXPECT_GE(weight, 0.0f);
      highest = std::max(highest, weight);
      lowest = std::min(lowest, weight);
    }
    EXPECT_LE(highest, 0.5f) << frequency;
    // Only the bounds are checked for the negative frequency.
    if (frequency > 0.0f) {
      EXPECT_LT(lowest, highest) << "it does flicker";
    }
  }
}

// A removed modifier fades; a cleared set goes at the first rebuild after
// its modifiers have all faded.
TEST_F(MaterialTest, AColourModifierFadesBackAndAClearedSetGoes) {
  // The arguments are name, r, g, b, a, fade-in and fade-out: red at once, fading out over 0.5
  // seconds.
  Run("material:setColorMod('hit', 1, 0, 0, 1, 0, 0.5)");
  EXPECT_EQ(Color(), (std::vector<float>{1, 0, 0}));
  sNow = 1.0f;
  EXPECT_EQ(Color(), (std::vector<float>{1, 0, 0})) << "red until removed";
  Run("material:setColorMod('hit')");
  sNow = 1.25f;
  // Removed at 1.0, so at 1.25 the colour is half way from red to white.
  EXPECT_EQ(Color(), (std::vector<float>{1, 0.5f, 0.5f})) << "halfway back";
  sNow = 1.5f;
  EXPECT_EQ(Color(), (std::vector<float>{1, 1, 1}));
  Run("material:setColorMod('hit', 0, 0, 1, 1, 0, 1)");
  // Setting a name again reuses its set instead of adding one.
  EXPECT_EQ(mMaterial->GetModifierSetCount(), 1u) << "the set is used again";
  EXPECT_EQ(Color(), (std::vector<float>{0, 0, 1}));

  sNow = 2.0f;
  Run("material:clearModifierSet('hit')");
  sNow = 2.5f;
  // The second modifier has a fade-out of 1 second, so half a second after clearing it is half way
  // from blue to white.
  EXPECT_EQ(Color(), (std::vector<float>{0.5f, 0.5f, 1})) << "a cleared set fades out";
  EXPECT_EQ(mMaterial->GetModifierSetCount(), 1u);
  sNow = 3.0f;
  Color();
  // The first rebuild after the fade ends only sees the set expired, and the next one removes it.
  EXPECT_EQ(mMaterial->GetModifierSetCount(), 1u) << "seen expired: gone at the next rebuild";
  Color();
  EXPECT_EQ(mMaterial->GetModifierSetCount(), 0u);
}

TEST_F(MaterialTest, LaterSetsWinAndAFrontSetLoses) {
  Run("material:setColorMod('a', 1, 0, 0, 1) material:setColorMod('b', 0, 1, 0, 1)");
  EXPECT_EQ(Color(), (std::vector<float>{0, 1, 0}));
  // The final false puts set c in front, so the later set b still wins.
  Run("material:setColorMod('c', 0, 0, 1, 1, 0, 0, 0, 1, 1, false)");
  EXPECT_EQ(Color(), (std::vector<float>{0, 1, 0})) << "put in front";
  Run("material:clearModifierSet('b')");
  // Clearing b with no fade-out removes it at once, and a, being later than c, wins.
  EXPECT_EQ(Color(), (std::vector<float>{1, 0, 0}));
}

TEST_F(MaterialTest, ANinthSetIsRefused) {
  // Set i has red i/8, so the eighth set is full red.
  Run("for i = 1, 8 do material:setColorMod('set' .. i, i / 8, 0, 0, 1) end");
  Run("material:setColorMod('ninth', 0, 1, 0, 1)");
  // Eight sets are the most a material takes, so the ninth is dropped.
  EXPECT_EQ(mMaterial->GetModifierSetCount(), 8u);
  EXPECT_EQ(Color(), (std::vector<float>{1, 0, 0})) << "the eighth still wins";
}

TEST_F(MaterialTest, ShaderValuesAreStoredByNameAndType) {
  Run("material:setShaderValue('v', RIRAMaterial.VALUETYPE_VEC3, {1, 2})");
  auto* vec3 = dynamic_cast<RIRAMaterial::USVec3DValue*>(mMaterial->GetValue(USHashedString("v")));
  ASSERT_NE(vec3, nullptr);
  // A vec3 given two numbers fills z with 0.
  EXPECT_EQ(std::vector<float>({vec3->mData.mX, vec3->mData.mY, vec3->mData.mZ}), (std::vector<float>{1, 2, 0}));
  Run("material:setShaderValue('v', RIRAMaterial.VALUETYPE_FLOAT, 3)");
  EXPECT_EQ(mMaterial->GetValue(USHashedString("v"))->mType, RIRAMaterial::VALUETYPE_FLOAT) << "replaced";
  // Leaving out the type and the value removes the value.
  Run("material:setShaderValue('v')");
  EXPECT_EQ(mMaterial->GetValue(USHashedString("v")), nullptr);

  // Leaving out the name clears dynamic slot 2 again, so none remain.
  Run("material:setDynamicShaderValue(2, 'simTime') material:setDynamicShaderValue(2)");
  EXPECT_EQ(mMaterial->GetDynamicValueCount(), 0u);
}

// A texture modifier sharing a float value's name has nothing to blend: the
// value keeps its own.
TEST_F(MaterialTest, AModifierOfTheOtherKindIsPassedOver) {
  Run("material:setShaderValue('f', RIRAMaterial.VALUETYPE_FLOAT, 2) "
      "image = RIRAImage.new() image:init(1, 1) texture = RIRATexture.new() texture:load(image) "
      "material:setShaderValueMod('s', 'f', {8}) material:setColor(1, 1, 1, 1)");
  // The set named "t" is looked up and created if it does not exist.
  RIRAMaterial::ModifierSet* set = mMaterial->GetModifierSet(USHashedString("t"), true, true);
  ASSERT_NE(set, nullptr);
  lua_getglobal(L(), "texture");
  RIRAGfxState* texture = RIRALuaState(L()).GetLuaObject<RIRATexture>(-1, false);
  lua_pop(L(), 1);
  mMaterial->SetTextureModifier(USHashedString("t"), USHashedString("f"), texture, true);
  mMaterial->RebuildModifierChains();
  float value = 2.0f;
  // The chain blends into the value in place, so it turns from 2 into the float modifier's 8.
  RIRAMaterial::BlendChain(mMaterial->GetValue(USHashedString("f"))->mChain, &value, 1);
  EXPECT_EQ(value, 8.0f) << "the value modifier applies, the texture one is skipped";
}

TEST_F(MaterialTest, RenderOverridesClearOneByOne) {
  Run("material:setDepthTest(true) material:setDepthWrite(true)");
  // GetDepthTest returns the override, or the given default when there is none; on maps to
  // GL_LESS.
  EXPECT_EQ(mMaterial->GetDepthTest(0), static_cast<uint32_t>(GL_LESS)) << "a depth function GL takes";
  Run("material:setDepthWrite()");
  // Clearing depth write leaves the depth test override in place.
  EXPECT_FALSE(mMaterial->GetDepthWrite(false));
  EXPECT_EQ(mMaterial->GetDepthTest(0), static_cast<uint32_t>(GL_LESS));
  Run("material:setDepthTest(false)");
  // A depth test that is off returns 0 whatever the default.
  EXPECT_EQ(mMaterial->GetDepthTest(GL_GEQUAL), 0u) << "off tests nothing";
  Run("material:setDepthTest()");
  EXPECT_EQ(mMaterial->GetDepthTest(GL_GEQUAL), static_cast<uint32_t>(GL_GEQUAL));
}

// A prop with a material takes the material's depth switch as a depth
// function GL accepts, over the prop's own.
TEST_F(MaterialTest, ThePropHandsTheDepthSwitchToGLAsAFunction) {
  Run("material:setShader(RIRAShaderMgr.getShader(RIRAShaderMgr.LINE_SHADER)) material:setDepthTest(true)"
      "prop = RIRAProp.new() prop:setDeck(RIRAMesh.new()) prop:setMaterial(material)"
      "prop:setDepthTest(RIRAProp.DEPTH_TEST_GREATER)");
  lua_getglobal(L(), "prop");
  RIRAProp* prop = RIRALuaState(L()).GetLuaObject<RIRAProp>(-1, false);
  lua_pop(L(), 1);
  prop->Render();
  RIRARenderState::ApplyState();
  // mGL.Take returns the recorded calls of one GL function. The material's on switch replaces the
  // prop's GREATER with GL_LESS.
  EXPECT_EQ(mGL.Take("DepthFunc"), std::vector<std::string>{GLRecorder::Call("DepthFunc", GL_LESS)});
  Run("material:setDepthTest(false)");
  prop->Render();
  RIRARenderState::ApplyState();
  // A material with the depth test off disables the GL depth test.
  EXPECT_EQ(mGL.Take("Disable"), std::vector<std::string>{GLRecorder::Call("Disable", GL_DEPTH_TEST)});
  Run("prop:setMaterial(nil)");
  prop->Render();
  RIRARenderState::ApplyState();
  // Without a material, the prop's own GREATER function is used.
  EXPECT_EQ(mGL.Take("DepthFunc"), std::vector<std::string>{GLRecorder::Call("DepthFunc", GL_GREATER)});
}

}  // namespace
