/*
 * Holds a two-dimensional walkable area and finds paths across it. SetData stores the vertices,
 * the boundary contours as edges, the triangles IsPointInside tests, and a symmetric bit matrix of
 * linked vertex pairs. FindPath pulls endpoints lying outside back in, tries the straight segment,
 * and only then marks which vertices the start and goal see and runs A* over the links. Those two
 * visibility sets are members written by FindPath and read by PathSearch, so they hold only for
 * the latest call. The Lua functions read 1-based script tables and log rule breaks.
 */
#include "KXNavMesh.h"

#include "RIRALuaState.h"
#include "zl_util.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <string>

namespace {

// Used both for the parallel test in Crossing and for the squared differences in SameEdge.
constexpr float kTolerance = 0.00001f;
constexpr float kEdgeSearchStart = 1000000.0f;
// FindIntersections uses it as a fraction of the segment, FindClosestPoint as an absolute distance
// along an edge's normal.
constexpr float kNudgeStep = 0.001f;
// NudgeInside takes at most this many steps; FindClosestPoint counts from 0 to this limit
// inclusive, so up to 11.
constexpr uint32_t kNudgeLimit = 10;
// The distance under which a point counts as near an edge, and also how far MoveInsideNearEdge
// jumps.
constexpr float kNearEdge = 2.0f;

USVec2D Vec(float x, float y) {
  return USVec2D{x, y};
}

USVec2D Minus(const USVec2D& a, const USVec2D& b) {
  return Vec(a.mX - b.mX, a.mY - b.mY);
}

USVec2D Plus(const USVec2D& a, const USVec2D& b) {
  return Vec(a.mX + b.mX, a.mY + b.mY);
}

USVec2D Scaled(const USVec2D& v, float factor) {
  return Vec(v.mX * factor, v.mY * factor);
}

float Cross(const USVec2D& u, const USVec2D& v) {
  return u.mX * v.mY - u.mY * v.mX;
}

float SquaredLength(const USVec2D& v) {
  return v.Dot(v);
}

float Distance(const USVec2D& a, const USVec2D& b) {
  return Minus(a, b).Length();
}

// True when the edge matches the segment p to p + delta within tolerance; unless oneWay, the
// reversed segment matches too, so edge (0,0) to (1,0) matches a segment from (1,0) with delta
// (−1,0).
bool SameEdge(const KXNavEdge& edge, const USVec2D& p, const USVec2D& delta, bool oneWay) {
  if (SquaredLength(Minus(edge.mStart, p)) < kTolerance && SquaredLength(Minus(edge.mDirection, delta)) < kTolerance)
    return true;
  return !oneWay && SquaredLength(Minus(edge.mStart, Plus(p, delta))) < kTolerance &&
         SquaredLength(Plus(edge.mDirection, delta)) < kTolerance;
}

// A segment's bounding box, widened past rounding: an edge outside it can
// neither cross the segment nor coincide with it.
struct Bounds {
  USVec2D mMin;
  USVec2D mMax;

  Bounds(const USVec2D& p0, const USVec2D& p1) {
    float reach = std::max({std::fabs(p0.mX), std::fabs(p0.mY), std::fabs(p1.mX), std::fabs(p1.mY)});
    // The margin grows with the coordinates to cover float rounding: points up to 500 units out
    // give 0.01 + 0.05 = 0.06.
    float margin = 0.01f + 0.0001f * reach;
    mMin = Vec(std::min(p0.mX, p1.mX) - margin, std::min(p0.mY, p1.mY) - margin);
    mMax = Vec(std::max(p0.mX, p1.mX) + margin, std::max(p0.mY, p1.mY) + margin);
  }

