/*
 * Runs the game under SDL. main installs crash handlers and runs HostMain, which starts SDL,
 * creates the engine context with its Lua modules and callbacks, and runs the config then the main
 * script. With a window it attaches the debugger and enters the event loop. The loop feeds SDL
 * events to window and input handlers and calls HostFrameStep, which updates, renders and swaps at
 * least 15 ms apart. Window state is shared with other host code through HostState.
 */
#include "SDLHost.h"
#include "SDLHostCrash.h"
#include "SDLHostInput.h"
#include "SDLHostScriptWatch.h"
#include "SDLHostState.h"
#include "SDLHostWindow.h"

#include "AKU.h"
#include "AudioEvents.h"
#include "Debugger.h"
#include "KXEffects.h"
#include "KXStartup.h"
#include "KXVyl.h"
#include "FolderWatcher.h"
#include "RIRACoroutine.h"
#include "RIRAEnvironment.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "RIRARenderMgr.h"
#include "RIRASim.h"
#include "USDeviceTime.h"
#include "USFileUtil.h"
#include "ZLProcess.h"
#include "quillmoor_embedded.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const char* const kConfigScript = "Data/Scripts/config.lua";
const char* const kMainScript = "Data/Scripts/main.lua";

// The program's own path, from the running executable rather than argv[0].
std::string ProgramPath(const char* fallback) {
  std::string path = ZLProcess::GetExecutablePath();
  // argv[0] is used only when the executable path is empty and a fallback was given.
  return path.empty() && fallback ? fallback : path;
}

// The script folder watcher is a development aid; nothing in the game turns it on.
bool sFolderWatcherEnabled = false;

uint64_t sLastFrameTime = 0;
uint64_t sLastFullscreenMoveTime = 0;
// The value -1 matches no interval, so the first call always sets one.
int sLastSwapInterval = -1;

