/*
 * Checks the 32-bit hash, the interned hashed-string type built on it, and USString's helpers for
 * number formatting, printf-style appending, conversions, case changes, substrings, tokenizing,
 * hex and Base64. Hashed strings are compared by entry pointer. Two objects made from the same
 * text, or from texts with the same hash, therefore share one entry. Table-driven tests stream the
 * failing input into the gtest message.
 */
#include "USHashedString.h"
#include "USString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Expected values computed apart from the engine (FNV-1a over sign-extended bytes plus the final mix).
TEST(USHash32, MatchesIndependentlyComputedValues) {
  struct Case {
    std::string bytes;
    uint32_t hash;
  };
  const Case cases[] = {
      {"abc", 0x02062503u},
      {"\xE9", 0xF0A9D8ECu},
      {"\xFF\x80hello", 0xAEDCBDDFu},
      {"IO Thread", 0x3B4BAB85u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(USHash32(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.hash) << c.bytes;
  }
  // A null pointer or a zero length hashes to 0, the same hash the empty hashed string reports.
  EXPECT_EQ(USHash32(nullptr, 4), 0u);
  EXPECT_EQ(USHash32("abc", 0), 0u);
}

TEST(USHashedString, InternsOneEntryPerText) {
  USHashedString first("IO Thread");
  // Built from a temporary std::string's buffer, so matching entries cannot come from two uses of
  // one literal address.
  USHashedString second(std::string("IO Thread").c_str());
  EXPECT_EQ(first.GetEntry(), second.GetEntry());
  EXPECT_STREQ(first.GetText(), "IO Thread");
  EXPECT_EQ(first.GetHash(), 0x3B4BAB85u);

  // A copy compares equal to its source, and a hashed string with other text compares unequal.
  USHashedString copy = first;
  EXPECT_EQ(copy, first);
  EXPECT_NE(copy, USHashedString("Task Thread"));
}

TEST(USHashedString, NullAndEmptyTextShareTheEmptyEntry) {
  USHashedString byDefault;
  USHashedString empty("");
  // nullptr is accepted and maps to the same entry as the default and empty texts.
  USHashedString null(nullptr);
  EXPECT_EQ(byDefault.GetEntry(), empty.GetEntry());
  EXPECT_EQ(byDefault.GetEntry(), null.GetEntry());
  EXPECT_STREQ(byDefault.GetText(), "");
  EXPECT_EQ(byDefault.GetHash(), 0u);
}

TEST(USHashedString, EqualHashesShareTheFirstText) {
  // Two texts with the same hash (found by search).
  ASSERT_EQ(USHash32("n512789", 7), USHash32("n749192", 7));
  USHashedString first("n512789");
  USHashedString second("n749192");
  EXPECT_EQ(first.GetEntry(), second.GetEntry());
  // The second text is given the entry the first one created and reads back the first text, so
  // entries are matched by hash alone.
  EXPECT_STREQ(second.GetText(), "n512789");
}

TEST(USString, NumberConstructors) {
  struct Case {
    int value;
    int base;
    const char* text;
  };
  // Base 16 pads to eight upper-case digits and shows -1 as its 32-bit two's-complement form. Base
  // 8 gives plain digits and base 10 keeps the sign. Base 2 produces the decimal text.
  const Case cases[] = {
      {255, 16, "000000FF"}, {-1, 16, "FFFFFFFF"}, {8, 8, "10"}, {-42, 10, "-42"}, {7, 2, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(USString(c.value, c.base), c.text) << c.value << " base " << c.base;
  // A double is formatted with six decimals, as printf's %f does.
  EXPECT_EQ(USString(1.5), "1.500000");
}

TEST(USString, WriteAppendsWholeTextAtEveryLength) {
  // The lengths straddle 1024 and go well past it. The trailing 'y' shows that the last character
  // of a long result survives.
  for (size_t length : {1u, 1022u, 1023u, 1024u, 1025u, 5000u}) {
    std::string body(length, 'x');
    body.back() = 'y';
    USString text("<");
    text.Write("%s|%d", body.c_str(), 7);
    EXPECT_EQ(text, "<" + body + "|7") << length;
  }
}

TEST(USString, WriteStopsAtAFormattedZeroByte) {
  USString text("a");
  // %c with 0 puts a zero byte into the formatted text, and everything from it onward is dropped,
  // leaving "ab".
  text.Write("b%cc", 0);
  EXPECT_EQ(text, "ab");
}

TEST(USString, Conversions) {
  // ToInt parses a leading integer after any spaces and yields 0 when no digits start the text.
  EXPECT_EQ(USString("42abc").ToInt(), 42);
  EXPECT_EQ(USString("  -7").ToInt(), -7);
  EXPECT_EQ(USString("x").ToInt(), 0);
  EXPECT_DOUBLE_EQ(USString("2.5e1").ToReal(), 25.0);
  EXPECT_FLOAT_EQ(USString("0.1").ToFloat(), 0.1f);
}

TEST(USString, CaseConversionLeavesHighBytesAlone) {
  // The byte 0xE9 is not an ASCII letter and comes back unchanged through both conversions.
  USString text("AbC-\xE9z");
  text.ToLower();
  EXPECT_EQ(text, "abc-\xE9z");
  text.ToUpper();
  EXPECT_EQ(text, "ABC-\xE9Z");
}

TEST(USString, ReplaceCharStopsAtTheFirstZero) {
  // Built from six bytes including a zero, so the size is 6. Only the dot before the zero is
  // replaced.
  USString text(std::string("a.b\0.c", 6));
  text.ReplaceChar('.', '/');
  EXPECT_EQ(text, std::string("a/b\0.c", 6));
}

TEST(USString, SubstringsClampToTheText) {
  USString text("abcdef");
  // Substring takes a start and an exclusive end, both clamped to the text. An end before the
  // start, or a start past the text, gives an empty result. Tail drops that many leading
  // characters; Head keeps that many.
  EXPECT_EQ(text.Substring(1, 4), "bcd");
  EXPECT_EQ(text.Substring(4, 100), "ef");
  EXPECT_EQ(text.Substring(4, 2), "");
  EXPECT_EQ(text.Substring(10, 12), "");
  EXPECT_EQ(text.Tail(2), "cdef");
  EXPECT_EQ(text.Tail(6), "");
  EXPECT_EQ(text.Tail(9), "");
  EXPECT_EQ(text.Head(2), "ab");
  EXPECT_EQ(text.Head(9), "abcdef");
}

TEST(USString, TokenizeSkipsEmptyRuns) {
  struct Case {
    const char* text;
    const char* delimiters;
    std::vector<USString> tokens;
  };
  // Runs of delimiters, including leading and trailing ones, produce no empty tokens.
  const Case cases[] = {
      {",,a,b,,c,", ",", {"a", "b", "c"}},
      {"abc", ",", {"abc"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {" one;two  three;", " ;", {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    // Each result vector starts with "kept" to show that Tokenize appends to existing entries.
    std::vector<USString> tokens = {"kept"};
    USString(c.text).Tokenize(tokens, c.delimiters);
    std::vector<USString> expected = {"kept"};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(tokens, expected) << c.text;
  }
}

TEST(USString, HexEncodeReplacesTheText) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x5F};
  USString text("old");
  // HexEncode replaces the old text with two upper-case digits per byte. A count of 0 leaves it
  // empty.
  text.HexEncode(bytes, 2);
  EXPECT_EQ(text, "00AB");
  text.HexEncode(bytes, 3);
  EXPECT_EQ(text, "00AB5F");
  text.HexEncode(bytes, 0);
  EXPECT_EQ(text, "");
}

TEST(USString, Base64EncodesAndDecodesTheStandardAlphabet) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  // The last case uses both '+' and '/' of the standard alphabet, with one '=' pad for two input
  // bytes.
  const Case cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
  };
  for (const Case& c : cases) {
    USString text("old");
    text.Base64Encode(c.bytes, static_cast<uint32_t>(std::strlen(c.bytes)));
    EXPECT_EQ(text, c.text) << c.bytes;

    // The zero-filled buffer turns the decoded bytes into a C string for STREQ. Base64Decode
    // returns the decoded byte count.
    char decoded[16] = {};
    EXPECT_EQ(text.Base64Decode(decoded, sizeof(decoded)), std::strlen(c.bytes)) << c.text;
    EXPECT_STREQ(decoded, c.bytes);
  }
}

TEST(USString, Base64RoundTripsLongDataAndHonoursTheBufferSize) {
  std::vector<unsigned char> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
  USString text;
  text.Base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // 5000 bytes make 1667 groups of three (the last holds two), each encoded as 4 characters: 1667
  // × 4 = 6668.
  EXPECT_EQ(text.size(), 6668u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), USString::npos);

  std::vector<unsigned char> decoded(6000, 0xEE);
  EXPECT_EQ(text.Base64Decode(decoded.data(), 6000), 5000u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), decoded.begin()));
  // The byte after the 5000 decoded ones keeps its 0xEE fill, so decoding writes nothing past the
  // data.
  EXPECT_EQ(decoded[5000], 0xEE);

  std::vector<unsigned char> head(10, 0xEE);
  // With room for only 4 bytes, decoding stops there, returns 4 and leaves the rest of the fill
  // intact.
  EXPECT_EQ(text.Base64Decode(head.data(), 4), 4u);
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + 4, bytes.begin()));
  EXPECT_EQ(head[4], 0xEE);
}

}  // namespace
