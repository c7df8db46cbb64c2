// Reflection layers drawn on a GL recorder: which props each pass draws, with
// which flags, and that the layers and props are left as they were.
#include "GLRecorder.h"
#include "GameDataTest.h"
#include "KXReflectionLayer.h"
#include "RIRAGfxDevice.h"
#include "RIRANodeMgr.h"
#include "RIRAPartition.h"

#include <vector>

namespace {

// A prop everywhere that writes down how it was drawn.
class SpyProp : public virtual RIRAProp {
  RIRA_LUA_FACTORY(SpyProp)

 public:
  struct Seen {
    SpyProp* mProp;
    uint32_t mFlags;
    // The owner of the prop's layer and the watched layer's partition, at the draw.
    RIRAProp* mLayerOwner;
    RIRAPartition* mPartition;
    bool operator==(const Seen& other) const {
      return mProp == other.mProp && mFlags == other.mFlags && mLayerOwner == other.mLayerOwner &&
             mPartition == other.mPartition;
    }
  };

  SpyProp() {
    RTTI_BEGIN(SpyProp)
      RTTI_EXTEND(RIRAProp)
    RTTI_END
    // What a layer gathers; a deck would give it.
    SetQueryMask(1);
  }
  uint32_t GetPropBounds(USBox& bounds) override {
    bounds.Init(-1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 0.0f);
    return BOUNDS_GLOBAL;
  }
  void Draw(int32_t) override {
    RIRAProp* layer = GetOwner();
    sSeen.push_back({this, GetFlags(), layer ? layer->GetOwner() : nullptr, sWatched->GetPartition()});
  }

  static std::vector<Seen> sSeen;
  static RIRALayer* sWatched;
};

std::vector<SpyProp::Seen> SpyProp::sSeen;
RIRALayer* SpyProp::sWatched = nullptr;

class KXReflectionLayerTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    RIRAGfxDevice::Get()->DetectGfxContext();
    RIRAGfxDevice::Get()->SetBufferSize(64, 64);
    SpyProp::LuaClass::Get()->Register();
    SpyProp::sSeen.clear();
    // parent holds src; refl reflects src, a layer sharing its own partition,
    // itself and an empty slot.
    Run(R"(
      viewport = RIRAViewport.new() viewport:setSize(64, 64) viewport:setScale(64, 64)
      parent = RIRALayer.new() src = RIRALayer.new() parent:insertProp(src)
      refl = KXReflectionLayer.new() refl:setViewport(viewport)
      shiny = SpyProp.new() shiny:setBillboard(true) src:insertProp(shiny)
      dull = SpyProp.new() src:insertProp(dull)
      own = SpyProp.new() refl:insertProp(own)
      sibling = RIRALayer.new() sibling:setPartition(refl:getPartition())
    )");
    mRefl = Global<KXReflectionLayer>("refl");
    SpyProp::sWatched = mRefl;
    for (const char* name : {"shiny", "own"}) Global<RIRAProp>(name)->SetFlag(RIRAProp::FLAGS_REFLECTABLE, true);
  }

  template <typename T>
  T* Global(const char* name) {
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  std::vector<SpyProp::Seen> Frame() {
    RIRANodeMgr::Get()->Update();
    SpyProp::sSeen.clear();
    mRefl->Render();
    return SpyProp::sSeen;
  }

  SpyProp::Seen Seen(const char* prop, uint32_t flags, const char* layerOwner, RIRAPartition* partition) {
    return {Global<SpyProp>(prop), flags, layerOwner ? Global<RIRAProp>(layerOwner) : nullptr, partition};
  }

  GLRecorder mGL;
  KXReflectionLayer* mRefl = nullptr;
};

constexpr uint32_t kShown = RIRAProp::FLAGS_VISIBLE | RIRAProp::FLAGS_REFLECTABLE;

