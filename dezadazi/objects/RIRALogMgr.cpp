/*
 * Runs the log singleton. It keeps a table of message formats keyed by id, a current level, and
 * the stream reports go to, and it exposes these to Lua. RegisterLuaClass puts three things on the
 * class table: the level constants, each default message name mapped to its id, and the Lua
 * functions. Most of those functions find the singleton through RIRAGlobals and do nothing when it
 * is absent. The stream starts as zl_stdout and is closed only when the manager owns it.
 */
#include "RIRALogMgr.h"

#include "RIRALogMessages.h"
#include "RIRALuaRuntime.h"

// Starts on zl_stdout with mOwnsFile false, so a CloseFile before any file is owned leaves the
// standard stream alone.
RIRALogMgr::RIRALogMgr() : mFile(zl_stdout) {
  RTTI_BEGIN(RIRALogMgr)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRALogMgr::~RIRALogMgr() {
  CloseFile();
}

void RIRALogMgr::CloseFile() {
  // A stream the manager does not own is neither flushed nor closed. After a close the manager
  // falls back to zl_stdout, so GetFile does not hand out the closed handle.
  if (!mOwnsFile) return;
  zl_fflush(mFile);
  zl_fclose(mFile);
  mFile = zl_stdout;
  mOwnsFile = false;
}

void RIRALogMgr::RegisterLogMessage(uint32_t id, uint32_t level, const char* format) {
  // A null or empty format unregisters the id instead of storing an empty entry. A repeated id
  // replaces the earlier entry.
  if (format && *format) {
    mMessages[id] = LogMessage{level, format};
  } else {
    mMessages.erase(id);
  }
}

const RIRALogMgr::LogMessage* RIRALogMgr::FindLogMessage(uint32_t id) const {
  auto found = mMessages.find(id);
  // The pointer refers into the map. Re-registering the id overwrites the entry it points to, and
  // erasing the id invalidates it.
  return found == mMessages.end() ? nullptr : &found->second;
}

RIRALogMgr::LogFunc RIRALogMgr::SetLogFunc(LogFunc func) {
  // Returns the old callback so a caller can put it back later. Passing null clears it.
  LogFunc previous = mLogFunc;
  mLogFunc = func;
  return previous;
}

void RIRALogMgr::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.SetConstants({
    {"LOG_NONE", LOG_NONE},
    {"LOG_ERROR", LOG_ERROR},
    {"LOG_WARNING", LOG_WARNING},
    {"LOG_STATUS", LOG_STATUS},
  });
  // Each pass pushes the id, and lua_setfield stores it under the default message's name in the
  // table just below it, popping the id. The stack is therefore the same at the start of each
  // pass.
  for (uint32_t id = 0; id < RIRA_DEFAULT_LOG_MESSAGE_COUNT; ++id) {
    state.Push(id);
    lua_setfield(state, -2, RIRALogMessages::kDefaults[id].mName);
  }
  static const luaL_Reg kFunctions[] = {
    {"closeFile", _closeFile},
    {"isDebugBuild", _isDebugBuild},
    {"log", _log},
    {"openFile", _openFile},
    {"registerLogMessage", _registerLogMessage},
    {"setLogLevel", _setLogLevel},
    {"setTypeCheckLuaParams", _setTypeCheckLuaParams},
    {nullptr, nullptr},
  };
  // With a null name, luaL_register adds the functions to the table on top of the stack.
  luaL_register(state, nullptr, kFunctions);
}

int RIRALogMgr::_closeFile(lua_State*) {
  if (RIRALogMgr* logMgr = RIRAGlobals::GetPtr<RIRALogMgr>()) logMgr->CloseFile();
  return 0;
}

int RIRALogMgr::_isDebugBuild(lua_State* L) {
  // Reports false on every build.
  lua_pushboolean(L, 0);
  return 1;
}

// Logging is silent in this engine: the message is read and dropped.
int RIRALogMgr::_log(lua_State* L) {
  RIRALuaState state(L);
  // Nothing is returned to Lua, whether the check passes or not.
  if (!state.CheckParams(1, "S")) return 0;
  state.GetValue<const char*>(1, "");
  return 0;
}

// Reports keep going to the standard output stream: no file is opened.
int RIRALogMgr::_openFile(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "S")) return 0;
  state.GetValue<const char*>(1, "");
  return 0;
}

int RIRALogMgr::_registerLogMessage(lua_State* L) {
  RIRALuaState state(L);
  // Only the first argument is checked. The format and level are read with defaults, so a call
  // with just an id erases that id, and a missing level stores LOG_STATUS.
  if (!state.CheckParams(1, "N")) return 0;
  RIRALogMgr* logMgr = RIRAGlobals::GetPtr<RIRALogMgr>();
  if (!logMgr) return 0;
  uint32_t id = state.GetValue<uint32_t>(1, 0);
  const char* format = state.GetValue<const char*>(2, "");
  uint32_t level = state.GetValue<uint32_t>(3, LOG_STATUS);
  logMgr->RegisterLogMessage(id, level, format);
  return 0;
}

int RIRALogMgr::_setLogLevel(lua_State* L) {
  RIRALuaState state(L);
  // No argument check here: a missing first argument stores LOG_NONE.
  if (RIRALogMgr* logMgr = RIRAGlobals::GetPtr<RIRALogMgr>()) logMgr->mLevel = state.GetValue<uint32_t>(1, LOG_NONE);
  return 0;
}

int RIRALogMgr::_setTypeCheckLuaParams(lua_State* L) {
  RIRALuaState state(L);
  if (RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>()) {
    // The switch belongs to the Lua runtime, not to this manager. A missing argument turns it off.
    runtime->SetTypeCheckLuaParams(state.GetValue<bool>(1, false));
  }
  return 0;
}
