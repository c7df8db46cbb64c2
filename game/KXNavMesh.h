#ifndef KXNAVMESH_H
#define KXNAVMESH_H

#include "RIRALuaClass.h"
#include "RIRAObject.h"
#include "USHashedString.h"
#include "USMetaVec2D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One boundary edge: its end vertices, start point, direction (second minus
// first vertex), unit outward normal and bounding box.
struct KXNavEdge {
  uint16_t mFirst = 0;
  uint16_t mSecond = 0;
  USVec2D mStart{0.0f, 0.0f};
  USVec2D mDirection{0.0f, 0.0f};
  USVec2D mNormal{0.0f, 0.0f};
  USVec2D mMin{0.0f, 0.0f};
  USVec2D mMax{0.0f, 0.0f};
};

struct KXNavContour {
  std::vector<KXNavEdge> mEdges;
};

struct KXNavTriangle {
  uint16_t mA, mB, mC;
};

// A closest boundary point: the edge it lies on, its distance and the foot.
struct KXNavEdgePoint {
  const KXNavEdge* mEdge = nullptr;
  float mDistance = 0.0f;
  USVec2D mFoot{0.0f, 0.0f};
};

// A 2-D walkable area described by scripts: vertices, closed boundary
// contours, triangles and which vertex pairs see each other. It answers
// point, segment and closest-point queries and finds paths over the graph of
// linked vertices.
class KXNavMesh : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(KXNavMesh)

 public:
  // The link matrix keeps its word count in 16 bits: ceil(n * n / 32) <= 65535.
  static constexpr uint32_t MAX_VERTICES = 1448;
  static constexpr uint16_t NO_VERTEX = 0xFFFF;

  KXNavMesh();
  ~KXNavMesh() override;

  // Replaces the mesh; false (and an empty mesh) when the data breaks a rule, named in *error.
  bool SetData(std::vector<USVec2D> vertices, const std::vector<std::vector<uint32_t>>& contours,
               const std::vector<uint32_t>& triangleIndices, const std::vector<bool>& links, std::string* error);

  bool IsPointInside(const USVec2D& point) const;
  KXNavEdgePoint ClosestEdgePoint(const USVec2D& point) const;
  bool IsSegmentInside(const USVec2D& p0, const USVec2D& p1, uint16_t ignoredVertex) const;
  void FindIntersections(const USVec2D& p0, const USVec2D& p1, USVec2D* first, bool* firstFound, USVec2D* last,
                         bool* lastFound, bool reverse) const;
  bool FindClosestPoint(const USVec2D& point, USVec2D& closest) const;
  bool FindPath(USVec2D start, USVec2D goal, std::vector<USVec2D>& points);

  bool IsLinked(uint32_t a, uint32_t b) const;
  uint32_t GetVertexCount() const { return static_cast<uint32_t>(mVertices.size()); }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  class PathSearch;

  void Clear();
  void InitVertices(std::vector<USVec2D> vertices);
  void SetLink(uint32_t a, uint32_t b);
  bool AddContour(const std::vector<uint32_t>& indices, std::string* error);
  bool AddTriangles(const std::vector<uint32_t>& indices, std::string* error);
  void AddLinks(const std::vector<bool>& links);
  bool Crossing(const KXNavEdge& edge, const USVec2D& p0, const USVec2D& delta, float& t) const;
  void NudgeInside(USVec2D& point, const USVec2D& step, uint32_t moves) const;
  bool MoveInsideNearEdge(USVec2D& point) const;
  void ComputeVisibleVertices(const USVec2D& point, std::vector<uint32_t>& set) const;

  template <typename Visit>
  void ForEachEdge(Visit&& visit) const;

  static int _setName(lua_State* L);
  static int _setData(lua_State* L);
  static int _isPointInside(lua_State* L);
  static int _findIntersections(lua_State* L);
  static int _findClosestPoint(lua_State* L);
  static int _findPath(lua_State* L);
  static int _debugDraw(lua_State* L);

  USHashedString mName;
  std::vector<USVec2D> mVertices;
  std::vector<std::unique_ptr<KXNavContour>> mContours;
  std::vector<KXNavTriangle> mTriangles;
  // Bit (b + a * n) holds whether vertices a and b see each other.
  std::vector<uint32_t> mLinks;
  std::vector<uint32_t> mStartVisibility;
  std::vector<uint32_t> mGoalVisibility;
};

#endif
