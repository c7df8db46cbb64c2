#ifndef USFILEUTIL_H
#define USFILEUTIL_H

#include "zl_util.h"

#include <string>

// The engine's file-system functions over the virtual file system, with
// true-or-false results. Paths are absolute or relative to the working directory.
class USFileUtil {
 public:
  static bool AffirmPath(const char* path);
  static bool GetFileStat(const char* path, ZLStat& stat);
  static bool CheckFileExists(const char* path, bool useRedirect = false);
  static bool CheckPathExists(const char* path);
  // False only when a file, or a link to one, is there and could not go; a
  // folder, a link to a folder and a missing path are left alone and answer true.
  static bool DeleteFile(const char* path);
  // What a change did. A failure undoes what it made; PARTLY_DONE is left
  // only when something that was there before had already gone or been
  // overwritten. REFUSED changed nothing: the path is the whole game or more.
  enum Outcome { DONE, UNCHANGED, REFUSED, PARTLY_DONE };
  // Refuses what HoldsGameOrWorkingFolder names. Before a forced or recursive
  // delete removes anything, the whole tree is checked for entries that could
  // not go and for folders mounted inside, so a refusal changes nothing.
  static Outcome DeleteDirectoryOutcome(const char* path, bool force, bool recursive);
  static bool DeleteDirectory(const char* path, bool force, bool recursive);
  // Copies a file or a whole tree. Refuses to copy a file onto itself, a tree into
  // itself, a tree that holds the game or the working folder, and a tree with a
  // folder mounted inside; symbolic links inside the tree are left out.
  static Outcome CopyOutcome(const char* source, const char* destination);
  static bool Copy(const char* source, const char* destination);
  // Refuses to move what HoldsGameOrWorkingFolder names, or onto it.
  static Outcome RenameOutcome(const char* from, const char* to);
  static bool Rename(const char* from, const char* to);
  // Whether the path is the file-system root, the folder the game started in,
  // the working folder or a folder that holds either. The path is read as the
  // disk reads it, links followed before "..", and the changes above act on
  // exactly the entry judged here; a link in last place is only a link.
  static bool HoldsGameOrWorkingFolder(const char* path);
  static bool SetCurrentPath(const char* path);
  static std::string GetCurrentPath();
  static std::string GetAbsoluteFilePath(const char* path, bool useRedirect = false);
  static std::string GetAbsoluteDirPath(const char* path);
  static std::string GetRelativePath(const char* path);
  static std::string TruncateFilename(const char* path);
  static bool MountVirtualDirectory(const char* path, const char* archive, bool keepExisting);
  static bool UnmountArchive(const char* archive);

  // Disk-only operations for files that hold secrets or that must stay
  // inside a folder. The path with every link followed; empty when nothing
  // is there.
  static std::string ResolveDiskPath(const char* path);
  // Whether the path, every link followed, is the folder or lies inside it.
  // A missing path passes when the folder that would hold it does; a link
  // that leads nowhere never passes.
  static bool ResolvesInside(const char* folder, const char* path);
  // A new directory readable by its owner only; false when it exists.
  static bool MakePrivateDirectory(const char* path);
  // Makes the file if it is missing, and leaves it (or the file already
  // there) readable and writable by its owner only.
  static bool AffirmPrivateFile(const char* path);
};

#endif
