#include "USFileUtil.h"

#include "USDirectoryIterator.h"
#include "ZLFileSystem.h"

#include <cstdio>
#include <cstring>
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

  std::string saved = GetCurrentPath();
  if (!SetCurrentPath(path)) return false;
  DeleteDirectoryContents(force, recursive);
  SetCurrentPath(saved.c_str());
  return zl_rmdir(path) == 0;
}

void USFileUtil::DeleteDirectoryContents(bool force, bool recursive) {
  USDirectoryIterator iterator;
  if (force) {
    iterator.Start();
    while (const char* name = iterator.NextFile()) {
      if (IsSymbolicLink(name)) {
        zl_remove(name);
      } else {
        DeleteFile(name);
      }
    }
  }
  if (recursive) {
    iterator.Start();
    while (const char* name = iterator.NextDirectory()) {
      if (!IsDotEntry(name)) DeleteDirectory(name, force, recursive);
    }
  }
}

bool USFileUtil::Copy(const char* source, const char* destination) {
  ZLStat stat;
  if (!GetFileStat(source, stat) || !stat.mExists) return false;
  return stat.mIsDir ? CopyDirectory(source, destination) : CopyFile(source, destination);
}

bool USFileUtil::CopyDirectory(const char* source, const char* destination) {
  std::string saved = GetCurrentPath();
  std::string target = GetAbsoluteDirPath(destination);
  zl_affirm_path(target.c_str());
  if (!SetCurrentPath(source)) return false;

  bool result = true;
  ZLDIR* listing = zl_dir_open();
  while (result && zl_dir_read_entry(listing)) {
    std::string name = zl_dir_entry_name(listing);
    if (IsDotEntry(name.c_str())) continue;
    result = Copy(name.c_str(), (target + name).c_str());
  }
  zl_dir_close(listing);
  SetCurrentPath(saved.c_str());
  return result;
}

bool USFileUtil::CopyFile(const char* source, const char* destination) {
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
