#ifndef SDLHOSTSCRIPTWATCH_H
#define SDLHOSTSCRIPTWATCH_H

struct lua_State;

// A script that never returns keeps the host from its event loop, where a
// quit (the window closed, Alt+F4, SIGINT, SIGTERM) is served. A watch
// thread notices when the host has been away from its loop for a second and
// sets a Lua count hook on the main state and on the coroutine being resumed;
// the hook, on the main thread, looks at the pending events, and a quit found
// there ends the game at once, naming on the standard error where the script
// was (exit code 1). A quit signal that no hook could serve (the script runs
// in a thread out of reach, or the host is held in native code) ends the game
// two seconds later all the same.

// Takes SIGINT and SIGTERM from SDL (whose own handlers must stay off): a
// signal is then a quit that HostQuitSignalled answers. Before SDL_Init.
void HostInstallQuitSignals();
bool HostQuitSignalled();

// Starts the watch over the scripts of the state; it runs until the process
// ends. The state must be released before it ends; from there on a quit
// signal that nothing serves in two seconds (a finaliser that never returns,
// say) still ends the game. A quit signalled before is taken as served by
// the shutdown under way.
void HostStartScriptWatch(lua_State* state);
void HostReleaseScriptState();

// The host came back to its loop, or is about to run a start-up script: a
// script is timed from here.
void HostNoteLoopPass();

#endif
