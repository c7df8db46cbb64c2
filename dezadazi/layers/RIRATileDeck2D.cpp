/*
 * Draws one texture-sheet tile per index. It is both a deck and a grid space: an index maps to a
 * grid cell, and the cell maps to a tile rect in texture coordinates. The single quad brush is
 * then drawn with its UVs scaled and moved onto that rect. The vertex quad defaults to a unit
 * square centred on the origin and defines the item bounds, so vertex changes mark bounds dirty
 * while UV changes do not. Serialization adds the texture, as a member id, to the grid's fields.
 */
#include "RIRATileDeck2D.h"

#include "RIRADeserializer.h"
#include "RIRAGfxQuadDeck2D.h"
#include "RIRAGfxResource.h"
#include "RIRASerializer.h"

using namespace RIRAQuadDeck;

RIRATileDeck2D::RIRATileDeck2D() {
  RTTI_BEGIN(RIRATileDeck2D)
    RTTI_EXTEND(RIRADeck)
    RTTI_EXTEND(RIRAGridSpace)
  RTTI_END
  mQuad.SetVertQuad(RectQuad(-0.5f, -0.5f, 0.5f, 0.5f));
  // UV corners of ±0.5 span one tile once DrawIndex centres and scales them.
  mQuad.SetUVQuad(RectQuad(-0.5f, -0.5f, 0.5f, 0.5f));
  mContentMask = 1;
}

// The tile rect's y runs against the vertex y: the top-left vertex takes
// the tile's (left, bottom) texture coordinate.
void RIRATileDeck2D::DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl,
                               float) {
  PrepareDevice();
  // PrepareDevice runs even for an empty grid; only the drawing is skipped.
  if (IsEmpty()) return;
  // Deck indices are 1-based and grid cells are 0-based.
  RIRACellCoord coord = GetCellCoord(index - 1);
  USRect tile = GetTileRect(coord.mX, coord.mY);
  float width = tile.mXMax - tile.mXMin;
  float height = tile.mYMax - tile.mYMin;
  // Example: tile (0.25, 0.5, 0.5, 0.75) passes centre (0.375, 0.625) and size 0.25 by -0.25. The
  // z scale is not used.
  mQuad.DrawScaledUV(xOff, yOff, zOff, xScl, yScl, tile.mXMin + width * 0.5f, tile.mYMin + height * 0.5f, width,
                     -height);
}

USBox RIRATileDeck2D::GetItemBounds(uint32_t) {
  // Every index shares the same quad, so the item index does not matter.
  return FlatBox(mQuad.GetVtxBounds());
}

void RIRATileDeck2D::SetQuad(const USQuad& quad) {
  mQuad.SetVertQuad(quad);
  SetBoundsDirty();
}

void RIRATileDeck2D::SetUVQuad(const USQuad& quad) {
  // No bounds change: only vertices feed bounds.
  mQuad.SetUVQuad(quad);
}

void RIRATileDeck2D::Transform(const USAffine3D& mtx) {
  mQuad.TransformVerts(mtx);
  SetBoundsDirty();
}

void RIRATileDeck2D::TransformUV(const USAffine3D& mtx) {
  mQuad.TransformUVs(mtx);
}

void RIRATileDeck2D::SetSize(uint32_t width, uint32_t height, float cellWidth, float cellHeight, float xOff,
                             float yOff, float tileWidth, float tileHeight) {
  mWidth = static_cast<int32_t>(width);
  mHeight = static_cast<int32_t>(height);
  mCellWidth = cellWidth;
  mCellHeight = cellHeight;
  mXOff = xOff;
  mYOff = yOff;
  mTileWidth = tileWidth;
  mTileHeight = tileHeight;
}

void RIRATileDeck2D::RegisterLuaClass(RIRALuaState& state) {
  RIRADeck::RegisterLuaClass(state);
  // Both bases must register, so the class table has the deck's and the grid's class functions.
  RIRAGridSpace::RegisterLuaClass(state);
}

void RIRATileDeck2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  RIRAGridSpace::RegisterLuaFuncs(state);
  using Deck = RIRATileDeck2D;
  static const luaL_Reg kFunctions[] = {
    {"setQuad", SetFromLua<Deck, kCornerArgs, &Deck::SetQuad>},
    {"setRect", SetFromLua<Deck, kRectArgs, &Deck::SetQuad>},
    {"setSize", _setSize},
    {"setUVQuad", SetFromLua<Deck, kCornerArgs, &Deck::SetUVQuad>},
    {"setUVRect", SetFromLua<Deck, kRectArgs, &Deck::SetUVQuad>},
    {"transform", TransformFromLua<Deck, &Deck::Transform>},
    {"transformUV", TransformFromLua<Deck, &Deck::TransformUV>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// The texture goes by its member id; a different one read back replaces it.
void RIRATileDeck2D::SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) {
  RIRAGridSpace::SerializeIn(state, serializer);
  uint32_t id = state.GetFieldValue<uint32_t>(-1, "mTexture", 0);
  RIRALuaObject* object = serializer.MemberIDToObject(id);
  // An unknown id, or an object that is not a RIRAGfxState, leaves the current texture in place.
  RIRAGfxState* texture = object ? object->AsType<RIRAGfxState>() : nullptr;
  if (texture && texture != GetTexture()) SetTexture(texture);
}

void RIRATileDeck2D::SerializeOut(RIRALuaState& state, RIRASerializer& serializer) {
  RIRAGridSpace::SerializeOut(state, serializer);
  // The grid fields' table must be on top so that the id lands in it at -2.
  state.Push(serializer.AffirmMemberID(static_cast<RIRALuaObject*>(GetTexture())));
  lua_setfield(state, -2, "mTexture");
}

// Cell sizes default to an even split of the texture, tile sizes to the
// cell sizes; a count of 0 gives an infinite default, as the division does.
int RIRATileDeck2D::_setSize(lua_State* L) {
  RIRALuaState state(L);
  RIRATileDeck2D* self = CheckedSelf<RIRATileDeck2D>(state, "UNN");
  if (!self) return 0;
  uint32_t width = state.GetValue<uint32_t>(2, 0);
  uint32_t height = state.GetValue<uint32_t>(3, 0);
  // Example: width 4 with arguments 4 and 8 absent gives a cell width of 0.25 and a tile width of
  // 0.25.
  float cellWidth = state.GetValue<float>(4, 1.0f / static_cast<float>(width));
  float cellHeight = state.GetValue<float>(5, 1.0f / static_cast<float>(height));
  self->SetSize(width, height, cellWidth, cellHeight, state.GetValue<float>(6, 0.0f), state.GetValue<float>(7, 0.0f),
                state.GetValue<float>(8, cellWidth), state.GetValue<float>(9, cellHeight));
  return 0;
}
