/*
 * Keeps the process-wide view of files: a working directory held as a normalized absolute path
 * ending in '/', and a singly linked list of archives mounted at virtual directories. Paths are
 * cleaned and made absolute first, then FindBestVirtualPath picks the longest mount whose archive
 * holds the path, and anything else goes to the disk through the case-matching helpers of
 * ZLPathCase. Calls that change the disk refuse a path that is missing on disk but lies under a
 * mount. mLock is taken wherever mWorkingPath is read or set.
 */
#include "ZLFileSystem.h"

#include "ZLPathCase.h"
#include "zl_assert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drops the last directory of out, which ends in '/': "/a/b/" becomes "/a/", while "/" and a lone
// relative component such as "a/" stay as they are, so ".." never climbs above the start.
void CutBackOneDirectory(std::string& out) {
  size_t last = out.rfind('/');
  if (last == std::string::npos || last == 0) return;
  size_t previous = out.rfind('/', last - 1);
  if (previous == std::string::npos) return;
  out.resize(previous + 1);
}

// True when the component at `at` is exactly `dots` dots followed by '/' or the end of the path;
// "..x" and "a." do not count.
bool IsDotComponent(const std::string& path, size_t at, size_t dots) {
  for (size_t i = 0; i < dots; ++i) {
    if (at + i >= path.size() || path[at + i] != '.') return false;
  }
  return at + dots == path.size() || path[at + dots] == '/';
}

std::string EnsureTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

void FillFromDisk(const struct stat& info, ZLStat& stat) {
  stat.mIsDir = S_ISDIR(info.st_mode) ? 1 : 0;
  stat.mSize = static_cast<uint32_t>(info.st_size);
  // st_ctime is the time of the last status change, which stands in this field for the creation
  // time.
  stat.mTimeCreated = info.st_ctime;
  stat.mTimeModified = info.st_mtime;
  stat.mTimeViewed = info.st_atime;
}

}  // namespace

// The name is the last component, with any trailing slash ignored: "/data/pak/" gives "pak", and a
// path with no '/' is its own name because npos + 1 wraps to 0.
int ZLVirtualPath::SetPath(const char* path) {
  mPath = path;
  std::string trimmed = mPath;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  mName = trimmed.substr(trimmed.rfind('/') + 1);
  return 0;
}

// mArchive is replaced only when the new archive opens; on failure it is cleared, so the mount
// then holds no archive.
int ZLVirtualPath::SetArchive(const char* archive) {
  auto opened = std::make_unique<ZLZipArchive>();
  if (opened->OpenArchive(archive) != 0) {
    mArchive.reset();
    return -1;
  }
  mArchive = std::move(opened);
  return 0;
}

// path must begin with mPath, which callers check through DirectoryPrefix. A path no longer than
// mPath (the mount's own folder, with or without its slash) maps to "". Otherwise the rest is
// returned only when LookupDir finds every folder before its last '/'.
const char* ZLVirtualPath::GetLocalPath(const char* path) const {
  if (!mArchive) return nullptr;
  if (std::strlen(path) <= mPath.size()) return "";
  const char* rest = path + mPath.size();
  return mArchive->LookupDir(rest) ? rest : nullptr;
}

// Function-local static, built on the first call with thread-safe initialization; its destructor
// at exit frees the mounts and closes the game folder.
ZLFileSystem& ZLFileSystem::Get() {
  static ZLFileSystem sInstance;
  return sInstance;
}

ZLFileSystem::~ZLFileSystem() {
  Cleanup();
  if (mGameFolder >= 0) close(mGameFolder);
}

void ZLFileSystem::Init() {
  char buffer[PATH_MAX];
  char* result = getcwd(buffer, sizeof(buffer));
  ZL_ASSERT_MSG(result, "result");
  // O_PATH yields a descriptor that refers to the folder without opening it for reading. Calling
  // Init again closes the earlier descriptor instead of keeping it.
  const int gameFolder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::lock_guard<std::mutex> guard(mLock);
  mWorkingPath = NormalizeAsDirectory(result);
  if (mGameFolder >= 0) close(mGameFolder);
  mGameFolder = gameFolder;
}

void ZLFileSystem::Cleanup() {
  DeleteMounts(mMounts);
  mMounts = nullptr;
}

void ZLFileSystem::DeleteMounts(ZLVirtualPath* head) {
  while (head) {
    ZLVirtualPath* next = head->mNext;
    delete head;
    head = next;
  }
}

std::string ZLFileSystem::GetWorkingPath() {
  std::lock_guard<std::mutex> guard(mLock);
  return mWorkingPath;
}