  bool Misses(const KXNavEdge& edge) const {
    // Misses when the boxes are apart on either axis.
    return edge.mMax.mX < mMin.mX || edge.mMin.mX > mMax.mX || edge.mMax.mY < mMin.mY || edge.mMin.mY > mMax.mY;
  }
};

uint32_t WordsFor(uint64_t bits) {
  // Rounds up, 33 bits needing 2 words; the 64-bit argument lets count × count be formed without
  // 32-bit overflow.
  return static_cast<uint32_t>((bits + 31) / 32);
}

bool TestBit(const std::vector<uint32_t>& words, uint32_t bit) {
  // bit >> 5 picks the word and bit & 31 the bit inside it.
  return (words[bit >> 5] >> (bit & 31)) & 1u;
}

void SetBit(std::vector<uint32_t>& words, uint32_t bit) {
  words[bit >> 5] |= 1u << (bit & 31);
}

// Calls visit(i) for each set bit from + i with i below count, in ascending order, a word at a time.
template <typename Visit>
void ForEachSetBit(const std::vector<uint32_t>& words, uint32_t from, uint32_t count, Visit&& visit) {
  uint32_t end = from + count;
  for (uint32_t bit = from; bit < end;) {
    uint32_t word = words[bit >> 5] >> (bit & 31);
    // The last, partial word is masked to the bits before end, and the test keeps the shift below
    // 32; from 40 with count 10 the word is shifted by 8 and masked with 0x3FF.
    if (end - bit < 32) word &= (1u << (end - bit)) - 1u;
    while (word) {
      // The lowest set bit comes first, keeping visits ascending; the line after clears it.
      uint32_t offset = static_cast<uint32_t>(__builtin_ctz(word));
      visit(bit + offset - from);
      word &= word - 1u;
    }
    // Jumps to the start of the next word, whatever bit of the current one the loop began at.
    bit = (bit | 31u) + 1u;
  }
}

}  // namespace

KXNavMesh::KXNavMesh() {
  RTTI_BEGIN(KXNavMesh)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

KXNavMesh::~KXNavMesh() = default;

void KXNavMesh::Clear() {
  // An empty vertex list also shrinks the link matrix and both visibility sets to nothing.
  InitVertices({});
  mContours.clear();
  mTriangles.clear();
}

// A new vertex set starts with only the self-links and empty visibility sets.
void KXNavMesh::InitVertices(std::vector<USVec2D> vertices) {
  mVertices = std::move(vertices);
  uint32_t count = GetVertexCount();
  // One bit per ordered pair: 100 vertices need 10000 bits, 313 words.
  mLinks.assign(WordsFor(static_cast<uint64_t>(count) * count), 0);
  // Self-links let IsLinked(i, i) hold; VisitNeighbours skips them.
  for (uint32_t i = 0; i < count; ++i) SetLink(i, i);
  mStartVisibility.assign(WordsFor(count), 0);
  mGoalVisibility.assign(WordsFor(count), 0);
}

// The full bit index: a 16-bit one would let pairs of larger meshes share bits.
void KXNavMesh::SetLink(uint32_t a, uint32_t b) {
  uint32_t count = GetVertexCount();
  // Both orders are set so the matrix stays symmetric and row a alone lists a's links.
  SetBit(mLinks, b + a * count);
  SetBit(mLinks, a + b * count);
}

bool KXNavMesh::IsLinked(uint32_t a, uint32_t b) const {
  uint32_t count = GetVertexCount();
  // Indices out of range read as unlinked instead of reading outside the matrix.
  return a < count && b < count && TestBit(mLinks, b + a * count);
}

bool KXNavMesh::SetData(std::vector<USVec2D> vertices, const std::vector<std::vector<uint32_t>>& contours,
                        const std::vector<uint32_t>& triangleIndices, const std::vector<bool>& links,
                        std::string* error) {
  // Starting empty means any failure below leaves nothing half-loaded; error must point to a
  // string, as it is written on failure.
  Clear();
  // The cap is checked before InitVertices allocates count² bits.
  if (vertices.size() > MAX_VERTICES) {
    *error = std::to_string(vertices.size()) + " vertices, more than the " + std::to_string(MAX_VERTICES) +
             " a mesh can link";
    return false;
  }
  InitVertices(std::move(vertices));
  bool ok = true;
  // The first bad contour stops the loop, and its message stays in error.
  for (size_t i = 0; ok && i < contours.size(); ++i) ok = AddContour(contours[i], error);
  ok = ok && AddTriangles(triangleIndices, error);
  if (!ok) {
    Clear();
    return false;
  }
  // Links come last: they cannot fail, and extra entries are ignored.
  AddLinks(links);
  return true;
}

bool KXNavMesh::AddTriangles(const std::vector<uint32_t>& indices, std::string* error) {
  uint32_t count = GetVertexCount();
  // One or two trailing indices that make no full triangle are ignored.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    const uint32_t* corner = &indices[i];
    // Checked before narrowing to 16 bits, so an index past the vertex count cannot wrap to a
    // valid one.
    if (corner[0] >= count || corner[1] >= count || corner[2] >= count) {
      *error = "triangle " + std::to_string(i / 3 + 1) + " names a vertex beyond the " + std::to_string(count);
      return false;
    }
    mTriangles.push_back(KXNavTriangle{static_cast<uint16_t>(corner[0]), static_cast<uint16_t>(corner[1]),
                                       static_cast<uint16_t>(corner[2])});
  }
  return true;
}

