#include "SDLHostScriptWatch.h"
#include "SDLHostInput.h"

#include "RIRALuaState.h"
#include "zl_system.h"
#include "zl_util.h"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace {

// Lua instructions between two looks at the clock: far below a millisecond
// of script, and too few calls to cost anything measurable.
const int kInstructionsPerCheck = 10000;
// How long a script may hold the host before a quit stops it where it is.
const Uint64 kStuckMilliseconds = 1000;
// Pumping events is no free call: at most this often while a script is stuck.
const Uint64 kProbeMilliseconds = 100;

Uint64 sLastLoopPass = 0;
Uint64 sLastProbe = 0;

// Looks, leaving every event queued for the loop.
bool QuitPending() {
  SDL_PumpEvents();
  if (SDL_HasEvent(SDL_QUIT)) return true;
  SDL_Event keys[128];
  const int count = SDL_PeepEvents(keys, 128, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
  for (int i = 0; i < count; ++i) {
    if (HostIsQuitChord(keys[i].key.keysym)) return true;
  }
  return false;
}

std::string WhereTheScriptIs(lua_State* L) {
  lua_Debug record;
  for (int level = 0; lua_getstack(L, level, &record); ++level) {
    lua_getinfo(L, "Sl", &record);
    if (record.currentline > 0) return std::string(record.short_src) + ":" + std::to_string(record.currentline);
  }
  return "an unknown place";
}

[[noreturn]] void StopScript(lua_State* L) {
  std::fflush(stdout);
  zl_printf_file(zl_stderr, "The game was asked to quit while a script was running: stopped at %s\n",
             WhereTheScriptIs(L).c_str());
  RIRALuaState(L).PrintStackTrace(zl_stderr, 0);
  std::fflush(nullptr);
  zl_exit_now(1);
}

void WatchHook(lua_State* L, lua_Debug*) {
  const Uint64 now = SDL_GetTicks64();
  if (now - sLastLoopPass < kStuckMilliseconds || now - sLastProbe < kProbeMilliseconds) return;
  sLastProbe = now;
  if (QuitPending()) StopScript(L);
}

}  // namespace

void HostWatchScripts(lua_State* state) {
  lua_sethook(state, WatchHook, LUA_MASKCOUNT, kInstructionsPerCheck);
}

void HostNoteLoopPass() {
  sLastLoopPass = SDL_GetTicks64();
}
