/*
 * Converts the Lua value at a stack index into a debug::LuaObject message, descending into
 * metatables and table keys and values down to a depth limit. SnapshotStackValue makes the index
 * absolute and looks up KX2hb._p. When that is a table, it stays on the stack while SnapshotValue
 * runs, so Record can store each table, userdata, function and thread in it under its address.
 * SnapshotValue writes the type plus the scalar or address. For reference types it checks the
 * shared visited list, so an object's contents or function details are written only at its first
 * occurrence. The helpers pop what they push.
 */
#include "DebuggerSnapshot.h"

#include "debug.pb.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include "lua.h"
}

namespace {

// Used when the caller passes a depth limit of 0.
const unsigned kDefaultDepthLimit = 6;

// Fixed for one snapshot and passed by reference through the whole recursion.
struct SnapshotOptions {
  lua_State* mState;
  SnapshotVisited* mVisited;
  unsigned mDepthLimit;
  int mPointerTable;  // stack index of KX2hb._p, 0 for none
  // When false, keys get the depth limit as their depth, so a table used as a key is written by
  // address but never expanded.
  bool mExpandKeys;
  bool mUseTostring;
};

// Widens a pointer to the 64-bit integer the message's pointer fields hold.
uint64_t Address(const void* pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Returns true only for an address not seen before in this snapshot, found by a linear scan of the
// list.
bool AddVisited(SnapshotVisited& visited, const void* address) {
  if (std::find(visited.begin(), visited.end(), address) != visited.end()) return false;
  visited.push_back(address);
  return true;
}

void SnapshotValue(const SnapshotOptions& options, int index, debug::LuaObject* out, unsigned depth);

// Stores the value in the pointer table keyed by a light userdata of its address, the same number
// written to the message, so a later request can find the object from that address. rawset
// bypasses any metamethods on that table. The index must be absolute, since two values are pushed
// before it is used.
void Record(const SnapshotOptions& options, int index) {
  lua_State* L = options.mState;
  if (options.mPointerTable <= 0 || !lua_checkstack(L, 2)) return;
  lua_pushlightuserdata(L, const_cast<void*>(lua_topointer(L, index)));
  lua_pushvalue(L, index);
  lua_rawset(L, options.mPointerTable);
}

// Runs for every occurrence, whatever the depth: the text is cheap and useful.
void AddTostringText(const SnapshotOptions& options, int index, debug::LuaObject* out) {
  lua_State* L = options.mState;
  // Needs room for the metatable, the metamethod and the argument copy. lua_getmetatable pushes
  // nothing when it fails, so returning here leaves the stack unchanged.
  if (!options.mUseTostring || !lua_checkstack(L, 3) || !lua_getmetatable(L, index)) return;
  lua_pushstring(L, "__tostring");
  // rawget reads __tostring from the metatable itself, without consulting that metatable's own
  // metamethods.
  lua_rawget(L, -2);
  if (!lua_isnil(L, -1)) {
    lua_pushvalue(L, index);
    lua_pcall(L, 1, 1, 0);
    int type = lua_type(L, -1);
    // Numbers are accepted because lua_tolstring converts them; results of any other type leave
    // the text unset.
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      out->set_tostring_text(text, length);
    }
  }
  // Pops the metatable and either the call result or the nil read at 51.
  lua_pop(L, 2);
}

void ExpandChildren(const SnapshotOptions& options, int index, debug::LuaObject* out, unsigned depth) {
  lua_State* L = options.mState;
  debug::LuaObject::ChildInfo* children = out->mutable_child_info();
  if (lua_getmetatable(L, index)) {
    // lua_gettop is the absolute index of the metatable just pushed; it is snapshotted one level
    // deeper than its owner.
    SnapshotValue(options, lua_gettop(L), children->mutable_metatable(), depth + 1);
    lua_pop(L, 1);
  }
  // Userdata reach only their metatable; entries are walked for tables alone.
  if (lua_type(L, index) != LUA_TTABLE) return;
  const unsigned keyDepth = options.mExpandKeys ? depth + 1 : options.mDepthLimit;
  lua_pushnil(L);
  // lua_next needs the previous key on top, and it pops that key once the table is exhausted.
  // Number keys are read with lua_tonumber, which leaves them unconverted for the next step.
  while (lua_next(L, index)) {
    const int top = lua_gettop(L);
    SnapshotValue(options, top - 1, children->add_keys(), keyDepth);
    SnapshotValue(options, top, children->add_values(), depth + 1);
    lua_pop(L, 1);
  }
}

void DescribeFunction(const SnapshotOptions& options, int index, debug::LuaObject* out) {
  lua_State* L = options.mState;
  lua_Debug record;
  lua_pushvalue(L, index);
  // The ">" option pops the copy pushed at 86, so the stack is balanced whether or not lua_getinfo
  // succeeds.
  if (!lua_getinfo(L, ">nSu", &record)) return;
  debug::LuaObject::FunctionInfo* info = out->mutable_function_info();
  // what and source may be null and are stored as empty strings; short_src is an array and needs
  // no check.
  info->set_what(record.what ? record.what : "");
  info->set_source(record.source ? record.source : "");
  info->set_nups(record.nups);
  info->set_linedefined(record.linedefined);
  info->set_lastlinedefined(record.lastlinedefined);
  info->set_short_src(record.short_src);
}

void SnapshotValue(const SnapshotOptions& options, int index, debug::LuaObject* out, unsigned depth) {
  lua_State* L = options.mState;
  const int type = lua_type(L, index);
  // The root has depth 1. With the default limit of 6, objects at depths 1 to 5 have their
  // contents written, while those at depth 6 carry only type and address.
  const bool expandable = depth < options.mDepthLimit;
  switch (type) {
    case LUA_TNIL:
      out->set_type(type);
      return;
    case LUA_TBOOLEAN:
      out->set_type(type);
      out->set_boolean_value(lua_toboolean(L, index) != 0);
      return;
    case LUA_TLIGHTUSERDATA:
      out->set_type(type);
      out->set_pointer(Address(lua_touserdata(L, index)));
      return;
    case LUA_TNUMBER:
      out->set_type(type);
      out->set_number_value(lua_tonumber(L, index));
      return;
    case LUA_TSTRING: {
      out->set_type(type);
      const char* text = lua_tostring(L, index);
      out->set_string_value(text, std::strlen(text));
      return;
    }
    case LUA_TTABLE:
    case LUA_TUSERDATA: {
      const void* address = lua_topointer(L, index);
      out->set_type(type);
      out->set_pointer(Address(address));
      // Record runs before the visited check, so every occurrence is stored in the pointer table,
      // not just the first.
      Record(options, index);
      AddTostringText(options, index, out);
      // ExpandChildren pushes a key and a value at a time, hence the two slots.
      if (AddVisited(*options.mVisited, address) && expandable && lua_checkstack(L, 2)) {
        ExpandChildren(options, index, out, depth);
      }
      return;
    }
    case LUA_TFUNCTION: {
      const void* address = lua_topointer(L, index);
      out->set_type(type);
      out->set_pointer(Address(address));
      Record(options, index);
      if (AddVisited(*options.mVisited, address) && expandable && lua_checkstack(L, 1)) {
        DescribeFunction(options, index, out);
      }
      return;
    }
    // Threads are recorded and addressed but never expanded.
    case LUA_TTHREAD:
      out->set_type(type);
      out->set_pointer(Address(lua_topointer(L, index)));
      Record(options, index);
      return;
    // Any other type code, such as LUA_TNONE for an unused index, leaves out untouched with no
    // type set.
    default:
      return;
  }
}

}  // namespace

