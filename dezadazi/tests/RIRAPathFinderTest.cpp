// The path finder keeps the open list's order without walking lists: it
// must find exactly the paths that the list search finds, ties included.
#include "EngineTest.h"
#include "PathListSearch.h"
#include "RIRAGrid.h"
#include "RIRAPathFinder.h"
#include "RIRAPathGraph.h"

#include <random>
#include <vector>

namespace {

// Gives each test the engine's Lua state; Global turns a named Lua global into the C++ object
// behind it.
class PathFinderTest : public EngineTest {
 protected:
  template <typename T>
  static T* Global(const char* name) {
    lua_getglobal(L(), name);
    // Reads the value just pushed at index -1, and the pop after it leaves the Lua stack as it
    // was, so repeated lookups do not make it grow.
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }
};

TEST_F(PathFinderTest, FindsThePathsOfTheListSearchOnRandomGrids) {
  Run("grid = RIRAGrid.new() finder = RIRAPathFinder.new() finder:setGraph(grid)");
  RIRAGrid* grid = Global<RIRAGrid>("grid");
  RIRAPathFinder* finder = Global<RIRAPathFinder>("finder");
  // A fixed seed makes all 300 rounds the same on every run, so the round number printed on a
  // failure is enough to replay it.
  std::mt19937 random(28);
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    int width = 4 + static_cast<int>(random() % 12);
    int height = 4 + static_cast<int>(random() % 12);
    grid->Init(width, height, 1.0f, 1.0f);
    std::vector<uint32_t> tiles(static_cast<size_t>(width * height));
    for (uint32_t i = 0; i < tiles.size(); ++i) {
      // About one tile in four gets value 0 and the rest 1; the same vector goes to the list
      // search below, so both searches see one grid.
      tiles[i] = random() % 4 == 0 ? 0 : 1;
      grid->SetTile(i, tiles[i]);
    }
    // Rounds cycle in fours: 0 with diagonals and heuristic 0, 1 without diagonals and heuristic
    // 0, 2 with diagonals and heuristic 1, 3 without diagonals and heuristic 1.
    bool diagonals = round % 2 == 0;
    uint32_t heuristic = (round / 2) % 2;
    // Start and target are drawn freely, so they may coincide or fall on 0 tiles, and those rounds
    // are compared too.
    uint32_t start = random() % tiles.size();
    uint32_t target = random() % tiles.size();
    Run("finder:setFlags(" + std::to_string(diagonals ? 0 : 1) + ") finder:setHeuristic(" +
        std::to_string(heuristic) + ")");
    finder->Init(start, target);
    // Counting starts at 1 because the loop adds one only for calls returning true, so the final
    // false call is counted too and expansions equals the number of FindPath(1) calls.
    uint32_t expansions = 1;
    while (finder->FindPath(1)) ++expansions;
    std::vector<uint32_t> path;
    for (uint32_t i = 0; i < finder->GetPathSize(); ++i) path.push_back(finder->GetPathEntry(i));
    PathListSearch lists(tiles, width, height, diagonals, heuristic);
    // Paths are compared as whole sequences, so a different path of equal cost still fails.
    EXPECT_EQ(path, lists.Find(start, target))
        << "round " << round << ": " << width << "x" << height << " from " << start << " to " << target;
    EXPECT_EQ(expansions, lists.GetExpansions()) << "round " << round;
    found += !path.empty();
  }
  // More than 50 of the 300 rounds must yield a path, so the comparison is not carried by empty
  // results alone.
  EXPECT_GT(found, 50) << "enough of the searches reach their targets to compare paths";
}

TEST_F(PathFinderTest, EachCallExpandsAsManyNodesAsAsked) {
  // On a 4 by 1 row of tiles 1 without diagonals, one expansion per call reaches tile 4 on the
  // third call and later calls return false; Lua entries run from 1 to 4, so 0 and 5 give no
  // value.
  Run(R"(
    grid = RIRAGrid.new() grid:setSize(4, 1) grid:setRow(1, 1, 1, 1, 1)
    finder = RIRAPathFinder.new() finder:setGraph(grid) finder:setFlags(RIRAGridPathGraph.NO_DIAGONALS)
    finder:init(1, 4)
    results = {}
    for i = 1, 5 do results[i] = tostring(finder:findPath(1)) end
  )");
  EXPECT_EQ(Eval("table.concat(results, ' ')"), "true true true false false");
  EXPECT_EQ(Eval("finder:getPathSize()"), "4");
  EXPECT_EQ(Eval("select('#', finder:getPathEntry(5)) .. ' ' .. select('#', finder:getPathEntry(0))"), "0 0");
  // After init(4, 1) and two expansions the size is 0; findPath() with no count then returns
  // false, with the path running from 4 to 1.
  Run("finder:init(4, 1) finder:findPath(2)");
  EXPECT_EQ(Eval("finder:getPathSize()"), "0") << "a new search drops the old path";
  EXPECT_EQ(Eval("finder:findPath()"), "false");
  EXPECT_EQ(Eval("table.concat({finder:getPathEntry(1), finder:getPathEntry(4)}, ' ')"), "4 1");
  Run("graph = finder:getGraph() finder:setGraph(grid)");
  EXPECT_EQ(Eval("graph ~= finder:getGraph() and graph:getClassName()"), "RIRAGridPathGraph")
      << "a grid gets a new graph each time";
  Run("finder:setGraph(graph)");
  EXPECT_EQ(Eval("graph == finder:getGraph()"), "true");
  Run("finder:setGraph(5)");
  EXPECT_EQ(Eval("select('#', finder:getGraph())"), "0");
}

