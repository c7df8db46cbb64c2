/*
 * Runs the path finder's search. FindPath takes the best open state, asks the graph to push that
 * node's neighbours through PushState, and repeats until the target is taken, the open states run
 * out or the iteration budget is spent. Every state lives in mStates and is indexed from four
 * heaps, two per parity of the expansion that pushed it. TakeBest marks a state closed and HeapTop
 * drops closed entries lazily. A finished search leaves mStarted set with nothing open, so Init or
 * Reset must come before a new one. The Lua bindings shift node IDs and indices between Lua's
 * counting from 1 and the 0-based values stored here.
 */
#include "RIRAPathFinder.h"

#include "RIRAGrid.h"
#include "RIRAPathGraph.h"
#include "RIRAPathTerrainDeck.h"

#include <algorithm>

namespace {

// Tile words with the top bit set are never entered and cost nothing; only the low 28 bits index
// the terrain deck.
constexpr uint32_t kHide = 0x80000000;
constexpr uint32_t kValueMask = 0x0fffffff;

}  // namespace

// priority_queue keeps on top the element that nothing compares below, so a higher score sinks and
// the lowest rises. On equal scores with mNewestFirst the older state counts as later, putting the
// newest on top. E.g. equal scores, births 3 and 5: the birth-5 state tops a front heap and the
// birth-3 state tops a back heap.
bool RIRAPathFinder::Later::operator()(int32_t a, int32_t b) const {
  const State& x = (*mStates)[a];
  const State& y = (*mStates)[b];
  if (x.mScore != y.mScore) return x.mScore > y.mScore;
  bool older = x.mBirth != y.mBirth ? x.mBirth < y.mBirth : x.mOrder < y.mOrder;
  return mNewestFirst ? older : !older;
}

// Each heap holds a pointer to mStates and compares by index, so its indices are only meaningful
// until mStates is cleared; FreeStates rebuilds the heaps whenever it clears mStates.
RIRAPathFinder::RIRAPathFinder()
    : mFront{Heap(Later{&mStates, true}), Heap(Later{&mStates, true})},
      mBack{Heap(Later{&mStates, false}), Heap(Later{&mStates, false})} {
  RTTI_BEGIN(RIRAPathFinder)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAPathFinder::~RIRAPathFinder() {
  mTerrainDeck.Set(*this, nullptr);
  mGraph.Set(*this, nullptr);
}

// Word 0 is an empty tile and is never enterable. Without a deck any other unhidden word passes;
// with a deck, the word's terrains must share a bit with mMask.
bool RIRAPathFinder::CheckMask(uint32_t word) const {
  if (word == 0 || (word & kHide)) return false;
  RIRAPathTerrainDeck* deck = mTerrainDeck.Get();
  return !deck || (deck->GetMask(word & kValueMask) & mMask) != 0;
}

// A tile value outside the terrain deck, the empty start tile among them,
// has a zero vector.
float RIRAPathFinder::ComputeTerrainCost(float moveCost, uint32_t fromWord, uint32_t toWord) const {
  RIRAPathTerrainDeck* deck = mTerrainDeck.Get();
  if (!deck || (fromWord & kHide) || (toWord & kHide)) return 0.0f;
  // Components beyond either the deck's vector size or the reserved weights are ignored.
  uint32_t count = std::min(deck->GetVectorSize(), mTerrainWeights.Size());
  const float* from = deck->GetTerrainVector(fromWord & kValueMask);
  const float* to = deck->GetTerrainVector(toWord & kValueMask);
  float cost = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    float f = from ? from[i] : 0.0f;
    float t = to ? to[i] : 0.0f;
    const TerrainWeight& weight = mTerrainWeights[i];
    // Per component: moveCost times the change weighted by mDifference, plus moveCost times the
    // average weighted by mMean. E.g. moveCost 2, f 1, t 3, difference 0.5, mean 1 gives 2*1 + 2*2
    // = 6.
    cost += moveCost * ((t - f) * weight.mDifference) + moveCost * (((f + t) * 0.5f) * weight.mMean);
  }
  return cost;
}

