/*
 * Tests the line-counting lexer stream wrapped around a byte stream over the text "a\nb\nc". The
 * fixture points the byte stream at the string and hands it to the lexer. Each test then moves the
 * cursor by seeking, reading and unreading, and checks the line number, the clamping at both ends
 * and that writing is refused.
 */
#include "GrammarFixtures.h"
#include "USByteStream.h"
#include "USLexStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class USLexStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mInput.SetBuffer(&mText[0], static_cast<uint32_t>(mText.size()), static_cast<uint32_t>(mText.size()));
    mLex.SetStream(&mInput);
  }

  std::string mText = "a\nb\nc";
  USByteStream mInput;
  USLexStream mLex;
};

TEST_F(USLexStreamTest, CountsLinesForwardsAndBackwards) {
  EXPECT_EQ(mLex.GetLine(), 1u);
  EXPECT_EQ(mLex.SetCursor(4), 0);
  EXPECT_EQ(mLex.GetLine(), 3u);
  EXPECT_EQ(mLex.UnreadByte(), '\n');
  EXPECT_EQ(mLex.GetLine(), 2u);
  EXPECT_EQ(mLex.GetCursor(), 3u);
  mLex.SetCursor(0);
  EXPECT_EQ(mLex.GetLine(), 1u);
  EXPECT_EQ(mLex.ReadByte(), 'a');
  EXPECT_EQ(mLex.ReadByte(), '\n');
  EXPECT_EQ(mLex.GetLine(), 2u);
}

TEST_F(USLexStreamTest, StepsStopAtTheEndsOfTheInput) {
  EXPECT_EQ(mLex.UnreadByte(), 0);
  EXPECT_EQ(mLex.GetCursor(), 0u);
  EXPECT_EQ(mLex.GetLine(), 1u);

  // A cursor past the end is clamped to 5, the text length, and SetCursor still returns 0; the
  // line is then that of the last byte.
  EXPECT_EQ(mLex.SetCursor(100), 0);
  EXPECT_EQ(mLex.GetCursor(), 5u);
  EXPECT_TRUE(mLex.IsAtEnd());
  EXPECT_EQ(mLex.ReadByte(), 0);
  EXPECT_EQ(mLex.GetLine(), 3u);
}

TEST_F(USLexStreamTest, ReadBytesIsClampedToTheRest) {
  mLex.SetCursor(3);
  char buffer[8] = {};
  EXPECT_EQ(mLex.ReadBytes(buffer, sizeof(buffer)), 2u);
  EXPECT_STREQ(buffer, "\nc");
  EXPECT_EQ(mLex.GetLine(), 3u);
  EXPECT_EQ(mLex.WriteBytes("x", 1), 0u);
}

TEST(USLexStream, WithoutAnInputItHasNoCapsAndRefusesAccess) {
  USLexStream lex;
  EXPECT_EQ(lex.GetCaps(), 0u);
  // With no stream attached, every access asserts on this->mStream.
  EXPECT_DEATH(lex.ReadByte(), AssertionPattern("this->mStream"));
  EXPECT_DEATH(lex.GetCursor(), AssertionPattern("this->mStream"));
}

}  // namespace
