// Decks: the index word, remappers, bounds decks and the quad decks' items,
// bounds and vertices.
#include "GfxTest.h"
#include "RIRABoundsDeck.h"
#include "RIRADeckRemapper.h"
#include "RIRAGfxQuadDeck2D.h"
#include "RIRAProp.h"

#include <cstring>
#include <sstream>

namespace {

// Writes down each item it is asked to draw.
class RecordingDeck : public RIRADeck {
  // Lets Lua create RecordingDeck; the fixture registers the class in SetUp.
  RIRA_LUA_FACTORY(RecordingDeck)

 public:
  RecordingDeck() { RTTI_BEGIN(RecordingDeck) RTTI_EXTEND(RIRADeck) RTTI_END }
  // Every item has the same box, spanning x 0 to 2 and y 0 to 1, as the bounds case prints.
  USBox ComputeMaxBounds() override { return GetItemBounds(1); }
  USBox GetItemBounds(uint32_t) override {
    USBox box;
    box.Init(0.0f, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f);
    return box;
  }
  // Mirroring shows up as a scale of -1. Each draw overwrites mDrawn, so callers clear it first to
  // see whether anything was drawn.
  void DrawIndex(uint32_t index, float, float, float, float xScl, float yScl, float zScl) override {
    std::ostringstream out;
    out << index << " " << xScl << " " << yScl << " " << zScl;
    mDrawn = out.str();
  }
  std::string mDrawn;
};

class DeckTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    RecordingDeck::LuaClass::Get()->Register();
  }

  template <typename T>
  static T* Global(const char* name) {
    // GetLuaObject reads the value, and the pop leaves the stack as it was.
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  // x and y of the first corner of each quad in the stream (six vertices of seven floats each).
  static std::string DrawnQuads() {
    std::ostringstream out;
    uint32_t quads = Device()->GetCursor() / (6 * 7 * sizeof(float));
    for (uint32_t i = 0; i < quads; ++i) {
      float xy[2];
      std::memcpy(xy, Device()->GetStreamBuffer() + i * 6 * 7 * sizeof(float), sizeof(xy));
      out << (i ? " " : "") << xy[0] << "," << xy[1];
    }
    return out.str();
  }

  static std::string Box(const USBox& box) {
    std::ostringstream out;
    // Adding 0 turns -0 into 0.
    out << box.mMin.mX + 0.0f << " " << box.mMin.mY + 0.0f << " " << box.mMin.mZ + 0.0f << " "
        << box.mMax.mX + 0.0f << " " << box.mMax.mY + 0.0f << " " << box.mMax.mZ + 0.0f;
    return out.str();
  }
};

TEST_F(DeckTest, IndexWordsPickMirrorAndHideItems) {
  Run("remapper = RIRADeckRemapper.new() remapper:reserve(4) remapper:setRemap(1, 5 + 0x20000000)");
  RecordingDeck deck;
  RIRADeckRemapper* remapper = Global<RIRADeckRemapper>("remapper");
  struct Case {
    uint32_t mWord;
    bool mRemap;
    const char* mDrawn;
  };
  // The 0x80000000 bit hides an item, 0x20000000 flips x and 0x40000000 flips y, while 0x10000000
  // leaves the drawing as it is. Through the remapper, index 1 becomes 5 and takes the entry's x
  // flip, which cancels a flip in the word. Indices 3 and 9, which were never set, pass through.
  const Case cases[] = {
    {0, false, ""},
    {0, true, ""},
    {1, false, "1 1 1 1"},
    {0x80000001, false, ""},
    {0x20000001, false, "1 -1 1 1"},
    {0x60000001, false, "1 -1 -1 1"},
    {0x10000002, false, "2 1 1 1"},
    {0x20000001, true, "5 1 1 1"},
    {1, true, "5 -1 1 1"},
    {0x80000001, true, ""},
    {3, true, "3 1 1 1"},
    {9, true, "9 1 1 1"},
  };
  for (const Case& c : cases) {
    deck.mDrawn.clear();
    deck.Draw(c.mWord, c.mRemap ? remapper : nullptr);
    EXPECT_EQ(deck.mDrawn, c.mDrawn) << std::hex << c.mWord << (c.mRemap ? " remapped" : "");
  }
  // Remapping keeps the word's hidden bit and adds the entry's flip to index 5.
  EXPECT_EQ(remapper->Remap(0x80000001), 0xA0000005u) << "hidden, with the entry's flip";
}

