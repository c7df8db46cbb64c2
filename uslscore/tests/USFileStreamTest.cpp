/*
 * Exercises USFileStream against files in the folder set up by the FileTestFolder fixture. It
 * covers opening by path and mode, the capability value each mode reports, seeking and reading,
 * writing in place, and reading entries from a mounted zip archive. One stream object is reopened
 * several times in a row, so each Open has to replace whatever the previous one held.
 */
#include "FileTestFolder.h"
#include "USFileStream.h"

#include <unistd.h>

namespace {

class USFileStreamTest : public FileTestFolder {};

TEST_F(USFileStreamTest, ModesGrantTheirCapabilities) {
  USFileStream stream;
  // Empty or null paths and a missing file all fail. The stream is then left with no capabilities,
  // and a read returns zero bytes.
  EXPECT_FALSE(stream.Open("", USFileStream::READ));
  EXPECT_FALSE(stream.Open(nullptr, USFileStream::READ));
  EXPECT_FALSE(stream.OpenRead("absent.bin"));
  EXPECT_EQ(stream.GetCaps(), 0u);
  EXPECT_EQ(stream.ReadBytes(nullptr, 0), 0u);

  // New files get their missing folders first.
  ASSERT_TRUE(stream.OpenWrite("one/two/file.bin"));
  EXPECT_EQ(stream.GetCaps(), 7u);
  EXPECT_EQ(stream.Print("%s", "hello world"), 11u);
  EXPECT_EQ(stream.GetLength(), 11u);
  stream.Close();
  EXPECT_EQ(ReadFile("one/two/file.bin"), "hello world");

  ASSERT_TRUE(stream.OpenRead("one/two/file.bin"));
  EXPECT_EQ(stream.GetCaps(), 5u);
  EXPECT_EQ(stream.GetLength(), 11u);
  // Seeking to 6 and then reading 5 bytes stops exactly at byte 11, the file length, so IsAtEnd
  // holds.
  EXPECT_EQ(stream.Seek(6, SEEK_SET), 0);
  char word[5];
  EXPECT_EQ(stream.ReadBytes(word, 5), 5u);
  EXPECT_EQ(std::string(word, 5), "world");
  EXPECT_TRUE(stream.IsAtEnd());
  // A stream opened for reading accepts no writes and reports zero bytes written.
  EXPECT_EQ(stream.WriteBytes("x", 1), 0u);

  // WRITE on an existing file does not truncate it: writing one byte replaces only the first
  // character, which leaves "Jello world".
  ASSERT_TRUE(stream.Open("one/two/file.bin", USFileStream::WRITE));
  EXPECT_EQ(stream.GetCaps(), 6u);
  stream.WriteBytes("J", 1);
  stream.Close();
  EXPECT_EQ(ReadFile("one/two/file.bin"), "Jello world");
  // A mode value of 9 is refused even though the file exists.
  EXPECT_FALSE(stream.Open("one/two/file.bin", 9));
}

TEST_F(USFileStreamTest, AffirmKeepsExistingContentAndNewEmptiesIt) {
  WriteFile("kept.txt", "12345");
  USFileStream stream;
  ASSERT_TRUE(stream.Open("kept.txt", USFileStream::READ_WRITE_AFFIRM));
  EXPECT_EQ(stream.GetLength(), 5u);
  ASSERT_TRUE(stream.Open("made/new.txt", USFileStream::READ_WRITE_AFFIRM));
  EXPECT_EQ(stream.GetLength(), 0u);
  ASSERT_TRUE(stream.Open("kept.txt", USFileStream::READ_WRITE_NEW));
  EXPECT_EQ(stream.GetLength(), 0u);
  stream.Close();
  EXPECT_EQ(ReadFile("kept.txt"), "");
  EXPECT_EQ(access("made/new.txt", F_OK), 0);
}

TEST_F(USFileStreamTest, ReadsArchiveEntriesThroughTheMounts) {
  WriteFile("z/entry.txt", Text(10000));
  // This needs the zip command-line tool on the path.
  Shell("cd z && zip -q ../a.zip entry.txt");
  ASSERT_EQ(zl_mount_virtual("m", "a.zip"), 0);
  USFileStream stream;
  EXPECT_FALSE(stream.OpenWrite("m/entry.txt"));
  // The lookup through the mount matches "ENTRY.txt" to the stored "entry.txt", while opening the
  // same entry for writing is refused.
  ASSERT_TRUE(stream.OpenRead("m/ENTRY.txt"));
  EXPECT_EQ(stream.GetLength(), 10000u);
  std::string bytes(10000, '\0');
  EXPECT_EQ(stream.ReadBytes(&bytes[0], 10000), 10000u);
  EXPECT_EQ(bytes, Text(10000));
}

}  // namespace
