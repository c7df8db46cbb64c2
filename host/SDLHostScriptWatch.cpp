#include "SDLHostScriptWatch.h"
#include "SDLHostInput.h"

#include "RIRACoroutine.h"
#include "RIRALuaState.h"
#include "zl_system.h"
#include "zl_util.h"

#include <SDL.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long a script may hold the host before a quit stops it where it is.
const Clock::duration kStuckAfter = std::chrono::seconds(1);
// How long a quit signal may wait for a hook before the game ends without one.
const Clock::duration kHookGrace = std::chrono::seconds(2);
// How often the watch looks, and how often a hook may pump events.
const Clock::duration kWatchPeriod = std::chrono::milliseconds(100);
// Lua instructions between two hook calls while armed: well under a
// millisecond of script.
const int kInstructionsPerCheck = 10000;

std::atomic<int> sQuitSignals{0};
std::atomic<unsigned> sLoopPasses{0};
std::atomic<Clock::rep> sLastPassTime{0};
// The loop pass during which the hooks were set; a hook that finds the loop
// gone on takes itself off.
std::atomic<unsigned> sArmedPass{0};

lua_State* sMainState = nullptr;
// Held while the watch looks, so that the state is let go between two looks.
std::mutex sWatchLock;
Clock::time_point sLastProbe;

void OnQuitSignal(int) {
  sQuitSignals.fetch_add(1);
}

Clock::time_point LastPass() {
  return Clock::time_point(Clock::duration(sLastPassTime.load()));
}

// Looks, leaving every event queued for the loop.
bool QuitPending() {
  SDL_PumpEvents();
  if (HostQuitSignalled() || SDL_HasEvent(SDL_QUIT)) return true;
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

// The watch writes past every stream's lock, which the main thread may hold
// for good (a script waiting in a read). A hook runs on the main thread,
// inside the script, where no stream is held: there the script's stack
// follows the line, and files it left open keep what it wrote.
[[noreturn]] void EndGame(const std::string& where, lua_State* script) {
  zl_flush_if_free(stdout);
  zl_write_stderr_now("The game was asked to quit while a script was running: stopped at " + where + "\n");
  if (script) {
    RIRALuaState(script).PrintStackTrace(zl_stderr, 0);
    std::fflush(nullptr);
  }
  zl_exit_now(1);
}

void WatchHook(lua_State* L, lua_Debug*) {
  if (sLoopPasses.load() != sArmedPass.load()) {
    lua_sethook(L, nullptr, 0, 0);
    return;
  }
  const Clock::time_point now = Clock::now();
  if (now - sLastProbe < kWatchPeriod) return;
  sLastProbe = now;
  if (QuitPending()) EndGame(WhereTheScriptIs(L), L);
}

// A hook of another owner (the debugger's) is left in place.
void Arm(lua_State* L) {
  if (!L) return;
  const lua_Hook current = lua_gethook(L);
  if (!current || current == WatchHook) lua_sethook(L, WatchHook, LUA_MASKCOUNT, kInstructionsPerCheck);
}

// Arms again on every look while the host is away: the script may have
// moved on to another coroutine. Once the state is let go, a quit signal is
// all it looks for.
void Look(Clock::time_point& signalSeen) {
  // The pass is read before its time: a pass between the two reads leaves
  // hooks that take themselves off.
  const unsigned pass = sLoopPasses.load();
  const Clock::time_point now = Clock::now();
  if (sMainState) {
    if (now - LastPass() < kStuckAfter) {
      signalSeen = Clock::time_point();
      return;
    }
    sArmedPass.store(pass);
    Arm(sMainState);
    RIRACoroutine::WithResumingThread(Arm);
  }
  if (!HostQuitSignalled()) {
    signalSeen = Clock::time_point();
    return;
  }
  if (signalSeen == Clock::time_point()) signalSeen = now;
  if (now - signalSeen >= kHookGrace) EndGame("an unknown place (no script hook was reached)", nullptr);
}

// Never stops: a quit must end the game until the process has ended.
void Watch() {
  Clock::time_point signalSeen;
  for (;;) {
    std::this_thread::sleep_for(kWatchPeriod);
    std::lock_guard<std::mutex> guard(sWatchLock);
    Look(signalSeen);
  }
}

}  // namespace

void HostInstallQuitSignals() {
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    // A signal the shell chose to ignore (a background job's Ctrl+C) stays ignored.
    if (action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

bool HostQuitSignalled() {
  return sQuitSignals.load() > 0;
}

void HostStartScriptWatch(lua_State* state) {
  sMainState = state;
  HostNoteLoopPass();
  // Left to run until the process ends, the watch has no thread object that
  // the exit could destroy while it runs.
  std::thread(Watch).detach();
  // A script may end the game with os.exit: the state goes with the exit
  // handlers that this one runs before.
  static const bool releasesAtExit = std::atexit(HostReleaseScriptState) == 0;
  (void)releasesAtExit;
}

void HostReleaseScriptState() {
  std::lock_guard<std::mutex> guard(sWatchLock);
  if (!sMainState) return;
  sMainState = nullptr;
  sQuitSignals.store(0);
  // Hooks left armed take themselves off.
  sLoopPasses.fetch_add(1);
}

void HostNoteLoopPass() {
  sLastPassTime.store(Clock::now().time_since_epoch().count());
  sLoopPasses.fetch_add(1);
}