TEST_F(DeckTest, RemapperTablesBasesAndDefaults) {
  Run("r = RIRADeckRemapper.new() r:reserve(5) r:setBase(2) r:setRemap(3, 7) r:setRemap(1, 9) r:setRemap(4)"
      "r:setRemap(6, 1)");
  RIRADeckRemapper* r = Global<RIRADeckRemapper>("r");
  // 1 stays 1 despite setRemap(1, 9), and set entries such as 3 give their value. setRemap(4)
  // without a value yields 3, and untouched entries and 6 return their own index.
  const std::pair<uint32_t, uint32_t> cases[] = {{1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 5}, {6, 6}};
  for (const auto& c : cases) EXPECT_EQ(r->Remap(c.first), c.second) << c.first;
  Run("r:setAttr(3, 2)");
  EXPECT_EQ(r->Remap(3), 2u) << "entries are attributes";
}

TEST_F(DeckTest, BoundsAreMirroredAndMaxBoundsSymmetric) {
  RecordingDeck deck;
  EXPECT_EQ(Box(deck.GetBounds(1)), "0 0 0 2 1 0");
  // The x flip mirrors the box about x = 0, so 0 to 2 becomes -2 to 0.
  EXPECT_EQ(Box(deck.GetBounds(0x20000001)), "-2 0 0 0 1 0");
  EXPECT_EQ(Box(deck.GetBounds(0x80000000)), "0 0 0 2 1 0") << "hidden and empty words still have bounds";
  // The max bounds cover every flip on both axes: x from -2 to 2 and y from -1 to 1.
  EXPECT_EQ(Box(deck.GetMaxBounds()), "-2 -1 0 2 1 0");
}

TEST_F(DeckTest, BoundsDecksReplaceItemBounds) {
  Run(R"(
    bounds = RIRABoundsDeck.new()
    deck = RIRAGfxQuad2D.new()
    prop = RIRAProp.new() prop:setDeck(deck)
  )");
  RIRABoundsDeck* bounds = Global<RIRABoundsDeck>("bounds");
  EXPECT_EQ(Box(bounds->GetItemBounds(1)), "0 0 0 0 0 0") << "empty tables give the zero box";
  EXPECT_EQ(Box(bounds->ComputeMaxBounds()), "0 0 0 0 0 0");
  Run("bounds:reserveIndices(2)");
  EXPECT_EQ(Box(bounds->GetItemBounds(1)), "0 0 0 0 0 0") << "with no boxes";
  Run(R"(
    bounds:reserveBounds(3)
    bounds:setBounds(2, 4, 5, 0, 1, 1, 0)
    bounds:setBounds(0, 9, 9, 9, 9, 9, 9) bounds:setBounds(4, 9, 9, 9, 9, 9, 9)
    bounds:setIndex(1, 2)
    deck:setBoundsDeck(bounds)
  )");
  // Box 2 was given its corners as 4, 5 and 1, 1, and reads back with min and max ordered.
  EXPECT_EQ(Box(bounds->GetItemBounds(1)), "1 1 0 4 5 0") << "ordered";
  EXPECT_EQ(Box(bounds->GetItemBounds(2)), "1 1 0 4 5 0") << "item 2 uses box 2 as well: reserveIndices mapped it";
  EXPECT_EQ(Box(bounds->GetItemBounds(3)), Box(bounds->GetItemBounds(1))) << "items wrap";
  // With two indices, item 0 wraps to item 2.
  EXPECT_EQ(Box(bounds->GetItemBounds(0)), Box(bounds->GetItemBounds(2)));
  // The prop now takes the bounds deck's box, so its max x is 4.
  EXPECT_EQ(Eval("select(4, prop:getBounds())"), "4");
  Run("prop:setIndex(0x20000001)");
  // Flipping the prop's index mirrors x from 1 to 4 into -4 to -1.
  EXPECT_EQ(Eval("table.concat({prop:getBounds()}, ' ')"), "-4 1 0 -1 5 0");
  Run("deck:setBoundsDeck()");
  // Without a bounds deck the prop falls back to the quad's own unit box.
  EXPECT_EQ(Eval("table.concat({prop:getBounds()}, ' ')"), "-0.5 -0.5 0 0.5 0.5 0");
}

