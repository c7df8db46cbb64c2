#include "FileTestFolder.h"
#include "USFileUtil.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace {

class USFileUtilTest : public FileTestFolder {
 protected:
  static bool Exists(const char* path) { return access(path, F_OK) == 0; }

  // The call's exit code, run in a child process: jailed in the test's folder
  // with chroot (so a guard that fails can reach nothing else), or as an
  // unprivileged user (so permissions hold).
  enum Confinement { JAILED, UNPRIVILEGED };
  int RunConfined(Confinement confinement, const std::function<int()>& call) {
    const pid_t child = fork();
    if (child == 0) {
      const bool confined = confinement == JAILED ? chroot(mFolder.c_str()) == 0 && chdir("/") == 0
                                                  : setgid(65534) == 0 && setuid(65534) == 0;
      _exit(confined ? call() : 99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A game four folders down, with files beside it at every level.
  const std::vector<std::string> kKept = {"top.txt", "1/one.txt", "1/2/two.txt", "1/2/3/three.txt",
                                          "1/2/3/game/Data/save.txt", "1/2/3/game/Data/Scripts/main.lua"};
  const char* kGame = "/1/2/3/game";
  void MakeGameTree() {
    for (const std::string& file : kKept) WriteFile(file, file);
  }
};

TEST_F(USFileUtilTest, DeleteFileLeavesDirectoriesAndMissingPathsAlone) {
  WriteFile("f.txt", "f");
  ASSERT_EQ(mkdir("d", 0777), 0);
  EXPECT_TRUE(USFileUtil::DeleteFile("absent.txt"));
  EXPECT_TRUE(USFileUtil::DeleteFile("d"));
  EXPECT_TRUE(Exists("d"));
  EXPECT_TRUE(USFileUtil::DeleteFile("f.txt"));
  EXPECT_FALSE(Exists("f.txt"));
}

TEST_F(USFileUtilTest, DeleteDirectoryNeedsItsFlagsForContent) {
  ASSERT_EQ(mkdir("empty", 0777), 0);
  EXPECT_TRUE(USFileUtil::DeleteDirectory("empty", false, false));
  EXPECT_FALSE(Exists("empty"));

  WriteFile("full/a.txt", "a");
  WriteFile("full/b.txt", "b");
  EXPECT_FALSE(USFileUtil::DeleteDirectory("full", false, false));
  EXPECT_TRUE(Exists("full/a.txt"));
  EXPECT_TRUE(USFileUtil::DeleteDirectory("full", true, false));
  EXPECT_FALSE(Exists("full"));

  WriteFile("tree/top.txt", "t");
  WriteFile("tree/sub/deep/leaf.txt", "l");
  EXPECT_FALSE(USFileUtil::DeleteDirectory("tree", true, false));
  EXPECT_FALSE(Exists("tree/top.txt"));
  EXPECT_TRUE(Exists("tree/sub/deep/leaf.txt"));
  EXPECT_TRUE(USFileUtil::DeleteDirectory("tree", true, true));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(USFileUtil::GetCurrentPath(), mFolder + "/");
  EXPECT_TRUE(USFileUtil::DeleteDirectory("absent", true, true));
}

TEST_F(USFileUtilTest, RecursiveDeleteRemovesLinksNotWhatTheyPointTo) {
  WriteFile("keep/precious.txt", "p");
  WriteFile("tree/own.txt", "o");
  ASSERT_EQ(symlink(Path("keep").c_str(), "tree/link-to-dir"), 0);
  ASSERT_EQ(symlink(Path("keep/precious.txt").c_str(), "tree/link-to-file"), 0);
  ASSERT_EQ(symlink(Path("keep").c_str(), "top-link"), 0);

  EXPECT_TRUE(USFileUtil::DeleteDirectory("tree", true, true));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_TRUE(USFileUtil::DeleteDirectory("top-link", true, true));
  struct stat info;
  EXPECT_NE(lstat("top-link", &info), 0);
  EXPECT_EQ(ReadFile("keep/precious.txt"), "p");
}

TEST_F(USFileUtilTest, CopiesTreesFromDiskAndFromArchives) {
  WriteFile("src/a.txt", "a");
  WriteFile("src/sub/b.bin", Noise(70000));
  EXPECT_TRUE(USFileUtil::Copy("src", "out/copy"));
  EXPECT_EQ(ReadFile("out/copy/a.txt"), "a");
  EXPECT_EQ(ReadFile("out/copy/sub/b.bin"), Noise(70000));
  EXPECT_FALSE(USFileUtil::Copy("absent", "out/none"));

  Shell("cd src && zip -q -r ../a.zip .");
  ASSERT_TRUE(USFileUtil::MountVirtualDirectory("m", "a.zip", false));
  EXPECT_TRUE(USFileUtil::CheckPathExists("m/sub/"));
  EXPECT_TRUE(USFileUtil::Copy("m", "unpacked"));
  EXPECT_EQ(ReadFile("unpacked/sub/b.bin"), Noise(70000));
  EXPECT_EQ(USFileUtil::GetCurrentPath(), mFolder + "/");
  EXPECT_TRUE(USFileUtil::UnmountArchive("a.zip"));
  EXPECT_FALSE(USFileUtil::CheckPathExists("m/sub/"));
}

TEST_F(USFileUtilTest, CopyOfAnArchiveStaysInsideBothTrees) {
  // Entries that climb out of the archive are dropped at mount time; the rest resolve inside it.
  Shell("python3 -c \"import zipfile\n"
        "with zipfile.ZipFile('climb.zip', 'w') as z:\n"
        "  for name in ['../', 'a/../', '../evil.txt', 'sub/../../up.txt', 'a/../b.txt', 'c/./d/../e.txt']:\n"
        "    z.writestr(name, name)\n"
        "\"");
  ASSERT_TRUE(USFileUtil::MountVirtualDirectory("m", "climb.zip", false));
  ASSERT_EQ(mkdir("out", 0777), 0);
  EXPECT_TRUE(USFileUtil::Copy("m", "out/copy"));
  EXPECT_EQ(ReadFile("out/copy/b.txt"), "a/../b.txt");
  EXPECT_EQ(ReadFile("out/copy/c/e.txt"), "c/./d/../e.txt");
  EXPECT_FALSE(Exists("out/copy/c/d"));
  for (const char* outside : {"out/evil.txt", "evil.txt", "out/up.txt", "up.txt", "out/copy/evil.txt"}) {
    EXPECT_FALSE(Exists(outside)) << outside;
  }
  EXPECT_EQ(USFileUtil::GetCurrentPath(), mFolder + "/");
}

TEST_F(USFileUtilTest, CopyRefusesToCopyOntoItself) {
  WriteFile("f.txt", "kept");
  ASSERT_EQ(link("f.txt", "hard.txt"), 0);
  ASSERT_EQ(symlink("f.txt", "soft.txt"), 0);
  for (const char* same : {"f.txt", "./f.txt", "hard.txt", "soft.txt"}) {
    EXPECT_FALSE(USFileUtil::Copy("f.txt", same)) << same;
  }
  EXPECT_EQ(ReadFile("f.txt"), "kept");

  WriteFile("src/a.txt", "a");
  ASSERT_EQ(symlink("src", "alias"), 0);
  EXPECT_FALSE(USFileUtil::Copy("src", "src"));
  EXPECT_FALSE(USFileUtil::Copy("src", "src/inner"));
  EXPECT_FALSE(Exists("src/inner"));
  // Through a link the walk meets the destination one level down and stops there.
  EXPECT_FALSE(USFileUtil::Copy("src", "alias/inner"));
  EXPECT_FALSE(Exists("src/inner/inner/inner"));
  EXPECT_EQ(ReadFile("src/a.txt"), "a");
}

// A link, to a folder or to a file, would lead the copy out of the tree.
TEST_F(USFileUtilTest, CopyLeavesOutLinks) {
  WriteFile("src/a.txt", "a");
  WriteFile("elsewhere/b.txt", "b");
  ASSERT_EQ(symlink(mFolder.c_str(), "src/loop"), 0);
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), "src/out"), 0);
  ASSERT_EQ(symlink(Path("elsewhere/b.txt").c_str(), "src/b-link.txt"), 0);
  EXPECT_TRUE(USFileUtil::Copy("src", "copy"));
  EXPECT_EQ(ReadFile("copy/a.txt"), "a");
  EXPECT_FALSE(Exists("copy/b-link.txt"));
  EXPECT_FALSE(Exists("copy/loop"));
  EXPECT_FALSE(Exists("copy/out"));
}

