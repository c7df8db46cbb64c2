#ifndef USFILEUTIL_H
#define USFILEUTIL_H

#include "zl_util.h"

#include <string>
#include <vector>

struct stat;

// The engine's file-system functions over the virtual file system, with
// true-or-false results. Paths are absolute or relative to the working directory.
class USFileUtil {
 public:
  static bool AffirmPath(const char* path);
  static bool GetFileStat(const char* path, ZLStat& stat);
  static bool CheckFileExists(const char* path, bool useRedirect = false);
  static bool CheckPathExists(const char* path);
  static bool DeleteFile(const char* path);
  // What a change did. A failure undoes what it made; PARTLY_DONE is left
  // only when something that was there before had already gone or been
  // overwritten. REFUSED changed nothing: the path is the whole game or more.
  enum Outcome { DONE, UNCHANGED, REFUSED, PARTLY_DONE };
  // Refuses the root, the working folder and every folder that holds it.
  // Before a forced or recursive delete removes anything, the whole tree is
  // checked for entries that could not go, so a refusal changes nothing.
  static Outcome DeleteDirectoryOutcome(const char* path, bool force, bool recursive);
  static bool DeleteDirectory(const char* path, bool force, bool recursive);
  // Copies a file or a whole tree. Refuses to copy a file onto itself, a tree into
  // itself, and a tree that holds the working folder (the whole game); symbolic
  // links inside the tree are left out.
  static Outcome CopyOutcome(const char* source, const char* destination);
  static bool Copy(const char* source, const char* destination);
  // Refuses to move the working folder or a folder that holds it.
  static Outcome RenameOutcome(const char* from, const char* to);
  static bool Rename(const char* from, const char* to);
  // Whether the path is the file-system root, the working folder or a folder
  // that holds it, as written or with its links followed.
  static bool HoldsWorkingFolder(const char* path);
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

 private:
  // What a copy made, so that a failed one can be taken back.
  struct CopyLog {
    std::vector<std::string> mCreated;
    bool mOverwrote = false;
  };
  static bool CopyFile(const char* source, const char* destination, CopyLog& log);
  static bool CopyDirectory(const std::string& source, const std::string& target, const struct stat& root,
                            CopyLog& log);
  static bool AffirmLoggedPath(const std::string& directory, CopyLog& log);
  static Outcome TakeBack(const CopyLog& log);
  static bool CanDeleteTree(std::string directory, bool force, bool recursive);
  static bool CanRemoveFrom(const std::string& folder, const struct stat& entry);
  static bool IsSameDiskEntry(const char* first, const char* second);
  static bool IsSameEntry(const struct stat& a, const struct stat& b);
  static bool IsSymbolicLink(const char* path);
  static void DeleteDirectoryContents(const std::string& directory, bool force, bool recursive);
  static bool RemoveTree(const char* path, bool force, bool recursive);
};

#endif
