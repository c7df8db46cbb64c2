/*
 * Tests the table-driven parser against compiled grammar fixtures. GrammarTest loads a table and
 * initialises the parser from it, with an optional error-symbol name. It then parses strings
 * through a byte stream and takes ownership of the returned tree. Render flattens a tree to text
 * so parameterised cases can compare whole trees, with "null" standing for a failed parse. The
 * cases cover expression trees and comments, node ids, lines and numbers, empty rules, printing
 * and cleanup after failure. They also cover error-symbol recovery, tables that would loop, very
 * deep input and broken tables that must hit fatal assertions.
 */
#include "GrammarFixtures.h"
#include "USByteStream.h"
#include "USCgt.h"
#include "USParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Tree = std::unique_ptr<USSyntaxNode>;

// name(child child ...) for a reduction, name:text for a terminal.
std::string Render(const USSyntaxNode* node) {
  // A null tree renders as "null", which is how failed parses appear in the case tables.
  if (!node) return "null";
  if (node->IsTerminal()) return node->GetSymbolName() + ":" + node->GetTerminal();
  std::string text = node->GetSymbolName() + "(";
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    // Children are separated by single spaces, with none before the first.
    text += (i ? " " : "") + Render(node->GetChild(i));
  }
  return text + ")";
}

class GrammarTest : public ::testing::Test {
 protected:
  void Load(const char* fixture, const char* errorSymbolName = nullptr) {
    ASSERT_TRUE(mTable.Load(GrammarFixture(fixture).c_str()));
    // Some tests call Load twice, so Init must set the parser up afresh for each new table.
    mParser.Init(mTable, errorSymbolName);
  }

  Tree Parse(std::string text) {
    // The text lives in a member so the buffer handed to the byte stream stays valid for the whole
    // parse.
    mInput = std::move(text);
    USByteStream stream;
    stream.SetBuffer(&mInput[0], static_cast<uint32_t>(mInput.size()),
                     static_cast<uint32_t>(mInput.size()));
    // The parser returns a raw node pointer or null; wrapping it makes each test own, and finally
    // delete, the tree.
    return Tree(mParser.Parse(stream));
  }

  USCgt mTable;
  USParser mParser;
  std::string mInput;
};

struct ParseCase {
  const char* input;
  const char* tree;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
  return out << '"' << c.input << '"';
}

// The tree that "1 + 2" gives; several comment cases must reduce to exactly this.
const char* const ONE_PLUS_TWO = "Expr(Expr(Term(Factor(Number:1))) +:+ Term(Factor(Number:2)))";

class ExpressionParse : public GrammarTest, public ::testing::WithParamInterface<ParseCase> {
 protected:
  void SetUp() override { Load("expressions"); }
};

TEST_P(ExpressionParse, BuildsTheExpectedTree) {
  Tree tree = Parse(GetParam().input);
  EXPECT_EQ(Render(tree.get()), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, ExpressionParse,
    ::testing::Values(
        ParseCase{"1 + 2", ONE_PLUS_TWO},
        ParseCase{"1+2*3",
                  "Expr(Expr(Term(Factor(Number:1))) +:+ "
                  "Term(Term(Factor(Number:2)) *:* Factor(Number:3)))"},
        ParseCase{"(1 - 2) / 3.5",
                  "Expr(Term(Term(Factor((:( Expr(Expr(Term(Factor(Number:1))) -:- "
                  "Term(Factor(Number:2))) ):))) /:/ Factor(Number:3.5)))"},
        // A block comment ends at its first end, however many starts it holds.
        ParseCase{"1 /* a /* b */ + 2", ONE_PLUS_TWO},
        ParseCase{"1 // one\n+ 2", ONE_PLUS_TWO},
        ParseCase{"1 + 2 // no line feed at the end", ONE_PLUS_TWO},
        // A comment end outside a comment is skipped.
        ParseCase{"1 */ + 2", ONE_PLUS_TWO},
        // Failures: the grammar needs input, a missing operand, an
        // unscannable character, unbalanced brackets, an open comment.
        ParseCase{"", "null"},
        ParseCase{"1 +", "null"},
        ParseCase{"$", "null"},
        ParseCase{"1 $ 2", "null"},
        ParseCase{"((1 + (2 * 3)", "null"},
        ParseCase{"1 + 2)", "null"},
        ParseCase{"1 /* open", "null"}));

TEST_F(GrammarTest, NodesCarryTheirIdsLinesAndNumbers) {
  Load("expressions");
  Tree tree = Parse("\n1 +\n\n  2.5 * 4");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->GetLine(), 2u);
  EXPECT_EQ(tree->GetID(), 0);  // Expr -> Expr + Term

  USSyntaxNode* plus = tree->GetChild(1);
  EXPECT_EQ(plus->GetLine(), 2u);
  // A terminal's id is the index of its symbol in the loaded table.
  EXPECT_EQ(plus->GetID(), mTable.FindTerminal("+")->mIndex);

  USSyntaxNode* term = tree->GetChild(2);
  EXPECT_EQ(term->GetID(), 3);  // Term -> Term * Factor
  EXPECT_EQ(term->GetLine(), 4u);
  USSyntaxNode* number = term->GetChild(0)->GetChild(0)->GetChild(0);
  ASSERT_TRUE(number->IsTerminal());
  EXPECT_EQ(number->GetLine(), 4u);
  EXPECT_DOUBLE_EQ(number->GetTerminalNumber(), 2.5);
  // Asking past the last child returns null rather than asserting.
  EXPECT_EQ(tree->GetChild(3), nullptr);
}

