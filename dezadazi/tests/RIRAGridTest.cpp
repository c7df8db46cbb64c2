// Grids keep a word per cell, save them compactly and are drawn by props
// and grid decks cell by cell through another deck.
#include "RIRAGfxQuadDeck2D.h"
#include "RIRAGrid.h"
#include "RIRAGridDeck2D.h"
#include "RIRAPartitionResultBuffer.h"
#include "RIRAProp.h"
#include "TileTest.h"
#include "USAffine3D.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Writes down each item it is asked to draw: "index@x,y*xScl,yScl".
class CellDeck : public RIRADeck {
  RIRA_LUA_FACTORY(CellDeck)

 public:
  CellDeck() {
    RTTI_BEGIN(CellDeck)
      RTTI_EXTEND(RIRADeck)
    RTTI_END
  }
  // Every item has the same unit box, so item 1's box serves as the maximum.
  USBox ComputeMaxBounds() override { return GetItemBounds(1); }
  USBox GetItemBounds(uint32_t) override {
    USBox box;
    box.Init(-0.5f, 0.5f, 0.5f, -0.5f, 0.0f, 0.0f);
    return box;
  }
  void DrawIndex(uint32_t index, float xOff, float yOff, float, float xScl, float yScl, float) override {
    std::ostringstream out;
    // Items are separated by single spaces, with none leading.
    out << (mDrawn.empty() ? "" : " ") << index << "@" << xOff << "," << yOff << "*" << xScl << "," << yScl;
    mDrawn += out.str();
  }
  std::string mDrawn;
};

class GridTest : public TileTest {
 protected:
  void SetUp() override {
    TileTest::SetUp();
    // Registers the test deck with Lua so scripts can call CellDeck.new().
    CellDeck::LuaClass::Get()->Register();
  }

  // The tiles of the global grid `name`, row by row, as whole words in hex.
  static std::string Tiles(const char* name) {
    RIRAGrid* grid = Global<RIRAGrid>(name);
    std::ostringstream out;
    // std::hex applies to every tile written, so words print in hex without a prefix. Each starts
    // with a space, and rows are separated by " /".
    out << std::hex;
    for (int32_t y = 0; y < grid->GetHeight(); ++y) {
      out << (y ? " /" : "");
      for (int32_t x = 0; x < grid->GetWidth(); ++x) out << " " << grid->GetTile(x, y);
    }
    return out.str();
  }

  // A view of x and y from 0 to 2.
  static void ViewTwoByTwo() {
    USAffine3D view;
    view.ScaleRotateTranslate(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f, 0.0f);
    Device()->SetVertexTransformAffine(RIRAGfxDevice::VTX_VIEW_TRANSFORM, view);
    Device()->UpdateViewVolume();
  }
};

TEST_F(GridTest, WordsKeepTheirFlags) {
  Run("grid = RIRAGrid.new() grid:setSize(3, 2)");
  EXPECT_EQ(Global<RIRAGrid>("grid")->GetTileCount(), 6u);
  struct Case {
    const char* mCode;
    const char* mResult;
  };
  // Coordinates count from 1: (3, 2) is the last cell and (4, 1) reads 0. getTile from Lua leaves
  // out the flag bits, so 5 + 0x20000000 reads back as 5, while getTileFlags with mask 0x60000000
  // gives 0x20000000 (536870912). Toggling 0x80000000 twice restores the flags. Setting 0x40000000
  // and clearing 0x20000000 leaves 0x40000000 (1073741824) beside value 7. Writes at x 0, x 4 or
  // row 3 lie outside the grid and change nothing.
  const Case cases[] = {
    {"grid:getTile(3, 2)", "0"},
    {"grid:getTile(4, 1)", "0"},
    {"grid:setTile(1, 1, 5 + 0x20000000) return grid:getTile(1, 1)", "5"},
    {"return grid:getTileFlags(1, 1, 0x60000000)", "536870912"},
    {"grid:setTileValue(1, 1, 7) return grid:getTileValue(1, 1), grid:getTileFlags(1, 1, 0xf0000000)",
     "7 536870912"},
    {"grid:toggleTileFlags(1, 1, 0x80000000) return grid:getTileFlags(1, 1, 0x80000000)", "2147483648"},
    {"grid:toggleTileFlags(1, 1, 0x80000000) return grid:getTileFlags(1, 1, 0xf0000000)", "536870912"},
    {"grid:setTileFlags(1, 1, 0x40000000) grid:clearTileFlags(1, 1, 0x20000000) "
     "return grid:getTileFlags(1, 1, 0xf0000000), grid:getTile(1, 1)",
     "1073741824 7"},
    {"grid:setRow(2, 4, 5, 6, 7) return grid:getTile(1, 2), grid:getTile(2, 2), grid:getTile(3, 2)", "4 5 6"},
    {"grid:setTile(0, 1, 9) grid:setTile(4, 1, 9) grid:setTileFlags(1, 3, 1) grid:setRow(3, 9) "
     "return grid:getTile(0, 1), grid:getTile(1, 3)",
     "0 0"},
  };
  for (const Case& c : cases) {
    // Code that already has a return is used as it stands, and a bare expression gets one. Eval
    // collects every result of case().
    std::string code = std::strstr(c.mCode, "return") ? c.mCode : std::string("return ") + c.mCode;
    Run("function case() " + code + " end");
    EXPECT_EQ(Eval("table.concat({case()}, ' ')"), c.mResult) << c.mCode;
  }
  // GetTile from C++ returns the whole word, flags included, so the first cell prints as 40000007.
  EXPECT_EQ(Tiles("grid"), " 40000007 0 0 / 4 5 6") << "value 7 is dropped; nothing outside the grid is written";
  Run("grid:setSize(2, 2)");
  EXPECT_EQ(Tiles("grid"), " 0 0 / 0 0") << "a resize starts empty";
}