TEST_F(KXReflectionLayerTest, SourcesDrawTheirReflectablePropsFlaggedThenTheLayerItsOwn) {
  Run("refl:reserveSourceLayers(5) refl:setSourceLayer(1, src) refl:setSourceLayer(2, sibling)"
      "refl:setSourceLayer(4, refl) refl:setSourceLayer(5, parent) parent:insertProp(refl)");
  RIRAPartition* own = mRefl->GetPartition();
  RIRAPartition* theirs = Global<RIRALayer>("src")->GetPartition();
  uint32_t shinyFlags = Global<RIRAProp>("shiny")->GetFlags();
  ASSERT_EQ(shinyFlags, kShown | RIRAProp::FLAGS_BILLBOARD);

  std::vector<SpyProp::Seen> expected = {
    Seen("shiny", shinyFlags | RIRAProp::FLAGS_REFLECTION, "refl", theirs),
    // The sibling shares the partition: no swap; its props' layer is this one.
    Seen("own", kShown | RIRAProp::FLAGS_REFLECTION, "parent", own),
    // Itself and its owner are left out: either would become its own owner.
    Seen("own", kShown, "parent", own),
  };
  EXPECT_EQ(Frame(), expected);

  EXPECT_EQ(Global<RIRAProp>("shiny")->GetFlags(), shinyFlags);
  EXPECT_EQ(Global<RIRAProp>("own")->GetFlags(), kShown);
  EXPECT_EQ(mRefl->GetPartition(), own);
  EXPECT_EQ(Global<RIRALayer>("src")->GetPartition(), theirs);
  EXPECT_EQ(Global<RIRALayer>("src")->GetOwner(), Global<RIRAProp>("parent"));
  EXPECT_EQ(Global<RIRALayer>("sibling")->GetOwner(), nullptr);
  EXPECT_EQ(mRefl->GetOwner(), Global<RIRAProp>("parent"));
}

TEST_F(KXReflectionLayerTest, WithoutSourcesOrWithACollectedOneItDrawsLikeALayer) {
  std::vector<SpyProp::Seen> plain = {Seen("own", kShown, nullptr, mRefl->GetPartition())};
  EXPECT_EQ(Frame(), plain);

  Run("refl:reserveSourceLayers(1) refl:setSourceLayer(1, RIRALayer.new()) collectgarbage() collectgarbage()");
  EXPECT_EQ(Frame(), plain);
  EXPECT_EQ(mRefl->GetSourceLayer(0), nullptr);
}

// The partition this layer made is held only by it: swapping it out for a pass must not free it.
TEST_F(KXReflectionLayerTest, ItsOnlyPartitionOutlivesThePass) {
  Run("refl:reserveSourceLayers(1) refl:setSourceLayer(1, src) sibling = nil collectgarbage() collectgarbage()");
  RIRAPartition* own = mRefl->GetPartition();
  ASSERT_EQ(own->GetRefCount(), 1u);
  Frame();
  EXPECT_EQ(Frame().back(), Seen("own", kShown, nullptr, own));
  EXPECT_EQ(mRefl->GetPartition(), own);
  EXPECT_EQ(own->GetRefCount(), 1u);
}

TEST_F(KXReflectionLayerTest, SlotsAreSetOnlyWithinTheReservedRange) {
  struct Case {
    const char* call;
    const char* slots;
  } cases[] = {
    {"refl:setSourceLayer(1, src)", "src -"},
    {"refl:setSourceLayer(0, src)", "- -"},
    {"refl:setSourceLayer(3, src)", "- -"},
    {"refl:setSourceLayer(-1, src)", "- -"},
    {"refl:setSourceLayer(4294967297, src)", "- -"},
    {"refl:setSourceLayer(2, src) refl:setSourceLayer(2, dull)", "- -"},
    {"refl:setSourceLayer(2, src) refl:setSourceLayer(2)", "- src"},
    {"refl:setSourceLayer(1, src) refl:reserveSourceLayers(2)", "- -"},
    {"refl:setSourceLayer(1, src) refl:reserveSourceLayers(0)", ""},
  };
  for (const Case& c : cases) {
    Run("refl:reserveSourceLayers(2)");
    Run(c.call);
    std::string slots;
    for (uint32_t i = 0; i < mRefl->GetSourceLayerCount(); ++i) {
      RIRALayer* layer = mRefl->GetSourceLayer(i);
      slots += std::string(i ? " " : "") + (layer == Global<RIRALayer>("src") ? "src" : layer ? "?" : "-");
    }
    EXPECT_EQ(slots, c.slots) << c.call;
  }
}

}  // namespace
