/*
 * Gives scripts a node in the dependency graph with float attributes addressed by plain index and
 * a Lua callback. A script calls reserveAttrs to size the zeroed array, attribute ops then read
 * and write its elements, and setCallback stores the function that OnDepNodeUpdate calls with the
 * node.
 */
#include "RIRAScriptNode.h"

RIRAScriptNode::RIRAScriptNode() {
  RTTI_BEGIN(RIRAScriptNode)
    RTTI_EXTEND(RIRANode)
  RTTI_END
}

void RIRAScriptNode::ReserveAttrs(uint32_t count) {
  mAttributes.Init(count);
  // Every element is set to zero, so reserving again also clears any earlier values.
  for (uint32_t i = 0; i < mAttributes.Size(); ++i) mAttributes[i] = 0.0f;
}

// The id is the element index itself, once the access bits that links add
// are cleared; no class id is decoded.
bool RIRAScriptNode::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  const uint32_t index = attrID & RIRAAttrOp::ATTR_ID_MASK;
  // An index past the reserved count is refused; with three attributes, index 3 returns false.
  if (index >= mAttributes.Size()) return false;
  mAttributes[index] = op.Apply(mAttributes[index], opCode, RIRAAttrOp::ATTR_READ_WRITE);
  return true;
}

void RIRAScriptNode::OnDepNodeUpdate() {
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!runtime || !mCallback.IsSet()) return;
  RIRAScopedLuaState state = runtime->State();
  if (!PushLocal(state, mCallback) || !state.IsType(-1, LUA_TFUNCTION)) return;
  PushLuaUserdata(state);
  // The node is the callback's only argument, and no results are kept.
  state.DebugCall(1, 0);
}

void RIRAScriptNode::RegisterLuaFuncs(RIRALuaState& state) {
  RIRANode::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserveAttrs", _reserveAttrs},
    {"setCallback", _setCallback},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAScriptNode::_reserveAttrs(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  RIRAScriptNode* self = state.GetLuaObject<RIRAScriptNode>(1, true);
  if (!self) return 0;
  // A missing count gives zero, leaving no attributes, so every attribute op is refused.
  self->ReserveAttrs(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRAScriptNode::_setCallback(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UF")) return 0;
  RIRAScriptNode* self = state.GetLuaObject<RIRAScriptNode>(1, true);
  if (!self) return 0;
  self->SetLocal(state, 2, self->mCallback);
  return 0;
}
