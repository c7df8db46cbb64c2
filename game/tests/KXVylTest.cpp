/*
 * Tests the fullscreen mode list held by the KXVyl singleton and the Lua functions it exposes. One
 * group checks which mode stays current when a new list arrives or a size is selected. Others
 * cover reading the list through a host callback, finding a smaller mode, and the debug mip level.
 * The band tests build vertex and index buffers in Lua, fill them, and read them back as plain
 * arrays. Each test gets a fresh context, deleted afterwards.
 */
#include "AKU.h"
#include "KXVyl.h"
#include "RIRAIndexBuffer.h"
#include "RIRALuaRuntime.h"
#include "RIRATextureBase.h"
#include "RIRAVertexBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

KXDisplayMode Mode(uint16_t width, uint16_t height, uint8_t desktop = 0) {
  KXDisplayMode mode;
  mode.mWidth = width;
  mode.mHeight = height;
  mode.mDesktop = desktop;
  return mode;
}

class KXVylTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mContext = CreateContext();
    mVyl = KXVyl::Affirm();
    Register<KXVyl>();
  }
  void TearDown() override { AKUDeleteContext(mContext); }
  void SetModes(const std::vector<KXDisplayMode>& modes) {
    mVyl->SetFullscreenDisplayModes(modes.data(), static_cast<uint32_t>(modes.size()));
  }
  KXDisplayMode Current() const {
    KXDisplayMode mode;
    mVyl->GetCurrentFullscreenDisplayMode(mode);
    return mode;
  }

  int mContext = 0;
  KXVyl* mVyl = nullptr;
};

TEST_F(KXVylTest, SelectionSurvivesANewListOrFallsBackToTheLastDesktopMode) {
  SetModes({Mode(800, 600), Mode(1280, 720), Mode(1920, 1080, 1)});
  // With nothing selected, the desktop-flagged mode becomes current.
  EXPECT_EQ(Current().mWidth, 1920);
  mVyl->SelectFullscreenDisplayMode(1280, 720);
  SetModes({Mode(1280, 720), Mode(1600, 900, 1)});
  // The selected 1280 x 720 is still in the new list, so it stays current.
  EXPECT_EQ(Current().mWidth, 1280);
  SetModes({Mode(1024, 768, 1), Mode(1600, 900), Mode(1680, 1050, 1)});
  // The selection is missing and two modes are flagged, so the later desktop mode, 1680, is taken.
  EXPECT_EQ(Current().mWidth, 1680);
  SetModes({Mode(800, 600), Mode(1024, 768)});
  // With neither the selected size nor any desktop mode listed, the first entry, 800, becomes
  // current.
  EXPECT_EQ(Current().mWidth, 800);
}

TEST_F(KXVylTest, SelectingAMissingSizePicksTheLastModeAndZeroChangesNothing) {
  SetModes({Mode(800, 600), Mode(1280, 720, 1), Mode(1920, 1080)});
  mVyl->SelectFullscreenDisplayMode(0, 720);
  // A zero dimension leaves the current mode, the desktop 1280, untouched.
  EXPECT_EQ(Current().mWidth, 1280);
  mVyl->SelectFullscreenDisplayMode(1234, 567);
  // An unlisted size makes the last entry, 1920, current, although 1280 is the desktop mode.
  EXPECT_EQ(Current().mWidth, 1920);
}

TEST_F(KXVylTest, EmptyListHasNoCurrentOrDesktopMode) {
  KXDisplayMode mode = Mode(1, 1);
  EXPECT_FALSE(mVyl->GetCurrentFullscreenDisplayMode(mode));
  // On failure the out-parameter is cleared, not left at 1 x 1.
  EXPECT_EQ(mode.mWidth, 0);
  EXPECT_FALSE(mVyl->GetDesktopDisplayMode(mode));
}

// The host lists the modes only when a script first asks, and only once.
TEST_F(KXVylTest, ModesAreReadOnTheFirstAskFromAScript) {
  // It is static so the capture-less lambda can count, and it is reset because a static keeps its
  // value across runs.
  static int reads = 0;
  reads = 0;
  mVyl->SetDisplayModeReader([] {
    ++reads;
    KXDisplayMode modes[] = {Mode(1280, 720), Mode(1920, 1080, 1)};
    KXVyl::Get()->SetFullscreenDisplayModes(modes, 2);
  });
  lua_State* L = RIRALuaRuntime::Get()->GetMainState();
  EXPECT_EQ(reads, 0);
  for (const char* call : {"KXVyl.setCurrentFullscreenDisplayMode(1280, 720)", "KXVyl.getFullscreenDisplayModeCount()",
                           "KXVyl.getFullscreenDisplayMode(1)", "KXVyl.getCurrentFullscreenDisplayMode()"}) {
    ASSERT_EQ(luaL_dostring(L, call), 0) << call;
    // The count is checked after every call, so a second read by any later getter fails here.
    EXPECT_EQ(reads, 1) << call;
  }
  // setCurrentFullscreenDisplayMode ran after the read, so its choice of 1280 x 720 held.
  EXPECT_EQ(Current().mWidth, 1280);
}