TEST_F(GridTest, SavedTilesComeBackAndShortDataRefusesTheGrid) {
  // Extra parentheses around gsub drop its substitution count, so loadstring gets only the text.
  // %[ escapes the bracket in the Lua pattern.
  Run(R"(
    grid = RIRAGrid.new() grid:setSize(3, 2)
    grid:setRow(1, 1, 0x20000002, 0x80000003) grid:setRow(2, 0x0fffffff, 0, 0xf0000000)
    text = RIRASerializer.serializeToString(grid)
    copy = loadstring(text)()
    one = RIRAGrid.new() one:setSize(1, 1) one:setTile(1, 1, 0x12345678)
    oneCopy = loadstring(RIRASerializer.serializeToString(one))()
    narrower = loadstring((text:gsub('%[ "mWidth" %] = 3', '[ "mWidth" ] = 2')))()
    wider = loadstring((text:gsub('%[ "mWidth" %] = 3', '[ "mWidth" ] = 4')))()
    bare = loadstring((text:gsub('%[ "mData" %] = "[^"]*",', '')))()
  )");
  EXPECT_EQ(Tiles("copy"), Tiles("grid"));
  EXPECT_EQ(Tiles("copy"), " 1 20000002 80000003 / fffffff 0 f0000000");
  EXPECT_EQ(Tiles("oneCopy"), " 12345678");
  // At 4 bytes a word, the 3 by 2 grid saves 24 bytes. Width 2 needs 16 and reads the first four
  // words, width 4 needs 32 and is refused, and with no data the grid keeps its size with zero
  // tiles.
  EXPECT_EQ(Tiles("narrower"), " 1 20000002 / 80000003 fffffff") << "the data beyond the cells is left";
  EXPECT_EQ(Tiles("wider"), "") << "24 bytes for 32: refused";
  EXPECT_EQ(Tiles("bare"), " 0 0 0 / 0 0 0");
}

// Reads VmHWM, the process's peak resident size in kB, from Linux /proc, or 0 if no such line is
// found. strtol skips the spaces after the label.
long PeakResidentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// A few bytes of saved text that claim billions of cells, or more than their
// data could fill, read as an empty grid without the tiles being allocated.
TEST_F(GridTest, SavedSizesBeyondTheirDataAreRefusedBeforeAllocating) {
  Run(R"(
    small = RIRASerializer.serializeToString((function() local g = RIRAGrid.new() g:setSize(2, 2) return g end)())
    function sized(w, h) return (small:gsub('%[ "mWidth" %] = 2', '[ "mWidth" ] = ' .. w):gsub('%[ "mHeight" %] = 2', '[ "mHeight" ] = ' .. h)) end
  )");
  // 65536 by 50000 is about 3.3 billion cells and 4096 by 4096 is 16.8 million, 64 MiB of 4-byte
  // words. The peak may rise by less than 16 MiB, so allocating the tiles for any of these sizes
  // would fail the check.
  const char* const kSizes[] = {"65536, 50000", "4096, 4096", "2^31 - 1, 2^31 - 1"};
  for (const char* size : kSizes) {
    // Writing 5 to clear_refs resets the peak resident size, so each size is measured from its own
    // start.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = PeakResidentKB();
    Run(std::string("huge = loadstring(sized(") + size + "))()");
    EXPECT_LT(PeakResidentKB() - before, 16 * 1024) << size;
    EXPECT_EQ(Tiles("huge"), "") << size;
    EXPECT_EQ(Eval("table.concat({huge:getSize()}, ' ')"), "0 0") << size;
  }
}