TEST_F(GrammarTest, LinesStayRightAcrossCommentsAndRescans) {
  Load("expressions");
  Tree tree = Parse("/* one\ntwo */ 1\n// three\n+\n2");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->GetChild(0)->GetLine(), 2u);
  EXPECT_EQ(tree->GetChild(1)->GetLine(), 4u);
  EXPECT_EQ(tree->GetChild(2)->GetLine(), 5u);
}

TEST_F(GrammarTest, AnEmptyRuleGetsTheLookaheadAsItsChild) {
  Load("words");
  // Empty input reduces the empty List rule, whose only child is the EOF lookahead token.
  EXPECT_EQ(Render(Parse("").get()), "List(EOF:EOF)");

  Tree tree = Parse("\nab cd");
  EXPECT_EQ(Render(tree.get()),
            "List(List(List(Word:ab) Item(Word:ab)) Item(Word:cd))");
  USSyntaxNode* empty = tree->GetChild(0)->GetChild(0);
  EXPECT_EQ(empty->GetID(), 0);
  EXPECT_EQ(empty->GetLine(), 2u);
  EXPECT_EQ(empty->GetChild(0)->GetID(), 0);
  EXPECT_EQ(empty->GetChild(0)->GetLine(), 2u);
}

TEST_F(GrammarTest, PrintIndentsEachLevelByTheStep) {
  Load("words");
  Tree tree = Parse("a");
  ASSERT_TRUE(tree);
  ::testing::internal::CaptureStdout();
  // A starting indent of 1 and a step of 2: reductions print their name and rule id in angle
  // brackets, terminals their name and text.
  tree->Print(1, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " List <1>\n"
            "   List <0>\n"
            "     Word:a\n"
            "   Item <2>\n"
            "     Word:a\n");
}

// The leak checker of the sanitizer build sees any node a failure leaves behind.
TEST_F(GrammarTest, AFailedParseFreesWhatItBuiltAndTheParserGoesOn) {
  Load("expressions");
  // The missing closing bracket fails the parse after many nodes were built; the following parse
  // must still give the normal tree.
  EXPECT_FALSE(Parse("(((1 + 2) * (3 - 4) / 5"));
  EXPECT_EQ(Render(Parse("1 + 2").get()), ONE_PLUS_TWO);
}

TEST_F(GrammarTest, AReductionWithoutGotoFailsAndFreesItsNode) {
  Load("bad-goto-type");
  // The parse must fail when a reduction finds no goto, and must free the node it built.
  EXPECT_FALSE(Parse("ab"));
}

class StatementParse : public GrammarTest, public ::testing::WithParamInterface<ParseCase> {
 protected:
  // Names "error" as the terminal the parser puts in place of an unexpected token.
  void SetUp() override { Load("statements", "error"); }
};

