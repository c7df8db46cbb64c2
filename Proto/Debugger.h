#ifndef DEBUGGER_H
#define DEBUGGER_H

// The remote Lua debugger's entry points for the host.
struct lua_State;

void DebuggerStart(lua_State* state, const char* text);
void DebuggerPoll();
void DebuggerShutdown();
void DebuggerErrorTraceback(const char* message, lua_State* state, int level);
void DebuggerLogSink(const char* line);
void DebuggerSetThreadName(lua_State* thread, int, const char* name);

#endif
