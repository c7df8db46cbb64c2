#include "RIRAPathGraph.h"

#include "RIRAGrid.h"
#include "RIRAPathFinder.h"

#include <cmath>
#include <cstdlib>

namespace {

// Step costs of a grid's shape: across (c0), along (c1), diagonal (c2) and
// the long oblique step (c3).
struct StepCosts {
  float mC[4];
};

StepCosts CostsOf(const RIRAGrid& grid) {
  float cw = grid.GetCellWidth();
  float ch = grid.GetCellHeight();
  switch (grid.GetShape()) {
    case RIRAGridSpace::DIAMOND_SHAPE:
    case RIRAGridSpace::HEX_SHAPE:
      return {{cw, 2.0f * ch, std::sqrt(cw * cw + 4.0f * ch * ch) * 0.5f, 0.0f}};
    case RIRAGridSpace::OBLIQUE_SHAPE:
      return {{cw, ch, std::sqrt(cw * cw + ch * ch),
               static_cast<float>(std::sqrt(static_cast<double>(0.4f) * cw * cw + static_cast<double>(ch) * ch))}};
    default:
      return {{cw, ch, std::sqrt(cw * cw + ch * ch), 0.0f}};
  }
}

struct Step {
  int32_t mDX;
  int32_t mDY;
  uint32_t mCost;
};

// The neighbours of each shape in the order they are tried; those before
// the stop count are tried even without diagonals. Staggered rows name the
// columns of the rows above and below through a (x - 1 on even rows) and b
// (x + 1 on odd rows): a step of dx -1 stands for a, +1 for b, marked by dy
// being odd.
const Step kRectSteps[] = {{-1, 0, 0},  {1, 0, 0},  {0, 1, 1},  {0, -1, 1},
                           {-1, -1, 2}, {-1, 1, 2}, {1, -1, 2}, {1, 1, 2}};
const Step kDiamondSteps[] = {{-1, -1, 2}, {1, -1, 2}, {-1, 1, 2}, {1, 1, 2},
                              {-1, 0, 0},  {1, 0, 0},  {0, -2, 1}, {0, 2, 1}};
const Step kObliqueSteps[] = {{-1, 0, 0}, {1, 0, 0}, {-1, -1, 2}, {1, 1, 2},
                              {0, -1, 1}, {0, 1, 1}, {-2, -1, 3}, {2, 1, 3}};
const Step kHexSteps[] = {{0, -2, 1}, {0, 2, 1}, {-1, -1, 2}, {1, -1, 2}, {-1, 1, 2}, {1, 1, 2}};

struct StepList {
  const Step* mSteps;
  uint32_t mCount;
  uint32_t mStopWithoutDiagonals;
  bool mStaggered;
};

StepList StepsOf(uint32_t shape) {
  switch (shape) {
    case RIRAGridSpace::RECT_SHAPE: return {kRectSteps, 8, 4, false};
    case RIRAGridSpace::DIAMOND_SHAPE: return {kDiamondSteps, 8, 4, true};
    case RIRAGridSpace::OBLIQUE_SHAPE: return {kObliqueSteps, 8, 4, false};
    case RIRAGridSpace::HEX_SHAPE: return {kHexSteps, 6, 6, true};
    default: return {nullptr, 0, 0, false};
  }
}

// The neighbour's column: on staggered shapes a diagonal step to the row
// above or below lands on x - 1 or x from even rows, x or x + 1 from odd ones.
int32_t NeighbourX(int32_t x, int32_t y, const Step& step, bool staggered) {
  if (!staggered || !(step.mDY & 1)) return x + step.mDX;
  bool odd = (y & 1) != 0;
  if (step.mDX < 0) return odd ? x : x - 1;
  return odd ? x + 1 : x;
}

float Distance(const RIRAGrid& grid, const StepCosts& costs, uint32_t heuristic, int32_t x1, int32_t y1, int32_t x2,
               int32_t y2) {
  float dx = static_cast<float>(std::abs(x2 - x1));
  float dy = static_cast<float>(std::abs(y2 - y1));
  switch (heuristic) {
    case RIRAGridPathGraph::MANHATTAN_DISTANCE:
      return costs.mC[1] * dy + costs.mC[0] * dx;
    case RIRAGridPathGraph::DIAGONAL_DISTANCE:
      if (dy > dx) return (dy - dx) * costs.mC[1] + dx * costs.mC[2];
      return (dx - dy) * costs.mC[0] + dy * costs.mC[2];
    case RIRAGridPathGraph::EUCLIDEAN_DISTANCE: {
      float cw = grid.GetCellWidth();
      float ch = grid.GetCellHeight();
      bool staggered = (grid.GetShape() & RIRAGridSpace::SHIFTED) != 0;
      auto centerX = [&](int32_t x, int32_t y) {
        return cw * x + cw * 0.5f + ((staggered && (y & 1)) ? cw * 0.5f : 0.0f);
      };
      float ex = centerX(x2, y2) - centerX(x1, y1);
      float ey = (ch * y2 + ch * 0.5f) - (ch * y1 + ch * 0.5f);
      return std::sqrt(ex * ex + ey * ey);
    }
    default:
      return 0.0f;
  }
}

}  // namespace

