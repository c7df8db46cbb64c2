#ifndef RIRAPATHGRAPH_H
#define RIRAPATHGRAPH_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"

#include <cstdint>

class RIRAGrid;
class RIRAPathFinder;

// What a path finder searches: each node's enterable neighbours with their scores.
class RIRAPathGraph : public virtual RIRALuaObject {
 public:
  RIRAPathGraph();

  virtual void PushNeighbors(RIRAPathFinder& finder, uint32_t nodeID) = 0;
};

// The cells of a grid as nodes, by address, stepping to the neighbours that
// the grid's shape gives each cell.
class RIRAGridPathGraph : public RIRAPathGraph {
  RIRA_LUA_FACTORY(RIRAGridPathGraph)

 public:
  enum : uint32_t { MANHATTAN_DISTANCE, DIAGONAL_DISTANCE, EUCLIDEAN_DISTANCE };
  static constexpr uint32_t NO_DIAGONALS = 1;

  RIRAGridPathGraph();
  ~RIRAGridPathGraph() override;

  void PushNeighbors(RIRAPathFinder& finder, uint32_t nodeID) override;
  void SetGrid(RIRAGrid* grid);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _setGrid(lua_State* L);

  RIRALuaSharedPtr<RIRAGrid> mGrid;
};

#endif
