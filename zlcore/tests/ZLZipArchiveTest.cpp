/*
 * Tests for ZLZipArchive and ZLZipStream that build real archives in the fixture's folder with
 * zip, Python's zipfile module or the project's pack tool, then open them and compare what comes
 * back with the source bytes. The fixture opens an archive by name, opens entry streams from it
 * and drains a stream in chunks of a chosen size. Odd chunk sizes make reads cross internal
 * boundaries. The tests cover name lookup and normalisation, end-record search, packed archives,
 * seeking and push-back, and how corrupt or inconsistent entries are reported.
 */
#include "FileTestFolder.h"
#include "FolderPack.h"
#include "ZLZipArchive.h"
#include "ZLZipStream.h"

#include <memory>
#include <sys/stat.h>

namespace {

class ZLZipArchiveTest : public FileTestFolder {
 protected:
  // Gives null when OpenArchive returns nonzero, so a test can check for failure with
  // EXPECT_FALSE.
  std::unique_ptr<ZLZipArchive> OpenArchive(const std::string& name) {
    auto archive = std::make_unique<ZLZipArchive>();
    if (archive->OpenArchive(Path(name).c_str()) != 0) return nullptr;
    return archive;
  }

  static std::string ReadAll(ZLZipStream& stream, size_t chunk) {
    std::string out;
    std::vector<char> buffer(chunk);
    // Reads until Read returns 0. With a chunk of 777 on a 5000-byte entry, the reads return six
    // full chunks and then 338 bytes.
    for (size_t got; (got = stream.Read(buffer.data(), chunk)) > 0;) out.append(buffer.data(), got);
    return out;
  }

  static std::unique_ptr<ZLZipStream> OpenStream(const ZLZipArchive& archive, const char* path) {
    // Adopts the raw pointer from ZLZipStream::Open, so a failed open comes back as a null
    // unique_ptr.
    return std::unique_ptr<ZLZipStream>(ZLZipStream::Open(archive, path));
  }
};

TEST_F(ZLZipArchiveTest, ReadsStoredAndDeflatedEntriesMadeByZip) {
  WriteFile("src/stored.bin", Noise(5000));
  WriteFile("src/sub/small.txt", Text(100));
  WriteFile("src/at-limit.txt", Text(8192));
  WriteFile("src/over-limit.txt", Text(8193));
  WriteFile("src/large.txt", Text(300000));
  // -0 stores stored.bin uncompressed and -9 deflates the rest, so one archive holds both methods.
  // The 8192- and 8193-byte files differ by one byte, so both sides of the limit their names refer
  // to are read.
  Shell("cd src && zip -q -0 ../a.zip stored.bin && zip -q -9 -r ../a.zip sub at-limit.txt over-limit.txt large.txt");

  auto archive = OpenArchive("a.zip");
  ASSERT_TRUE(archive);
  // An archive made by plain zip must not be taken for a packed one.
  EXPECT_FALSE(archive->IsPacked());
  const char* names[] = {"stored.bin", "sub/small.txt", "at-limit.txt", "over-limit.txt", "large.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto stream = OpenStream(*archive, name);
    ASSERT_TRUE(stream);
    std::string expected = ReadFile(Path(std::string("src/") + name));
    EXPECT_EQ(stream->GetLength(), expected.size());
    EXPECT_EQ(ReadAll(*stream, 777), expected);
    EXPECT_TRUE(stream->IsAtEnd());
    EXPECT_FALSE(stream->HasError());
  }
}

TEST_F(ZLZipArchiveTest, ReadsEntriesWrittenByPythonZipfile) {
  // Covers a mixed-case name, an explicit directory entry, a name with a leading slash and an
  // empty deflated file.
  Shell("python3 -c \"import zipfile\n"
        "with zipfile.ZipFile('p.zip', 'w') as z:\n"
        "  z.writestr('Data/Tex.PNG', b'png' * 50, zipfile.ZIP_DEFLATED)\n"
        "  z.writestr('data/empty/', b'')\n"
        "  z.writestr(zipfile.ZipInfo('/lead.txt'), b'lead')\n"
        "  z.writestr('zero.txt', b'', zipfile.ZIP_DEFLATED)\n"
        "\"");
  auto archive = OpenArchive("p.zip");
  ASSERT_TRUE(archive);

  // Lookups ignore ASCII case; the two spellings of the folder are one directory.
  ZLZipFileEntry* tex = archive->LookupFile("DATA/tex.png");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->mUncompressedSize, 150u);
  ZLZipFileDir* data = archive->LookupDir("data/");
  ASSERT_NE(data, nullptr);
  ZLZipFileDir* empty = archive->LookupDir("data/EMPTY/");
  ASSERT_NE(empty, nullptr);
  // LookupDir on a path ending in a file name returns the folder that holds it.
  EXPECT_EQ(empty, archive->LookupDir("Data/empty/x"));
  // A directory entry with nothing under it has no child files.
  EXPECT_EQ(empty->mChildFiles, nullptr);
  EXPECT_EQ(archive->LookupFile("data/empty/"), nullptr);
  EXPECT_EQ(archive->LookupFile(""), nullptr);
  // The entry written as "/lead.txt" is found without its leading slash.
  EXPECT_NE(archive->LookupFile("lead.txt"), nullptr);
  EXPECT_EQ(archive->LookupDir("missing/x"), nullptr);