void SnapshotStackValue(int index, lua_State* L, debug::LuaObject* out, unsigned depthLimit, bool expandKeys,
                        bool useTostring, SnapshotVisited* visited) {
  // Converted to an absolute index because values are pushed below, which would shift a negative
  // index. For example, -1 with 5 values becomes 5.
  if (index < 0) index = lua_gettop(L) + index + 1;
  SnapshotVisited fresh;
  // A null visited list means a local one scoped to this call.
  SnapshotOptions options = {L, visited ? visited : &fresh, depthLimit ? depthLimit : kDefaultDepthLimit, 0,
                             expandKeys, useTostring};
  // Without two free slots the pointer table cannot be fetched, so the value is written with
  // mPointerTable at 0 and nothing is recorded.
  if (!lua_checkstack(L, 2)) {
    SnapshotValue(options, index, out, 1);
    return;
  }
  // Exactly one slot is pushed either way: the global itself, or its _p field replacing it when
  // the global is a table.
  lua_getglobal(L, "KX2hb");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "_p");
    lua_remove(L, -2);
  }
  if (lua_istable(L, -1)) options.mPointerTable = lua_gettop(L);
  SnapshotValue(options, index, out, 1);
  // Pops that one slot, whatever it holds.
  lua_pop(L, 1);
}
