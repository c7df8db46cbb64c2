#ifndef DEBUGGERSNAPSHOT_H
#define DEBUGGERSNAPSHOT_H

#include <vector>

struct lua_State;

namespace debug {
class LuaObject;
}

// Addresses already expanded in one reply; every object is expanded once.
typedef std::vector<const void*> SnapshotVisited;

// Fills out with the value at the stack index: scalars by value, reference types
// by address and, down to the depth limit (0 means 6), their contents. Every
// object seen is entered in KX2hb._p so clients can refer to it later. Without
// a visited list a fresh one is used.
void SnapshotStackValue(int index, lua_State* L, debug::LuaObject* out, unsigned depthLimit, bool expandKeys,
                        bool useTostring, SnapshotVisited* visited);

#endif
