/*
 * Exercises the engine's streams through gtest: a byte stream over a caller-owned buffer, a
 * chunked memory stream that grows on demand, and the shared USStream helpers for seeking,
 * strings, booleans, printing, tokens and stream-to-stream copies. Two helpers build a
 * deterministic letter pattern and read a stream back into a std::string. A stub stream without a
 * length shows how Seek behaves when the end is unknown. Reads start at the cursor the last write
 * left, so most tests seek back to 0 before reading.
 */
#include "USByteStream.h"
#include "USMemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The i / 251 term shifts the 26-letter cycle every 251 bytes, so the sequence does not simply
  // repeat every 26 bytes; for i = 0, 1, 2 it gives 'a', 'h', 'o'.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

std::string ReadBack(USStream& stream, uint32_t size) {
  std::string bytes(size, '\0');
  // Shrinks the string to the count ReadBytes reports, so a short read yields a shorter string
  // rather than trailing zero bytes.
  bytes.resize(stream.ReadBytes(&bytes[0], size));
  return bytes;
}

// A seekable stream that cannot tell its length.
class UnknownLengthStream : public USStream {
 public:
  uint32_t GetCaps() override { return CAN_READ | CAN_SEEK; }
  uint32_t GetCursor() override { return mCursor; }
  int32_t SetCursor(uint32_t offset) override {
    mCursor = offset;
    return 0;
  }
  uint32_t mCursor = 3;
};

TEST(USByteStream, WritesAreCutToTheCallersBuffer) {
  char buffer[16];
  USByteStream stream;
  // A byte stream with no buffer reports no capabilities; attaching one turns them on.
  EXPECT_EQ(stream.GetCaps(), 0u);
  stream.SetBuffer(buffer, sizeof(buffer), 0);
  EXPECT_EQ(stream.GetCaps(), 7u);
  EXPECT_EQ(stream.WriteBytes("0123456789", 10), 10u);
  EXPECT_EQ(stream.Seek(0, SEEK_SET), 0);
  EXPECT_EQ(stream.WriteBytes("abcd", 4), 4u);
  // Overwriting the first four bytes leaves the length at the ten already written. The read starts
  // at cursor 4, so asking for 100 bytes yields only the six bytes up to the length.
  EXPECT_EQ(stream.GetLength(), 10u);
  EXPECT_EQ(ReadBack(stream, 100), "456789");

  // Re-attaching the buffer with length 0 restarts the stream. A 20-byte write is cut to the 16
  // bytes of the buffer, a further write gets nothing, and a cursor set past the end reads
  // nothing.
  stream.SetBuffer(buffer, sizeof(buffer), 0);
  EXPECT_EQ(stream.WriteBytes(Pattern(20).data(), 20), 16u);
  EXPECT_EQ(stream.WriteBytes("x", 1), 0u);
  stream.SetCursor(30);
  EXPECT_EQ(ReadBack(stream, 4), "");
}

// An empty array hands out a null pointer: nothing may reach memcpy with it.
TEST(USByteStream, EmptyTransfersTakeNullBuffers) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  USByteStream stream;
  // Attached with length 4, so the whole buffer counts as content, readable from cursor 0.
  stream.SetBuffer(buffer, sizeof(buffer), sizeof(buffer));
  EXPECT_EQ(stream.ReadBytes(nullptr, 0), 0u);
  EXPECT_EQ(stream.WriteBytes(nullptr, 0), 0u);
  USByteStream empty;
  empty.SetBuffer(nullptr, 0, 0);
  EXPECT_EQ(empty.WriteBytes(buffer, 0), 0u);
  // The zero-size transfers left the cursor at 0, so all four bytes are still read.
  EXPECT_EQ(ReadBack(stream, 4), "abcd");
}