bool RedirectToReal(const char* path, std::string& replacement) {
  if (std::string(path) != "virtual.txt") return false;
  replacement = "real.txt";
  return true;
}

TEST_F(USFileUtilTest, ExistenceChecksMayFollowTheRedirect) {
  WriteFile("real.txt", "r");
  ASSERT_EQ(mkdir("d", 0777), 0);
  ZLFileSystem::Get().SetPathRedirect(RedirectToReal);
  EXPECT_TRUE(USFileUtil::CheckFileExists("virtual.txt", true));
  EXPECT_FALSE(USFileUtil::CheckFileExists("virtual.txt", false));
  EXPECT_EQ(USFileUtil::GetAbsoluteFilePath("virtual.txt", true), Path("real.txt"));
  EXPECT_FALSE(USFileUtil::CheckFileExists("d"));
  EXPECT_TRUE(USFileUtil::CheckPathExists("d"));
  EXPECT_TRUE(USFileUtil::Rename("real.txt", "renamed.txt"));
  EXPECT_TRUE(USFileUtil::SetCurrentPath("d"));
  EXPECT_EQ(USFileUtil::GetRelativePath(Path("renamed.txt").c_str()), "../renamed.txt");
}

// Every form that names the root, the game's folder or a folder above it.
TEST_F(USFileUtilTest, DeletingCopyingOrMovingTheWholeGameIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "chroot needs root";
  MakeGameTree();
  const char* const forms[] = {"", ".", "./", "Data/..", "Data/Scripts/../..", "..", "../..", "../../..",
                               "/", "//", "/.", "\\", "../../../../..", "/1"};
  for (const char* form : forms) {
    const int outcome = RunConfined(JAILED, [&] {
      USFileUtil::SetCurrentPath(kGame);
      return USFileUtil::DeleteDirectoryOutcome(form, true, true);
    });
    EXPECT_EQ(outcome, USFileUtil::REFUSED) << form;
  }
  struct Move {
    const char* from;
    const char* to;
  } const moves[] = {{"", ".."}, {".", "../x"}, {"/", "x"}, {"..", "../../x"}};
  for (const Move& move : moves) {
    const int copied = RunConfined(JAILED, [&] {
      USFileUtil::SetCurrentPath(kGame);
      return USFileUtil::CopyOutcome(move.from, move.to);
    });
    const int moved = RunConfined(JAILED, [&] {
      USFileUtil::SetCurrentPath(kGame);
      return USFileUtil::RenameOutcome(move.from, move.to);
    });
    EXPECT_EQ(copied, USFileUtil::REFUSED) << move.from;
    EXPECT_EQ(moved, USFileUtil::REFUSED) << move.from;
  }
  for (const std::string& file : kKept) EXPECT_EQ(ReadFile(file), file);
  EXPECT_FALSE(Exists("1/2/3/x"));
  EXPECT_FALSE(Exists("1/2/3/game/x"));
  EXPECT_FALSE(Exists("1/2/3/Data"));
  // A link to such a folder goes as a link; its target stays.
  ASSERT_EQ(symlink("..", "1/2/3/game/up"), 0);
  EXPECT_EQ(RunConfined(JAILED, [&] {
              USFileUtil::SetCurrentPath(kGame);
              return USFileUtil::DeleteDirectoryOutcome("up", true, true);
            }),
            USFileUtil::DONE);
  EXPECT_FALSE(Exists("1/2/3/game/up"));
  for (const std::string& file : kKept) EXPECT_EQ(ReadFile(file), file);
}