  auto stream = OpenStream(*archive, "data/tex.png");
  ASSERT_TRUE(stream);
  std::string png;
  for (int i = 0; i < 50; ++i) png += "png";
  EXPECT_EQ(ReadAll(*stream, 64), png);
  auto zero = OpenStream(*archive, "zero.txt");
  ASSERT_TRUE(zero);
  // An empty deflated entry is already at its end when it opens.
  EXPECT_TRUE(zero->IsAtEnd());
}

TEST_F(ZLZipArchiveTest, EntryNamesAreResolvedInsideTheArchive) {
  // The names climb above the root, repeat slashes, use "." and "..", or name only a folder that
  // ".." cancels out.
  Shell("python3 -c \"import zipfile\n"
        "with zipfile.ZipFile('n.zip', 'w') as z:\n"
        "  for name in ['../', '../../x.txt', 'a/../../y.txt', 'a//./b/../c.txt', 'd/..', 'e/f/./']:\n"
        "    z.writestr(name, name)\n"
        "\"");
  auto archive = OpenArchive("n.zip");
  ASSERT_TRUE(archive);
  // "a//./b/../c.txt" resolves to "a/c.txt", and the entry keeps only its last component as its
  // name.
  ZLZipFileEntry* c = archive->LookupFile("a/c.txt");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mName, "c.txt");
  // "b" only appeared on the way to ".." and does not become a folder.
  EXPECT_EQ(archive->LookupDir("a/b/"), nullptr);
  // "d/.." resolves to the root, so no "d" folder is made.
  EXPECT_EQ(archive->LookupDir("d/"), nullptr);
  EXPECT_NE(archive->LookupDir("E/F/"), nullptr);
  // Only folders "a" and "e" are left at the root, and no files.
  int folders = 0;
  for (const ZLZipFileDir* dir = archive->GetRoot().mChildDirs; dir; dir = dir->mNext) ++folders;
  EXPECT_EQ(folders, 2);
  // Names that resolved above the root, such as "../../x.txt" and "a/../../y.txt", are not placed
  // at the root either.
  EXPECT_EQ(archive->GetRoot().mChildFiles, nullptr);
}

TEST_F(ZLZipArchiveTest, MountsAPackOfAsManyFoldersAsItCanHold) {
  // The pack holds folders d0 to d65533, and the last one holds LAST.TXT.
  ASSERT_TRUE(WriteFolderPack(Path("many.zip"), 65534));
  auto archive = OpenArchive("many.zip");
  ASSERT_TRUE(archive);
  int folders = 0;
  for (const ZLZipFileDir* dir = archive->GetRoot().mChildDirs; dir; dir = dir->mNext) ++folders;
  EXPECT_EQ(folders, 65534);
  EXPECT_NE(archive->LookupDir("D0/"), nullptr);
  EXPECT_NE(archive->LookupDir("d40000/"), nullptr);
  // d65534 is one past the last folder written, so the lookup must fail.
  EXPECT_EQ(archive->LookupDir("d65534/"), nullptr);
  EXPECT_NE(archive->LookupFile("D65533/LAST.TXT"), nullptr);
}

