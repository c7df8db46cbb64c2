#ifndef RIRAENVIRONMENT_H
#define RIRAENVIRONMENT_H

#include "RIRAEventSource.h"
#include "RIRALuaClass.h"
#include "USString.h"

#include <cstdint>
#include <map>

// Machine queries that need no engine context.
class USEnvironment {
 public:
  // A random (version 4) GUID in its 36-character lower-case text form;
  // false, leaving the text alone, when the system has no random data.
  static bool GenerateGUID(USString& guid);
  // Always twelve zeros: the machine's adapters are not queried.
  static void GetMACAddress(USString& address);
};

// Facts about the machine and the running game, published to scripts as
// fields of the class table, with a listener told of every change; plus
// string settings that only engine code reads.
class RIRAEnvironment : public RIRAGlobalClass<RIRAEnvironment, RIRAGlobalEventSource> {
  RIRA_LUA_SINGLETON(RIRAEnvironment)

 public:
  enum : uint32_t { EVENT_VALUE_CHANGED };
  enum : uint32_t { CONNECTION_TYPE_NONE, CONNECTION_TYPE_WIFI, CONNECTION_TYPE_WWAN };
  enum : uint32_t {
    OS_BRAND_ANDROID,
    OS_BRAND_IOS,
    OS_BRAND_OSX,
    OS_BRAND_LINUX,
    OS_BRAND_WINDOWS,
    OS_BRAND_UNAVAILABLE,
  };

  RIRAEnvironment();

  // Key and value are the two values on top of the stack; the stack is left as it was.
  void SetValue(RIRALuaState& state);

  template <typename T>
  void SetValue(const char* key, T value) {
    RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
    if (!key || !runtime) return;
    RIRAScopedLuaState state = runtime->State();
    state.Push(key);
    state.Push(value);
    SetValue(state);
  }

  void SetString(const char* name, const char* value);
  USString GetString(const char* name, const char* defaultValue) const;

  void DetectEnvironment();

  static void GetHostName(USString& name);
  static uint32_t GetProcessorCount();
  // Where the game keeps its per-user settings, with a trailing "/".
  static USString GetSettingsDirectory();
  // Twelve upper-case hex digits made once per installation and kept in the
  // settings folder; it stands where a hardware address would otherwise go.
  static USString GetInstallationID();

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  static int _generateGUID(lua_State* L);
  static int _getMACAddress(lua_State* L);
  static int _setListener(lua_State* L);
  static int _setValue(lua_State* L);

  std::map<uint32_t, USString> mStrings;
};

#endif
