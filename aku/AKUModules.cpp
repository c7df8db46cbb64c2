/*
 * Opens Lua extension modules in the current context's main Lua state. Crypto, curl and lfs are
 * opened by calling their C openers with the module name. The SQLite driver is opened the same way
 * and then published by hand. Socket is only registered as preload entries, so nothing runs until
 * a script requires it; its Lua half is embedded text, reached through a LuaSource record that
 * becomes the upvalue of a shared loader.
 */
#include "AKU.h"
#include "LuaCrypto.h"
#include "RIRALuaState.h"
#include "aku_embedded.h"

extern "C" {
int luaopen_curl(lua_State* L);
int luaopen_lfs(lua_State* L);
int luaopen_luasql_sqlite3(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_socket_core(lua_State* L);
}

#include <string>


namespace {

// One embedded Lua module: the name require looks up, the chunk name shown in errors, and the text
// with a pointer to its byte count.
struct LuaSource {
  const char* mModule;
  const char* mChunkName;
  const unsigned char* mText;
  const unsigned int* mSize;
};

// The Lua half of the socket library, compiled into the program from the
// installed library's sources; socket.http needs socket.headers as well.
const LuaSource kSocketSources[] = {
  {"ltn12", "@ltn12.lua", kLuaSocketLtn12, &kLuaSocketLtn12_size},
  {"mime", "@mime.lua", kLuaSocketMime, &kLuaSocketMime_size},
  {"socket", "@socket.lua", kLuaSocketSocket, &kLuaSocketSocket_size},
  {"socket.ftp", "@socket/ftp.lua", kLuaSocketFtp, &kLuaSocketFtp_size},
  {"socket.headers", "@socket/headers.lua", kLuaSocketHeaders, &kLuaSocketHeaders_size},
  {"socket.http", "@socket/http.lua", kLuaSocketHttp, &kLuaSocketHttp_size},
  {"socket.smtp", "@socket/smtp.lua", kLuaSocketSmtp, &kLuaSocketSmtp_size},
  {"socket.tp", "@socket/tp.lua", kLuaSocketTp, &kLuaSocketTp_size},
  {"socket.url", "@socket/url.lua", kLuaSocketUrl, &kLuaSocketUrl_size},
};

// Upvalue 1 is the LuaSource and argument 1 the module name passed in by require. A compile error
// is raised with the message luaL_loadbuffer left; the chunk's one result becomes the module
// value.
int LoadEmbeddedSource(lua_State* L) {
  auto* source = static_cast<const LuaSource*>(lua_touserdata(L, lua_upvalueindex(1)));
  const char* text = reinterpret_cast<const char*>(source->mText);
  if (luaL_loadbuffer(L, text, *source->mSize, source->mChunkName) != 0) return lua_error(L);
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

void OpenGlobalModule(lua_CFunction opener, const char* name) {
  RIRAScopedLuaState state(AKUGetLuaState());
  lua_pushcfunction(state, opener);
  lua_pushstring(state, name);
  state.DebugCall(1, 0);
}

}  // namespace

void AKULoadLuaCrypto() {
  OpenGlobalModule(luaopen_crypto, "crypto");
}

void AKULoadLuaCurl() {
  OpenGlobalModule(luaopen_curl, "curl");
}

void AKULoadLuaFileSystem() {
  OpenGlobalModule(luaopen_lfs, "lfs");
}

// The driver returns its table without publishing it; scripts expect the global "luasql".
void AKULoadLuaSql() {
  RIRAScopedLuaState state(AKUGetLuaState());
  lua_pushcfunction(state, luaopen_luasql_sqlite3);
  lua_pushstring(state, "luasql.sqlite3");
  // A failed call leaves the driver's table unpublished.
  if (state.DebugCall(1, 1) != 0) return;
  // The stack now holds driver table, package and package.loaded, so -3 reaches the table for both
  // package.loaded["luasql.sqlite3"] and the global luasql.
  lua_getglobal(state, "package");
  lua_getfield(state, -1, "loaded");
  lua_pushvalue(state, -3);
  lua_setfield(state, -2, "luasql.sqlite3");
  lua_pushvalue(state, -3);
  lua_setglobal(state, "luasql");
}

void AKULoadLuaSocket() {
  RIRAScopedLuaState state(AKUGetLuaState());
  state.RegisterPreloadModule(luaopen_socket_core, "socket.core", false);
  state.RegisterPreloadModule(luaopen_mime_core, "mime.core", false);
  for (const LuaSource& source : kSocketSources) {
    // The pointer goes into the static array, so it stays valid for every later require.
    lua_pushlightuserdata(state, const_cast<LuaSource*>(&source));
    lua_pushcclosure(state, LoadEmbeddedSource, 1);
    state.RegisterPreloadModule(-1, source.mModule, false);
    state.Pop(1);
  }
}
