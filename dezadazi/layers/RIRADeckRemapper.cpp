/*
 * Maps item positions to replacement index words. Remap looks up the item's entry and merges the
 * caller's flip and hide bits into it, attribute operations can change an entry, and Lua reserves
 * the table, sets a base and sets entries.
 */
#include "RIRADeckRemapper.h"

#include "RIRAAttrOp.h"

namespace {

constexpr uint32_t kIndexMask = 0x0fffffff;
constexpr uint32_t kFlipMask = 0x60000000;
constexpr uint32_t kHide = 0x80000000;

}  // namespace

RIRADeckRemapper::RIRADeckRemapper() {
  RTTI_BEGIN(RIRADeckRemapper)
    RTTI_EXTEND(RIRANode)
  RTTI_END
}

void RIRADeckRemapper::Reserve(uint32_t count) {
  mRemap.Init(count);
  // Entry i holds i + 1, so a fresh table maps each item to itself.
  for (uint32_t i = 0; i < mRemap.Size(); ++i) mRemap[i] = i + 1;
}

void RIRADeckRemapper::SetRemap(uint32_t position, uint32_t remap) {
  if (position < mRemap.Size()) mRemap[position] = remap;
}

// The entry keeps its own flips and hide bit; the caller's flips toggle them
// and the caller's hide bit is added.
uint32_t RIRADeckRemapper::Remap(uint32_t indexWord) const {
  uint32_t position = (indexWord & kIndexMask) - 1;
  // Index 0 wraps to the largest position and passes through unchanged, as do items below the base
  // or past the table. Example: with base 2, items 1 and 2 are never remapped.
  if (position < mBase || position >= mRemap.Size()) return indexWord;
  // Example: the word FLIP_X | 3 with entry 2 holding FLIP_Y | 7 gives FLIP_X | FLIP_Y | 7.
  return ((indexWord & kFlipMask) ^ mRemap[position]) | (indexWord & kHide);
}

// Attribute ids 1, 2, ... address table entries 1, 2, ...
bool RIRADeckRemapper::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  uint32_t position = attrID - 1;
  if (position < mBase || position >= mRemap.Size()) return false;
  float value = op.Apply(static_cast<float>(mRemap[position]), opCode, RIRAAttrOp::ATTR_READ_WRITE);
  // The float goes through a signed 64-bit integer, so a negative result wraps modulo 2^32 instead
  // of converting out of range.
  mRemap[position] = static_cast<uint32_t>(static_cast<int64_t>(value));
  return true;
}

void RIRADeckRemapper::RegisterLuaFuncs(RIRALuaState& state) {
  RIRANode::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserve", _reserve},
    {"setBase", _setBase},
    {"setRemap", _setRemap},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRADeckRemapper* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRADeckRemapper>(1, true);
}

}  // namespace

int RIRADeckRemapper::_reserve(lua_State* L) {
  RIRALuaState state(L);
  if (RIRADeckRemapper* self = Self(state, "U")) self->Reserve(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRADeckRemapper::_setBase(lua_State* L) {
  RIRALuaState state(L);
  if (RIRADeckRemapper* self = Self(state, "U")) self->SetBase(state.GetValue<uint32_t>(2, 0));
  return 0;
}

// Without a remap value the entry gets its own position counted from 0.
int RIRADeckRemapper::_setRemap(lua_State* L) {
  RIRALuaState state(L);
  RIRADeckRemapper* self = Self(state, "UN");
  if (!self) return 0;
  uint32_t position = state.GetValue<uint32_t>(2, 1) - 1;
  self->SetRemap(position, state.GetValue<uint32_t>(3, position));
  return 0;
}
