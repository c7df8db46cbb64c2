#ifndef SCRATCHFOLDER_H
#define SCRATCHFOLDER_H

#include "ZLFileSystem.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder under /tmp for one test, and the working directory to go
// back to: tests that make files with real tools work only in there.
class ScratchFolder {
 protected:
  // The folder is "/tmp/<prefix>XXXXXX"; the working directory is not changed.
  void MakeFolder(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    mFolder = pattern;
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    mPrevious = previous;
  }

  // Makes the folder the working directory, of the process and of the file system.
  void EnterFolder(const char* prefix) {
    MakeFolder(prefix);
    ASSERT_EQ(chdir(mFolder.c_str()), 0);
    ZLFileSystem::Get().Init();
  }

  void LeaveFolder() {
    ASSERT_EQ(chdir(mPrevious.c_str()), 0);
    ZLFileSystem::Get().Init();
    RemoveFolder();
  }

  void RemoveFolder() { std::filesystem::remove_all(mFolder); }

  // Runs a shell command in the working directory; real tools make the fixtures.
  static void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string mFolder;
  std::string mPrevious;
};

#endif
