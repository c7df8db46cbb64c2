/*
 * Exercises the Lua-facing streams through a DataTest fixture: memory, file and data-buffer
 * streams, and the reader and writer adapters that run base64 or deflate over another stream. Each
 * test drives scripts with Run and compares Eval's text with an expected string. Most expectations
 * are space-joined result lists built by the helper all. The helpers are defined once in SetUp and
 * shared by every test; mem gives an opened memory stream, optionally pre-filled and rewound to 0.
 */
#include "DataTest.h"

namespace {

class StreamTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // all turns every return value into text joined by spaces. select('#') counts trailing nils,
    // so a nil result still shows as "nil", and no results at all give the empty string. hex
    // renders each byte as an uppercase pair. mem seeks back to 0 after filling so reads begin at
    // the first byte.
    Run("function all(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
        "return table.concat(t, ' ') end "
        "function hex(s) return (s:gsub('.', function(c) return string.format('%02X', c:byte()) end)) end "
        "function mem(bytes) local s = RIRAMemStream.new() s:open() if bytes then s:write(bytes) s:seek(0) end "
        "return s end");
  }
};

// Each format is written with the values and read back from the start.
TEST_F(StreamTest, FormatsWriteTheirBytesAndReadThemBack) {
  // bytes is the expected hex of the whole stream; readBack is readFormat's values followed by its
  // byte count. In the first row, -2 as s16 is FE FF, 300 as u8 keeps only its low byte 2C (44),
  // and 0.5 as f is 0000003F: seven bytes in all.
  const struct {
    const char* format;
    const char* values;
    const char* bytes;
    const char* readBack;
  } cases[] = {
    {"s16, u8, f", "-2, 300, 0.5", "FEFF2C0000003F", "-2 44 0.5 7"},
    {"s16u8f", "-2, 300, 0.5", "FEFF2C0000003F", "-2 44 0.5 7"},
    {"s16 ,,, u8 f", "-2, 300, 0.5", "FEFF2C0000003F", "-2 44 0.5 7"},
    {"u32 u32", "1", "0100000000000000", "1 0 8"},
    {"U16", "-1", "FFFF", "-1 2"},
    {"us8", "-1", "FF", "-1 1"},
    {"u3", "4294967295", "FFFFFFFF", "4294967295 4"},
    {"8 16 32", "-1, -2, -3", "FFFEFFFDFFFFFF", "-1 -2 -3 7"},
    {"d", "0.1", "9A9999999999B93F", "0.1 8"},
    {"ux8\xff" "d", "65, 2", "410000000000000040", "65 2 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // A fresh stream per case, so no bytes from the previous format remain; fmt stays global for
    // the read-back below.
    Run(std::string("s = mem() fmt = '") + c.format + "' written = s:writeFormat(fmt, " + c.values + ")");
    // seek(0) is an argument, so it runs before read and the whole length is read from the start.
    EXPECT_EQ(Eval("hex(s:read(s:getLength(), s:seek(0)))"), c.bytes);
    // writeFormat returns the byte count written, which is half the length of the hex string.
    EXPECT_EQ(Eval("written"), std::to_string(std::string(c.bytes).size() / 2));
    Run("s:seek(0)");
    EXPECT_EQ(Eval("all(s:readFormat(fmt))"), c.readBack);
  }
}

// Each result list ends with the bytes actually consumed, and a value that cannot be completed
// comes back as nil. readU16(3) on five bytes gives 1 and 2, then nil for the lone fifth byte, and
// 5 consumed.
TEST_F(StreamTest, ShortReadsGiveNilForEachMissingValue) {
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
    {"mem('\\1\\0\\2\\0\\3'):readU16(3)", "1 2 nil 5"},
    {"mem('\\1\\0\\2\\0\\3'):readU8()", "1 1"},
    {"mem():read8()", "nil 0"},
    {"mem('\\1\\2\\3'):readFormat('u16 u16 u8')", "513 nil nil 3"},
    {"mem('x y'):readFormat('u8 x u8')", "120 32 2"},
    {"mem('x'):readFormat('u')", "0"},
    {"mem('\\255\\255\\255\\255'):readFloat(0)", "0"},
    {"mem():read()", "nil 0"},
    {"mem('abc'):read(0)", "nil 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Eval(std::string("all(") + c.call + ")"), c.result);
  }
}

// A closed stream answers every method with its set result.
TEST_F(StreamTest, ClosedStreamsAnswerWithTheirSetResults) {
  // The stream is never opened. The same s serves every row, so the failed open(0, 0) leaves it
  // closed for the last write; rows giving "" return no values at all.
  Run("s = RIRAMemStream.new()");
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
    {"s:read()", "nil 0"},
    {"s:getLength()", ""},
    {"s:getCursor()", ""},
    {"s:write('x')", ""},
    {"s:read16(2)", "nil nil 0"},
    {"s:readFormat('u8 f')", "nil nil 0"},
    {"s:write32(1, 2)", "0"},
    {"s:writeFormat('u8', 1)", "0"},
    {"s:writeStream(mem('abc'))", "0"},
    {"mem():writeStream(s)", "0"},
    {"s:seek(4)", ""},
    {"s:open(0, 0)", "false"},
    {"s:write('x')", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Eval(std::string("all(") + c.call + ")"), c.result);
  }
}