TEST_F(ZLZipArchiveTest, OpensOnlyRegularFiles) {
  // A named pipe and a directory both exist under a .zip name, but neither is a regular file.
  ASSERT_EQ(mkfifo("pipe.zip", 0666), 0);
  WriteFile("dir.zip/x", "x");
  EXPECT_FALSE(OpenArchive("pipe.zip"));
  EXPECT_FALSE(OpenArchive("dir.zip"));
}

TEST_F(ZLZipArchiveTest, FindsTheEndRecordBehindLongCommentsAndRefusesOtherFiles) {
  WriteFile("x.txt", "x");
  // A small archive whose comment pushes the end record close to the first byte.
  Shell("zip -q small.zip x.txt && python3 -c \"print('c' * 3000)\" | zip -q -z small.zip");
  Shell("zip -q plain.zip x.txt");
  // 70000 bytes of text is longer than any ZIP comment can be and holds no end record.
  WriteFile("not.zip", Text(70000));
  // Two bytes are too few to hold an end record.
  WriteFile("tiny.zip", "PK");

  EXPECT_TRUE(OpenArchive("small.zip"));
  EXPECT_TRUE(OpenArchive("plain.zip"));
  EXPECT_FALSE(OpenArchive("not.zip"));
  EXPECT_FALSE(OpenArchive("tiny.zip"));
  EXPECT_FALSE(OpenArchive("absent.zip"));
}

TEST_F(ZLZipArchiveTest, ReadsPackedArchivesWrittenByTheProjectTool) {
  WriteFile("pack/Scripts/main.lua", Text(20000));
  WriteFile("pack/noise.bin", Noise(3000));
  for (int i = 0; i < 300; ++i) WriteFile("pack/many/f" + std::to_string(i) + ".txt", std::to_string(i));
  // The tool packs the folder "pack" into data.pck in the working directory.
  Shell(std::string(RIRA_PACK_TOOL) + " data.pck pack");

  auto archive = OpenArchive("data.pck");
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->IsPacked());
  // Entries past offset 0x80 of a byte are scrambled with their offset, the rest with the fixed key.
  for (int i = 0; i < 300; ++i) {
    // The name is looked up with different letter case from how it was written.
    auto stream = OpenStream(*archive, ("MANY/f" + std::to_string(i) + ".TXT").c_str());
    ASSERT_TRUE(stream) << i;
    // A chunk of 16 is larger than each of these one- to three-digit files, so one read returns
    // the whole entry.
    EXPECT_EQ(ReadAll(*stream, 16), std::to_string(i));
  }
  auto script = OpenStream(*archive, "scripts/main.lua");
  ASSERT_TRUE(script);
  EXPECT_EQ(ReadAll(*script, 1000), Text(20000));
  auto noise = OpenStream(*archive, "noise.bin");
  ASSERT_TRUE(noise);
  EXPECT_EQ(ReadAll(*noise, 1000), Noise(3000));
}

