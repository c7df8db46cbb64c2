/*
 * Checks the stdio-style wrappers on handles that may be a stored zip entry, a deflated zip entry
 * or an ordinary disk file. SetUp builds one archive from files under "z" and mounts it at "m".
 * Each behaviour can then be compared between an entry and the loose file it came from. Entries
 * are read-only: writes fail, while flush and buffering calls succeed without effect.
 */
#include "FileTestFolder.h"

#include <cerrno>
#include <cstring>

namespace {

class ZLFileTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    std::string binary = Noise(300);
    // A first byte of 0xFF would read back as EOF if characters were returned signed.
    binary[0] = static_cast<char>(0xFF);
    WriteFile("z/bin.dat", binary);
    WriteFile("z/lines.txt", std::string(100, 'a') + "\nsecond\n");
    WriteFile("z/nine.txt", "123456789");
    WriteFile("z/big.txt", Text(30000));
    // -0 stores bin.dat and nine.txt uncompressed, while -9 deflates the other two, so both kinds
    // of entry are read.
    Shell("cd z && zip -q -0 ../a.zip bin.dat nine.txt && zip -q -9 ../a.zip lines.txt big.txt");
    ASSERT_EQ(zl_mount_virtual("m", "a.zip"), 0);
  }
};

TEST_F(ZLFileTest, CharactersOfAnEntryComeBackAsUnsignedBytes) {
  for (const char* path : {"m/bin.dat", "m/big.txt"}) {
    SCOPED_TRACE(path);
    ZLFILE* file = zl_fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    // path + 2 drops the "m/" prefix to name the loose original.
    std::string expected = ReadFile(Path(std::string("z/") + (path + 2)));
    std::string read;
    for (int c; (c = zl_fgetc(file)) != EOF;) read += static_cast<char>(c);
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(zl_feof(file));
    EXPECT_EQ(zl_getc(file), EOF);
    EXPECT_EQ(zl_ferror(file), 0);
    zl_fclose(file);
  }
  ZLFILE* file = zl_fopen("m/bin.dat", "rb");
  // 0xFF comes back as 255, not as a negative value that would collide with EOF.
  EXPECT_EQ(zl_fgetc(file), 255);
  zl_fclose(file);
}

// Whatever has been read, the entry's size stays its uncompressed size; files
// that are no entry have none.
TEST_F(ZLFileTest, EntriesTellTheirUncompressedSize) {
  for (const char* path : {"m/nine.txt", "m/big.txt"}) {
    SCOPED_TRACE(path);
    ZLFILE* file = zl_fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    int64_t size = static_cast<int64_t>(ReadFile(Path(std::string("z/") + (path + 2))).size());
    EXPECT_EQ(zl_fentry_size(file), size);
    // Reading a byte must not change the reported size.
    zl_fgetc(file);
    EXPECT_EQ(zl_fentry_size(file), size);
    zl_fclose(file);
  }
  ZLFILE* loose = zl_fopen(Path("z/nine.txt").c_str(), "rb");
  ASSERT_NE(loose, nullptr);
  // A loose file opened by absolute path is not an entry and gives -1, as does a null handle.
  EXPECT_EQ(zl_fentry_size(loose), -1);
  zl_fclose(loose);
  EXPECT_EQ(zl_fentry_size(nullptr), -1);
}

TEST_F(ZLFileTest, LinesOfAnEntryAreCutToTheBuffer) {
  ZLFILE* file = zl_fopen("m/LINES.TXT", "r");
  ASSERT_NE(file, nullptr);
  char buffer[16];
  // With 16 bytes, fgets returns at most 15 characters plus the terminator, so the 100-character
  // line comes back in pieces.
  ASSERT_EQ(zl_fgets(buffer, sizeof(buffer), file), buffer);
  EXPECT_EQ(std::string(buffer), std::string(15, 'a'));
  ASSERT_EQ(zl_fgets(buffer, sizeof(buffer), file), buffer);
  EXPECT_EQ(std::string(buffer), std::string(15, 'a'));
  // A size of 1 leaves room for the terminator only. The call returns null and consumes nothing,
  // which is why 100 - 30 = 70 'a's remain.
  EXPECT_EQ(zl_fgets(buffer, 1, file), nullptr);
  std::string rest;
  while (zl_fgets(buffer, sizeof(buffer), file)) rest += buffer;
  EXPECT_EQ(rest, std::string(70, 'a') + "\nsecond\n");
  zl_fclose(file);
}

