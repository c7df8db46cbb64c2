/*
 * Files props into wrapping grid levels or into three special cells, and answers spatial queries
 * over them. InsertProp retains a prop, parks it in the empties and schedules its update.
 * UpdateProp, given the prop's bounds status, then moves it to the globals, the empties, the
 * biggies or the level cell of its centre. Changing levels or the plane sends every prop back to
 * the empties and schedules each, so no prop is linked into a cell while that cell is rebuilt.
 * Each Gather resets a result buffer, tests props in the cells the query can touch, and returns
 * the count. The static Lua bindings read arguments, query into the shared buffer from
 * RIRAPartitionResultMgr, then sort and push props.
 */
#include "RIRAPartition.h"

#include "RIRADeck.h"
#include "RIRAPartitionResultBuffer.h"
#include "RIRAProp.h"
#include "USFrustum.h"
#include "USIntersect.h"

#include <algorithm>
#include <cmath>

namespace {

// Cell coordinates wrap into 0..size-1, negatives too: Wrap(-1, 4) computes -1 % 4 = -1 and
// returns 3. size must be positive.
int32_t Wrap(int32_t value, int32_t size) {
  int32_t result = value % size;
  return result < 0 ? result + size : result;
}

// Each cell link's mData points at the prop that owns the link.
RIRAProp& PropOf(USLeanLink* link) {
  return *static_cast<RIRAProp*>(link->mData);
}

// A mask of 0 matches any prop; any other mask needs a shared bit. With the all-ones mask, a prop
// whose query mask is 0 never matches. The ignored prop is skipped by address.
bool Matches(RIRAProp& prop, RIRAProp* ignore, uint32_t mask) {
  return &prop != ignore && (mask == 0 || (prop.GetQueryMask() & mask) != 0);
}

// Calls visit on each prop of the cell; the next link is taken first, so the
// visit may move the prop elsewhere.
template <typename Visit>
void ForEachProp(RIRAPartitionCell& cell, Visit visit) {
  for (USLeanLink* link = cell.mHead; link;) {
    USLeanLink* next = link->mNext;
    visit(PropOf(link));
    link = next;
  }
}

// A point through a 4x4 matrix: undivided for w = 0, divided by |w| otherwise.
USVec3D ProjectPoint(const USMatrix4x4& mtx, const USVec3D& point, float& w) {
  float vec[4] = {point.mX, point.mY, point.mZ, 1.0f};
  mtx.Transform(vec);
  w = vec[3];
  USVec3D result;
  result.Init(vec[0], vec[1], vec[2]);
  if (w == 0.0f) return result;
  // With w negative, a plain divide would flip the sign of every coordinate; dividing by |w| keeps
  // the signs, and the caller checks w itself.
  float divisor = std::fabs(w);
  result.Init(vec[0] / divisor, vec[1] / divisor, vec[2] / divisor);
  return result;
}

// A zero direction stays zero rather than becoming non-numbers.
void NormSafe(USVec3D& vec) {
  if (vec.Length() != 0.0f) vec.Norm();
}

// True when the interval low..high overlaps -1..1: 0.5..3 does, 1.5..3 does not.
bool InUnitRange(float low, float high) {
  return high >= -1.0f && low <= 1.0f;
}

}  // namespace

// Negative sizes become 0, and a grid with no cells gets both sides set to 0, so HasCells alone
// guards the wrapping in GetCell. Init(2, 5, 0) leaves 0 cells, width 0 and height 0.
void RIRAPartitionLevel::Init(float cellSize, int32_t width, int32_t height) {
  mCellSize = cellSize;
  mWidth = std::max(width, 0);
  mHeight = std::max(height, 0);
  mCells.Init(static_cast<uint32_t>(mWidth) * static_cast<uint32_t>(mHeight));
  if (!mCells.Size()) mWidth = mHeight = 0;
}

