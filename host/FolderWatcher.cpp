/*
 * Reruns Lua scripts that are edited under a folder tree. Start walks the tree once, giving each
 * folder an inotify watch and recording each script with its last-write time in tables of 1024
 * slots. Poll drains the shared notification queue, marks the folders it names, and walks the tree
 * again on every second marked folder. A rescan flags every record stale and rereads each script's
 * time. It runs a script whose time moved later and drops records it no longer finds.
 */
#include "FolderWatcher.h"

#include "AKU.h"
#include "zl_util.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kTableSize = 1024;
const int kNoSlot = -1;
const int kNoWatch = -1;
// Touching a file moves its last-write time through its attributes, writing
// through its contents; either is a change.
const uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_ONLYDIR;

struct FileRecord {
  timespec mLastWrite;
  char* mPath;
  bool mStale;
};

struct DirectoryRecord {
  int mWatch;
  bool mSignalled;
  char* mPath;
};

FileRecord* sFiles[kTableSize];
DirectoryRecord* sDirectories[kTableSize];
char* sRootFolder = nullptr;
bool sToggle = true;
// One notification queue serves every folder: the per-user number of queues is small.
int sNotifier = -1;

char* JoinPath(const char* a, const char* b, bool addSlash) {
  size_t lengthA = std::strlen(a);
  size_t lengthB = std::strlen(b);
  // The two extra zeroed bytes hold the optional slash and the terminator; with an empty b and no
  // slash the call copies a.
  char* path = static_cast<char*>(zl_calloc(lengthA + lengthB + 2, 1));
  std::memcpy(path, a, lengthA);
  std::memcpy(path + lengthA, b, lengthB);
  if (addSlash) path[lengthA + lengthB] = '/';
  return path;
}

bool EndsWith(const char* text, const char* tail) {
  size_t length = std::strlen(text);
  size_t tailLength = std::strlen(tail);
  return length >= tailLength && std::strcmp(text + length - tailLength, tail) == 0;
}

