/*
 * Holds a grid's geometry and maps between cell coordinates, row-major cell addresses, world
 * points and world rects. The geometry covers size in cells, cell size, tile size and offset, a
 * shape code and repeat flags. Addresses and wrapped coordinates are taken modulo width and
 * height. Rows in shapes with the SHIFTED bit move right by half a cell on odd rows, and the
 * diamond and hex shapes find cells through StaggeredCell. Every init path funnels into
 * InitGeometry, which calls OnResize last so derived classes rebuild their cell data. The Lua
 * bindings convert between 1-based script values and 0-based coordinates and addresses.
 */
#include "RIRAGridSpace.h"

#include <algorithm>
#include <cmath>

namespace {

// A remainder in [0, size); the caller makes sure size is positive.
int32_t Wrap(int32_t value, int32_t size) {
  // C++ % keeps the dividend's sign: -1 % 4 is -1, and adding the size gives 3.
  int32_t result = value % size;
  return result < 0 ? result + size : result;
}

USVec2D Anchor(float x, float y, float width, float height, uint32_t anchor) {
  // Picks a point on the tile box; TILE_CENTER and any unknown anchor fall to the box's centre.
  switch (anchor) {
    case RIRAGridSpace::TILE_LEFT_TOP: return {x, y};
    case RIRAGridSpace::TILE_RIGHT_TOP: return {x + width, y};
    case RIRAGridSpace::TILE_LEFT_BOTTOM: return {x, y + height};
    case RIRAGridSpace::TILE_RIGHT_BOTTOM: return {x + width, y + height};
    case RIRAGridSpace::TILE_LEFT_CENTER: return {x, y + height * 0.5f};
    case RIRAGridSpace::TILE_RIGHT_CENTER: return {x + width, y + height * 0.5f};
    case RIRAGridSpace::TILE_TOP_CENTER: return {x + width * 0.5f, y};
    case RIRAGridSpace::TILE_BOTTOM_CENTER: return {x + width * 0.5f, y + height};
    default: return {x + width * 0.5f, y + height * 0.5f};
  }
}

RIRACellCoord Coord(int32_t x, int32_t y) {
  RIRACellCoord coord;
  coord.mX = x;
  coord.mY = y;
  return coord;
}

int32_t Floor(float value) {
  // Floors before the cast so negative values round down: -0.5 gives -1, not 0.
  return static_cast<int32_t>(std::floor(value));
}

}  // namespace