void RIRAPartitionLevel::LocToCell(float u, float v, int32_t& x, int32_t& y) const {
  // floor keeps negative places in their own cells: with cell size 4, u = -1 gives x = -1, not 0.
  x = static_cast<int32_t>(std::floor(u / mCellSize));
  y = static_cast<int32_t>(std::floor(v / mCellSize));
}

// Cells are stored row by row. With width 4 and height 3, GetCell(5, -1) wraps to (1, 2) and reads
// address 1 + 4 * 2 = 9. Only valid on a level with cells.
RIRAPartitionCell& RIRAPartitionLevel::GetCell(int32_t x, int32_t y) {
  return mCells[static_cast<uint32_t>(Wrap(x, mWidth)) +
                static_cast<uint32_t>(mWidth) * static_cast<uint32_t>(Wrap(y, mHeight))];
}

RIRAPartition::RIRAPartition() {
  RTTI_BEGIN(RIRAPartition)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAPartition::~RIRAPartition() {
  // Every filed prop is removed, which releases this partition's hold on it. ForEachProp reads the
  // next link before RemoveProp unlinks the current one.
  ForEachCell([this](RIRAPartitionCell& cell) {
    ForEachProp(cell, [this](RIRAProp& prop) { RemoveProp(prop); });
  });
}

template <typename Visit>
void RIRAPartition::ForEachCell(Visit visit) {
  // Level cells come first, then the biggies, the globals and the empties.
  for (uint32_t i = 0; i < mLevels.Size(); ++i) {
    RIRAPartitionLevel& level = mLevels[i];
    for (uint32_t address = 0; address < level.GetTotalCells(); ++address) visit(level.GetCellAt(address));
  }
  visit(mBiggies);
  visit(mGlobals);
  visit(mEmpties);
}

// One pair of world axes everywhere, placement and every query alike.
void RIRAPartition::Project(const USVec3D& point, float& u, float& v) const {
  switch (mPlane) {
    case PLANE_XZ:
      u = point.mX;
      v = point.mZ;
      break;
    case PLANE_YZ:
      u = point.mY;
      v = point.mZ;
      break;
    // Any plane value other than XZ or YZ, unknown values included, indexes x and y.
    default:
      u = point.mX;
      v = point.mY;
      break;
  }
}

USRect RIRAPartition::Project(const USBox& box) const {
  USRect rect;
  // Min and max are projected separately, so the rectangle is ordered only if the box is.
  Project(box.mMin, rect.mXMin, rect.mYMin);
  Project(box.mMax, rect.mXMax, rect.mYMax);
  return rect;
}

void RIRAPartition::InsertProp(RIRAProp& prop) {
  // Inserting a prop into the partition that already holds it does nothing, and schedules no
  // update.
  if (prop.mPartition == this) return;
  // The prop is retained before the old partition's RemoveProp releases it, so it stays held
  // throughout the move.
  LuaRetain(&prop);
  if (RIRAPartition* other = prop.mPartition) other->RemoveProp(prop);
  AffirmPriority(prop);
  // A new prop waits in the empties until UpdateProp files it by its bounds.
  MoveToCell(prop, mEmpties, nullptr);
  prop.mPartition = this;
  prop.ScheduleUpdate();
}

void RIRAPartition::RemoveProp(RIRAProp& prop) {
  // A prop held by another partition, or by none, is left alone, so this release always pairs with
  // the retain in InsertProp.
  if (prop.mPartition != this) return;
  Detach(prop);
  prop.mPartition = nullptr;
  LuaRelease(&prop);
}

void RIRAPartition::Detach(RIRAProp& prop) {
  // A prop that is in no cell has no list and nothing to unlink.
  if (prop.mCellLink.mList) prop.mCellLink.mList->Remove(prop.mCellLink);
  prop.mLevel = nullptr;
}

void RIRAPartition::MoveToCell(RIRAProp& prop, RIRAPartitionCell& cell, RIRAPartitionLevel* level) {
  // A prop already in the target cell keeps its place. The level is recorded every time, and is
  // null for the three special cells.
  if (prop.mCellLink.mList != &cell) cell.PushBack(prop.mCellLink);
  prop.mLevel = level;
}

void RIRAPartition::AffirmPriority(RIRAProp& prop) {
  // A prop keeps any priority it already has, even when it moves between partitions.
  if (prop.mPriority != RIRAProp::UNSET_PRIORITY) return;
  prop.mPriority = static_cast<int32_t>(mNextPriority);
  // Priorities count up from 0, and the mask keeps them in 0..0x7fffffff so they fit a
  // non-negative int32. After 0x7fffffff the next one is 0.
  mNextPriority = (mNextPriority + 1) & 0x7fffffff;
}

// These three tests check whether the prop's link sits in that special cell's list.
bool RIRAPartition::IsEmpty(const RIRAProp& prop) const {
  return prop.mCellLink.mList == &mEmpties;
}

bool RIRAPartition::IsGlobal(const RIRAProp& prop) const {
  return prop.mCellLink.mList == &mGlobals;
}

bool RIRAPartition::IsBiggie(const RIRAProp& prop) const {
  return prop.mCellLink.mList == &mBiggies;
}

int32_t RIRAPartition::GetLevelOf(const RIRAProp& prop) const {
  // Compares addresses. These change only when the levels are re-initialised, and that also
  // refiles every prop.
  for (uint32_t i = 0; i < mLevels.Size(); ++i) {
    if (prop.mLevel == &mLevels[i]) return static_cast<int32_t>(i);
  }
  return -1;
}

void RIRAPartition::Clear() {
  // ForEachProp has already taken the next link, so SetPartition may pull each prop out of its
  // cell during the walk.
  ForEachCell([](RIRAPartitionCell& cell) {
    ForEachProp(cell, [](RIRAProp& prop) { prop.SetPartition(nullptr); });
  });
}

// The smallest cell that still covers the size; the first level wins ties.
// A level without cells holds nothing.
RIRAPartitionLevel* RIRAPartition::ChooseLevel(float size) {
  // With levels of cell size 4, 16 and 16, a size of 10 picks the first 16-level. A size of 20
  // finds none, and UpdateProp then files the prop among the biggies.
  RIRAPartitionLevel* best = nullptr;
  for (uint32_t i = 0; i < mLevels.Size(); ++i) {
    RIRAPartitionLevel& level = mLevels[i];
    if (!level.HasCells() || level.GetCellSize() < size) continue;
    if (!best || level.GetCellSize() < best->GetCellSize()) best = &level;
  }
  return best;
}

void RIRAPartition::UpdateProp(RIRAProp& prop, uint32_t status) {
  // Cleared first, so only the level branch below leaves a level set.
  prop.mLevel = nullptr;
  if (status == RIRAProp::BOUNDS_GLOBAL) {
    MoveToCell(prop, mGlobals, nullptr);
    return;
  }
  if (status != RIRAProp::BOUNDS_OK) {
    MoveToCell(prop, mEmpties, nullptr);
    return;
  }
  USRect rect = Project(prop.mWorldBounds);
  // The larger of the two extents picks the level: a 6 by 2 rectangle has size 6.
  float size = std::max(std::fabs(rect.mXMax - rect.mXMin), std::fabs(rect.mYMax - rect.mYMin));
  // Written as !(size > 0), so a size of zero or NaN also goes to the empties.
  if (!(size > 0.0f)) {
    MoveToCell(prop, mEmpties, nullptr);
    return;
  }
  RIRAPartitionLevel* level = ChooseLevel(size);
  if (!level) {
    MoveToCell(prop, mBiggies, nullptr);
    return;
  }
  int32_t x, y;
  // The prop goes to the cell of its centre. A rectangle with x 2..6 and y 1..3 at cell size 4 has
  // centre (4, 2) and lands in cell (1, 0).
  level->LocToCell((rect.mXMin + rect.mXMax) * 0.5f, (rect.mYMin + rect.mYMax) * 0.5f, x, y);
  MoveToCell(prop, level->GetCell(x, y), level);
}

void RIRAPartition::MoveAllToEmpties() {
  ForEachCell([this](RIRAPartitionCell& cell) {
    // The empties are the destination, so they are skipped.
    if (&cell == &mEmpties) return;
    ForEachProp(cell, [this](RIRAProp& prop) { MoveToCell(prop, mEmpties, nullptr); });
  });
}

void RIRAPartition::ScheduleAll() {
  // After MoveAllToEmpties every prop is in the empties, so scheduling the empties schedules every
  // prop.
  ForEachProp(mEmpties, [](RIRAProp& prop) { prop.ScheduleUpdate(); });
}

void RIRAPartition::ReserveLevels(uint32_t count) {
  // Props leave the level cells before mLevels.Init replaces them, so no link points into a cell
  // that is gone. Each scheduled update files its prop again.
  MoveAllToEmpties();
  mLevels.Init(count);
  ScheduleAll();
}

void RIRAPartition::SetLevel(uint32_t id, float cellSize, int32_t width, int32_t height) {
  // An id beyond the reserved levels returns before any prop moves.
  if (id >= mLevels.Size()) return;
  MoveAllToEmpties();
  mLevels[id].Init(cellSize, width, height);
  ScheduleAll();
}

void RIRAPartition::SetPlane(uint32_t plane) {
  // Setting the current plane again does nothing, so no prop is refiled.
  if (plane == mPlane) return;
  MoveAllToEmpties();
  mPlane = plane;
  ScheduleAll();
}

// Walks every cell, the empties included, and adds each match with key 0.
uint32_t RIRAPartition::GatherAll(RIRAPartitionResultBuffer& results, RIRAProp* ignore, uint32_t mask) {
  results.Reset();
  ForEachCell([&](RIRAPartitionCell& cell) {
    ForEachProp(cell, [&](RIRAProp& prop) {
      if (Matches(prop, ignore, mask)) prop.AddToSortBuffer(results, 0);
    });
  });
  return results.GetTotalResults();
}

uint32_t RIRAPartition::GatherPoint(RIRAPartitionResultBuffer& results, RIRAProp* ignore, const USVec3D& point,
                                    uint32_t mask) {
  results.Reset();
  auto test = [&](RIRAProp& prop) {
    // A prop needs three passes: the mask and ignore test, world bounds that contain the point,
    // and its own Inside test with 0 as the second argument.
    if (Matches(prop, ignore, mask) && prop.mWorldBounds.Contains(point) && prop.Inside(point, 0.0f)) {
      prop.AddToSortBuffer(results, 0);
    }
  };
  float u, v;
  Project(point, u, v);
  for (uint32_t i = 0; i < mLevels.Size(); ++i) {
    RIRAPartitionLevel& level = mLevels[i];
    if (!level.HasCells()) continue;
    // A level prop is no larger than a cell and is filed by its centre. So a prop covering the
    // point has its centre within half a cell of it, which is at most two columns from x and two
    // rows down from y. With cell size 4 and u = 5, x = floor(3 / 4) = 0, and columns 0 and 1
    // cover centres 3 to 7.
    float half = level.GetCellSize() * 0.5f;
    int32_t x, y;
    level.LocToCell(u - half, v + half, x, y);
    // On a level one cell wide or high, a second column or row would wrap onto the first and visit
    // it twice.
    int32_t columns = level.GetWidth() > 1 ? 2 : 1;
    int32_t rows = level.GetHeight() > 1 ? 2 : 1;
    for (int32_t row = 0; row < rows; ++row) {
      for (int32_t column = 0; column < columns; ++column) ForEachProp(level.GetCell(x + column, y - row), test);
    }
  }
  ForEachProp(mBiggies, test);
  // Globals match any point; they only need to pass the mask and ignore test.
  ForEachProp(mGlobals, [&](RIRAProp& prop) {
    if (Matches(prop, ignore, mask)) prop.AddToSortBuffer(results, 0);
  });
  return results.GetTotalResults();
}

// Every level cell whose props can touch the rectangle, each cell once even
// when the rectangle is wider than the level.
template <typename Visit>
void RIRAPartition::ForEachLevelCellInRect(const USRect& rect, Visit visit) {
  for (uint32_t i = 0; i < mLevels.Size(); ++i) {
    RIRAPartitionLevel& level = mLevels[i];
    if (!level.HasCells()) continue;
    // The rectangle is widened by half a cell on each side, because a level prop's centre can lie
    // that far outside it while its bounds still reach in.
    float half = level.GetCellSize() * 0.5f;
    int32_t x0, y0, x1, y1;
    level.LocToCell(rect.mXMin - half, rect.mYMin - half, x0, y0);
    level.LocToCell(rect.mXMax + half, rect.mYMax + half, x1, y1);
    // The counts are capped at the level size so a range wider than the grid visits each cell
    // once. With width 4, x0 = -3 and x1 = 10 give 14 columns, capped to 4, visiting cells 1, 2, 3
    // and 0. int64 keeps y1 - y0 + 1 from overflowing when the coordinates are far apart.
    int64_t rows = std::min<int64_t>(level.GetHeight(), static_cast<int64_t>(y1) - y0 + 1);
    int64_t columns = std::min<int64_t>(level.GetWidth(), static_cast<int64_t>(x1) - x0 + 1);
    for (int64_t row = 0; row < rows; ++row) {
      for (int64_t column = 0; column < columns; ++column) {
        visit(level.GetCell(static_cast<int32_t>(x0 + column), static_cast<int32_t>(y0 + row)));
      }
    }
  }
}

uint32_t RIRAPartition::GatherBox(RIRAPartitionResultBuffer& results, RIRAProp* ignore, USBox box, uint32_t mask) {
  results.Reset();
  // The local copy is blessed before both its projection and the overlap tests use it.
  box.Bless();
  auto test = [&](RIRAProp& prop) {
    if (Matches(prop, ignore, mask) && prop.mWorldBounds.Overlap(box)) prop.AddToSortBuffer(results, 0);
  };
  ForEachLevelCellInRect(Project(box), [&](RIRAPartitionCell& cell) { ForEachProp(cell, test); });
  ForEachProp(mBiggies, test);
  ForEachProp(mGlobals, [&](RIRAProp& prop) {
    if (Matches(prop, ignore, mask)) prop.AddToSortBuffer(results, 0);
  });
  return results.GetTotalResults();
}

uint32_t RIRAPartition::GatherFrustum(RIRAPartitionResultBuffer& results, RIRAProp* ignore,
                                      const USFrustum& frustum, uint32_t mask) {
  results.Reset();
  auto test = [&](RIRAProp& prop) {
    if (!Matches(prop, ignore, mask)) return;
    RIRADeck* deck = prop.GetDeck();
    // Props whose deck asks for refreshed bounds get them before the cull, so the test sees
    // current bounds. A prop is kept when Cull returns false.
    if (deck && deck->IsRefreshBounds()) prop.RefreshWorldBounds();
    if (!frustum.Cull(prop.mWorldBounds)) prop.AddToSortBuffer(results, 0);
  };
  // The frustum's box picks the cells, and the frustum itself then tests each prop.
  ForEachLevelCellInRect(Project(frustum.mAABB), [&](RIRAPartitionCell& cell) { ForEachProp(cell, test); });
  ForEachProp(mBiggies, test);
  ForEachProp(mGlobals, [&](RIRAProp& prop) {
    if (Matches(prop, ignore, mask)) prop.AddToSortBuffer(results, 0);
  });
  return results.GetTotalResults();
}

uint32_t RIRAPartition::GatherBoxViewProj(RIRAPartitionResultBuffer& results, RIRAProp* ignore, USBox box,
                                          const USMatrix4x4& viewProj, uint32_t mask) {
  results.Reset();
  box.Bless();
  auto test = [&](RIRAProp& prop) {
    if (!Matches(prop, ignore, mask)) return;
    RIRADeck* deck = prop.GetDeck();
    if (deck && deck->IsRefreshBounds()) prop.RefreshWorldBounds();
    // A prop must pass both the box overlap and the view test.
    if (prop.mWorldBounds.Overlap(box) && BoxInViewProj(prop.mWorldBounds, viewProj)) {
      prop.AddToSortBuffer(results, 0);
    }
  };
  ForEachLevelCellInRect(Project(box), [&](RIRAPartitionCell& cell) { ForEachProp(cell, test); });
  ForEachProp(mBiggies, test);
  ForEachProp(mGlobals, [&](RIRAProp& prop) {
    if (Matches(prop, ignore, mask)) prop.AddToSortBuffer(results, 0);
  });
  return results.GetTotalResults();
}

// The nearest hit gets the greatest key.
uint32_t RIRAPartition::GatherRay(RIRAPartitionResultBuffer& results, RIRAProp* ignore, const USVec3D& origin,
                                  const USVec3D& direction, uint32_t mask) {
  results.Reset();
  auto test = [&](RIRAProp& prop) {
    float t;
    if (!Matches(prop, ignore, mask)) return;
    // Props whose world bounds the ray misses are skipped; t is the hit distance along the ray.
    if (USIntersect::RayToBox(prop.mWorldBounds, origin, direction, t) != USIntersect::BOX_HIT) return;
    // Subtracting from 0 reverses the order. t = 1 has a smaller FloatKey than t = 2, so after the
    // subtraction the nearer hit has the greater key.
    prop.AddToSortBuffer(results, 0u - RIRAPartitionResultBuffer::FloatKey(t));
  };
  // A ray can cross any cell, so every level cell is tested; the empties are not.
  for (uint32_t i = 0; i < mLevels.Size(); ++i) {
    RIRAPartitionLevel& level = mLevels[i];
    for (uint32_t address = 0; address < level.GetTotalCells(); ++address) ForEachProp(level.GetCellAt(address), test);
  }
  ForEachProp(mBiggies, test);
  // Unlike in the other queries, globals must be hit by the ray too.
  ForEachProp(mGlobals, test);
  return results.GetTotalResults();
}

bool RIRAPartition::BoxInViewProj(const USBox& box, const USMatrix4x4& viewProj) {
  float w;
  // First only the min and max corners are projected. If the box they span overlaps -1..1 on all
  // three axes, the box counts as in view.
  USVec3D a = ProjectPoint(viewProj, box.mMin, w);
  USVec3D b = ProjectPoint(viewProj, box.mMax, w);
  if (InUnitRange(std::min(a.mX, b.mX), std::max(a.mX, b.mX)) &&
      InUnitRange(std::min(a.mY, b.mY), std::max(a.mY, b.mY)) &&
      InUnitRange(std::min(a.mZ, b.mZ), std::max(a.mZ, b.mZ))) {
    return true;
  }
  // Otherwise each of the other six corners is tried. One corner with positive w that lands inside
  // -1..1 in x and y is enough.
  const USVec3D& lo = box.mMin;
  const USVec3D& hi = box.mMax;
  const USVec3D corners[6] = {
    {lo.mX, lo.mY, hi.mZ}, {lo.mX, hi.mY, lo.mZ}, {lo.mX, hi.mY, hi.mZ},
    {hi.mX, lo.mY, lo.mZ}, {hi.mX, lo.mY, hi.mZ}, {hi.mX, hi.mY, lo.mZ},
  };
  for (const USVec3D& corner : corners) {
    USVec3D p = ProjectPoint(viewProj, corner, w);
    if (w > 0.0f && p.mX >= -1.0f && p.mX <= 1.0f && p.mY >= -1.0f && p.mY <= 1.0f) return true;
  }
  return false;
}

void RIRAPartition::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // Scripts pass these values to setPlane.
  state.SetConstants({
    {"PLANE_XY", PLANE_XY},
    {"PLANE_XZ", PLANE_XZ},
    {"PLANE_YZ", PLANE_YZ},
  });
}

