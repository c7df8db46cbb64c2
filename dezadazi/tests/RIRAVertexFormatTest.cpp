/*
 * Tests vertex formats: how declarations lay out the attributes of a vertex, lookup by use, bounds
 * computed from vertex data, the manager's sharing of formats by descriptor, and binding through
 * the render state. Declared runs a Lua chunk and takes back the format it left in the global
 * format. Layout prints each attribute as (index, size, type, normalized, offset), followed by the
 * vertex size in bytes. Mgr returns the manager singleton, whose presets the later tests compare
 * by address.
 */
#include "GfxTest.h"
#include "RIRARenderState.h"
#include "RIRAVertexFormat.h"
#include "RIRAVertexFormatMgr.h"

namespace {

using Calls = std::vector<std::string>;
using GL = GLRecorder;

class VertexFormatTest : public GfxTest {
 protected:
  // The format a Lua chunk declares into the global `format`.
  static RIRAVertexFormat* Declared(const std::string& declarations) {
    // Each call replaces the global with a new, empty format before the declarations run.
    Run("format = RIRAVertexFormat.new() " + declarations);
    RIRAScopedLuaState state(L());
    lua_getglobal(state, "format");
    return state.GetLuaObject<RIRAVertexFormat>(-1, false);
  }

  static std::string Layout(const RIRAVertexFormat& format) {
    std::string text;
    for (uint32_t i = 0; i < format.GetAttributeCount(); ++i) {
      const RIRAVertexAttribute& a = format.GetAttribute(i);
      // A call with an empty name prints only the parenthesised argument list, for example "(0, 3,
      // 5126, 0, 0)", where 5126 is GL_FLOAT.
      text += GL::Call("", a.mIndex, a.mSize, a.mType, a.mNormalized, a.mOffset) + " ";
    }
    return text + "size " + std::to_string(format.GetVertexSize());
  }