int ZLFileSystem::ChangeDir(const char* path) {
  if (!path) return -1;
  // Made absolute before mLock is taken, because GetAbsoluteDirPath reads the working path through
  // GetWorkingPath, which locks the same non-recursive mutex.
  std::string absolute = GetAbsoluteDirPath(path);
  std::lock_guard<std::mutex> guard(mLock);
  // A folder inside a mount becomes the working path without changing the process's own directory.
  if (FindBestVirtualPath(absolute.c_str())) {
    mWorkingPath = absolute;
    return 0;
  }
  if (ZLChangeDiskDir(absolute.c_str()) != 0) return -1;
  char buffer[PATH_MAX];
  // Read back from getcwd so the working path carries the spelling that the case fallback matched;
  // the requested path is used when getcwd fails.
  mWorkingPath = getcwd(buffer, sizeof(buffer)) ? NormalizeAsDirectory(buffer) : absolute;
  return 0;
}

// Turns each '\' into '/' and collapses runs of separators: "a\b//c" becomes "a/b/c".
std::string ZLFileSystem::CleanSeparators(const char* path) {
  std::string clean;
  for (const char* c = path; *c; ++c) {
    bool separator = *c == '/' || *c == '\\';
    if (!separator) {
      clean += *c;
    } else if (clean.empty() || clean.back() != '/') {
      clean += '/';
    }
  }
  return clean;
}

// Resolves "." and ".." components as text, without touching the disk: "/a/./b/../c" gives "/a/c".
// A ".." at the start of a relative path is dropped by CutBackOneDirectory.
std::string ZLFileSystem::NormalizePath(const char* path) {
  std::string clean = CleanSeparators(path);
  std::string out;
  size_t i = 0;
  while (i < clean.size()) {
    // Dot rules apply to whole components only, so a name such as "a." survives.
    bool componentStart = i == 0 || clean[i - 1] == '/';
    if (componentStart && IsDotComponent(clean, i, 1)) {
      // Skips "./", or moves past the end after a final ".", which ends the loop.
      i += 2;
    } else if (componentStart && IsDotComponent(clean, i, 2)) {
      i += 3;
      CutBackOneDirectory(out);
    } else {
      out += clean[i++];
    }
  }
  return out;
}

std::string ZLFileSystem::NormalizeAsDirectory(const char* path) {
  return EnsureTrailingSlash(NormalizePath(path));
}

// Keeps everything up to and including the last separator: "x\y\z.txt" gives "x/y/", and a bare
// name gives "".
std::string ZLFileSystem::TruncateFilename(const char* path) {
  std::string clean = CleanSeparators(path);
  size_t slash = clean.rfind('/');
  return slash == std::string::npos ? std::string() : clean.substr(0, slash + 1);
}

bool ZLFileSystem::IsRooted(const char* path) {
  // Rooted means a leading separator or a drive form such as "C:".
  return path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':');
}

std::string ZLFileSystem::MakeAbsolute(const char* path) {
  if (IsRooted(path)) return NormalizePath(path);
  return NormalizePath((GetWorkingPath() + path).c_str());
}

// A null path stands for the root.
std::string ZLFileSystem::GetAbsoluteFilePath(const char* path) {
  return path ? MakeAbsolute(path) : "/";
}

std::string ZLFileSystem::GetAbsoluteDirPath(const char* path) {
  return EnsureTrailingSlash(GetAbsoluteFilePath(path));
}

std::string ZLFileSystem::GetAbsoluteUnresolvedPath(const char* path) {
  const std::string clean = CleanSeparators(path);
  return IsRooted(clean.c_str()) ? clean : CleanSeparators((GetWorkingPath() + clean).c_str());
}

// Example: working "/game/bin/" and path "/game/data/x" share "/game/" (6 characters), one '/'
// remains in "bin/", so the result is "../data/x". With nothing shared the cleaned input is
// returned.
std::string ZLFileSystem::GetRelativePath(const char* path) {
  if (!path) return "";
  std::string absolute = GetAbsoluteFilePath(path);
  std::string working = GetWorkingPath();
  size_t prefix = DirectoryPrefix(absolute.c_str(), working.c_str());
  if (prefix == 0) return CleanSeparators(path);

  std::string relative;
  for (size_t i = prefix; i < working.size(); ++i) {
    if (working[i] == '/') relative += "../";
  }
  return relative + absolute.substr(std::min(prefix, absolute.size()));
}

