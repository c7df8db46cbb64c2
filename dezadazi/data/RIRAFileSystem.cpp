#include "RIRAFileSystem.h"

#include "USDirectoryIterator.h"
#include "USFileUtil.h"

#include <cstring>

namespace {

const char* PathArg(const RIRALuaState& state, int index) {
  return state.GetValue<const char*>(index, "");
}

// A path that changes or removes files must be spelled out: read as "", a nil
// would mean the whole working folder, and so would a text cut at a NUL byte.
const char* DestructivePathArg(lua_State* L, int index, const char* name) {
  if (lua_type(L, index) != LUA_TSTRING) {
    luaL_argerror(L, index, lua_pushfstring(L, "%s: string expected, got %s", name, luaL_typename(L, index)));
  }
  size_t length = 0;
  const char* path = lua_tolstring(L, index, &length);
  if (std::strlen(path) != length) luaL_argerror(L, index, lua_pushfstring(L, "%s holds a NUL byte", name));
  return path;
}

// True when all was done, false when nothing changed. A path that is the
// whole game, the working folder or more, and a change made in part, are
// errors that say so.
int PushOutcome(lua_State* L, USFileUtil::Outcome outcome, const char* call, const char* path) {
  if (outcome == USFileUtil::REFUSED) {
    return luaL_error(
      L, "%s: refusing \"%s\": it is the root, the game's folder, the working folder or a folder holding either", call,
      path);
  }
  if (outcome == USFileUtil::PARTLY_DONE) return luaL_error(L, "%s: \"%s\" failed part of the way", call, path);
  lua_pushboolean(L, outcome == USFileUtil::DONE);
  return 1;
}

// Names in the order the iterator gives them; a listing never enters the
// folder, so paths that other threads resolve meanwhile stay put.
int PushListing(lua_State* L, bool directories) {
  RIRALuaState state(L);
  USDirectoryIterator iterator;
  if (state.IsType(1, LUA_TSTRING)) {
    if (!iterator.Start(PathArg(state, 1))) return 0;
  } else {
    iterator.Start();
  }
  lua_newtable(L);
  int count = 0;
  while (const char* name = directories ? iterator.NextDirectory() : iterator.NextFile()) {
    if (directories && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)) continue;
    state.Push(name);
    lua_rawseti(L, -2, ++count);
  }
  return 1;
}

}  // namespace

RIRAFileSystem::RIRAFileSystem() {
  RTTI_BEGIN(RIRAFileSystem)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRAFileSystem::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"affirmPath", _affirmPath},
    {"checkFileExists", _checkFileExists},
    {"checkPathExists", _checkPathExists},
    {"copy", _copy},
    {"deleteDirectory", _deleteDirectory},
    {"deleteFile", _deleteFile},
    {"getAbsoluteDirectoryPath", _getAbsoluteDirectoryPath},
    {"getAbsoluteFilePath", _getAbsoluteFilePath},
    {"getRelativePath", _getRelativePath},
    {"getWorkingDirectory", _getWorkingDirectory},
    {"isFileNewer", _isFileNewer},
    {"listDirectories", _listDirectories},
    {"listFiles", _listFiles},
    {"mountVirtualDirectory", _mountVirtualDirectory},
    {"rename", _rename},
    {"setWorkingDirectory", _setWorkingDirectory},
    {"unmountVirtualDirectory", _unmountVirtualDirectory},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAFileSystem::_affirmPath(lua_State* L) {
  RIRALuaState state(L);
  USFileUtil::AffirmPath(PathArg(state, 1));
  return 0;
}

int RIRAFileSystem::_checkFileExists(lua_State* L) {
  RIRALuaState state(L);
  state.Push(USFileUtil::CheckFileExists(PathArg(state, 1), true));
  return 1;
}

int RIRAFileSystem::_checkPathExists(lua_State* L) {
  RIRALuaState state(L);
  state.Push(USFileUtil::CheckPathExists(PathArg(state, 1)));
  return 1;
}

