#include "SDLHost.h"
#include "SDLHostState.h"

#include "AKU.h"
#include "AudioEvents.h"
#include "Debugger.h"
#include "KXEffectsStartup.h"
#include "KXStartup.h"
#include "RIRALogMgr.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" {
extern const unsigned char kStartupChunk[];
extern const unsigned int kStartupChunk_size;
}

namespace {

const char* const kConfigScript = "Data/Scripts/config.lua";
const char* const kMainScript = "Data/Scripts/main.lua";

// The program's own path, from the running executable rather than argv[0].
std::string ProgramPath(const char* fallback) {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return fallback ? fallback : "";
  return std::string(buffer, static_cast<size_t>(length));
}

void HostExitHook() {
  FinalizeContexts();
}

void InstallCallbacks() {
  AKUSetShowCursorCallback(HostShowCursor);
  AKUSetErrorTracebackCallback(DebuggerErrorTraceback);
}

}  // namespace

void HostShowCursor(bool show) {
  SDL_ShowCursor(show ? 1 : 0);
}

void HostSetup(int count, const char** arguments) {
  if (AKUGetContext() != 0) AKUDeleteContext(AKUGetContext());
  CreateContext();
  KXStartup(count, arguments);
  KXEffects::Startup();
  AudioEventsInit();
  AKULoadLuaCrypto();
  AKULoadLuaCurl();
  AKULoadLuaFileSystem();
  AKULoadLuaSocket();
  AKULoadLuaSql();
  InstallCallbacks();
  AKURunData(kStartupChunk, static_cast<int>(kStartupChunk_size));
}

int HostMain(int argc, char** argv) {
  std::atexit(HostExitHook);
  const Uint32 flags = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK |
                       SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER | SDL_INIT_NOPARACHUTE;
  if (SDL_Init(flags) < 0) {
    std::printf("Unable to initialize SDL\n");
    return -1;
  }
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  AKUInitSystem();

  std::string program = ProgramPath(argc > 0 ? argv[0] : nullptr);
  const char* arguments[] = {program.c_str(), "-p", kConfigScript, kMainScript};
  HostSetup(4, arguments);

  AKURunScript(arguments[2]);
  AKURunScript(arguments[3]);
  DebuggerStart(AKUGetLuaState(), nullptr);
  RIRALogMgr::Get()->SetLogFunc(DebuggerLogSink);
  DebuggerShutdown();
  return 0;
}

int main(int argc, char** argv) {
  return HostMain(argc, argv);
}

SDLHostState& HostState() {
  static SDLHostState sState;
  return sState;
}
