#include "FileTestFolder.h"
#include "USFileUtil.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace {

class USFileUtilTest : public FileTestFolder {
 protected:
  static bool Exists(const char* path) { return access(path, F_OK) == 0; }

  // The call's exit code, run in a child process. Jailed, the child can reach
  // nothing beyond the test's folder whoever runs the suite: it runs as user
  // 65534 when the suite runs as root, in a user and mount namespace of its
  // own, with the test's folder as its root and the game's folder as the one
  // it started in. Unprivileged, it runs as user 65534, so permissions hold.
  enum Confinement { JAILED, UNPRIVILEGED };
  static constexpr int kNotConfined = 99;
  int RunConfined(Confinement confinement, const std::function<int()>& call) {
    return RunInChild([&] {
      const bool confined = confinement == JAILED ? EnterJail() : setgid(65534) == 0 && setuid(65534) == 0;
      return confined ? call() : kNotConfined;
    });
  }

  // The call's exit code, run in a child process; -1 when the child crashed.
  static int RunInChild(const std::function<int()>& call) {
    const pid_t child = fork();
    if (child == 0) _exit(call());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool CanJail() {
    return RunConfined(JAILED, [] { return 0; }) == 0;
  }

  bool EnterJail() {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) return false;
    // Changing user made the process's own files root's; the maps below are written there.
    prctl(PR_SET_DUMPABLE, 1);
    const std::string user = std::to_string(geteuid());
    const std::string group = std::to_string(getegid());
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteProcFile("setgroups", "deny") &&
           WriteProcFile("uid_map", "0 " + user + " 1") && WriteProcFile("gid_map", "0 " + group + " 1") &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && chroot(mFolder.c_str()) == 0 &&
           chdir(kGame) == 0 && (ZLFileSystem::Get().Init(), true);
  }

