#ifndef ZLDIRECTORYITERATOR_H
#define ZLDIRECTORYITERATOR_H

#include "ZLZipArchive.h"
#include "zl_util.h"

#include <dirent.h>
#include <string>

class ZLVirtualPath;

// Lists a directory as the virtual file system shows it: inside a mount the
// archive's entries; elsewhere the mounts below it, then the disk.
class ZLDirectoryIterator {
 public:
  // The working directory.
  ZLDirectoryIterator();
  // An absolute directory path ending in "/".
  explicit ZLDirectoryIterator(std::string directory);
  ~ZLDirectoryIterator();
  ZLDirectoryIterator(const ZLDirectoryIterator&) = delete;
  ZLDirectoryIterator& operator=(const ZLDirectoryIterator&) = delete;

  bool ReadEntry();
  const char* GetName() const { return mName.empty() ? nullptr : mName.c_str(); }
  bool IsSubDir() const { return mIsSubDir; }

 private:
  bool ReadArchiveEntry();
  bool ReadMountEntry();
  bool ReadDiskEntry();

  std::string mDirectory;
  bool mInMount = false;
  const ZLZipFileDir* mArchiveDir = nullptr;
  bool mArchiveStarted = false;
  const ZLZipFileDir* mSubDirCursor = nullptr;
  const ZLZipFileEntry* mFileCursor = nullptr;
  ZLVirtualPath* mNextMount = nullptr;
  std::string mName;
  bool mIsSubDir = false;
  DIR* mDiskSearch = nullptr;
};

struct ZLDIR : ZLDirectoryIterator {
  using ZLDirectoryIterator::ZLDirectoryIterator;
};

#endif