TEST_F(GridTest, TilesStreamAsLittleEndianWords) {
  Run(R"(
    grid = RIRAGrid.new() grid:setSize(2, 1) grid:setRow(1, 0x01020304, 0x80000001)
    stream = RIRAMemStream.new() stream:open()
    written = grid:streamTilesOut(stream)
    stream:seek(0)
    bytes = { stream:readU8(8) } bytes[9] = nil
    stream:seek(0)
    other = RIRAGrid.new() other:setSize(2, 1)
    read = other:streamTilesIn(stream)
  )");
  EXPECT_EQ(Eval("written .. ' ' .. read"), "8 8");
  // Little-endian words: 0x01020304 is written as 4 3 2 1 and 0x80000001 as 1 0 0 128.
  EXPECT_EQ(Eval("table.concat(bytes, ' ')"), "4 3 2 1 1 0 0 128");
  EXPECT_EQ(Tiles("other"), " 1020304 80000001");
  EXPECT_EQ(Eval("grid:streamTilesOut(RIRAGrid.new())"), "0") << "no stream";
}

TEST_F(GridTest, GridDeckBrushesDrawBlocksOfCells) {
  Run(R"(
    grid = RIRAGrid.new() grid:setSize(2, 2)
    grid:setRow(1, 1, 2 + 0x20000000) grid:setRow(2, 3, 0x80000004)
    cells = CellDeck.new()
    deck = RIRAGridDeck2D.new() deck:setGrid(grid) deck:setDeck(cells)
    deck:reserveBrushes(3)
    deck:setBrush(1, 1, 1, 2, 2)
    deck:setBrush(2, 2, 1, 2, 1, 10, 20)
    deck:setBrush(3, 1, 2, 1, 1, -5, 7)
    deck:setBrush(4, 1, 1, 9, 9)
  )");
  RIRAGridDeck2D* deck = Global<RIRAGridDeck2D>("deck");
  CellDeck* cells = Global<CellDeck>("cells");
  struct Case {
    uint32_t mWord;
    float mScale;
    const char* mDrawn;
  };
  // Word 1 draws brush 1's 2 by 2 block at the cell centres. The 0x20000000 tile draws with x
  // scale -1, and the 0x80000004 tile is not drawn. Brush 2 reaches x 3 on a 2-wide grid and reads
  // cell (1, 1) there. Word 5 draws exactly what brush 2 draws. Scale 2 doubles offsets and
  // scales. The word 0x20000003 carries its own 0x20000000 and mirrors brush 3's single cell.
  const Case cases[] = {
    {1, 1.0f, "1@0.5,0.5*1,1 2@1.5,0.5*-1,1 3@0.5,1.5*1,1"},
    {2, 1.0f, "2@10.5,20.5*-1,1 1@11.5,20.5*1,1"},
    {5, 1.0f, "2@10.5,20.5*-1,1 1@11.5,20.5*1,1"},
    {1, 2.0f, "1@1,1*2,2 2@3,1*-2,2 3@1,3*2,2"},
    {0x20000003, 1.0f, "3@-5.5,7.5*-1,1"},
  };
  for (const Case& c : cases) {
    cells->mDrawn.clear();
    // A null material and zero offsets, so only the brush offsets and the scale place the items.
    deck->DrawWithOffset(c.mWord, nullptr, 0.0f, 0.0f, 0.0f, c.mScale, c.mScale, 1.0f);
    EXPECT_EQ(cells->mDrawn, c.mDrawn) << std::hex << c.mWord << " at scale " << c.mScale;
  }
  EXPECT_EQ(Box(deck->GetItemBounds(2)), "10 20 0 12 21 0");
  EXPECT_EQ(Box(deck->ComputeMaxBounds()), "-5 0 0 12 21 0") << "the third brush counts";

  Run("grid:setShape(RIRAGridSpace.DIAMOND_SHAPE)");
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "0 0 0 3 3 0") << "staggered rows widen the block";
  Run("grid:setShape(RIRAGridSpace.RECT_SHAPE) deck:setDeck(nil)");
  cells->mDrawn.clear();
  deck->Draw(1);
  EXPECT_EQ(cells->mDrawn, "") << "no sub-deck";
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "0 0 0 2 2 0") << "bounds still come from grid and brushes";
  Run("deck:setGrid(nil)");
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "0 0 0 0 0 0");
}

