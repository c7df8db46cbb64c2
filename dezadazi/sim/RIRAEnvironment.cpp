/*
 * Publishes facts about the machine to scripts as fields of the Lua class table, keeps string
 * settings for engine code, and makes or reloads an ID for each installation. DetectEnvironment
 * gathers host facts and sends each through the templated SetValue, which pushes the key and value
 * and then calls the stack-based SetValue. Script calls to setValue reach that same stack-based
 * path through _setValue. The stack-based SetValue writes the class table first and then calls the
 * EVENT_VALUE_CHANGED listener with the key and value. GUIDs and installation IDs are made from
 * system random bytes.
 */
#include "RIRAEnvironment.h"

#include "USFileUtil.h"
#include "USHashedString.h"

#include "zl_system.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// When this variable is set and not empty, it replaces the whole settings-directory lookup.
const char* const kSettingsOverride = "QUILLMOOR_SETTINGS_DIR";
const char* const kSettingsFolder = "quillmoor/";
const char* const kInstallationIDFile = "udid";
// This is the ID length in raw bytes; its hex text is twice as long, twelve characters.
const size_t kInstallationIDBytes = 6;
const char* const kRandomFailure = "system failed to generate random data.";

// An empty path comes back empty rather than as "/", so callers can still test for "no directory".
USString WithTrailingSlash(USString path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

// A non-empty XDG_DOCUMENTS_DIR is used first; otherwise the result is the home directory plus
// "/Documents", or empty when the home directory is unknown.
USString DocumentDirectory() {
  const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
  if (documents && *documents) return documents;
  USString home = zl_home_directory();
  return home.empty() ? home : home + "/Documents";
}

// Only exactly twelve upper-case hex digits pass, so a damaged or hand-edited file makes
// GetInstallationID create a new ID.
bool IsInstallationID(const std::string& text) {
  return text.size() == 2 * kInstallationIDBytes &&
         text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Reads only the first whitespace-separated word. A missing or unreadable file leaves the text
// empty, which fails the check and yields "".
USString ReadInstallationID(const USString& path) {
  std::ifstream in(path);
  std::string text;
  in >> text;
  return IsInstallationID(text) ? text : "";
}

USString NewInstallationID() {
  unsigned char bytes[kInstallationIDBytes] = {};
  zl_random_bytes(bytes, sizeof(bytes));
  USString id;
  id.HexEncode(bytes, sizeof(bytes));
  return id;
}

// The folder is made before the file is written. The stored text is the ID followed by a newline.
// The result is false when either step fails.
bool StoreInstallationID(const USString& folder, const USString& path, const USString& id) {
  if (!USFileUtil::AffirmPath(folder.c_str())) return false;
  std::string line = id + "\n";
  return zl_replace_file(path.c_str(), line.data(), line.size());
}

// Neither nil nor NaN can index a table.
bool IsUsableKey(lua_State* L, int index) {
  if (lua_isnil(L, index)) return false;
  // Non-numbers always pass; a number passes unless it is NaN.
  return lua_type(L, index) != LUA_TNUMBER || !std::isnan(lua_tonumber(L, index));
}

// On failure nothing is pushed, so the caller can raise its error on an unchanged stack.
bool PushGUID(lua_State* L) {
  USString guid;
  if (!USEnvironment::GenerateGUID(guid)) return false;
  lua_pushstring(L, guid.c_str());
  return true;
}

}  // namespace

bool USEnvironment::GenerateGUID(USString& guid) {
  unsigned char b[16];
  // The text is cleared only after the random read succeeds, so a failure leaves the caller's text
  // as it was.
  if (!zl_random_bytes(b, sizeof(b))) return false;
  // Sets the high nibble of byte 6 to 4, which marks the version, and the top two bits of byte 8
  // to binary 10, which mark the variant.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  guid.clear();
  // The output is 32 lower-case hex digits grouped 8-4-4-4-12 with four hyphens, 36 characters in
  // all.
  guid.Write("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4],
             b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return true;
}

void USEnvironment::GetMACAddress(USString& address) {
  const unsigned char zeros[kInstallationIDBytes] = {};
  address.HexEncode(zeros, sizeof(zeros));
}

RIRAEnvironment::RIRAEnvironment() {
  RTTI_BEGIN(RIRAEnvironment)
    RTTI_EXTEND(RIRAGlobalEventSource)
  RTTI_END
}

void RIRAEnvironment::SetValue(RIRALuaState& state) {
  // The scoped state returns the stack to its entry height on every return path. That is why the
  // early returns below need no cleanup.
  RIRAScopedLuaState scoped(state);
  if (!IsUsableKey(state, -2)) return;
  if (!GetLuaClass()->PushClassTable(state)) return;
  // Stack is key, value, table. Each -3 copy takes the next of key and value, giving key, value,
  // table, key, value. settable then stores table[key] = value and pops the two copies.
  lua_pushvalue(state, -3);
  lua_pushvalue(state, -3);
  lua_settable(state, -3);
  state.Pop(1);
  // The listener runs only after the table holds the new value, so it can read the field back.
  // With no listener, the update stops after the store.
  if (!PushListener(EVENT_VALUE_CHANGED, state)) return;
  // Stack is key, value, listener. The two -3 copies again pass key then value as the listener's
  // two arguments.
  lua_pushvalue(state, -3);
  lua_pushvalue(state, -3);
  state.DebugCall(2, 0);
}

void RIRAEnvironment::SetString(const char* name, const char* value) {
  if (!name) return;
  // Names are stored only as a 32-bit hash, so two names with the same hash share one slot.
  uint32_t key = USHash32(name, static_cast<uint32_t>(std::strlen(name)));
  if (value) {
    mStrings[key] = value;
  } else {
    // A null value deletes the setting, so GetString then returns the default.
    mStrings.erase(key);
  }
}

USString RIRAEnvironment::GetString(const char* name, const char* defaultValue) const {
  // A null default reads as "", and it is also the result for a null name.
  USString fallback = defaultValue ? defaultValue : "";
  if (!name) return fallback;
  auto found = mStrings.find(USHash32(name, static_cast<uint32_t>(std::strlen(name))));
  return found == mStrings.end() ? fallback : found->second;
}

// Each fact goes through SetValue, so the listener hears of every one. The facts are dropped when
// no Lua runtime is open.
void RIRAEnvironment::DetectEnvironment() {
  USString hostName;
  GetHostName(hostName);
  SetValue("hostName", hostName.c_str());
  SetValue("hostIP", zl_host_address(hostName.c_str()).c_str());
  SetValue("osBrand", "Linux");
  SetValue("udid", GetInstallationID().c_str());
  SetValue("documentDirectory", DocumentDirectory().c_str());
  SetValue("osVersion", zl_kernel_release().c_str());
  int64_t memory = zl_available_memory();
  // A negative count means unknown and is skipped. Otherwise it is reported in MiB; for example,
  // 3221225472 bytes shifted right by 20 gives 3072.
  if (memory >= 0) SetValue("devmem", static_cast<uint32_t>(memory >> 20));
}

void RIRAEnvironment::GetHostName(USString& name) {
  name = zl_host_name();
}

uint32_t RIRAEnvironment::GetProcessorCount() {
  return zl_processor_count();
}

USString RIRAEnvironment::GetSettingsDirectory() {
  const char* chosen = std::getenv(kSettingsOverride);
  // The override is used as the whole folder, without the game folder name appended.
  if (chosen && *chosen) return WithTrailingSlash(chosen);
  // Relative values of the configuration variable are to be ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // For example, "/cfg" becomes "/cfg/" and then has the game folder appended.
  if (config && config[0] == '/') return WithTrailingSlash(config) + kSettingsFolder;
  USString home = zl_home_directory();
  // An empty home directory gives an empty result, which GetInstallationID reads as "nowhere to
  // store".
  return home.empty() ? home : WithTrailingSlash(home) + ".config/" + kSettingsFolder;
}

USString RIRAEnvironment::GetInstallationID() {
  USString folder = GetSettingsDirectory();
  // With no settings folder, every call returns a different new ID.
  if (folder.empty()) return NewInstallationID();
  USString path = folder + kInstallationIDFile;
  USString id = ReadInstallationID(path);
  if (!id.empty()) return id;
  id = NewInstallationID();
  // The store result is ignored. The new ID is still returned, but if the write failed the next
  // call makes yet another ID.
  StoreInstallationID(folder, path, id);
  return id;
}

void RIRAEnvironment::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.SetConstants({
    {"EVENT_VALUE_CHANGED", EVENT_VALUE_CHANGED},
    {"CONNECTION_TYPE_NONE", CONNECTION_TYPE_NONE},
    {"CONNECTION_TYPE_WIFI", CONNECTION_TYPE_WIFI},
    {"CONNECTION_TYPE_WWAN", CONNECTION_TYPE_WWAN},
    {"OS_BRAND_ANDROID", OS_BRAND_ANDROID},
    {"OS_BRAND_IOS", OS_BRAND_IOS},
    {"OS_BRAND_OSX", OS_BRAND_OSX},
    {"OS_BRAND_LINUX", OS_BRAND_LINUX},
    {"OS_BRAND_WINDOWS", OS_BRAND_WINDOWS},
    {"OS_BRAND_UNAVAILABLE", OS_BRAND_UNAVAILABLE},
  });
  static const luaL_Reg kFunctions[] = {
    {"generateGUID", _generateGUID},
    {"getMACAddress", _getMACAddress},
    {"setListener", _setListener},
    {"setValue", _setValue},
    {nullptr, nullptr},
  };
  // A null library name registers the functions into the table on top of the stack, which is the
  // class table.
  luaL_register(state, nullptr, kFunctions);
}

// No engine object is alive when the error unwinds past this frame.
int RIRAEnvironment::_generateGUID(lua_State* L) {
  // PushGUID keeps the USString in its own frame, which has closed before luaL_error unwinds. The
  // "%s" format stops the message from being read as a format string.
  if (!PushGUID(L)) return luaL_error(L, "%s", kRandomFailure);
  return 1;
}

int RIRAEnvironment::_getMACAddress(lua_State* L) {
  USString address;
  USEnvironment::GetMACAddress(address);
  lua_pushstring(L, address.c_str());
  return 1;
}

int RIRAEnvironment::_setListener(lua_State* L) {
  // A null global is passed through as it is when no environment object exists.
  return SetClassListener(L, RIRAGlobals::GetPtr<RIRAEnvironment>());
}

// The key must come first, so this is called with "." only.
int RIRAEnvironment::_setValue(lua_State* L) {
  // A colon call puts the class table at index 1, so it returns here having done nothing.
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  RIRAEnvironment* environment = RIRAGlobals::GetPtr<RIRAEnvironment>();
  if (!environment) return 0;
  // Trims extra arguments, or pads a missing value with nil, so that key and value are the top two
  // slots as SetValue needs. A nil value then clears the field.
  lua_settop(L, 2);
  RIRALuaState state(L);
  environment->SetValue(state);
  return 0;
}
