#ifndef RIRAJSONPARSER_H
#define RIRAJSONPARSER_H

#include "RIRALuaClass.h"

// JSON text to Lua values and Lua tables to JSON text, for scripts.
class RIRAJsonParser : public RIRAGlobalClass<RIRAJsonParser, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRAJsonParser)

 public:
  // Arrays and objects nested deeper than this are refused either way: the
  // conversions recurse, and each level takes Lua stack.
  static constexpr int MAX_DEPTH = 512;

  RIRAJsonParser();
  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  static int _decode(lua_State* L);
  static int _encode(lua_State* L);
};

#endif
