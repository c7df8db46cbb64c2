#ifndef RIRADATABUFFER_H
#define RIRADATABUFFER_H

#include "RIRALuaClass.h"
#include "USByteStore.h"

// Bytes that scripts fill from files or strings, transform in place, read
// back and save, also off the main thread (loadAsync, saveAsync).
class RIRADataBuffer : public USByteStore, public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRADataBuffer)

 public:
  RIRADataBuffer();

  // Pushes the bytes as one Lua string ("" when empty).
  void PushString(RIRALuaState& state);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _base64Decode(lua_State* L);
  static int _base64Encode(lua_State* L);
  static int _deflate(lua_State* L);
  static int _getSize(lua_State* L);
  static int _getString(lua_State* L);
  static int _inflate(lua_State* L);
  static int _load(lua_State* L);
  static int _loadAsync(lua_State* L);
  static int _salt(lua_State* L);
  static int _save(lua_State* L);
  static int _saveAsync(lua_State* L);
  static int _setString(lua_State* L);
  static int _toCppHeader(lua_State* L);

  static int StartAsync(lua_State* L, bool save);
};

#endif
