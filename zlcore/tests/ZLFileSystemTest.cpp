/*
 * Exercises the path helpers and the file system singleton, which layers zip archives over
 * directories of the disk. The string-only cases come first. The fixture then builds archives with
 * the zip command and mounts them under folders of the working directory. It reads them back
 * through zl_fopen, zl_stat and zl_chdir. Every test reaches the same object through
 * ZLFileSystem::Get(), so the mount and unmount calls made earlier in a test decide what later
 * calls see. Mount directories, archive entries and loose files all match regardless of letter
 * case.
 */
#include "FileTestFolder.h"
#include "ZLFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// One input path and the exact text expected back for it; shared by the normalisation table and
// the relative-path table.
struct PathCase {
  const char* mInput;
  const char* mExpected;
};

// A ".." never climbs above the root: "/a/../.." gives "/" and "C:/.." keeps its drive. A trailing
// "." or ".." leaves a final slash, so "/a/b/.." gives "/a/".
TEST(ZLFileSystemPaths, NormalizesSeparatorsDotsAndParents) {
  const PathCase cases[] = {
      {"C:/a//b/../c", "C:/a/c"},
      {"C:\\a\\\\b\\..\\c", "C:/a/c"},
      {"/a/./b/", "/a/b/"},
      {"/..", "/"},
      {"/a/../..", "/"},
      {"C:/..", "C:/"},
      {"/a/b/.", "/a/b/"},
      {"/a/b/..", "/a/"},
      {"/x/./../y", "/y"},
      // Dot rules hold for whole components only.
      {"/a./b", "/a./b"},
      {"/x/b../c", "/x/b../c"},
      {"/x/.hidden", "/x/.hidden"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(ZLFileSystem::NormalizePath(c.mInput), c.mExpected) << c.mInput;

  // A mixed run of backslashes and slashes collapses to one forward slash.
  EXPECT_EQ(ZLFileSystem::CleanSeparators("a\\\\/b//c"), "a/b/c");
  EXPECT_EQ(ZLFileSystem::NormalizeAsDirectory("/a/b"), "/a/b/");
  // Everything up to and including the last separator is kept, converted to "/"; a bare file name
  // gives an empty string.
  EXPECT_EQ(ZLFileSystem::TruncateFilename("a\\b\\c.txt"), "a/b/");
  EXPECT_EQ(ZLFileSystem::TruncateFilename("c.txt"), "");
}

// DirectoryPrefix counts how many leading characters of the second path lie inside the mount path,
// ending at a slash of the mount path and comparing without letter case. "/game/data/x.png" shares
// all 11 characters of "/game/Data/". "/game/Dat" stops at the slash after "game", 6. Different
// drive letters share nothing, 0.
TEST(ZLFileSystemPaths, DirectoryPrefixEndsAtASlashOfTheMountPath) {
  EXPECT_EQ(ZLFileSystem::DirectoryPrefix("/game/Data/", "/game/data/x.png"), 11u);
  // The mount path without its final slash still counts as the whole 11 characters.
  EXPECT_EQ(ZLFileSystem::DirectoryPrefix("/game/Data/", "/game/Data"), 11u);
  EXPECT_EQ(ZLFileSystem::DirectoryPrefix("/game/Data/", "/game/Dat"), 6u);
  EXPECT_EQ(ZLFileSystem::DirectoryPrefix("/game/Data/", "/game/"), 6u);
  // Only the leading root slash is shared, 1.
  EXPECT_EQ(ZLFileSystem::DirectoryPrefix("/game/", "/other/"), 1u);
  EXPECT_EQ(ZLFileSystem::DirectoryPrefix("D:/z", "C:/game/"), 0u);
}

// Fixture whose folder is the working directory, as the first test checks, and which reaches the
// file system through its singleton.
class ZLFileSystemTest : public FileTestFolder {
 protected:
  ZLFileSystem& fs = ZLFileSystem::Get();

  void MakeZip(const std::string& zip, const std::string& folder) {
    // Zipping "." from inside the folder records entries relative to it, so "a/both.txt" becomes
    // the entry "both.txt".
    Shell("cd " + folder + " && zip -q -r " + Path(zip) + " .");
  }

  std::string ReadVirtual(const char* path) {
    ZLFILE* file = zl_fopen(path, "rb");
    if (!file) return "<none>";
    char buffer[256];
    size_t got = zl_fread(buffer, 1, sizeof(buffer), file);
    zl_fclose(file);
    return std::string(buffer, got);
  }
};

TEST_F(ZLFileSystemTest, AbsoluteAndRelativePathsFollowTheWorkingDirectory) {
  // The fixture folder is the working directory, reported with a final slash.
  std::string working = mFolder + "/";
  EXPECT_EQ(fs.GetWorkingPath(), working);
  // A null path maps to the root and an empty one to the working directory.
  EXPECT_EQ(fs.GetAbsoluteFilePath(nullptr), "/");
  EXPECT_EQ(fs.GetAbsoluteFilePath(""), working);
  EXPECT_EQ(fs.GetAbsoluteFilePath("Data\\x.png"), working + "Data/x.png");
  EXPECT_EQ(fs.GetAbsoluteDirPath("Data"), working + "Data/");

  std::string inside = working + "Data/x.png";
  // The second row assumes the fixture folder sits one level below /tmp. A path on another drive,
  // or one written with backslashes, stays absolute with forward slashes.
  const PathCase relative[] = {
      {inside.c_str(), "Data/x.png"},
      {"/tmp/other/y", "../other/y"},
      {"D:/z", "D:/z"},
      {"C:\\w\\v", "C:/w/v"},
  };
  for (const PathCase& c : relative) EXPECT_EQ(fs.GetRelativePath(c.mInput), c.mExpected) << c.mInput;
  EXPECT_EQ(fs.GetRelativePath(nullptr), "");
}

// With keepExisting set, B is chained in front of A at "mnt" and answers first. Entries that only
// A holds are still reached.
TEST_F(ZLFileSystemTest, LaterMountsAtOneDirectoryAreConsultedFirst) {
  WriteFile("a/both.txt", "from A");
  WriteFile("a/only-a.txt", "only A");
  WriteFile("b/both.txt", "from B");
  WriteFile("c/c.txt", "C");
  MakeZip("A.zip", "a");
  MakeZip("B.zip", "b");
  MakeZip("C.zip", "c");

  ASSERT_EQ(fs.MountVirtual("mnt", "A.zip", false), 0);
  ASSERT_EQ(fs.MountVirtual("mnt", "B.zip", true), 0);
  ASSERT_EQ(fs.MountVirtual("elsewhere", "C.zip", false), 0);
  EXPECT_EQ(ReadVirtual("mnt/both.txt"), "from B");
  // The entry name matches despite its different letter case.
  EXPECT_EQ(ReadVirtual("mnt/ONLY-A.txt"), "only A");
  EXPECT_EQ(ReadVirtual("elsewhere/c.txt"), "C");

  // Unmounting relinks the survivors in reverse: A is consulted first then.
  ASSERT_EQ(fs.UnmountArchive("C.zip"), 0);
  EXPECT_EQ(ReadVirtual("mnt/both.txt"), "from A");
  EXPECT_EQ(ReadVirtual("elsewhere/c.txt"), "<none>");
  EXPECT_EQ(fs.UnmountArchive("C.zip"), -1);
  EXPECT_EQ(fs.UnmountArchive(nullptr), -1);

  // Without keepExisting a mount replaces every mount at its directory, even when it fails.
  EXPECT_EQ(fs.MountVirtual("mnt", "absent.zip", false), -1);
  EXPECT_EQ(ReadVirtual("mnt/both.txt"), "<none>");
  // Mount directories match without letter case, so "MNT" replaces the "mnt" mount.
  ASSERT_EQ(fs.MountVirtual("MNT", "A.zip", false), 0);
  // A null archive with keepExisting false only clears the directory's mounts, and it still
  // reports success.
  EXPECT_EQ(fs.MountVirtual("mnt", nullptr, false), 0);
  EXPECT_EQ(fs.FindBestVirtualPath(Path("mnt/both.txt").c_str()), nullptr);
  // A null directory is refused outright.
  EXPECT_EQ(fs.MountVirtual(nullptr, "A.zip", false), -1);
}

// Mounting at "" covers the whole working folder, so "Data" lies under two mounts. The longer
// mount path wins, even though outer.zip also holds Data/y.txt.
TEST_F(ZLFileSystemTest, BestMountIsTheLongestThatHoldsThePath) {
  WriteFile("outer/x.txt", "outer");
  WriteFile("outer/Data/y.txt", "outer y");
  WriteFile("inner/y.txt", "inner y");
  WriteFile("inner/sub/z.txt", "z");
  MakeZip("outer.zip", "outer");
  MakeZip("inner.zip", "inner");
  ASSERT_EQ(fs.MountVirtual("", "outer.zip", false), 0);
  ASSERT_EQ(fs.MountVirtual("Data", "inner.zip", false), 0);
  // Written after mounting and absent from inner.zip, so reading it must fall through to the disk
  // beneath the mount.
  WriteFile("Data/disk.txt", "disk");

  EXPECT_EQ(ReadVirtual("Data/y.txt"), "inner y");
  EXPECT_EQ(ReadVirtual("x.txt"), "outer");
  EXPECT_EQ(ReadVirtual("Data/disk.txt"), "disk");

  // Found under a lower-case spelling. The mount root has an empty local path, and the name keeps
  // the spelling given to MountVirtual.
  ZLVirtualPath* data = fs.FindBestVirtualPath(Path("data").c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->GetLocalPath(Path("data").c_str()), "");
  EXPECT_EQ(data->GetName(), "Data");
  // sub/ is a directory of inner.zip, so it resolves to the same mount.
  EXPECT_EQ(fs.FindBestVirtualPath(Path("Data/sub/").c_str()), data);
  // A directory inside an archive is known by its final "/" only.
  EXPECT_EQ(fs.FindBestVirtualPath(Path("Data/sub").c_str()), nullptr);
  // A folder above a mount is not inside it.
  EXPECT_EQ(fs.FindBestVirtualPath("/"), nullptr);
}

// utimensat with a null time list sets the archive's times to now. Each entry must then report the
// archive's own modification time.
TEST_F(ZLFileSystemTest, StatSeesArchiveEntriesWithTheArchiveTimes) {
  WriteFile("z/dir/file.bin", Noise(1234));
  MakeZip("a.zip", "z");
  ASSERT_EQ(utimensat(AT_FDCWD, "a.zip", nullptr, 0), 0);
  struct stat archive;
  ASSERT_EQ(stat("a.zip", &archive), 0);
  ASSERT_EQ(fs.MountVirtual("m", "a.zip", false), 0);

  ZLStat info;
  // The entry name matches despite its case, and the size is the uncompressed 1234 bytes.
  ASSERT_EQ(zl_stat("m/DIR/file.bin", &info), 0);
  EXPECT_EQ(info.mExists, 1);
  EXPECT_EQ(info.mIsDir, 0);
  EXPECT_EQ(info.mSize, 1234u);
  EXPECT_EQ(info.mTimeModified, archive.st_mtime);

  ASSERT_EQ(zl_stat("m/dir/", &info), 0);
  EXPECT_EQ(info.mIsDir, 1);
  EXPECT_EQ(info.mSize, 0u);
  // The mount directory counts as a directory, although nothing named m exists on disk.
  ASSERT_EQ(zl_stat("m", &info), 0);
  EXPECT_EQ(info.mIsDir, 1);
  // Without the final "/" the disk decides, and nothing is there.
  EXPECT_EQ(zl_stat("m/dir", &info), -1);
  EXPECT_EQ(info.mExists, 0);

  // Paths outside any mount are answered from the disk.
  WriteFile("plain.txt", "12345");
  ASSERT_EQ(zl_stat("plain.txt", &info), 0);
  EXPECT_EQ(info.mSize, 5u);
  EXPECT_EQ(info.mIsDir, 0);
  ASSERT_EQ(zl_stat("z/", &info), 0);
  EXPECT_EQ(info.mIsDir, 1);
  EXPECT_EQ(zl_stat("absent", &info), -1);
}

// IsVirtualPath holds for a path under a mount that the disk lacks, and every change to such a
// path fails with -1. Once the path exists on disk it is no longer virtual, and changes go
// through.
TEST_F(ZLFileSystemTest, DiskChangesAreRefusedInsideMountsOnly) {
  WriteFile("z/f.txt", "f");
  MakeZip("a.zip", "z");
  ASSERT_EQ(fs.MountVirtual("m", "a.zip", false), 0);
  std::string inside = Path("m/new");

  EXPECT_TRUE(fs.IsVirtualPath(inside.c_str()));
  EXPECT_EQ(fs.MakeDir(inside.c_str()), -1);
  EXPECT_EQ(fs.RemoveFile(Path("m/f.txt").c_str()), -1);
  EXPECT_EQ(fs.RemoveDir(inside.c_str()), -1);
  EXPECT_EQ(fs.RenamePath(Path("z/f.txt").c_str(), inside.c_str()), -1);
  EXPECT_EQ(fs.MakeDir(nullptr), -1);

  // What exists on disk is never refused.
  ASSERT_EQ(mkdir("m", 0777), 0);
  WriteFile("m/disk.txt", "d");
  EXPECT_FALSE(fs.IsVirtualPath(Path("m/disk.txt").c_str()));
  EXPECT_EQ(fs.RenamePath("m/disk.txt", "moved.txt"), 0);
  EXPECT_EQ(fs.RemoveFile("moved.txt"), 0);
  EXPECT_EQ(fs.MakeDir("made"), 0);
  EXPECT_EQ(fs.RemoveDir("made"), 0);
}

// Changing into a mounted directory only moves the recorded working path. The process directory
// stays at the fixture folder, and relative opens resolve against the recorded path.
TEST_F(ZLFileSystemTest, ChangeDirIntoAMountKeepsTheDiskDirectory) {
  WriteFile("z/sub/f.txt", "inside");
  MakeZip("a.zip", "z");
  ASSERT_EQ(fs.MountVirtual("m", "a.zip", false), 0);

  ASSERT_EQ(zl_chdir("m/sub"), 0);
  EXPECT_EQ(fs.GetWorkingPath(), Path("m/sub/"));
  char disk[PATH_MAX];
  EXPECT_EQ(std::string(getcwd(disk, sizeof(disk))), mFolder);
  EXPECT_EQ(ReadVirtual("f.txt"), "inside");

  // ".." from m/sub/ lands on m/, still under the mount. "../z" then reaches a real folder, so the
  // process directory follows it.
  ASSERT_EQ(zl_chdir(".."), 0);
  ASSERT_EQ(zl_chdir("../z"), 0);
  EXPECT_EQ(std::string(getcwd(disk, sizeof(disk))), Path("z"));
  EXPECT_EQ(zl_chdir("absent"), -1);

  char small[4];
  // Four bytes cannot hold the working path, so null comes back.
  EXPECT_EQ(zl_getcwd(small, sizeof(small)), nullptr);
  char buffer[PATH_MAX];
  EXPECT_STREQ(zl_getcwd(buffer, sizeof(buffer)), Path("z/").c_str());
}

// Makes each missing level of a/b/c. Repeating the call with a trailing slash on a path that
// already exists is accepted.
TEST_F(ZLFileSystemTest, AffirmPathCreatesEveryMissingDirectory) {
  EXPECT_EQ(zl_affirm_path("a/b/c"), 0);
  struct stat info;
  EXPECT_EQ(stat("a/b/c", &info), 0);
  EXPECT_EQ(zl_affirm_path("a/b/c/"), 0);
  EXPECT_EQ(zl_affirm_path(nullptr), -1);

  // Inside a mount only a directory whose parent is found may be made.
  WriteFile("z/f.txt", "f");
  MakeZip("a.zip", "z");
  ASSERT_EQ(fs.MountVirtual("m", "a.zip", false), 0);
  // m exists neither on disk nor with an x folder in the archive, so the chain cannot be built.
  // Once m is a disk folder, m/x can be made.
  EXPECT_EQ(zl_affirm_path("m/x/y"), -1);
  ASSERT_EQ(mkdir("m", 0777), 0);
  EXPECT_EQ(zl_affirm_path("m/x"), 0);
}

// Redirect hook for the next test: it rewrites only "wanted.txt" and answers false for every other
// path.
bool RedirectToOther(const char* path, std::string& replacement) {
  if (std::string(path) != "wanted.txt") return false;
  replacement = "other.txt";
  return true;
}

TEST_F(ZLFileSystemTest, RedirectHookReplacesPathsOpenedForReading) {
  WriteFile("other.txt", "redirected");
  std::string replacement = "unchanged";
  // No hook is installed yet, so nothing is redirected.
  EXPECT_FALSE(fs.RedirectPath("wanted.txt", replacement));
  fs.SetPathRedirect(RedirectToOther);
  EXPECT_TRUE(fs.RedirectPath("wanted.txt", replacement));
  EXPECT_EQ(replacement, "other.txt");
  EXPECT_EQ(ReadVirtual("wanted.txt"), "redirected");

  // Opening for writing bypasses the hook: "wb" on other.txt would have truncated it, yet it still
  // reads "redirected".
  ZLFILE* written = zl_fopen("wanted.txt", "wb");
  ASSERT_NE(written, nullptr);
  zl_fclose(written);
  EXPECT_EQ(ReadFile("other.txt"), "redirected");
}

TEST_F(ZLFileSystemTest, LooseFilesAreFoundIgnoringLetterCase) {
  WriteFile("Data/Scripts/Main.lua", "main");
  EXPECT_EQ(ReadVirtual("data/scripts/MAIN.LUA"), "main");
  ZLStat info;
  EXPECT_EQ(zl_stat("DATA/scripts/main.lua", &info), 0);

  // A new file lands in the folder that exists under another spelling.
  ZLFILE* file = zl_fopen("data/SCRIPTS/new.lua", "wb");
  ASSERT_NE(file, nullptr);
  zl_fclose(file);
  // The file is created inside the existing Data/Scripts rather than in a new lower-case tree.
  EXPECT_EQ(access("Data/Scripts/new.lua", F_OK), 0);
  // No folder of any spelling matches "none", so the open fails.
  EXPECT_EQ(zl_fopen("data/none/x.lua", "rb"), nullptr);
  EXPECT_EQ(zl_chdir("data/scripts"), 0);
  // The working path records the spelling found on disk.
  EXPECT_EQ(fs.GetWorkingPath(), Path("Data/Scripts/"));
}

}  // namespace
