/*
 * Implements a deck whose bounds and drawing come from Lua callbacks. ComputeMaxBounds and
 * GetItemBounds call their rect callback through CallRectCallback when one is set, and otherwise
 * use the fixed rect that setRect stores. DrawIndex sets up the device and then hands the item's
 * index, offset and scale to the draw callback. The Lua setters store each function as a local
 * reference on the deck, and setTotalRectCallback also marks the cached bounds dirty.
 */
#include "RIRAScriptDeck.h"

#include "RIRAGfxDevice.h"
#include "RIRAGfxQuadDeck2D.h"
#include "RIRALuaRuntime.h"

#include <algorithm>

using namespace RIRAQuadDeck;

RIRAScriptDeck::RIRAScriptDeck() {
  RTTI_BEGIN(RIRAScriptDeck)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  mDefaultShaderID = 3;
}

USBox RIRAScriptDeck::ComputeMaxBounds() {
  if (mOnTotalRect.IsSet()) return CallRectCallback(mOnTotalRect, 0, 0);
  return FixedRectBounds();
}

// An error in the callback goes to the traceback handler and the frame goes on.
void RIRAScriptDeck::DrawIndex(uint32_t index, float xOff, float yOff, float, float xScl, float yScl, float) {
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  // With no open runtime or no draw callback, the item draws nothing and the device is left
  // untouched.
  if (!mOnDraw.IsSet() || !runtime) return;
  RIRAGfxDevice& device = *RIRAGfxDevice::Get();
  // The device is set up before the callback is looked up, so this state stays even when PushLocal
  // fails.
  device.SetVertexPreset(0);
  device.SetVertexMtxSpan(0, 3);
  device.SetUVTransformMode(0, 1);
  RIRAScopedLuaState state = runtime->State();
  if (!PushLocal(state, mOnDraw)) return;
  // The callback receives five arguments in this order: index, x offset, y offset, x scale, y
  // scale; the z offset and z scale are dropped.
  state.Push(index);
  state.Push(xOff);
  state.Push(yOff);
  state.Push(xScl);
  state.Push(yScl);
  state.DebugCall(5, 0);
}

// The fixed rect is taken as set, not reordered; a callback's is ordered.
USBox RIRAScriptDeck::GetItemBounds(uint32_t index) {
  if (mOnRect.IsSet()) return CallRectCallback(mOnRect, 1, index);
  return FixedRectBounds();
}

USBox RIRAScriptDeck::FixedRectBounds() const {
  USBox box;
  box.mMin.Init(mRect.mXMin, mRect.mYMin, 0.0f);
  box.mMax.Init(mRect.mXMax, mRect.mYMax, 0.0f);
  return box;
}

USBox RIRAScriptDeck::CallRectCallback(const RIRALuaLocalRef& callback, int nargs, uint32_t index) {
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!runtime) return ZeroBox();
  RIRAScopedLuaState state = runtime->State();
  if (!PushLocal(state, callback)) return ZeroBox();
  if (nargs) state.Push(index);
  // base is the slot just below the pushed function. After the call the four results must sit at
  // base+1 to base+4.
  int base = state.GetTop() - 1 - nargs;
  // Any result count other than four gives the zero box, as a failed call does.
  if (state.DebugCall(nargs, 4) != 0 || state.GetTop() != base + 4) return ZeroBox();
  float v[4];
  // A result that is not a number reads as 0.
  for (int i = 0; i < 4; ++i) v[i] = state.GetValue<float>(base + 1 + i, 0.0f);
  USRect rect;
  // The corners are ordered per axis: the results (10, 5, 0, 20) become xMin 0, yMin 5, xMax 10,
  // yMax 20.
  rect.Init(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]));
  return FlatBox(rect);
}

void RIRAScriptDeck::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setDrawCallback", _setDrawCallback},
    {"setRect", _setRect},
    {"setRectCallback", _setRectCallback},
    {"setTotalRectCallback", _setTotalRectCallback},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAScriptDeck* Self(RIRALuaState& state, const char* signature) {
  // Returns null when the arguments do not match the signature, and each binding then returns
  // without touching the deck.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAScriptDeck>(1, true);
}

}  // namespace

int RIRAScriptDeck::_setDrawCallback(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAScriptDeck* self = Self(state, "UF")) self->SetLocal(state, 2, self->mOnDraw);
  return 0;
}

int RIRAScriptDeck::_setRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAScriptDeck* self = Self(state, "UNNNN");
  if (!self) return 0;
  // Arguments 2 to 5 go to Init in order, and missing ones read as 0.
  self->mRect.Init(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
                   state.GetValue<float>(5, 0.0f));
  return 0;
}

int RIRAScriptDeck::_setRectCallback(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAScriptDeck* self = Self(state, "UF")) self->SetLocal(state, 2, self->mOnRect);
  return 0;
}

int RIRAScriptDeck::_setTotalRectCallback(lua_State* L) {
  RIRALuaState state(L);
  RIRAScriptDeck* self = Self(state, "UF");
  if (!self) return 0;
  self->SetLocal(state, 2, self->mOnTotalRect);
  // The total rect callback feeds ComputeMaxBounds, so cached bounds must be recomputed.
  self->SetBoundsDirty();
  return 0;
}
