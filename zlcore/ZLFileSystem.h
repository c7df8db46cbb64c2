#ifndef ZLFILESYSTEM_H
#define ZLFILESYSTEM_H

#include "ZLZipArchive.h"
#include "zl_util.h"

#include <memory>
#include <mutex>
#include <string>

// One archive mounted at a virtual directory.
class ZLVirtualPath {
 public:
  int SetPath(const char* path);
  int SetArchive(const char* archive);
  // The part of an absolute path inside this mount, or null when the archive
  // lacks the directory holding it.
  const char* GetLocalPath(const char* path) const;

  const std::string& GetPath() const { return mPath; }
  const std::string& GetName() const { return mName; }
  ZLZipArchive* GetArchive() const { return mArchive.get(); }

  ZLVirtualPath* mNext = nullptr;

 private:
  std::string mPath;
  std::string mName;
  std::unique_ptr<ZLZipArchive> mArchive;
};

// The process-wide file system: the working directory, the mounted archives
// and the hook that may redirect files opened for reading.
class ZLFileSystem {
 public:
  typedef bool (*PathRedirect)(const char* path, std::string& replacement);

  static ZLFileSystem& Get();

  ZLFileSystem(const ZLFileSystem&) = delete;
  ZLFileSystem& operator=(const ZLFileSystem&) = delete;
  ~ZLFileSystem();

  void Init();
  void Cleanup();

  std::string GetWorkingPath();
  int ChangeDir(const char* path);
  // The folder the game started in (the working directory at Init), held
  // open so that later changes of directory cannot move it; -1 before Init.
  int GetGameFolder() const { return mGameFolder; }

  static std::string CleanSeparators(const char* path);
  static std::string NormalizePath(const char* path);
  static std::string NormalizeAsDirectory(const char* path);
  static std::string TruncateFilename(const char* path);
  std::string GetAbsoluteFilePath(const char* path);
  std::string GetAbsoluteDirPath(const char* path);
  // Made absolute against the working directory with "/" for every
  // separator, its dots and links left for the disk to follow.
  std::string GetAbsoluteUnresolvedPath(const char* path);
  std::string GetRelativePath(const char* path);

  int MountVirtual(const char* path, const char* archive, bool keepExisting);
  int UnmountArchive(const char* archive);
  ZLVirtualPath* FindBestVirtualPath(const char* path);
  ZLVirtualPath* FindMountBelow(const char* path, ZLVirtualPath* previous);
  bool IsVirtualPath(const char* path);

  int MakeDir(const char* path);
  int RemoveFile(const char* path);
  int RemoveDir(const char* path);
  int RenamePath(const char* from, const char* to);
  int AffirmPath(const char* path);
  int Stat(const char* path, ZLStat& stat);

  void SetPathRedirect(PathRedirect hook) { mRedirect = hook; }
  bool RedirectPath(const char* path, std::string& replacement);

  // Length of the longest common start of mount path m and path p (ignoring
  // ASCII case) that ends with a "/" of m; p may stop right before that "/".
  static size_t DirectoryPrefix(const char* m, const char* p);

 private:
  ZLFileSystem() = default;

  static bool IsRooted(const char* path);
  std::string MakeAbsolute(const char* path);
  bool StatArchive(ZLVirtualPath& mount, const char* local, ZLStat& stat);
  void DeleteMounts(ZLVirtualPath* head);

  std::mutex mLock;
  std::string mWorkingPath;
  int mGameFolder = -1;
  ZLVirtualPath* mMounts = nullptr;
  PathRedirect mRedirect = nullptr;
};

#endif