void RIRAPathFinder::PushState(uint32_t nodeID, float score) {
  int32_t index = static_cast<int32_t>(mStates.size());
  // The parent is the state being expanded (-1 for the start); birth and order fix the state's
  // place in the list for tie breaks.
  mStates.push_back({nodeID, mCurrent, score, mExpansions, mPushes++, false});
  uint32_t parity = mExpansions & 1;
  mFront[parity].push(index);
  mBack[parity].push(index);
  // Marked on push, not on expansion, so each node gets at most one state and keeps the score of
  // its first push.
  mVisited.insert(nodeID);
  ++mOpenCount;
}

void RIRAPathFinder::Init(uint32_t startID, uint32_t targetID) {
  mStartID = startID;
  mTargetID = targetID;
  Reset();
}

void RIRAPathFinder::Reset() {
  // Clearing mStarted below makes the next FindPath push the start state again.
  mCurrent = -1;
  mPath.Clear();
  FreeStates();
  mStarted = false;
}

void RIRAPathFinder::FreeStates() {
  mStates.clear();
  mVisited.clear();
  for (int parity = 0; parity < 2; ++parity) {
    // priority_queue has no clear, so each heap is replaced and rebound to the emptied mStates.
    mFront[parity] = Heap(Later{&mStates, true});
    mBack[parity] = Heap(Later{&mStates, false});
  }
  mOpenCount = 0;
  mExpansions = 0;
  mPushes = 0;
}

int32_t RIRAPathFinder::HeapTop(Heap& heap) {
  while (!heap.empty() && mStates[heap.top()].mClosed) heap.pop();
  return heap.empty() ? -1 : heap.top();
}

// The open list after expansion t holds that expansion's states newest
// first, then those of t - 2, t - 4 and so on, then those of the other
// parity oldest first, as each expansion reverses what it leaves. So the
// front part is one parity in one order and the back part the other parity
// in the other, and the best state is the better of the two heap tops, the
// front one winning a tie.
int32_t RIRAPathFinder::TakeBest() {
  // mExpansions is not yet raised for this step, so its parity is that of the latest expansion's
  // pushes, the list's front; the start state, born at 0, is found this way on the first call.
  uint32_t frontParity = mExpansions & 1;
  int32_t front = HeapTop(mFront[frontParity]);
  int32_t back = HeapTop(mBack[frontParity ^ 1]);
  int32_t best = front;
  // Only a strictly lower back score wins, so ties go to the front. Callers only get here while
  // mOpenCount is above zero, so best is a real state.
  if (best < 0 || (back >= 0 && mStates[back].mScore < mStates[best].mScore)) best = back;
  mStates[best].mClosed = true;
  --mOpenCount;
  return best;
}

bool RIRAPathFinder::FindPath(int32_t iterations) {
  if (!mStarted) {
    mStarted = true;
    PushState(mStartID, 0.0f);
  }
  bool unlimited = iterations <= 0;
  while (mOpenCount > 0 && (unlimited || iterations > 0)) {
    mCurrent = TakeBest();
    ++mExpansions;
    // Restarting mPushes makes each state's order count pushes within its own expansion only.
    mPushes = 0;
    uint32_t nodeID = mStates[mCurrent].mNodeID;
    // Reaching the target ends the search with false, as running out of states does; only a found
    // path leaves mPath non-empty.
    if (nodeID == mTargetID) {
      BuildPath(mCurrent);
      return false;
    }
    // Without a graph the node has no neighbours, so the open states drain.
    if (RIRAPathGraph* graph = mGraph.Get()) graph->PushNeighbors(*this, nodeID);
    --iterations;
  }
  return mOpenCount > 0;
}

void RIRAPathFinder::BuildPath(int32_t state) {
  uint32_t length = 0;
  // Walks the parents twice, once to count and once to fill from the end, so mPath runs from start
  // to target. E.g. states 5 → 2 → 0 give length 3 and mPath holds the nodes of 0, 2, 5.
  for (int32_t i = state; i >= 0; i = mStates[i].mParent) ++length;
  mPath.Init(length);
  for (int32_t i = state; i >= 0; i = mStates[i].mParent) mPath[--length] = mStates[i].mNodeID;
  FreeStates();
  mCurrent = -1;
}

void RIRAPathFinder::SetGraph(RIRAPathGraph* graph) {
  mGraph.Set(*this, graph);
}