// The upper triangle of the matrix, row by row; missing entries link nothing.
void KXNavMesh::AddLinks(const std::vector<bool>& links) {
  uint32_t count = GetVertexCount();
  size_t entry = 0;
  for (uint32_t a = 0; a + 1 < count; ++a) {
    // entry walks the flat list in step with the pairs: with 4 vertices, entries 0 to 5 are (0,1),
    // (0,2), (0,3), (1,2), (1,3), (2,3).
    for (uint32_t b = a + 1; b < count; ++b, ++entry) {
      if (entry < links.size() && links[entry]) SetLink(a, b);
    }
  }
}

// Edge i runs from entry i to entry i + 1, the last one back to the first.
bool KXNavMesh::AddContour(const std::vector<uint32_t>& indices, std::string* error) {
  auto contour = std::make_unique<KXNavContour>();
  size_t size = indices.size();
  // Edge vertex fields are 16 bits wide; a longer contour is refused.
  if (size > std::numeric_limits<uint16_t>::max()) {
    *error = "a contour of " + std::to_string(size) + " edges";
    return false;
  }
  for (size_t i = 0; i < size; ++i) {
    uint32_t first = indices[i];
    // The modulo closes the contour: the last entry links back to entry 0.
    uint32_t second = indices[(i + 1) % size];
    // On a bad index the partly built contour is dropped with its owner and mContours is
    // unchanged.
    if (first >= GetVertexCount() || second >= GetVertexCount()) {
      *error = "contour " + std::to_string(mContours.size() + 1) + " names a vertex beyond the " +
               std::to_string(GetVertexCount());
      return false;
    }
    KXNavEdge edge;
    edge.mFirst = static_cast<uint16_t>(first);
    edge.mSecond = static_cast<uint16_t>(second);
    edge.mStart = mVertices[first];
    edge.mDirection = Minus(mVertices[second], mVertices[first]);
    // The unit normal (dy, −dx) lies to the right of the direction: direction (1, 0) gives (0,
    // −1); FindClosestPoint and MoveInsideNearEdge step against it.
    edge.mNormal = Scaled(Vec(edge.mDirection.mY, -edge.mDirection.mX), 1.0f / edge.mDirection.Length());
    // The edge's box, which Bounds::Misses tests before any exact work.
    edge.mMin = Vec(std::min(edge.mStart.mX, mVertices[second].mX), std::min(edge.mStart.mY, mVertices[second].mY));
    edge.mMax = Vec(std::max(edge.mStart.mX, mVertices[second].mX), std::max(edge.mStart.mY, mVertices[second].mY));
    contour->mEdges.push_back(edge);
  }
  mContours.push_back(std::move(contour));
  return true;
}

template <typename Visit>
void KXNavMesh::ForEachEdge(Visit&& visit) const {
  for (const auto& contour : mContours) {
    for (const KXNavEdge& edge : contour->mEdges) {
      // A visitor returning false ends the walk over all contours, not just the current one.
      if (!visit(edge)) return;
    }
  }
}

// Inside one triangle when the three side tests agree, whichever the winding.
bool KXNavMesh::IsPointInside(const USVec2D& p) const {
  for (const KXNavTriangle& triangle : mTriangles) {
    const USVec2D& a = mVertices[triangle.mA];
    const USVec2D& b = mVertices[triangle.mB];
    const USVec2D& c = mVertices[triangle.mC];
    // Each test asks on which side of a triangle side p lies; a cross product of exactly 0 counts
    // as the false side.
    bool s1 = Cross(Minus(p, c), Minus(b, c)) > 0.0f;
    bool s2 = Cross(Minus(p, b), Minus(a, b)) > 0.0f;
    bool s3 = Cross(Minus(p, a), Minus(c, a)) > 0.0f;
    // The first triangle containing p answers; a mesh without triangles contains nothing.
    if (s1 == s2 && s2 == s3) return true;
  }
  return false;
}

