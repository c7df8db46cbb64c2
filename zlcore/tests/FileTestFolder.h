#ifndef FILETESTFOLDER_H
#define FILETESTFOLDER_H

#include "ZLFileSystem.h"
#include "zl_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// A fresh folder that is the working directory for one test; it takes every
// mount with it when the test ends.
class FileTestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rira_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    mPrevious = previous;
    ASSERT_EQ(chdir(mFolder.c_str()), 0);
    ZLFileSystem::Get().Init();
  }

  void TearDown() override {
    ZLFileSystem::Get().Cleanup();
    ZLFileSystem::Get().SetPathRedirect(nullptr);
    ASSERT_EQ(chdir(mPrevious.c_str()), 0);
    ZLFileSystem::Get().Init();
    std::filesystem::remove_all(mFolder);
  }

  // Runs a shell command in the test folder; python3 and zip make the fixtures.
  static void Run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Bytes that deflate well, or noise that does not.
  static std::string Text(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " of the fixture\n";
    text.resize(size);
    return text;
  }

  static std::string Noise(size_t size, uint32_t seed = 1) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<char>(seed >> 24);
    }
    return bytes;
  }

  std::string Path(const std::string& name) const { return mFolder + "/" + name; }

  std::string mFolder;
  std::string mPrevious;
};

#endif
