/*
 * Walks one directory as the virtual file system shows it, giving one entry per ReadEntry call,
 * and offers that walk to C callers through ZLDIR. The constructor picks the source once. Inside a
 * mount, it reads the archive's child folders and then its files. Elsewhere, each mount found
 * below the directory is reported as a sub-directory first, and the disk listing follows. Each
 * read clears the name and folder flag before filling them, so after a false return GetName yields
 * null.
 */
#include "ZLDirectoryIterator.h"

#include "ZLFileSystem.h"
#include "ZLPathCase.h"

#include <sys/stat.h>

ZLDirectoryIterator::ZLDirectoryIterator() : ZLDirectoryIterator(ZLFileSystem::Get().GetWorkingPath()) {}

ZLDirectoryIterator::ZLDirectoryIterator(std::string directory) : mDirectory(std::move(directory)) {
  ZLFileSystem& fs = ZLFileSystem::Get();
  ZLVirtualPath* mount = fs.FindBestVirtualPath(mDirectory.c_str());
  if (mount) {
    mInMount = true;
    // If LookupDir gives null, mArchiveDir stays null while mInMount is set, so ReadEntry returns
    // false at once and the listing is empty.
    mArchiveDir = mount->GetArchive()->LookupDir(mount->GetLocalPath(mDirectory.c_str()));
  } else {
    // Passing nullptr asks for the first mount below the directory; ReadMountEntry passes the
    // previous mount to step to the next one.
    mNextMount = fs.FindMountBelow(mDirectory.c_str(), nullptr);
  }
}

ZLDirectoryIterator::~ZLDirectoryIterator() {
  if (mDiskSearch) closedir(mDiskSearch);
}

bool ZLDirectoryIterator::ReadEntry() {
  mName.clear();
  mIsSubDir = false;
  if (mArchiveDir) return ReadArchiveEntry();
  if (mNextMount) return ReadMountEntry();
  // A mount's listing is its archive's alone.
  return !mInMount && ReadDiskEntry();
}

// The first call starts on the first child folder, or on the files if there are none. Later calls
// advance whichever cursor is live and switch to the files when the folders run out. Clearing
// mArchiveDir at the end sends later reads to ReadEntry's checks, which return false because
// mInMount is set.
bool ZLDirectoryIterator::ReadArchiveEntry() {
  if (!mArchiveStarted) {
    mArchiveStarted = true;
    mSubDirCursor = mArchiveDir->mChildDirs;
    if (!mSubDirCursor) mFileCursor = mArchiveDir->mChildFiles;
  } else if (mSubDirCursor) {
    mSubDirCursor = mSubDirCursor->mNext;
    if (!mSubDirCursor) mFileCursor = mArchiveDir->mChildFiles;
  } else if (mFileCursor) {
    mFileCursor = mFileCursor->mNext;
  }

  if (mSubDirCursor) {
    mName = mSubDirCursor->mName;
    mIsSubDir = true;
    return true;
  }
  if (mFileCursor) {
    mName = mFileCursor->mName;
    return true;
  }
  mArchiveDir = nullptr;
  return false;
}

bool ZLDirectoryIterator::ReadMountEntry() {
  mName = mNextMount->GetName();
  mIsSubDir = true;
  mNextMount = ZLFileSystem::Get().FindMountBelow(mDirectory.c_str(), mNextMount);
  return true;
}

bool ZLDirectoryIterator::ReadDiskEntry() {
  if (!mDiskSearch) {
    // The disk form of the path is worked out on the first disk read only and kept in mDirectory,
    // so the lstat below can join it directly with the entry name.
    mDirectory = ZLDiskPath(mDirectory.c_str(), false);
    mDiskSearch = opendir(mDirectory.c_str());
  }
  if (!mDiskSearch) return false;
  dirent* entry = readdir(mDiskSearch);
  if (!entry) return false;
  // The "." and ".." entries that readdir returns are not filtered out here.
  mName = entry->d_name;
  // A symbolic link is not a sub-directory: tree walks must not follow it into other trees.
  if (entry->d_type == DT_UNKNOWN) {
    struct stat info;
    // lstat does not follow links, so a link to a folder reads as a file.
    mIsSubDir = lstat((mDirectory + mName).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  } else {
    mIsSubDir = entry->d_type == DT_DIR;
  }
  return true;
}

extern "C" {

ZLDIR* zl_dir_open(void) {
  return new ZLDIR;
}

ZLDIR* zl_dir_open_path(const char* path) {
  ZLStat stat;
  // A missing path or a file gives null, so an iterator is only ever made for a folder.
  if (!path || zl_stat(path, &stat) != 0 || !stat.mExists || !stat.mIsDir) return nullptr;
  return new ZLDIR(ZLFileSystem::Get().GetAbsoluteDirPath(path));
}

int zl_dir_read_entry(ZLDIR* dir) {
  // A null handle reads as the end of the listing.
  return dir && dir->ReadEntry() ? 1 : 0;
}

const char* zl_dir_entry_name(ZLDIR* dir) {
  return dir ? dir->GetName() : nullptr;
}

int zl_dir_entry_is_subdir(ZLDIR* dir) {
  return dir && dir->IsSubDir() ? 1 : 0;
}

void zl_dir_close(ZLDIR* dir) {
  delete dir;
}

}  // extern "C"