// Only feet within 1000 units count; ties keep the earlier edge.
KXNavEdgePoint KXNavMesh::ClosestEdgePoint(const USVec2D& p) const {
  KXNavEdgePoint best;
  float bestSquared = kEdgeSearchStart;
  ForEachEdge([&](const KXNavEdge& edge) {
    float length = edge.mDirection.Length();
    USVec2D unit = Scaled(edge.mDirection, 1.0f / length);
    float along = unit.Dot(Minus(p, edge.mStart));
    // Only feet on the edge itself count, so a point whose projection falls past an edge's ends is
    // not measured to that edge or its corners.
    if (along >= 0.0f && along <= length) {
      USVec2D foot = Plus(edge.mStart, Scaled(unit, along));
      float squared = SquaredLength(Minus(foot, p));
      if (squared < bestSquared) {
        bestSquared = squared;
        // The pointer aims into a contour's edge list, so it holds only until the contours change.
        best.mEdge = &edge;
        best.mFoot = foot;
      }
    }
    return true;
  });
  if (best.mEdge) best.mDistance = std::sqrt(bestSquared);
  return best;
}

// Where along p0 + t * delta the segment meets the edge, when it does with t in [0, 1].
bool KXNavMesh::Crossing(const KXNavEdge& edge, const USVec2D& p0, const USVec2D& delta, float& t) const {
  const USVec2D& start = edge.mStart;
  const USVec2D& d = edge.mDirection;
  // The cross product of the two directions; near zero means parallel or collinear, which never
  // counts as a crossing here.
  float den = delta.mX * d.mY - delta.mY * d.mX;
  if (std::fabs(den) <= kTolerance) return false;
  float v = (start.mX * delta.mY - start.mY * delta.mX + p0.mY * delta.mX - p0.mX * delta.mY) / den;
  // v is the position along the edge: segment (0,0) to (2,0) and edge from (1,−1) with direction
  // (0,2) give den 4, v 0.5, crossing point (1,0) and t 0.5.
  if (v < 0.0f || v > 1.0f) return false;
  USVec2D q = Plus(start, Scaled(d, v));
  // t is read from the coordinate in which the segment moves more than the tolerance, avoiding a
  // division by a near-zero component.
  t = std::fabs(delta.mX) > kTolerance ? (q.mX - p0.mX) / delta.mX : (q.mY - p0.mY) / delta.mY;
  return t >= 0.0f && t <= 1.0f;
}

bool KXNavMesh::IsSegmentInside(const USVec2D& p0, const USVec2D& p1, uint16_t ignoredVertex) const {
  USVec2D delta = Minus(p1, p0);
  Bounds bounds(p0, p1);
  bool answered = false;
  bool answer = false;
  ForEachEdge([&](const KXNavEdge& edge) {
    // Edges touching ignoredVertex are skipped so a segment ending at a vertex is not stopped by
    // that vertex's own edges.
    if (edge.mFirst == ignoredVertex || edge.mSecond == ignoredVertex || bounds.Misses(edge)) return true;
    float t;
    // A segment lying on an edge is inside; one crossing any other edge is not. The first such
    // edge ends the walk.
    if (SameEdge(edge, p0, delta, false)) {
      answered = answer = true;
    } else if (Crossing(edge, p0, delta, t)) {
      answered = true;
    }
    return !answered;
  });
  if (answered) return answer;
  // With no edge in the way, the points at 0.1 % and 99.9 % along decide, so a segment that never
  // enters the mesh is still refused.
  return IsPointInside(Plus(p0, Scaled(delta, 0.001f))) && IsPointInside(Plus(p0, Scaled(delta, 0.999f)));
}

void KXNavMesh::NudgeInside(USVec2D& point, const USVec2D& step, uint32_t moves) const {
  // Stops at the first position inside; after moves steps the point may still be outside.
  for (uint32_t i = 0; i < moves && !IsPointInside(point); ++i) point.Add(step);
}

