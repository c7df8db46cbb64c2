#ifndef RIRADROPBOX_H
#define RIRADROPBOX_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class RIRADataBuffer;

// One request of the shared-folder service, done when it is made and kept
// under its id until the script clears it.
class RIRADropboxRequest {
 public:
  enum : uint32_t { LIST_FOLDER = 1, WRITE_TEXT_FILE, READ_TEXT_FILE, WRITE_DATA_BUFFER, READ_DATA_BUFFER };

  uint32_t mId = 0;
  uint32_t mKind = 0;
  std::string mPath;
  uint32_t mStatus = 0;
  std::vector<std::string> mStrings;
  RIRALuaSharedPtr<RIRADataBuffer> mBuffer;
};

// Files in the game's own folder ("Apps/<name>") inside the folder that a
// desktop sync client keeps in step; found through the client's settings.
// Paths from scripts are kept inside that folder.
class RIRADropbox : public RIRAGlobalClass<RIRADropbox, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRADropbox)

 public:
  enum : uint32_t { CONNSTATUS_DISCONNECTED, CONNSTATUS_INPROGRESS, CONNSTATUS_OK, CONNSTATUS_FAILED };
  enum : uint32_t { REQSTATUS_INVALID, REQSTATUS_CREATED, REQSTATUS_INPROGRESS, REQSTATUS_SUCCESS, REQSTATUS_FAILED };

  // The client's data folder, holding "host.db"; by default ~/.dropbox.
  static const char* const DATA_FOLDER_VARIABLE;

  RIRADropbox();
  ~RIRADropbox() override;

  void Init();
  void Connect();
  void Disconnect();
  uint32_t GetConnectionStatus() const { return mConnectionStatus; }
  const std::string& GetAppFolder() const { return mAppFolder; }

  // The request's id; 0 when not connected.
  uint32_t MakeRequest(uint32_t kind, const std::string& path, const std::string* text, RIRADataBuffer* buffer);
  RIRADropboxRequest* FindRequest(uint32_t id);
  void ClearRequest(uint32_t id);
  void ClearAllRequests();

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  static std::string FindSyncedFolder();
  bool MakeAppFolder();
  void CarryOut(RIRADropboxRequest& request);
  std::string FullPath(const std::string& path) const;
  bool AffirmFoldersOf(const std::string& path);
  bool ListFolder(RIRADropboxRequest& request, const std::string& fullPath);
  bool WriteTextFile(RIRADropboxRequest& request, const std::string& fullPath);
  bool ReadTextFile(RIRADropboxRequest& request, const std::string& fullPath);

  static int _clearAllRequests(lua_State* L);
  static int _clearRequest(lua_State* L);
  static int _connect(lua_State* L);
  static int _disconnect(lua_State* L);
  static int _getConnectionStatus(lua_State* L);
  static int _getNumPendingRequests(lua_State* L);
  static int _getRequestResult(lua_State* L);
  static int _getRequestStatus(lua_State* L);
  static int _init(lua_State* L);
  static int _isConnected(lua_State* L);
  static int _listFolder(lua_State* L);
  static int _readDataBuffer(lua_State* L);
  static int _readTextFile(lua_State* L);
  static int _writeDataBuffer(lua_State* L);
  static int _writeTextFile(lua_State* L);

  std::string mAppName;
  bool mInitialised = false;
  uint32_t mConnectionStatus = CONNSTATUS_DISCONNECTED;
  std::string mAppFolder;
  std::map<uint32_t, std::unique_ptr<RIRADropboxRequest>> mRequests;
  std::string mSyncedFolder;
};

#endif
