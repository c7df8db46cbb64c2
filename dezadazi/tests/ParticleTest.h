#ifndef PARTICLETEST_H
#define PARTICLETEST_H

#include "RIRADeck.h"
#include "RIRAGfxDevice.h"
#include "RIRAParticleSystem.h"
#include "SceneTest.h"
#include "USFloat.h"

#include <string>
#include <vector>

// A deck whose every item spans a box a test sets, and which writes down
// each item it is asked to draw with the world transform and pen colour of
// that moment.
class RecordingDeck : public virtual RIRADeck {
  RIRA_LUA_FACTORY(RecordingDeck)

 public:
  struct DrawnItem {
    uint32_t mIndex;
    USMatrix4x4 mWorld;
    USColorVec mColor;
  };

  RecordingDeck() {
    RTTI_BEGIN(RecordingDeck)
      RTTI_EXTEND(RIRADeck)
    RTTI_END
    mItem.Init(-0.5f, 0.5f, 0.5f, -0.5f, 0.0f, 0.0f);
  }

  USBox ComputeMaxBounds() override { return mItem; }
  USBox GetItemBounds(uint32_t) override { return mItem; }
  void DrawIndex(uint32_t index, float, float, float, float, float, float) override {
    RIRAGfxDevice* device = RIRAGfxDevice::Get();
    mDrawn.push_back({index, device->GetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM), device->GetPenColor()});
  }

  USBox mItem;
  std::vector<DrawnItem> mDrawn;
};

// Scripts build systems in Lua; the tests read what a system holds through
// its C++ side. Every test starts from the same seed.
class ParticleTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    RecordingDeck::LuaClass::Get()->Register();
    USFloat::SeedRand(1);
  }

  template <typename T>
  static T* Global(const char* name) {
    RIRALuaState state(L());
    lua_getglobal(state, name);
    T* object = state.GetLuaObject<T>(-1, false);
    lua_pop(state, 1);
    return object;
  }

  static RIRAParticleSystem* System(const char* name = "sys") { return Global<RIRAParticleSystem>(name); }

  // The registers of the live particles, oldest first, as "x y" pairs
  // rounded to three places.
  static std::string Live(RIRAParticleSystem& system, uint32_t registers = 2) {
    std::string text;
    for (const RIRAParticle* p = system.GetLiveHead(); p; p = p->mNext) {
      if (!text.empty()) text += " | ";
      for (uint32_t i = 0; i < registers; ++i) text += (i ? " " : "") + Fixed(p->mData[i]);
    }
    return text;
  }

  // The sprites in drawing order as "x y" pairs, rounded to three places.
  static std::string Sprites(RIRAParticleSystem& system) {
    std::string text;
    for (uint32_t i = 0; const RIRAParticleSprite* s = system.GetDrawnSprite(i); ++i) {
      text += (i ? " | " : "") + Fixed(s->mX) + " " + Fixed(s->mY);
    }
    return text;
  }

  static std::string Fixed(float value) {
    char text[32];
    snprintf(text, sizeof(text), "%.3f", value);
    return std::string(text) == "-0.000" ? "0.000" : text;
  }
};

#endif