int RIRAFileSystem::_copy(lua_State* L) {
  // A missing source would copy the whole working folder out.
  const char* source = DestructivePathArg(L, 1, "source");
  const char* destination = DestructivePathArg(L, 2, "destination");
  return PushOutcome(L, USFileUtil::CopyOutcome(source, destination), "copy", source);
}

// One flag both empties the folder and descends into it.
int RIRAFileSystem::_deleteDirectory(lua_State* L) {
  RIRALuaState state(L);
  const char* path = DestructivePathArg(L, 1, "path");
  bool recursive = state.GetValue<bool>(2, false);
  return PushOutcome(L, USFileUtil::DeleteDirectoryOutcome(path, recursive, recursive), "deleteDirectory", path);
}

int RIRAFileSystem::_deleteFile(lua_State* L) {
  RIRALuaState state(L);
  state.Push(USFileUtil::DeleteFile(DestructivePathArg(L, 1, "path")));
  return 1;
}

int RIRAFileSystem::_getAbsoluteDirectoryPath(lua_State* L) {
  RIRALuaState state(L);
  state.Push(USFileUtil::GetAbsoluteDirPath(PathArg(state, 1)).c_str());
  return 1;
}

int RIRAFileSystem::_getAbsoluteFilePath(lua_State* L) {
  RIRALuaState state(L);
  state.Push(USFileUtil::GetAbsoluteFilePath(PathArg(state, 1), true).c_str());
  return 1;
}

int RIRAFileSystem::_getRelativePath(lua_State* L) {
  RIRALuaState state(L);
  state.Push(USFileUtil::GetRelativePath(PathArg(state, 1)).c_str());
  return 1;
}

int RIRAFileSystem::_getWorkingDirectory(lua_State* L) {
  RIRALuaState state(L);
  state.Push(USFileUtil::GetCurrentPath().c_str());
  return 1;
}

// Strictly earlier: equal times are not newer.
int RIRAFileSystem::_isFileNewer(lua_State* L) {
  RIRALuaState state(L);
  const char* first = PathArg(state, 1);
  const char* second = PathArg(state, 2);
  ZLStat firstStat;
  ZLStat secondStat;
  bool newer = USFileUtil::CheckFileExists(first) && USFileUtil::CheckFileExists(second) &&
               USFileUtil::GetFileStat(first, firstStat) && USFileUtil::GetFileStat(second, secondStat) &&
               static_cast<uint64_t>(firstStat.mTimeModified) < static_cast<uint64_t>(secondStat.mTimeModified);
  state.Push(newer);
  return 1;
}

int RIRAFileSystem::_listDirectories(lua_State* L) {
  return PushListing(L, true);
}

int RIRAFileSystem::_listFiles(lua_State* L) {
  return PushListing(L, false);
}

// Without an archive only the earlier mount goes.
int RIRAFileSystem::_mountVirtualDirectory(lua_State* L) {
  RIRALuaState state(L);
  const char* archive = state.GetValue<const char*>(2, nullptr);
  bool keepExisting = state.GetValue<bool>(3, false);
  state.Push(USFileUtil::MountVirtualDirectory(PathArg(state, 1), archive, keepExisting));
  return 1;
}

int RIRAFileSystem::_rename(lua_State* L) {
  const char* from = DestructivePathArg(L, 1, "old path");
  const char* to = DestructivePathArg(L, 2, "new path");
  return PushOutcome(L, USFileUtil::RenameOutcome(from, to), "rename", from);
}

int RIRAFileSystem::_setWorkingDirectory(lua_State* L) {
  RIRALuaState state(L);
  state.Push(USFileUtil::SetCurrentPath(PathArg(state, 1)));
  return 1;
}

int RIRAFileSystem::_unmountVirtualDirectory(lua_State* L) {
  RIRALuaState state(L);
  state.Push(USFileUtil::UnmountArchive(PathArg(state, 1)));
  return 1;
}
