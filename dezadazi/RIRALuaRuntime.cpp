/*
 * Runs the engine's main Lua state. It opens the state with a counting allocator and a panic
 * handler, then loads the standard libraries and a small engine module. It keeps registry
 * references to that module's traceback and to a custom traceback that scripts can set.
 * LoadRuntimeLibs needs an open state, and closing the state drops both references.
 */
#include "RIRALuaRuntime.h"

#include "AKU.h"
#include "RIRAGlobals.h"

namespace {

int RiraDebugCall(lua_State* L) {
  RIRALuaState state(L);
  state.DebugCall(0, 0);
  return 0;
}

int RiraDeleteLuaData(lua_State* L) {
  (void)L;
  return 0;
}

int RiraDump(lua_State* L) {
  RIRALuaState state(L);
  state.CheckLuaParams(1, "S.", true);
  return 0;
}

int RiraDumpStack(lua_State*) {
  return 0;
}

int RiraTraceback(lua_State* L) {
  RIRALuaState state(L);
  int type = lua_type(L, 1);
  // Only strings and numbers give a message; any other error value is reported with empty text.
  const char* message = (type == LUA_TSTRING || type == LUA_TNUMBER) ? lua_tostring(L, 1) : "";
  AKUGetErrorTracebackCallback()(message, L, 1);
  RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>();
  // When a custom handler is set, it gets the same message as its only argument.
  if (runtime && runtime->PushCustomTraceback(state)) {
    lua_pushstring(L, message);
    state.DebugCall(1, 0);
  }
  return 0;
}

const luaL_Reg kRiraFunctions[] = {
  {"debugCall", RiraDebugCall},
  {"deleteLuaData", RiraDeleteLuaData},
  {"dump", RiraDump},
  {"dumpStack", RiraDumpStack},
  {"traceback", RiraTraceback},
  {nullptr, nullptr},
};

// Lua passes the module name as the first argument of a preload loader; luaL_register fills the
// table of that name and leaves it on the stack as the one result.
int OpenRiraModule(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  luaL_register(L, name, kRiraFunctions);
  return 1;
}

}  // namespace

RIRALuaRuntime::RIRALuaRuntime() {
  RTTI_BEGIN(RIRALuaRuntime)
    RTTI_EXTEND(RIRAObject)
  RTTI_END
}

RIRALuaRuntime::~RIRALuaRuntime() {
  if (mMainState.IsValid()) {
    lua_gc(mMainState, LUA_GCCOLLECT, 0);
    lua_close(mMainState);
  }
}

// Any state already open is closed first, so calling this again gives a fresh state with no
// traceback references.
RIRAScopedLuaState RIRALuaRuntime::OpenLuaState() {
  CloseLuaState();
  mMainState = RIRALuaState(lua_newstate(LuaAlloc, nullptr));
  lua_atpanic(mMainState, LuaPanic);
  return RIRAScopedLuaState(mMainState);
}

void RIRALuaRuntime::CloseLuaState() {
  if (!mMainState.IsValid()) return;
  lua_close(mMainState);
  mMainState = RIRALuaState();
  // Registry references belong to the closed state and would mean nothing in the next one.
  mTracebackRef = LUA_NOREF;
  mCustomTracebackRef = LUA_NOREF;
}

void RIRALuaRuntime::LoadRuntimeLibs(const char* moduleName) {
  RIRAScopedLuaState state = State();
  luaL_openlibs(state);
  state.RegisterPreloadModule(OpenRiraModule, moduleName, true);
  lua_getglobal(state, moduleName);
  lua_getfield(state, -1, "traceback");
  mTracebackRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

bool RIRALuaRuntime::PushTraceback(const RIRALuaState& state) const {
  if (mTracebackRef == LUA_NOREF) return false;
  lua_rawgeti(state, LUA_REGISTRYINDEX, mTracebackRef);
  return true;
}

void RIRALuaRuntime::SetCustomTraceback(const RIRALuaState& state, int index) {
  // Unreferencing first keeps repeated calls from growing the registry; luaL_unref ignores
  // LUA_NOREF and LUA_REFNIL.
  luaL_unref(state, LUA_REGISTRYINDEX, mCustomTracebackRef);
  lua_pushvalue(state, index);
  mCustomTracebackRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

bool RIRALuaRuntime::PushCustomTraceback(const RIRALuaState& state) const {
  // Setting nil stores LUA_REFNIL, so both values mean no custom handler.
  if (mCustomTracebackRef == LUA_NOREF || mCustomTracebackRef == LUA_REFNIL) return false;
  lua_rawgeti(state, LUA_REGISTRYINDEX, mCustomTracebackRef);
  return true;
}

// Collects until a full cycle leaves both counters unchanged, since finalizers run in one cycle
// can release memory that only the next cycle frees.
void RIRALuaRuntime::ForceFullCollect() {
  if (!mMainState.IsValid()) return;
  uint32_t bytes;
  uint32_t objects;
  do {
    bytes = mTotalBytes;
    objects = mObjectCount;
    lua_gc(mMainState, LUA_GCCOLLECT, 0);
  } while (bytes != mTotalBytes || objects != mObjectCount);
}

void* RIRALuaRuntime::LuaAlloc(void*, void* block, size_t oldSize, size_t newSize) {
  RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>();
  // A zero new size frees; a null block had nothing counted, so nothing is taken off.
  if (newSize == 0) {
    if (runtime && block) runtime->mTotalBytes -= static_cast<uint32_t>(oldSize);
    zl_free(block);
    return nullptr;
  }
  void* result = zl_realloc(block, newSize);
  if (runtime && result) {
    if (runtime->mAllocLogEnabled) zl_printf("Lua alloc: %d\n", static_cast<int>(newSize));
    // Unsigned subtraction wraps, so shrinking still lowers the total: going from 64 to 48 bytes
    // adds 48 - 64, which modulo 2^32 takes 16 off.
    runtime->mTotalBytes += static_cast<uint32_t>(newSize) - static_cast<uint32_t>(block ? oldSize : 0);
  }
  return result;
}

int RIRALuaRuntime::LuaPanic(lua_State* L) {
  RIRALuaState state(L);
  state.PrintStackTrace(nullptr, 1);
  const char* message = lua_tostring(L, -1);
  zl_fprintf(zl_stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "");
  return 0;
}
