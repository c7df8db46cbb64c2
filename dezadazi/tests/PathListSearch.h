/*
 * A reference grid search used by the tests to cross-check path finding. Find grows a table of
 * states, each holding a node, the index of its parent state and a score. The search repeatedly
 * takes the best open state, moves it to the closed list and pushes its unvisited passable
 * neighbours, until it reaches the target or runs out of open states. PathTo then walks the parent
 * links back to the start. Tiles are indexed as x + y * width, and a tile value of 0 is
 * impassable.
 */
#ifndef PATHLISTSEARCH_H
#define PATHLISTSEARCH_H

#include "RIRAPathGraph.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <vector>

// The search as lists: the best state is the first of the lowest score from
// the front, the others are moved to the front of a new list one by one,
// and neighbours go in at the front. Rectangular grids of unit cells.
class PathListSearch {
 public:
  // The tile values are copied into mTiles, so later changes to the caller's vector do not affect
  // the search.
  PathListSearch(const std::vector<uint32_t>& tiles, int width, int height, bool diagonals, uint32_t heuristic)
      : mTiles(tiles), mWidth(width), mHeight(height), mDiagonals(diagonals), mHeuristic(heuristic) {}

  // Returns the nodes from start to target, both included, or an empty vector when the open list
  // empties first. The start tile's own value is never checked. mTarget must be set before any
  // neighbour is scored, because Distance reads it.
  std::vector<uint32_t> Find(uint32_t start, uint32_t target) {
    mTarget = target;
    mStates.push_back({start, -1, 0.0f});
    // State 0 is the start just pushed; it has no parent (-1) and a score of 0.
    std::list<int> open{0};
    std::vector<int> closed;
    while (!open.empty()) {
      auto best = open.begin();
      for (auto it = open.begin(); it != open.end(); ++it) {
        // The comparison is strict, so on a tie the state nearest the front wins. With scores 3,
        // 2, 2 from the front, the middle one is taken.
        if (mStates[*it].mScore < mStates[*best].mScore) best = it;
      }
      int current = *best;
      std::list<int> rest;
      // push_front reverses the survivors' order: an open list of s1 best s3 s4 becomes s4 s3 s1.
      for (auto it = open.begin(); it != open.end(); ++it) {
        if (it != best) rest.push_front(*it);
      }
      open.swap(rest);
      closed.push_back(current);
      ++mExpansions;
      // The target is tested when a state is taken from the open list, not when it is pushed, so
      // the expansion that reaches the target is counted.
      if (mStates[current].mNode == target) return PathTo(current);
      PushNeighbours(current, open, closed);
    }
    return {};
  }

  uint32_t GetExpansions() const { return mExpansions; }

 private:
  struct State {
    uint32_t mNode;
    int mParent;
    float mScore;
  };

  // Each node gets at most one state, because a node already open or closed is never pushed again.
  // The check is a linear scan of both lists.
  bool Visited(uint32_t node, const std::list<int>& open, const std::vector<int>& closed) const {
    for (int s : open) {
      if (mStates[s].mNode == node) return true;
    }
    for (int s : closed) {
      if (mStates[s].mNode == node) return true;
    }
    return false;
  }

  // With MANHATTAN_DISTANCE this is dx + dy. Otherwise it is the octile distance: for dx 3 and dy
  // 1 it gives (3 - 1) + 1 * sqrt(2), about 3.414.
  float Distance(int x, int y) const {
    float dx = static_cast<float>(std::abs(static_cast<int>(mTarget % mWidth) - x));
    float dy = static_cast<float>(std::abs(static_cast<int>(mTarget / mWidth) - y));
    float diagonal = std::sqrt(2.0f);
    if (mHeuristic == RIRAGridPathGraph::MANHATTAN_DISTANCE) return dy + dx;
    return dy > dx ? (dy - dx) + dx * diagonal : (dx - dy) + dy * diagonal;
  }

  void PushNeighbours(int current, std::list<int>& open, const std::vector<int>& closed) {
    // The first four entries are the orthogonal steps, so the step cost below is 1 for i < 4 and
    // sqrt(2) for the diagonal entries, which are tried only when mDiagonals is set.
    static const int kSteps[8][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    int x = static_cast<int>(mStates[current].mNode % mWidth);
    int y = static_cast<int>(mStates[current].mNode / mWidth);
    for (int i = 0; i < (mDiagonals ? 8 : 4); ++i) {
      int nx = x + kSteps[i][0];
      int ny = y + kSteps[i][1];
      if (nx < 0 || ny < 0 || nx >= mWidth || ny >= mHeight) continue;
      uint32_t node = static_cast<uint32_t>(nx + ny * mWidth);
      if (mTiles[node] == 0 || Visited(node, open, closed)) continue;
      float cost = i < 4 ? 1.0f : std::sqrt(2.0f);
      // The score is only the neighbour's distance to the target plus the cost of this one step.
      // The cost of the path walked so far is not added.
      mStates.push_back({node, current, Distance(nx, ny) + cost});
      open.push_front(static_cast<int>(mStates.size() - 1));
    }
  }

  std::vector<uint32_t> PathTo(int state) const {
    std::vector<uint32_t> path;
    // Inserting at the front turns the walk from target back to start into a path that runs from
    // start to target.
    for (int s = state; s >= 0; s = mStates[s].mParent) path.insert(path.begin(), mStates[s].mNode);
    return path;
  }

  std::vector<uint32_t> mTiles;
  int mWidth, mHeight;
  bool mDiagonals;
  uint32_t mHeuristic;
  uint32_t mTarget = 0;
  uint32_t mExpansions = 0;
  std::vector<State> mStates;
};

#endif