TEST_F(ZLFileTest, EntriesAreReadOnly) {
  ZLFILE* file = zl_fopen("m/nine.txt", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zl_fwrite("x", 1, 1, file), 0u);
  EXPECT_EQ(zl_fputs("x", file), EOF);
  EXPECT_EQ(zl_fputc('x', file), EOF);
  EXPECT_EQ(zl_fprintf(file, "%d", 1), -1);
  EXPECT_EQ(zl_fileno(file), -1);
  // Flushing and buffering requests succeed as no-ops on an entry.
  EXPECT_EQ(zl_fflush(file), 0);
  EXPECT_EQ(zl_setvbuf(file, nullptr, _IOFBF, 512), 0);
  // pclose refuses a handle that zl_popen did not make.
  EXPECT_EQ(zl_pclose(zl_fopen("m/nine.txt", "rb")), -1);
  zl_fclose(file);

  errno = 0;
  EXPECT_EQ(zl_fopen("m/nine.txt", "wb"), nullptr);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(zl_fopen("m/nine.txt", "a"), nullptr);
  ZLFILE* failed = nullptr;
  EXPECT_NE(zl_fopen_s(&failed, "m/absent.txt", "rb"), 0);
  EXPECT_EQ(failed, nullptr);

  // A path the archive does not hold comes from the disk, even under the mount.
  WriteFile("m/loose.txt", "loose");
  ZLFILE* loose = nullptr;
  // errno is preset to a nonzero value, yet zl_fopen_s must still report 0 on success.
  errno = EINVAL;
  ASSERT_EQ(zl_fopen_s(&loose, "m/loose.txt", "rb+"), 0);
  // "rb+" allows the write. "L" overwrites the first byte in place, giving "Loose".
  EXPECT_EQ(zl_fwrite("L", 1, 1, loose), 1u);
  zl_fclose(loose);
  EXPECT_EQ(ReadFile("m/loose.txt"), "Loose");
}

TEST_F(ZLFileTest, BlockReadsCountWholeItems) {
  ZLFILE* file = zl_fopen("m/nine.txt", "rb");
  char buffer[40];
  // Nine bytes hold two whole four-byte items; the ninth byte is not counted.
  EXPECT_EQ(zl_fread(buffer, 4, 10, file), 2u);
  EXPECT_EQ(zl_fread(buffer, 0, 10, file), 0u);
  zl_rewind(file);
  EXPECT_EQ(zl_ftell(file), 0);
  // Two bytes before the end is offset 7, which leaves "89" to read.
  EXPECT_EQ(zl_fseek(file, -2, SEEK_END), 0);
  EXPECT_EQ(zl_fread(buffer, 1, 40, file), 2u);
  // Seeking past the end of the nine-byte entry fails.
  EXPECT_EQ(zl_fseek(file, 10, SEEK_SET), -1);
  zl_fclose(file);
}

TEST_F(ZLFileTest, PushBackOnAnEntryAndOnDisk) {
  for (const char* path : {"m/nine.txt", "m/lines.txt", "z/nine.txt"}) {
    SCOPED_TRACE(path);
    ZLFILE* file = zl_fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    // Pushing EOF is refused and leaves nothing to read back.
    EXPECT_EQ(zl_ungetc(EOF, file), EOF);
    int first = zl_fgetc(file);
    EXPECT_EQ(zl_ungetc(first, file), first);
    EXPECT_EQ(zl_fgetc(file), first);
    // The end marker pushed back must not read back as a byte.
    zl_fseek(file, 0, SEEK_END);
    EXPECT_EQ(zl_fgetc(file), EOF);
    EXPECT_EQ(zl_ungetc(EOF, file), EOF);
    EXPECT_EQ(zl_fgetc(file), EOF);
    zl_fclose(file);
  }
}

