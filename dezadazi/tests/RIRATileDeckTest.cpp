// Tile decks map indices onto cells of a tile sheet; stretch patches spend a
// prop's scale on their stretching rows and columns only.
#include "RIRAStretchPatch2D.h"
#include "RIRATileDeck2D.h"
#include "TileTest.h"
#include "USAffine3D.h"

namespace {

// Each DrawScaled call resets the vertex stream, sets a world transform of pure scale (no
// rotation, no translation), draws one item and returns the x span of each quad.
class TileDeckTest : public TileTest {
 protected:
  // Draws the word under a world transform of the given scale.
  static std::string DrawScaled(RIRADeck& deck, uint32_t word, float xScale, float yScale) {
    ClearStream();
    USAffine3D world;
    world.ScaleRotateTranslate(xScale, yScale, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    Device()->SetVertexTransformAffine(RIRAGfxDevice::VTX_WORLD_TRANSFORM, world);
    deck.Draw(word);
    return QuadSpansX();
  }
};

TEST_F(TileDeckTest, IndicesPickTilesOfTheSheet) {
  struct Case {
    const char* mSetup;
    uint32_t mWord;
    const char* mCorners;
  };
  // Each corner string pairs the first corner's x,y and u,v, then the opposite corner's. On a 4x4
  // sheet, word 1 maps to u 0..0.25 and word 6 to the second row and second column, u and v
  // 0.25..0.5. Word 17 wraps around the 16 cells back to 1, and the TILE_X_FLIP bit swaps the x
  // corners. On a 4x2 sheet, word 5 starts the second row, so v runs 0.5..1. The offset case turns
  // word 2 into u 0.25 + 0.01 = 0.26 and v 0.02, each extended by the 0.2 tile size.
  const Case cases[] = {
    {"deck:setSize(4, 4)", 6, "-0.5,0.5 0.25,0.25 0.5,-0.5 0.5,0.5"},
    {"deck:setSize(4, 4)", 1, "-0.5,0.5 0,0 0.5,-0.5 0.25,0.25"},
    {"deck:setSize(4, 4)", 17, "-0.5,0.5 0,0 0.5,-0.5 0.25,0.25"},
    {"deck:setSize(4, 4)", 0x20000006, "0.5,0.5 0.25,0.25 -0.5,-0.5 0.5,0.5"},
    {"deck:setSize(4, 2)", 5, "-0.5,0.5 0,0.5 0.5,-0.5 0.25,1"},
    {"deck:setSize(4, 4, 0.25, 0.25, 0.01, 0.02, 0.2, 0.2)", 2, "-0.5,0.5 0.26,0.02 0.5,-0.5 0.46,0.22"},
    {"deck:setSize(4, 4) deck:setRect(0, 0, 16, 8)", 1, "0,8 0,0 16,0 0.25,0.25"},
    {"deck:setSize(4, 4) deck:setUVRect(-0.5, 0.5, 0.5, -0.5)", 1, "-0.5,0.5 0,0.25 0.5,-0.5 0.25,0"},
    {"deck:setSize(0, 4)", 1, ""},
    {"", 1, ""},
  };
  for (const Case& c : cases) {
    Run(std::string("deck = RIRATileDeck2D.new() ") + c.mSetup);
    ClearStream();
    Global<RIRATileDeck2D>("deck")->Draw(c.mWord);
    EXPECT_EQ(QuadCorners(), c.mCorners) << c.mSetup << " / " << std::hex << c.mWord;
  }
}

TEST_F(TileDeckTest, SizesDefaultToAnEvenSplitAndKeepTheGridSpaceMethods) {
  Run("deck = RIRATileDeck2D.new() deck:setSize(4, 2)");
  EXPECT_EQ(Eval("table.concat({deck:getCellSize()}, ' ')"), "0.25 0.5");
  EXPECT_EQ(Eval("table.concat({deck:getTileSize()}, ' ')"), "0.25 0.5");
  // (2 - 1) * 4 + 2 = 6 on a sheet four cells wide.
  EXPECT_EQ(Eval("deck:getCellAddr(2, 2)"), "6");
  EXPECT_EQ(Eval("RIRATileDeck2D.TILE_X_FLIP"), "536870912");
  Run("deck:setSize(0, 0)");
  // With zero cells, 1 / 0 gives inf.
  EXPECT_EQ(Eval("table.concat({deck:getCellSize()}, ' ')"), "inf inf");

  Run("t = RIRATransform.new() t:setScl(10, 20) deck:transform(t)");
  RIRATileDeck2D* deck = Global<RIRATileDeck2D>("deck");
  // A scale of 10 by 20 on the unit rect gives -5..5 by -10..10.
  EXPECT_EQ(Box(deck->GetMaxBounds()), "-5 -10 0 5 10 0");
  Run("t:setLoc(0.5, 0) t:setScl(1, 1) deck:transformUV(t)");
  Run("deck:setSize(2, 2)");
  ClearStream();
  deck->Draw(1);
  EXPECT_EQ(QuadCorners(), "-5,10 0.25,0 5,-10 0.75,0.5") << "the UVs moved half a tile";
}

TEST_F(TileDeckTest, SavedDecksKeepTheirGridAndTexture) {
  Run(R"(
    deck = RIRATileDeck2D.new()
    deck:setSize(4, 2, 0.25, 0.5, 0.01)
    deck:setTexture(RIRATexture.new())
    text = RIRASerializer.serializeToString(deck)
    copy = loadstring(text)()
  )");
  EXPECT_NE(Eval("text").find("[ \"mTexture\" ] = "), std::string::npos) << Eval("text");
  // 0.01 is stored as a float, so it reads back as the nearest float value.
  EXPECT_EQ(Eval("table.concat({copy:getSize()}, ' ') .. ' ' .. table.concat({copy:getOffset()}, ' ')"),
            "4 2 0.0099999997764826 0");
  RIRATileDeck2D* copy = Global<RIRATileDeck2D>("copy");
  ASSERT_NE(copy->GetTexture(), nullptr);
  // The copy holds its own texture object, not the original's.
  EXPECT_NE(copy->GetTexture(), Global<RIRATileDeck2D>("deck")->GetTexture());
}

// A patch 100 units wide, 10 high: fixed quarter, stretching half, fixed quarter.
constexpr const char* kPatch = R"(
  patch = RIRAStretchPatch2D.new()
  patch:setRect(0, 0, 100, 10)
  patch:reserveRows(1) patch:setRow(1, 1, false)
  patch:reserveColumns(3)
  patch:setColumn(1, 0.25, false) patch:setColumn(2, 0.5, true) patch:setColumn(3, 0.25, false)
)";

TEST_F(TileDeckTest, StretchPatchesStretchOnlyTheirStretchingColumns) {
  Run(kPatch);
  RIRAStretchPatch2D* patch = Global<RIRAStretchPatch2D>("patch");
  struct Case {
    float mXScale;
    uint32_t mWord;
    const char* mSpans;
  };
  const Case cases[] = {
    {1.0f, 1, "0..25 25..75 75..100"},
    {2.0f, 1, "0..25 25..175 175..200"},
    {0.5f, 1, "0..12.5 12.5..37.5 37.5..50"},
    {2.0f, 0x20000001, "0..25 25..175 175..200"},
    {-2.0f, 1, "0..-25 -25..-175 -175..-200"},
    {0.0f, 1, "0..0 0..0 0..0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawScaled(*patch, c.mWord, c.mXScale, 1.0f), c.mSpans) << c.mXScale << " " << std::hex << c.mWord;
  }
  // The last case set a scale of 0, so reading m[0] as 0 shows that Draw leaves the caller's world
  // transform in place.
  EXPECT_EQ(Device()->GetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM).m[0], 0.0f) << "the world comes back";
  EXPECT_EQ(Box(patch->GetItemBounds(3)), "0 0 0 100 10 0");
}

TEST_F(TileDeckTest, StretchPatchesWithoutStretchingSpansScaleEvenly) {
  Run(kPatch);
  Run("patch:setColumn(2, 0.5, false)");
  RIRAStretchPatch2D* patch = Global<RIRAStretchPatch2D>("patch");
  // With no stretching column, every column scales by 2: 50, 100, 50.
  EXPECT_EQ(DrawScaled(*patch, 1, 2.0f, 1.0f), "0..50 50..150 150..200");
  Run("patch:setRect(0, 0, 0, 10)");
  EXPECT_EQ(DrawScaled(*patch, 1, 2.0f, 1.0f), "0..0 0..0 0..0") << "no width to measure by";
  Run("patch:reserveRows(0)");
  EXPECT_EQ(DrawScaled(*patch, 1, 1.0f, 1.0f), "") << "no rows";
  Run("patch:reserveRows(1) patch:setRow(1, 1, false) patch:reserveColumns(0)");
  EXPECT_EQ(DrawScaled(*patch, 1, 1.0f, 1.0f), "") << "no columns";
}

TEST_F(TileDeckTest, StretchPatchUVsAndRows) {
  Run(kPatch);
  Run("patch:reserveRows(2) patch:setRow(1, 0.2, false) patch:setRow(2, 0.8, true)");
  RIRAStretchPatch2D* patch = Global<RIRAStretchPatch2D>("patch");
  DrawScaled(*patch, 1, 1.0f, 3.0f);
  EXPECT_EQ(QuadCorners().substr(0, QuadCorners().find(" 25,2 ")), "0,2 0,0.8 25,0 0.25,1")
      << "bottom row first, fixed, with the default UV rect running v from 1 down";
  // 10 units * 3 = 30 in all; the fixed row is 0.2 * 10 = 2, so the stretching row spans 28 and
  // ends at 30.
  EXPECT_EQ(VertexFloat(3 * 6, 1), 30.0f) << "the stretching row takes the other 28 units";
  Run("patch:reserveUVRects(2) patch:setUVRect(2, 0, 0, 1, 1) patch:setUVRect(3, 9, 9, 9, 9)");
  DrawScaled(*patch, 4, 1.0f, 1.0f);
  // With two UV rects, index 4 maps to ((4 - 1) % 2) + 1 = 2.
  EXPECT_FLOAT_EQ(VertexFloat(0, 5), 0.2f) << "index 4 wraps to UV rect 2, whose v runs up from 0";
  EXPECT_FLOAT_EQ(VertexFloat(2, 5), 0.0f);
  DrawScaled(*patch, 3, 1.0f, 1.0f);
  // Index 3 maps to ((3 - 1) % 2) + 1 = 1.
  EXPECT_FLOAT_EQ(VertexFloat(0, 5), 0.8f) << "UV rect 1 is still the default one";
}

}  // namespace