// A C function has little stack of its own: large counts grow it, counts no
// Lua stack can hold are refused with nothing read.
TEST_F(StreamTest, LongReadsGrowTheStackOrAreRefused) {
  // The stream holds 2000 bytes of value 1. read8(1000) returns 1000 values plus the count, 1001
  // in all, and moves the cursor to 1000. A count too large for the stack, or a negative one,
  // returns nothing and leaves the cursor where it was.
  Run("s = mem(string.rep('\\1', 2000))");
  EXPECT_EQ(Eval("select('#', s:read8(1000))"), "1001");
  EXPECT_EQ(Eval("select('#', s:readU8(100000))"), "0");
  EXPECT_EQ(Eval("select('#', s:readU8(-1))"), "0");
  EXPECT_EQ(Eval("s:getCursor()"), "1000");
  // The second 1000-byte read ends with its count, 1000, taking the stream to its end.
  EXPECT_EQ(Eval("select(1001, s:read8(1000))"), "1000");
  // readFormat is bounded the same way: 3000 u8 fields give 3001 results, while 9000 give none.
  EXPECT_EQ(Eval("select('#', s:readFormat(string.rep('u8', 3000)))"), "3001");
  EXPECT_EQ(Eval("select('#', s:readFormat(string.rep('u8', 9000)))"), "0");
}

TEST_F(StreamTest, WritesSeeksAndCopies) {
  Run("s = mem()");
  // A count caps the bytes written. ('abcdef', 3) writes 3, and ('xy', 10) is limited by the
  // string's own 2 bytes, giving a length of 5.
  EXPECT_EQ(Eval("all(s:write('abcdef', 3), s:write('xy', 10), s:getLength())"), "3 2 5");
  // write8 writes one byte per argument: 'z' is not a number and is written as 0, and 300 keeps
  // its low byte 2C. writeDouble with no value writes nothing.
  EXPECT_EQ(Eval("all(s:write8(1, 'z', 300), s:writeDouble(), s:getLength())"), "3 0 8");
  // The length is now 10, so SEEK_END -4 lands on 6, and SEEK_CUR -2 from there lands on 4.
  Run("s:write('ab') s:seek(-4, RIRAMemStream.SEEK_END)");
  EXPECT_EQ(Eval("s:getCursor()"), "6");
  Run("s:seek(-2, RIRAMemStream.SEEK_CUR)");
  EXPECT_EQ(Eval("s:getCursor()"), "4");
  // From offset 4: the 'y', then 01, 00 for 'z', 2C for 300, and the two bytes of 'ab'.
  EXPECT_EQ(Eval("hex(s:read())"), "7901002C6162");
  Run("t = mem() s:seek(0)");
  // writeStream copies from the source's cursor. First 4 bytes, then 0 when asked for 0, then the
  // remaining 6 when no count is given. A stream copying into itself copies 0.
  EXPECT_EQ(Eval("all(t:writeStream(s, 4), t:writeStream(s, 0), t:writeStream(s), s:writeStream(s))"), "4 0 6 0");
  EXPECT_EQ(Eval("t:read(100, t:seek(0))"), Eval("s:read(100, s:seek(0))"));
}

