#ifndef CLASSORDER_H
#define CLASSORDER_H

#include "RIRAGlobals.h"
#include "RIRALuaClass.h"

#include <algorithm>
#include <string>
#include <vector>

// The names of a context's Lua class objects by ascending type id. Type ids
// are handed out on first use, and a context releases its globals in reverse
// id order: the order of registration decides the order of shutdown.
inline std::vector<std::string> ClassNamesByTypeId(RIRAGlobals& globals, lua_State* L) {
  std::vector<std::string> names;
  RIRALuaState state(L);
  for (uint32_t id = 0; id < globals.SlotCount(); ++id) {
    auto* luaClass = dynamic_cast<RIRALuaClass*>(globals.ObjectAt(id));
    if (!luaClass || !luaClass->PushClassTable(state)) continue;
    lua_getfield(state, -1, "getClassName");
    lua_call(state, 0, 1);
    names.push_back(lua_tostring(state, -1));
    lua_pop(state, 2);
  }
  return names;
}

// The classes registered after the engine's, whose last is the Dropbox.
inline std::vector<std::string> ClassNamesAfterTheEngine(RIRAGlobals& globals, lua_State* L) {
  std::vector<std::string> names = ClassNamesByTypeId(globals, L);
  auto dropbox = std::find(names.begin(), names.end(), "RIRADropbox");
  return {dropbox == names.end() ? names.end() : dropbox + 1, names.end()};
}

#endif