  static RIRAVertexFormatMgr* Mgr() { return RIRAVertexFormatMgr::Get(); }
};

TEST_F(VertexFormatTest, DeclarationsLayTheVertexOut) {
  struct Case {
    const char* mDeclarations;
    const char* mLayout;
  };
  const Case kCases[] = {
    {"format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 3) format:declareColor(2, RIRAVertexFormat.GL_UNSIGNED_BYTE)",
     "(0, 3, 5126, 0, 0) (1, 4, 5121, 1, 12) size 16"},
    {"format:declareColor(1, RIRAVertexFormat.GL_FLOAT)", "(0, 4, 5126, 1, 0) size 16"},
    {"format:declareCoord(1, 1234, 3) format:declareUV(2, RIRAVertexFormat.GL_SHORT, 2)",
     "(0, 3, 1234, 0, 0) (1, 2, 5122, 0, 0) size 4"},
    {"format:declareNormal(3, RIRAVertexFormat.GL_BYTE) format:declareAttribute(4, RIRAVertexFormat.GL_UNSIGNED_SHORT, 2, true)",
     "(2, 3, 5120, 0, 0) (3, 2, 5123, 1, 3) size 7"},
    {"format:declareCoord(9, RIRAVertexFormat.GL_FLOAT, 2) format:declareCoord(0, RIRAVertexFormat.GL_FLOAT, 2)",
     "size 0"},
    {"format:declareCoord('x')", "size 0"},
  };
  // Lua index 1 is attribute 0. Three floats take 12 bytes, so the color starts at 12, and four
  // normalized bytes bring the size to 16. The unknown type 1234 adds no bytes, so the UV starts
  // at 0. Three bytes plus two shorts give 7 bytes with no padding. Indices 9 and 0, or a string
  // argument, declare nothing.
  for (const Case& test : kCases) {
    RIRAVertexFormat* format = Declared(test.mDeclarations);
    ASSERT_TRUE(format);
    EXPECT_EQ(Layout(*format), test.mLayout) << test.mDeclarations;
  }
}

TEST_F(VertexFormatTest, TheLastDeclarationOfAUseWins) {
  RIRAVertexFormat* format = Declared(
      "format:declareColor(1, RIRAVertexFormat.GL_UNSIGNED_BYTE) "
      "format:declareAttribute(2, RIRAVertexFormat.GL_FLOAT, 2)");
  // Color reads 1, the second attribute; no coordinate was declared, so that lookup gives -1.
  EXPECT_EQ(format->GetAttributeIDByUse(RIRAVertexFormat::ATTR_USE_COLOR), 1);
  EXPECT_EQ(format->GetAttributeIDByUse(RIRAVertexFormat::ATTR_USE_COORD), -1);
  RIRAVertexFormat many;
  for (uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(many.DeclareAttribute(i, GL_FLOAT, 1, 9, false));
  // The eighth declaration still succeeds, so the format grows past any first reserve.
  EXPECT_EQ(many.GetAttributeCount(), 8u) << "the reserved room grows";
  EXPECT_FALSE(many.DeclareAttribute(8, GL_FLOAT, 1, 0, false)) << "the render state has eight slots";
}

TEST_F(VertexFormatTest, BoundsFollowThePositions) {
  RIRAVertexFormat& uv = Mgr()->GetPreset(RIRAVertexFormatMgr::PRESET_XY_UV);
  const float kVertices[] = {1, 2, 0, 0, -3, 5, 0, 0, 9};
  USBox box;
  // Vertices are four floats, so 36 bytes hold (1, 2) and (-3, 5) plus a trailing float; bounds
  // grow by 1e-7 on every side.
  EXPECT_TRUE(uv.ComputeBounds(kVertices, sizeof(kVertices), box)) << "the trailing partial vertex is ignored";
  EXPECT_FLOAT_EQ(box.mMin.mX, -3.0f - 1e-7f);
  EXPECT_FLOAT_EQ(box.mMax.mY, 5.0f);
  EXPECT_EQ(box.mMin.mZ, -1e-7f) << "two components: z is 0";
  EXPECT_EQ(box.mMax.mZ, 1e-7f);

  const uint16_t kIndices[] = {2, 1, 7};
  // Index 2 needs 48 bytes and 7 more, so only vertex 1, (-3, 5), counts.
  EXPECT_TRUE(uv.ComputeBounds(kVertices, sizeof(kVertices), kIndices, 3, box)) << "indices past the data are skipped";
  EXPECT_EQ(box.mMin.mX, -3.0f - 1e-7f) << "a single vertex is the point inflated";
  EXPECT_EQ(box.mMax.mX, -3.0f + 1e-7f);

  USBox untouched = box;
  // 12 bytes is less than one 16-byte vertex; neither this call nor the next three touch the box,
  // as the check on untouched shows.
  EXPECT_FALSE(uv.ComputeBounds(kVertices, 12, box));
  EXPECT_FALSE(uv.ComputeBounds(kVertices, sizeof(kVertices), kIndices, 0, box));
  EXPECT_FALSE(uv.ComputeBounds(kVertices, sizeof(kVertices), kIndices + 2, 1, box));
  RIRAVertexFormat bytes;
  bytes.DeclareAttribute(0, GL_BYTE, 3, RIRAVertexFormat::ATTR_USE_COORD, false);
  EXPECT_FALSE(bytes.ComputeBounds(kVertices, sizeof(kVertices), box)) << "positions must be floats";
  EXPECT_EQ(box.mMin.mX, untouched.mMin.mX);
}

TEST_F(VertexFormatTest, DescriptorsShareFormats) {
  const uint8_t kUV[] = {3, 2, 2, 2};
  const uint8_t kColor[] = {3, 4, 0, 1};
  const uint8_t kUVColor[] = {3, 4, 2, 2, 0, 1};
  // A descriptor matching a preset returns that preset's object, not a copy.
  EXPECT_EQ(Mgr()->AffirmFormat(2, kUV), &Mgr()->GetPreset(RIRAVertexFormatMgr::PRESET_XY_UV));
  EXPECT_EQ(Mgr()->AffirmFormat(2, kColor), &Mgr()->GetPreset(RIRAVertexFormatMgr::PRESET_XYZW_COLOR));
  EXPECT_EQ(Mgr()->AffirmFormat(3, kUVColor), &Mgr()->GetPreset(RIRAVertexFormatMgr::PRESET_XYZW_UV_COLOR));

  const uint8_t kNormalColor[] = {3, 3, 1, 3, 0, 1};
  RIRAVertexFormat* made = Mgr()->AffirmFormat(3, kNormalColor);
  ASSERT_TRUE(made);
  // A new descriptor builds a format once, and the same descriptor returns the same pointer
  // afterwards.
  EXPECT_EQ(Mgr()->AffirmFormat(3, kNormalColor), made);
  EXPECT_EQ(Layout(*made), "(0, 3, 5126, 0, 0) (1, 3, 5126, 0, 12) (2, 4, 5121, 1, 24) size 28");

  const uint8_t kBadUse[] = {7, 2};
  EXPECT_EQ(Mgr()->AffirmFormat(1, kBadUse), nullptr) << "the use table has seven entries";
  const uint8_t kNine[18] = {};
  EXPECT_EQ(Mgr()->AffirmFormat(9, kNine), nullptr) << "the render state has eight attribute slots";
}

TEST_F(VertexFormatTest, BindingRecordsAttributesForTheNextDraw) {
  RIRAVertexFormat& format = Mgr()->GetPreset(RIRAVertexFormatMgr::PRESET_XYZW_COLOR);
  RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, 3);
  // Bind only records state; nothing reaches GL until ApplyState.
  EXPECT_TRUE(format.Bind(nullptr));
  EXPECT_TRUE(mGL.Take().empty());
  RIRARenderState::ApplyState();
  Calls pointers = mGL.Take("VertexAttribPointer");
  // The stride 20 is four floats (16 bytes) plus four color bytes, and the color offset is 16.
  EXPECT_EQ(pointers, (Calls{GL::Call("VertexAttribPointer", 0u, 4, GL_FLOAT, 0, 20, 0),
                             GL::Call("VertexAttribPointer", 1u, 4, GL_UNSIGNED_BYTE, 1, 20, 16)}))
      << "without data the pointers are offsets into the bound buffer";

  GL::sVersion = "1.5";
  // The device is detected again so the changed version takes effect; Clear drops the calls that
  // detection made.
  Device()->DetectGfxContext();
  mGL.Clear();
  EXPECT_TRUE(format.Bind(reinterpret_cast<void*>(0x1000)));
  format.Unbind();
  RIRARenderState::ApplyState();
  EXPECT_TRUE(mGL.Take("VertexAttribPointer").empty()) << "a fixed-function device binds nothing";
}

}  // namespace
