/*
 * Describes a grid of cells, addressed by zero-based column and row. It maps those cells to
 * rectangles and points in space, maps points back to cells, and wraps or clamps coordinates by
 * the repeat flags. The Init methods fill in cell size, tile size, offset and shape together
 * through one private geometry setter. Shape, repeat and size also round-trip through Lua and
 * serialization. RIRACellCoord is the value type every lookup returns, with -1 in both fields
 * meaning no cell.
 */
#ifndef RIRAGRIDSPACE_H
#define RIRAGRIDSPACE_H

#include "RIRALuaClass.h"
#include "USMetaVec2D.h"
#include "USRect.h"

#include <cstdint>

// A cell of a grid; both -1 when unset. Engine code counts from 0, Lua from 1.
struct RIRACellCoord {
  // Column, counted from 0 on the engine side; -1 means unset.
  int32_t mX = -1;
  // Row, counted from 0 on the engine side; -1 means unset.
  int32_t mY = -1;

  bool operator==(const RIRACellCoord& other) const { return mX == other.mX && mY == other.mY; }
  // Row in the high 16 bits and column in the low 16; only the column is masked. For example (3,
  // 2) packs to 0x00020003, and a column of -1 fills the low half with 0xffff.
  uint32_t Pack() const { return (static_cast<uint32_t>(mY) << 16) | (static_cast<uint32_t>(mX) & 0xffff); }
};

// Where the cells of a grid lie, where a tile sits in its cell, which cell a
// point falls in, and how cell coordinates wrap or clamp. Diamond and hex
// layouts shift every odd row by half a cell.
class RIRAGridSpace : public virtual RIRALuaObject {
  // Hooks the class into the Lua object system so scripts can create instances.
  RIRA_LUA_FACTORY(RIRAGridSpace)

 public:
  // Anchor positions that GetTilePoint and GetCellAnchorPoint accept for placing a point within a
  // tile or cell.
  enum : uint32_t {
    TILE_LEFT_TOP,
    TILE_RIGHT_TOP,
    TILE_LEFT_BOTTOM,
    TILE_RIGHT_BOTTOM,
    TILE_LEFT_CENTER,
    TILE_RIGHT_CENTER,
    TILE_TOP_CENTER,
    TILE_BOTTOM_CENTER,
    TILE_CENTER,
  };
  // High bit that marks a shape as staggered. It is set in DIAMOND_SHAPE and HEX_SHAPE and clear
  // in RECT_SHAPE and OBLIQUE_SHAPE, so a shape can be tested with a single AND.
  static constexpr uint32_t SHIFTED = 0x80000000;
  static constexpr uint32_t RECT_SHAPE = 0;
  static constexpr uint32_t DIAMOND_SHAPE = 0x80000001;
  static constexpr uint32_t OBLIQUE_SHAPE = 2;
  static constexpr uint32_t HEX_SHAPE = 0x80000003;
  // Bit flags for mRepeat; REPEAT_X | REPEAT_Y wraps both axes.
  enum : uint32_t { REPEAT_X = 1, REPEAT_Y = 2 };

  // A saved size of more cells than this reads as an empty grid: no tile map needs as many.
  static constexpr uint64_t kMaxSavedCells = uint64_t{1} << 24;

  RIRAGridSpace();

  virtual void OnResize() {}

  uint32_t GetCellAddr(int32_t x, int32_t y) const;
  // Forwards the coordinate's two fields to the (x, y) overload.
  uint32_t GetCellAddr(const RIRACellCoord& coord) const { return GetCellAddr(coord.mX, coord.mY); }
  RIRACellCoord GetCellCoord(uint32_t address) const;
  RIRACellCoord WrapCellCoord(int32_t x, int32_t y) const;
  RIRACellCoord ClampCellCoord(int32_t x, int32_t y) const;
  int32_t ClampX(int32_t x) const;
  int32_t ClampY(int32_t y) const;
  // Half-open bounds on both axes, so the last valid cell is (mWidth - 1, mHeight - 1).
  bool IsValidCoord(int32_t x, int32_t y) const { return x >= 0 && x < mWidth && y >= 0 && y < mHeight; }
  // Width times height, computed in unsigned 32-bit arithmetic.
  uint32_t GetTotalCells() const { return static_cast<uint32_t>(mWidth) * static_cast<uint32_t>(mHeight); }
  // A negative size counts as empty too, not only zero.
  bool IsEmpty() const { return mWidth <= 0 || mHeight <= 0; }

