/*
 * Tests the UTF-8 helpers. These cover encoding and decoding single characters and arrays,
 * stepping and counting over byte offsets, searching, C-style escapes in both directions, locale
 * names and wide printing. One test compares the whole code point range against python3's encoder.
 * The tables pin down how each function treats malformed bytes and output buffers too small for
 * the full result. The output functions shown write only whole encodings or escapes, then a
 * terminator if room remains.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zl_utf8.h"

namespace {

// Wraps utf8_next_char so that the index advances in the caller's variable.
uint32_t NextChar(const std::string& text, int& index) { return utf8_next_char(text.c_str(), &index); }

// Every code point from U+0001 to U+10FFFF, surrogates included, as python3 encodes them.
std::string ReferenceEncodingOfAllCodePoints() {
  FILE* pipe = popen(
      "python3 -c \"import sys; sys.stdout.buffer.write(''.join(map(chr, range(1, 0x110000)))"
      ".encode('utf-8', 'surrogatepass'))\"",
      "r");
  std::string bytes;
  if (!pipe) return bytes;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, got);
  pclose(pipe);
  return bytes;
}

TEST(ZLUtf8, AgreesWithPythonOnEveryCodePoint) {
  const std::string reference = ReferenceEncodingOfAllCodePoints();
  ASSERT_FALSE(reference.empty()) << "python3 is needed for this test";
  std::vector<uint32_t> codepoints;
  for (uint32_t ch = 1; ch <= 0x10FFFF; ++ch) codepoints.push_back(ch);
  const int count = static_cast<int>(codepoints.size());

  // One spare byte holds the terminator, and the 0xFF filler shows any byte written past it or
  // left unwritten.
  std::string encoded(reference.size() + 1, '\xff');
  EXPECT_EQ(utf8_from_codepoints(&encoded[0], static_cast<int>(encoded.size()), codepoints.data(), count),
            count);
  EXPECT_EQ(encoded, reference + '\0');

  // count + 1 slots leave room for the terminating 0, which pop_back then removes.
  std::vector<uint32_t> decoded(codepoints.size() + 1);
  EXPECT_EQ(
      utf8_to_codepoints(decoded.data(), count + 1, reference.data(), static_cast<int>(reference.size())),
      count);
  decoded.pop_back();
  EXPECT_EQ(decoded, codepoints);
  EXPECT_EQ(utf8_strlen(reference.c_str()), count);
}

TEST(ZLUtf8, NextCharDecodesWhatItFinds) {
  const struct {
    std::string text;
    uint32_t value;
    int advance;
  } cases[] = {
      {"A", 0x41, 1},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\x80", 0x80, 1},                                // a lone continuation byte
      {"\xC3", 0xC3, 1},                                // a lead byte without its tail
      {"\xE2\x82", (0xE2u * 64 + 0x82u) - 0x3080u, 2},  // too short: the arithmetic decides
      {"\xC0\x80\x80\x80\x80\x80\x80\x80", 0, 6},       // stops after the longest form
  };
  for (const auto& c : cases) {
    int index = 0;
    EXPECT_EQ(NextChar(c.text, index), c.value) << c.text.size();
    EXPECT_EQ(index, c.advance) << c.text.size();
  }
}

TEST(ZLUtf8, EncodeCharLimits) {
  const struct {
    uint32_t ch;
    std::string bytes;
  } cases[] = {
      {0x41, "A"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, ""},
      {0xFFFFFFFF, ""},
  };
  for (const auto& c : cases) {
    char out[4] = {};
    int length = utf8_encode_char(out, c.ch);
    EXPECT_EQ(std::string(out, static_cast<size_t>(length)), c.bytes) << std::hex << c.ch;
  }
}

TEST(ZLUtf8, SequenceLengthByLeadByte) {
  const struct {
    unsigned char lead;
    int length;
  } cases[] = {{0x41, 1}, {0x80, 1}, {0xBF, 1}, {0xC2, 2}, {0xE2, 3},
               {0xF0, 4}, {0xF8, 5}, {0xFC, 6}, {0xFD, 6}};
  for (const auto& c : cases) {
    const char text[2] = {static_cast<char>(c.lead), 0};
    EXPECT_EQ(utf8_seq_length(text), c.length) << static_cast<int>(c.lead);
  }
}

TEST(ZLUtf8, SteppingCountingAndOffsets) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  // Byte offsets of a, é, €, U+1F600, z and the terminator; the characters are one, two, three,
  // four and one byte long.
  const int starts[] = {0, 1, 3, 6, 10, 11};
  int index = 0;
  for (int i = 1; i < 6; ++i) {
    utf8_inc(text.c_str(), &index);
    EXPECT_EQ(index, starts[i]);
  }
  for (int i = 4; i >= 0; --i) {
    utf8_dec(text.c_str(), &index);
    EXPECT_EQ(index, starts[i]);
  }
  // Stepping back at offset 0 stays at 0.
  utf8_dec(text.c_str(), &index);
  EXPECT_EQ(index, 0);

  for (int n = 0; n <= 5; ++n) EXPECT_EQ(utf8_offset(text.c_str(), n), starts[n]) << n;
  // An offset past the last character stops at the terminator, byte 11.
  EXPECT_EQ(utf8_offset(text.c_str(), 40), 11);
  // The first four bytes hold a, é and the lead of €, and the partly covered € still counts,
  // giving 3.
  EXPECT_EQ(utf8_char_count(text.c_str(), 4), 3);
  EXPECT_EQ(utf8_char_count(text.c_str(), 400), 5);
  EXPECT_EQ(utf8_strlen(text.c_str()), 5);
  EXPECT_EQ(utf8_strlen(""), 0);
}

TEST(ZLUtf8, StepsBackNoFurtherThanTheStart) {
  const std::string strays = "\x80\x80\x80\x80\x80";
  int index = 2;
  // All the bytes are continuation bytes, so stepping back from 2 runs to the start and no
  // further.
  utf8_dec(strays.c_str(), &index);
  EXPECT_EQ(index, 0);
}

TEST(ZLUtf8, ToCodepointsStopsAtEveryLimit) {
  const std::string euros = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";
  uint32_t out[8];

  // Three slots take two code points and the 0 terminator.
  EXPECT_EQ(utf8_to_codepoints(out, 3, euros.c_str(), -1), 2) << "room for two and the terminator";
  EXPECT_EQ(out[1], 0x20ACu);
  EXPECT_EQ(out[2], 0u);

  // The third € occupies bytes 6 to 8, beyond the length of 7.
  EXPECT_EQ(utf8_to_codepoints(out, 8, euros.c_str(), 7), 2) << "the third sequence reaches past the length";

  // Text without a terminator, in storage of exactly its length: nothing past it is read.
  const std::vector<char> exact = {'A', 'B'};
  EXPECT_EQ(utf8_to_codepoints(out, 8, exact.data(), 2), 2);
  EXPECT_EQ(out[1], static_cast<uint32_t>('B'));

  const char cut[] = "A\xE2\x82";  // a sequence cut short by the terminator
  EXPECT_EQ(utf8_to_codepoints(out, 8, cut, -1), 1);
  EXPECT_EQ(out[1], 0u);

  out[0] = 7;
  EXPECT_EQ(utf8_to_codepoints(out, 0, euros.c_str(), -1), 0);
  EXPECT_EQ(out[0], 7u) << "nothing is written without room";
}

TEST(ZLUtf8, FromCodepointsWritesOnlyWholeEncodings) {
  const uint32_t values[] = {0x41, 0x20AC, 0};
  char out[8];
  std::memset(out, 'x', sizeof out);
  // Three bytes fit "A" and a terminator but not the three-byte € as well. The count returned is
  // of code points consumed.
  EXPECT_EQ(utf8_from_codepoints(out, 3, values, -1), 1);
  EXPECT_STREQ(out, "A");

  EXPECT_EQ(utf8_from_codepoints(out, 8, values, -1), 2);
  EXPECT_STREQ(out, "A\xE2\x82\xAC");

  const uint32_t tooLarge[] = {0x110000, 0x42};
  std::memset(out, 'x', sizeof out);
  // The out-of-range value is skipped yet counted. 'B' fills the single byte, and no terminator is
  // written.
  EXPECT_EQ(utf8_from_codepoints(out, 1, tooLarge, 2), 2) << "a value above U+10FFFF is consumed unwritten";
  EXPECT_EQ(out[0], 'B');
  EXPECT_EQ(out[1], 'x') << "no room left for the terminator";
}

TEST(ZLUtf8, FindsACodePointAndCountsCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC";
  int charn = -1;
  // charn receives the character index of the match, 2. On a miss it receives the number of
  // characters scanned, 3.
  EXPECT_EQ(utf8_strchr(text.c_str(), 0x20AC, &charn), text.c_str() + 3);
  EXPECT_EQ(charn, 2);
  EXPECT_EQ(utf8_strchr(text.c_str(), 0x42, &charn), nullptr);
  EXPECT_EQ(charn, 3);

  EXPECT_EQ(utf8_memchr(text.c_str(), 0xE9, text.size(), &charn), text.c_str() + 1);
  EXPECT_EQ(charn, 1);
  // The € spans bytes 3 to 5, past the 4-byte limit.
  EXPECT_EQ(utf8_memchr(text.c_str(), 0x20AC, 4, &charn), nullptr) << "the euro sign lies past the length";
  EXPECT_EQ(charn, 3);
}

TEST(ZLUtf8, ReadsEscapes) {
  const struct {
    const char* text;
    uint32_t value;
    int used;
  } cases[] = {
      {"n", 10, 1},
      {"t", 9, 1},
      {"a", 7, 1},
      {"101", 65, 3},
      {"7777", 0777, 3},
      {"0", 0, 1},
      {"x41", 0x41, 3},
      {"x414", 0x41, 3},
      {"xg", 'x', 1},
      {"u263A", 0x263A, 5},
      {"U0001F600", 0x1F600, 9},
      {"q", 'q', 1},
      {"\"", '"', 1},
      {"\xE9", 0xFFFFFFE9, 1},
  };
  for (const auto& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(utf8_read_escape(c.text, &value), c.used) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  EXPECT_TRUE(utf8_is_hex_digit('f') && utf8_is_hex_digit('F') && !utf8_is_hex_digit('g'));
  EXPECT_TRUE(utf8_is_octal_digit('7') && !utf8_is_octal_digit('8'));
}

// Unescaping stops at the first character that does not fit. With size 2, the two plain characters
// fill the buffer and no terminator follows.
TEST(ZLUtf8, Unescapes) {
  const struct {
    const char* source;
    int size;
    std::string expected;
  } cases[] = {
      {"a\\tb\\u20AC", 16, "a\tb\xE2\x82\xAC"},
      {"a\\u20AC", 3, "a"},        // the euro sign no longer fits
      {"ab\\x41", 2, "ab"},        // full: no terminator
      {"caf\xC3\xA9", 16, "caf"},  // raw bytes above 0x7F produce nothing
      {"end\\", 16, "end"},        // a trailing backslash escapes nothing
  };
  for (const auto& c : cases) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    int written = utf8_unescape(out, c.size, c.source);
    EXPECT_EQ(std::string(out, static_cast<size_t>(written)), c.expected) << c.source;
    // The terminator is checked only when the output left room for it.
    if (written < c.size) {
      EXPECT_EQ(out[written], '\0') << c.source;
    }
  }
}

TEST(ZLUtf8, EscapesCharacters) {
  const struct {
    uint32_t ch;
    const char* escaped;
  } cases[] = {
      {'\n', "\\n"},   {'\a', "\\a"},     {'\r', "\\r"},       {'\\', "\\\\"},
      {0x1F, "\\x1F"}, {0x01, "\\x1"},    {127, "\\x7F"},      {'A', "A"},
      {'"', "\""},     {0xE9, "\\u00E9"}, {0x263A, "\\u263A"}, {0x1F600, "\\U0001F600"},
  };
  for (const auto& c : cases) {
    char out[16];
    EXPECT_EQ(utf8_escape_char(out, sizeof out, c.ch), static_cast<int>(std::strlen(c.escaped)));
    EXPECT_STREQ(out, c.escaped) << c.ch;
  }
}

TEST(ZLUtf8, EscapesWholeEscapesOnly) {
  const char* source = "a\"b\xE2\x82\xAC";
  const struct {
    int size;
    bool quotes;
    std::string expected;
  } cases[] = {
      {32, true, "a\\\"b\\u20AC"},
      {32, false, "a\"b\\u20AC"},
      {6, true, "a\\\"b"},  // the six-character escape of the euro sign does not fit
      {2, true, "a"},
  };
  for (const auto& c : cases) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    int written = utf8_escape(out, c.size, source, c.quotes);
    EXPECT_EQ(std::string(out, static_cast<size_t>(written)), c.expected) << c.size;
    EXPECT_LE(written, c.size);
    if (written < c.size) {
      EXPECT_EQ(out[written], '\0');
    }
  }
}

// Of the spellings shown, only UTF-8 and utf8 are accepted, directly after the dot and optionally
// followed by an @ modifier. Other spellings of the codeset, a modifier before it, and trailing
// text are all rejected.
TEST(ZLUtf8, RecognisesUtf8Locales) {
  const struct {
    const char* name;
    bool utf8;
  } cases[] = {
      {"en_US.UTF-8", true},
      {"de_DE.utf8", true},
      {"sr_RS.UTF-8@latin", true},
      {"C.UTF-8", true},
      {"en_US.ISO8859-1", false},
      {"en_US", false},
      {"en_US.utf-8", false},
      {"en_US.UTF8", false},
      {"de_DE@euro.UTF-8", false},
      {"en_US.UTF-8x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_locale_is_utf8(c.name), c.utf8) << c.name;
}

TEST(ZLUtf8, PrintsAsWideCharacters) {
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  // A UTF-8 character locale lets the bytes be printed as wide characters; the previous locale is
  // restored after capture.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);

  ::testing::internal::CaptureStdout();
  int count = utf8_printf("%s=%d \xE2\x82\xAC", "caf\xC3\xA9", 5);
  const std::string longText(700, 'z');
  int longCount = utf8_printf("%s", longText.c_str());
  std::fflush(stdout);
  std::string printed = ::testing::internal::GetCapturedStdout();
  std::setlocale(LC_CTYPE, saved.c_str());

  // "café=5 €" is 11 bytes but 8 characters, and the count returned is of characters.
  EXPECT_EQ(count, 8);
  // The 700-character text is printed whole, and its count is 700.
  EXPECT_EQ(longCount, 700);
  EXPECT_EQ(printed, "caf\xC3\xA9=5 \xE2\x82\xAC" + longText);
}

}  // namespace