void RIRAPartition::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"clear", _clear},
    {"insertProp", _insertProp},
    {"propForPoint", _propForPoint},
    {"propForRay", _propForRay},
    {"propListForPoint", _propListForPoint},
    {"propListForRay", _propListForRay},
    {"propListForRect", _propListForRect},
    {"removeProp", _removeProp},
    {"reserveLevels", _reserveLevels},
    {"setLevel", _setLevel},
    {"setPlane", _setPlane},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// All bits are set, so script queries return only props with a non-zero query mask.
constexpr uint32_t kLuaMask = 0xffffffff;

// The signature is checked before argument 1 is read as the partition. A failed check gives null,
// and the binding then pushes nothing.
RIRAPartition* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAPartition>(1, true);
}

// One buffer serves every query and each Gather resets it, so results last only until the next
// query.
RIRAPartitionResultBuffer& Results() {
  return RIRAPartitionResultMgr::Get()->GetBuffer();
}

USVec3D ReadVec(RIRALuaState& state, int index) {
  USVec3D vec;
  vec.Init(state.GetValue<float>(index, 0.0f), state.GetValue<float>(index + 1, 0.0f),
           state.GetValue<float>(index + 2, 0.0f));
  return vec;
}

// Sort mode, then scale x, y, z and the priority weight.
uint32_t GenerateKeys(RIRALuaState& state, int index, uint32_t defaultMode) {
  // Reads arguments index..index+4: the sort mode, x, y and z scales defaulting to 0, and a
  // priority scale defaulting to 1. The mode is returned for the later Sort.
  uint32_t mode = state.GetValue<uint32_t>(index, defaultMode);
  Results().GenerateKeys(mode, state.GetValue<float>(index + 1, 0.0f), state.GetValue<float>(index + 2, 0.0f),
                         state.GetValue<float>(index + 3, 0.0f), state.GetValue<float>(index + 4, 1.0f));
  return mode;
}