bool IsLater(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

int AddWatch(const char* folder) {
  // The queue is created on first use and is non-blocking, so a drain reads until it is empty. If
  // creation fails, every later call tries again.
  if (sNotifier < 0) sNotifier = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (sNotifier < 0) return kNoWatch;
  int watch = inotify_add_watch(sNotifier, folder, kWatchMask);
  return watch < 0 ? kNoWatch : watch;
}

void WatchDirectory(const char* folder) {
  int slot = 0;
  // Folders are freed only by Cleanup, so the filled slots stay contiguous and the first empty one
  // ends the search.
  for (; slot < kTableSize && sDirectories[slot]; ++slot) {
    if (std::strcmp(sDirectories[slot]->mPath, folder) == 0) return;
  }
  if (slot == kTableSize) return;
  DirectoryRecord* record = static_cast<DirectoryRecord*>(zl_calloc(1, sizeof(DirectoryRecord)));
  record->mPath = JoinPath(folder, "", false);
  // A folder whose watch failed is still recorded, so it is not retried, and Poll skips it.
  record->mWatch = AddWatch(folder);
  sDirectories[slot] = record;
}

// Walks the whole table: records past freed slots must still be found, or an
// edited script would be taken for a new one and not run.
bool LookUpFile(const char* path, int& slot) {
  slot = kNoSlot;
  for (int i = 0; i < kTableSize; ++i) {
    if (!sFiles[i]) {
      if (slot == kNoSlot) slot = i;
    } else if (std::strcmp(sFiles[i]->mPath, path) == 0) {
      slot = i;
      return true;
    }
  }
  return false;
}

void UpdateFileRecord(int slot, const timespec& lastWrite, const char* path) {
  FileRecord*& record = sFiles[slot];
  if (!record) {
    record = static_cast<FileRecord*>(zl_calloc(1, sizeof(FileRecord)));
    record->mPath = JoinPath(path, "", false);
  }
  record->mLastWrite = lastWrite;
  record->mStale = false;
}

void RemoveFileRecord(int slot) {
  zl_free(sFiles[slot]->mPath);
  zl_free(sFiles[slot]);
  sFiles[slot] = nullptr;
}

void FlagAllStale() {
  for (FileRecord* record : sFiles) {
    if (record) record->mStale = true;
  }
}

void DropStaleFiles() {
  for (int slot = 0; slot < kTableSize; ++slot) {
    if (sFiles[slot] && sFiles[slot]->mStale) RemoveFileRecord(slot);
  }
}

// A script met for the first time is only recorded; with the table full it is skipped.
void TrackScript(const char* path, const timespec& lastWrite) {
  int slot;
  if (!LookUpFile(path, slot)) {
    // kNoSlot means all 1024 slots hold other scripts.
    if (slot != kNoSlot) UpdateFileRecord(slot, lastWrite, path);
    return;
  }
  FileRecord* record = sFiles[slot];
  // Only a forward move reruns the script; an equal or older time just updates the record.
  if (IsLater(lastWrite, record->mLastWrite)) {
    AKURunScript(record->mPath);
    zl_printf("%s reloaded.\n", record->mPath);
  }
  UpdateFileRecord(slot, lastWrite, path);
}

void Scan(const char* folder);

void ScanEntry(const char* folder, const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
  char* path = JoinPath(folder, name, false);
  struct stat info;
  // stat follows links, and an entry it cannot read is skipped. Subfolders get a trailing slash so
  // their entries join into full paths.
  if (stat(path, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      char* subfolder = JoinPath(folder, name, true);
      Scan(subfolder);
      zl_free(subfolder);
    } else if (EndsWith(name, "lua")) {
      TrackScript(path, info.st_mtim);
    }
  }
  zl_free(path);
}

void Scan(const char* folder) {
  WatchDirectory(folder);
  DIR* listing = opendir(folder);
  if (!listing) {
    zl_printf("Failed to list directory!\n");
    return;
  }
  while (const dirent* entry = readdir(listing)) ScanEntry(folder, entry->d_name);
  closedir(listing);
}

void Rescan() {
  // Flagging first lets the scan clear the flag of every script it still finds. Scripts left
  // flagged are forgotten, so one that reappears is recorded, not run.
  FlagAllStale();
  Scan(sRootFolder);
  DropStaleFiles();
}

void MarkSignalled(int watch) {
  for (int slot = 0; slot < kTableSize && sDirectories[slot]; ++slot) {
    if (sDirectories[slot]->mWatch == watch) sDirectories[slot]->mSignalled = true;
  }
}

// Reads every queued event; a folder with any event since the last poll is signalled once.
void DrainNotifications() {
  if (sNotifier < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t length = read(sNotifier, buffer, sizeof(buffer));
    if (length < 0 && errno == EINTR) continue;
    if (length < 0 && errno != EAGAIN) zl_printf("\n ERROR: Unhandled dwWaitStatus.\n");
    if (length <= 0) return;
    for (ssize_t at = 0; at < length;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // inotify reports a queue overflow with a watch of -1, which names no folder.
      if (event->wd != kNoWatch) MarkSignalled(event->wd);
      // Each event is followed by len bytes of name, so the next event starts after both.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace

void FolderWatcher::Start(const char* rootFolder) {
  zl_free(sRootFolder);
  // Any previous root is freed first, while the file and folder tables are kept.
  sRootFolder = JoinPath(rootFolder, "", !EndsWith(rootFolder, "/"));
  Scan(sRootFolder);
}

void FolderWatcher::Poll() {
  DrainNotifications();
  for (int slot = 0; slot < kTableSize && sDirectories[slot]; ++slot) {
    DirectoryRecord* directory = sDirectories[slot];
    if (directory->mWatch == kNoWatch || !directory->mSignalled) continue;
    directory->mSignalled = false;
    // The toggle starts true, so the first marked folder sets it false and the second one rescans.
    // Two folders marked in one poll give a single rescan.
    sToggle = !sToggle;
    if (sToggle) Rescan();
  }
}

void FolderWatcher::Cleanup() {
  for (int slot = 0; slot < kTableSize; ++slot) {
    if (sFiles[slot]) RemoveFileRecord(slot);
  }
  for (DirectoryRecord*& record : sDirectories) {
    if (!record) continue;
    zl_free(record->mPath);
    zl_free(record);
    record = nullptr;
  }
  // Closing the queue drops every folder's watch with it.
  if (sNotifier >= 0) close(sNotifier);
  sNotifier = -1;
  zl_free(sRootFolder);
  sRootFolder = nullptr;
  // Reset so that a later Start counts changes from the same point.
  sToggle = true;
}
