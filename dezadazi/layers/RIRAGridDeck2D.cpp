/*
 * Makes each deck item a brush: a rectangle of grid cells plus an offset. Drawing an item walks
 * the brush's cells, reads each tile word from the grid at the wrapped coordinate, and draws it
 * through another deck with an optional remapper. Bounds come from the grid's cell geometry alone.
 * The grid, the cell deck and the remapper are held through shared pointers set with this deck as
 * owner, and the destructor clears each one. Scripts size the brush array with reserveBrushes and
 * then fill slots with setBrush; setBrush, setDeck and setGrid mark the bounds dirty.
 */
#include "RIRAGridDeck2D.h"

#include "RIRADeckRemapper.h"
#include "RIRAGfxQuadDeck2D.h"
#include "RIRAGrid.h"

#include <algorithm>
#include <cstdint>

using namespace RIRAQuadDeck;

RIRAGridDeck2D::RIRAGridDeck2D() {
  RTTI_BEGIN(RIRAGridDeck2D)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  mContentMask = 1;
}

RIRAGridDeck2D::~RIRAGridDeck2D() {
  // Clears each reference that was taken through Set with this deck as its owner.
  mGrid.Set(*this, nullptr);
  mDeck.Set(*this, nullptr);
  mRemapper.Set(*this, nullptr);
}

const RIRAGridDeck2D::Brush* RIRAGridDeck2D::GetBrush(uint32_t index) const {
  if (!mBrushes.Size()) return nullptr;
  // Items are 1-based and wrap over the brushes. With 3 brushes, index 4 uses brush 0, and index 0
  // underflows to 0xFFFFFFFF, which is also 0 modulo 3.
  return &mBrushes[(index - 1) % mBrushes.Size()];
}

USBox RIRAGridDeck2D::ComputeMaxBounds() {
  if (!mBrushes.Size()) return ZeroBox();
  USBox bounds = GetItemBounds(1);
  // The union of the bounds of items 1 through Size, one item per brush.
  for (uint32_t index = 2; index <= mBrushes.Size(); ++index) bounds.GrowByBox(GetItemBounds(index));
  return bounds;
}

void RIRAGridDeck2D::DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float) {
  const Brush* brush = GetBrush(index);
  RIRAGrid* grid = mGrid.Get();
  RIRADeck* deck = mDeck.Get();
  if (!brush || !grid || !deck) return;
  float tileWidth = grid->GetTileWidth() * xScl;
  float tileHeight = grid->GetTileHeight() * yScl;
  // The first column's span is taken off so the brush's first cell starts near the item's origin,
  // moved by the brush's own offset.
  float baseX = xOff - brush->mXMin * tileWidth + brush->mXOff;
  float baseY = yOff - brush->mYMin * tileHeight + brush->mYOff;
  for (int32_t y = brush->mYMin; y <= brush->mYMax; ++y) {
    for (int32_t x = brush->mXMin; x <= brush->mXMax; ++x) {
      // The position uses the unwrapped cell, so the block keeps its layout, while the tile word
      // comes from the wrapped cell. With a grid 4 wide, a brush over columns 3 to 5 draws the
      // tiles of columns 3, 0 and 1.
      RIRACellCoord wrapped = grid->WrapCellCoord(x, y);
      USVec2D point = grid->GetTilePoint(x, y, RIRAGridSpace::TILE_CENTER);
      deck->DrawWithOffset(grid->GetTile(wrapped.mX, wrapped.mY), mRemapper.Get(), baseX + point.mX * xScl,
                           baseY + point.mY * yScl, zOff, tileWidth, tileHeight, 1.0f);
    }
  }
}

