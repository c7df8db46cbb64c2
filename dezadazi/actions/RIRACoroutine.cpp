#include "RIRACoroutine.h"

#include "RIRAActionMgr.h"

#include <cstring>
#include <mutex>

RIRACoroutine::ThreadHook RIRACoroutine::sThreadHook = nullptr;

namespace {

std::mutex sResumingLock;
lua_State* sResuming = nullptr;

lua_State* SetResuming(lua_State* thread) {
  std::lock_guard<std::mutex> guard(sResumingLock);
  lua_State* before = sResuming;
  sResuming = thread;
  return before;
}

}  // namespace

void RIRACoroutine::WithResumingThread(const std::function<void(lua_State*)>& use) {
  std::lock_guard<std::mutex> guard(sResumingLock);
  use(sResuming);
}

// A body may update other coroutines: each resume gives the place back to
// the one it ran inside.
int RIRACoroutine::ResumeTracked(lua_State* thread, int argCount) {
  lua_State* outer = SetResuming(thread);
  const int status = lua_resume(thread, argCount);
  SetResuming(outer);
  return status;
}

RIRACoroutine::RIRACoroutine() {
  RTTI_BEGIN(RIRACoroutine)
    RTTI_EXTEND(RIRAAction)
  RTTI_END
}

// A coroutine that stops itself from inside its body is still running: its
// thread is let go once the resume returns.
void RIRACoroutine::OnStop() {
  RIRAAction::OnStop();
  if (!IsCurrent()) ForgetThread();
}

void RIRACoroutine::OnUpdate(float step) {
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!mThreadState || IsPaused() || !runtime) return;
  lua_State* thread = mThreadState;
  // The thread stays on the main stack while it runs: its body may run this
  // coroutine again, which drops the engine's hold on it.
  RIRAScopedLuaState anchor = runtime->State();
  mThreadHold.PushRef(anchor);
  const int status = Resume(thread, step);
  // A finished thread can run no more: only the script's view of it stays.
  if (status != LUA_YIELD && thread == mThreadState) mThreadHold.Clear();
  if (status != 0 && status != LUA_YIELD) ReportError(thread);
  if (!IsActive()) {
    ForgetThread();
  } else if (status != LUA_YIELD && thread == mThreadState) {
    Stop();
  }
}

const char* RIRACoroutine::GetActionName() const {
  return mName.c_str();
}

bool RIRACoroutine::IsDone() {
  return !mThreadState;
}

// The first resume hands over the arguments given to run; every later one
// the step, as the value of the yield. The count is taken before resuming,
// since the body may run this coroutine again.
int RIRACoroutine::Resume(lua_State* thread, float step) {
  if (!mFirstResume) {
    lua_pushnumber(thread, step);
    return ResumeTracked(thread, 1);
  }
  const int argCount = mArgCount;
  mArgCount = 0;
  mFirstResume = false;
  return ResumeTracked(thread, argCount);
}

// The dead thread's stack still holds the failing frames, so the reports
// can trace them. Error values are named as everywhere else; only nil has
// no text of its own.
void RIRACoroutine::ReportError(lua_State* thread) {
  RIRALuaState state(thread);
  lua_checkstack(thread, LUA_MINSTACK);
  std::string text = lua_isnil(thread, -1) ? "<nil error>" : state.GetErrorText(-1);
  SetLocal(state, -1, mErrorRef);
  RIRALuaRuntime::ReportErrorTraceback(text.c_str(), thread, 0);
  RIRALuaRuntime::Get()->CallCustomTraceback(thread, text.c_str());
  state.Pop(1);
}

void RIRACoroutine::ForgetThread() {
  ClearLocal(mThreadRef);
  mThreadHold.Clear();
  mThreadState = nullptr;
}

