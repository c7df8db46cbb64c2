// Grid space geometry: addresses, wrapping, cells, tiles and points to cells in every layout.
#include "EngineTest.h"
#include "RIRAGridSpace.h"

#include <cmath>

namespace {

class GridSpaceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Each test starts with a grid in the global grid and a helper all that joins any number of
    // results with spaces, so several return values compare as one string.
    Run("grid = RIRAGridSpace.new() function all(...) return table.concat({...}, ' ') end");
  }

  static RIRAGridSpace* Grid() {
    lua_getglobal(L(), "grid");
    RIRAGridSpace* grid = RIRALuaState(L()).GetLuaObject<RIRAGridSpace>(-1, false);
    // Pops the global so the Lua stack is left as it was.
    lua_pop(L(), 1);
    return grid;
  }

  struct Case {
    const char* mSetup;
    const char* mCall;
    const char* mResult;
  };

  static void RunCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      // Each case makes a new grid, so no setup carries into the next case.
      Run(std::string("grid = RIRAGridSpace.new() ") + c.mSetup);
      EXPECT_EQ(Eval(std::string("all(grid:") + c.mCall + ")"), c.mResult) << c.mSetup << " / " << c.mCall;
    }
  }
};

TEST_F(GridSpaceTest, AddressesAndCoordinatesWrapAndCountFromOne) {
  // On a 4 by 3 grid, x 5 wraps to 1 and x 0 to 4. An address is (y - 1) * 4 + x, so (2, 3) is 10
  // and address 5 is (1, 2). wrapCoord(-1, 7) wraps to (3, 1). A grid with no size answers 1
  // everywhere. With 32-wide cells, x -0.5 falls in column 0, which locToCoord keeps and
  // locToCellAddr wraps to address 4.
  RunCases({
    {"grid:setSize(4, 3)", "getCellAddr(5, 1)", "1"},
    {"grid:setSize(4, 3)", "getCellAddr(0, 1)", "4"},
    {"grid:setSize(4, 3)", "getCellAddr(2, 3)", "10"},
    {"grid:setSize(4, 3)", "cellAddrToCoord(5)", "1 2"},
    {"grid:setSize(4, 3)", "wrapCoord(-1, 7)", "3 1"},
    {"", "getCellAddr(3, 3)", "1"},
    {"", "wrapCoord(5, 7)", "1 1"},
    {"", "cellAddrToCoord(9)", "1 1"},
    {"grid:setSize(4, 3, 32, 16)", "locToCoord(-0.5, 0)", "0 1"},
    {"grid:setSize(4, 3, 32, 16)", "locToCellAddr(-0.5, 0)", "4"},
    {"grid:setSize(4, 3, 32, 16, 1, 2, 8, 9)", "getTileSize()", "8 9"},
    {"grid:setSize(4, 3, 32, 16, 1, 2)", "getOffset()", "1 2"},
  });
}

TEST_F(GridSpaceTest, InitialisersSetCellsOffsetsAndTiles) {
  // Rect tiles are located at their centre, 5 5 for a 10-unit tile, unless an anchor is given. A
  // gutter of 2, 4 shrinks the tile to 8 by 6. In the diamond layout the cell height is half the
  // tile height, 2 for a tile of 4, and the offset moves y by -1.
  RunCases({
    {"grid:initRectGrid(2, 2, 10, 10)", "getTileLoc(1, 1)", "5 5"},
    {"grid:initRectGrid(2, 2, 10, 10)", "getTileLoc(1, 1, RIRAGridSpace.TILE_LEFT_TOP)", "0 0"},
    {"grid:initRectGrid(2, 2, 10, 10, 2, 4)", "getTileSize()", "8 6"},
    {"grid:initObliqueGrid(2, 2, 10, 10, 2, 2)", "getTileSize()", "18 8"},
    {"grid:initDiamondGrid(2, 2, 8, 4)", "getCellSize()", "8 2"},
    {"grid:initDiamondGrid(2, 2, 8, 4)", "getOffset()", "0 -1"},
    {"grid:initDiamondGrid(2, 2, 8, 4)", "getTileLoc(1, 2)", "8 3"},
  });
  Run("grid:initHexGrid(3, 3, 1)");
  EXPECT_FLOAT_EQ(Grid()->GetCellWidth(), 3.0f);
  EXPECT_FLOAT_EQ(Grid()->GetCellHeight(), std::sqrt(3.0f) / 2.0f);
}

TEST_F(GridSpaceTest, TileAnchors) {
  Run("grid:initRectGrid(1, 1, 10, 20)");
  // On a 10 by 20 tile, anchors 0 to 3 are the corners, 4 and 5 the midpoints of the x 0 and x 10
  // edges, 6 and 7 those of the y 0 and y 20 edges, and 8 and 9 both the centre.
  const char* expected[] = {"0 0", "10 0", "0 20", "10 20", "0 10", "10 10", "5 0", "5 20", "5 10", "5 10"};
  for (uint32_t anchor = 0; anchor < 10; ++anchor) {
    EXPECT_EQ(Eval("all(grid:getTileLoc(1, 1, " + std::to_string(anchor) + "))"), expected[anchor]) << anchor;
  }
}