RIRAGridSpace::RIRAGridSpace() {
  RTTI_BEGIN(RIRAGridSpace)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

float RIRAGridSpace::Shift(int32_t y) const {
  // Only odd rows of a SHIFTED shape move right, by half a cell; y & 1 also marks negative odd
  // rows.
  return ((mShape & SHIFTED) && (y & 1)) ? mCellWidth * 0.5f : 0.0f;
}

uint32_t RIRAGridSpace::GetCellAddr(int32_t x, int32_t y) const {
  if (IsEmpty()) return 0;
  // Both axes are wrapped first. With width 4 and height 3, (5, -1) becomes (1, 2), which is
  // address 1 + 4 × 2 = 9.
  return static_cast<uint32_t>(Wrap(x, mWidth)) + static_cast<uint32_t>(mWidth) * static_cast<uint32_t>(Wrap(y, mHeight));
}

// An empty grid has no cells to divide by: every address is the origin.
RIRACellCoord RIRAGridSpace::GetCellCoord(uint32_t address) const {
  if (IsEmpty()) return Coord(0, 0);
  uint32_t width = static_cast<uint32_t>(mWidth);
  // Also wraps the row: with width 4 and height 3, address 13 gives x = 1 and y = 3 % 3 = 0.
  return Coord(static_cast<int32_t>(address % width), static_cast<int32_t>((address / width) % static_cast<uint32_t>(mHeight)));
}

RIRACellCoord RIRAGridSpace::WrapCellCoord(int32_t x, int32_t y) const {
  if (IsEmpty()) return Coord(0, 0);
  return Coord(Wrap(x, mWidth), Wrap(y, mHeight));
}

int32_t RIRAGridSpace::ClampX(int32_t x) const {
  // With a width of 0 the min gives -1 and the max lifts it to 0, so an empty grid clamps to 0.
  return std::max(0, std::min(x, mWidth - 1));
}

int32_t RIRAGridSpace::ClampY(int32_t y) const {
  return std::max(0, std::min(y, mHeight - 1));
}

RIRACellCoord RIRAGridSpace::ClampCellCoord(int32_t x, int32_t y) const {
  return Coord(ClampX(x), ClampY(y));
}

// The cell's own box, without the tile offset; GetTileRect adds the offset and uses the tile size.
USRect RIRAGridSpace::GetCellRect(int32_t x, int32_t y) const {
  USRect rect;
  rect.mXMin = x * mCellWidth + Shift(y);
  rect.mXMax = rect.mXMin + mCellWidth;
  rect.mYMin = y * mCellHeight;
  rect.mYMax = rect.mYMin + mCellHeight;
  return rect;
}

USRect RIRAGridSpace::GetTileRect(int32_t x, int32_t y) const {
  USRect rect;
  rect.mXMin = x * mCellWidth + mXOff + Shift(y);
  rect.mYMin = y * mCellHeight + mYOff;
  rect.mXMax = rect.mXMin + mTileWidth;
  rect.mYMax = rect.mYMin + mTileHeight;
  return rect;
}

USVec2D RIRAGridSpace::GetTilePoint(int32_t x, int32_t y, uint32_t anchor) const {
  return Anchor(x * mCellWidth + mXOff + Shift(y), y * mCellHeight + mYOff, mTileWidth, mTileHeight, anchor);
}

USVec2D RIRAGridSpace::GetCellAnchorPoint(int32_t x, int32_t y, uint32_t anchor) const {
  // Anchors on a box two cells tall centred on the row. With cell height 16, row 1 spans y 8 to
  // 40.
  return Anchor(x * mCellWidth + Shift(y), y * mCellHeight - mCellHeight * 0.5f, mCellWidth, mCellHeight * 2.0f,
                anchor);
}

USRect RIRAGridSpace::GetFrame() const {
  USRect frame = {0.0f, mWidth * mCellWidth, 0.0f, mHeight * mCellHeight};
  // Shifted rows reach half a cell further right and half a cell beyond the top and bottom.
  if (mShape & SHIFTED) {
    frame.mXMax += mCellWidth * 0.5f;
    frame.mYMin -= mCellHeight * 0.5f;
    frame.mYMax += mCellHeight * 0.5f;
  }
  return frame;
}

USRect RIRAGridSpace::GetCellRangeRect(const RIRACellCoord& c0, const RIRACellCoord& c1) const {
  USRect rect = GetCellRect(c0.mX, c0.mY);
  // Grow merges the two corner cells' boxes, then the same shifted padding as GetFrame applies.
  rect.Grow(GetCellRect(c1.mX, c1.mY));
  if (mShape & SHIFTED) {
    rect.mXMax += mCellWidth * 0.5f;
    rect.mYMin -= mCellHeight * 0.5f;
    rect.mYMax += mCellHeight * 0.5f;
  }
  return rect;
}

// Staggered rows: the zones at either end of a cell belong to the
// neighbouring cells of the rows above and below. c and d shape the zones.
RIRACellCoord RIRAGridSpace::StaggeredCell(float x, float y, float c, float d) const {
  // u and v are in cell units; on odd rows u moves back half a cell to undo the row shift.
  float u = x / mCellWidth;
  float v = y / mCellHeight;
  int32_t row = Floor(v);
  bool odd = (row & 1) != 0;
  if (odd) u -= 0.5f;
  int32_t col = Floor(u);
  int32_t left = odd ? col : col - 1;
  int32_t right = odd ? col + 1 : col;
  // h is the position across the column scaled by c + d, and g is the position down the row mapped
  // to [-1, 1). For a diamond with unit cells, the point (0.05, 0.1) gives h = 0.2 and g = -0.8.
  // That is below c - h = -0.2, so the point belongs to the upper-left neighbour (-1, -1).
  float h = (u - static_cast<float>(col)) * (c + d);
  float g = 2.0f * (v - static_cast<float>(row)) - 1.0f;
  if (h < c + 1.0f) {
    if (g < 0.0f && g < c - h) return Coord(left, row - 1);
    if (g >= 0.0f && g > h - c) return Coord(left, row + 1);
  }
  if (h > d - 1.0f) {
    if (g < 0.0f && g < h - d) return Coord(right, row - 1);
    if (g >= 0.0f && g > d - h) return Coord(right, row + 1);
  }
  return Coord(col, row);
}

RIRACellCoord RIRAGridSpace::LocToCellCoord(float x, float y) const {
  switch (mShape) {
    case RECT_SHAPE:
      return Coord(Floor(x / mCellWidth), Floor(y / mCellHeight));
    // In the oblique shape each cell's part below the diagonal belongs to the previous column.
    // With unit cells, (0.2, 0.7) has 0.2 < 0.7 and gives column -1, row 0.
    case OBLIQUE_SHAPE: {
      float u = x / mCellWidth;
      float v = y / mCellHeight;
      float fu = std::floor(u);
      float fv = std::floor(v);
      int32_t col = static_cast<int32_t>(fu);
      return Coord((u - fu) < (v - fv) ? col - 1 : col, static_cast<int32_t>(fv));
    }
    case DIAMOND_SHAPE:
      return StaggeredCell(x, y, 0.0f, 4.0f);
    case HEX_SHAPE:
      return StaggeredCell(x, y, 2.0f, 10.0f);
    default:
      // A shape code with no case maps every point to cell (0, 0).
      return Coord(0, 0);
  }
}

void RIRAGridSpace::GetBoundsInRect(USRect rect, RIRACellCoord& c0, RIRACellCoord& c1, USRect itemRect) const {
  rect.Bless();
  itemRect.Bless();
  // The item rect widens the range so that items overhanging their cell are still caught. With
  // rect x from 0 to 10, cell width 10 and item x from 0 to 1, c0.x = floor(0 - 1) = -1 and c1.x =
  // floor(1 - 0 - 1) = 0.
  c0.mX = Floor(rect.mXMin / mCellWidth - (2.0f * itemRect.mXMax - 1.0f));
  c0.mY = Floor(rect.mYMin / mCellHeight - (2.0f * itemRect.mYMax - 1.0f));
  c1.mX = Floor(rect.mXMax / mCellWidth - 2.0f * itemRect.mXMin - 1.0f);
  c1.mY = Floor(rect.mYMax / mCellHeight - 2.0f * itemRect.mYMin - 1.0f);
  if (mShape & SHIFTED) {
    c0.mX -= 1;
    c0.mY -= 1;
    c1.mY += 1;
  }
  if (mShape == OBLIQUE_SHAPE) c0.mX -= 1;
  // An axis that does not repeat is clamped into the grid, so the -1 above becomes 0.
  if (!(mRepeat & REPEAT_X)) {
    c0.mX = ClampX(c0.mX);
    c1.mX = ClampX(c1.mX);
  }
  if (!(mRepeat & REPEAT_Y)) {
    c0.mY = ClampY(c0.mY);
    c1.mY = ClampY(c1.mY);
  }
}

USVec2D RIRAGridSpace::GetCellPoint(const RIRACellCoord& coord, float xFraction, float yFraction) const {
  return {(coord.mX + xFraction) * mCellWidth, (coord.mY + yFraction) * mCellHeight};
}

USVec2D RIRAGridSpace::GetCellFraction(const RIRACellCoord& coord, float x, float y) const {
  // The inverse of GetCellPoint: a world point as a fraction of the given cell.
  return {x / mCellWidth - coord.mX, y / mCellHeight - coord.mY};
}

void RIRAGridSpace::InitGeometry(int32_t width, int32_t height, uint32_t shape, float cellWidth, float cellHeight,
                                 float xOff, float yOff, float tileWidth, float tileHeight) {
  mWidth = width;
  mHeight = height;
  mShape = shape;
  mCellWidth = cellWidth;
  mCellHeight = cellHeight;
  mXOff = xOff;
  mYOff = yOff;
  mTileWidth = tileWidth;
  // OnResize runs after every field is stored, so it sees the new size.
  mTileHeight = tileHeight;
  OnResize();
}

void RIRAGridSpace::Init(int32_t width, int32_t height, float cellWidth, float cellHeight) {
  // Keeps the current shape and offset and makes the tile exactly one cell in size.
  InitGeometry(width, height, mShape, cellWidth, cellHeight, mXOff, mYOff, cellWidth, cellHeight);
}

void RIRAGridSpace::InitRectGrid(int32_t width, int32_t height, float tileWidth, float tileHeight, float xGutter,
                                 float yGutter) {
  // Half of each gutter becomes the offset and the tile shrinks by the whole gutter: cells 32 wide
  // with a gutter of 2 give an offset of 1 and tiles 30 wide.
  InitGeometry(width, height, RECT_SHAPE, tileWidth, tileHeight, xGutter * 0.5f, yGutter * 0.5f,
               tileWidth - xGutter, tileHeight - yGutter);
}

void RIRAGridSpace::InitObliqueGrid(int32_t width, int32_t height, float tileWidth, float tileHeight,
                                    float xGutter, float yGutter) {
  // Oblique tiles span two cells across.
  InitGeometry(width, height, OBLIQUE_SHAPE, tileWidth, tileHeight, xGutter * 0.5f, yGutter * 0.5f,
               tileWidth * 2.0f - xGutter, tileHeight - yGutter);
}

void RIRAGridSpace::InitDiamondGrid(int32_t width, int32_t height, float tileWidth, float tileHeight,
                                    float xGutter, float yGutter) {
  // Rows are half a tile tall and lifted a quarter tile so that the diamonds interleave. A tile
  // height of 32 gives cell height 16 and y offset -8 when there is no gutter.
  InitGeometry(width, height, DIAMOND_SHAPE, tileWidth, tileHeight * 0.5f, xGutter * 0.5f,
               yGutter * 0.5f - tileHeight * 0.25f, tileWidth - xGutter, tileHeight - yGutter);
}

void RIRAGridSpace::InitHexGrid(int32_t width, int32_t height, float radius, float xGutter, float yGutter) {
  // For radius 2: a = 1, the cell is 6 wide, the x offset is 1 and the tile is 4 wide when there
  // are no gutters.
  float a = radius * 0.5f;
  float b = 3.4641016f * a;
  InitGeometry(width, height, HEX_SHAPE, a * 6.0f, b * 0.5f, a + xGutter * 0.5f, yGutter * 0.5f - b * 0.25f,
               a * 4.0f - xGutter, b - yGutter);
}

void RIRAGridSpace::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // The flip and hide constants lie in the top four bits, the part RIRAGrid keeps as flags.
  state.SetConstants({
    {"TILE_X_FLIP", 0x20000000u},
    {"TILE_Y_FLIP", 0x40000000u},
    {"TILE_XY_FLIP", 0x60000000u},
    {"TILE_HIDE", 0x80000000u},
    {"TILE_LEFT_TOP", TILE_LEFT_TOP},
    {"TILE_RIGHT_TOP", TILE_RIGHT_TOP},
    {"TILE_LEFT_BOTTOM", TILE_LEFT_BOTTOM},
    {"TILE_RIGHT_BOTTOM", TILE_RIGHT_BOTTOM},
    {"TILE_LEFT_CENTER", TILE_LEFT_CENTER},
    {"TILE_RIGHT_CENTER", TILE_RIGHT_CENTER},
    {"TILE_TOP_CENTER", TILE_TOP_CENTER},
    {"TILE_BOTTOM_CENTER", TILE_BOTTOM_CENTER},
    {"TILE_CENTER", TILE_CENTER},
    {"RECT_SHAPE", RECT_SHAPE},
    {"DIAMOND_SHAPE", DIAMOND_SHAPE},
    {"OBLIQUE_SHAPE", OBLIQUE_SHAPE},
    {"HEX_SHAPE", HEX_SHAPE},
  });
}