TEST_F(KXVylTest, SmallerModeIsTheNearestStrictlyDifferentOne) {
  SetModes({Mode(1024, 768), Mode(1280, 720), Mode(1280, 800), Mode(1920, 1080)});
  KXDisplayMode mode;
  // 1280 x 720 is taken over 1024 x 768, and the equal 1280 x 800 is skipped.
  ASSERT_TRUE(mVyl->FindSmallerDisplayMode(mode, 1280, 800));
  EXPECT_EQ(mode.mWidth, 1280);
  EXPECT_EQ(mode.mHeight, 720);
  EXPECT_FALSE(mVyl->FindSmallerDisplayMode(mode, 1000, 700));
  SetModes({Mode(1024, 768)});
  // A list holding only the given size has nothing strictly different to offer.
  EXPECT_FALSE(mVyl->FindSmallerDisplayMode(mode, 1024, 768));
}

TEST_F(KXVylTest, DebugBaseMipLevelStaysAtZeroOrAbove) {
  lua_State* L = RIRALuaRuntime::Get()->GetMainState();
  ASSERT_EQ(luaL_dostring(L, "KXVyl.texDbg_DecBaseMipLevel() KXVyl.texDbg_IncBaseMipLevel() KXVyl.setTextureLod(2)"),
            0);
  // Decrementing from 0 stays at 0, so the increment gives 1; a later call with no argument sets
  // the lod to 0.
  EXPECT_EQ(RIRATextureBase::GetDebugBaseMipLevel(), 1);
  EXPECT_EQ(RIRATextureBase::GetLod(), 2u);
  ASSERT_EQ(luaL_dostring(L, "KXVyl.texDbg_DecBaseMipLevel() KXVyl.texDbg_DecBaseMipLevel() KXVyl.setTextureLod()"), 0);
  EXPECT_EQ(RIRATextureBase::GetDebugBaseMipLevel(), 0);
  EXPECT_EQ(RIRATextureBase::GetLod(), 0u);
}

// Buffers made from Lua, filled by fillInteractionHighlightBuffers with the arguments given.
class HighlightBandTest : public KXVylTest {
 protected:
  void SetUp() override {
    KXVylTest::SetUp();
    // Each vertex is two floats of position then two of UV, 16 bytes, which Vertices relies on
    // when it reads the data as floats.
    Lua("format = RIRAVertexFormat.new() format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)"
        "format:declareUV(2, RIRAVertexFormat.GL_FLOAT, 2)"
        "vb = RIRAVertexBuffer.new() vb:setFormat(format) ib = RIRAIndexBuffer.new()"
        "square = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}");
  }
  static void Lua(const std::string& code) {
    lua_State* L = RIRALuaRuntime::Get()->GetMainState();
    // A failing chunk leaves its message on top of the stack, where the assertion reads it.
    ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
  }
  template <typename T>
  static T* Global(const char* name) {
    lua_State* L = RIRALuaRuntime::Get()->GetMainState();
    lua_getglobal(L, name);
    T* object = RIRALuaState(L).GetLuaObject<T>(-1, false);
    lua_pop(L, 1);
    return object;
  }
  // The vertices as floats and the indices, after filling with the given arguments.
  std::vector<float> Fill(const std::string& arguments) {
    Lua("KXVyl.fillInteractionHighlightBuffers(" + arguments + ")");
    return Vertices();
  }
  static std::vector<float> Vertices() {
    auto* vb = Global<RIRAVertexBuffer>("vb");
    const float* data = reinterpret_cast<const float*>(vb->GetData());
    return std::vector<float>(data, data + vb->GetLength() / sizeof(float));
  }
  static std::vector<uint16_t> Indices() {
    auto* ib = Global<RIRAIndexBuffer>("ib");
    return std::vector<uint16_t>(ib->GetIndices(), ib->GetIndices() + ib->GetIndexCount());
  }
};