void KXNavMesh::FindIntersections(const USVec2D& p0, const USVec2D& p1, USVec2D* first, bool* firstFound,
                                  USVec2D* last, bool* lastFound, bool reverse) const {
  USVec2D delta = Minus(p1, p0);
  // Both start outside [0, 1], so with no crossing neither end point is written.
  float tMin = 10.0f;
  float tMax = -10.0f;
  Bounds bounds(p0, p1);
  ForEachEdge([&](const KXNavEdge& edge) {
    float t;
    if (bounds.Misses(edge)) return true;
    // A coincident edge puts the crossings at both ends of the segment and stops the walk.
    if (SameEdge(edge, p0, delta, false)) {
      tMin = 0.0f;
      tMax = 1.0f;
      return false;
    }
    if (Crossing(edge, p0, delta, t)) {
      tMin = std::min(tMin, t);
      tMax = std::max(tMax, t);
    }
    return true;
  });
  USVec2D step = Scaled(delta, kNudgeStep);
  // first is the earliest crossing and last the latest; either pointer may be null to skip it, and
  // its found flag is then left untouched.
  if (tMin >= 0.0f && tMin <= 1.0f && first) {
    *first = Plus(p0, Scaled(delta, tMin));
    *firstFound = true;
    // By default first moves on towards p1 and last back towards p0, each by 0.1 % of the segment
    // per step; reverse swaps the directions.
    NudgeInside(*first, reverse ? Scaled(step, -1.0f) : step, kNudgeLimit);
  }
  if (tMax >= 0.0f && tMax <= 1.0f && last) {
    *last = Plus(p0, Scaled(delta, tMax));
    *lastFound = true;
    NudgeInside(*last, reverse ? step : Scaled(step, -1.0f), kNudgeLimit);
  }
}

// Outside points step from the nearest boundary foot against the edge's normal.
bool KXNavMesh::FindClosestPoint(const USVec2D& point, USVec2D& closest) const {
  if (IsPointInside(point)) {
    closest = point;
    return true;
  }
  KXNavEdgePoint nearest = ClosestEdgePoint(point);
  // No edge foot in reach means no answer.
  if (!nearest.mEdge) return false;
  closest = nearest.mFoot;
  USVec2D step = Scaled(nearest.mEdge->mNormal, -kNudgeStep);
  bool inside = false;
  // closest is moved even on failure: after up to 11 steps, 0.011 units, it may still lie outside.
  for (uint32_t i = 0; i <= kNudgeLimit && !inside; ++i) {
    closest.Add(step);
    inside = IsPointInside(closest);
  }
  return inside;
}

// A point just outside a boundary edge jumps two units across it.
bool KXNavMesh::MoveInsideNearEdge(USVec2D& point) const {
  KXNavEdgePoint nearest = ClosestEdgePoint(point);
  // Only a point within 2 units of an edge foot moves; the inside test of the result is returned
  // either way.
  if (nearest.mEdge && nearest.mDistance < kNearEdge) point.Add(Scaled(nearest.mEdge->mNormal, -kNearEdge));
  return IsPointInside(point);
}

void KXNavMesh::ComputeVisibleVertices(const USVec2D& point, std::vector<uint32_t>& set) const {
  // set must already be sized for the vertex count, as InitVertices does for both members.
  std::fill(set.begin(), set.end(), 0u);
  for (uint32_t i = 0; i < GetVertexCount(); ++i) {
    // The vertex's own edges are ignored so a vertex can be seen along them.
    if (IsSegmentInside(point, mVertices[i], static_cast<uint16_t>(i))) SetBit(set, i);
  }
  KXNavEdgePoint nearest = ClosestEdgePoint(point);
  // Both ends of a nearby edge are added even when no segment test passed, so a point right on the
  // boundary still has somewhere to go.
  if (nearest.mEdge && nearest.mDistance < kNearEdge) {
    SetBit(set, nearest.mEdge->mFirst);
    SetBit(set, nearest.mEdge->mSecond);
  }
}

// A* over the vertices, the start (id n + 1) and the goal (id n + 2). The open
// node with the lowest f goes first, ties to the smallest id: a heap ordered
// by (f, id) with stale entries skipped picks the same node as a scan would.
class KXNavMesh::PathSearch {
 public:
  // Ids 0 to n − 1 are vertices; the start and goal get n + 1 and n + 2, so the node array holds n
  // + 3.
  PathSearch(const KXNavMesh& mesh, const USVec2D& start, const USVec2D& goal)
      : mMesh(mesh),
        mCount(mesh.GetVertexCount()),
        mStartId(mCount + 1),
        mGoalId(mCount + 2),
        mStart(start),
        mGoal(goal),
        mNodes(mCount + 3) {}