// A delete that could not finish removes nothing: it looks at the whole tree first.
TEST_F(USFileUtilTest, ADeleteThatCannotFinishChangesNothing) {
  WriteFile("tree/mine.txt", "m");
  WriteFile("tree/sub/mine.txt", "m");
  WriteFile("tree/locked/theirs.txt", "t");
  ASSERT_EQ(chmod(mFolder.c_str(), 0777), 0);
  ASSERT_EQ(chown("tree", 65534, 65534), 0);
  for (const char* path : {"tree/mine.txt", "tree/sub", "tree/sub/mine.txt"}) ASSERT_EQ(chown(path, 65534, 65534), 0);
  const int outcome = RunConfined(UNPRIVILEGED, [] { return USFileUtil::DeleteDirectoryOutcome("tree", true, true); });
  EXPECT_EQ(outcome, USFileUtil::UNCHANGED);
  for (const char* kept : {"tree/mine.txt", "tree/sub/mine.txt", "tree/locked/theirs.txt"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
}

// A copy that fails takes back the folders and files it made.
TEST_F(USFileUtilTest, ACopyThatFailsTakesBackWhatItMade) {
  WriteFile("src/sub/readable.txt", "r");
  WriteFile("src/sub/secret.txt", "s");
  ASSERT_EQ(chmod("src/sub/secret.txt", 0600), 0);
  ASSERT_EQ(chmod(mFolder.c_str(), 0777), 0);
  const int outcome = RunConfined(UNPRIVILEGED, [] { return USFileUtil::CopyOutcome("src", "out/copy"); });
  EXPECT_EQ(outcome, USFileUtil::UNCHANGED);
  EXPECT_FALSE(Exists("out"));

  // A file that was there before and got overwritten cannot be taken back.
  WriteFile("over/sub/readable.txt", "old");
  ASSERT_EQ(chown("over", 65534, 65534), 0);
  ASSERT_EQ(chown("over/sub", 65534, 65534), 0);
  ASSERT_EQ(chown("over/sub/readable.txt", 65534, 65534), 0);
  const int over = RunConfined(UNPRIVILEGED, [] { return USFileUtil::CopyOutcome("src", "over"); });
  // The listing's order decides whether the readable file went first.
  EXPECT_TRUE(over == USFileUtil::PARTLY_DONE ? ReadFile("over/sub/readable.txt") == "r"
                                              : over == USFileUtil::UNCHANGED)
    << over;
  EXPECT_FALSE(Exists("over/sub/secret.txt"));
}

}  // namespace