TEST_F(ZLZipArchiveTest, SeeksAndPushesBackWithinTheEntry) {
  WriteFile("src/stored.bin", Noise(100));
  WriteFile("src/whole.txt", Text(8192));
  WriteFile("src/streamed.txt", Text(50000));
  Shell("cd src && zip -q -0 ../a.zip stored.bin && zip -q -9 ../a.zip whole.txt streamed.txt");
  auto archive = OpenArchive("a.zip");
  ASSERT_TRUE(archive);

  for (const char* name : {"stored.bin", "whole.txt", "streamed.txt"}) {
    SCOPED_TRACE(name);
    std::string expected = ReadFile(Path(std::string("src/") + name));
    auto stream = OpenStream(*archive, name);
    ASSERT_TRUE(stream);
    uint32_t size = stream->GetLength();
    // Nothing has been read yet, so there is no byte to push back.
    EXPECT_EQ(stream->UnGetChar('a'), -1);
    // Seeking to exactly the length is allowed and leaves the stream at its end, while one byte
    // past the end and negative positions are refused.
    EXPECT_EQ(stream->Seek(size, SEEK_SET), 0);
    EXPECT_TRUE(stream->IsAtEnd());
    EXPECT_EQ(stream->Seek(size + 1, SEEK_SET), -1);
    EXPECT_EQ(stream->Seek(-1, SEEK_SET), -1);
    EXPECT_EQ(stream->Seek(-10, SEEK_END), 0);
    EXPECT_EQ(stream->Tell(), size - 10);
    // With chunks of 3, the last 10 bytes come back as reads of 3, 3, 3 and 1.
    EXPECT_EQ(ReadAll(*stream, 3), expected.substr(size - 10));
    // The test expects an origin that is none of SEEK_SET, SEEK_CUR or SEEK_END to succeed and
    // move the position to 0.
    EXPECT_EQ(stream->Seek(5, 9), 0);
    EXPECT_EQ(stream->Tell(), 0);

    char c;
    ASSERT_EQ(stream->Read(&c, 1), 1u);
    // Pushing back the byte just read moves Tell back to 0, and the next read still returns the
    // whole entry.
    EXPECT_EQ(stream->UnGetChar(c), 0);
    EXPECT_EQ(stream->Tell(), 0);
    EXPECT_EQ(ReadAll(*stream, 4096), expected);
  }
}

TEST_F(ZLZipArchiveTest, PushBackHoldsThirtyTwoCharactersOfACompressedEntry) {
  WriteFile("src/t.txt", Text(20000));
  Shell("cd src && zip -q ../a.zip t.txt");
  auto archive = OpenArchive("a.zip");
  auto stream = OpenStream(*archive, "t.txt");
  ASSERT_TRUE(stream);
  // The stream sits at byte 40 before anything is pushed back.
  ASSERT_EQ(stream->Seek(40, SEEK_SET), 0);
  std::string pushed;
  for (int i = 0; i < 32; ++i) {
    char c = static_cast<char>('A' + i % 26);
    ASSERT_EQ(stream->UnGetChar(c), 0);
    // Each push goes in front of the previous one, so after 'A', 'B' and 'C' are pushed a read
    // returns "CBA".
    pushed.insert(pushed.begin(), c);
  }
  // A 33rd push is refused once 32 bytes are held.
  EXPECT_EQ(stream->UnGetChar('x'), -1);
  char buffer[40];
  ASSERT_EQ(stream->Read(buffer, sizeof(buffer)), sizeof(buffer));
  EXPECT_EQ(std::string(buffer, 32), pushed);
  // After the 32 pushed bytes, reading continues from offset 40, where the stream was left, and
  // returns bytes 40 to 47.
  EXPECT_EQ(std::string(buffer + 32, 8), Text(48).substr(40));
}

TEST_F(ZLZipArchiveTest, ReadsAStreamedEntryBackwardsBlockByBlock) {
  std::string text = Text(40000);
  WriteFile("src/t.txt", text);
  Shell("cd src && zip -q ../a.zip t.txt");
  auto archive = OpenArchive("a.zip");
  auto stream = OpenStream(*archive, "t.txt");
  ASSERT_TRUE(stream);
  // Starts at 39900 and steps back 1500 at a time down to 900, so every seek goes backwards within
  // the deflated data.
  for (int64_t at = 40000 - 100; at >= 0; at -= 1500) {
    ASSERT_EQ(stream->Seek(at, SEEK_SET), 0);
    char buffer[100];
    ASSERT_EQ(stream->Read(buffer, 100), 100u);
    ASSERT_EQ(std::string(buffer, 100), text.substr(at, 100)) << at;
  }
}