TEST_F(DeckTest, QuadDecksDrawTheirItemsWrapped) {
  Run("deck = RIRAGfxQuadDeck2D.new() deck:reserve(3)"
      "for i = 1, 3 do deck:setRect(i, i * 10, 0, i * 10 + 1, 1) end");
  RIRAGfxQuadDeck2D* deck = Global<RIRAGfxQuadDeck2D>("deck");
  // The rects start at x 10, 20 and 30 with top y 1. Word 4 wraps to item 1 (4 mod 3), and the
  // flipped item 2 draws at -20.
  for (uint32_t word : {1u, 4u, 0x20000002u}) deck->Draw(word);
  EXPECT_EQ(DrawnQuads(), "10,1 10,1 -20,1") << "idx 4 wraps to 1; a flip mirrors about the origin";
  EXPECT_EQ(Box(deck->ComputeMaxBounds()), "0 0 0 31 1 0") << "the origin is always inside";

  Run("empty = RIRAGfxQuadDeck2D.new()");
  RIRAGfxQuadDeck2D* empty = Global<RIRAGfxQuadDeck2D>("empty");
  // Resets the stream cursor so the count below covers only the empty deck's draw.
  Device()->ResetGfxState();
  empty->Draw(1);
  EXPECT_EQ(Device()->GetCursor(), 0u) << "nothing to draw";
  EXPECT_EQ(Box(empty->GetItemBounds(2)), "0 0 0 0 0 0");
}

TEST_F(DeckTest, QuadDeckIndicesAndDirtyBounds) {
  Run("deck = RIRAGfxQuadDeck2D.new() deck:reserve(4)");
  RIRAGfxQuadDeck2D* deck = Global<RIRAGfxQuadDeck2D>("deck");
  // Index 5 lies past the four reserved rects and returns nothing; reserved rects start as the
  // unit square about the origin.
  EXPECT_EQ(Eval("select('#', deck:getRect(5))"), "0");
  EXPECT_EQ(Eval("table.concat({deck:getRect(4)}, ' ')"), "-0.5 -0.5 0.5 0.5");
  EXPECT_EQ(Eval("table.concat({deck:getUVQuad(1)}, ' ')"), "0 0 1 0 1 1 0 1") << "top-left vertex has UV 0, 0";
  EXPECT_TRUE(deck->IsBoundsDirty());
  EXPECT_EQ(Box(deck->GetMaxBounds()), "-0.5 -0.5 0 0.5 0.5 0");
  Run("deck:setRect(5, 0, 0, 9, 9) deck:setRect(0, 0, 0, 9, 9) deck:setUVRect(1, 0, 0, 0.5, 0.5)"
      "deck:setUVQuad(1, 0, 0, 1, 0, 1, 1, 0, 1) deck:reserve(4)");
  EXPECT_FALSE(deck->IsBoundsDirty()) << "bad indices, UVs and reserving leave the bounds clean";
  Run("deck:setRect(2, 10, 10, 20, 20)");
  // The max bounds are symmetric about the origin, so the 10 to 20 rect gives -20 to 20 on both
  // axes.
  EXPECT_EQ(Box(deck->GetMaxBounds()), "-20 -20 0 20 20 0");
  Run("t = RIRATransform.new() t:setScl(2, 2) deck:transform(t)");
  // Scaling by 2 doubles every rect, and the bounds with them.
  EXPECT_EQ(Box(deck->GetMaxBounds()), "-40 -40 0 40 40 0");
}

