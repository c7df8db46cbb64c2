/*
 * Keeps per-item lists of 2D edges, each list with a bounding rect that SetSurface updates as
 * edges arrive. ComputeMaxBounds joins every list's rect, and GetItemBounds returns one list's
 * rect. The Lua bindings turn 1-based indices into 0-based ones, and list or surface numbers out
 * of range are silently ignored. Lists must be reserved, then surfaces reserved, then set.
 */
#include "RIRASurfaceDeck2D.h"

#include "RIRAGfxQuadDeck2D.h"

using namespace RIRAQuadDeck;

RIRASurfaceDeck2D::RIRASurfaceDeck2D() {
  RTTI_BEGIN(RIRASurfaceDeck2D)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  mContentMask = 6;
}

// The origin is always inside.
USBox RIRASurfaceDeck2D::ComputeMaxBounds() {
  USRect rect = {0.0f, 0.0f, 0.0f, 0.0f};
  // Grow joins each list's rect into one that starts as the empty rect at the origin.
  for (uint32_t i = 0; i < mSurfaceLists.Size(); ++i) rect.Grow(mSurfaceLists[i].mBounds);
  return FlatBox(rect);
}

USBox RIRASurfaceDeck2D::GetItemBounds(uint32_t index) {
  // Items are 1-based. Index 0 wraps to the largest unsigned value and so also yields the zero
  // box.
  if (index - 1 >= mSurfaceLists.Size()) return ZeroBox();
  return FlatBox(mSurfaceLists[index - 1].mBounds);
}

void RIRASurfaceDeck2D::ReserveSurfaceLists(uint32_t count) {
  // Discards all existing lists and their bounds.
  mSurfaceLists.Init(count);
}

// The list's bounds stay as they were until its surfaces are set.
void RIRASurfaceDeck2D::ReserveSurfaces(uint32_t list, uint32_t count) {
  if (list >= mSurfaceLists.Size()) return;
  mSurfaceLists[list].mSurfaces.Init(count);
}

// Surface 0 starts the bounds again; the others grow them.
void RIRASurfaceDeck2D::SetSurface(uint32_t list, uint32_t surface, const Edge& edge) {
  if (list >= mSurfaceLists.Size()) return;
  SurfaceList& surfaces = mSurfaceLists[list];
  if (surface >= surfaces.mSurfaces.Size()) return;
  surfaces.mSurfaces[surface] = edge;
  if (surface == 0) {
    // Setting surface 0 discards any earlier growth, so set surfaces starting from 0. Example:
    // edge (1,2) to (3,-1) gives (1,2,1,2), then growing by V1 gives (1,-1,3,2).
    surfaces.mBounds.Init(edge.mV0.mX, edge.mV0.mY, edge.mV0.mX, edge.mV0.mY);
  } else {
    surfaces.mBounds.GrowByPoint(edge.mV0);
  }
  surfaces.mBounds.GrowByPoint(edge.mV1);
  // Max bounds depend on every list's rect, so the cached deck bounds are stale.
  SetBoundsDirty();
}

void RIRASurfaceDeck2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserveSurfaceLists", _reserveSurfaceLists},
    {"reserveSurfaces", _reserveSurfaces},
    {"setSurface", _setSurface},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRASurfaceDeck2D* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRASurfaceDeck2D>(1, true);
}

}  // namespace

int RIRASurfaceDeck2D::_reserveSurfaceLists(lua_State* L) {
  RIRALuaState state(L);
  if (RIRASurfaceDeck2D* self = Self(state, "UN")) self->ReserveSurfaceLists(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRASurfaceDeck2D::_reserveSurfaces(lua_State* L) {
  RIRALuaState state(L);
  RIRASurfaceDeck2D* self = Self(state, "UNN");
  if (self) self->ReserveSurfaces(state.GetValue<uint32_t>(2, 1) - 1, state.GetValue<uint32_t>(3, 0));
  return 0;
}

int RIRASurfaceDeck2D::_setSurface(lua_State* L) {
  RIRALuaState state(L);
  RIRASurfaceDeck2D* self = Self(state, "UNNNNNN");
  if (!self) return 0;
  Edge edge;
  edge.mV0 = {state.GetValue<float>(4, 0.0f), state.GetValue<float>(5, 0.0f)};
  edge.mV1 = {state.GetValue<float>(6, 0.0f), state.GetValue<float>(7, 0.0f)};
  // Arguments 2 and 3 are the 1-based list and surface numbers, and 4 to 7 are the coordinates of
  // V0 then V1. A 0 wraps and fails the range check.
  self->SetSurface(state.GetValue<uint32_t>(2, 1) - 1, state.GetValue<uint32_t>(3, 1) - 1, edge);
  return 0;
}