TEST_P(StatementParse, RecoversWithTheErrorSymbol) {
  EXPECT_EQ(Render(Parse(GetParam().input).get()), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    ErrorSymbol, StatementParse,
    ::testing::Values(
        ParseCase{"a;", "Stmts(Stmts(Word:a) Stmt(Word:a ;:;))"},
        // The unexpected word becomes the error token; the word before it is unwound.
        ParseCase{"a b;", "Stmts(Stmts(Word:a) Stmt(error:error ;:;))"},
        // An unscannable run becomes the error token with its own text.
        ParseCase{"?;", "Stmts(Stmts(error:?) Stmt(error:? ;:;))"},
        // Nothing recovers at the end of the input.
        ParseCase{"a", "null"}));

TEST_F(GrammarTest, WithoutAnErrorTerminalTheErrorNameIsIgnored) {
  // Stmts is a reduction, not a terminal, so it cannot serve as the error token; the bad input
  // then simply fails.
  Load("statements", "Stmts");
  EXPECT_FALSE(Parse("a b;"));
}

struct CyclingTable {
  const char* fixture;
  const char* input;
};

std::ostream& operator<<(std::ostream& out, const CyclingTable& table) {
  return out << table.fixture;
}

class ParseOfCyclingTable : public GrammarTest, public ::testing::WithParamInterface<CyclingTable> {};

// Each table would make the parse go round for ever without reading input.
TEST_P(ParseOfCyclingTable, Fails) {
  Load(GetParam().fixture, "Error");
  EXPECT_FALSE(Parse(GetParam().input));
  // Reloading a good table afterwards shows the failed parse left the parser usable.
  Load("words");
  EXPECT_EQ(Render(Parse("a").get()), "List(List(Word:a) Item(Word:a))");
}

// Each instance is named after its fixture, so a failure names the table that looped.
INSTANTIATE_TEST_SUITE_P(
    Cycles, ParseOfCyclingTable,
    ::testing::Values(CyclingTable{"loop-empty-whitespace", "ab ?"}, CyclingTable{"loop-empty-word", "ab ?"},
                      CyclingTable{"loop-shift-end", "ab"}, CyclingTable{"loop-unit-reduce", "ab"},
                      CyclingTable{"loop-empty-reduce", "ab"}, CyclingTable{"loop-error-recovery", "?"}),
    [](const ::testing::TestParamInfo<CyclingTable>& info) { return FixtureTestName(info.param.fixture); });

TEST_F(GrammarTest, ParsesAndDeletesADeepExpression) {
  Load("expressions");
  const size_t depth = 90000;
  // 90000 nested brackets make a very deep tree; both the parse and the delete of the tree when it
  // goes out of scope must finish.
  Tree tree = Parse(std::string(depth, '(') + "1" + std::string(depth, ')'));
  ASSERT_TRUE(tree);
  size_t brackets = 0;
  // With only brackets in the input, every three-child node is "( Expr )": its middle child is
  // followed and counted, and other nodes are followed through their first child.
  for (const USSyntaxNode* node = tree.get(); node && node->GetChildCount() > 0;) {
    if (node->GetChildCount() == 3) ++brackets;
    node = node->GetChild(node->GetChildCount() == 3 ? 1 : 0);
  }
  EXPECT_EQ(brackets, depth);
}

struct BrokenTable {
  const char* fixture;
  const char* assertion;
};

std::ostream& operator<<(std::ostream& out, const BrokenTable& table) {
  return out << table.fixture;
}

class ParseOfBrokenTable : public GrammarTest, public ::testing::WithParamInterface<BrokenTable> {};

TEST_P(ParseOfBrokenTable, IsAFatalAssertion) {
  Load(GetParam().fixture);
  // Each broken table must stop the parse at the named bounds assertion.
  EXPECT_DEATH(Parse("ab cd"), AssertionPattern(GetParam().assertion));
}

INSTANTIATE_TEST_SUITE_P(
    Defects, ParseOfBrokenTable,
    ::testing::Values(
        BrokenTable{"bad-edge-charset", "edge.mCharSetID < this->mCGT->mCharSetTable.Size ()"},
        BrokenTable{"bad-edge-target", "state < this->mCGT->mScannerStateTable.Size ()"},
        BrokenTable{"bad-accepted-symbol", "symbol < this->mCGT->mSymbolTable.Size ()"},
        BrokenTable{"bad-shift-target", "state < this->mCGT->mLALRStateTable.Size ()"},
        BrokenTable{"bad-reduce-rule", "rule < this->mCGT->mRuleTable.Size ()"},
        BrokenTable{"bad-rule-head", "symbol < this->mCGT->mSymbolTable.Size ()"}),
    [](const ::testing::TestParamInfo<BrokenTable>& info) {
      return FixtureTestName(info.param.fixture);
    });

}  // namespace
