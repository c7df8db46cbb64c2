/*
 * Tests SourceFileTable against the engine file system. The fixture initializes ZLFileSystem and
 * keeps its working path, which InternPath uses to build full paths, so expected full paths are
 * that working path plus the relative name.
 */
#include "SourceFileTable.h"

#include "ZLFileSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SourceFileTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZLFileSystem::Get().Init();
    mWorking = ZLFileSystem::Get().GetWorkingPath();
  }

  std::string mWorking;
  SourceFileTable mTable;
};

// A backslash form and a form with "." and ".." segments are expected to resolve to the same full
// path, and so to the same id.
TEST_F(SourceFileTableTest, RelativeAndAbsoluteNamesOfOneFileShareAnId) {
  const int32_t relative = mTable.InternPath("Data/Scripts/main.lua");
  std::string absolute = mWorking + "Data/Scripts/main.lua";
  for (char& c : absolute) {
    if (c == '/') c = '\\';
  }
  absolute[0] = '/';
  EXPECT_EQ(mTable.InternPath(absolute.c_str()), relative);
  EXPECT_EQ(mTable.InternPath("./Data/x/../Scripts/main.lua"), relative);
  EXPECT_EQ(std::string(mTable.GetFullPath(relative)), mWorking + "Data/Scripts/main.lua");
}

TEST_F(SourceFileTableTest, InterningAgainAddsNothing) {
  const int32_t id = mTable.InternPath("a.lua");
  const size_t entries = mTable.GetEntryCount();
  // One full-path entry plus one name entry.
  EXPECT_EQ(entries, 2u);
  EXPECT_EQ(mTable.InternPath("a.lua"), id);
  EXPECT_EQ(mTable.GetEntryCount(), entries);
}

TEST_F(SourceFileTableTest, CaseMattersInNamesAndFullPaths) {
  // Names and full paths are compared with strcmp, so differing case yields two ids.
  EXPECT_NE(mTable.InternPath("Main.lua"), mTable.InternPath("main.lua"));
}

// A full-path entry never answers a lookup by name: the name gets its own entry.
TEST_F(SourceFileTableTest, AnAbsoluteNameAlreadyStoredAsFullPathAddsOneNameEntry) {
  const int32_t id = mTable.InternPath("b.lua");
  const size_t entries = mTable.GetEntryCount();
  EXPECT_EQ(mTable.InternPath((mWorking + "b.lua").c_str()), id);
  // Only a name entry is added; the full-path entry already exists.
  EXPECT_EQ(mTable.GetEntryCount(), entries + 1);
}

TEST_F(SourceFileTableTest, GrowingKeepsEveryId) {
  std::vector<int32_t> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(mTable.InternPath(("f" + std::to_string(i) + ".lua").c_str()));
  // 40 names make 80 entries, past the initial 64, so the table doubles once to 128.
  EXPECT_EQ(mTable.GetBucketCount(), 128u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(mTable.InternPath(("f" + std::to_string(i) + ".lua").c_str()), ids[i]);
  // Absolute forms match the full-path entries stored for the relative names.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(mTable.InternPath((mWorking + "f" + std::to_string(i) + ".lua").c_str()), ids[i]);
}

}  // namespace
