/*
 * Tests the grammar table loader against words.cgt, a small table whose symbol, rule, charset,
 * scanner and LALR records are checked field by field, and against malformed fixtures that must
 * each end the process with one exact assertion text. Symbol lookups are checked for whole-name
 * matching and for filtering by terminal or nonterminal kind.
 */
#include "GrammarFixtures.h"
#include "USCgt.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Symbols of words.cgt.
enum { EOF_SYMBOL, ERROR_SYMBOL, SPACE, WORD, LONG, ITEM, LIST };

// Ten letters repeated 150 times, 1500 characters, so the name spans more than one text block as
// the test using it requires.
const std::string LONG_NAME = [] {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "abcdefghij";
  return name;
}();

class USCgtWords : public ::testing::Test {
 protected:
  // ASSERT_TRUE in SetUp stops the test before its body runs when the table fails to load.
  void SetUp() override { ASSERT_TRUE(mTable.Load(GrammarFixture("words").c_str())); }
  USCgt mTable;
};

TEST_F(USCgtWords, LoadsEveryRecord) {
  EXPECT_EQ(mTable.mHeader, "RIRA grammar table");
  EXPECT_EQ(mTable.mParameterTexts[0], "Words");
  EXPECT_EQ(mTable.mParameterTexts[3], "A list of words");
  EXPECT_TRUE(mTable.mParameterFlag);
  EXPECT_EQ(mTable.mStartSymbol, LIST);
  EXPECT_EQ(mTable.mInitialScannerState, 0);
  EXPECT_EQ(mTable.mInitialLALRState, 0);
  EXPECT_EQ(mTable.mSymbolTable.Size(), 7u);
  EXPECT_EQ(mTable.mRuleTable.Size(), 3u);
  EXPECT_EQ(mTable.mLALRStateTable.Size(), 4u);

  // A symbol's stored index equals its position in the table, which is what lets the enum above
  // serve as an index.
  EXPECT_EQ(mTable.mSymbolTable[ITEM].mIndex, ITEM);
  EXPECT_EQ(mTable.mSymbolTable[ITEM].mName, "Item");
  EXPECT_EQ(mTable.mSymbolTable[ITEM].mKind, USCgt::SYMBOL_NONTERMINAL);
  ASSERT_EQ(mTable.mCharSetTable.Size(), 2u);
  EXPECT_EQ(mTable.mCharSetTable[0], " \t\r\n");

  const USCgtRule& list = mTable.mRuleTable[1];
  EXPECT_EQ(list.mHead, LIST);
  ASSERT_EQ(list.mRHS.Size(), 2u);
  EXPECT_EQ(list.mRHS[0], LIST);
  EXPECT_EQ(list.mRHS[1], ITEM);

  // In state 1, after a List, the second action shifts a Word into state 2.
  const USCgtLalrState& afterList = mTable.mLALRStateTable[1];
  ASSERT_EQ(afterList.mActions.Size(), 3u);
  EXPECT_EQ(afterList.mActions[1].mSymbol, WORD);
  EXPECT_EQ(afterList.mActions[1].mActionType, USCgt::ACTION_SHIFT);
  EXPECT_EQ(afterList.mActions[1].mTarget, 2);
}

TEST_F(USCgtWords, EntryCountsSizeTheVariableParts) {
  // A rule record of four entries has no right-hand side.
  EXPECT_EQ(mTable.mRuleTable[0].mRHS.Size(), 0u);

  // Eleven entries: the five fixed ones and two edges.
  const USCgtScannerState& initial = mTable.mScannerStateTable[0];
  EXPECT_FALSE(initial.mAccepting);
  ASSERT_EQ(initial.mEdges.Size(), 2u);
  EXPECT_EQ(initial.mEdges[1].mCharSetID, 1);
  EXPECT_EQ(initial.mEdges[1].mTarget, 2);

  // State 2 accepts Word and still has one outgoing edge.
  const USCgtScannerState& word = mTable.mScannerStateTable[2];
  EXPECT_TRUE(word.mAccepting);
  EXPECT_EQ(word.mAcceptSymbol, WORD);
  EXPECT_EQ(word.mEdges.Size(), 1u);
}