// Walks both strings until p ends or a character differs, remembering the position after each '/'
// of m. With m "/data/": p "/data/x" gives 6, p "/data" also gives 6 because m has '/' where p
// stops, and p "/dat" gives 1.
size_t ZLFileSystem::DirectoryPrefix(const char* m, const char* p) {
  size_t prefix = 0;
  for (size_t i = 0;; ++i) {
    if (!p[i]) {
      if (m[i] == '/') prefix = i + 1;
      return prefix;
    }
    if (!m[i] || std::tolower(static_cast<unsigned char>(m[i])) != std::tolower(static_cast<unsigned char>(p[i]))) {
      return prefix;
    }
    if (m[i] == '/') prefix = i + 1;
  }
}

// Unless keepExisting, every mount at the same folder (ignoring case) is removed first; a null
// archive makes the call an unmount only. The new mount goes to the head of the list.
int ZLFileSystem::MountVirtual(const char* path, const char* archive, bool keepExisting) {
  if (!path) return -1;
  std::string directory = GetAbsoluteDirPath(path);

  if (!keepExisting) {
    ZLVirtualPath** link = &mMounts;
    // link points at the pointer to rewrite, so removing the head and removing a later node take
    // the same steps.
    while (*link) {
      ZLVirtualPath* mount = *link;
      if (strcasecmp(mount->GetPath().c_str(), directory.c_str()) == 0) {
        *link = mount->mNext;
        delete mount;
      } else {
        link = &mount->mNext;
      }
    }
  }
  if (!archive) return 0;

  auto* mount = new ZLVirtualPath;
  mount->SetPath(directory.c_str());
  if (mount->SetArchive(GetAbsoluteFilePath(archive).c_str()) != 0) {
    delete mount;
    return -1;
  }
  mount->mNext = mMounts;
  mMounts = mount;
  return 0;
}

// Removes every mount of the archive whose file name equals the absolute path, ignoring case; the
// remaining mounts are relinked in reverse order. Returns -1 when none matched.
int ZLFileSystem::UnmountArchive(const char* archive) {
  if (!archive) return -1;
  std::string filename = GetAbsoluteFilePath(archive);
  ZLVirtualPath* kept = nullptr;
  bool removed = false;
  for (ZLVirtualPath* mount = mMounts; mount;) {
    ZLVirtualPath* next = mount->mNext;
    ZLZipArchive* held = mount->GetArchive();
    if (held && strcasecmp(held->GetFilename().c_str(), filename.c_str()) == 0) {
      delete mount;
      removed = true;
    } else {
      mount->mNext = kept;
      kept = mount;
    }
    mount = next;
  }
  mMounts = kept;
  return removed ? 0 : -1;
}

// A mount counts only when its whole path is a directory prefix of path, and it must be strictly
// longer than the best so far, so among equal lengths the first in list order wins. The mount's
// own folder always qualifies; a deeper path must be held by the archive as a folder (trailing
// '/') or as a file.
ZLVirtualPath* ZLFileSystem::FindBestVirtualPath(const char* path) {
  ZLVirtualPath* best = nullptr;
  size_t bestLength = 0;
  for (ZLVirtualPath* mount = mMounts; mount; mount = mount->mNext) {
    size_t prefix = DirectoryPrefix(mount->GetPath().c_str(), path);
    if (prefix != mount->GetPath().size() || (best && prefix <= bestLength)) continue;

    const char* local = mount->GetLocalPath(path);
    if (!local) continue;
    size_t length = std::strlen(local);
    if (length) {
      ZLZipArchive* archive = mount->GetArchive();
      bool held = local[length - 1] == '/' ? archive->LookupDir(local) != nullptr : archive->LookupFile(local) != nullptr;
      if (!held) continue;
    }
    best = mount;
    bestLength = prefix;
  }
  return best;
}

// Enumerates the mounts lying strictly below path, one per call: pass null first, then the
// previous result. A match occurs only when path ends in '/', since only then does DirectoryPrefix
// return exactly its length.
ZLVirtualPath* ZLFileSystem::FindMountBelow(const char* path, ZLVirtualPath* previous) {
  size_t length = std::strlen(path);
  for (ZLVirtualPath* mount = previous ? previous->mNext : mMounts; mount; mount = mount->mNext) {
    if (mount->GetPath().size() > length && DirectoryPrefix(mount->GetPath().c_str(), path) == length) return mount;
  }
  return nullptr;
}

// Anything present on disk is not virtual; a missing path is virtual when it lies under any mount,
// whether or not the archive holds it.
bool ZLFileSystem::IsVirtualPath(const char* path) {
  struct stat info;
  if (ZLStatDisk(path, &info) == 0) return false;
  for (ZLVirtualPath* mount = mMounts; mount; mount = mount->mNext) {
    if (DirectoryPrefix(mount->GetPath().c_str(), path) == mount->GetPath().size()) return true;
  }
  return false;
}

