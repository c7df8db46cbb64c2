#include "USFileUtil.h"

#include "USDirectoryIterator.h"
#include "ZLFileSystem.h"
#include "ZLPathCase.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

std::string AsFolder(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Both end with a slash.
bool IsAtOrAbove(const std::string& folder, const std::string& other) {
  return other.compare(0, folder.size(), folder) == 0;
}

// Nothing at all is there; a path that cannot be examined is not missing.
bool IsMissing(const std::string& path) {
  std::string disk = ZLDiskPath(path.c_str(), false);
  if (disk.size() > 1 && disk.back() == '/') disk.pop_back();
  struct stat info;
  return lstat(disk.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

bool USFileUtil::AffirmPath(const char* path) {
  return zl_affirm_path(path) == 0;
}

bool USFileUtil::GetFileStat(const char* path, ZLStat& stat) {
  return zl_stat(path, &stat) == 0;
}

bool USFileUtil::CheckFileExists(const char* path, bool useRedirect) {
  std::string redirected;
  if (useRedirect && ZLFileSystem::Get().RedirectPath(path, redirected)) path = redirected.c_str();
  ZLStat stat;
  return GetFileStat(path, stat) && stat.mExists && !stat.mIsDir;
}

bool USFileUtil::CheckPathExists(const char* path) {
  ZLStat stat;
  return GetFileStat(path, stat) && stat.mExists && stat.mIsDir;
}

bool USFileUtil::DeleteFile(const char* path) {
  ZLStat stat;
  if (!GetFileStat(path, stat) || !stat.mExists || stat.mIsDir) return true;
  return zl_remove(path) == 0;
}

bool USFileUtil::IsSymbolicLink(const char* path) {
  std::string absolute = GetAbsoluteFilePath(path);
  if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  struct stat info;
  return lstat(absolute.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool USFileUtil::DeleteDirectory(const char* path, bool force, bool recursive) {
  return DeleteDirectoryOutcome(path, force, recursive) == DONE;
}

USFileUtil::Outcome USFileUtil::DeleteDirectoryOutcome(const char* path, bool force, bool recursive) {
  ZLStat stat;
  if (!GetFileStat(path, stat) || !stat.mExists || !stat.mIsDir) return DONE;
  // A link to a directory goes as a link; the tree it points into stays.
  if (IsSymbolicLink(path)) return zl_remove(path) == 0 ? DONE : UNCHANGED;
  if (HoldsWorkingFolder(path)) return REFUSED;
  if (zl_rmdir(path) == 0) return DONE;
  if (!force && !recursive) return UNCHANGED;
  // Walked by full paths: the working directory, which other threads
  // resolve relative paths against, stays as it is.
  const std::string directory = GetAbsoluteDirPath(path);
  if (!CanDeleteTree(ZLDiskPath(directory.c_str(), false), force, recursive)) return UNCHANGED;
  DeleteDirectoryContents(directory, force, recursive);
  return zl_rmdir(path) == 0 ? DONE : PARTLY_DONE;
}

void USFileUtil::DeleteDirectoryContents(const std::string& directory, bool force, bool recursive) {
  USDirectoryIterator iterator;
  if (force && iterator.Start(directory.c_str())) {
    while (const char* name = iterator.NextFile()) {
      std::string entry = directory + name;
      if (IsSymbolicLink(entry.c_str())) {
        zl_remove(entry.c_str());
      } else {
        DeleteFile(entry.c_str());
      }
    }
  }
  if (recursive && iterator.Start(directory.c_str())) {
    while (const char* name = iterator.NextDirectory()) {
      if (!IsDotEntry(name)) RemoveTree((directory + name).c_str(), force, recursive);
    }
  }
}

// Unchecked: the whole tree was looked at before its first entry went.
bool USFileUtil::RemoveTree(const char* path, bool force, bool recursive) {
  if (IsSymbolicLink(path)) return zl_remove(path) == 0;
  if (zl_rmdir(path) == 0) return true;
  DeleteDirectoryContents(GetAbsoluteDirPath(path), force, recursive);
  return zl_rmdir(path) == 0;
}

// Mirrors what a delete removes: the directory from its folder, and from the
// directory every entry the flags take; the folders it descends into must list.
bool USFileUtil::CanDeleteTree(std::string directory, bool force, bool recursive) {
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  struct stat info;
  if (lstat(directory.c_str(), &info) != 0 || !CanRemoveFrom(TruncateFilename(directory.c_str()), info)) return false;
  DIR* listing = opendir(directory.c_str());
  if (!listing) return false;
  bool possible = true;
  while (possible) {
    const dirent* entry = readdir(listing);
    if (!entry) break;
    if (IsDotEntry(entry->d_name)) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat found;
    if (lstat(path.c_str(), &found) != 0) {
      possible = false;
    } else if (S_ISDIR(found.st_mode)) {
      possible = !recursive || CanDeleteTree(path, force, recursive);
    } else {
      possible = !force || CanRemoveFrom(directory + "/", found);
    }
  }
  closedir(listing);
  return possible;
}

// Under a sticky folder only the entry's or the folder's owner may remove it.
bool USFileUtil::CanRemoveFrom(const std::string& folder, const struct stat& entry) {
  struct stat holder;
  if (access(folder.c_str(), W_OK | X_OK) != 0 || stat(folder.c_str(), &holder) != 0) return false;
  const uid_t user = geteuid();
  const bool sticky = (holder.st_mode & S_ISVTX) != 0;
  return !sticky || user == 0 || entry.st_uid == user || holder.st_uid == user;
}

bool USFileUtil::Copy(const char* source, const char* destination) {
  return CopyOutcome(source, destination) == DONE;
}

USFileUtil::Outcome USFileUtil::CopyOutcome(const char* source, const char* destination) {
  ZLStat stat;
  if (!GetFileStat(source, stat) || !stat.mExists) return UNCHANGED;
  if (stat.mIsDir && HoldsWorkingFolder(source)) return REFUSED;
  CopyLog log;
  bool copied = false;
  if (!stat.mIsDir) {
    copied = CopyFile(source, destination, log);
  } else {
    // A tree copied into itself would grow as it is walked.
    std::string from = GetAbsoluteDirPath(source);
    std::string to = GetAbsoluteDirPath(destination);
    if (to.size() >= from.size() && strncasecmp(to.c_str(), from.c_str(), from.size()) == 0) return UNCHANGED;
    struct stat root;
    copied = AffirmLoggedPath(to, log) && ZLStatDisk(to.c_str(), &root) == 0 && CopyDirectory(from, to, root, log);
  }
  return copied ? DONE : TakeBack(log);
}

// Walked by full paths, as deleting is.
bool USFileUtil::CopyDirectory(const std::string& source, const std::string& target, const struct stat& root,
                               CopyLog& log) {
  // Links may lead the walk into the destination all the same.
  struct stat here;
  if (ZLStatDisk(source.c_str(), &here) == 0 && IsSameEntry(here, root)) return false;
  ZLDIR* listing = zl_dir_open_path(source.c_str());
  if (!listing) return false;
  bool result = true;
  while (result && zl_dir_read_entry(listing)) {
    std::string name = zl_dir_entry_name(listing);
    bool isSubDir = zl_dir_entry_is_subdir(listing) != 0;
    if (isSubDir && name.back() == '/') name.pop_back();
    if (IsDotEntry(name.c_str())) continue;
    // Each step goes one level down, in both trees.
    if (name.find('/') != std::string::npos) {
      result = false;
      break;
    }
    std::string entry = source + name;
    // Links are left out, to files as to folders: they lead out of the tree
    // or round in a loop.
    if (IsSymbolicLink(entry.c_str())) continue;
    ZLStat stat;
    if (isSubDir) {
      std::string subTarget = target + name + "/";
      result = AffirmLoggedPath(subTarget, log) && CopyDirectory(entry + "/", subTarget, root, log);
    } else if (GetFileStat(entry.c_str(), stat) && !stat.mIsDir) {
      result = CopyFile(entry.c_str(), (target + name).c_str(), log);
    }
  }
  zl_dir_close(listing);
  return result;
}

// The highest folder that the path makes is logged before it is made, so a
// failure part of the way is taken back too.
bool USFileUtil::AffirmLoggedPath(const std::string& directory, CopyLog& log) {
  std::string highestMissing;
  for (std::string folder = GetAbsoluteDirPath(directory.c_str()); folder.size() > 1 && IsMissing(folder);
       folder = TruncateFilename(folder.substr(0, folder.size() - 1).c_str())) {
    highestMissing = folder;
  }
  if (!highestMissing.empty()) log.mCreated.push_back(highestMissing);
  return AffirmPath(directory.c_str());
}

// Folders in the log end with a slash, files do not.
USFileUtil::Outcome USFileUtil::TakeBack(const CopyLog& log) {
  bool undone = !log.mOverwrote;
  for (auto made = log.mCreated.rbegin(); made != log.mCreated.rend(); ++made) {
    const bool removed = made->back() == '/' ? DeleteDirectory(made->c_str(), true, true) : DeleteFile(made->c_str());
    undone = undone && removed;
  }
  return undone ? UNCHANGED : PARTLY_DONE;
}

bool USFileUtil::IsSameDiskEntry(const char* first, const char* second) {
  struct stat a;
  struct stat b;
  return ZLStatDisk(GetAbsoluteFilePath(first).c_str(), &a) == 0 &&
         ZLStatDisk(GetAbsoluteFilePath(second).c_str(), &b) == 0 && IsSameEntry(a, b);
}

bool USFileUtil::IsSameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool USFileUtil::CopyFile(const char* source, const char* destination, CopyLog& log) {
  // Opening the destination would empty the source before it is read.
  if (IsSameDiskEntry(source, destination)) return false;
  ZLFILE* in = zl_fopen(source, "rb");
  if (!in) return false;
  const std::string target = GetAbsoluteFilePath(destination);
  AffirmLoggedPath(TruncateFilename(target.c_str()), log);
  const bool existed = !IsMissing(target);
  ZLFILE* out = zl_fopen(destination, "wb+");
  if (out && existed) log.mOverwrote = true;
  if (out && !existed) log.mCreated.push_back(target);
  bool result = out != nullptr;
  std::vector<char> block(65536);
  while (result) {
    size_t got = zl_fread(block.data(), 1, block.size(), in);
    if (got == 0) break;
    result = zl_fwrite(block.data(), 1, got, out) == got;
  }
  result = result && !zl_ferror(in);
  if (out && zl_fclose(out) != 0) result = false;
  zl_fclose(in);
  return result;
}

bool USFileUtil::Rename(const char* from, const char* to) {
  return RenameOutcome(from, to) == DONE;
}

// A link is moved, not what it leads to.
USFileUtil::Outcome USFileUtil::RenameOutcome(const char* from, const char* to) {
  if (!IsSymbolicLink(from) && HoldsWorkingFolder(from)) return REFUSED;
  return zl_rename(from, to) == 0 ? DONE : UNCHANGED;
}

bool USFileUtil::HoldsWorkingFolder(const char* path) {
  const std::string working = GetCurrentPath();
  const std::string workingForms[] = {working, ResolveDiskPath(working.c_str())};
  const std::string absolute = GetAbsoluteDirPath(path);
  const std::string forms[] = {absolute, ResolveDiskPath(ZLDiskPath(absolute.c_str(), false).c_str())};
  for (const std::string& form : forms) {
    for (const std::string& place : workingForms) {
      if (!form.empty() && !place.empty() && IsAtOrAbove(AsFolder(form), AsFolder(place))) return true;
    }
  }
  return false;
}

bool USFileUtil::SetCurrentPath(const char* path) {
  return zl_chdir(path) == 0;
}

std::string USFileUtil::GetCurrentPath() {
  return ZLFileSystem::Get().GetWorkingPath();
}

std::string USFileUtil::GetAbsoluteFilePath(const char* path, bool useRedirect) {
  std::string redirected;
  if (useRedirect && ZLFileSystem::Get().RedirectPath(path, redirected)) path = redirected.c_str();
  return ZLFileSystem::Get().GetAbsoluteFilePath(path);
}

std::string USFileUtil::GetAbsoluteDirPath(const char* path) {
  return ZLFileSystem::Get().GetAbsoluteDirPath(path);
}

std::string USFileUtil::GetRelativePath(const char* path) {
  return ZLFileSystem::Get().GetRelativePath(path);
}

std::string USFileUtil::TruncateFilename(const char* path) {
  return ZLFileSystem::TruncateFilename(path);
}

bool USFileUtil::MountVirtualDirectory(const char* path, const char* archive, bool keepExisting) {
  return ZLFileSystem::Get().MountVirtual(path, archive, keepExisting) == 0;
}

bool USFileUtil::UnmountArchive(const char* archive) {
  return ZLFileSystem::Get().UnmountArchive(archive) == 0;
}

std::string USFileUtil::ResolveDiskPath(const char* path) {
  char resolved[PATH_MAX];
  std::string absolute = GetAbsoluteFilePath(path);
  return realpath(absolute.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool USFileUtil::ResolvesInside(const char* folder, const char* path) {
  std::string root = ResolveDiskPath(folder);
  std::string absolute = GetAbsoluteFilePath(path);
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  if (root.empty() || absolute.empty()) return false;
  struct stat info;
  std::string resolved;
  if (lstat(absolute.c_str(), &info) == 0) {
    resolved = ResolveDiskPath(absolute.c_str());
  } else if (errno == ENOENT) {
    resolved = ResolveDiskPath(TruncateFilename(absolute.c_str()).c_str());
  }
  if (resolved.empty()) return false;
  if (root == "/") return true;
  return resolved == root || resolved.compare(0, root.size() + 1, root + "/") == 0;
}

bool USFileUtil::MakePrivateDirectory(const char* path) {
  return mkdir(GetAbsoluteFilePath(path).c_str(), 0700) == 0;
}

bool USFileUtil::AffirmPrivateFile(const char* path) {
  int descriptor = open(GetAbsoluteFilePath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  struct stat info;
  bool narrowed = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && fchmod(descriptor, 0600) == 0;
  close(descriptor);
  return narrowed;
}
