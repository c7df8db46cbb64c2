/*
 * Holds, for each tile value from 1 to the deck size, a terrain mask and a float vector of fixed
 * size, stored flat so that value i's vector starts at (i - 1) * vectorSize. Reserve sizes and
 * resets both arrays. The getters return defaults for values outside the deck, and the Lua
 * bindings read and write single entries by value.
 */
#include "RIRAPathTerrainDeck.h"

#include <algorithm>

RIRAPathTerrainDeck::RIRAPathTerrainDeck() {
  RTTI_BEGIN(RIRAPathTerrainDeck)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

// A size whose vectors would not fit in 32 bits of floats gets none.
void RIRAPathTerrainDeck::Reserve(uint32_t deckSize, uint32_t vectorSize) {
  mDeckSize = deckSize;
  mVectorSize = vectorSize;
  mMasks.Init(deckSize);
  for (uint32_t i = 0; i < mMasks.Size(); ++i) mMasks[i] = ALL_TERRAINS;
  // Computed in 64 bits: e.g. 70000 values of 70000 floats is 4.9 billion, past 32 bits, so no
  // vectors are made, the size check below fails and the whole deck is emptied.
  uint64_t floats = static_cast<uint64_t>(deckSize) * vectorSize;
  mVectors.Init(floats > 0xffffffffu ? 0 : static_cast<uint32_t>(floats));
  for (uint32_t i = 0; i < mVectors.Size(); ++i) mVectors[i] = 0.0f;
  // Any array not at the asked size leaves the deck empty, so mDeckSize and mVectorSize always
  // describe what is stored and every vector offset fits in 32 bits.
  if (mMasks.Size() != deckSize || static_cast<uint64_t>(mVectors.Size()) != floats) {
    mDeckSize = mVectorSize = 0;
    mMasks.Clear();
    mVectors.Clear();
  }
}

uint32_t RIRAPathTerrainDeck::GetMask(uint32_t index) const {
  return IsValidIndex(index) ? mMasks[index - 1] : ALL_TERRAINS;
}

const float* RIRAPathTerrainDeck::GetTerrainVector(uint32_t index) const {
  if (!IsValidIndex(index) || !mVectorSize) return nullptr;
  return &mVectors[(index - 1) * mVectorSize];
}

void RIRAPathTerrainDeck::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getMask", _getMask},
    {"getTerrainVec", _getTerrainVec},
    {"reserve", _reserve},
    {"setMask", _setMask},
    {"setTerrainVec", _setTerrainVec},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAPathTerrainDeck* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAPathTerrainDeck>(1, true);
}

}  // namespace

int RIRAPathTerrainDeck::_getMask(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathTerrainDeck* self = Self(state, "UN");
  if (!self) return 0;
  uint32_t index = state.GetValue<uint32_t>(2, 1);
  if (!self->IsValidIndex(index)) return 0;
  state.Push(self->mMasks[index - 1]);
  return 1;
}

int RIRAPathTerrainDeck::_getTerrainVec(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathTerrainDeck* self = Self(state, "UN");
  if (!self) return 0;
  uint32_t index = state.GetValue<uint32_t>(2, 1);
  if (!self->IsValidIndex(index)) return 0;
  // luaL_checkstack raises a Lua error when the stack cannot grow by that many slots.
  luaL_checkstack(L, static_cast<int>(std::min<uint32_t>(self->mVectorSize, 1000000)), "terrain vector");
  const float* vector = self->GetTerrainVector(index);
  for (uint32_t k = 0; k < self->mVectorSize; ++k) state.Push(vector[k]);
  return static_cast<int>(self->mVectorSize);
}

int RIRAPathTerrainDeck::_reserve(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathTerrainDeck* self = Self(state, "UN");
  // Missing sizes default to 0, which empties the deck.
  if (self) self->Reserve(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0));
  return 0;
}

int RIRAPathTerrainDeck::_setMask(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathTerrainDeck* self = Self(state, "UNN");
  if (!self) return 0;
  uint32_t index = state.GetValue<uint32_t>(2, 1);
  // A missing mask defaults to 0, a value in no terrain, which CheckMask in the path finder
  // refuses.
  if (self->IsValidIndex(index)) self->mMasks[index - 1] = state.GetValue<uint32_t>(3, 0);
  return 0;
}

int RIRAPathTerrainDeck::_setTerrainVec(lua_State* L) {
  RIRALuaState state(L);
  RIRAPathTerrainDeck* self = Self(state, "UN");
  if (!self) return 0;
  uint32_t index = state.GetValue<uint32_t>(2, 1);
  if (!self->IsValidIndex(index) || !self->mVectorSize) return 0;
  // The arguments after the index are the components. Only as many as both the given count and
  // vectorSize are written, and the rest keep their values. E.g. with vectorSize 3, a single
  // number sets component 0 only.
  uint32_t given = static_cast<uint32_t>(std::max(state.GetTop() - 2, 0));
  float* vector = &self->mVectors[(index - 1) * self->mVectorSize];
  for (uint32_t k = 0; k < std::min(self->mVectorSize, given); ++k) vector[k] = state.GetValue<float>(3 + k, 0.0f);
  return 0;
}