  bool Run(std::vector<USVec2D>& points) {
    // The start is its own predecessor, which is where Collect stops.
    Open(mStartId, 0.0f, mStartId);
    while (!mOpen.empty()) {
      const auto [f, id] = mOpen.top();
      mOpen.pop();
      // C++17 lambdas cannot capture a structured binding.
      const uint32_t current = id;
      Node& node = mNodes[current];
      // Skips entries left behind when a node was reopened with a lower f, or closed since.
      if (node.mState != OPEN || f != node.mF) continue;
      // The goal ends the search when popped, not when first opened, so its cost is final.
      if (current == mGoalId) return Collect(points), true;
      node.mState = CLOSED;
      VisitNeighbours(current, [&](uint32_t next) { Relax(current, next); });
    }
    return false;
  }

 private:
  enum : uint8_t { UNSEEN, OPEN, CLOSED };
  struct Node {
    float mG = 0.0f;
    float mH = 0.0f;
    float mF = 0.0f;
    uint32_t mPredecessor = 0;
    uint8_t mState = UNSEEN;
  };
  using Entry = std::pair<float, uint32_t>;

  const USVec2D& Position(uint32_t id) const {
    if (id == mStartId) return mStart;
    if (id == mGoalId) return mGoal;
    return mMesh.mVertices[id];
  }

  void Open(uint32_t id, float g, uint32_t predecessor) {
    Node& node = mNodes[id];
    // The straight-line distance to the goal is computed once, when a node is first opened.
    if (node.mState == UNSEEN) node.mH = Distance(Position(id), mGoal);
    node.mState = OPEN;
    node.mG = g;
    node.mF = g + node.mH;
    node.mPredecessor = predecessor;
    // Each improvement pushes a new entry; older ones become stale and are skipped in Run.
    mOpen.emplace(node.mF, id);
  }

  void Relax(uint32_t current, uint32_t next) {
    const Node& node = mNodes[next];
    // Closed nodes are never reopened.
    if (node.mState == CLOSED) return;
    float tentative = mNodes[current].mG + Distance(Position(current), Position(next));
    // Only a strictly shorter path reopens a node: g 5 replaced by 4.5 pushes a new entry with f
    // 4.5 + h.
    if (node.mState == OPEN && node.mG <= tentative) return;
    Open(next, tentative, current);
  }

  // In ascending id order: linked vertices, then the start, then the goal.
  template <typename Visit>
  void VisitNeighbours(uint32_t id, Visit&& visit) const {
    // From the start only the vertices it sees are neighbours; the direct start-to-goal line was
    // already tried in FindPath.
    if (id == mStartId) return ForEachSetBit(mMesh.mStartVisibility, 0, mCount, visit);
    // Row id of the link matrix holds every vertex linked to id.
    ForEachSetBit(mMesh.mLinks, id * mCount, mCount, [&](uint32_t other) {
      if (other != id) visit(other);
    });
    if (TestBit(mMesh.mStartVisibility, id)) visit(mStartId);
    // The goal is reached only through a vertex that sees it.
    if (TestBit(mMesh.mGoalVisibility, id)) visit(mGoalId);
  }

  void Collect(std::vector<USVec2D>& points) const {
    std::vector<uint32_t> ids;
    // Walks back from the goal's predecessor: goal ← 7 ← 2 ← start collects 7, 2, read in reverse
    // as start, v2, v7, goal.
    for (uint32_t id = mNodes[mGoalId].mPredecessor; id != mStartId; id = mNodes[id].mPredecessor) ids.push_back(id);
    points.clear();
    points.push_back(mStart);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) points.push_back(Position(*it));
    points.push_back(mGoal);
  }

  const KXNavMesh& mMesh;
  uint32_t mCount;
  uint32_t mStartId;
  uint32_t mGoalId;
  USVec2D mStart;
  USVec2D mGoal;
  std::vector<Node> mNodes;
  // std::greater on the pairs makes a min-heap: lower f first and, on ties, lower id.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> mOpen;
};

