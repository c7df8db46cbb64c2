/*
 * Checks the base64 and raw deflate stream adapters, and the whole-stream zip helpers, against
 * output of python3's base64 and zlib modules. The fixture writes text and noise payloads into a
 * test folder. It then runs a python3 script that stores a .b64 and a .raw file beside each
 * payload. The tests read those files back, encode or decode through the adapters over memory and
 * file streams, and compare byte for byte. Drain and Fill move data out of and into memory streams
 * between steps.
 */
#include "FileTestFolder.h"
#include "USBase64Reader.h"
#include "USBase64Writer.h"
#include "USByteStream.h"
#include "USDeflateReader.h"
#include "USDeflateWriter.h"
#include "USFileStream.h"
#include "USMemStream.h"
#include "USZip.h"

namespace {

// Payloads written next to python3's base64 text and raw deflate data of them.
class USStreamAdapterTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    WriteFile("p/text", Text(5000));
    WriteFile("p/noise", Noise(70000));
    // Sizes 0 to 4 cover every base64 padding case, and 1025 crosses a 1024-byte read; later reads
    // must rebuild each payload with the same second argument, size + 7.
    for (int size : {0, 1, 2, 3, 4, 1025}) WriteFile("p/n" + std::to_string(size), Noise(size, size + 7));
    // A single 0xff byte, whose base64 form is checked literally at the end of the first test.
    WriteFile("p/ff", "\xff");
    // compressobj with window bits -15 writes raw deflate with no zlib header or checksum, the
    // form the deflate adapters read and write.
    Shell("python3 -c \"import base64, glob, zlib\n"
          "for path in glob.glob('p/*'):\n"
          "  data = open(path, 'rb').read()\n"
          "  open(path + '.b64', 'wb').write(base64.b64encode(data))\n"
          "  z = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
          "  open(path + '.raw', 'wb').write(z.compress(data) + z.flush())\n"
          "\"");
  }

  static std::string Drain(USStream& stream, uint32_t chunk) {
    std::string out;
    std::vector<char> buffer(chunk);
    // Keeps reading chunks until a read returns 0, appending each short read, so the end is found
    // by an empty read rather than by IsAtEnd.
    for (uint32_t got; (got = stream.ReadBytes(buffer.data(), chunk)) > 0;) out.append(buffer.data(), got);
    return out;
  }

  static void Fill(USMemStream& stream, const std::string& bytes) {
    stream.WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Rewinds so the next reader starts at the first written byte.
    stream.Seek(0, SEEK_SET);
  }
};

TEST_F(USStreamAdapterTest, Base64MatchesPython) {
  for (const char* name : {"n0", "n1", "n2", "n3", "n4", "n1025", "ff", "text"}) {
    SCOPED_TRACE(name);
    std::string data = ReadFile(Path(std::string("p/") + name));
    std::string expected = ReadFile(Path(std::string("p/") + name + ".b64"));

    USMemStream whole, single;
    USBase64Writer writer;
    ASSERT_TRUE(writer.Open(whole));
    EXPECT_EQ(writer.WriteBytes(data.data(), static_cast<uint32_t>(data.size())), data.size());
    EXPECT_EQ(writer.GetLength(), data.size());
    // Close must flush the final partial group and its padding. Reopening on a second stream then
    // encodes byte by byte, which must give the same text.
    writer.Close();
    writer.Open(single);
    for (char c : data) writer.WriteBytes(&c, 1);
    writer.Close();
    // After Close the writer reports no capabilities.
    EXPECT_EQ(writer.GetCaps(), 0u);
    whole.Seek(0, SEEK_SET);
    single.Seek(0, SEEK_SET);
    EXPECT_EQ(Drain(whole, 100), expected);
    EXPECT_EQ(Drain(single, 100), expected);

    USMemStream text;
    Fill(text, expected);
    USBase64Reader reader;
    ASSERT_TRUE(reader.Open(text));
    // Chunks of 7 do not line up with the 3-byte groups, so groups are split across reads.
    EXPECT_EQ(Drain(reader, 7), data);
  }
  EXPECT_EQ(ReadFile(Path("p/ff.b64")), "/w==");
}

TEST_F(USStreamAdapterTest, Base64ReaderStopsAtTheLastGroup) {
  USMemStream text;
  Fill(text, ReadFile(Path("p/n1025.b64")));
  USBase64Reader reader;
  reader.Open(text);
  char buffer[1024];
  EXPECT_EQ(reader.ReadBytes(buffer, 1024), 1024u);
  // The second read gets only the one byte left, and the third gets nothing, though IsAtEnd still
  // reports false.
  EXPECT_EQ(reader.ReadBytes(buffer, 1024), 1u);
  EXPECT_EQ(buffer[0], Noise(1025, 1032)[1024]);
  EXPECT_EQ(reader.ReadBytes(buffer, 1024), 0u);
  EXPECT_FALSE(reader.IsAtEnd());

  // Seeking back re-reads; a jump past the text reads nothing.
  reader.SetCursor(3);
  EXPECT_EQ(reader.ReadBytes(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), Noise(1025, 1032).substr(3, 3));
  reader.SetCursor(5000);
  EXPECT_EQ(reader.ReadBytes(buffer, 3), 0u);

  USMemStream odd;
  // Padding ends the first read after one byte. A seek to 3 then reads the next group, whose stray
  // character counts as "A", so it decodes to three zero bytes.
  Fill(odd, "QQ==*AAAQ");
  reader.Open(odd);
  EXPECT_EQ(reader.ReadBytes(buffer, 10), 1u);
  EXPECT_EQ(buffer[0], 'A');
  reader.SetCursor(3);
  // A character outside the alphabet decodes like "A".
  EXPECT_EQ(reader.ReadBytes(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), std::string("\0\0\0", 3));
}