TEST_F(GridTest, GridDecksLayerTheirShaderAndTextureOverTheCellDeck) {
  Run(R"(
    cells = RIRAGfxQuad2D.new() cellTexture = cells:setTexture(RIRATexture.new())
    deck = RIRAGridDeck2D.new() deck:setDeck(cells)
  )");
  RIRAGridDeck2D* deck = Global<RIRAGridDeck2D>("deck");
  // With no texture of its own, the grid deck reports the sub-deck's texture. Once it has one, its
  // own takes over.
  RIRADeckGfxState state;
  deck->GetGfxState(state);
  EXPECT_EQ(state.mTexture, Global<RIRAGfxQuad2D>("cells")->GetTexture());
  Run("deck:setTexture(RIRATexture.new())");
  // Init resets the state so the second query does not keep the first answer.
  state.Init();
  deck->GetGfxState(state);
  EXPECT_EQ(state.mTexture, deck->GetTexture());
}

TEST_F(GridTest, PropsDrawTheCellsInView) {
  Run(R"(
    grid = RIRAGrid.new() grid:setSize(4, 4)
    for y = 1, 4 do grid:setRow(y, y * 10 + 1, y * 10 + 2, y * 10 + 3, y * 10 + 4) end
    cells = CellDeck.new()
    prop = RIRAProp.new() prop:setDeck(cells) prop:setGrid(grid)
  )");
  EXPECT_EQ(Eval("table.concat({prop:getBounds()}, ' ')"), "0 0 0 4 4 0");
  EXPECT_EQ(Eval("prop:getGrid() == grid"), "true");
  // Neither nil nor an object that is not a grid replaces the grid.
  Run("prop:setGrid(nil) prop:setGrid(cells)");
  EXPECT_EQ(Eval("prop:getGrid() == grid"), "true") << "the grid cannot be cleared";

  ViewTwoByTwo();
  RIRAProp* prop = Global<RIRAProp>("prop");
  CellDeck* cells = Global<CellDeck>("cells");
  // Draw(-1) draws every cell in view. With the view from 0 to 2, the unit cells touching it are
  // columns and rows 1 to 3, nine cells.
  prop->Draw(-1);
  EXPECT_EQ(cells->mDrawn,
            "11@0.5,0.5*1,1 12@1.5,0.5*1,1 13@2.5,0.5*1,1 "
            "21@0.5,1.5*1,1 22@1.5,1.5*1,1 23@2.5,1.5*1,1 "
            "31@0.5,2.5*1,1 32@1.5,2.5*1,1 33@2.5,2.5*1,1")
      << "the cells that touch the view";
  cells->mDrawn.clear();
  // 6 is the address counted from 0, 1 * 4 + 2, so the cell at x 3, y 2, which holds 23.
  prop->Draw(6);
  EXPECT_EQ(cells->mDrawn, "23@2.5,1.5*1,1") << "one cell by its address";

  Run("grid:setRepeat(true)");
  // With repeat on, getBounds returns no values, and inside holds far outside the 4 by 4 area.
  EXPECT_EQ(Eval("select('#', prop:getBounds())"), "0") << "a repeating grid is everywhere";
  EXPECT_EQ(Eval("prop:inside(1000, -1000, 0)"), "true");
}

TEST_F(GridTest, ExpandedGridPropsSortTheirCellsThatHoldTiles) {
  Run(R"(
    grid = RIRAGrid.new() grid:setSize(3, 3, 2, 2)
    grid:setRow(1, 0, 5, -1) grid:setRow(2, 5, 0, 0) grid:setRow(3, -1, 0, 5)
    prop = RIRAProp.new() prop:setDeck(CellDeck.new()) prop:setGrid(grid) prop:setLoc(100, 0)
    prop:setExpandForSort(true) prop:forceUpdate()
  )");
  USAffine3D view;
  view.ScaleRotateTranslate(0.1f, 0.1f, 1.0f, 0.0f, 0.0f, 0.0f, -10.0f, 0.0f, 0.0f);
  Device()->SetVertexTransformAffine(RIRAGfxDevice::VTX_VIEW_TRANSFORM, view);
  Device()->UpdateViewVolume();
  RIRAPartitionResultBuffer buffer;
  Global<RIRAProp>("prop")->AddToSortBuffer(buffer, 0);
  std::ostringstream out;
  for (uint32_t i = 0; i < buffer.GetTotalResults(); ++i) {
    const RIRAPartitionResult& r = buffer.GetResults()[i];
    out << (i ? " " : "") << r.mSubPrimID << "@" << r.mLoc.mX << "," << r.mLoc.mY << ":" << Box(r.mBounds);
  }
  // Only the three cells holding 5 are listed; the cells holding 0 or -1 are left out. Each result
  // carries its cell address from 0, its centre and its 2 by 2 bounds, moved by the prop's x of
  // 100. Address 1 spans x 2 to 4, so 102 to 104 with centre 103.
  EXPECT_EQ(out.str(), "1@103,1:102 0 0 104 2 0 3@101,3:100 2 0 102 4 0 8@105,5:104 4 0 106 6 0");
}

}  // namespace