// The block's cells without the grid's offset, its corner moved to the brush's offset.
USBox RIRAGridDeck2D::GetItemBounds(uint32_t index) {
  const Brush* brush = GetBrush(index);
  RIRAGrid* grid = mGrid.Get();
  if (!brush || !grid) return ZeroBox();
  RIRACellCoord first, last;
  first.mX = brush->mXMin;
  first.mY = brush->mYMin;
  last.mX = brush->mXMax;
  last.mY = brush->mYMax;
  USRect rect = grid->GetCellRangeRect(first, last);
  // Bless orders min and max. Only the rect's width and height are kept; the rect is then placed
  // at the brush offset.
  rect.Bless();
  float width = rect.mXMax - rect.mXMin;
  float height = rect.mYMax - rect.mYMin;
  rect.Init(brush->mXOff, brush->mYOff, brush->mXOff + width, brush->mYOff + height);
  return FlatBox(rect);
}

// The cells' deck decides, but the grid deck's own shader and texture win.
void RIRAGridDeck2D::GetGfxState(RIRADeckGfxState& state) {
  if (RIRADeck* deck = mDeck.Get()) deck->GetGfxState(state);
  state.SetShader(GetShader());
  state.SetTexture(GetTexture());
}

void RIRAGridDeck2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserveBrushes", _reserveBrushes},
    {"setBrush", _setBrush},
    {"setDeck", _setDeck},
    {"setGrid", _setGrid},
    {"setRemapper", _setRemapper},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// A cell coordinate that the drawing loops can step past without overflowing.
int32_t Cell(int64_t value) {
  // Capped one below INT32_MAX so that the draw loops' ++x and ++y can step past the last cell
  // without overflowing.
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(value, INT32_MAX - 1)));
}

RIRAGridDeck2D* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAGridDeck2D>(1, true);
}

}  // namespace

int RIRAGridDeck2D::_reserveBrushes(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridDeck2D* self = Self(state, "UN");
  if (!self) return 0;
  self->mBrushes.Init(state.GetValue<uint32_t>(2, 0));
  // Every brush starts zeroed: min and max are both 0, so it covers cell (0, 0) alone with no
  // offset.
  for (uint32_t i = 0; i < self->mBrushes.Size(); ++i) self->mBrushes[i] = Brush{};
  return 0;
}

// A width or height of 0 leaves the last cell before the first: no cell.
int RIRAGridDeck2D::_setBrush(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridDeck2D* self = Self(state, "UNNNNN");
  if (!self) return 0;
  // 1-based slot. An argument of 0 underflows to a huge position and is rejected by the size
  // check.
  uint32_t position = state.GetValue<uint32_t>(2, 1) - 1;
  if (position >= self->mBrushes.Size()) return 0;
  // The 64-bit math keeps x + width - 1 from overflowing before Cell clamps it. For example x = 1
  // and width 3 cover cells 0 to 2.
  int64_t x = static_cast<int64_t>(state.GetValue<int>(3, 1)) - 1;
  int64_t y = static_cast<int64_t>(state.GetValue<int>(4, 1)) - 1;
  int64_t width = state.GetValue<uint32_t>(5, 0);
  int64_t height = state.GetValue<uint32_t>(6, 0);
  self->mBrushes[position] = {Cell(x), Cell(y), Cell(x + width - 1), Cell(y + height - 1),
                              state.GetValue<float>(7, 0.0f), state.GetValue<float>(8, 0.0f)};
  // The brush's cells set its item bounds, so the cached bounds must be recomputed.
  self->SetBoundsDirty();
  return 0;
}

int RIRAGridDeck2D::_setDeck(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridDeck2D* self = Self(state, "U");
  if (!self) return 0;
  self->mDeck.Set(*self, state.GetLuaObject<RIRADeck>(2, true));
  self->SetBoundsDirty();
  return 0;
}

int RIRAGridDeck2D::_setGrid(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridDeck2D* self = Self(state, "U");
  if (!self) return 0;
  self->mGrid.Set(*self, state.GetLuaObject<RIRAGrid>(2, true));
  self->SetBoundsDirty();
  return 0;
}

int RIRAGridDeck2D::_setRemapper(lua_State* L) {
  RIRALuaState state(L);
  RIRAGridDeck2D* self = Self(state, "U");
  // Only the tile words drawn change, so the bounds are not marked dirty.
  if (self) self->mRemapper.Set(*self, state.GetLuaObject<RIRADeckRemapper>(2, true));
  return 0;
}
