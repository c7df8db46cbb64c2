#include "USFileUtil.h"

#include "ZLFileSystem.h"
#include "ZLPathCase.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Nothing at all is there; a path that cannot be examined is not missing.
bool IsMissing(const std::string& path) {
  std::string disk = ZLDiskPath(path.c_str(), false);
  if (disk.size() > 1 && disk.back() == '/') disk.pop_back();
  struct stat info;
  return lstat(disk.c_str(), &info) != 0 && errno == ENOENT;
}

bool IsSameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file descriptor, closed when it goes.
class Handle {
 public:
  explicit Handle(int descriptor = -1) : mDescriptor(descriptor) {}
  Handle(Handle&& other) noexcept : mDescriptor(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) Close(other.Release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  int Get() const { return mDescriptor; }
  bool IsOpen() const { return mDescriptor >= 0; }
  int Release() {
    const int descriptor = mDescriptor;
    mDescriptor = -1;
    return descriptor;
  }
  // False when closing reported an error (data that was never written).
  bool Close(int next = -1) {
    const bool closed = mDescriptor < 0 || close(mDescriptor) == 0;
    mDescriptor = next;
    return closed;
  }

 private:
  int mDescriptor;
};

Handle OpenFolder(int folder, const char* name) {
  return Handle(openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// An entry reached through a handle on the folder that holds it. What is
// judged here is what a change acts on: nothing resolves the path again.
struct DiskEntry {
  Handle folder;
  std::string name;
  struct stat info = {};
  bool exists = false;
};

// Reads the path as the disk does, links followed before "..", up to its last
// name; a link in last place is the entry itself. A path that ends in "." or
// ".." is the folder those lead to, and "/" is the root.
DiskEntry Reach(const char* path, bool allowMissingTail) {
  const std::string absolute = ZLFileSystem::Get().GetAbsoluteUnresolvedPath(path);
  std::string full = ZLDiskPath(absolute.c_str(), allowMissingTail);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  DiskEntry entry;
  if (IsDotEntry(full.c_str() + full.rfind('/') + 1)) {
    char resolved[PATH_MAX];
    if (!realpath(full.c_str(), resolved)) return entry;
    full = resolved;
  }
  const size_t slash = full.rfind('/');
  entry.name = full.size() > 1 ? full.substr(slash + 1) : ".";
  entry.folder = Handle(open(full.substr(0, slash + 1).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  entry.exists =
    entry.folder.IsOpen() && fstatat(entry.folder.Get(), entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) == 0;
  return entry;
}

// What the entry leads to, its link followed.
bool Follow(const DiskEntry& entry, struct stat& target) {
  return entry.exists && fstatat(entry.folder.Get(), entry.name.c_str(), &target, 0) == 0;
}

// Whether the folder at `entry` is `folder` or holds it. A walk up that breaks
// off before the root answers yes: what lies above it is not known.
bool HoldsFolder(const struct stat& entry, int folder) {
  Handle here(openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat info;
  while (here.IsOpen() && fstat(here.Get(), &info) == 0) {
    if (IsSameEntry(entry, info)) return true;
    Handle above = OpenFolder(here.Get(), "..");
    struct stat up;
    if (above.IsOpen() && fstat(above.Get(), &up) == 0 && IsSameEntry(up, info)) return false;
    here = std::move(above);
  }
  return true;
}

// The root, the game's folder, the working folder and every folder above them.
bool IsGuardedFolder(const struct stat& folder) {
  ZLFileSystem& files = ZLFileSystem::Get();
  const Handle working(open(files.GetWorkingPath().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int place : {files.GetGameFolder(), static_cast<int>(AT_FDCWD), working.Get()}) {
    if (place != -1 && HoldsFolder(folder, place)) return true;
  }
  return false;
}

bool IsGuarded(const DiskEntry& entry) {
  return entry.exists && S_ISDIR(entry.info.st_mode) && IsGuardedFolder(entry.info);
}

// The file system an entry lies on. A folder mounted inside a tree is on
// another, even one that binds a part of the same disk.
struct Place {
  dev_t device;
  uint64_t mount;
  bool operator==(const Place& other) const { return device == other.device && mount == other.mount; }
};

// An empty name is the folder handle's own place.
Place PlaceOf(int folder, const char* name, const struct stat& info) {
  struct statx extended;
  const int flags = AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH);
  const bool known =
    statx(folder, name, flags, STATX_MNT_ID, &extended) == 0 && (extended.stx_mask & STATX_MNT_ID) != 0;
  return {info.st_dev, known ? extended.stx_mnt_id : 0};
}

// The names in a folder, all read before any of them changes.
bool ListNames(int folder, std::vector<std::string>& names) {
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!listing) {
    if (listed >= 0) close(listed);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* found = readdir(listing);
    if (!found) break;
    if (!IsDotEntry(found->d_name)) names.emplace_back(found->d_name);
  }
  const bool complete = errno == 0;
  closedir(listing);
  return complete;
}

// Under a sticky folder only the entry's or the folder's owner may remove it.
bool CanRemoveFrom(int folder, const struct stat& entry) {
  struct stat holder;
  if (faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0 || fstat(folder, &holder) != 0) return false;
  const uid_t user = geteuid();
  const bool sticky = (holder.st_mode & S_ISVTX) != 0;
  return !sticky || user == 0 || entry.st_uid == user || holder.st_uid == user;
}

// What a forced or recursive delete takes from a tree on one file system.
// The check that every entry can go and the delete are the same walk, so the
// check sees exactly the entries the delete then removes.
struct Removal {
  bool force;
  bool recursive;
  bool remove;
  Place place;
};

// Back up from a folder to the one that held it, only when that is still the
// folder the walk came down from. A walk holds no handle for each level it
// went down, so a tree of any depth needs only a few.
Handle Climb(const Handle& here, const struct stat& expected) {
  Handle above = OpenFolder(here.Get(), "..");
  struct stat info;
  if (!above.IsOpen() || fstat(above.Get(), &info) != 0 || !IsSameEntry(info, expected)) return Handle();
  return above;
}

// A file, a link, or a folder that a delete without recursion leaves alone.
bool RemoveOther(int folder, const std::string& name, const struct stat& info, const Removal& how) {
  if (S_ISDIR(info.st_mode) || !how.force) return true;
  return how.remove ? unlinkat(folder, name.c_str(), 0) == 0 : CanRemoveFrom(folder, info);
}

bool RemoveEmptied(int folder, const std::string& name, const struct stat& info, const Removal& how) {
  return how.remove ? unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 : CanRemoveFrom(folder, info);
}

// A folder on the way down: its names and how many of them the walk has taken.
struct RemovalLevel {
  std::string name;
  struct stat info;
  std::vector<std::string> names;
  size_t next;
};

// Goes down into the folder, which `here` then holds, and lists it.
bool EnterRemoval(int holder, const std::string& name, const struct stat& info, const Removal& how, Handle& here,
                  std::vector<RemovalLevel>& levels) {
  if (!(PlaceOf(holder, name.c_str(), info) == how.place)) return false;
  Handle inside = OpenFolder(holder, name.c_str());
  RemovalLevel level{name, info, {}, 0};
  if (!inside.IsOpen() || !ListNames(inside.Get(), level.names)) return false;
  levels.push_back(std::move(level));
  here = std::move(inside);
  return true;
}

// The levels are kept on the heap, so a deep tree cannot overflow the stack.
bool RemoveFolder(int folder, const std::string& name, const struct stat& info, const Removal& how) {
  Handle here;
  std::vector<RemovalLevel> levels;
  if (!EnterRemoval(folder, name, info, how, here, levels)) return false;
  while (!levels.empty()) {
    RemovalLevel& level = levels.back();
    if (level.next < level.names.size()) {
      const std::string held = std::move(level.names[level.next++]);
      struct stat heldInfo;
      if (fstatat(here.Get(), held.c_str(), &heldInfo, AT_SYMLINK_NOFOLLOW) != 0) return false;
      const bool taken = S_ISDIR(heldInfo.st_mode) && how.recursive
                           ? EnterRemoval(here.Get(), held, heldInfo, how, here, levels)
                           : RemoveOther(here.Get(), held, heldInfo, how);
      if (!taken) return false;
      continue;
    }
    const RemovalLevel done = std::move(level);
    levels.pop_back();
    if (!levels.empty()) here = Climb(here, levels.back().info);
    const int holder = levels.empty() ? folder : here.Get();
    if (holder < 0 || !RemoveEmptied(holder, done.name, done.info, how)) return false;
  }
  return true;
}

bool RemoveEntry(int folder, const std::string& name, const Removal& how) {
  struct stat info;
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const bool goesDown = S_ISDIR(info.st_mode) && how.recursive;
  return goesDown ? RemoveFolder(folder, name, info, how) : RemoveOther(folder, name, info, how);
}

// Removes a whole tree, or nothing when some entry could not go.
USFileUtil::Outcome RemoveTree(const DiskEntry& entry, bool force, bool recursive) {
  Removal how{force, recursive, false, PlaceOf(entry.folder.Get(), entry.name.c_str(), entry.info)};
  if (!RemoveFolder(entry.folder.Get(), entry.name, entry.info, how)) return USFileUtil::UNCHANGED;
  how.remove = true;
  return RemoveFolder(entry.folder.Get(), entry.name, entry.info, how) ? USFileUtil::DONE : USFileUtil::PARTLY_DONE;
}

// What a copy made, so that a failed one can be taken back: the folders made
// on the way to the destination, as paths, and the highest entries made under
// the destination folder, as their names from there.
struct CopyLog {
  std::vector<std::string> created;
  Handle root;
  std::vector<std::vector<std::string>> made;
  bool overwrote = false;
};

// The highest folder that the path makes is logged before it is made, so a
// failure part of the way is taken back too.
bool AffirmLoggedPath(const std::string& directory, CopyLog& log) {
  std::string highestMissing;
  for (std::string folder = USFileUtil::GetAbsoluteDirPath(directory.c_str()); folder.size() > 1 && IsMissing(folder);
       folder = USFileUtil::TruncateFilename(folder.substr(0, folder.size() - 1).c_str())) {
    highestMissing = folder;
  }
  if (!highestMissing.empty()) log.created.push_back(highestMissing);
  return USFileUtil::AffirmPath(directory.c_str());
}

// Follows the names down from the folder, never through a link, and removes
// the last with all it holds.
bool RemoveMade(int root, const std::vector<std::string>& names) {
  Handle folder(openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (size_t i = 0; i + 1 < names.size() && folder.IsOpen(); ++i) folder = OpenFolder(folder.Get(), names[i].c_str());
  struct stat info;
  if (!folder.IsOpen() || fstatat(folder.Get(), names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const Removal how{true, true, true, PlaceOf(folder.Get(), names.back().c_str(), info)};
  return RemoveEntry(folder.Get(), names.back(), how);
}

// Folders in the created list end with a slash, files do not.
USFileUtil::Outcome TakeBack(const CopyLog& log) {
  bool undone = !log.overwrote;
  for (auto made = log.made.rbegin(); made != log.made.rend(); ++made) {
    undone = RemoveMade(log.root.Get(), *made) && undone;
  }
  for (auto made = log.created.rbegin(); made != log.created.rend(); ++made) {
    const bool removed = made->back() == '/' ? USFileUtil::DeleteDirectory(made->c_str(), true, true)
                                             : USFileUtil::DeleteFile(made->c_str());
    undone = removed && undone;
  }
  return undone ? USFileUtil::UNCHANGED : USFileUtil::PARTLY_DONE;
}

bool CopyBytes(int in, int out) {
  std::vector<char> block(65536);
  for (;;) {
    const ssize_t got = read(in, block.data(), block.size());
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t wrote = write(out, block.data() + sent, static_cast<size_t>(got - sent));
      if (wrote < 0 && errno != EINTR) return false;
      if (wrote > 0) sent += wrote;
    }
  }
}

// A disk copy walks both trees by handles, names used as the disk gives them.
struct CopyWalk {
  Place place;
  struct stat destination;
  CopyLog& log;
  std::vector<std::string> trail;
  bool insideMade = false;
};

void LogMade(CopyWalk& walk) {
  if (!walk.insideMade) walk.log.made.push_back(walk.trail);
}

// The destination is never a link: writing through one would leave the tree.
bool CopyFileAt(int from, const char* fromName, int to, const char* toName, CopyWalk& walk) {
  const Handle in(openat(from, fromName, O_RDONLY | O_CLOEXEC));
  struct stat source;
  struct stat existing;
  if (!in.IsOpen() || fstat(in.Get(), &source) != 0 || !S_ISREG(source.st_mode)) return false;
  const bool existed = fstatat(to, toName, &existing, AT_SYMLINK_NOFOLLOW) == 0;
  // Emptying the destination would empty the source before it is read.
  if (existed && IsSameEntry(source, existing)) return false;
  Handle out(openat(to, toName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.IsOpen()) return false;
  if (existed) walk.log.overwrote = true;
  if (!existed) LogMade(walk);
  const bool copied = ftruncate(out.Get(), 0) == 0 && CopyBytes(in.Get(), out.Get());
  return out.Close() && copied;
}

// A pair of folders on the way down a copy: the source's names, how many of
// them the walk has taken, and whether the walk was inside a folder it made.
struct CopyLevel {
  struct stat source;
  struct stat target;
  std::vector<std::string> names;
  size_t next;
  bool outerMade;
};

// Goes down into both folders, which `from` and `to` then hold, and lists the source.
bool EnterCopy(Handle source, Handle target, bool made, Handle& from, Handle& to, std::vector<CopyLevel>& levels,
               CopyWalk& walk) {
  CopyLevel level{{}, {}, {}, 0, walk.insideMade};
  if (!source.IsOpen() || !target.IsOpen() || fstat(source.Get(), &level.source) != 0 ||
      fstat(target.Get(), &level.target) != 0 || !ListNames(source.Get(), level.names)) {
    return false;
  }
  walk.insideMade = walk.insideMade || made;
  levels.push_back(std::move(level));
  from = std::move(source);
  to = std::move(target);
  return true;
}

// A folder on another file system, or the destination met again inside the
// tree, ends the copy.
bool CopySubFolder(Handle& from, Handle& to, const std::string& name, const struct stat& info, CopyWalk& walk,
                   std::vector<CopyLevel>& levels) {
  if (!(PlaceOf(from.Get(), name.c_str(), info) == walk.place) || IsSameEntry(info, walk.destination)) return false;
  const bool made = mkdirat(to.Get(), name.c_str(), 0777) == 0;
  if (!made && errno != EEXIST) return false;
  if (made) LogMade(walk);
  return EnterCopy(OpenFolder(from.Get(), name.c_str()), OpenFolder(to.Get(), name.c_str()), made, from, to, levels,
                   walk);
}

// Links are left out, to files as to folders: they lead out of the tree or
// round in a loop; so is whatever is neither a file nor a folder. The levels
// are kept on the heap, so a deep tree cannot overflow the stack.
bool CopyFolderContents(int from, int to, CopyWalk& walk) {
  Handle source;
  Handle target;
  std::vector<CopyLevel> levels;
  if (!EnterCopy(Handle(openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)),
                 Handle(openat(to, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)), false, source, target, levels, walk)) {
    return false;
  }
  while (!levels.empty()) {
    CopyLevel& level = levels.back();
    if (level.next == level.names.size()) {
      walk.insideMade = level.outerMade;
      levels.pop_back();
      if (levels.empty()) break;
      walk.trail.pop_back();
      source = Climb(source, levels.back().source);
      target = Climb(target, levels.back().target);
      if (!source.IsOpen() || !target.IsOpen()) return false;
      continue;
    }
    const std::string name = std::move(level.names[level.next++]);
    struct stat info;
    if (fstatat(source.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // A folder's name stays on the trail while the walk is inside it.
    walk.trail.push_back(name);
    if (S_ISDIR(info.st_mode)) {
      if (!CopySubFolder(source, target, name, info, walk, levels)) return false;
      continue;
    }
    if (S_ISREG(info.st_mode) && !CopyFileAt(source.Get(), name.c_str(), target.Get(), name.c_str(), walk)) {
      return false;
    }
    walk.trail.pop_back();
  }
  return true;
}

// A tree on disk into the destination folder, made as an absolute folder path.
USFileUtil::Outcome CopyDiskFolder(const Handle& source, const char* destination) {
  CopyLog log;
  const std::string to = USFileUtil::GetAbsoluteDirPath(destination);
  if (!AffirmLoggedPath(to, log)) return TakeBack(log);
  log.root = Handle(open(ZLDiskPath(to.c_str(), false).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat from;
  CopyWalk walk{{}, {}, log, {}};
  if (!log.root.IsOpen() || fstat(log.root.Get(), &walk.destination) != 0 || fstat(source.Get(), &from) != 0 ||
      IsSameEntry(from, walk.destination)) {
    return TakeBack(log);
  }
  walk.place = PlaceOf(source.Get(), "", from);
  return CopyFolderContents(source.Get(), log.root.Get(), walk) ? USFileUtil::DONE : TakeBack(log);
}

USFileUtil::Outcome CopyDiskFile(const DiskEntry& source, const char* destination) {
  CopyLog log;
  AffirmLoggedPath(USFileUtil::TruncateFilename(USFileUtil::GetAbsoluteFilePath(destination).c_str()), log);
  DiskEntry target = Reach(destination, true);
  log.root = std::move(target.folder);
  CopyWalk walk{{}, {}, log, {target.name}};
  const bool copied = log.root.IsOpen() &&
                      CopyFileAt(source.folder.Get(), source.name.c_str(), log.root.Get(), target.name.c_str(), walk);
  return copied ? USFileUtil::DONE : TakeBack(log);
}

bool CopyArchiveFile(const char* source, const char* destination, CopyLog& log) {
  ZLFILE* in = zl_fopen(source, "rb");
  if (!in) return false;
  const std::string target = USFileUtil::GetAbsoluteFilePath(destination);
  AffirmLoggedPath(USFileUtil::TruncateFilename(target.c_str()), log);
  const bool existed = !IsMissing(target);
  ZLFILE* out = zl_fopen(destination, "wb+");
  if (out && existed) log.overwrote = true;
  if (out && !existed) log.created.push_back(target);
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

struct ArchiveEntry {
  std::string name;
  bool isSubDir;
};

// The entries of a folder in a mounted archive, a sub-folder's without its final "/".
bool ListArchiveFolder(const std::string& folder, std::vector<ArchiveEntry>& entries) {
  ZLDIR* listing = zl_dir_open_path(folder.c_str());
  if (!listing) return false;
  while (zl_dir_read_entry(listing)) {
    ArchiveEntry entry{zl_dir_entry_name(listing), zl_dir_entry_is_subdir(listing) != 0};
    if (entry.isSubDir && entry.name.back() == '/') entry.name.pop_back();
    if (!IsDotEntry(entry.name.c_str())) entries.push_back(std::move(entry));
  }
  zl_dir_close(listing);
  return true;
}

// A folder on the way down an archive's tree, and the lengths of both paths there.
struct ArchiveLevel {
  std::vector<ArchiveEntry> entries;
  size_t next;
  size_t sourceLength;
  size_t targetLength;
};

// A mounted archive holds no links and no mounts: its tree is walked by path.
// The levels are kept on the heap, so a deep tree cannot overflow the stack.
bool CopyArchiveFolder(std::string source, std::string target, CopyLog& log) {
  std::vector<ArchiveLevel> levels(1, ArchiveLevel{{}, 0, source.size(), target.size()});
  if (!ListArchiveFolder(source, levels.back().entries)) return false;
  while (!levels.empty()) {
    ArchiveLevel& level = levels.back();
    source.resize(level.sourceLength);
    target.resize(level.targetLength);
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    const ArchiveEntry entry = std::move(level.entries[level.next++]);
    // Each step goes one level down, in both trees.
    if (entry.name.find('/') != std::string::npos) return false;
    if (!entry.isSubDir) {
      if (!CopyArchiveFile((source + entry.name).c_str(), (target + entry.name).c_str(), log)) return false;
      continue;
    }
    source += entry.name + "/";
    target += entry.name + "/";
    ArchiveLevel inner{{}, 0, source.size(), target.size()};
    if (!AffirmLoggedPath(target, log) || !ListArchiveFolder(source, inner.entries)) return false;
    levels.push_back(std::move(inner));
  }
  return true;
}

USFileUtil::Outcome CopyFromArchive(const char* source, const char* destination) {
  ZLStat stat;
  if (!USFileUtil::GetFileStat(source, stat) || !stat.mExists) return USFileUtil::UNCHANGED;
  CopyLog log;
  bool copied = false;
  if (stat.mIsDir) {
    const std::string to = USFileUtil::GetAbsoluteDirPath(destination);
    copied = AffirmLoggedPath(to, log) && CopyArchiveFolder(USFileUtil::GetAbsoluteDirPath(source), to, log);
  } else {
    copied = CopyArchiveFile(source, destination, log);
  }
  return copied ? USFileUtil::DONE : TakeBack(log);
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

// A file the disk does not hold may still be in a mounted archive, where it
// cannot be removed.
bool USFileUtil::DeleteFile(const char* path) {
  const DiskEntry entry = Reach(path, false);
  struct stat target;
  if (!Follow(entry, target)) return !CheckFileExists(path);
  return S_ISDIR(target.st_mode) || unlinkat(entry.folder.Get(), entry.name.c_str(), 0) == 0;
}

bool USFileUtil::DeleteDirectory(const char* path, bool force, bool recursive) {
  return DeleteDirectoryOutcome(path, force, recursive) == DONE;
}

USFileUtil::Outcome USFileUtil::DeleteDirectoryOutcome(const char* path, bool force, bool recursive) {
  const DiskEntry entry = Reach(path, false);
  // A folder in a mounted archive cannot change.
  if (!entry.exists) return CheckPathExists(path) ? UNCHANGED : DONE;
  struct stat target;
  if (!Follow(entry, target) || !S_ISDIR(target.st_mode)) return DONE;
  const int folder = entry.folder.Get();
  // A link to a folder goes as a link; the tree it points into stays.
  if (S_ISLNK(entry.info.st_mode)) return unlinkat(folder, entry.name.c_str(), 0) == 0 ? DONE : UNCHANGED;
  if (IsGuarded(entry)) return REFUSED;
  if (unlinkat(folder, entry.name.c_str(), AT_REMOVEDIR) == 0) return DONE;
  if (!force && !recursive) return UNCHANGED;
  return RemoveTree(entry, force, recursive);
}

bool USFileUtil::Copy(const char* source, const char* destination) {
  return CopyOutcome(source, destination) == DONE;
}

// A link given as the source is followed: it is read, not changed.
USFileUtil::Outcome USFileUtil::CopyOutcome(const char* source, const char* destination) {
  const DiskEntry entry = Reach(source, false);
  if (!entry.exists) return CopyFromArchive(source, destination);
  const Handle opened(openat(entry.folder.Get(), entry.name.c_str(), O_PATH | O_CLOEXEC));
  struct stat info;
  if (!opened.IsOpen() || fstat(opened.Get(), &info) != 0) return UNCHANGED;
  if (!S_ISDIR(info.st_mode)) return CopyDiskFile(entry, destination);
  return IsGuardedFolder(info) ? REFUSED : CopyDiskFolder(opened, destination);
}

bool USFileUtil::Rename(const char* from, const char* to) {
  return RenameOutcome(from, to) == DONE;
}

// A link is moved, not what it leads to.
USFileUtil::Outcome USFileUtil::RenameOutcome(const char* from, const char* to) {
  const DiskEntry moved = Reach(from, false);
  const DiskEntry target = Reach(to, true);
  if (IsGuarded(moved) || IsGuarded(target)) return REFUSED;
  if (!moved.exists || !target.folder.IsOpen()) return UNCHANGED;
  const bool renamed = renameat(moved.folder.Get(), moved.name.c_str(), target.folder.Get(), target.name.c_str()) == 0;
  return renamed ? DONE : UNCHANGED;
}

bool USFileUtil::HoldsGameOrWorkingFolder(const char* path) {
  return IsGuarded(Reach(path, false));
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