TEST_F(USStreamAdapterTest, DeflateReaderInflatesPythonDataAndSeeks) {
  std::string text = Text(5000);
  USMemStream packed;
  Fill(packed, "prefix" + ReadFile(Path("p/text.raw")));
  // The compressed data starts after a six-byte prefix; the reader opens at the source stream's
  // current position.
  packed.Seek(6, SEEK_SET);
  USDeflateReader reader;
  ASSERT_TRUE(reader.Open(packed));
  EXPECT_FALSE(reader.IsAtEnd());
  EXPECT_EQ(Drain(reader, 100), text);
  EXPECT_TRUE(reader.IsAtEnd());
  EXPECT_EQ(reader.GetLength(), 5000u);

  // Seeking back to 0 must give the whole text again.
  reader.Seek(0, SEEK_SET);
  EXPECT_EQ(Drain(reader, 100), text);
  // A cursor past the end leaves reads returning 0 and the cursor at the 5000-byte length.
  reader.SetCursor(9000);
  char buffer[10];
  EXPECT_EQ(reader.ReadBytes(buffer, 10), 0u);
  EXPECT_EQ(reader.GetCursor(), 5000u);

  USMemStream noisePacked;
  Fill(noisePacked, ReadFile(Path("p/noise.raw")));
  std::string noise = Noise(70000);
  reader.Open(noisePacked);
  // The offsets jump backwards and forwards across the 70000 bytes, so access in both directions
  // is checked.
  for (uint32_t at : {65000u, 100u, 30000u, 2047u, 69990u, 0u}) {
    reader.SetCursor(at);
    ASSERT_EQ(reader.ReadBytes(buffer, 10), 10u) << at;
    EXPECT_EQ(std::string(buffer, 10), noise.substr(at, 10)) << at;
  }
}

TEST_F(USStreamAdapterTest, DeflateWriterOutputInflatesWithPython) {
  std::string noise = Noise(70000);
  USFileStream file;
  ASSERT_TRUE(file.OpenWrite("out.raw"));
  USDeflateWriter writer;
  ASSERT_TRUE(writer.Open(file));
  // Writes 999-byte pieces, the last one shorter; the cursor then counts the 70000 uncompressed
  // bytes.
  for (size_t at = 0; at < noise.size(); at += 999) {
    uint32_t size = static_cast<uint32_t>(std::min<size_t>(999, noise.size() - at));
    EXPECT_EQ(writer.WriteBytes(noise.data() + at, size), size);
  }
  EXPECT_EQ(writer.GetCursor(), 70000u);
  writer.Close();
  file.Close();
  // The script exits with status 1 when the inflated output differs from the source payload.
  Shell("python3 -c \"import zlib, sys\n"
        "sys.exit(zlib.decompress(open('out.raw', 'rb').read(), -15) != open('p/noise', 'rb').read())\n"
        "\"");
}

TEST_F(USStreamAdapterTest, WholeStreamConversions) {
  std::string raw = ReadFile(Path("p/text.raw"));
  USLeanArray<uint8_t> inflated;
  ASSERT_EQ(USZip::InflateBuffer(raw.data(), static_cast<uint32_t>(raw.size()), inflated), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inflated.Data()), inflated.Size()), Text(5000));

  std::string noise = Noise(70000);
  USLeanArray<uint8_t> deflated, back;
  ASSERT_EQ(USZip::DeflateBuffer(noise.data(), 70000, deflated, 6), 0);
  ASSERT_EQ(USZip::InflateBuffer(deflated.Data(), deflated.Size(), back), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.Data()), back.Size()), noise);

  USMemStream truncated, empty, sink;
  Fill(truncated, raw.substr(0, raw.size() / 2));
  // Half the compressed data and an empty source both give -3, which GetErrorString names as
  // invalid or incomplete data.
  EXPECT_EQ(USZip::Inflate(truncated, sink), -3);
  EXPECT_EQ(USZip::Inflate(empty, sink), -3);
  USLeanArray<uint8_t> untouched;
  // A failed InflateBuffer leaves the output array empty.
  EXPECT_EQ(USZip::InflateBuffer("\xff\xff", 2, untouched), -3);
  EXPECT_EQ(untouched.Size(), 0u);
  EXPECT_STREQ(USZip::GetErrorString(-3), "zpipe: invalid or incomplete deflate data");
  EXPECT_STREQ(USZip::GetErrorString(-1), "zpipe: ok");

  // A source that never reports its end is finished by its first empty read.
  USMemStream text;
  Fill(text, ReadFile(Path("p/text.b64")));
  USBase64Reader decoded;
  decoded.Open(text);
  USMemStream packed;
  // Base64 text is decoded on the fly, deflated at level 9, then inflated back and compared with
  // the original text.
  ASSERT_EQ(USZip::Deflate(decoded, packed, 9), 0);
  packed.Seek(0, SEEK_SET);
  USMemStream unpacked;
  ASSERT_EQ(USZip::Inflate(packed, unpacked), 0);
  unpacked.Seek(0, SEEK_SET);
  EXPECT_EQ(Drain(unpacked, 4096), Text(5000));
}

}  // namespace