// Points a little outside are brought in first; a straight line inside needs no search.
bool KXNavMesh::FindPath(USVec2D start, USVec2D goal, std::vector<USVec2D>& points) {
  bool startInside = IsPointInside(start);
  bool goalInside = IsPointInside(goal);
  // Only the start moves here; the goal is handled when either end is outside.
  if (!startInside) startInside = MoveInsideNearEdge(start);
  if (!(startInside && goalInside)) {
    if (!goalInside) goalInside = MoveInsideNearEdge(goal);
    USVec2D first = start;
    USVec2D last = goal;
    bool firstFound = false;
    bool lastFound = false;
    // An endpoint still outside is replaced by the segment's first or last crossing with the
    // boundary, nudged inside; one already inside passes null and stays. With no crossing it stays
    // where it was.
    FindIntersections(start, goal, startInside ? nullptr : &first, &firstFound, goalInside ? nullptr : &last,
                      &lastFound, false);
    if (firstFound) start = first;
    if (lastFound) goal = last;
  }
  // NO_VERTEX ignores no edge.
  if (IsSegmentInside(start, goal, NO_VERTEX)) {
    points = {start, goal};
    return true;
  }
  // The visibility sets are stored in the mesh for PathSearch to read.
  ComputeVisibleVertices(start, mStartVisibility);
  ComputeVisibleVertices(goal, mGoalVisibility);
  // False when no chain of links reaches the goal; points is then left as it was.
  return PathSearch(*this, start, goal).Run(points);
}

namespace {

// A table's numbers in sequence order; nil and non-numbers read as 0.
std::vector<double> ReadNumbers(lua_State* L, int index) {
  // The length comes from lua_objlen, so entries after a hole may go unread; a nil or non-number
  // reads as 0.
  std::vector<double> numbers(lua_objlen(L, index));
  for (size_t i = 0; i < numbers.size(); ++i) {
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    numbers[i] = lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  return numbers;
}

// Scripts give 1-based vertex indices; anything below 1 is refused.
bool ToVertexIndices(const std::vector<double>& numbers, const std::string& what, std::vector<uint32_t>& indices,
                     std::string* error) {
  indices.clear();
  for (size_t i = 0; i < numbers.size(); ++i) {
    // NaN fails the first test too.
    if (!(numbers[i] >= 1.0) || numbers[i] > std::numeric_limits<uint32_t>::max()) {
      *error = what + " entry " + std::to_string(i + 1) + " is not a vertex index from 1";
      return false;
    }
    // Fractions are cut: 2.7 becomes zero-based index 1.
    indices.push_back(static_cast<uint32_t>(numbers[i]) - 1);
  }
  return true;
}

bool ReadContours(lua_State* L, int index, std::vector<std::vector<uint32_t>>& contours, std::string* error) {
  contours.resize(lua_objlen(L, index));
  for (size_t i = 0; i < contours.size(); ++i) {
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    bool ok = lua_istable(L, -1);
    if (!ok) *error = "contour " + std::to_string(i + 1) + " is not a table";
    // lua_rawgeti pushed the contour table, so lua_gettop gives its absolute index for
    // ReadNumbers.
    ok = ok && ToVertexIndices(ReadNumbers(L, lua_gettop(L)), "contour " + std::to_string(i + 1), contours[i], error);
    lua_pop(L, 1);
    if (!ok) return false;
  }
  return true;
}

bool ReadMeshTables(lua_State* L, float offsetX, float offsetY, float scaleX, float scaleY, KXNavMesh& mesh,
                    std::string* error) {
  // Arguments 6 to 9 are the coordinate, contour, triangle and link tables; the message counts
  // from after the mesh, as 5 to 8.
  for (int index = 6; index <= 9; ++index) {
    if (!lua_istable(L, index)) {
      *error = "argument " + std::to_string(index - 1) + " is not a table";
      return false;
    }
  }
  std::vector<double> coordinates = ReadNumbers(L, 6);
  // Coordinates come in x, y pairs; an odd last one is dropped.
  std::vector<USVec2D> vertices(coordinates.size() / 2);
  for (size_t i = 0; i < vertices.size(); ++i) {
    // Scaled about the offset point: x 10 with offset 2 and scale 0.5 becomes (10 − 2) × 0.5 + 2 =
    // 6.
    vertices[i].mX = (static_cast<float>(coordinates[2 * i]) - offsetX) * scaleX + offsetX;
    vertices[i].mY = (static_cast<float>(coordinates[2 * i + 1]) - offsetY) * scaleY + offsetY;
  }
  std::vector<std::vector<uint32_t>> contours;
  std::vector<uint32_t> triangles;
  if (!ReadContours(L, 7, contours, error) || !ToVertexIndices(ReadNumbers(L, 8), "triangles", triangles, error))
    return false;
  std::vector<double> linkValues = ReadNumbers(L, 9);
  std::vector<bool> links(linkValues.size());
  // Any nonzero number links the pair.
  for (size_t i = 0; i < links.size(); ++i) links[i] = linkValues[i] != 0.0;
  return mesh.SetData(std::move(vertices), contours, triangles, links, error);
}

void PushPoint(RIRALuaState& state, const USVec2D& point) {
  state.Push(point.mX);
  state.Push(point.mY);
}

USVec2D PointAt(RIRALuaState& state, int index) {
  // Missing coordinates read as 0.
  return Vec(state.GetValue<float>(index, 0.0f), state.GetValue<float>(index + 1, 0.0f));
}

}  // namespace

void KXNavMesh::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setName", _setName},
    {"setData", _setData},
    {"isPointInside", _isPointInside},
    {"findIntersections", _findIntersections},
    {"findClosestPoint", _findClosestPoint},
    {"findPath", _findPath},
    {"debugDraw", _debugDraw},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int KXNavMesh::_setName(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  KXNavMesh* self = state.GetLuaObject<KXNavMesh>(1, true);
  if (self) self->mName = USHashedString(state.GetValue<const char*>(2, ""));
  return 0;
}

// Data that breaks a rule leaves an empty mesh and says why in the log.
int KXNavMesh::_setData(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNNNNTTTT")) return 0;
  KXNavMesh* self = state.GetLuaObject<KXNavMesh>(1, true);
  if (!self) return 0;
  std::string error;
  if (!ReadMeshTables(L, state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f),
                      state.GetValue<float>(4, 1.0f), state.GetValue<float>(5, 1.0f), *self, &error)) {
    // ReadMeshTables can fail before SetData runs, which would keep the old mesh; clearing here
    // empties it on every failure.
    self->Clear();
    zl_printf("KXNavMesh.setData: %s; the mesh is empty\n", error.c_str());
  }
  return 0;
}