// While the debugger holds the game; a quit stays queued for the event loop.
bool PumpWhileHeld() {
  SDL_PumpEvents();
  return HostQuitSignalled() || SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

void HostExitHook() {
  // It is registered with atexit, so it also runs on exits other than HostMain's return.
  FinalizeContexts();
  if (sFolderWatcherEnabled) FolderWatcher::Cleanup();
}

void InstallCallbacks() {
  AKUSetEnterFullscreenCallback(HostEnterFullscreen);
  AKUSetExitFullscreenCallback(HostLeaveFullscreen);
  AKUSetOpenWindowCallback(HostOpenWindow);
  AKUSetShowCursorCallback(HostShowCursor);
  AKUSetErrorTracebackCallback(DebuggerErrorTraceback);
}

// Says why, once, on the standard error, when the main script did not run.
bool HostRunMainScript(const char* path) {
  switch (AKURunScript(path, true)) {
    case AKU_SCRIPT_RAN: return true;
    case AKU_SCRIPT_MISSING:
      // A missing script prints its absolute path; one that did not compile returns false with no
      // message here.
      std::fprintf(stderr, "Couldn't find script: %s\n", USFileUtil::GetAbsoluteFilePath(path, true).c_str());
      return false;
    case AKU_SCRIPT_UNCOMPILED: return false;
  }
  return false;
}

uint64_t Now() {
  uint64_t stamp = 0;
  USDeviceTime::GetTimeStamp(stamp);
  return stamp;
}

uint32_t MillisecondsSince(uint64_t stamp) {
  uint64_t micros = USDeviceTime::TicksToMicrosecondsUnsigned(Now() - stamp);
  return static_cast<uint32_t>(micros) / 1000;
}

// Presentation at half the display rate for simulations slower than 50 Hz.
void HostUpdateSwapInterval() {
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  if (!sim) return;
  // The step is in seconds: 1/30 s exceeds 0.02 and gives 2, while 1/60 s gives 1. SDL is called
  // only when the wanted interval changes.
  int wanted = sim->GetStep() > 0.02 ? 2 : 1;
  if (wanted == sLastSwapInterval) return;
  sLastSwapInterval = wanted;
  SDL_GL_SetSwapInterval(wanted);
}

void HostFrameStep() {
  SDLHostState& host = HostState();
  uint32_t elapsed = MillisecondsSince(sLastFrameTime);
  // Under 10 ms since the last frame, the thread sleeps 1 ms. From 10 to 15 ms it returns at once
  // to poll events, and from 15 ms a frame runs, at most about 66 per second.
  if (elapsed < 10) {
    SDL_Delay(1);
    return;
  }
  if (elapsed < 15) return;
  sLastFrameTime = Now();
  // The display mode is synced before the fullscreen flag is read from the host.
  HostSyncDisplayMode();
  KXVyl::Get()->mFullscreen = HostIsFullscreen();
  double step = AKUGetSimStep();
  DebuggerPoll();
  AKUUpdate();
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  // Audio advances by the step read before the update, and only while the sim is not paused.
  if (sim && !sim->IsPaused()) AudioEventsUpdate(static_cast<float>(step));
  if (sFolderWatcherEnabled) FolderWatcher::Poll();
  // A hidden or minimised window skips rendering, but the buffers are still swapped.
  if (host.mWindowActive) AKURender();
  HostUpdateSwapInterval();
  SDL_GL_SwapWindow(host.mWindow);
}

void PauseForInactiveWindow(bool pause) {
  AKUPause(pause);
  SDL_ShowCursor(pause ? 1 : 0);
}

void HandleWindowEvent(const SDL_WindowEvent& event) {
  SDLHostState& host = HostState();
  // When set, hiding and showing the window pause and resume the game, and the cursor hides while
  // the pointer is inside.
  bool pauseFlag = KXVyl::Get()->mGamePauseBehavior;
  switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      if (pauseFlag) PauseForInactiveWindow(false);
      host.mWindowActive = true;
      break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
      if (pauseFlag) PauseForInactiveWindow(true);
      host.mWindowActive = false;
      break;
    case SDL_WINDOWEVENT_MOVED:
      if (HostIsFullscreen()) sLastFullscreenMoveTime = Now();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (!HostIsFullscreen()) HostResize(event.data1, event.data2);
      break;
    case SDL_WINDOWEVENT_ENTER:
      if (pauseFlag) SDL_ShowCursor(0);
      break;
    case SDL_WINDOWEVENT_LEAVE:
      if (pauseFlag) SDL_ShowCursor(1);
      // The left button is released whenever the pointer leaves, whatever the pause setting.
      HostReleaseLeftButton();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      host.mMouseInputEnabled = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Mouse input stays on after a focus loss only when the game does not pause.
      host.mMouseInputEnabled = !pauseFlag;
      // A focus loss right after a fullscreen move is the mode switch taking the window away.
      if (HostIsFullscreen() && MillisecondsSince(sLastFullscreenMoveTime) < 5) {
        if (pauseFlag) PauseForInactiveWindow(true);
        host.mWindowActive = false;
        // Cleared so that one move is not matched by a later focus loss.
        sLastFullscreenMoveTime = 0;
      }
      break;
    default:
      break;
  }
}

// Handles one event; true when it asks the loop to end.
bool HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      return false;
    case SDL_KEYDOWN:
      // The quit chord is checked first, so its key never reaches the game.
      if (HostIsQuitChord(event.key.keysym)) return true;
      HostKeyEvent(event.key.keysym, true);
      return false;
    case SDL_KEYUP:
      HostKeyEvent(event.key.keysym, false);
      return false;
    case SDL_QUIT:
      return true;
    case SDL_MOUSEMOTION:
      HostMouseMotionEvent(event.motion);
      return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      HostMouseButtonEvent(event.button, event.type == SDL_MOUSEBUTTONDOWN);
      return false;
    case SDL_MOUSEWHEEL:
      HostMouseWheelEvent(event.wheel);
      return false;
    default:
      return false;
  }
}

// After a short warm-up every pass sleeps 1 ms, so an idle game costs little.
void HostEventLoop() {
  Uint32 entry = SDL_GetTicks();
  float runningSum = 0.0f;
  bool quit = false;
  while (!quit) {
    HostNoteLoopPass();
    SDL_Event event;
    while (SDL_PollEvent(&event)) quit = HandleEvent(event) || quit;
    quit = quit || HostQuitSignalled();
    if (quit) break;
    // Each pass adds the whole time since entry, not its own time, so the sum passes 1 well before
    // a second has gone by.
    runningSum += static_cast<float>(SDL_GetTicks() - entry) / 1000.0f;
    if (!HostState().mWindowActive || runningSum > 1.0f) SDL_Delay(1);
    HostFrameStep();
  }
  if (HostState().mWindow) SDL_HideWindow(HostState().mWindow);
}

}  // namespace