int PushSorted(RIRALuaState& state, uint32_t mode) {
  RIRAPartitionResultBuffer& results = Results();
  // Returns the number of props pushed onto the Lua stack, and pushes nothing when the gather
  // found none.
  uint32_t total = results.Sort(mode);
  if (!total) return 0;
  results.PushProps(state);
  return static_cast<int>(total);
}

int PushProp(RIRALuaState& state, RIRAProp* prop) {
  if (!prop) return 0;
  state.Push(static_cast<RIRALuaObject*>(prop));
  return 1;
}

}  // namespace

int RIRAPartition::_clear(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAPartition* self = Self(state, "U")) self->Clear();
  return 0;
}

int RIRAPartition::_insertProp(lua_State* L) {
  RIRALuaState state(L);
  RIRAPartition* self = Self(state, "UU");
  // The prop argument is read only if the partition check passed.
  RIRAProp* prop = self ? state.GetLuaObject<RIRAProp>(2, true) : nullptr;
  if (!prop) return 0;
  self->InsertProp(*prop);
  // Scheduled again here because InsertProp returns early for a prop already in this partition.
  prop->ScheduleUpdate();
  return 0;
}

int RIRAPartition::_propForPoint(lua_State* L) {
  RIRALuaState state(L);
  RIRAPartition* self = Self(state, "UNN");
  // The point comes from arguments 2 to 4 and the sort options from 5 on. With the default
  // priority mode, FindBest returns the prop with the highest priority.
  if (!self || !self->GatherPoint(Results(), nullptr, ReadVec(state, 2), kLuaMask)) return 0;
  GenerateKeys(state, 5, RIRAPartitionResultBuffer::SORT_PRIORITY);
  return PushProp(state, Results().FindBest());
}