void RIRAGridSpace::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"cellAddrToCoord", _cellAddrToCoord},
    {"getCellAddr", _getCellAddr},
    {"getCellSize", _getCellSize},
    {"getOffset", _getOffset},
    {"getSize", _getSize},
    {"getTileLoc", _getTileLoc},
    {"getTileSize", _getTileSize},
    {"initDiamondGrid", _initDiamondGrid},
    {"initHexGrid", _initHexGrid},
    {"initObliqueGrid", _initObliqueGrid},
    {"initRectGrid", _initRectGrid},
    {"locToCellAddr", _locToCellAddr},
    {"locToCoord", _locToCoord},
    {"setRepeat", _setRepeat},
    {"setShape", _setShape},
    {"setSize", _setSize},
    {"wrapCoord", _wrapCoord},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

void RIRAGridSpace::SerializeIn(RIRALuaState& state, RIRADeserializer&) {
  // A missing field keeps its current value. Nothing here calls OnResize; RIRAGrid::SerializeIn
  // rebuilds its tiles itself.
  mXOff = state.GetFieldValue<float>(-1, "mXOff", mXOff);
  mYOff = state.GetFieldValue<float>(-1, "mYOff", mYOff);
  mCellWidth = state.GetFieldValue<float>(-1, "mCellWidth", mCellWidth);
  mCellHeight = state.GetFieldValue<float>(-1, "mCellHeight", mCellHeight);
  mTileWidth = state.GetFieldValue<float>(-1, "mTileWidth", mTileWidth);
  mTileHeight = state.GetFieldValue<float>(-1, "mTileHeight", mTileHeight);
  mWidth = state.GetFieldValue<int>(-1, "mWidth", mWidth);
  mHeight = state.GetFieldValue<int>(-1, "mHeight", mHeight);
  // A saved size over kMaxSavedCells, with the product taken in 64 bits, becomes an empty grid
  // instead of a huge allocation.
  if (!IsEmpty() && static_cast<uint64_t>(mWidth) * static_cast<uint64_t>(mHeight) > kMaxSavedCells) {
    mWidth = 0;
    mHeight = 0;
  }
  mShape = state.GetFieldValue<uint32_t>(-1, "mShape", mShape);
  mRepeat = state.GetFieldValue<uint32_t>(-1, "mRepeat", mRepeat);
}

