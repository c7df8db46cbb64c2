#include "USFileUtil.h"

#include "USDirectoryIterator.h"
#include "ZLFileSystem.h"
#include "ZLPathCase.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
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
  ZLStat stat;
  if (!GetFileStat(path, stat) || !stat.mExists || !stat.mIsDir) return true;
  // A link to a directory goes as a link; the tree it points into stays.
  if (IsSymbolicLink(path)) return zl_remove(path) == 0;
  if (zl_rmdir(path) == 0) return true;
  if (!force && !recursive) return false;
  // Walked by full paths: the working directory, which other threads
  // resolve relative paths against, stays as it is.
  DeleteDirectoryContents(GetAbsoluteDirPath(path), force, recursive);
  return zl_rmdir(path) == 0;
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
      if (!IsDotEntry(name)) DeleteDirectory((directory + name).c_str(), force, recursive);
    }
  }
}

bool USFileUtil::Copy(const char* source, const char* destination) {
  ZLStat stat;
  if (!GetFileStat(source, stat) || !stat.mExists) return false;
  if (!stat.mIsDir) return CopyFile(source, destination);

  // A tree copied into itself would grow as it is walked.
  std::string from = GetAbsoluteDirPath(source);
  std::string to = GetAbsoluteDirPath(destination);
  if (to.size() >= from.size() && strncasecmp(to.c_str(), from.c_str(), from.size()) == 0) return false;
  if (!AffirmPath(to.c_str())) return false;
  struct stat root;
  if (ZLStatDisk(to.c_str(), &root) != 0) return false;
  return CopyDirectory(from, to, root);
}

// Walked by full paths, as deleting is.
bool USFileUtil::CopyDirectory(const std::string& source, const std::string& target, const struct stat& root) {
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
      result = AffirmPath(subTarget.c_str()) && CopyDirectory(entry + "/", subTarget, root);
    } else if (GetFileStat(entry.c_str(), stat) && !stat.mIsDir) {
      result = CopyFile(entry.c_str(), (target + name).c_str());
    }
  }
  zl_dir_close(listing);
  return result;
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

bool USFileUtil::CopyFile(const char* source, const char* destination) {
  // Opening the destination would empty the source before it is read.
  if (IsSameDiskEntry(source, destination)) return false;
  ZLFILE* in = zl_fopen(source, "rb");
  if (!in) return false;
  AffirmPath(TruncateFilename(GetAbsoluteFilePath(destination).c_str()).c_str());
  ZLFILE* out = zl_fopen(destination, "wb+");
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
  return zl_rename(from, to) == 0;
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