  USRect GetCellRect(int32_t x, int32_t y) const;
  USRect GetTileRect(int32_t x, int32_t y) const;
  USVec2D GetTilePoint(int32_t x, int32_t y, uint32_t anchor) const;
  USVec2D GetCellAnchorPoint(int32_t x, int32_t y, uint32_t anchor) const;
  USRect GetFrame() const;
  USRect GetCellRangeRect(const RIRACellCoord& c0, const RIRACellCoord& c1) const;
  RIRACellCoord LocToCellCoord(float x, float y) const;
  void GetBoundsInRect(USRect rect, RIRACellCoord& c0, RIRACellCoord& c1, USRect itemRect) const;
  USVec2D GetCellPoint(const RIRACellCoord& coord, float xFraction, float yFraction) const;
  USVec2D GetCellFraction(const RIRACellCoord& coord, float x, float y) const;

  void Init(int32_t width, int32_t height, float cellWidth, float cellHeight);
  void InitRectGrid(int32_t width, int32_t height, float tileWidth, float tileHeight, float xGutter, float yGutter);
  void InitObliqueGrid(int32_t width, int32_t height, float tileWidth, float tileHeight, float xGutter,
                       float yGutter);
  void InitDiamondGrid(int32_t width, int32_t height, float tileWidth, float tileHeight, float xGutter,
                       float yGutter);
  void InitHexGrid(int32_t width, int32_t height, float radius, float xGutter, float yGutter);

  int32_t GetWidth() const { return mWidth; }
  int32_t GetHeight() const { return mHeight; }
  float GetCellWidth() const { return mCellWidth; }
  float GetCellHeight() const { return mCellHeight; }
  float GetTileWidth() const { return mTileWidth; }
  float GetTileHeight() const { return mTileHeight; }
  uint32_t GetShape() const { return mShape; }
  uint32_t GetRepeat() const { return mRepeat; }
  // Stores the value unchecked; callers should pass one of the shape constants above.
  void SetShape(uint32_t shape) { mShape = shape; }
  // Stores the value unchecked; only the REPEAT_X and REPEAT_Y bits have a meaning.
  void SetRepeat(uint32_t repeat) { mRepeat = repeat; }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;
  void SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) override;
  void SerializeOut(RIRALuaState& state, RIRASerializer& serializer) override;

 protected:
  // Offset of the grid's origin added to cell positions, along with mYOff.
  float mXOff = 0.0f;
  float mYOff = 0.0f;
  // Spacing between cell origins; defaults to one unit on each axis.
  float mCellWidth = 1.0f;
  float mCellHeight = 1.0f;
  // Size of the drawn tile within a cell; zero until one of the Init methods sets it.
  float mTileWidth = 0.0f;
  float mTileHeight = 0.0f;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  // Holds one of the shape constants; the SHIFTED bit selects the staggered row layout.
  uint32_t mShape = RECT_SHAPE;
  uint32_t mRepeat = 0;

 private:
  float Shift(int32_t y) const;
  RIRACellCoord StaggeredCell(float x, float y, float c, float d) const;
  void InitGeometry(int32_t width, int32_t height, uint32_t shape, float cellWidth, float cellHeight, float xOff,
                    float yOff, float tileWidth, float tileHeight);

  static int _cellAddrToCoord(lua_State* L);
  static int _getCellAddr(lua_State* L);
  static int _getCellSize(lua_State* L);
  static int _getOffset(lua_State* L);
  static int _getSize(lua_State* L);
  static int _getTileLoc(lua_State* L);
  static int _getTileSize(lua_State* L);
  static int _initDiamondGrid(lua_State* L);
  static int _initHexGrid(lua_State* L);
  static int _initObliqueGrid(lua_State* L);
  static int _initRectGrid(lua_State* L);
  static int _locToCellAddr(lua_State* L);
  static int _locToCoord(lua_State* L);
  static int _setRepeat(lua_State* L);
  static int _setShape(lua_State* L);
  static int _setSize(lua_State* L);
  static int _wrapCoord(lua_State* L);
};

#endif
