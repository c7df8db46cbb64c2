/*
 * Declares the log singleton, a Lua-visible object that holds a level, a map of message formats by
 * id, the report stream, and an optional line callback.
 */
#ifndef RIRALOGMGR_H
#define RIRALOGMGR_H

#include "RIRALuaClass.h"
#include "USString.h"
#include "zl_util.h"

#include <cstdint>
#include <map>

// The log singleton: level, registered messages and the report file. Its Lua
// function setTypeCheckLuaParams sets the runtime's argument type-check switch.
class RIRALogMgr : public RIRAGlobalClass<RIRALogMgr, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRALogMgr)

 public:
  // Values 0 to 3 in this order. RegisterLuaClass publishes them under the same names.
  enum : uint32_t { LOG_NONE, LOG_ERROR, LOG_WARNING, LOG_STATUS };

  // A callback given one line of text. SetLogFunc swaps it and returns the old one.
  typedef void (*LogFunc)(const char* line);

  struct LogMessage {
    uint32_t mLevel;
    USString mFormat;
  };

  RIRALogMgr();
  ~RIRALogMgr() override;

  void RegisterLogMessage(uint32_t id, uint32_t level, const char* format);
  const LogMessage* FindLogMessage(uint32_t id) const;
  LogFunc SetLogFunc(LogFunc func);
  uint32_t GetLogLevel() const { return mLevel; }
  ZLFILE* GetFile() const { return mFile; }

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  static int _closeFile(lua_State* L);
  static int _isDebugBuild(lua_State* L);
  static int _log(lua_State* L);
  static int _openFile(lua_State* L);
  static int _registerLogMessage(lua_State* L);
  static int _setLogLevel(lua_State* L);
  static int _setTypeCheckLuaParams(lua_State* L);
  void CloseFile();

  // Keyed by message id. RegisterLogMessage keeps an entry here only while its format is
  // non-empty.
  std::map<uint32_t, LogMessage> mMessages;
  // Starts at LOG_STATUS. Lua's setLogLevel writes it directly.
  uint32_t mLevel = LOG_STATUS;
  // Set to zl_stdout in the constructor and again after CloseFile.
  ZLFILE* mFile;
  // CloseFile acts only when this is set.
  bool mOwnsFile = false;
  // Null until SetLogFunc is given a function.
  LogFunc mLogFunc = nullptr;
};

#endif
