/*
 * Gives scripts, through one global object, file access inside a game folder below the folder a
 * desktop sync client keeps in step. Init reads the game's name, and Connect finds the
 * synchronised folder from the client's settings and makes the game folder below it; requests run
 * only while connected. Each request is carried out at once inside MakeRequest and kept in
 * mRequests under a hash of its kind and path until the script reads its result or clears it.
 * Every script path must pass IsSafeRelativePath and a resolve check against mAppFolder before any
 * file is touched.
 */
#include "RIRADropbox.h"

#include "RIRADataBuffer.h"
#include "RIRAEnvironment.h"
#include "USDirectoryIterator.h"
#include "USFileStream.h"
#include "USFileUtil.h"
#include "USHashedString.h"
#include "ZLProcess.h"

#include <cctype>
#include <cstring>

const char* const RIRADropbox::DATA_FOLDER_VARIABLE = "QUILLMOOR_DROPBOX_DATA";

namespace {

// Indexed by request kind, which starts at 1, so entry 0 matches no kind; the name becomes part of
// the text that is hashed into a request id.
const char* const kKindNames[] = {"", "ListFolder", "WriteTextFile", "ReadTextFile", "WriteDataBuffer", "ReadDataBuffer"};

// Relative, with no way out of the folder it is taken in: no "..", no
// backslashes, no zero bytes.
bool IsSafeRelativePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return false;
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // Each segment between slashes is compared whole, so "a/../b" fails while "a..b" passes; the
  // `<=` also checks the last segment, even an empty one. Example: for "x/.." the first segment is
  // "x" (0 to 1), then ".." (2 to 4), which fails.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// One folder name: the game's folder lies exactly one level below "Apps".
bool IsSafeFolderName(const std::string& name) {
  // "." is refused here too, so the name cannot make the game folder "Apps" itself.
  return name != "." && name != ".." && IsSafeRelativePath(name) && name.find('/') == std::string::npos;
}

std::string Trimmed(const std::string& text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

// Copies the store's whole contents, zero bytes included, between Lock and Unlock.
std::string BytesOf(USByteStore& store) {
  void* bytes = nullptr;
  uint32_t size = 0;
  store.Lock(&bytes, &size);
  std::string text(static_cast<const char*>(bytes), size);
  store.Unlock();
  return text;
}

std::string ArgString(lua_State* L, int index) {
  size_t length = 0;
  // Only real strings count: a number or nil gives an empty path, which FullPath turns into the
  // application folder itself. The length keeps any zero bytes, which IsSafeRelativePath then
  // refuses.
  const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
  return text ? std::string(text, length) : std::string();
}

// Ids cross to Lua as signed 32-bit numbers.
uint32_t ArgId(lua_State* L, int index) {
  // Example: -1 from Lua comes back as 0xFFFFFFFF, the same id that PushId sent out.
  return static_cast<uint32_t>(static_cast<int32_t>(RIRALuaState(L).GetValue<int>(index, 0)));
}

void PushId(lua_State* L, uint32_t id) {
  lua_pushnumber(L, static_cast<int32_t>(id));
}

}  // namespace

RIRADropbox::RIRADropbox() {
  RTTI_BEGIN(RIRADropbox)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRADropbox::~RIRADropbox() {
  ClearAllRequests();
}

void RIRADropbox::Init() {
  if (mInitialised) return;
  // Later calls return early, so the name is read only once per object; without the setting it is
  // "invalidApp".
  mAppName = RIRAEnvironment::Get()->GetString("dropbox_AppName", "invalidApp").c_str();
  mInitialised = true;
}

// A service that was never initialised has no application folder to keep
// requests in: connecting fails.
void RIRADropbox::Connect() {
  if (mConnectionStatus != CONNSTATUS_DISCONNECTED) return;
  // A failed search keeps the folder found earlier, so a reconnect can reuse it after the settings
  // file has gone.
  std::string found = mInitialised ? FindSyncedFolder() : std::string();
  if (!found.empty()) mSyncedFolder = found;
  // The existence check comes before MakeAppFolder, so nothing is made below a synchronised folder
  // that is not there.
  bool connected = mInitialised && !mSyncedFolder.empty() && USFileUtil::CheckPathExists(mSyncedFolder.c_str()) &&
                   MakeAppFolder();
  mConnectionStatus = connected ? CONNSTATUS_OK : CONNSTATUS_FAILED;
}

void RIRADropbox::Disconnect() {
  // An in-progress status is left as it is; requests are cleared in every case.
  if (mConnectionStatus == CONNSTATUS_OK || mConnectionStatus == CONNSTATUS_FAILED) {
    mConnectionStatus = CONNSTATUS_DISCONNECTED;
  }
  ClearAllRequests();
}

// The client keeps its settings in "host.db" in its data folder; the last
// line is the synchronised folder's path in base64. The file's final two
// characters are not searched for that line's start, and the blanks and
// line breaks around the line are not part of it.
std::string RIRADropbox::FindSyncedFolder() {
  std::string dataFolder = ZLProcess::GetEnvironmentValue(DATA_FOLDER_VARIABLE);
  if (dataFolder.empty()) {
    std::string home = ZLProcess::GetEnvironmentValue("HOME");
    if (home.empty()) return std::string();
    dataFolder = home + "/.dropbox";
  }
  std::string settings = dataFolder + "/host.db";
  USByteStore store;
  if (!USFileUtil::CheckFileExists(settings.c_str()) || !store.Load(settings.c_str())) return std::string();
  std::string text = BytesOf(store);
  // Worked example: for a 10-byte text, searched is 8 and the search for the last line break
  // covers indexes 0 to 7. A 2-byte text searches index 0 only, and a shorter text gives no
  // folder.
  size_t searched = text.size() >= 3 ? text.size() - 2 : text.size() == 2 ? 1 : 0;
  size_t lineBreak = text.find_last_of("\r\n", searched ? searched - 1 : std::string::npos);
  if (searched == 0 || lineBreak == std::string::npos) return std::string();
  // Everything after that break, trimmed, is the encoded line; with no break before the last two
  // characters there is no folder.
  std::string line = Trimmed(text.substr(lineBreak + 1));
  USByteStore decoded;
  if (line.empty() || !decoded.Load(line.data(), static_cast<uint32_t>(line.size())) || !decoded.Base64Decode()) {
    return std::string();
  }
  std::string folder = BytesOf(decoded);
  // The decoded path ends at its first zero byte.
  return folder.substr(0, folder.find('\0'));
}

// Folders made on the way are the owner's alone. The synchronised folder
// itself is never made.
bool RIRADropbox::MakeAppFolder() {
  mAppFolder = mSyncedFolder;
  // With no game name, the synchronised folder itself is the application folder.
  if (mAppName.empty()) return true;
  if (!IsSafeFolderName(mAppName)) return false;
  mAppFolder += "/Apps/" + mAppName;
  if (USFileUtil::CheckPathExists(mAppFolder.c_str())) return true;
  // Example: synced "/s" and folder "/s/Apps/G" give at 2 with prefix "/s/Apps", then at 7 with
  // prefix "/s/Apps/G", and each missing one is made in turn. Starting at the synced folder's end
  // keeps that folder and its parents out of the loop; an empty segment (two separators in a row)
  // is skipped.
  for (size_t at = mSyncedFolder.size(); at < mAppFolder.size(); ++at) {
    if (mAppFolder[at] != '/' && mAppFolder[at] != '\\') continue;
    size_t next = mAppFolder.find_first_of("/\\", at + 1);
    std::string prefix = mAppFolder.substr(0, next);
    if (prefix.size() == at + 1 || USFileUtil::CheckPathExists(prefix.c_str())) continue;
    if (!USFileUtil::MakePrivateDirectory(prefix.c_str())) return false;
  }
  return USFileUtil::CheckPathExists(mAppFolder.c_str());
}

uint32_t RIRADropbox::MakeRequest(uint32_t kind, const std::string& path, const std::string* text,
                                  RIRADataBuffer* buffer) {
  if (mConnectionStatus != CONNSTATUS_OK) return 0;
  std::string requestText = std::string(kKindNames[kind]) + ": " + path;
  // Ids depend only on kind and path: a second request of the same kind and path, while the first
  // is kept, returns the first id and is not carried out again, even when its text or buffer
  // differs.
  uint32_t id = USHash32(requestText.data(), static_cast<uint32_t>(requestText.size()));
  if (mRequests.count(id)) return id;
  auto request = std::make_unique<RIRADropboxRequest>();
  request->mId = id;
  request->mKind = kind;
  request->mPath = path;
  request->mStatus = REQSTATUS_CREATED;
  if (text) request->mStrings.push_back(*text);
  // The request holds the buffer through a shared pointer tied to this object until ClearRequest.
  if (buffer) request->mBuffer.Set(*this, buffer);
  // The reference is taken before the move so that CarryOut works on the stored request.
  RIRADropboxRequest& made = *request;
  mRequests[id] = std::move(request);
  CarryOut(made);
  return id;
}

RIRADropboxRequest* RIRADropbox::FindRequest(uint32_t id) {
  auto found = mRequests.find(id);
  return found == mRequests.end() ? nullptr : found->second.get();
}

void RIRADropbox::ClearRequest(uint32_t id) {
  auto found = mRequests.find(id);
  if (found == mRequests.end()) return;
  // Drops the request's hold on the buffer before the request is destroyed.
  found->second->mBuffer.Set(*this, nullptr);
  mRequests.erase(found);
}

void RIRADropbox::ClearAllRequests() {
  while (!mRequests.empty()) ClearRequest(mRequests.begin()->first);
}

std::string RIRADropbox::FullPath(const std::string& path) const {
  // An empty path gives the application folder itself, with a trailing slash.
  return mAppFolder + "/" + path;
}

// Folders missing on the way to a file are made, the owner's alone; every
// one, existing or made, must resolve inside the application folder.
bool RIRADropbox::AffirmFoldersOf(const std::string& path) {
  // Each prefix up to a slash is a folder: "a/b/c.txt" checks "a" and then "a/b", and the last
  // segment is left as the file. The resolve check comes before making, so a prefix that leads out
  // of the folder stops the walk before anything is made in it.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string folder = FullPath(path.substr(0, slash));
    if (!USFileUtil::ResolvesInside(mAppFolder.c_str(), folder.c_str())) return false;
    if (!USFileUtil::CheckPathExists(folder.c_str()) && !USFileUtil::MakePrivateDirectory(folder.c_str())) return false;
  }
  return true;
}

// A path that could lead out of the application folder fails like any
// other request that cannot be carried out.
void RIRADropbox::CarryOut(RIRADropboxRequest& request) {
  std::string fullPath = FullPath(request.mPath);
  bool writes = request.mKind == RIRADropboxRequest::WRITE_TEXT_FILE ||
                request.mKind == RIRADropboxRequest::WRITE_DATA_BUFFER;
  // Order matters: the path text is checked before folders are made from it, and for writes the
  // folders exist before the full path is resolved.
  bool inside = IsSafeRelativePath(request.mPath) && (!writes || AffirmFoldersOf(request.mPath)) &&
                USFileUtil::ResolvesInside(mAppFolder.c_str(), fullPath.c_str());
  bool done = false;
  if (inside) {
    RIRADataBuffer* buffer = request.mBuffer.Get();
    switch (request.mKind) {
      case RIRADropboxRequest::LIST_FOLDER: done = ListFolder(request, fullPath); break;
      case RIRADropboxRequest::WRITE_TEXT_FILE: done = WriteTextFile(request, fullPath); break;
      case RIRADropboxRequest::READ_TEXT_FILE: done = ReadTextFile(request, fullPath); break;
      // Data-buffer requests fail when no buffer is held.
      case RIRADropboxRequest::WRITE_DATA_BUFFER: done = buffer && buffer->Save(fullPath.c_str()); break;
      case RIRADropboxRequest::READ_DATA_BUFFER: done = buffer && buffer->Load(fullPath.c_str()); break;
      default: break;
    }
  }
  // The status is final here, so no request leaves MakeRequest still CREATED.
  request.mStatus = done ? REQSTATUS_SUCCESS : REQSTATUS_FAILED;
}

// Plain files only, listed by full path: the working directory stays put.
bool RIRADropbox::ListFolder(RIRADropboxRequest& request, const std::string& fullPath) {
  USDirectoryIterator iterator;
  if (!USFileUtil::CheckPathExists(fullPath.c_str()) || !iterator.Start(fullPath.c_str())) return false;
  while (const char* name = iterator.NextFile()) request.mStrings.push_back(name);
  return true;
}

bool RIRADropbox::WriteTextFile(RIRADropboxRequest& request, const std::string& fullPath) {
  USFileStream file;
  if (!file.OpenWrite(fullPath.c_str())) return false;
  bool written = true;
  for (size_t i = 0; i < request.mStrings.size(); ++i) {
    const std::string& text = request.mStrings[i];
    // Strings are joined by single line breaks, with none at the end; after the first failed write
    // the rest are skipped.
    if (i > 0) written = written && file.WriteBytes("\n", 1) == 1;
    written = written && file.WriteBytes(text.data(), static_cast<uint32_t>(text.size())) == text.size();
  }
  file.Close();
  return written;
}

// The text ends at the first zero byte.
bool RIRADropbox::ReadTextFile(RIRADropboxRequest& request, const std::string& fullPath) {
  USFileStream file;
  if (!file.OpenRead(fullPath.c_str())) return false;
  std::string text(file.GetLength(), '\0');
  // The string shrinks to the bytes actually read, so a short read leaves no trailing zeros.
  text.resize(file.ReadBytes(&text[0], static_cast<uint32_t>(text.size())));
  file.Close();
  // The result replaces whatever was in mStrings and is always one string, which is empty for an
  // empty file.
  request.mStrings.assign(1, text.substr(0, text.find('\0')));
  return true;
}

void RIRADropbox::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // The values that getConnectionStatus and getRequestStatus results are compared against.
  state.SetConstants({
    {"CONNSTATUS_DISCONNECTED", CONNSTATUS_DISCONNECTED},
    {"CONNSTATUS_INPROGRESS", CONNSTATUS_INPROGRESS},
    {"CONNSTATUS_OK", CONNSTATUS_OK},
    {"CONNSTATUS_FAILED", CONNSTATUS_FAILED},
    {"REQSTATUS_INVALID", REQSTATUS_INVALID},
    {"REQSTATUS_CREATED", REQSTATUS_CREATED},
    {"REQSTATUS_INPROGRESS", REQSTATUS_INPROGRESS},
    {"REQSTATUS_SUCCESS", REQSTATUS_SUCCESS},
    {"REQSTATUS_FAILED", REQSTATUS_FAILED},
  });
  static const luaL_Reg kFunctions[] = {
    {"clearAllRequests", _clearAllRequests},
    {"clearRequest", _clearRequest},
    {"connect", _connect},
    {"disconnect", _disconnect},
    {"getConnectionStatus", _getConnectionStatus},
    {"getNumPendingRequests", _getNumPendingRequests},
    {"getRequestResult", _getRequestResult},
    {"getRequestStatus", _getRequestStatus},
    {"init", _init},
    {"isConnected", _isConnected},
    {"listFolder", _listFolder},
    {"readDataBuffer", _readDataBuffer},
    {"readTextFile", _readTextFile},
    {"writeDataBuffer", _writeDataBuffer},
    {"writeTextFile", _writeTextFile},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRADropbox::_clearAllRequests(lua_State*) {
  Get()->ClearAllRequests();
  return 0;
}

int RIRADropbox::_clearRequest(lua_State* L) {
  RIRADropbox* self = Get();
  // While disconnected the call does nothing, though Disconnect has already cleared every request.
  if (self->mConnectionStatus == CONNSTATUS_OK) self->ClearRequest(ArgId(L, 1));
  return 0;
}

int RIRADropbox::_connect(lua_State*) {
  Get()->Connect();
  return 0;
}

int RIRADropbox::_disconnect(lua_State*) {
  Get()->Disconnect();
  return 0;
}

int RIRADropbox::_getConnectionStatus(lua_State* L) {
  lua_pushnumber(L, Get()->mConnectionStatus);
  return 1;
}

// Requests are done when they are made, so none is ever pending.
int RIRADropbox::_getNumPendingRequests(lua_State* L) {
  uint32_t pending = 0;
  for (const auto& request : Get()->mRequests) pending += request.second->mStatus == REQSTATUS_INPROGRESS;
  lua_pushnumber(L, pending);
  return 1;
}

int RIRADropbox::_getRequestResult(lua_State* L) {
  RIRADropbox* self = Get();
  uint32_t id = ArgId(L, 1);
  // By default the request is cleared after it is read, whether it succeeded or failed; passing
  // false as the second argument keeps it for another read.
  bool clear = RIRALuaState(L).GetValue<bool>(2, true);
  RIRADropboxRequest* request = self->mConnectionStatus == CONNSTATUS_OK ? self->FindRequest(id) : nullptr;
  if (!request) return 0;
  int results = 0;
  if (request->mStatus == REQSTATUS_SUCCESS) {
    switch (request->mKind) {
      case RIRADropboxRequest::LIST_FOLDER:
      case RIRADropboxRequest::READ_TEXT_FILE:
        // A listing returns each name as its own value, so the stack is grown to fit them first.
        luaL_checkstack(L, static_cast<int>(request->mStrings.size()), "too many names");
        for (const std::string& text : request->mStrings) lua_pushlstring(L, text.data(), text.size());
        results = static_cast<int>(request->mStrings.size());
        break;
      case RIRADropboxRequest::READ_DATA_BUFFER:
        RIRALuaState(L).Push(static_cast<RIRALuaObject*>(request->mBuffer.Get()));
        results = 1;
        break;
      // Write requests return no values, even on success.
      default: break;
    }
  }
  if (clear) self->ClearRequest(id);
  return results;
}

int RIRADropbox::_getRequestStatus(lua_State* L) {
  RIRADropbox* self = Get();
  RIRADropboxRequest* request = self->mConnectionStatus == CONNSTATUS_OK ? self->FindRequest(ArgId(L, 1)) : nullptr;
  // Unknown ids, and any id while disconnected, read as REQSTATUS_INVALID.
  lua_pushnumber(L, request ? request->mStatus : static_cast<uint32_t>(REQSTATUS_INVALID));
  return 1;
}

int RIRADropbox::_init(lua_State*) {
  Get()->Init();
  return 0;
}

int RIRADropbox::_isConnected(lua_State* L) {
  lua_pushboolean(L, Get()->mConnectionStatus == CONNSTATUS_OK);
  return 1;
}

int RIRADropbox::_listFolder(lua_State* L) {
  PushId(L, Get()->MakeRequest(RIRADropboxRequest::LIST_FOLDER, ArgString(L, 1), nullptr, nullptr));
  return 1;
}

// A request that holds no buffer is not made.
int RIRADropbox::_readDataBuffer(lua_State* L) {
  RIRADataBuffer* buffer = RIRALuaState(L).GetLuaObject<RIRADataBuffer>(2, true);
  // Without a buffer, id 0 is returned (as when not connected) and no request is made.
  PushId(L, buffer ? Get()->MakeRequest(RIRADropboxRequest::READ_DATA_BUFFER, ArgString(L, 1), nullptr, buffer) : 0);
  return 1;
}

int RIRADropbox::_readTextFile(lua_State* L) {
  PushId(L, Get()->MakeRequest(RIRADropboxRequest::READ_TEXT_FILE, ArgString(L, 1), nullptr, nullptr));
  return 1;
}

int RIRADropbox::_writeDataBuffer(lua_State* L) {
  RIRADataBuffer* buffer = RIRALuaState(L).GetLuaObject<RIRADataBuffer>(2, true);
  PushId(L, buffer ? Get()->MakeRequest(RIRADropboxRequest::WRITE_DATA_BUFFER, ArgString(L, 1), nullptr, buffer) : 0);
  return 1;
}

// Without a text the file is written empty.
int RIRADropbox::_writeTextFile(lua_State* L) {
  // A missing or non-string text becomes "" through ArgString.
  std::string text = ArgString(L, 2);
  PushId(L, Get()->MakeRequest(RIRADropboxRequest::WRITE_TEXT_FILE, ArgString(L, 1), &text, nullptr));
  return 1;
}