TEST_F(DeckTest, QuadListsAssembleSpritesFromPairs) {
  Run(R"(
    deck = RIRAGfxQuadListDeck2D.new()
    deck:reserveQuads(5) deck:reserveUVQuads(1) deck:reservePairs(5) deck:reserveLists(2)
    deck:setUVRect(1, 0, 0, 1, 1)
    for i = 1, 5 do deck:setRect(i, i * 10, 0, i * 10 + 2, 2) deck:setPair(i, 1, i) end
    deck:setList(1, 4, 4)
    deck:setList(2, 7, 2)
  )");
  RIRAGfxQuadListDeck2D* deck = Global<RIRAGfxQuadListDeck2D>("deck");
  // List 1 starts at pair 4 and takes four pairs, wrapping after pair 5. Pair i uses quad i, so
  // quads 4, 5, 1 and 2 draw at x 40, 50, 10 and 20.
  deck->Draw(1);
  EXPECT_EQ(DrawnQuads(), "40,2 50,2 10,2 20,2") << "pairs 3, 4, 0, 1 counted from 0";
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "10 0 0 52 2 0");
  EXPECT_EQ(Box(deck->GetItemBounds(2)), "20 0 0 32 2 0") << "setList(2, 7, 2) starts at pair 1 (7 - 1 mod 5)";

  USVec3D point;
  point.Init(-11.0f, 1.0f, 0.0f);
  // The point would fall in quad 1 mirrored, but the unflipped list only spans positive x.
  EXPECT_FALSE(deck->Inside(0x20000001, nullptr, point)) << "the list is tested unflipped";
  point.Init(11.0f, 1.0f, 0.0f);
  // At x 11 the point lies inside quad 1, which spans x 10 to 12.
  EXPECT_TRUE(deck->Inside(0x20000001, nullptr, point));

  // Quads reserved again, fewer: pairs pointing past the end are skipped.
  Run("deck:reserveQuads(2) deck:setRect(1, 0, 0, 1, 1) deck:setRect(2, 5, 5, 6, 6)");
  Device()->ResetGfxState();
  deck->Draw(1);
  // List 1 still names pairs 4, 5, 1 and 2, but only quads 1 and 2 remain, so just those draw.
  EXPECT_EQ(DrawnQuads(), "0,1 5,6");
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "0 0 0 6 6 0");
  point.Init(3.0f, 3.0f, 0.0f);
  // The point lies between the two quads, inside their joint box but outside each, so Inside tests
  // the quads rather than the box.
  EXPECT_FALSE(deck->Inside(1, nullptr, point));
}

TEST_F(DeckTest, QuadListsWithoutEnoughArraysDoNothing) {
  Run("deck = RIRAGfxQuadListDeck2D.new() deck:reserveLists(1) deck:setList(1, 1, 3)");
  RIRAGfxQuadListDeck2D* deck = Global<RIRAGfxQuadListDeck2D>("deck");
  // With lists but no pairs or quads there is nothing to draw, and the bounds are the zero box.
  deck->Draw(1);
  EXPECT_EQ(Device()->GetCursor(), 0u);
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "0 0 0 0 0 0");
  Run("deck:reservePairs(2) deck:reserveUVQuads(3) deck:reserveQuads(3) deck:setPair(1, 3, 4) deck:setPair(1, 2, 3)");
  // The list reserved again covers pair 1, which setPair last pointed at UV quad 2 and quad 3.
  Run("deck:reserveLists(1) deck:setList(1, 1, 1)");
  // Transforming the UVs leaves the geometry, so the bounds stay those of quad 3, which was never
  // set.
  Run("deck:transformUV(RIRATransform.new())");
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "0 0 0 0 0 0") << "a fresh quad";
}

}  // namespace