TEST_F(ZLFileTest, ReopenSwitchesBetweenEntriesAndFiles) {
  ZLFILE* file = zl_fopen("m/nine.txt", "rb");
  // Each reopen keeps the same handle while switching between an entry and a disk file.
  ASSERT_EQ(zl_freopen("m/lines.txt", "rb", file), file);
  EXPECT_EQ(zl_fgetc(file), 'a');
  ASSERT_EQ(zl_freopen("z/nine.txt", "rb", file), file);
  EXPECT_EQ(zl_fgetc(file), '1');
  ASSERT_EQ(zl_freopen("z/lines.txt", "rb", file), file);
  EXPECT_EQ(zl_fgetc(file), 'a');
  // A failed reopen leaves nothing to close, as with the C runtime.
  EXPECT_EQ(zl_freopen("absent.txt", "rb", file), nullptr);
  // A null handle cannot be reopened.
  EXPECT_EQ(zl_freopen("z/nine.txt", "rb", nullptr), nullptr);
}

// Every call tolerates a null handle. Most report failure, while fclose, fflush and setvbuf report
// 0.
TEST_F(ZLFileTest, NullHandlesGiveTheDocumentedResults) {
  char buffer[4];
  EXPECT_EQ(zl_fclose(nullptr), 0);
  EXPECT_EQ(zl_pclose(nullptr), -1);
  EXPECT_EQ(zl_fread(buffer, 1, 4, nullptr), 0u);
  EXPECT_EQ(zl_fgetc(nullptr), EOF);
  EXPECT_EQ(zl_fgets(buffer, 4, nullptr), nullptr);
  EXPECT_EQ(zl_fseek(nullptr, 0, SEEK_SET), -1);
  EXPECT_EQ(zl_ftell(nullptr), -1);
  EXPECT_EQ(zl_feof(nullptr), 0);
  EXPECT_EQ(zl_fflush(nullptr), 0);
  EXPECT_EQ(zl_fileno(nullptr), -1);
  EXPECT_EQ(zl_setvbuf(nullptr, nullptr, _IONBF, 0), 0);
}

TEST_F(ZLFileTest, ProcessesTemporaryFilesAndLargeOffsets) {
  // A command run through zl_popen exits with status 0, and its output reads back through
  // zl_fgets.
  ZLFILE* pipe = zl_popen("exit 0", "r");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(zl_pclose(pipe), 0);
  pipe = zl_popen("echo piped", "r");
  char line[16];
  ASSERT_NE(zl_fgets(line, sizeof(line), pipe), nullptr);
  EXPECT_STREQ(line, "piped\n");
  EXPECT_EQ(zl_pclose(pipe), 0);

  char name[64];
  // zl_tmpnam fills the caller's buffer and returns it.
  ASSERT_EQ(zl_tmpnam(name), name);
  struct stat info;
  EXPECT_EQ(stat(name, &info), 0) << "the name is taken by a file made safely";
  unlink(name);

  // Offsets beyond 32 bits reach the C runtime whole.
  ZLFILE* file = zl_tmpfile();
  ASSERT_NE(file, nullptr);
  // 2^32 + 7 = 4294967303. Writing one byte there must make the file 4294967304 bytes long, which
  // a 32-bit offset could not reach.
  const int64_t far = (int64_t{1} << 32) + 7;
  ASSERT_EQ(zl_fseek64(file, far, SEEK_SET), 0);
  EXPECT_EQ(zl_fputc('x', file), 'x');
  EXPECT_EQ(zl_fflush(file), 0);
  EXPECT_EQ(lseek(zl_fileno(file), 0, SEEK_END), far + 1);
  zl_fclose(file);
}

}  // namespace