void RIRAGridSpace::SerializeOut(RIRALuaState& state, RIRASerializer&) {
  // Every field goes out as a Lua number, integers included.
  const struct {
    const char* mName;
    double mValue;
  } kFields[] = {
    {"mXOff", mXOff},         {"mYOff", mYOff},           {"mCellWidth", mCellWidth}, {"mCellHeight", mCellHeight},
    {"mTileWidth", mTileWidth}, {"mTileHeight", mTileHeight}, {"mWidth", static_cast<double>(mWidth)},
    {"mHeight", static_cast<double>(mHeight)}, {"mShape", static_cast<double>(mShape)},
    {"mRepeat", static_cast<double>(mRepeat)},
  };
  for (const auto& field : kFields) {
    state.Push(field.mValue);
    lua_setfield(state, -2, field.mName);
  }
}

namespace {

RIRAGridSpace* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAGridSpace>(1, true);
}

int PushCoord(RIRALuaState& state, const RIRACellCoord& coord) {
  // Cell coordinates go back to scripts 1-based.
  state.Push(coord.mX + 1);
  state.Push(coord.mY + 1);
  return 2;
}

int PushPair(RIRALuaState& state, float a, float b) {
  state.Push(a);
  state.Push(b);
  return 2;
}

}  // namespace