int RIRAPartition::_propForRay(lua_State* L) {
  RIRALuaState state(L);
  RIRAPartition* self = Self(state, "UNN");
  if (!self) return 0;
  // The origin is arguments 2 to 4 and the direction 5 to 7, normalised. FindBest takes the
  // greatest ray key, which belongs to the nearest hit.
  USVec3D direction = ReadVec(state, 5);
  NormSafe(direction);
  if (!self->GatherRay(Results(), nullptr, ReadVec(state, 2), direction, kLuaMask)) return 0;
  return PushProp(state, Results().FindBest());
}

int RIRAPartition::_propListForPoint(lua_State* L) {
  RIRALuaState state(L);
  RIRAPartition* self = Self(state, "UNN");
  if (!self || !self->GatherPoint(Results(), nullptr, ReadVec(state, 2), kLuaMask)) return 0;
  // The default mode keeps push order.
  return PushSorted(state, GenerateKeys(state, 5, RIRAPartitionResultBuffer::SORT_NONE));
}

// Farthest hit first.
int RIRAPartition::_propListForRay(lua_State* L) {
  RIRALuaState state(L);
  RIRAPartition* self = Self(state, "UNN");
  if (!self) return 0;
  USVec3D direction = ReadVec(state, 5);
  NormSafe(direction);
  // No keys are generated, so Sort orders GatherRay's keys ascending, and the smallest key belongs
  // to the largest distance.
  if (!self->GatherRay(Results(), nullptr, ReadVec(state, 2), direction, kLuaMask)) return 0;
  return PushSorted(state, RIRAPartitionResultBuffer::SORT_PRIORITY);
}

