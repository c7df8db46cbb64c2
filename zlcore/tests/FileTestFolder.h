#ifndef FILETESTFOLDER_H
#define FILETESTFOLDER_H

#include "ScratchFolder.h"
#include "ZLFileSystem.h"
#include "zl_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// A fresh folder that is the working directory for one test; it takes every
// mount with it when the test ends.
class FileTestFolder : public ::testing::Test, protected ScratchFolder {
 protected:
  void SetUp() override { EnterFolder("rira_files_"); }

  void TearDown() override {
    ZLFileSystem::Get().Cleanup();
    ZLFileSystem::Get().SetPathRedirect(nullptr);
    LeaveFolder();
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
};

#endif