// Expects self at 1 and the function at 2, its arguments after it.
void RIRACoroutine::Run(RIRALuaState& state) {
  RIRAActionMgr* mgr = RIRAGlobals::GetPtr<RIRAActionMgr>();
  if (!mgr || state.GetTop() < 2) return;
  if (mgr->IsThreadInfoEnabled()) DescribeFunction(state, 2);
  const int argCount = state.GetTop() - 2;
  lua_State* thread = lua_newthread(state);
  if (!lua_checkstack(thread, argCount + 1)) {
    state.Pop(1);
    return;
  }
  if (sThreadHook) sThreadHook(state, -1, nullptr);
  mThreadHold.SetStrongRef(state, -1);
  SetLocal(state, -1, mThreadRef);
  ClearLocal(mErrorRef);
  state.Pop(1);
  mThreadState = thread;
  mArgCount = argCount;
  // A coroutine run again starts its new function with the new arguments.
  mFirstResume = true;
  lua_xmove(state, thread, argCount + 1);
  Start();
}

void RIRACoroutine::DescribeFunction(RIRALuaState& state, int index) {
  lua_Debug info;
  lua_pushvalue(state, index);
  lua_getinfo(state, ">Snl", &info);
  const char* what = info.what ? info.what : "??";
  const char* source = info.source;
  if (!source) source = std::strcmp(what, "C") == 0 ? "@?" : "@<string>";
  mName.clear();
  if (info.name) {
    mName.Write("%s:%s%s:%d", what, info.name, source, info.linedefined);
  } else {
    mName.Write("%s:%s:%d", what, source, info.linedefined);
  }
}

void RIRACoroutine::RegisterLuaClass(RIRALuaState& state) {
  RIRAAction::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"blockOnAction", _blockOnAction},
    {"currentThread", _currentThread},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

void RIRACoroutine::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAAction::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getLuaCoroutine", _getLuaCoroutine},
    {"run", _run},
    {"setName", _setName},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);

  lua_getglobal(state, "coroutine");
  if (lua_istable(state, -1)) {
    lua_getfield(state, -1, "create");
    lua_setfield(state, -3, "create");
    lua_getfield(state, -1, "resume");
    lua_setfield(state, -3, "resume");
  }
  state.Pop(1);
}

int RIRACoroutine::_blockOnAction(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckLuaParams(1, "U", true)) return 0;
  RIRAActionMgr* mgr = RIRAGlobals::GetPtr<RIRAActionMgr>();
  RIRAAction* current = mgr ? mgr->GetCurrentAction() : nullptr;
  RIRAAction* blocker = current ? state.GetLuaObject<RIRAAction>(1, true) : nullptr;
  if (!blocker) return 0;
  current->SetBlocker(blocker);
  return lua_yield(L, 0);
}

int RIRACoroutine::_currentThread(lua_State* L) {
  RIRALuaState state(L);
  RIRAActionMgr* mgr = RIRAGlobals::GetPtr<RIRAActionMgr>();
  RIRAAction* current = mgr ? mgr->GetCurrentAction() : nullptr;
  if (!current) return 0;
  state.Push(current);
  return 1;
}

int RIRACoroutine::_getLuaCoroutine(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRACoroutine* self = state.GetLuaObject<RIRACoroutine>(1, true);
  if (!self || !self->mThreadRef.IsSet()) return 0;
  self->PushLocal(state, self->mThreadRef);
  self->PushLocal(state, self->mErrorRef);
  return 2;
}

int RIRACoroutine::_run(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UF")) return 0;
  RIRACoroutine* self = state.GetLuaObject<RIRACoroutine>(1, true);
  if (self) self->Run(state);
  return 0;
}

// The name shows in the action profile report.
int RIRACoroutine::_setName(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "Us")) return 0;
  RIRACoroutine* self = state.GetLuaObject<RIRACoroutine>(1, true);
  if (!self) return 0;
  if (lua_type(L, 2) == LUA_TNUMBER) lua_tostring(L, 2);
  if (lua_type(L, 2) == LUA_TSTRING) self->mName = lua_tostring(L, 2);
  return 1;
}