int RIRAGridSpace::_cellAddrToCoord(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UN");
  if (!self) return 0;
  return PushCoord(state, self->GetCellCoord(state.GetValue<uint32_t>(2, 1) - 1));
}

int RIRAGridSpace::_getCellAddr(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  // Addresses are 1-based on the Lua side.
  state.Push(self->GetCellAddr(state.GetValue<int>(2, 1) - 1, state.GetValue<int>(3, 1) - 1) + 1);
  return 1;
}

int RIRAGridSpace::_getCellSize(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "U");
  return self ? PushPair(state, self->mCellWidth, self->mCellHeight) : 0;
}

int RIRAGridSpace::_getOffset(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "U");
  return self ? PushPair(state, self->mXOff, self->mYOff) : 0;
}

int RIRAGridSpace::_getSize(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mWidth);
  state.Push(self->mHeight);
  return 2;
}

int RIRAGridSpace::_getTileLoc(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  USVec2D point = self->GetTilePoint(state.GetValue<int>(2, 1) - 1, state.GetValue<int>(3, 1) - 1,
                                     state.GetValue<uint32_t>(4, TILE_CENTER));
  return PushPair(state, point.mX, point.mY);
}

int RIRAGridSpace::_getTileSize(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "U");
  return self ? PushPair(state, self->mTileWidth, self->mTileHeight) : 0;
}

