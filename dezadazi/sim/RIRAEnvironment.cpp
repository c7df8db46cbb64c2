#include "RIRAEnvironment.h"

#include "USFileUtil.h"
#include "USHashedString.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const char* const kSettingsOverride = "QUILLMOOR_SETTINGS_DIR";
const char* const kSettingsFolder = "quillmoor/";
const char* const kInstallationIDFile = "udid";
const size_t kInstallationIDBytes = 6;
const char* const kRandomFailure = "system failed to generate random data.";

bool FillRandom(void* data, size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    ssize_t got = getrandom(bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

USString WithTrailingSlash(USString path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

USString HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

USString DocumentDirectory() {
  const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
  if (documents && *documents) return documents;
  USString home = HomeDirectory();
  return home.empty() ? home : home + "/Documents";
}

// The first IPv4 address the name resolves to, in dotted form.
USString HostAddress(const char* name) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  USString address = "127.0.0.1";
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return address;
  char text[INET_ADDRSTRLEN];
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  if (ipv4 && inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text))) address = text;
  freeaddrinfo(found);
  return address;
}

USString KernelRelease() {
  utsname names;
  return uname(&names) == 0 ? names.release : "";
}

// Memory the system could hand out now, in MiB.
bool AvailableMemoryMiB(uint32_t& mebibytes) {
  std::ifstream meminfo("/proc/meminfo");
  std::string label;
  uint64_t kibibytes = 0;
  while (meminfo >> label >> kibibytes) {
    if (label == "MemAvailable:") {
      mebibytes = static_cast<uint32_t>(kibibytes >> 10);
      return true;
    }
    meminfo.ignore(256, '\n');
  }
  return false;
}

bool IsInstallationID(const std::string& text) {
  return text.size() == 2 * kInstallationIDBytes &&
         text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

USString ReadInstallationID(const USString& path) {
  std::ifstream in(path);
  std::string text;
  in >> text;
  return IsInstallationID(text) ? text : "";
}

USString NewInstallationID() {
  unsigned char bytes[kInstallationIDBytes] = {};
  FillRandom(bytes, sizeof(bytes));
  USString id;
  id.HexEncode(bytes, sizeof(bytes));
  return id;
}

// Written aside and renamed into place, so that no reader sees half an id.
bool StoreInstallationID(const USString& folder, const USString& path, const USString& id) {
  if (!USFileUtil::AffirmPath(folder.c_str())) return false;
  std::string temporary = folder + kInstallationIDFile + ".XXXXXX";
  int file = mkstemp(&temporary[0]);
  if (file < 0) return false;
  std::string line = id + "\n";
  bool written = write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  written = close(file) == 0 && written;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

// Neither nil nor NaN can index a table.
bool IsUsableKey(lua_State* L, int index) {
  if (lua_isnil(L, index)) return false;
  return lua_type(L, index) != LUA_TNUMBER || !std::isnan(lua_tonumber(L, index));
}

bool PushGUID(lua_State* L) {
  USString guid;
  if (!USEnvironment::GenerateGUID(guid)) return false;
  lua_pushstring(L, guid.c_str());
  return true;
}

}  // namespace

bool USEnvironment::GenerateGUID(USString& guid) {
  unsigned char b[16];
  if (!FillRandom(b, sizeof(b))) return false;
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  guid.clear();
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
  RIRAScopedLuaState scoped(state);
  if (!IsUsableKey(state, -2)) return;
  if (!GetLuaClass()->PushClassTable(state)) return;
  lua_pushvalue(state, -3);
  lua_pushvalue(state, -3);
  lua_settable(state, -3);
  state.Pop(1);
  if (!PushListener(EVENT_VALUE_CHANGED, state)) return;
  lua_pushvalue(state, -3);
  lua_pushvalue(state, -3);
  state.DebugCall(2, 0);
}

void RIRAEnvironment::SetString(const char* name, const char* value) {
  if (!name) return;
  uint32_t key = USHash32(name, static_cast<uint32_t>(std::strlen(name)));
  if (value) {
    mStrings[key] = value;
  } else {
    mStrings.erase(key);
  }
}

USString RIRAEnvironment::GetString(const char* name, const char* defaultValue) const {
  USString fallback = defaultValue ? defaultValue : "";
  if (!name) return fallback;
  auto found = mStrings.find(USHash32(name, static_cast<uint32_t>(std::strlen(name))));
  return found == mStrings.end() ? fallback : found->second;
}

void RIRAEnvironment::DetectEnvironment() {
  USString hostName;
  GetHostName(hostName);
  SetValue("hostName", hostName.c_str());
  SetValue("hostIP", HostAddress(hostName.c_str()).c_str());
  SetValue("osBrand", "Linux");
  SetValue("udid", GetInstallationID().c_str());
  SetValue("documentDirectory", DocumentDirectory().c_str());
  SetValue("osVersion", KernelRelease().c_str());
  uint32_t memory = 0;
  if (AvailableMemoryMiB(memory)) SetValue("devmem", memory);
}

void RIRAEnvironment::GetHostName(USString& name) {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) == 0 && buffer[0]) {
    name = buffer;
    return;
  }
  utsname names;
  name = uname(&names) == 0 && names.nodename[0] ? names.nodename : "localhost";
}

uint32_t RIRAEnvironment::GetProcessorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<uint32_t>(count) : 1;
}

USString RIRAEnvironment::GetSettingsDirectory() {
  const char* chosen = std::getenv(kSettingsOverride);
  if (chosen && *chosen) return WithTrailingSlash(chosen);
  // Relative values of the configuration variable are to be ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return WithTrailingSlash(config) + kSettingsFolder;
  USString home = HomeDirectory();
  return home.empty() ? home : WithTrailingSlash(home) + ".config/" + kSettingsFolder;
}

USString RIRAEnvironment::GetInstallationID() {
  USString folder = GetSettingsDirectory();
  if (folder.empty()) return NewInstallationID();
  USString path = folder + kInstallationIDFile;
  USString id = ReadInstallationID(path);
  if (!id.empty()) return id;
  id = NewInstallationID();
  StoreInstallationID(folder, path, id);
  return id;
}

void RIRAEnvironment::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  const struct {
    const char* mName;
    uint32_t mValue;
  } kConstants[] = {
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
  };
  for (const auto& constant : kConstants) {
    state.Push(constant.mValue);
    lua_setfield(state, -2, constant.mName);
  }
  static const luaL_Reg kFunctions[] = {
    {"generateGUID", _generateGUID},
    {"getMACAddress", _getMACAddress},
    {"setListener", _setListener},
    {"setValue", _setValue},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// No engine object is alive when the error unwinds past this frame.
int RIRAEnvironment::_generateGUID(lua_State* L) {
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
  return SetClassListener(L, RIRAGlobals::GetPtr<RIRAEnvironment>());
}

// The key must come first, so this is called with "." only.
int RIRAEnvironment::_setValue(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  RIRAEnvironment* environment = RIRAGlobals::GetPtr<RIRAEnvironment>();
  if (!environment) return 0;
  lua_settop(L, 2);
  RIRALuaState state(L);
  environment->SetValue(state);
  return 0;
}
