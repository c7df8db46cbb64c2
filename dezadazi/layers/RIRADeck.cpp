/*
 * Base behaviour for decks: an index word passes through an optional remapper, its hide and flip
 * bits are handled here, and only the masked item index reaches the subclass's DrawIndex or
 * GetItemBounds. Bounds come from an attached bounds deck when there is one, and the max bounds
 * are cached until a subclass marks them dirty. The material, shader, texture and bounds deck are
 * held as shared references that Lua sets and the destructor clears.
 */
#include "RIRADeck.h"

#include "RIRABoundsDeck.h"
#include "RIRADeckRemapper.h"
#include "RIRAGfxResource.h"
#include "RIRAMaterial.h"
#include "RIRAShader.h"
#include "RIRAShaderMgr.h"
#include "RIRATexture.h"

#include <algorithm>

namespace {

// Mirrors the box on the axes whose flip bits are set, keeping min below max.
void Mirror(USBox& box, bool x, bool y) {
  // Swapping then negating maps [min, max] to [-max, -min]; for example, x in [1, 3] becomes [-3,
  // -1].
  if (x) {
    std::swap(box.mMin.mX, box.mMax.mX);
    box.mMin.mX = -box.mMin.mX;
    box.mMax.mX = -box.mMax.mX;
  }
  if (y) {
    std::swap(box.mMin.mY, box.mMax.mY);
    box.mMin.mY = -box.mMin.mY;
    box.mMax.mY = -box.mMax.mY;
  }
}

}  // namespace

RIRADeck::RIRADeck() {
  RTTI_BEGIN(RIRADeck)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
  mMaxBounds.Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

RIRADeck::~RIRADeck() {
  // Each reference is cleared with the same Set call the setters use, passing this deck.
  mBoundsDeck.Set(*this, nullptr);
  mMaterial.Set(*this, nullptr);
  mShader.Set(*this, nullptr);
  mTexture.Set(*this, nullptr);
}

void RIRADeck::DrawIndex(uint32_t, float, float, float, float, float, float) {
}

bool RIRADeck::Inside(uint32_t indexWord, RIRADeckRemapper* remapper, const USVec3D& point) {
  USBox bounds = GetBounds(indexWord, remapper);
  return point.mX >= bounds.mMin.mX && point.mX <= bounds.mMax.mX && point.mY >= bounds.mMin.mY &&
         point.mY <= bounds.mMax.mY;
}

void RIRADeck::GetGfxState(RIRADeckGfxState& state) {
  // A material takes precedence over a shader, and the shader manager's default shader is used
  // only when neither is set. The RIRADeckGfxState setters ignore null, so a missing texture
  // leaves any texture already in the state.
  if (mMaterial.Get()) {
    state.SetMaterial(mMaterial.Get());
  } else if (mShader.Get()) {
    state.SetShader(mShader.Get());
  } else if (RIRAShaderMgr* manager = RIRAGlobals::GetPtr<RIRAShaderMgr>()) {
    state.SetShader(manager->GetShader(mDefaultShaderID));
  }
  state.SetTexture(mTexture.Get());
}

void RIRADeck::Draw(uint32_t indexWord, RIRADeckRemapper* remapper) {
  DrawWithOffset(indexWord, remapper, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
}

void RIRADeck::DrawWithOffset(uint32_t indexWord, RIRADeckRemapper* remapper, float xOff, float yOff, float zOff,
                              float xScl, float yScl, float zScl) {
  // Remapping happens first, so a remapper entry can itself hide or flip the item.
  if (remapper) indexWord = remapper->Remap(indexWord);
  // Index word 0 is never drawn, nor is any word with the hide bit.
  if (indexWord == 0 || (indexWord & HIDE)) return;
  // Flips become negative scales, and the flag bits are masked off before DrawIndex.
  if (indexWord & FLIP_X) xScl = -xScl;
  if (indexWord & FLIP_Y) yScl = -yScl;
  DrawIndex(indexWord & INDEX_MASK, xOff, yOff, zOff, xScl, yScl, zScl);
}

// Hidden items and item 0 still have bounds.
USBox RIRADeck::GetBounds(uint32_t indexWord, RIRADeckRemapper* remapper) {
  if (remapper) indexWord = remapper->Remap(indexWord);
  RIRABoundsDeck* boundsDeck = mBoundsDeck.Get();
  // An attached bounds deck replaces the subclass's own item bounds.
  USBox bounds = boundsDeck ? boundsDeck->GetItemBounds(indexWord & INDEX_MASK) : GetItemBounds(indexWord & INDEX_MASK);
  Mirror(bounds, indexWord & FLIP_X, indexWord & FLIP_Y);
  return bounds;
}

USBox RIRADeck::GetMaxBounds() {
  // Example: a computed x range of [1, 3] grows by its mirror [-3, -1] to [-3, 3]; y and z are
  // widened the same way.
  if (mBoundsDirty) {
    USBox bounds = ComputeMaxBounds();
    USBox mirrored = bounds;
    Mirror(mirrored, true, true);
    std::swap(mirrored.mMin.mZ, mirrored.mMax.mZ);
    mirrored.mMin.mZ = -mirrored.mMin.mZ;
    mirrored.mMax.mZ = -mirrored.mMax.mZ;
    bounds.GrowByBox(mirrored);
    mMaxBounds = bounds;
    mBoundsDirty = false;
  }
  return mMaxBounds;
}

void RIRADeck::SetBoundsDeck(RIRABoundsDeck* boundsDeck) {
  mBoundsDeck.Set(*this, boundsDeck);
}

void RIRADeck::SetMaterial(RIRAMaterial* material) {
  mMaterial.Set(*this, material);
}

void RIRADeck::SetShader(RIRAShader* shader) {
  mShader.Set(*this, shader);
}

void RIRADeck::SetTexture(RIRAGfxState* texture) {
  mTexture.Set(*this, texture);
}

void RIRADeck::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setBoundsDeck", _setBoundsDeck},
    {"setMaterial", _setMaterial},
    {"setShader", _setShader},
    {"setTexture", _setTexture},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRADeck::_setBoundsDeck(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRADeck* self = state.GetLuaObject<RIRADeck>(1, true);
  if (self) self->SetBoundsDeck(state.GetLuaObject<RIRABoundsDeck>(2, true));
  return 0;
}

int RIRADeck::_setMaterial(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRADeck* self = state.GetLuaObject<RIRADeck>(1, true);
  if (self) self->SetMaterial(state.GetLuaObject<RIRAMaterial>(2, true));
  return 0;
}

int RIRADeck::_setShader(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UU")) return 0;
  RIRADeck* self = state.GetLuaObject<RIRADeck>(1, true);
  if (self) self->SetShader(state.GetLuaObject<RIRAShader>(2, true));
  return 0;
}

// Returns the texture that is set, if any.
int RIRADeck::_setTexture(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRADeck* self = state.GetLuaObject<RIRADeck>(1, true);
  if (!self) return 0;
  self->SetTexture(RIRATexture::AffirmTexture(state, 2));
  if (!self->GetTexture()) return 0;
  state.Push(static_cast<RIRALuaObject*>(self->GetTexture()));
  return 1;
}