TEST_F(StreamTest, MemoryStreamsOpenWithAChunkSize) {
  Run("s = RIRAMemStream.new()");
  // A chunk size of 0 is refused, and getLength on the still-closed stream adds no result.
  EXPECT_EQ(Eval("all(s:open(10, 0), s:getLength())"), "false");
  // A 3-byte chunk still grows to hold all 8 bytes written.
  EXPECT_EQ(Eval("all(s:open(100, 3), s:write('abcdefgh'), s:getLength())"), "true 8 8");
  EXPECT_EQ(Eval("all(s:open(), s:getLength(), RIRAMemStream.DEFAULT_CHUNK_SIZE)"), "true 0 2048");
}

TEST_F(StreamTest, FileStreamModes) {
  WriteFile("ten", "0123456789");
  Run("f = RIRAFileStream.new()");
  const struct {
    const char* open;
    const char* result;
  } cases[] = {
    {"f:open('ten')", "true 10 0"},
    {"f:open('missing', RIRAFileStream.WRITE)", "false 0 4294967295"},
    {"f:open('missing', RIRAFileStream.READ_WRITE)", "false 0 4294967295"},
    {"f:open('ten', 5)", "false 0 4294967295"},
    {"f:open('', RIRAFileStream.READ_WRITE_NEW)", "false 0 4294967295"},
    {"f:open('a/b/new', RIRAFileStream.READ_WRITE_NEW)", "true 0 0"},
    {"f:open('c/affirmed', RIRAFileStream.READ_WRITE_AFFIRM)", "true 0 0"},
    {"f:open('ten', RIRAFileStream.READ_WRITE_AFFIRM)", "true 10 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    EXPECT_EQ(Eval(std::string("all(") + c.open + ", f:getLength(), f:getCursor())"), c.result);
  }
  // WRITE mode keeps the existing ten bytes, so only the last two are overwritten.
  Run("f:open('ten', RIRAFileStream.WRITE) f:seek(-2, RIRAFileStream.SEEK_END) f:write('ab') f:close()");
  EXPECT_EQ(ReadFile("ten"), "01234567ab");
  EXPECT_TRUE(std::filesystem::exists("a/b/new"));
  // The default mode reads only: write returns 0 and the read starts at the first byte.
  EXPECT_EQ(Eval("all(f:open('ten'), f:write('x'), f:read(3))"), "true 0 012 3");
}

// The writer's output is complete only once it is closed.
TEST_F(StreamTest, WritersAndReadersOverAMemoryStream) {
  // While the writer is open it emits only complete base64 groups: of the four bytes, only the
  // first three are encoded. close flushes the last byte with padding.
  Run("m = mem() w = RIRAStreamWriter.new() w:openBase64(m) w:write('abcd')");
  EXPECT_EQ(Eval("m:read(100, m:seek(0))"), "YWJj");
  Run("w:close()");
  EXPECT_EQ(Eval("m:read(100, m:seek(0))"), "YWJjZA==");
  Run("r = RIRAStreamReader.new() m:seek(0)");
  EXPECT_EQ(Eval("all(r:openBase64(m), r:read(10))"), "true abcd 4");

  Run("m = mem() w:openDeflate(m) w:write(string.rep('q', 1000)) w:close() m:seek(0)");
  // 1000 repeated bytes deflate to under 20.
  EXPECT_LT(std::stoi(Eval("m:getLength()")), 20);
  EXPECT_EQ(Eval("all(r:openDeflate(m))"), "true");
  // read with no count returns nil and 0. With a count of 2000 it returns exactly the 1000 bytes,
  // which ends the stream.
  EXPECT_EQ(Eval("all(r:read())"), "nil 0");
  EXPECT_EQ(Eval("r:read(2000) == string.rep('q', 1000)"), "true");
}

TEST_F(StreamTest, AdaptersRefuseWhatTheyCannotOpen) {
  Run("closed = RIRAMemStream.new() r = RIRAStreamReader.new() w = RIRAStreamWriter.new()");
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
    {"r:openBase64(closed)", "false"},
    {"w:openDeflate(closed)", "false"},
    {"r:openDeflate({})", ""},
    {"w:openDeflate(mem(), 12)", "false"},
    {"w:openDeflate(mem(), 9, 3)", "false"},
    {"r:openDeflate(mem(), 99)", "false"},
    {"w:openDeflate(mem(), 1, 31)", "true"},
    {"r:openBase64(r)", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Eval(std::string("all(") + c.call + ")"), c.result);
  }
}