void RIRAPathFinder::SetTerrainDeck(RIRAPathTerrainDeck* deck) {
  mTerrainDeck.Set(*this, deck);
}

void RIRAPathFinder::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"findPath", _findPath},
    {"getGraph", _getGraph},
    {"getPathEntry", _getPathEntry},
    {"getPathSize", _getPathSize},
    {"init", _init},
    {"reserveTerrainWeights", _reserveTerrainWeights},
    {"setFlags", _setFlags},
    {"setGraph", _setGraph},
    {"setHeuristic", _setHeuristic},
    {"setTerrainDeck", _setTerrainDeck},
    {"setTerrainScale", _setTerrainScale},
    {"setWeight", _setWeight},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAPathFinder* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAPathFinder>(1, true);
}

}  // namespace

int RIRAPathFinder::_findPath(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "U");
  if (!self) return 0;
  // A missing count defaults to -1, which FindPath reads as no limit.
  state.Push(self->FindPath(state.GetValue<int>(2, -1)));
  return 1;
}

int RIRAPathFinder::_getGraph(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "U");
  if (!self || !self->mGraph.Get()) return 0;
  state.Push(static_cast<RIRALuaObject*>(self->mGraph.Get()));
  return 1;
}

int RIRAPathFinder::_getPathEntry(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "UN");
  if (!self) return 0;
  // An index of 0 wraps to the largest uint32 and fails the bound check.
  uint32_t index = state.GetValue<uint32_t>(2, 1) - 1;
  if (index >= self->mPath.Size()) return 0;
  // Node IDs go back to Lua shifted up by one, undoing the shift in _init.
  state.Push(self->mPath[index] + 1);
  return 1;
}

int RIRAPathFinder::_getPathSize(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mPath.Size());
  return 1;
}

int RIRAPathFinder::_init(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "UNN");
  if (self) self->Init(state.GetValue<uint32_t>(2, 1) - 1, state.GetValue<uint32_t>(3, 1) - 1);
  return 0;
}

int RIRAPathFinder::_reserveTerrainWeights(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "UN");
  if (!self) return 0;
  self->mTerrainWeights.Init(state.GetValue<uint32_t>(2, 0));
  // Every weight starts with zero difference and mean, so components that are never scaled add
  // nothing.
  for (uint32_t i = 0; i < self->mTerrainWeights.Size(); ++i) self->mTerrainWeights[i] = TerrainWeight();
  return 0;
}

int RIRAPathFinder::_setFlags(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAPathFinder* self = Self(state, "U")) self->mFlags = state.GetValue<uint32_t>(2, 0);
  return 0;
}

// A grid gets a graph of its own, a new one on every call.
int RIRAPathFinder::_setGraph(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "U");
  if (!self) return 0;
  // The old graph is dropped first, so an argument that is neither a grid nor a graph leaves none.
  self->SetGraph(nullptr);
  if (RIRAGrid* grid = state.GetLuaObject<RIRAGrid>(2, false)) {
    auto* graph = new RIRAGridPathGraph();
    graph->SetGrid(grid);
    self->SetGraph(graph);
  } else {
    self->SetGraph(state.GetLuaObject<RIRAPathGraph>(2, false));
  }
  return 0;
}

int RIRAPathFinder::_setHeuristic(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAPathFinder* self = Self(state, "U")) self->mHeuristic = state.GetValue<uint32_t>(2, 0);
  return 0;
}

int RIRAPathFinder::_setTerrainDeck(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "U");
  if (self) self->SetTerrainDeck(state.GetLuaObject<RIRAPathTerrainDeck>(2, true));
  return 0;
}

int RIRAPathFinder::_setTerrainScale(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "UNNN");
  if (!self) return 0;
  uint32_t index = state.GetValue<uint32_t>(2, 1) - 1;
  if (index >= self->mTerrainWeights.Size()) return 0;
  // Argument 3 sets mDifference and argument 4 sets mMean, in the struct's field order.
  self->mTerrainWeights[index] = {state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f)};
  return 0;
}

int RIRAPathFinder::_setWeight(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathFinder* self = Self(state, "U");
  if (!self) return 0;
  self->mGWeight = state.GetValue<float>(2, 1.0f);
  self->mHWeight = state.GetValue<float>(3, 1.0f);
  return 0;
}
