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
  mQuad.SetUVQuad(RectQuad(-0.5f, -0.5f, 0.5f, 0.5f));
  mContentMask = 1;
}

// The tile rect's y runs against the vertex y: the top-left vertex takes
// the tile's (left, bottom) texture coordinate.
void RIRATileDeck2D::DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl,
                               float) {
  PrepareDevice();
  if (IsEmpty()) return;
  RIRACellCoord coord = GetCellCoord(index - 1);
  USRect tile = GetTileRect(coord.mX, coord.mY);
  float width = tile.mXMax - tile.mXMin;
  float height = tile.mYMax - tile.mYMin;
  mQuad.DrawScaledUV(xOff, yOff, zOff, xScl, yScl, tile.mXMin + width * 0.5f, tile.mYMin + height * 0.5f, width,
                     -height);
}

USBox RIRATileDeck2D::GetItemBounds(uint32_t) {
  return FlatBox(mQuad.GetVtxBounds());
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
  RIRAGridSpace::RegisterLuaClass(state);
}

void RIRATileDeck2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  RIRAGridSpace::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setQuad", _setQuad},
    {"setRect", _setRect},
    {"setSize", _setSize},
    {"setUVQuad", _setUVQuad},
    {"setUVRect", _setUVRect},
    {"transform", _transform},
    {"transformUV", _transformUV},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// The texture goes by its member id; a different one read back replaces it.
void RIRATileDeck2D::SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) {
  RIRAGridSpace::SerializeIn(state, serializer);
  uint32_t id = state.GetFieldValue<uint32_t>(-1, "mTexture", 0);
  RIRALuaObject* object = serializer.MemberIDToObject(id);
  RIRAGfxState* texture = object ? object->AsType<RIRAGfxState>() : nullptr;
  if (texture && texture != GetTexture()) SetTexture(texture);
}

void RIRATileDeck2D::SerializeOut(RIRALuaState& state, RIRASerializer& serializer) {
  RIRAGridSpace::SerializeOut(state, serializer);
  state.Push(serializer.AffirmMemberID(static_cast<RIRALuaObject*>(GetTexture())));
  lua_setfield(state, -2, "mTexture");
}

namespace {

RIRATileDeck2D* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRATileDeck2D>(1, true);
}

}  // namespace

int RIRATileDeck2D::_setQuad(lua_State* L) {
  RIRALuaState state(L);
  RIRATileDeck2D* self = Self(state, "UNNNNNNNN");
  if (!self) return 0;
  self->mQuad.SetVertQuad(ReadQuad(state, 2));
  self->SetBoundsDirty();
  return 0;
}

int RIRATileDeck2D::_setRect(lua_State* L) {
  RIRALuaState state(L);
  RIRATileDeck2D* self = Self(state, "UNNNN");
  if (!self) return 0;
  self->mQuad.SetVertQuad(ReadRectQuad(state, 2));
  self->SetBoundsDirty();
  return 0;
}

// Cell sizes default to an even split of the texture, tile sizes to the
// cell sizes; a count of 0 gives an infinite default, as the division does.
int RIRATileDeck2D::_setSize(lua_State* L) {
  RIRALuaState state(L);
  RIRATileDeck2D* self = Self(state, "UNN");
  if (!self) return 0;
  uint32_t width = state.GetValue<uint32_t>(2, 0);
  uint32_t height = state.GetValue<uint32_t>(3, 0);
  float cellWidth = state.GetValue<float>(4, 1.0f / static_cast<float>(width));
  float cellHeight = state.GetValue<float>(5, 1.0f / static_cast<float>(height));
  self->SetSize(width, height, cellWidth, cellHeight, state.GetValue<float>(6, 0.0f), state.GetValue<float>(7, 0.0f),
                state.GetValue<float>(8, cellWidth), state.GetValue<float>(9, cellHeight));
  return 0;
}

int RIRATileDeck2D::_setUVQuad(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATileDeck2D* self = Self(state, "UNNNNNNNN")) self->mQuad.SetUVQuad(ReadQuad(state, 2));
  return 0;
}

int RIRATileDeck2D::_setUVRect(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATileDeck2D* self = Self(state, "UNNNN")) self->mQuad.SetUVQuad(ReadRectQuad(state, 2));
  return 0;
}

int RIRATileDeck2D::_transform(lua_State* L) {
  RIRALuaState state(L);
  RIRATileDeck2D* self = Self(state, "UU");
  const USAffine3D* mtx = self ? ForcedMtx(state, 2) : nullptr;
  if (mtx) self->Transform(*mtx);
  return 0;
}

int RIRATileDeck2D::_transformUV(lua_State* L) {
  RIRALuaState state(L);
  RIRATileDeck2D* self = Self(state, "UU");
  const USAffine3D* mtx = self ? ForcedMtx(state, 2) : nullptr;
  if (mtx) self->TransformUV(*mtx);
  return 0;
}
