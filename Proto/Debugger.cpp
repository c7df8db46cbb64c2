#include "Debugger.h"

void DebuggerStart(lua_State*, const char*) {}

void DebuggerPoll() {}

void DebuggerShutdown() {}

void DebuggerErrorTraceback(const char*, lua_State*, int) {}

void DebuggerLogSink(const char*) {}

void DebuggerSetThreadName(lua_State*, int, const char*) {}