int ZLFileSystem::MakeDir(const char* path) {
  if (!path || IsVirtualPath(path)) return -1;
  return mkdir(ZLDiskPath(path, true).c_str(), 0777);
}

int ZLFileSystem::RemoveFile(const char* path) {
  if (!path || IsVirtualPath(path)) return -1;
  return std::remove(ZLDiskPath(path, false).c_str());
}

int ZLFileSystem::RemoveDir(const char* path) {
  if (!path || IsVirtualPath(path)) return -1;
  return rmdir(ZLDiskPath(path, false).c_str());
}

int ZLFileSystem::RenamePath(const char* from, const char* to) {
  if (!from || !to || IsVirtualPath(from) || IsVirtualPath(to)) return -1;
  // The source must exist as found; the target's last components may be new.
  return std::rename(ZLDiskPath(from, false).c_str(), ZLDiskPath(to, true).c_str());
}

// Creates every folder along path on disk. A missing folder under a mount is accepted only when
// its parent exists, on disk or in an archive: "/m/a/b/" needs "/m/a/".
int ZLFileSystem::AffirmPath(const char* path) {
  if (!path) return -1;
  std::string directory = GetAbsoluteDirPath(path);
  ZLStat found;
  if (Stat(directory.c_str(), found) != 0 && IsVirtualPath(directory.c_str())) {
    std::string parent = TruncateFilename(directory.substr(0, directory.size() - 1).c_str());
    if (Stat(parent.c_str(), found) != 0) return -1;
  }
  if (directory.size() >= PATH_MAX) return -1;

  std::string target = ZLDiskPath(directory.c_str(), true);
  // Skips a drive letter and the root slash so mkdir is never asked for "" or "C:"; for "/x/y/" it
  // then makes "/x" and "/x/y", and an existing folder is no error.
  size_t start = target.size() > 1 && target[1] == ':' ? 2 : 0;
  if (start < target.size() && target[start] == '/') ++start;
  for (size_t slash = target.find('/', start); slash != std::string::npos; slash = target.find('/', slash + 1)) {
    std::string step = target.substr(0, slash);
    if (mkdir(step.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

// stat is reset first, so on failure it reads as missing. An entry in an archive takes the archive
// file's own times; when the mount exists but StatArchive finds no entry, the disk is tried
// instead.
int ZLFileSystem::Stat(const char* path, ZLStat& stat) {
  stat = ZLStat();
  if (!path) return -1;
  std::string absolute = GetAbsoluteFilePath(path);
  ZLVirtualPath* mount = FindBestVirtualPath(absolute.c_str());
  if (mount) {
    struct stat archive;
    if (::stat(mount->GetArchive()->GetFilename().c_str(), &archive) != 0) return -1;
    if (StatArchive(*mount, mount->GetLocalPath(absolute.c_str()), stat)) {
      stat.mTimeCreated = archive.st_ctime;
      stat.mTimeModified = archive.st_mtime;
      stat.mTimeViewed = archive.st_atime;
      stat.mExists = 1;
      return 0;
    }
  }
  // The trailing slash is removed for the disk lookup, but "/" is kept whole.
  if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  struct stat info;
  if (ZLStatDisk(absolute.c_str(), &info) != 0) return -1;
  FillFromDisk(info, stat);
  stat.mExists = 1;
  return 0;
}

// local is relative to the mount root. LookupDir checks the folders before the last '/', then the
// last component is tried as a file and then as a folder: "pak/a.txt" finds file "a.txt" in
// "pak/". An empty name is the mount root.
bool ZLFileSystem::StatArchive(ZLVirtualPath& mount, const char* local, ZLStat& stat) {
  std::string entry = local;
  if (!entry.empty() && entry.back() == '/') entry.pop_back();
  ZLZipArchive* archive = mount.GetArchive();
  ZLZipFileDir* dir = archive->LookupDir(entry.c_str());
  if (!dir) return false;

  std::string name = entry.substr(entry.rfind('/') + 1);
  if (name.empty()) {
    stat.mIsDir = 1;
    return true;
  }
  if (ZLZipFileEntry* file = archive->LookupFile(entry.c_str())) {
    stat.mSize = file->mUncompressedSize;
    return true;
  }
  if (archive->LookupDir((entry + '/').c_str())) {
    stat.mIsDir = 1;
    return true;
  }
  return false;
}

bool ZLFileSystem::RedirectPath(const char* path, std::string& replacement) {
  // Without a hook nothing is redirected and replacement is left unchanged.
  return mRedirect && mRedirect(path, replacement);
}