TEST(USMemStream, ContentSpansChunksInOrder) {
  USMemStream stream;
  std::string payload = Pattern(5000);
  EXPECT_EQ(stream.WriteBytes(payload.data(), 5000), 5000u);
  stream.Seek(0, SEEK_SET);
  EXPECT_EQ(ReadBack(stream, 5000), payload);

  // Reads that end exactly on a chunk border and start right after one.
  stream.Seek(0, SEEK_SET);
  EXPECT_EQ(ReadBack(stream, 2048), payload.substr(0, 2048));
  EXPECT_EQ(ReadBack(stream, 2048), payload.substr(2048, 2048));
  // From cursor 4096, asking for 5000 returns only the 904 bytes that remain.
  EXPECT_EQ(ReadBack(stream, 5000), payload.substr(4096));

  // Changing the chunk size empties the stream, as the zero length shows. With chunks of 3, a
  // 100-byte write spans 34 chunks, and a 98-byte read from offset 1 crosses every inner border.
  stream.SetChunkSize(3);
  EXPECT_EQ(stream.GetLength(), 0u);
  stream.WriteBytes(payload.data(), 100);
  stream.Seek(1, SEEK_SET);
  EXPECT_EQ(ReadBack(stream, 98), payload.substr(1, 98));
}

TEST(USMemStream, OutgrowingAGuestBufferKeepsItsContent) {
  char guest[8];
  USMemStream stream;
  stream.SetGuestBuffer(guest, sizeof(guest));
  stream.WriteBytes("guest", 5);
  // The first five bytes land in the caller's 8-byte buffer itself. The 3000-byte write then
  // outgrows it, and the read-back shows those five bytes were carried over.
  EXPECT_EQ(std::string(guest, 5), "guest");
  std::string more = Pattern(3000);
  stream.WriteBytes(more.data(), 3000);
  stream.Seek(0, SEEK_SET);
  EXPECT_EQ(ReadBack(stream, 4000), "guest" + more);
}

TEST(USStream, SeekStaysWithinTheContent) {
  USMemStream stream;
  stream.WriteBytes("abcd", 4);
  stream.Seek(0, SEEK_SET);
  // Seeking past the 4-byte length fails with -1 and leaves the cursor alone. SEEK_END with 0
  // lands on 4, and a negative SEEK_CUR offset moves back to 3.
  EXPECT_EQ(stream.Seek(10, SEEK_SET), -1);
  EXPECT_EQ(stream.GetCursor(), 0u);
  EXPECT_EQ(stream.Seek(0, SEEK_END), 0);
  EXPECT_EQ(stream.GetCursor(), 4u);
  EXPECT_EQ(stream.Seek(-1, SEEK_CUR), 0);
  EXPECT_EQ(stream.GetCursor(), 3u);

  // The stub overrides no GetLength, so SEEK_END has no end to measure from and fails. The results
  // for SEEK_SET and for the unknown whence 7 are pinned as this stub, starting at cursor 3,
  // yields them.
  UnknownLengthStream unknown;
  EXPECT_EQ(unknown.Seek(0, SEEK_END), -1);
  EXPECT_EQ(unknown.Seek(1, SEEK_SET), 0);
  EXPECT_EQ(unknown.Seek(2, SEEK_SET), -1);
  EXPECT_EQ(unknown.Seek(5, 7), 0);
  EXPECT_EQ(unknown.GetCursor(), 0u);
}

TEST(USStream, StringsCarryASixteenBitLength) {
  USMemStream stream;
  std::string huge = Pattern(70000);
  // WriteString stores a 16-bit length before the text, so the 70000 characters are cut to 65535
  // and the stream holds 65535 + 2 = 65537 bytes.
  EXPECT_EQ(stream.WriteString(huge.c_str()), 65535u);
  EXPECT_EQ(stream.GetLength(), 65537u);
  stream.Seek(0, SEEK_SET);
  std::vector<char> buffer(70000);
  EXPECT_EQ(stream.ReadString(buffer.data(), 70000), 65535u);
  EXPECT_EQ(std::string(buffer.data()), huge.substr(0, 65535));

  USMemStream small;
  small.WriteString("0123456789");
  small.Seek(0, SEEK_SET);
  char four[4];
  // A 4-byte buffer takes three characters plus the terminating zero. The cursor still moves past
  // the whole record: 2 length bytes + 10 text bytes = 12.
  EXPECT_EQ(small.ReadString(four, sizeof(four)), 3u);
  EXPECT_STREQ(four, "012");
  EXPECT_EQ(small.GetCursor(), 12u);
  // Nothing is left to read, so 0 is returned and the buffer is still zero-terminated.
  EXPECT_EQ(small.ReadString(four, sizeof(four)), 0u);
  EXPECT_STREQ(four, "");
}