TEST_F(GridSpaceTest, PointsFallInCellsOfEveryShape) {
  // In the diamond layout a point near a tile's corner lies outside that diamond, so (0.1, 0.1),
  // (0.1, 0.9) and (1.9, 0.1) land in neighbouring cells, including coordinate 0 outside the grid.
  // An unknown shape, 7, still answers a coordinate.
  RunCases({
    {"grid:setSize(4, 4, 2, 1) grid:setShape(RIRAGridSpace.OBLIQUE_SHAPE)", "locToCoord(1.2, 0.5)", "1 1"},
    {"grid:setSize(4, 4, 2, 1) grid:setShape(RIRAGridSpace.OBLIQUE_SHAPE)", "locToCoord(0.8, 0.5)", "0 1"},
    {"grid:initDiamondGrid(4, 4, 2, 2)", "locToCoord(1, 0.5)", "1 1"},
    {"grid:initDiamondGrid(4, 4, 2, 2)", "locToCoord(0.1, 0.1)", "0 0"},
    {"grid:initDiamondGrid(4, 4, 2, 2)", "locToCoord(0.1, 0.9)", "0 2"},
    {"grid:initDiamondGrid(4, 4, 2, 2)", "locToCoord(1.9, 0.1)", "1 0"},
    {"grid:initDiamondGrid(4, 4, 2, 2)", "locToCoord(1.5, 1.5)", "1 2"},
    {"grid:initHexGrid(4, 4, 1)", "locToCoord(1.5, 0.4)", "1 1"},
    {"grid:initHexGrid(4, 4, 1)", "locToCoord(0.05, 0.05)", "0 0"},
    {"grid:setShape(7)", "locToCoord(5, 5)", "1 1"},
  });
}

TEST_F(GridSpaceTest, CellRectsFramesAndRanges) {
  Run("grid:initDiamondGrid(3, 3, 2, 2)");
  RIRAGridSpace* grid = Grid();
  for (int32_t x = 0; x < 3; ++x) {
    USRect rect = grid->GetCellRect(x, 1);
    // Diamond row 1 is offset by half the 2-unit cell width, so cell 0 spans 1 to 3.
    EXPECT_FLOAT_EQ(rect.mXMin, 2.0f * x + 1.0f);
    EXPECT_FLOAT_EQ(rect.mXMax, 2.0f * x + 3.0f);
  }
  USRect frame = grid->GetFrame();
  EXPECT_FLOAT_EQ(frame.mXMax, 7.0f);
  EXPECT_FLOAT_EQ(frame.mYMin, -0.5f);
  EXPECT_FLOAT_EQ(frame.mYMax, 3.5f);

  Run("grid = RIRAGridSpace.new() grid:initRectGrid(10, 10, 1, 1)");
  grid = Grid();
  RIRACellCoord c0, c1;
  USRect item = {-0.5f, 0.5f, -0.5f, 0.5f};
  // With 1 by 1 cells counted from 0, x 2.5 to 5.5 touches cells 2 to 5 and y 3.5 to 4.5 touches
  // cells 3 to 4.
  grid->GetBoundsInRect({2.5f, 5.5f, 3.5f, 4.5f}, c0, c1, item);
  EXPECT_EQ(c0.mX, 2);
  EXPECT_EQ(c0.mY, 3);
  EXPECT_EQ(c1.mX, 5);
  EXPECT_EQ(c1.mY, 4) << "an item of -0.5 to 0.5 adds no extra cell";
  grid->GetBoundsInRect({-20.0f, 30.0f, -20.0f, 30.0f}, c0, c1, item);
  EXPECT_EQ(c0.mX, 0);
  EXPECT_EQ(c1.mX, 9) << "clamped without repeat";
  grid->SetRepeat(RIRAGridSpace::REPEAT_X);
  grid->GetBoundsInRect({-20.0f, 30.0f, -20.0f, 30.0f}, c0, c1, item);
  // With REPEAT_X, x is left unclamped, so c0.mX is -20, while y is still clamped to 0 to 9.
  EXPECT_EQ(c0.mX, -20);
  EXPECT_EQ(c1.mY, 9);
}

TEST_F(GridSpaceTest, RepeatFlags) {
  // No arguments set both bits, one false clears both, and the pairs give 1 for x only and 2 for y
  // only.
  const std::pair<const char*, uint32_t> cases[] = {
    {"grid:setRepeat()", 3}, {"grid:setRepeat(false)", 0}, {"grid:setRepeat(true, false)", 1}, {"grid:setRepeat(false, true)", 2}};
  for (const auto& c : cases) {
    Run(c.first);
    EXPECT_EQ(Grid()->GetRepeat(), c.second) << c.first;
  }
}

}  // namespace