// A first read of the whole entry inflates it in one go; the stream can still
// seek back and be read piece by piece afterwards.
TEST_F(ZLZipArchiveTest, WholeReadOfADeflatedEntryLeavesTheStreamReusable) {
  std::string text = Text(300000);
  WriteFile("src/large.txt", text);
  Shell("cd src && zip -q -9 ../a.zip large.txt");
  auto archive = OpenArchive("a.zip");
  auto stream = OpenStream(*archive, "large.txt");
  ASSERT_TRUE(stream);
  std::string whole(text.size() + 10, '\0');
  // The buffer is 10 bytes larger than the entry, and the read must stop at the entry's real
  // length.
  ASSERT_EQ(stream->Read(&whole[0], whole.size()), text.size());
  EXPECT_EQ(whole.substr(0, text.size()), text);
  EXPECT_TRUE(stream->IsAtEnd());
  // A read at the end returns 0 bytes.
  EXPECT_EQ(stream->Read(&whole[0], 1), 0u);

  // After the whole inflation, the stream must still seek to a middle offset and read from there.
  ASSERT_EQ(stream->Seek(123456, SEEK_SET), 0);
  char piece[5000];
  ASSERT_EQ(stream->Read(piece, sizeof(piece)), sizeof(piece));
  EXPECT_EQ(std::string(piece, sizeof(piece)), text.substr(123456, sizeof(piece)));
  ASSERT_EQ(stream->Seek(0, SEEK_SET), 0);
  EXPECT_EQ(ReadAll(*stream, 777), text);
  EXPECT_FALSE(stream->HasError());
}

TEST_F(ZLZipArchiveTest, CorruptDeflateDataIsReportedNotPassedOff) {
  WriteFile("src/small.txt", Text(5000));
  WriteFile("src/large.txt", Text(50000));
  Shell("cd src && zip -q ../a.zip small.txt large.txt");
  // Block type 3 does not exist: every entry's first deflate byte becomes 0xFF.
  Shell("python3 -c \"import zipfile\n"
        "z = zipfile.ZipFile('a.zip'); data = bytearray(open('a.zip', 'rb').read())\n"
        "for i in z.infolist():\n"
        "  at = i.header_offset + 30 + len(i.filename) + int.from_bytes(data[i.header_offset + 28:i.header_offset + "
        "30], 'little')\n"
        "  data[at] = 0xFF\n"
        "open('a.zip', 'wb').write(data)\n"
        "\"");
  auto archive = OpenArchive("a.zip");
  ASSERT_TRUE(archive);
  // The 5000-byte entry is refused as soon as it is opened.
  EXPECT_FALSE(OpenStream(*archive, "small.txt"));

  auto large = OpenStream(*archive, "large.txt");
  ASSERT_TRUE(large);
  char buffer[4096];
  // The 50000-byte entry opens, then fails on its first chunked read and sets the error flag.
  EXPECT_LT(large->Read(buffer, sizeof(buffer)), sizeof(buffer));
  EXPECT_TRUE(large->HasError());

  auto whole = OpenStream(*archive, "large.txt");
  ASSERT_TRUE(whole);
  std::string all(50000, '\0');
  // A whole-entry read of the same corrupt data must also come up short and set the error flag.
  EXPECT_LT(whole->Read(&all[0], all.size()), all.size());
  EXPECT_TRUE(whole->HasError());
}

TEST_F(ZLZipArchiveTest, RefusesMissingEntriesAndCompressedEntriesOfEqualSizes) {
  // A deflated record whose sizes agree cannot be told from a stored one.
  Shell("python3 -c \"import zipfile\n"
        "with zipfile.ZipFile('a.zip', 'w') as z:\n"
        "  z.writestr('odd.bin', bytes(range(256)) * 4, zipfile.ZIP_DEFLATED)\n"
        "data = bytearray(open('a.zip', 'rb').read())\n"
        "z = zipfile.ZipFile('a.zip'); i = z.infolist()[0]\n"
        "cd = data.rfind(b'PK\\\\x01\\\\x02')\n"
        "data[cd + 20:cd + 24] = i.file_size.to_bytes(4, 'little')\n"
        "open('a.zip', 'wb').write(data)\n"
        "\"");
  auto archive = OpenArchive("a.zip");
  ASSERT_TRUE(archive);
  // The archive still opens and reports the two sizes as equal.
  EXPECT_EQ(archive->LookupFile("odd.bin")->mCompressedSize, archive->LookupFile("odd.bin")->mUncompressedSize);
  EXPECT_FALSE(OpenStream(*archive, "odd.bin"));
  // A name that is not in the archive gives no stream.
  EXPECT_FALSE(OpenStream(*archive, "absent.bin"));
}

}  // namespace