int RIRAPartition::_propListForRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAPartition* self = Self(state, "UNNNN");
  if (!self) return 0;
  USBox box;
  // The rectangle becomes a box flat at z = 0, built from arguments 2 to 5; the sort options start
  // at argument 6.
  box.mMin.Init(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), 0.0f);
  box.mMax.Init(state.GetValue<float>(4, 0.0f), state.GetValue<float>(5, 0.0f), 0.0f);
  if (!self->GatherBox(Results(), nullptr, box, kLuaMask)) return 0;
  return PushSorted(state, GenerateKeys(state, 6, RIRAPartitionResultBuffer::SORT_NONE));
}

int RIRAPartition::_removeProp(lua_State* L) {
  RIRALuaState state(L);
  RIRAPartition* self = Self(state, "UU");
  RIRAProp* prop = self ? state.GetLuaObject<RIRAProp>(2, true) : nullptr;
  if (!prop) return 0;
  self->RemoveProp(*prop);
  // Scheduled even when the prop was not in this partition.
  prop->ScheduleUpdate();
  return 0;
}

int RIRAPartition::_reserveLevels(lua_State* L) {
  RIRALuaState state(L);
  // The count defaults to 0, which leaves no levels, so every prop with positive-size bounds
  // becomes a biggie.
  if (RIRAPartition* self = Self(state, "UN")) self->ReserveLevels(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRAPartition::_setLevel(lua_State* L) {
  RIRALuaState state(L);
  RIRAPartition* self = Self(state, "UNNNN");
  if (!self) return 0;
  // Script ids start at 1: id 1 sets level 0, and id 0 wraps to 0xffffffff, which SetLevel
  // ignores.
  self->SetLevel(state.GetValue<uint32_t>(2, 1) - 1, state.GetValue<float>(3, 1.0f), state.GetValue<int>(4, 0),
                 state.GetValue<int>(5, 0));
  return 0;
}

int RIRAPartition::_setPlane(lua_State* L) {
  RIRALuaState state(L);
  // The plane defaults to PLANE_XY.
  if (RIRAPartition* self = Self(state, "U")) self->SetPlane(state.GetValue<uint32_t>(2, PLANE_XY));
  return 0;
}