RIRAPathGraph::RIRAPathGraph() {
  RTTI_BEGIN(RIRAPathGraph)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAGridPathGraph::RIRAGridPathGraph() {
  RTTI_BEGIN(RIRAGridPathGraph)
    RTTI_EXTEND(RIRAPathGraph)
  RTTI_END
}

RIRAGridPathGraph::~RIRAGridPathGraph() {
  mGrid.Set(*this, nullptr);
}

void RIRAGridPathGraph::SetGrid(RIRAGrid* grid) {
  mGrid.Set(*this, grid);
}

// Each neighbour is scored by its own step and its distance to the target,
// never by the way there: the search is greedy.
void RIRAGridPathGraph::PushNeighbors(RIRAPathFinder& finder, uint32_t nodeID) {
  RIRAGrid* grid = mGrid.Get();
  if (!grid) return;
  StepList steps = StepsOf(grid->GetShape());
  uint32_t count = (finder.GetFlags() & NO_DIAGONALS) ? steps.mStopWithoutDiagonals : steps.mCount;
  StepCosts costs = CostsOf(*grid);
  RIRACellCoord cell = grid->GetCellCoord(nodeID);
  RIRACellCoord target = grid->GetCellCoord(finder.GetTargetID());
  uint32_t fromWord = grid->GetTile(cell.mX, cell.mY);
  for (uint32_t i = 0; i < count; ++i) {
    const Step& step = steps.mSteps[i];
    int32_t x = NeighbourX(cell.mX, cell.mY, step, steps.mStaggered);
    int32_t y = cell.mY + step.mDY;
    if (!grid->IsValidCoord(x, y)) continue;
    uint32_t toWord = grid->GetTile(x, y);
    if (!finder.CheckMask(toWord)) continue;
    uint32_t id = grid->GetCellAddr(x, y);
    if (finder.IsVisited(id)) continue;
    float cost = costs.mC[step.mCost];
    float g = (finder.ComputeTerrainCost(cost, fromWord, toWord) + cost) * finder.GetGWeight();
    float h = Distance(*grid, costs, finder.GetHeuristic(), x, y, target.mX, target.mY) * finder.GetHWeight();
    finder.PushState(id, h + g);
  }
}

void RIRAGridPathGraph::RegisterLuaClass(RIRALuaState& state) {
  RIRAPathGraph::RegisterLuaClass(state);
  state.SetConstants({
    {"MANHATTAN_DISTANCE", MANHATTAN_DISTANCE},
    {"DIAGONAL_DISTANCE", DIAGONAL_DISTANCE},
    {"EUCLIDEAN_DISTANCE", EUCLIDEAN_DISTANCE},
    {"NO_DIAGONALS", NO_DIAGONALS},
  });
}

void RIRAGridPathGraph::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAPathGraph::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setGrid", _setGrid},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAGridPathGraph::_setGrid(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAGridPathGraph* self = state.GetLuaObject<RIRAGridPathGraph>(1, true);
  if (self) self->SetGrid(state.GetLuaObject<RIRAGrid>(2, true));
  return 0;
}