void HostShowCursor(bool show) {
  SDL_ShowCursor(show ? 1 : 0);
}

void HostSetup(int count, const char** arguments) {
  // A context left from an earlier setup is deleted first.
  if (AKUGetContext() != 0) AKUDeleteContext(AKUGetContext());
  CreateContext();
  KXStartup(count, arguments);
  KXEffects::Startup();
  HostListDisplayModesOnFirstAsk();
  AudioEventsInit();
  AKULoadLuaCrypto();
  AKULoadLuaCurl();
  AKULoadLuaFileSystem();
  AKULoadLuaSocket();
  AKULoadLuaSql();
  HostDeclareInput();
  InstallCallbacks();
  // Test runs end on the first frame that leaves a GL error behind.
  if (std::getenv("RIRA_GL_STRICT")) RIRARenderMgr::Get()->SetFailOnGLError(true);
  // The embedded startup chunk runs last, after modules, input and callbacks are in place.
  AKURunData(kStartupChunk, static_cast<int>(kStartupChunk_size));
}

void HostPublishInstallDirectory(const char* path) {
  std::string absolute = USFileUtil::GetAbsoluteFilePath(path, true);
  size_t slash = absolute.rfind('/');
  // The folder is everything before the last slash, so /opt/game/run gives /opt/game. A path with
  // no slash, or one directly under the root, gives an empty folder and only a log line.
  std::string folder = slash == std::string::npos ? "" : absolute.substr(0, slash);
  if (folder.empty()) {
    RIRALogPrintf("Steam App Install folder NOT FOUND!");
    return;
  }
  RIRAEnvironment::Get()->SetValue("appInstallDirectory", folder.c_str());
  RIRALogPrintf("Steam App Install folder: %s", folder.c_str());
}

void HostPublishBuildInfo() {
  RIRAEnvironment* environment = RIRAEnvironment::Get();
  environment->SetValue("appBuildType", "Release");
  environment->SetValue("appSku", "Steam");
}

int HostMain(int argc, char** argv) {
  // Registered before anything else, so every later exit runs the hook.
  std::atexit(HostExitHook);
  HostInstallQuitSignals();
  const Uint32 flags = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER |
                       SDL_INIT_NOPARACHUTE;
  if (SDL_Init(flags) < 0) {
    std::printf("Unable to initialize SDL\n");
    return -1;
  }
  AKUInitSystem();

  std::string program = ProgramPath(argc > 0 ? argv[0] : nullptr);
  // The first argument is the program path, and -p is followed by the config and main scripts.
  const char* arguments[] = {program.c_str(), "-p", kConfigScript, kMainScript};
  HostSetup(4, arguments);
  HostPublishInstallDirectory(arguments[0]);
  HostPublishBuildInfo();

  HostStartScriptWatch(AKUGetLuaState());
  // The config script runs after the script watch starts, and its result is not checked.
  AKURunScript(arguments[2]);
  HostNoteLoopPass();
  // Without its main script a game may still run what config.lua started;
  // without a window too it has nothing to run.
  const bool mainRan = HostRunMainScript(arguments[3]);
  if (!mainRan && !HostState().mWindow) {
    HostReleaseScriptState();
    return 1;
  }
  DebuggerSetMessagePump(PumpWhileHeld);
  DebuggerStart(AKUGetLuaState(), nullptr);
  RIRALogMgr::Get()->SetLogFunc(DebuggerLogSink);
  RIRACoroutine::SetThreadHook(DebuggerSetThreadName);
  // With no window the loop is skipped and the host goes straight to shutdown.
  if (HostState().mWindow) HostEventLoop();
  HostReleaseScriptState();
  // Quiet exit is set only around the debugger's shutdown.
  HostSetQuietExit(true);
  DebuggerShutdown();
  HostSetQuietExit(false);
  return 0;
}

int main(int argc, char** argv) {
  // Reports reach a tool that reads them live, and survive a crash, also
  // through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Crash handlers go in before anything else runs.
  HostInstallCrashHandlers();
  return HostRunGuarded(HostMain, argc, argv);
}