TEST_F(HighlightBandTest, SquareBandHasTwoVerticesPerPositionAndClosesOnItself) {
  std::vector<float> v = Fill("vb, ib, 0.5, 1.15, 2, 0.15, false, square");
  // Two subdivisions give 4 x 2 + 1 = 9 positions and two vertices each, so 18 vertices of 4
  // floats. The 8 segments of two triangles give 48 indices.
  ASSERT_EQ(v.size(), 18u * 4);
  std::vector<uint16_t> indices = Indices();
  ASSERT_EQ(indices.size(), 48u);
  EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{0, 1, 3, 3, 2, 0}));
  // Position 8 repeats position 0; position 1 lies half-way along the first edge.
  for (int c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(v[16 * 4 + c], v[c]);
  // The first inner vertex is the corner (-1, -1) scaled by 0.5. The second UV component is 0 on
  // the inner vertex and 1 on the outer one.
  EXPECT_FLOAT_EQ(v[0], -0.5f);
  EXPECT_FLOAT_EQ(v[2 * 4 + 0], 0.0f);
  EXPECT_FLOAT_EQ(v[2 * 4 + 1], -0.5f);
  EXPECT_FLOAT_EQ(v[3], 0.0f);
  EXPECT_FLOAT_EQ(v[7], 1.0f);
}

TEST_F(HighlightBandTest, ZeroSubdivisionsAndOverfullSmoothingTakeTheirLimits) {
  // Zero subdivisions behave as one, and smoothing above 1 behaves as 1.
  EXPECT_EQ(Fill("vb, ib, 0.5, 1.15, 0, 0.15, false, square"), Fill("vb, ib, 0.5, 1.15, 1, 0.15, false, square"));
  EXPECT_EQ(Fill("vb, ib, 0.5, 1.15, 1, 2, true, square"), Fill("vb, ib, 0.5, 1.15, 1, 1, true, square"));
  // No smoothing: radial positions fall on the nearer bracketing point, here the corner at angle 0.2.
  std::vector<float> v = Fill("vb, ib, 0.5, 1, 1, 0, true, {{1, 0.2}, {-0.2, 1}, {-1, -0.2}, {0.2, -1}}");
  // One subdivision on four points gives 5 positions, or 10 vertices. The first inner vertex is
  // 0.5 x (1, 0.2) and its outer vertex is the point itself.
  ASSERT_EQ(v.size(), 10u * 4);
  EXPECT_NEAR(v[0], 0.5f, 1e-5f);
  EXPECT_NEAR(v[1], 0.1f, 1e-5f);
  EXPECT_NEAR(v[4], 1.0f, 1e-5f);
  EXPECT_NEAR(v[5], 0.2f, 1e-5f);
}

TEST_F(HighlightBandTest, BadInputsLeaveTheBuffersAsTheyWere) {
  std::vector<float> before = Fill("vb, ib, 0.5, 1.15, 1, 0.15, true, square");
  std::vector<uint16_t> indicesBefore = Indices();
  // Lua asserts that each call still succeeds, so bad input must be refused without an error. With
  // 8192 subdivisions the band needs 2 x (4 x 8192 + 1) = 65538 vertices, more than 16-bit indices
  // can number.
  const char* bad[] = {
    "vb, ib, 0.5, 1.15, 1, 0.15, true, {}",
    "vb, ib, 0.5, 1.15, 1, 0.15, true, {{0, 0}, {1}}",
    "vb, ib, 0.5, 1.15, 1, 0.15, true, {{0, 0}, {1, 'x'}}",
    "vb, ib, 0.5, 1.15, 1, 0.15, true, {{0, 0}, {1, 1, 1}}",
    "vb, ib, 0.5, 1.15, 16384, 0.15, false, square",
    "vb, ib, 0.5, 1.15, 8192, 0.15, false, square",
    "vb, nil, 0.5, 1.15, 1, 0.15, true, square",
    "RIRAVertexBuffer.new(), ib, 0.5, 1.15, 1, 0.15, true, square",
  };
  for (const char* arguments : bad) {
    EXPECT_EQ(Fill(arguments), before) << arguments;
    EXPECT_EQ(Indices(), indicesBefore) << arguments;
  }
  // The largest band that fits: 4 x 8191 + 1 positions, two vertices each.
  EXPECT_EQ(Fill("vb, ib, 0.5, 1.15, 8191, 0.15, false, square").size(), 2u * (4 * 8191 + 1) * 4);
}

}  // namespace