namespace {

// The arguments every init*Grid method shares: width, height, two sizes, two gutters.
struct GridArgs {
  int32_t mWidth, mHeight;
  float mA, mB, mXGutter, mYGutter;
};

GridArgs ReadGridArgs(RIRALuaState& state) {
  // Defaults: a 0 by 0 grid, sizes of 1 and no gutters.
  return {state.GetValue<int>(2, 0),        state.GetValue<int>(3, 0),        state.GetValue<float>(4, 1.0f),
          state.GetValue<float>(5, 1.0f),   state.GetValue<float>(6, 0.0f),   state.GetValue<float>(7, 0.0f)};
}

}  // namespace

int RIRAGridSpace::_initDiamondGrid(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  GridArgs a = ReadGridArgs(state);
  self->InitDiamondGrid(a.mWidth, a.mHeight, a.mA, a.mB, a.mXGutter, a.mYGutter);
  return 0;
}

int RIRAGridSpace::_initHexGrid(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  // The hex grid takes one radius instead of two sizes, so it reads its arguments itself.
  self->InitHexGrid(state.GetValue<int>(2, 0), state.GetValue<int>(3, 0), state.GetValue<float>(4, 1.0f),
                    state.GetValue<float>(5, 0.0f), state.GetValue<float>(6, 0.0f));
  return 0;
}

int RIRAGridSpace::_initObliqueGrid(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  GridArgs a = ReadGridArgs(state);
  self->InitObliqueGrid(a.mWidth, a.mHeight, a.mA, a.mB, a.mXGutter, a.mYGutter);
  return 0;
}

int RIRAGridSpace::_initRectGrid(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  GridArgs a = ReadGridArgs(state);
  self->InitRectGrid(a.mWidth, a.mHeight, a.mA, a.mB, a.mXGutter, a.mYGutter);
  return 0;
}

int RIRAGridSpace::_locToCellAddr(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  RIRACellCoord coord = self->LocToCellCoord(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f));
  // The located cell is returned as a 1-based address.
  state.Push(self->GetCellAddr(coord) + 1);
  return 1;
}

int RIRAGridSpace::_locToCoord(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  return PushCoord(state, self->LocToCellCoord(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f)));
}

int RIRAGridSpace::_setRepeat(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "U");
  if (!self) return 0;
  bool x = state.GetValue<bool>(2, true);
  // The y flag defaults to x: setRepeat() repeats both axes and setRepeat(false) repeats neither.
  bool y = state.GetValue<bool>(3, x);
  self->mRepeat = (x ? uint32_t{REPEAT_X} : 0u) | (y ? uint32_t{REPEAT_Y} : 0u);
  return 0;
}

int RIRAGridSpace::_setShape(lua_State* L) {
  RIRALuaState state(L);
  // Only the shape code changes; the sizes, offsets and cell data stay as they are.
  if (RIRAGridSpace* self = Self(state, "U")) self->mShape = state.GetValue<uint32_t>(2, RECT_SHAPE);
  return 0;
}

int RIRAGridSpace::_setSize(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  float cellWidth = state.GetValue<float>(4, 1.0f);
  float cellHeight = state.GetValue<float>(5, 1.0f);
  // Keeps the current shape. The offset defaults to 0 and the tile size defaults to the cell size.
  self->InitGeometry(state.GetValue<int>(2, 0), state.GetValue<int>(3, 0), self->mShape, cellWidth, cellHeight,
                     state.GetValue<float>(6, 0.0f), state.GetValue<float>(7, 0.0f),
                     state.GetValue<float>(8, cellWidth), state.GetValue<float>(9, cellHeight));
  return 0;
}

int RIRAGridSpace::_wrapCoord(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridSpace* self = Self(state, "UNN");
  if (!self) return 0;
  // Wraps into the grid and returns 1-based coordinates; an empty grid gives (1, 1).
  return PushCoord(state, self->WrapCellCoord(state.GetValue<int>(2, 1) - 1, state.GetValue<int>(3, 1) - 1));
}
