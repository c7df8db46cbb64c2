#ifndef RIRAPATHFINDER_H
#define RIRAPATHFINDER_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "USLeanArray.h"

#include <cstdint>
#include <queue>
#include <unordered_set>
#include <vector>

class RIRAPathGraph;
class RIRAPathTerrainDeck;

// A greedy best-first search from a start node to a target node over a path
// graph, a given number of expansions per call, so that a long search can
// be spread over frames. The open states form a list: the best is taken
// (ties going to the one nearer the front), the rest is reversed, and new
// states go in at the front. That order decides ties, so it is kept
// exactly, but without walking lists: heaps find the best, and a set
// answers which nodes were seen, keeping the search at n log n.
class RIRAPathFinder : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAPathFinder)

 public:
  struct TerrainWeight {
    float mDifference = 0.0f;
    float mMean = 0.0f;
  };

  RIRAPathFinder();
  ~RIRAPathFinder() override;

  // What graphs ask while they push neighbours.
  bool CheckMask(uint32_t word) const;
  bool IsVisited(uint32_t nodeID) const { return mVisited.count(nodeID) != 0; }
  float ComputeTerrainCost(float moveCost, uint32_t fromWord, uint32_t toWord) const;
  void PushState(uint32_t nodeID, float score);
  uint32_t GetTargetID() const { return mTargetID; }
  float GetGWeight() const { return mGWeight; }
  float GetHWeight() const { return mHWeight; }
  uint32_t GetHeuristic() const { return mHeuristic; }
  uint32_t GetFlags() const { return mFlags; }

  void Init(uint32_t startID, uint32_t targetID);
  // True while the search goes on; iterations of 0 or less mean no limit.
  bool FindPath(int32_t iterations);
  void Reset();
  void SetGraph(RIRAPathGraph* graph);
  void SetTerrainDeck(RIRAPathTerrainDeck* deck);
  uint32_t GetPathSize() const { return mPath.Size(); }
  uint32_t GetPathEntry(uint32_t index) const { return mPath[index]; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  struct State {
    uint32_t mNodeID;
    int32_t mParent;
    float mScore;
    // The expansion that pushed the state, and its place among that expansion's pushes.
    uint32_t mBirth;
    uint32_t mOrder;
    bool mClosed;
  };

  // Orders state indices so that the heap's top is the lowest score and,
  // among equal scores, the newest (front) or the oldest (back) state.
  struct Later {
    const std::vector<State>* mStates;
    bool mNewestFirst;
    bool operator()(int32_t a, int32_t b) const;
  };
  using Heap = std::priority_queue<int32_t, std::vector<int32_t>, Later>;

  int32_t TakeBest();
  int32_t HeapTop(Heap& heap);
  void BuildPath(int32_t state);
  void FreeStates();

  static int _findPath(lua_State* L);
  static int _getGraph(lua_State* L);
  static int _getPathEntry(lua_State* L);
  static int _getPathSize(lua_State* L);
  static int _init(lua_State* L);
  static int _reserveTerrainWeights(lua_State* L);
  static int _setFlags(lua_State* L);
  static int _setGraph(lua_State* L);
  static int _setHeuristic(lua_State* L);
  static int _setTerrainDeck(lua_State* L);
  static int _setTerrainScale(lua_State* L);
  static int _setWeight(lua_State* L);

  RIRALuaSharedPtr<RIRAPathTerrainDeck> mTerrainDeck;
  RIRALuaSharedPtr<RIRAPathGraph> mGraph;
  USLeanArray<TerrainWeight> mTerrainWeights;
  USLeanArray<uint32_t> mPath;
  uint32_t mStartID = 0;
  uint32_t mTargetID = 0;
  uint32_t mMask = 0xffffffff;
  uint32_t mHeuristic = 0;
  uint32_t mFlags = 0;
  float mGWeight = 1.0f;
  float mHWeight = 1.0f;

  std::vector<State> mStates;
  std::unordered_set<uint32_t> mVisited;
  // Per parity of the expansion that pushed them: the open states ordered
  // for when that parity is at the list's front, and for when it is at its back.
  Heap mFront[2];
  Heap mBack[2];
  uint32_t mOpenCount = 0;
  int32_t mCurrent = -1;
  uint32_t mExpansions = 0;
  uint32_t mPushes = 0;
  bool mStarted = false;
};

#endif
