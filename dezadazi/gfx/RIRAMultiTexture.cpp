/*
 * Holds a resizable list of texture pointers, keeping a Lua reference on each one it stores, and
 * passes the whole object to the graphics device when the state is loaded. Reserve releases every
 * held texture before resizing, so it also clears the list. SetTexture swaps a single slot.
 * Scripts reach both through reserve and setTexture, and setTexture counts slots from 1.
 */
#include "RIRAMultiTexture.h"

#include "RIRAGfxDevice.h"
#include "RIRATextureBase.h"

RIRAMultiTexture::RIRAMultiTexture() {
  RTTI_BEGIN(RIRAMultiTexture)
    RTTI_EXTEND(RIRAGfxState)
  RTTI_END
}

RIRAMultiTexture::~RIRAMultiTexture() {
  Reserve(0);
}

void RIRAMultiTexture::Reserve(uint32_t count) {
  for (uint32_t i = 0; i < mTextures.Size(); ++i) LuaRelease(mTextures[i]);
  mTextures.Init(count);
  for (uint32_t i = 0; i < count; ++i) mTextures[i] = nullptr;
}

void RIRAMultiTexture::SetTexture(uint32_t index, RIRATextureBase* texture) {
  // Out-of-range indices are ignored. Storing the texture a slot already holds returns early, so
  // its reference count is not touched.
  if (index >= mTextures.Size() || mTextures[index] == texture) return;
  LuaRetain(texture);
  LuaRelease(mTextures[index]);
  mTextures[index] = texture;
}

uint32_t RIRAMultiTexture::GetLeadingCount() const {
  // Counts from slot 0 and stops at the first null slot, so {A, B, null, C} gives 2.
  uint32_t count = 0;
  while (count < mTextures.Size() && mTextures[count]) ++count;
  return count;
}

bool RIRAMultiTexture::LoadGfxState() {
  return RIRAGfxDevice::Get()->SetMultiTexture(this);
}

void RIRAMultiTexture::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserve", _reserve},
    {"setTexture", _setTexture},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAMultiTexture::_reserve(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRAMultiTexture* self = state.GetLuaObject<RIRAMultiTexture>(1, true)) {
    self->Reserve(state.GetValue<uint32_t>(2, 0));
  }
  return 0;
}

int RIRAMultiTexture::_setTexture(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  if (RIRAMultiTexture* self = state.GetLuaObject<RIRAMultiTexture>(1, true)) {
    // Lua slot 1 becomes slot 0, and a missing index defaults to 1. Passing 0 wraps to 0xFFFFFFFF,
    // which SetTexture ignores as out of range.
    self->SetTexture(state.GetValue<uint32_t>(2, 1) - 1, state.GetLuaObject<RIRATextureBase>(3, false));
  }
  return 0;
}
