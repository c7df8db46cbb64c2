/*
 * Holds a table of boxes and a map from item index to box, so another deck can report these boxes
 * as its item bounds. Items count from 1 and both lookups wrap, so any index finds a box once both
 * tables are filled. Lua reserves the tables, then sets entries by 1-based position.
 */
#include "RIRABoundsDeck.h"

#include <cmath>

namespace {

USBox ZeroBox() {
  USBox box;
  box.Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  return box;
}

}  // namespace

RIRABoundsDeck::RIRABoundsDeck() {
  RTTI_BEGIN(RIRABoundsDeck)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
}

USBox RIRABoundsDeck::ComputeMaxBounds() {
  // Unions every box in the table, including boxes no index points at; an empty table gives the
  // zero box.
  if (mBoundsArray.Size() == 0) return ZeroBox();
  USBox bounds = mBoundsArray[0];
  for (uint32_t i = 1; i < mBoundsArray.Size(); ++i) bounds.GrowByBox(mBoundsArray[i]);
  return bounds;
}

USBox RIRABoundsDeck::GetItemBounds(uint32_t index) {
  if (mIndexMap.Size() == 0 || mBoundsArray.Size() == 0) return ZeroBox();
  // Example: with 4 map entries and 3 boxes, index 6 reads map position 1, and a stored box index
  // of 5 picks box 2.
  uint32_t boxIndex = mIndexMap[(index - 1) % mIndexMap.Size()];
  return mBoundsArray[boxIndex % mBoundsArray.Size()];
}

void RIRABoundsDeck::ReserveBounds(uint32_t count) {
  mBoundsArray.Init(count);
  for (uint32_t i = 0; i < mBoundsArray.Size(); ++i) mBoundsArray[i].Init(-0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f);
}

void RIRABoundsDeck::ReserveIndices(uint32_t count) {
  mIndexMap.Init(count);
  // Starts as the identity: item 1 shows box 0, item 2 box 1, and so on.
  for (uint32_t i = 0; i < mIndexMap.Size(); ++i) mIndexMap[i] = i;
}

void RIRABoundsDeck::SetBounds(uint32_t position, USBox box) {
  if (position >= mBoundsArray.Size()) return;
  box.Bless();
  mBoundsArray[position] = box;
  // A changed box may change the union, so the max bounds must be recomputed.
  SetBoundsDirty();
}

void RIRABoundsDeck::SetIndex(uint32_t position, uint32_t boxIndex) {
  if (position < mIndexMap.Size()) mIndexMap[position] = boxIndex;
}

void RIRABoundsDeck::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserveBounds", _reserveBounds},
    {"reserveIndices", _reserveIndices},
    {"setBounds", _setBounds},
    {"setIndex", _setIndex},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRABoundsDeck* Self(RIRALuaState& state) {
  // Every binding here checks for the object and a number, the count or position.
  if (!state.CheckParams(1, "UN")) return nullptr;
  return state.GetLuaObject<RIRABoundsDeck>(1, true);
}

}  // namespace

int RIRABoundsDeck::_reserveBounds(lua_State* L) {
  RIRALuaState state(L);
  if (RIRABoundsDeck* self = Self(state)) self->ReserveBounds(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRABoundsDeck::_reserveIndices(lua_State* L) {
  RIRALuaState state(L);
  if (RIRABoundsDeck* self = Self(state)) self->ReserveIndices(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRABoundsDeck::_setBounds(lua_State* L) {
  RIRALuaState state(L);
  // Lua position 1 maps to table position 0, and a missing position also lands on 0.
  if (RIRABoundsDeck* self = Self(state)) self->SetBounds(state.GetValue<uint32_t>(2, 1) - 1, state.GetBox(3));
  return 0;
}

int RIRABoundsDeck::_setIndex(lua_State* L) {
  RIRALuaState state(L);
  if (RIRABoundsDeck* self = Self(state)) {
    // The box index is 1-based in Lua as well.
    self->SetIndex(state.GetValue<uint32_t>(2, 1) - 1, state.GetValue<uint32_t>(3, 1) - 1);
  }
  return 0;
}
