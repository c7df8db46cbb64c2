/*
 * Maps numeric event ids to script listener functions kept in a Lua table, and pushes a listener
 * for engine code to call. Subclasses decide where the table lives through two hooks:
 * AffirmListenerTable makes it on first use, and PushListenerTable pushes it. Instance sources
 * keep one table per object, and global sources keep one strong reference for their singleton.
 */
#include "RIRAEventSource.h"

RIRAEventSource::RIRAEventSource() {
  RTTI_BEGIN(RIRAEventSource)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

bool RIRAEventSource::PushListener(uint32_t eventID, RIRALuaState& state) {
  // The scoped state drops whatever was pushed on each false return, and only PinTop at the end
  // keeps the function, so the caller gets exactly one value or none.
  RIRAScopedLuaState scoped(state);
  if (!PushListenerTable(state) || !lua_istable(state, -1)) return false;
  state.Push(eventID);
  lua_gettable(state, -2);
  if (!lua_isfunction(state, -1)) return false;
  // Moves the function into the table's slot, leaving it as the only value pushed.
  lua_replace(state, -2);
  scoped.PinTop();
  return true;
}

bool RIRAEventSource::PushListenerAndSelf(uint32_t eventID, RIRALuaState& state) {
  if (!PushListener(eventID, state)) return false;
  PushLuaUserdata(state);
  return true;
}

void RIRAEventSource::SetListener(lua_State* L, int index) {
  RIRALuaState state(L);
  index = state.AbsIndex(index);
  // A nil id is never used as a key. The listener at index + 1 may be nil, which removes that id's
  // entry.
  if (lua_isnil(state, index)) return;
  RIRAScopedLuaState scoped(state);
  AffirmListenerTable(state);
  if (!PushListenerTable(state)) return;
  lua_pushvalue(state, index);
  lua_pushvalue(state, index + 1);
  lua_settable(state, -3);
}

RIRAInstanceEventSource::RIRAInstanceEventSource() {
  RTTI_BEGIN(RIRAInstanceEventSource)
    RTTI_EXTEND(RIRAEventSource)
  RTTI_END
}

void RIRAInstanceEventSource::AffirmListenerTable(RIRALuaState& state) {
  if (mListenerTable.IsSet()) return;
  lua_newtable(state);
  SetLocal(state, -1, mListenerTable);
  state.Pop(1);
}

bool RIRAInstanceEventSource::PushListenerTable(RIRALuaState& state) {
  // A failed PushLocal still leaves one value, and it is popped here so that false means nothing
  // was pushed.
  if (PushLocal(state, mListenerTable)) return true;
  state.Pop(1);
  return false;
}

void RIRAInstanceEventSource::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAEventSource::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setListener", _setListener},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAInstanceEventSource::_setListener(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  RIRAInstanceEventSource* self = state.GetLuaObject<RIRAInstanceEventSource>(1, true);
  if (!self) return 0;
  self->SetListener(L, 2);
  return 0;
}

RIRAGlobalEventSource::RIRAGlobalEventSource() {
  RTTI_BEGIN(RIRAGlobalEventSource)
    RTTI_EXTEND(RIRAEventSource)
  RTTI_END
}

RIRAGlobalEventSource::~RIRAGlobalEventSource() {
  mListenerTable.Clear();
}

void RIRAGlobalEventSource::AffirmListenerTable(RIRALuaState& state) {
  if (!mListenerTable.IsNil()) return;
  lua_newtable(state);
  mListenerTable.SetStrongRef(state, -1);
  state.Pop(1);
}

bool RIRAGlobalEventSource::PushListenerTable(RIRALuaState& state) {
  if (mListenerTable.PushRef(state)) return true;
  state.Pop(1);
  return false;
}

int RIRAGlobalEventSource::SetClassListener(lua_State* L, RIRAGlobalEventSource* source) {
  // Foo.setListener(3, f) has the id at 1. Foo:setListener(3, f) has the class table at 1, so the
  // id is at 2. The settop then pads a missing listener with nil and drops any extra arguments.
  int index = lua_type(L, 1) == LUA_TNUMBER ? 1 : 2;
  if (!source || lua_type(L, index) != LUA_TNUMBER) return 0;
  lua_settop(L, index + 1);
  source->SetListener(L, index);
  return 0;
}
