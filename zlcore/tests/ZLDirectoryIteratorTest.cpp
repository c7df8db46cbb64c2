/*
 * Tests directory listing over virtual mounts of zip archives and over the disk. Listing a mount
 * walks the archive's entries, with directories before files and each group in reverse archive
 * order. Listing outside mounts gives the mounts below the current folder first, then the disk
 * entries. USDirectoryIterator wraps the same listing: Start begins it, either at the working
 * folder or at a given path without changing the working folder. NextFile and NextDirectory then
 * step through one kind of entry.
 */
#include "FileTestFolder.h"
#include "USDirectoryIterator.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

class ZLDirectoryIteratorTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    // Writes a.zip, with entries in this order, into the test folder; needs python3 on the PATH.
    Shell("python3 -c \"import zipfile\n"
          "with zipfile.ZipFile('a.zip', 'w') as z:\n"
          "  for name in ['d1/x.txt', 'd2/y.txt', 'f1.txt', 'f2.txt']: z.writestr(name, name)\n"
          "\"");
  }

  // Every entry of one listing, sub-directories marked with a leading "+".
  static std::vector<std::string> List() {
    std::vector<std::string> names;
    ZLDIR* dir = zl_dir_open();
    // No entry name is available before the first read, and none after the last.
    EXPECT_EQ(zl_dir_entry_name(dir), nullptr);
    while (zl_dir_read_entry(dir)) names.push_back((zl_dir_entry_is_subdir(dir) ? "+" : "") + std::string(zl_dir_entry_name(dir)));
    EXPECT_EQ(zl_dir_entry_name(dir), nullptr);
    EXPECT_EQ(zl_dir_read_entry(dir), 0);
    zl_dir_close(dir);
    return names;
  }
};

TEST_F(ZLDirectoryIteratorTest, AMountListsItsArchiveNewestFirst) {
  ASSERT_EQ(zl_mount_virtual("m", "a.zip"), 0);
  WriteFile("m/disk-only.txt", "hidden by the mount");
  ASSERT_EQ(zl_chdir("m"), 0);
  // Subdirectory names keep the archive's trailing slash, and the file written to disk under the
  // mount does not appear.
  EXPECT_EQ(List(), (std::vector<std::string>{"+d2/", "+d1/", "f2.txt", "f1.txt"}));
  ASSERT_EQ(zl_chdir("d1/"), 0);
  EXPECT_EQ(List(), (std::vector<std::string>{"x.txt"}));
}

TEST_F(ZLDirectoryIteratorTest, OutsideMountsTheMountsBelowComeBeforeTheDisk) {
  ASSERT_EQ(zl_mount_virtual("m1", "a.zip"), 0);
  ASSERT_EQ(zl_mount_virtual("deep/m2", "a.zip"), 0);
  ASSERT_EQ(mkdir("sub", 0777), 0);
  std::vector<std::string> names = List();
  // Only the two mounts have a fixed position; the disk part is sorted, since its order is not
  // checked.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "+m2");
  EXPECT_EQ(names[1], "+m1");
  std::vector<std::string> disk(names.begin() + 2, names.end());
  std::sort(disk.begin(), disk.end());
  EXPECT_EQ(disk, (std::vector<std::string>{"+.", "+..", "+sub", "a.zip"}));
  // Null handles are accepted: reads and queries return 0, and close does nothing.
  EXPECT_EQ(zl_dir_read_entry(nullptr), 0);
  EXPECT_EQ(zl_dir_entry_is_subdir(nullptr), 0);
  zl_dir_close(nullptr);
}

TEST_F(ZLDirectoryIteratorTest, WalksFilesAndDirectoriesSeparately) {
  Shell("python3 -c \"import zipfile\n"
        "with zipfile.ZipFile('b.zip', 'w') as z:\n"
        "  for name in ['one.txt', 'sub/x.txt', 'two.txt']: z.writestr(name, name)\n"
        "\"");
  ASSERT_EQ(zl_mount_virtual("m", "b.zip"), 0);
  ASSERT_EQ(zl_chdir("m"), 0);

  USDirectoryIterator iterator;
  // NextDirectory returns null until Start is called.
  EXPECT_EQ(iterator.NextDirectory(), nullptr);
  iterator.Start();
  EXPECT_STREQ(iterator.NextDirectory(), "sub/");
  EXPECT_STREQ(iterator.Current(), "sub/");
  EXPECT_EQ(iterator.NextDirectory(), nullptr);
  // Current follows the last entry returned and becomes null once the listing ends.
  EXPECT_EQ(iterator.Current(), nullptr);
  iterator.Start();
  EXPECT_STREQ(iterator.NextFile(), "two.txt");
  EXPECT_STREQ(iterator.NextFile(), "one.txt");
  EXPECT_EQ(iterator.NextFile(), nullptr);
}

// Other threads resolve relative paths against the working directory while a
// folder is listed, so listing by path must leave it alone.
TEST_F(ZLDirectoryIteratorTest, ListsAFolderByPathWithoutEnteringIt) {
  ASSERT_EQ(zl_mount_virtual("m", "a.zip"), 0);
  WriteFile("Disk/Inner/file.txt", "x");
  std::string working = ZLFileSystem::Get().GetWorkingPath();
  USDirectoryIterator iterator;
  ASSERT_TRUE(iterator.Start("m/d1/"));
  EXPECT_STREQ(iterator.NextFile(), "x.txt");
  EXPECT_EQ(iterator.NextFile(), nullptr);
  // A disk folder named in other case, as the game's data may do.
  ASSERT_TRUE(iterator.Start("disk/inner/"));
  EXPECT_STREQ(iterator.NextFile(), "file.txt");
  EXPECT_FALSE(iterator.Start("missing"));
  // Start fails on a path that names a file rather than a folder, and afterwards NextFile yields
  // nothing.
  EXPECT_FALSE(iterator.Start("Disk/Inner/file.txt"));
  EXPECT_EQ(iterator.NextFile(), nullptr);
  EXPECT_EQ(zl_dir_open_path(nullptr), nullptr);
  // Listing by path must not change the working path.
  EXPECT_EQ(ZLFileSystem::Get().GetWorkingPath(), working);
}

}  // namespace
