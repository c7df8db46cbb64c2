/*
 * Wires a bridge transform to a source transform and two layers. Each link records the bridge as a
 * dependent node of its target, and every relink schedules an update. Scripts set all three links
 * at once through init.
 */
#include "RIRALayerBridge.h"

#include "RIRALayer.h"

RIRALayerBridge::RIRALayerBridge() {
  RTTI_BEGIN(RIRALayerBridge)
    RTTI_EXTEND(RIRATransform)
  RTTI_END
}

template <typename T>
void RIRALayerBridge::SetReference(RIRAWeakPtr<T>& reference, T* object) {
  T* old = reference.Get();
  if (old == object && old) return;
  if (old) ClearNodeLink(*old);
  reference.Set(object);
  if (object) SetNodeLink(*object);
  ScheduleUpdate();
}

void RIRALayerBridge::Init(RIRATransformBase* sourceTransform, RIRALayer* sourceLayer, RIRALayer* destLayer) {
  // All three links are reset in this fixed order on every call.
  SetReference(mSourceTransform, sourceTransform);
  SetReference(mSourceLayer, sourceLayer);
  SetReference(mDestLayer, destLayer);
}

// Only forgets what is gone; the bridge's own matrix is left as it is.
void RIRALayerBridge::OnDepNodeUpdate() {
  if (!mSourceTransform.IsValid()) return;
  if (!mSourceLayer.IsValid()) return;
  mDestLayer.IsValid();
}

void RIRALayerBridge::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATransform::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"init", _init},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRALayerBridge::_init(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UUUU")) return 0;
  RIRALayerBridge* self = state.GetLuaObject<RIRALayerBridge>(1, true);
  RIRATransformBase* sourceTransform = state.GetLuaObject<RIRATransformBase>(2, true);
  RIRALayer* sourceLayer = state.GetLuaObject<RIRALayer>(3, true);
  RIRALayer* destLayer = state.GetLuaObject<RIRALayer>(4, true);
  // If any of the three targets fails to resolve, no link changes at all.
  if (self && sourceTransform && sourceLayer && destLayer) self->Init(sourceTransform, sourceLayer, destLayer);
  return 0;
}