TEST_F(PathFinderTest, TerrainCostsComeFromTheDeckAndTheWeights) {
  Run(R"(
    terrain = RIRAPathTerrainDeck.new() terrain:reserve(3, 2)
    terrain:setTerrainVec(1, 1, 2) terrain:setTerrainVec(2, 5, 7)
    finder = RIRAPathFinder.new() finder:setTerrainDeck(terrain)
    finder:reserveTerrainWeights(3) finder:setTerrainScale(1, 2, 0) finder:setTerrainScale(2, 0, 1)
    finder:setTerrainScale(4, 9, 9)
  )");
  RIRAPathFinder* finder = Global<RIRAPathFinder>("finder");
  // From 1 to 2 at cost 2: 2 * (5 - 1) * 2 + 2 * ((2 + 7) / 2) * 1 = 16 + 9; the third weight has no vector element.
  EXPECT_FLOAT_EQ(finder->ComputeTerrainCost(2.0f, 1, 2), 25.0f);
  // Tile 0 reads as zeros: 2 * (5 - 0) * 2 + 2 * ((0 + 7) / 2) * 1 = 20 + 7.
  EXPECT_FLOAT_EQ(finder->ComputeTerrainCost(2.0f, 0, 2), 2.0f * 5 * 2 + 2.0f * 3.5f) << "an empty start tile";
  // Tile 99 lies beyond the three terrains and also reads as zeros: 2 * (0 - 5) * 2 + 2 * ((7 + 0)
  // / 2) * 1 = -20 + 7.
  EXPECT_FLOAT_EQ(finder->ComputeTerrainCost(2.0f, 2, 99), 2.0f * -5 * 2 + 2.0f * 3.5f) << "beyond the deck: zeros";
  EXPECT_EQ(finder->ComputeTerrainCost(2.0f, 1, 0x80000002), 0.0f) << "hidden";
  EXPECT_TRUE(finder->CheckMask(99)) << "beyond the deck: every terrain";
  Run("terrain:setMask(2, 0)");
  // The added 0x20000000 bit still reaches terrain 2, whose mask is now 0; tile 0 and a tile with
  // 0x80000000 set fail as well.
  EXPECT_FALSE(finder->CheckMask(2 + 0x20000000));
  EXPECT_TRUE(finder->CheckMask(1));
  EXPECT_FALSE(finder->CheckMask(0));
  EXPECT_FALSE(finder->CheckMask(0x80000001));
  // Passing a grid instead of a deck leaves no deck: costs fall to 0 and every mask passes.
  Run("finder:setTerrainDeck(RIRAGrid.new())");
  EXPECT_EQ(finder->ComputeTerrainCost(2.0f, 1, 2), 0.0f) << "a wrong type clears the deck";
  EXPECT_TRUE(finder->CheckMask(2));
}

TEST_F(PathFinderTest, EmptyGridsAndHeuristicsOfStaggeredShapes) {
  Run(R"(
    grid = RIRAGrid.new()
    finder = RIRAPathFinder.new() finder:setGraph(grid) finder:init(3, 7)
    empty = tostring(finder:findPath())
    grid:setSize(2, 3) grid:setShape(RIRAGridSpace.HEX_SHAPE)
    for y = 1, 3 do grid:setRow(y, 1, 1) end
  )");
  EXPECT_EQ(Eval("empty .. ' ' .. finder:getPathSize()"), "false 0") << "nothing to step to, nothing divided by 0";
  // From (0, 0) the hex neighbours are (0, 2), a step of 2 lying 1 from the
  // centre of (1, 2), and (0, 1), a step of 1.118 lying 1.118 from it, its
  // centre moved half a cell by its odd row.
  Run("finder:setHeuristic(RIRAGridPathGraph.EUCLIDEAN_DISTANCE) finder:init(1, 6) finder:findPath()");
  EXPECT_EQ(Eval("table.concat({finder:getPathEntry(1), finder:getPathEntry(2), finder:getPathEntry(3)}, ' ')"),
            "1 3 6");
}

}  // namespace