TEST(USStream, BooleansAndSizedStrings) {
  USMemStream stream;
  stream.WriteBool(true);
  stream.WriteBool(false);
  stream.WriteBytes("ab\0cd", 5);
  stream.Seek(0, SEEK_SET);
  EXPECT_TRUE(stream.ReadBool(false));
  EXPECT_FALSE(stream.ReadBool(true));
  // Five bytes are consumed, but the result stops at the embedded zero byte.
  EXPECT_EQ(stream.ReadSizedString(5), "ab");
  EXPECT_EQ(stream.ReadSizedString(0), "");
  // With the stream used up, ReadBool returns its default argument and a sized read returns an
  // empty string.
  EXPECT_TRUE(stream.ReadBool(true));
  EXPECT_EQ(stream.ReadSizedString(2000), "");
}

TEST(USStream, PrintWritesLongTextWhole) {
  USMemStream stream;
  std::string text = Pattern(3000);
  // Print returns the formatted length, 3000 + 1 + 2 = 3003, and the read-back shows that the
  // whole text was written.
  EXPECT_EQ(stream.Print("%s|%d", text.c_str(), 42), 3003u);
  EXPECT_EQ(stream.Print("%s", ""), 0u);
  stream.Seek(0, SEEK_SET);
  EXPECT_EQ(ReadBack(stream, 4000), text + "|42");

  char buffer[4];
  USByteStream readOnly;
  // Before a buffer is attached the byte stream takes nothing. With 4 bytes of room, the six
  // formatted digits are cut to 4.
  EXPECT_EQ(readOnly.Print("x"), 0u);
  readOnly.SetBuffer(buffer, sizeof(buffer), 0);
  EXPECT_EQ(readOnly.Print("%d", 123456), 4u);
}

TEST(USStream, TokensSkipLeadingDelimitersAndKeepLongContent) {
  USMemStream stream;
  std::string longToken = Pattern(3000);
  // Leading blanks and commas are skipped, the newline also delimits, and the final comma ends the
  // 3000-byte token.
  std::string text = " ,,first, second\n" + longToken + ",";
  stream.WriteBytes(text.data(), static_cast<uint32_t>(text.size()));
  stream.Seek(0, SEEK_SET);
  // The text ends with the token's terminating zero byte, which its length counts.
  EXPECT_EQ(stream.ReadToken(" ,\n"), std::string("first", 6));
  EXPECT_EQ(stream.ReadToken(" ,\n"), std::string("second", 7));
  EXPECT_EQ(stream.ReadToken(" ,\n"), longToken + std::string(1, '\0'));
  // Once the input is used up, ReadToken returns an empty string.
  EXPECT_EQ(stream.ReadToken(" ,\n"), "");
}

TEST(USStream, CopiesFromStreamToStream) {
  std::string payload = Pattern(5000);
  USMemStream source;
  source.WriteBytes(payload.data(), 5000);
  source.Seek(0, SEEK_SET);
  USMemStream copy;
  // WriteStream copies from the source cursor to the end, 5000 bytes here. WriteStreamBytes copies
  // only the count asked for and advances the source cursor by that count.
  EXPECT_EQ(copy.WriteStream(source), 5000u);
  source.Seek(0, SEEK_SET);
  USMemStream part;
  EXPECT_EQ(part.WriteStreamBytes(source, 1500), 1500u);
  EXPECT_EQ(source.GetCursor(), 1500u);

  char peeked[3];
  source.Seek(0, SEEK_SET);
  // PeekBytes fills the buffer but leaves the cursor where it was.
  EXPECT_EQ(source.PeekBytes(peeked, 3), 3u);
  EXPECT_EQ(source.GetCursor(), 0u);
  copy.Seek(0, SEEK_SET);
  EXPECT_EQ(ReadBack(copy, 6000), payload);

  char small[8];
  USByteStream full;
  full.SetBuffer(small, sizeof(small), 0);
  source.Seek(0, SEEK_SET);
  // Copying into an 8-byte byte stream stops at its capacity, and a byte stream with no buffer
  // takes nothing.
  EXPECT_EQ(full.WriteStream(source), 8u);
  USByteStream closed;
  EXPECT_EQ(closed.WriteStream(source), 0u);
}

}  // namespace
