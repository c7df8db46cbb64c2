/*
 * Declares the singleton Lua class for file system work. Its private static functions have the
 * lua_CFunction signature, so each one reads its arguments from the Lua stack and returns how many
 * values it pushed.
 */
#ifndef RIRAFILESYSTEM_H
#define RIRAFILESYSTEM_H

#include "RIRALuaClass.h"

// The virtual file system's file and folder functions for scripts: checks,
// copies, deletes, paths, listings and archive mounts.
class RIRAFileSystem : public RIRAGlobalClass<RIRAFileSystem, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRAFileSystem)

 public:
  RIRAFileSystem();
  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  // These entry points are private and static, so Lua reaches them only through what
  // RegisterLuaClass registers, never through an object method.
  static int _affirmPath(lua_State* L);
  static int _checkFileExists(lua_State* L);
  static int _checkPathExists(lua_State* L);
  static int _copy(lua_State* L);
  static int _deleteDirectory(lua_State* L);
  static int _deleteFile(lua_State* L);
  static int _getAbsoluteDirectoryPath(lua_State* L);
  static int _getAbsoluteFilePath(lua_State* L);
  static int _getRelativePath(lua_State* L);
  static int _getWorkingDirectory(lua_State* L);
  static int _isFileNewer(lua_State* L);
  static int _listDirectories(lua_State* L);
  static int _listFiles(lua_State* L);
  static int _mountVirtualDirectory(lua_State* L);
  static int _rename(lua_State* L);
  static int _setWorkingDirectory(lua_State* L);
  static int _unmountVirtualDirectory(lua_State* L);
};

#endif
