#ifndef SDLHOSTSCRIPTWATCH_H
#define SDLHOSTSCRIPTWATCH_H

struct lua_State;

// A script that never returns keeps the host from its event loop, where a
// quit (the window closed, Alt+F4, SIGINT, SIGTERM) is served. A Lua count
// hook on the main state, which every later thread inherits, looks at the
// pending events once the host has been away from its loop for a second; a
// quit found then ends the game at once, naming on the standard error where
// the script was (exit code 1).
void HostWatchScripts(lua_State* state);

// The host came back to its loop, or is about to run a start-up script: a
// script is timed from here.
void HostNoteLoopPass();

#endif
