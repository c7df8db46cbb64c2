#ifndef RIRAPARTITION_H
#define RIRAPARTITION_H

#include "RIRALuaClass.h"
#include "USBox.h"
#include "USLeanArray.h"
#include "USLeanList.h"
#include "USMatrix4x4.h"
#include "USRect.h"

#include <cstdint>

class RIRAPartitionResultBuffer;
class RIRAProp;
class USFrustum;

// The props filed in one place; a prop is in one cell at a time.
class RIRAPartitionCell : public USLeanList {};

// A grid of square cells that wraps, so the whole plane folds onto it like a
// hash table: a prop no larger than a cell lies in the cell of its centre.
class RIRAPartitionLevel {
 public:
  void Init(float cellSize, int32_t width, int32_t height);
  bool HasCells() const { return mCells.Size() != 0; }
  float GetCellSize() const { return mCellSize; }
  int32_t GetWidth() const { return mWidth; }
  int32_t GetHeight() const { return mHeight; }
  // The cell of a point on the plane, and the cell of a (wrapped) cell coordinate.
  void LocToCell(float u, float v, int32_t& x, int32_t& y) const;
  RIRAPartitionCell& GetCell(int32_t x, int32_t y);
  uint32_t GetTotalCells() const { return mCells.Size(); }
  RIRAPartitionCell& GetCellAt(uint32_t address) { return mCells[address]; }

 private:
  USLeanArray<RIRAPartitionCell> mCells;
  float mCellSize = 0.0f;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
};

// Files props by the size and place of their world bounds, so that layers
// and scripts find what touches a point, a box, a view or a ray without
// testing every prop. Props without bounds, props that are everywhere and
// props too big for every level have cells of their own.
class RIRAPartition : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAPartition)

 public:
  enum : uint32_t { PLANE_XY, PLANE_XZ, PLANE_YZ };

  RIRAPartition();
  ~RIRAPartition() override;

  void InsertProp(RIRAProp& prop);
  void RemoveProp(RIRAProp& prop);
  void UpdateProp(RIRAProp& prop, uint32_t status);
  void AffirmPriority(RIRAProp& prop);
  bool IsEmpty(const RIRAProp& prop) const;
  bool IsGlobal(const RIRAProp& prop) const;
  void Clear();

  void ReserveLevels(uint32_t count);
  // Ignored for an id beyond the reserved levels.
  void SetLevel(uint32_t id, float cellSize, int32_t width, int32_t height);
  void SetPlane(uint32_t plane);
  uint32_t GetPlane() const { return mPlane; }
  uint32_t GetTotalLevels() const { return mLevels.Size(); }
  // Which level holds the prop: its position, or -1 outside the levels.
  int32_t GetLevelOf(const RIRAProp& prop) const;
  bool IsBiggie(const RIRAProp& prop) const;

  uint32_t GatherAll(RIRAPartitionResultBuffer& results, RIRAProp* ignore, uint32_t mask);
  uint32_t GatherPoint(RIRAPartitionResultBuffer& results, RIRAProp* ignore, const USVec3D& point, uint32_t mask);
  uint32_t GatherBox(RIRAPartitionResultBuffer& results, RIRAProp* ignore, USBox box, uint32_t mask);
  uint32_t GatherFrustum(RIRAPartitionResultBuffer& results, RIRAProp* ignore, const USFrustum& frustum,
                         uint32_t mask);
  uint32_t GatherBoxViewProj(RIRAPartitionResultBuffer& results, RIRAProp* ignore, USBox box,
                             const USMatrix4x4& viewProj, uint32_t mask);
  uint32_t GatherRay(RIRAPartitionResultBuffer& results, RIRAProp* ignore, const USVec3D& origin,
                     const USVec3D& direction, uint32_t mask);

  static bool BoxInViewProj(const USBox& box, const USMatrix4x4& viewProj);
  // A box as the rectangle of the two coordinates of the plane that the levels index.
  USRect Project(const USBox& box) const;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void Project(const USVec3D& point, float& u, float& v) const;
  RIRAPartitionLevel* ChooseLevel(float size);
  void MoveToCell(RIRAProp& prop, RIRAPartitionCell& cell, RIRAPartitionLevel* level);
  void Detach(RIRAProp& prop);
  // Every prop back to the empties, to be filed again by its next node update.
  void MoveAllToEmpties();
  void ScheduleAll();
  template <typename Visit>
  void ForEachCell(Visit visit);
  template <typename Visit>
  void ForEachLevelCellInRect(const USRect& rect, Visit visit);

  static int _clear(lua_State* L);
  static int _insertProp(lua_State* L);
  static int _propForPoint(lua_State* L);
  static int _propForRay(lua_State* L);
  static int _propListForPoint(lua_State* L);
  static int _propListForRay(lua_State* L);
  static int _propListForRect(lua_State* L);
  static int _removeProp(lua_State* L);
  static int _reserveLevels(lua_State* L);
  static int _setLevel(lua_State* L);
  static int _setPlane(lua_State* L);

  USLeanArray<RIRAPartitionLevel> mLevels;
  RIRAPartitionCell mEmpties;
  RIRAPartitionCell mGlobals;
  RIRAPartitionCell mBiggies;
  uint32_t mNextPriority = 0;
  uint32_t mPlane = PLANE_XY;
};

#endif