int KXNavMesh::_isPointInside(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNN")) return 0;
  KXNavMesh* self = state.GetLuaObject<KXNavMesh>(1, true);
  if (!self) return 0;
  state.Push(self->IsPointInside(PointAt(state, 2)));
  return 1;
}

// A crossing that is not found reports the segment's end point.
int KXNavMesh::_findIntersections(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNNNNBB")) return 0;
  KXNavMesh* self = state.GetLuaObject<KXNavMesh>(1, true);
  if (!self) return 0;
  USVec2D p0 = PointAt(state, 2);
  USVec2D p1 = PointAt(state, 4);
  USVec2D first = p1;
  USVec2D last = p1;
  bool firstFound = false;
  bool lastFound = false;
  // The reverse flag is read from argument 8.
  self->FindIntersections(p0, p1, &first, &firstFound, &last, &lastFound, state.GetValue<bool>(8, false));
  PushPoint(state, first);
  PushPoint(state, last);
  state.Push(firstFound);
  state.Push(lastFound);
  // Six values: first x, y, last x, y, then both found flags.
  return 6;
}

int KXNavMesh::_findClosestPoint(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNN")) return 0;
  KXNavMesh* self = state.GetLuaObject<KXNavMesh>(1, true);
  USVec2D closest;
  // No values when there is no mesh or no inside point was reached.
  if (!self || !self->FindClosestPoint(PointAt(state, 2), closest)) return 0;
  PushPoint(state, closest);
  return 2;
}

int KXNavMesh::_findPath(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNNNN")) return 0;
  KXNavMesh* self = state.GetLuaObject<KXNavMesh>(1, true);
  if (!self) return 0;
  std::vector<USVec2D> points;
  // A failed search reports a count of 0 and no points.
  if (!self->FindPath(PointAt(state, 2), PointAt(state, 4), points)) points.clear();
  lua_checkstack(L, static_cast<int>(2 * points.size() + 1));
  // The count goes first, then an x, y pair per point.
  state.Push(static_cast<uint32_t>(points.size()));
  for (const USVec2D& point : points) PushPoint(state, point);
  return static_cast<int>(2 * points.size() + 1);
}

// The mesh has no drawing of its own.
int KXNavMesh::_debugDraw(lua_State* L) {
  RIRALuaState state(L);
  state.CheckParams(1, "UUN");
  return 0;
}