TEST_F(USCgtWords, NamesLongerThanOneTextBlockAreReadWhole) {
  EXPECT_EQ(mTable.mSymbolTable[LONG].mName, LONG_NAME);
}

TEST_F(USCgtWords, FindsSymbolsByExactNameAndKind) {
  // Only exact whole names match: a prefix of Word and the parameter text Words both fail, and a
  // null name returns null.
  EXPECT_EQ(mTable.FindSymbol("List"), &mTable.mSymbolTable[LIST]);
  EXPECT_EQ(mTable.FindNonterminal("List"), &mTable.mSymbolTable[LIST]);
  EXPECT_EQ(mTable.FindTerminal("List"), nullptr);
  EXPECT_EQ(mTable.FindTerminal("Word"), &mTable.mSymbolTable[WORD]);
  EXPECT_EQ(mTable.FindNonterminal("Word"), nullptr);
  // The terminal lookup compares the 1500-character name whole.
  EXPECT_EQ(mTable.FindTerminal(LONG_NAME.c_str()), &mTable.mSymbolTable[LONG]);
  EXPECT_EQ(mTable.FindSymbol("Wor"), nullptr);
  EXPECT_EQ(mTable.FindSymbol("Words"), nullptr);
  EXPECT_EQ(mTable.FindSymbol(nullptr), nullptr);
}

TEST(USCgt, LoadOfAMissingFileFails) {
  USCgt table;
  // A failed load leaves the symbol table empty.
  EXPECT_FALSE(table.Load(GrammarFixture("no-such-table").c_str()));
  EXPECT_EQ(table.mSymbolTable.Size(), 0u);
}

struct MalformedTable {
  const char* fixture;
  const char* assertion;
};

// Lets gtest print a failing parameter as its fixture name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const MalformedTable& table) {
  return out << table.fixture;
}

class USCgtMalformed : public ::testing::TestWithParam<MalformedTable> {};

TEST_P(USCgtMalformed, IsAFatalAssertion) {
  USCgt table;
  // AssertionPattern escapes the assertion text for the death-test regex, so each fixture must
  // fail with exactly this assertion, not merely die.
  EXPECT_DEATH(table.Load(GrammarFixture(GetParam().fixture).c_str()),
               AssertionPattern(GetParam().assertion));
}

INSTANTIATE_TEST_SUITE_P(
    Defects, USCgtMalformed,
    ::testing::Values(
        MalformedTable{"bad-record-type", "recordType == 'M'"},
        MalformedTable{"bad-kind-entry", "entryType == 'b'"},
        MalformedTable{"bad-bool-entry", "entryType == 'B'"},
        MalformedTable{"bad-empty-entry", "entryType == 'E'"},
        MalformedTable{"bad-integer-entry", "entryType == 'I'"},
        MalformedTable{"bad-text-entry", "entryType == 'S'"},
        MalformedTable{"bad-symbol-index", "index < this->mSymbolTable.Size ()"},
        MalformedTable{"bad-charset-index", "index < this->mCharSetTable.Size ()"},
        MalformedTable{"bad-rule-index", "index < this->mRuleTable.Size ()"},
        MalformedTable{"bad-scanner-index", "index < this->mScannerStateTable.Size ()"},
        MalformedTable{"bad-lalr-index", "index < this->mLALRStateTable.Size ()"},
        MalformedTable{"bad-edge-count", "( totalEdges % 3 ) == 0"},
        MalformedTable{"bad-action-count", "( totalActions % 4 ) == 0"},
        MalformedTable{"bad-short-state", "totalEdges >= 0"},
        MalformedTable{"bad-record-kind", "false"},
        MalformedTable{"bad-no-charsets", "index < this->mCharSetTable.Size ()"}),
    [](const ::testing::TestParamInfo<MalformedTable>& info) {
      // Test names are built from fixture names with hyphens turned into underscores, since gtest
      // names must be identifier characters.
      return FixtureTestName(info.param.fixture);
    });

}  // namespace
