#ifndef DEBUGGER_H
#define DEBUGGER_H

// The remote Lua debugger's entry points for the host. All run on the main thread.
struct lua_State;

// After the main script: starts the debugger when the settings ask for it.
void DebuggerStart(lua_State* state, const char* targetName);
// Once per frame, before the simulation update: serves queued requests.
void DebuggerPoll();
// After the event loop: clients get the closing frame and the network thread ends.
void DebuggerShutdown();
// The host's window-message pump, run every 33 ms while the debugger holds the
// game; true when the game was asked to end, which releases the hold.
void DebuggerSetMessagePump(bool (*pump)());

// Hooks the host installs into its services. Without a connected client the
// error traceback is the default one, on the standard output.
void DebuggerErrorTraceback(const char* message, lua_State* state, int level);
void DebuggerLogSink(const char* line);
void DebuggerSetThreadName(lua_State* state, int index, const char* name);

#endif
