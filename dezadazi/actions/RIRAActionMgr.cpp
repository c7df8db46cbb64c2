#include "RIRAActionMgr.h"

namespace {

// The switches read their last argument, so that they work called with a dot or a colon.
bool GetLastBool(RIRALuaState& state) {
  return state.GetTop() > 0 && state.GetValue<bool>(state.GetTop(), false);
}

}  // namespace

RIRAActionMgr::RIRAActionMgr() {
  RTTI_BEGIN(RIRAActionMgr)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAActionMgr::~RIRAActionMgr() {
  mRoot.Set(*this, nullptr);
}

RIRAAction* RIRAActionMgr::AffirmRoot() {
  if (!mRoot.Get()) mRoot.Set(*this, new RIRAAction());
  return mRoot.Get();
}

// The manager holds whatever root it is given, so scripts cannot let it go
// from under the manager.
void RIRAActionMgr::SetRoot(RIRAAction* root) {
  mRoot.Set(*this, root);
}

// Between updates the current pass is all bits set, so this gives pass 0.
uint32_t RIRAActionMgr::GetNextPass() {
  mPassCount = mCurrentPass + 2;
  return mCurrentPass + 1;
}

void RIRAActionMgr::Update(float step) {
  RIRAAction* root = mRoot.Get();
  if (!root) return;
  mPassCount = mCurrentPass + 2;
  root->Retain();
  for (mCurrentPass = 0; mCurrentPass < mPassCount; ++mCurrentPass) {
    root->Update(step, mCurrentPass, true);
  }
  root->Release();
  mCurrentPass = NO_PASS;
  mCurrentAction = nullptr;
}

void RIRAActionMgr::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"getRoot", _getRoot},
    {"pauseByType", _pauseByType},
    {"setProfilingEnabled", _setProfilingEnabled},
    {"setRoot", _setRoot},
    {"setThreadInfoEnabled", _setThreadInfoEnabled},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAActionMgr::_getRoot(lua_State* L) {
  RIRALuaState state(L);
  state.Push(Get()->AffirmRoot());
  return 1;
}

int RIRAActionMgr::_pauseByType(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction::SetTypePaused(state.GetValue<uint32_t>(1, RIRAAction::ACTIONTYPE_DEFAULT), state.GetValue<bool>(2, true));
  return 0;
}

int RIRAActionMgr::_setProfilingEnabled(lua_State* L) {
  RIRALuaState state(L);
  Get()->SetProfilingEnabled(GetLastBool(state));
  return 0;
}

// Anything but an action or nil as the last argument changes nothing.
int RIRAActionMgr::_setRoot(lua_State* L) {
  RIRALuaState state(L);
  const int top = state.GetTop();
  RIRAAction* root = top > 0 ? state.GetLuaObject<RIRAAction>(top, false) : nullptr;
  if (!root && top > 0 && !lua_isnil(L, top)) return 0;
  Get()->SetRoot(root);
  return 0;
}

int RIRAActionMgr::_setThreadInfoEnabled(lua_State* L) {
  RIRALuaState state(L);
  Get()->SetThreadInfoEnabled(GetLastBool(state));
  return 0;
}
