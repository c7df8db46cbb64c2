/*
 * Gives a case-sensitive disk the lookups of a case-insensitive one. Each wrapper first tries the
 * path as written and only after ENOENT walks it component by component with ZLMatchPathCase,
 * keeping a spelling that exists or else taking the first directory entry equal to it ignoring
 * case. Example: with "data/Maps/a.bsp" on disk, "Data/maps/A.BSP" resolves to it.
 */
#include "ZLPathCase.h"

#include <cerrno>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  // lstat, so a link counts as present even when its target is missing.
  return lstat(path.c_str(), &info) == 0;
}

bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  // An empty dir is the current directory, reached while matching a relative path.
  DIR* search = opendir(dir.empty() ? "." : dir.c_str());
  if (!search) return false;
  bool matched = false;
  while (dirent* entry = readdir(search)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      matched = true;
      break;
    }
  }
  closedir(search);
  return matched;
}

}  // namespace

bool ZLMatchPathCase(const std::string& path, std::string& match, bool allowMissingTail) {
  // A leading '/' is copied so an absolute path stays absolute; each matched component is followed
  // by '/' except the last.
  match = !path.empty() && path[0] == '/' ? "/" : "";
  size_t start = match.size();
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    std::string component = path.substr(start, end - start);
    std::string found;
    if (Exists(match + component)) {
      match += component;
    } else if (FindIgnoringCase(match, component, found)) {
      match += found;
    } else if (allowMissingTail) {
      match += path.substr(start);
      return true;
    } else {
      return false;
    }
    if (end < path.size()) match += '/';
    start = end + 1;
  }
  return true;
}

std::string ZLDiskPath(const char* path, bool allowMissingTail) {
  std::string match;
  if (Exists(path) || !ZLMatchPathCase(path, match, allowMissingTail)) return path;
  return match;
}

FILE* ZLOpenDiskFile(const char* path, const char* mode, std::string* opened) {
  FILE* file = std::fopen(path, mode);
  std::string match = path;
  if (!file && errno == ENOENT) {
    // Any mode other than reading may create the last components, so a missing tail is allowed;
    // the retry runs only when the match differs from the path already tried.
    if (ZLMatchPathCase(path, match, mode[0] != 'r') && match != path) file = std::fopen(match.c_str(), mode);
    // errno is set back to ENOENT so the caller sees the first attempt's not-found rather than an
    // error from the matching or the retry.
    if (!file) errno = ENOENT;
  }
  if (file && opened) *opened = match;
  return file;
}

int ZLStatDisk(const char* path, struct stat* info) {
  if (stat(path, info) == 0) return 0;
  std::string match;
  // The fallback runs only for not-found; other errors, or a match equal to the input, fail at
  // once.
  if (errno != ENOENT || !ZLMatchPathCase(path, match, false) || match == path) return -1;
  return stat(match.c_str(), info);
}

int ZLChangeDiskDir(const char* path) {
  if (chdir(path) == 0) return 0;
  std::string match;
  if (errno != ENOENT || !ZLMatchPathCase(path, match, false) || match == path) return -1;
  return chdir(match.c_str());
}