  static bool WriteProcFile(const char* name, const std::string& text) {
    const int file = open((std::string("/proc/self/") + name).c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = file >= 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (file >= 0) close(file);
    return written;
  }

  // A walk that took stack for each level of a chain of this many folders
  // would overflow the small stack a hundred or so levels down, before it ran
  // out of files to open; one that kept a handle for each level would run out.
  static constexpr int kChainDepth = 1000;
  // An archive is copied by path, each level's path longer than the last, so
  // its chain is only deep enough to overflow the small stack.
  static constexpr int kArchiveDepth = 200;
  static constexpr size_t kSmallStack = 24 * 1024;
  static constexpr rlim_t kOpenFiles = 512;

  // Makes the chain under a new folder `top`, owned by `owner`, through handles;
  // answers a handle on its last folder.
  static int MakeChain(const char* top, uid_t owner) {
    int folder =
      mkdir(top, 0777) == 0 && chown(top, owner, owner) == 0 ? open(top, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    for (int level = 0; level < kChainDepth && folder >= 0; ++level) {
      const bool made = mkdirat(folder, "d", 0777) == 0 && fchownat(folder, "d", owner, owner, 0) == 0;
      const int inner = made ? openat(folder, "d", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
      close(folder);
      folder = inner;
    }
    return folder;
  }

  // Whether the whole chain under `top` is there, `path` in its last folder.
  static bool HoldsChain(const char* top, const char* path, int depth = kChainDepth) {
    int folder = open(top, O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && folder >= 0; ++level) {
      const int inner = openat(folder, "d", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      close(folder);
      folder = inner;
    }
    const bool held = folder >= 0 && faccessat(folder, path, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    if (folder >= 0) close(folder);
    return held;
  }

  // The call's result, run in a child process that may open few files, on a
  // thread with a small stack; -1 when the child crashed.
  static int RunOnSmallStack(const std::function<int()>& call) {
    return RunInChild([&] {
      struct rlimit limit;
      if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kNotConfined;
      limit.rlim_cur = std::min(kOpenFiles, limit.rlim_max);
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return kNotConfined;
      struct Job {
        const std::function<int()>& call;
        int result;
      } job{call, -1};
      pthread_attr_t attributes;
      pthread_t thread;
      const bool started = pthread_attr_init(&attributes) == 0 &&
                           pthread_attr_setstacksize(&attributes, kSmallStack) == 0 &&
                           pthread_create(
                             &thread, &attributes,
                             [](void* data) -> void* {
                               Job* running = static_cast<Job*>(data);
                               running->result = running->call();
                               return nullptr;
                             },
                             &job) == 0;
      return started && pthread_join(thread, nullptr) == 0 ? job.result : kNotConfined;
    });
  }

  static bool WriteHeld(const char* path) {
    WriteFile(path, "held");
    return ReadFile(path) == "held";
  }

  // The game four folders down, a folder beside it, files at every level and
  // links that lead back into it from elsewhere. Owned by 65534 when the
  // suite runs as root, so that a jailed child may change it.
  const char* kGame = "/p/q/r/game";
  void MakeGameTree() {
    for (const char* file :
         {"top.txt", "p/above.txt", "p/q/r/beside.txt", "p/q/r/sib/own.txt", "p/q/r/game/kept.txt",
          "p/q/r/game/Data/save.txt", "p/q/r/game/Data/Scripts/main.lua", "p/q/r/game/Saves/slot.txt"}) {
      WriteFile(file, file);
    }
    ASSERT_EQ(symlink("../Data", "p/q/r/game/Saves/tolnk"), 0);
    std::filesystem::create_directories("x/y");
    ASSERT_EQ(symlink("../../p/q/r", "x/y/lnkpar"), 0);
    ASSERT_EQ(symlink("../../p/q/r/game/Data", "x/y/lnkdata"), 0);
    if (geteuid() != 0) return;
    ASSERT_EQ(lchown(mFolder.c_str(), 65534, 65534), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder)) {
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
  }

  // Every entry under the test's folder: a folder, a file's bytes or a link's target.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder)) {
      std::string& seen = entries[entry.path().string().substr(mFolder.size())];
      if (entry.is_symlink()) {
        seen = "-> " + std::filesystem::read_symlink(entry.path()).string();
      } else {
        seen = entry.is_directory() ? "folder" : ReadFile(entry.path());
      }
    }
    return entries;
  }
};

// Only a file, or a link to one, is deleted; a folder and a missing path stay
// as they are and answer true. False means a file is there and could not go.
TEST_F(USFileUtilTest, DeleteFileFailsOnlyForAFileThatStays) {
  WriteFile("d/f.txt", "f");
  WriteFile("g.txt", "g");
  ASSERT_EQ(symlink("d", "to-folder"), 0);
  ASSERT_EQ(symlink("d/f.txt", "to-file"), 0);
  const struct {
    const char* path;
    bool gone;
  } cases[] = {{"d", false}, {"to-folder", false}, {"to-file", true}, {"g.txt", true}, {"absent.txt", true}};
  for (const auto& item : cases) {
    EXPECT_TRUE(USFileUtil::DeleteFile(item.path)) << item.path;
    struct stat info;
    EXPECT_EQ(lstat(item.path, &info) != 0, item.gone) << item.path;
  }
  EXPECT_EQ(ReadFile("d/f.txt"), "f");

  Shell("cd d && zip -q ../a.zip f.txt");
  ASSERT_TRUE(USFileUtil::MountVirtualDirectory("m", "a.zip", false));
  EXPECT_FALSE(USFileUtil::DeleteFile("m/f.txt"));
  EXPECT_TRUE(USFileUtil::CheckFileExists("m/f.txt"));

  if (geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
  ASSERT_EQ(chmod(mFolder.c_str(), 0755), 0);
  EXPECT_EQ(RunConfined(UNPRIVILEGED, [] { return USFileUtil::DeleteFile("d/f.txt"); }), 0);
  EXPECT_EQ(ReadFile("d/f.txt"), "f");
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

// The judgement alone, which any user can test: the root however spelt, the
// game's folder and the working folder, reached through links and "..", and
// every folder above them; a link is only a link.
TEST_F(USFileUtilTest, TheGuardNamesTheRootTheGameTheWorkingFolderAndWhatHoldsThem) {
  MakeGameTree();
  ASSERT_EQ(chdir(Path(kGame + 1).c_str()), 0);
  ZLFileSystem::Get().Init();
  for (const char* guarded :
       {"/", "//", "/.", "\\", "", ".", "./", "Data/..", "Saves/tolnk/..", "..", "../..", "../../../../x/y/lnkpar/../r",
        "../../../../x/y/lnkpar/../../q", "../../../../x/y/lnkdata/..", "../../../../x/y/lnkdata/../../game",
        "../../../../x/y/lnkdata/../../../r"}) {
    EXPECT_TRUE(USFileUtil::HoldsGameOrWorkingFolder(guarded)) << guarded;
  }
  for (const char* free : {"Data", "Saves", "Saves/tolnk", "../sib", "../../../../x/y/lnkpar",
                           "../../../../x/y/lnkdata", "../../../../x/y/lnkpar/sib", "absent", "../../../../x"}) {
    EXPECT_FALSE(USFileUtil::HoldsGameOrWorkingFolder(free)) << free;
  }
  // Away from the game, both it and the new working folder are guarded.
  ASSERT_TRUE(USFileUtil::SetCurrentPath("../sib"));
  for (const char* guarded : {"../game", ".", "..", "../game/Data/.."}) {
    EXPECT_TRUE(USFileUtil::HoldsGameOrWorkingFolder(guarded)) << guarded;
  }
  EXPECT_FALSE(USFileUtil::HoldsGameOrWorkingFolder("../game/Saves"));
}

// Every call on every such form, run jailed: each is refused and nothing on
// disk changes.
TEST_F(USFileUtilTest, DeletingCopyingOrMovingTheWholeGameIsRefused) {
  MakeGameTree();
  if (!CanJail()) GTEST_SKIP() << "no user namespace here";
  const std::map<std::string, std::string> before = Snapshot();
  const struct {
    std::string working;
    std::string path;
  } forms[] = {{"", ""},
               {"", "."},
               {"", "./"},
               {"", "Data/.."},
               {"", "Data/Scripts/../.."},
               {"", ".."},
               {"", "../.."},
               {"", "../../.."},
               {"", "../../../.."},
               {"", "../../../../.."},
               {"", "/"},
               {"", "//"},
               {"", "/."},
               {"", "\\"},
               {"", "/p"},
               {"", "Saves/tolnk/.."},
               {"", "../../../../x/y/lnkpar/../r"},
               {"", "../../../../x/y/lnkpar/../../q"},
               {"", "../../../../x/y/lnkdata/../../game"},
               {"../sib", "../game"},
               {"../sib", "../../r"},
               {"../sib", ".."},
               {"/x/y", "lnkdata/.."}};
  const std::function<int(const char*)> calls[] = {
    [](const char* path) { return USFileUtil::DeleteDirectoryOutcome(path, true, true); },
    [](const char* path) { return USFileUtil::CopyOutcome(path, "/copied"); },
    [](const char* path) { return USFileUtil::RenameOutcome(path, "/moved"); },
  };
  for (const auto& form : forms) {
    for (size_t call = 0; call < std::size(calls); ++call) {
      const int outcome = RunConfined(JAILED, [&] {
        if (!form.working.empty() && !USFileUtil::SetCurrentPath(form.working.c_str())) return kNotConfined;
        return calls[call](form.path.c_str());
      });
      EXPECT_EQ(outcome, USFileUtil::REFUSED)
        << "call " << call << " in \"" << form.working << "\" of \"" << form.path << "\"";
    }
  }
  EXPECT_EQ(Snapshot(), before);
  // A link to such a folder goes as a link; its target stays.
  EXPECT_EQ(
    RunConfined(JAILED, [&] { return USFileUtil::DeleteDirectoryOutcome("../../../../x/y/lnkpar", true, true); }),
    USFileUtil::DONE);
  EXPECT_FALSE(Exists("x/y/lnkpar"));
  EXPECT_EQ(ReadFile("p/q/r/game/Data/save.txt"), "p/q/r/game/Data/save.txt");
}

// A folder mounted inside a tree is another file system, even one that binds
// a part of the same disk: neither a delete nor a copy goes into it, and the
// delete refuses before it removes anything.
TEST_F(USFileUtilTest, FoldersMountedInsideATreeStopDeletesAndCopiesBeforeTheyStart) {
  MakeGameTree();
  for (const char* point : {"p/q/r/game/Data/tmp", "p/q/r/game/Data/bound"}) {
    ASSERT_TRUE(std::filesystem::create_directory(point));
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(point, 65534, 65534), 0);
    }
  }
  if (!CanJail()) GTEST_SKIP() << "no user namespace here";
  const std::map<std::string, std::string> before = Snapshot();
  // What the child found: the outcome, or 100 when the mounted file went.
  const auto runMounted = [&](const char* mountType, const std::function<int()>& call) {
    return RunConfined(JAILED, [&] {
      const bool mounted = std::string(mountType) == "tmpfs"
                             ? mount("none", "Data/tmp", "tmpfs", 0, nullptr) == 0
                             : mount("/p/q/r/sib", "Data/bound", nullptr, MS_BIND, nullptr) == 0;
      const char* held = std::string(mountType) == "tmpfs" ? "Data/tmp/held.txt" : "Data/bound/own.txt";
      if (!mounted || (std::string(mountType) == "tmpfs" && !WriteHeld(held))) return kNotConfined;
      const int outcome = call();
      return access(held, F_OK) == 0 ? outcome : 100;
    });
  };
  for (const char* mountType : {"tmpfs", "bind"}) {
    EXPECT_EQ(runMounted(mountType, [] { return USFileUtil::DeleteDirectoryOutcome("Data", true, true); }),
              USFileUtil::UNCHANGED)
      << mountType;
    EXPECT_EQ(runMounted(mountType, [] { return USFileUtil::CopyOutcome("Data", "../copied"); }), USFileUtil::UNCHANGED)
      << mountType;
  }
  EXPECT_EQ(Snapshot(), before);
}

// Names read from the disk are used as they are: a "\\" in one is no separator,
// so "..\\kept.txt" inside the tree is not the file beside it.
TEST_F(USFileUtilTest, NamesReadFromTheDiskAreUsedAsTheyAre) {
  WriteFile("kept.txt", "kept");
  for (const char* name : {"tree/a\\b", "tree/..\\kept.txt", "tree/sub\\dir/c.txt"}) WriteFile(name, name);
  EXPECT_TRUE(USFileUtil::Copy("tree", "copy"));
  for (const char* name : {"a\\b", "..\\kept.txt", "sub\\dir/c.txt"}) {
    EXPECT_EQ(ReadFile(std::string("copy/") + name), std::string("tree/") + name);
  }
  EXPECT_EQ(USFileUtil::DeleteDirectoryOutcome("tree", true, true), USFileUtil::DONE);
  EXPECT_EQ(USFileUtil::DeleteDirectoryOutcome("copy", true, true), USFileUtil::DONE);
  EXPECT_FALSE(Exists("tree"));
  EXPECT_FALSE(Exists("copy"));
  EXPECT_EQ(ReadFile("kept.txt"), "kept");
}

// A delete that could not finish removes nothing: it looks at the whole tree first.
TEST_F(USFileUtilTest, ADeleteThatCannotFinishChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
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

// A deep tree is walked with its levels kept on the heap, and a handle on only
// the folder the walk is in: neither the call stack nor the number of open
// files limits its depth.
TEST_F(USFileUtilTest, DeepTreesAreCopiedAndDeletedWhole) {
  const int bottom = MakeChain("deep", geteuid());
  ASSERT_GE(bottom, 0);
  const int leaf = openat(bottom, "leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(leaf, 0);
  close(leaf);
  close(bottom);
  EXPECT_EQ(RunOnSmallStack([] { return USFileUtil::CopyOutcome("deep", "copy"); }), USFileUtil::DONE);
  EXPECT_TRUE(HoldsChain("copy", "leaf.txt"));
  EXPECT_TRUE(HoldsChain("deep", "leaf.txt"));
  for (const char* tree : {"deep", "copy"}) {
    EXPECT_EQ(RunOnSmallStack([tree] { return USFileUtil::DeleteDirectoryOutcome(tree, true, true); }),
              USFileUtil::DONE)
      << tree;
    EXPECT_FALSE(Exists(tree)) << tree;
  }
  // What a failing walk left must not outlast the test: rm goes to any depth.
  Shell("rm -rf deep copy");
}

TEST_F(USFileUtilTest, DeepArchiveTreesAreCopiedWhole) {
  Shell("python3 -c \"import zipfile\nzipfile.ZipFile('deep.zip', 'w').writestr('d/' * " +
        std::to_string(kArchiveDepth) + " + 'leaf.txt', 'x')\"");
  ASSERT_TRUE(USFileUtil::MountVirtualDirectory("m", "deep.zip", false));
  EXPECT_EQ(RunOnSmallStack([] { return USFileUtil::CopyOutcome("m", "unpacked"); }), USFileUtil::DONE);
  EXPECT_TRUE(HoldsChain("unpacked", "leaf.txt", kArchiveDepth));
}

// A deep delete that cannot finish changes nothing, and a deep copy that
// fails at the bottom takes back every folder it made.
TEST_F(USFileUtilTest, DeepTreesThatCannotGoStayWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
  ASSERT_EQ(chmod(mFolder.c_str(), 0777), 0);
  const int bottom = MakeChain("deep", 65534);
  ASSERT_GE(bottom, 0);
  ASSERT_EQ(mkdirat(bottom, "locked", 0755), 0);
  const int theirs = openat(bottom, "locked/theirs.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(theirs, 0);
  close(theirs);
  close(bottom);
  const auto runUnprivileged = [this](const std::function<int()>& call) {
    return RunConfined(UNPRIVILEGED, [&] { return RunOnSmallStack(call); });
  };
  EXPECT_EQ(runUnprivileged([] { return USFileUtil::DeleteDirectoryOutcome("deep", true, true); }),
            USFileUtil::UNCHANGED);
  EXPECT_EQ(runUnprivileged([] { return USFileUtil::CopyOutcome("deep", "out/copy"); }), USFileUtil::UNCHANGED);
  EXPECT_TRUE(HoldsChain("deep", "locked/theirs.txt"));
  EXPECT_FALSE(Exists("out"));
  Shell("rm -rf deep out");
}

// A copy that fails takes back the folders and files it made.
TEST_F(USFileUtilTest, ACopyThatFailsTakesBackWhatItMade) {
  if (geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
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
