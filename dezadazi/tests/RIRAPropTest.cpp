// Props: the objects they hold by reference, and the frame a surface sampler
// takes from them.
#include "EngineTest.h"
#include "RIRANodeMgr.h"
#include "RIRAProp.h"
#include "RIRATransform.h"
#include "USSurfaceSampler2D.h"

#include <functional>
#include <memory>
#include <string>

namespace {

class PropTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Run("prop = RIRAProp.new()");
    lua_getglobal(L(), "prop");
    mProp = RIRALuaState(L()).GetLuaObject<RIRAProp>(-1, false);
    lua_pop(L(), 1);
  }

  RIRAProp* mProp = nullptr;
};

const void* Parent(RIRAProp& prop) {
  RIRADepLink* link = prop.FindAttrLink(RIRATransform::AttrID(RIRATransform::INHERIT_TRANSFORM));
  return link ? link->mSourceNode : nullptr;
}

// nil clears a reference; an object of another class, or no object at all,
// leaves it as it was.
TEST_F(PropTest, ObjectArgumentsOfAnotherClassLeaveTheReference) {
  const struct {
    const char* setter;
    const char* object;
    std::function<const void*(RIRAProp&)> held;
  } cases[] = {
    {"setDeck", "RIRAGfxQuad2D.new()", [](RIRAProp& p) { return p.GetDeck(); }},
    {"setParent", "RIRATransform.new()", Parent},
    {"setUVTransform", "RIRATransform.new()", [](RIRAProp& p) { return p.GetUVTransform(); }},
    {"setShader", "RIRAShader.new()", [](RIRAProp& p) { return p.GetShader(); }},
    {"setRemapper", "RIRADeckRemapper.new()", [](RIRAProp& p) { return p.GetRemapper(); }},
    {"setScissorRect", "RIRAScissorRect.new()", [](RIRAProp& p) { return p.GetScissorRect(); }},
    {"setMaterial", "RIRAMaterial.new()", [](RIRAProp& p) { return p.GetMaterial(); }},
  };
  Run("image = RIRAImage.new()");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter);
    const std::string call = std::string("prop:") + c.setter;
    Run("held = " + std::string(c.object) + " " + call + "(held)");
    const void* held = c.held(*mProp);
    ASSERT_NE(held, nullptr);
    for (const char* other : {"image", "{ _UserData = image }", "7", "'held'"}) {
      Run(call + "(" + other + ")");
      EXPECT_EQ(c.held(*mProp), held) << other;
    }
    Run(call + "(nil)");
    EXPECT_EQ(c.held(*mProp), nullptr);
  }
}

// The node it holds may have changed without telling the prop: given again,
// it still brings the prop's update.
TEST_F(PropTest, TheNodeLinkItHoldsGivenAgainSchedulesTheProp) {
  const struct {
    const char* setter;
    const char* object;
  } cases[] = {
    {"setRemapper", "RIRADeckRemapper.new()"},
    {"setShader", "RIRAShader.new()"},
    {"setUVTransform", "RIRATransform.new()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter);
    const std::string call = std::string("prop:") + c.setter + "(held)";
    Run("held = " + std::string(c.object) + " " + call);
    RIRANodeMgr::Get()->Update();
    ASSERT_EQ(mProp->GetState(), RIRANode::STATE_IDLE);
    Run(call);
    EXPECT_EQ(mProp->GetState(), RIRANode::STATE_SCHEDULED);
  }
}

TEST_F(PropTest, AWrongDeckKeepsTheQueryMask) {
  EXPECT_EQ(mProp->GetQueryMask(), 0xffffffffu) << "a new prop is found by every query";
  Run("prop:setDeck(RIRAGfxQuad2D.new())");
  const uint32_t mask = mProp->GetQueryMask();
  Run("prop:setDeck(RIRAImage.new())");
  EXPECT_EQ(mProp->GetQueryMask(), mask);
  Run("prop:setDeck(nil)");
  EXPECT_EQ(mProp->GetQueryMask(), 0u);
}

// The sampler's local part is the prop's model space: its world rectangle
// seen from a prop moved 10 to the right and doubled in size.
TEST_F(PropTest, ASamplerTakesThePropsFrameOnlyWithADeck) {
  Run("prop:setLoc(10, 0) prop:setScl(2, 2) prop:forceUpdate()");
  // Its 256 edges are better kept off the stack.
  auto owned = std::make_unique<USSurfaceSampler2D>();
  USSurfaceSampler2D& sampler = *owned;
  USAffine3D identity;
  identity.Ident();
  sampler.Init(identity, {10.0f, 14.0f, 0.0f, 2.0f});
  sampler.SetTransform(nullptr);
  mProp->GatherSurfaces(sampler);
  EXPECT_EQ(sampler.GetLocalRect().mXMin, 10.0f) << "no deck, no frame";

  Run("prop:setDeck(RIRAGfxQuad2D.new())");
  mProp->GatherSurfaces(sampler);
  const USRect local = sampler.GetLocalRect();
  EXPECT_FLOAT_EQ(local.mXMin, 0.0f);
  EXPECT_FLOAT_EQ(local.mXMax, 2.0f);
  EXPECT_FLOAT_EQ(local.mYMin, 0.0f);
  EXPECT_FLOAT_EQ(local.mYMax, 1.0f);
  EXPECT_EQ(sampler.GetEdgeCount(), 0u);
}

}  // namespace