// Chains that loop back on themselves would recurse for ever on the first
// read; adapters whose source closes read nothing rather than freed memory.
TEST_F(StreamTest, AdapterChainsStaySafe) {
  // b reads through a, so opening a over b would form a loop and is refused.
  Run("m = mem('YWJjZA==') a = RIRAStreamReader.new() b = RIRAStreamReader.new() "
      "a:openBase64(m) b:openBase64(a)");
  EXPECT_EQ(Eval("all(a:openBase64(b))"), "false");
  // Reopening the same chain and retrying is refused again.
  Run("a:openBase64(m) b:openBase64(a)");
  EXPECT_EQ(Eval("all(a:openBase64(b))"), "false");
  // Once a is closed and collected, b reads nothing instead of touching a's freed state.
  Run("a:openBase64(m) b:openBase64(a) a:close() collectgarbage()");
  EXPECT_EQ(Eval("all(b:read(10))"), "nil 0");
  // Nothing is compared here: the script only has to finish writing through a writer whose target
  // closed first.
  Run("w = RIRAStreamWriter.new() w:openBase64(m) m:close() w:write('abc') w:close() collectgarbage()");
}

TEST_F(StreamTest, DataBufferStreamsWorkInPlace) {
  Run("b = RIRADataBuffer.new() b:setString('wxyz') s = RIRADataBufferStream.new()");
  // The stream writes in place over the buffer's 4 bytes, so only 'abcd' of 'abcdef' is written
  // and the length stays 4.
  EXPECT_EQ(Eval("all(s:open(b), s:write('abcdef'), s:getLength())"), "true 4 4");
  EXPECT_EQ(Eval("b:getString()"), "abcd");
  // A table is not a buffer: open returns nothing, and the stream then reports no length.
  EXPECT_EQ(Eval("all(s:open({}))"), "");
  EXPECT_EQ(Eval("all(s:getLength())"), "");
  // Reopening resets the cursor, so the first two bytes read as 97 and 98.
  EXPECT_EQ(Eval("all(s:open(b), s:readU8(2))"), "true 97 98 2");
}

// Bytes that a stream is reading stay where they are: operations that would
// replace them are refused until the stream closes.
TEST_F(StreamTest, BuffersUnderAnOpenStreamKeepTheirBytes) {
  Run("b = RIRADataBuffer.new() b:setString('abcd') s = RIRADataBufferStream.new() s:open(b)");
  WriteFile("other", "0123456789");
  const char* replacing[] = {"b:setString('longer text')", "b:load('other')", "b:base64Encode()",
                             "b:deflate()", "b:base64Decode('YWJj')"};
  // Each call runs without an error but leaves the buffer's four bytes unchanged.
  for (const char* call : replacing) {
    SCOPED_TRACE(call);
    Run(call);
    EXPECT_EQ(Eval("b:getString()"), "abcd");
  }
  EXPECT_EQ(Eval("all(s:read())"), "abcd 4");
  Run("s:close() b:setString('after')");
  EXPECT_EQ(Eval("b:getString()"), "after");
  // Dropping the open stream and collecting it twice also lifts the lock on the buffer.
  Run("s:open(b) s = nil collectgarbage() collectgarbage() b:setString('collected')");
  EXPECT_EQ(Eval("b:getString()"), "collected");
}

}  // namespace
