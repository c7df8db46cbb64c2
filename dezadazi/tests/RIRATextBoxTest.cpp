/*
 * Tests text layout through RIRATextBox on a hand-built font, so every position can be worked out
 * by hand: each printable glyph advances 6, lines are 10 high, and the baseline sits 8 below the
 * line top. Scripts set strings, rects and styles through Lua. The test then calls Layout on the
 * C++ object and reads spans, rows, sprites and highlights through helpers that print them as
 * short strings. After a change made through Run, Layout must run again before those helpers are
 * read.
 */
#include "DataTest.h"
#include "RIRAFont.h"
#include "RIRAGlyph.h"
#include "RIRATextBox.h"
#include "RIRATextStyle.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace {

// A font of one size whose glyphs are 5 wide on a 6 advance, lines 10 high
// with the baseline 8 down; the space has no ink.
class TextBoxTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Run("font = RIRAFont.new() style = RIRATextStyle.new() style:setFont(font) style:setSize(10)"
        " box = RIRATextBox.new() box:setStyle(style) box:setRect(0, 0, 100, 100)");
    mFont = Global<RIRAFont>("font");
    mBox = Global<RIRATextBox>("box");
    RIRAGlyphSet& set = mFont->AddGlyphSet(10);
    set.mHeight = 10;
    set.mAscent = 8;
    // Glyphs exist only for codes 32 to 126. The space has zero width but still advances 6, so it
    // moves the next glyph without adding ink.
    for (uint32_t code = 32; code < 127; ++code) {
      RIRAGlyph& glyph = set.AddRenderedGlyph(code);
      glyph.mWidth = code == ' ' ? 0.0f : 5.0f;
      glyph.mHeight = 7;
      glyph.mBearingY = 7;
      glyph.mAdvanceX = 6;
    }
  }

  template <typename T>
  static T* Global(const char* name) {
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  // The text travels through a global rather than being spliced into a script, so quotes and angle
  // brackets reach setString unaltered.
  void Layout(const char* text) {
    lua_pushstring(L(), text);
    lua_setglobal(L(), "text");
    Run("box:setString(text)");
    mBox->Layout();
  }

  // The spans as "base-top:style", the default style named d, others by colour.
  std::string Spans() const {
    std::ostringstream out;
    for (const RIRAStyleSpan& span : mBox->GetSpans()) {
      out << span.mBase << "-" << span.mTop << ":";
      if (span.mStyle == mBox->GetStyle()) {
        out << "d ";
      } else {
        char color[16];
        // Colours print as the eight hex digits of GetColor's 32-bit value.
        std::snprintf(color, sizeof(color), "%08x ", span.mStyle->GetColor());
        out << color;
      }
    }
    return out.str();
  }

  std::string Shown() const {
    std::string shown;
    for (const RIRAStyleSpan& span : mBox->GetSpans()) {
      // Offsets index the stored string, so any tag bytes between spans are left out of the
      // result.
      shown += mBox->GetText().substr(static_cast<size_t>(span.mBase), static_cast<size_t>(span.mTop - span.mBase));
    }
    return shown;
  }

  std::string SpriteXs() const {
    std::ostringstream out;
    for (const RIRAGlyphSprite& sprite : mBox->GetSprites()) out << sprite.mX << " ";
    return out.str();
  }

  // Sprite counts of the rows, "-" for an empty one.
  std::string RowSizes() const {
    std::ostringstream out;
    for (const RIRATextRow& row : mBox->GetRows()) {
      if (row.mSpriteCount) {
        out << row.mSpriteCount << " ";
      } else {
        out << "- ";
      }
    }
    return out.str();
  }

  RIRAFont* mFont = nullptr;
  RIRATextBox* mBox = nullptr;
};

TEST_F(TextBoxTest, TagsSplitTheTextIntoSpans) {
  Run("bold = RIRATextStyle.new() bold:setFont(font) bold:setSize(10) bold:setColor(0, 0, 1) box:setStyle('b', bold)");
  const struct {
    const char* mText;
    const char* mSpans;
    const char* mShown;
  } kCases[] = {
    {"a<b>c</b>d", "0-1:d 4-5:ffff0000 9-10:d ", "acd"},
    {"a<c:f00>b", "0-1:d 8-9:ff0000ff ", "ab"},
    {"<c:ff00ff80>x", "12-13:80ff00ff ", "x"},
    {"<c:fff8>x", "8-9:88ffffff ", "x"},
    {"<c:ff00ff8>x", "11-12:80ff00ff ", "x"},
    {"<c:12345>x", "9-10:ffffffff ", "x"},
    {"<c:7>x</c>y", "5-6:ff777777 10-11:d ", "xy"},
    {"a<b c>d e", "0-9:d ", "a<b c>d\be"},
    {"a<c:fg0>b", "0-9:d ", "a<c:fg0>b"},
    {"a<c:123456789>b", "0-15:d ", "a<c:123456789>b"},
    {"a<<b", "0-1:d 2-4:d ", "a<b"},
    {"a<<b>c", "0-1:d 5-6:ffff0000 ", "ac"},
    {"x</>y", "0-1:d 4-5:d ", "xy"},
    {"ab<", "0-3:d ", "ab<"},
    {"ab<c", "0-4:d ", "ab<c"},
    {"<b>x<>y<>z", "3-4:ffff0000 6-7:d 9-10:d ", "xyz"},
    {"<nowhere>x", "9-10:d ", "x"},
  };
  for (const auto& c : kCases) {
    Layout(c.mText);
    EXPECT_EQ(Spans(), c.mSpans) << c.mText;
    EXPECT_EQ(Shown(), c.mShown) << c.mText;
  }
}

TEST_F(TextBoxTest, LastSpaceBindsTheLastTwoWords) {
  Layout("one two three");
  // The last space is stored as \b, making "two three" a single token. At width 60 that token
  // cannot follow "one", so it moves to a second row of 9 sprites, the space included.
  EXPECT_EQ(Eval("box:getString() == 'one two\\bthree'"), "true");
  // "two" would fit after "one", but "two three" is one token and moves whole.
  Run("box:setRect(0, 0, 60, 100)");
  mBox->InvalidateLayout();
  mBox->Layout();
  EXPECT_EQ(RowSizes(), "3 9 ");
}

TEST_F(TextBoxTest, LinesAlignInTheFrame) {
  Layout("ab cd");
  ASSERT_EQ(mBox->GetRows().size(), 1u);
  EXPECT_EQ(mBox->GetRows()[0].mRect.mXMin, 0);
  EXPECT_EQ(SpriteXs(), "0 6 12 18 24 ");
  EXPECT_EQ(mBox->GetSprites()[0].mY, 8);
  // The line is 29 wide: it moves by floor(0 + 100 / 2 - 29 / 2 + 0.5) = 36.
  Run("box:setAlignment(RIRATextBox.CENTER_JUSTIFY, RIRATextBox.RIGHT_JUSTIFY)");
  mBox->Layout();
  EXPECT_EQ(SpriteXs(), "36 42 48 54 60 ");
  // Vertical right-justify puts the only line at the bottom: its baseline is 100 - 10 + 8 = 98.
  EXPECT_EQ(mBox->GetSprites()[0].mY, 100 - 10 + 8);
}

TEST_F(TextBoxTest, ControlCharactersShapeLines) {
  Layout("a\n\nb");
  ASSERT_EQ(RowSizes(), "1 - 1 ");
  // The empty middle row keeps a full 10-unit height, which puts the third line's baseline at 28.
  EXPECT_EQ(mBox->GetRows()[1].mRect.mYMax - mBox->GetRows()[1].mRect.mYMin, 10);
  EXPECT_EQ(mBox->GetSprites()[1].mY, 28);
  Layout("a\tb\rc");
  // The tab and the carriage return add neither a sprite nor any advance.
  EXPECT_EQ(SpriteXs(), "0 6 12 ");
}

TEST_F(TextBoxTest, WordsWrapWholeOrByCharacter) {
  Run("box:setRect(0, 0, 50, 100)");
  Layout("aaa bbb ccc ddd");
  EXPECT_EQ(RowSizes(), "6 7 ");
  Run("box:setRect(0, 0, 40, 100)");
  Layout("aaaa bbbb");
  EXPECT_EQ(RowSizes(), "- - - 6 ");
  Run("box:setWordBreak(RIRATextBox.WORD_BREAK_CHAR)");
  Layout("aaaa bbbb");
  // In character mode, rows break at the frame's width. The first row holds 6 sprites, and the
  // seventh sprite starts the next row at x 0.
  EXPECT_EQ(RowSizes(), "6 3 ");
  EXPECT_EQ(mBox->GetSprites()[6].mX, 0);
}

TEST_F(TextBoxTest, OverLongFirstWordKeepsWhatFits) {
  Run("box:setRect(0, 0, 20, 100)");
  Layout("abcdefg");
  // Only what fits is kept of a word wider than the frame: three glyphs, the third ending at 12 +
  // 5 = 17, which is within 20.
  EXPECT_EQ(RowSizes(), "- - - - 3 ");
  EXPECT_EQ(SpriteXs(), "0 6 12 ");
}

TEST_F(TextBoxTest, PagesEndAtTheFirstLineThatDoesNotFit) {
  Run("box:setRect(0, 0, 20, 25)");
  Layout("aa\nbb\ncc");
  // A height of 25 holds two 10-high rows, so the page ends there and the next one starts at
  // offset 6, the first 'c'.
  EXPECT_EQ(RowSizes(), "2 2 ");
  EXPECT_TRUE(mBox->More());
  EXPECT_EQ(mBox->GetNextPage(), 6u);
  Run("box:nextPage(false)");
  mBox->Layout();
  EXPECT_EQ(RowSizes(), "2 ");
  EXPECT_FALSE(mBox->More());
  // nextPage(false) leaves the reveal at 0. nextPage() from the last page returns to page 0 with
  // everything revealed.
  EXPECT_EQ(mBox->GetReveal(), 0u);
  Run("box:nextPage()");
  mBox->Layout();
  EXPECT_EQ(mBox->GetCurrentPage(), 0u);
  EXPECT_EQ(mBox->GetReveal(), RIRATextBox::REVEAL_ALL);
}

TEST_F(TextBoxTest, PagingEndsWhenTheFrameIsLowerThanALine) {
  Run("box:setRect(0, 0, 100, 5)");
  Layout("aa\nbb\ncc");
  uint32_t pages = 1;
  while (mBox->More() && pages < 10) {
    EXPECT_FALSE(mBox->GetSprites().empty());
    Run("box:nextPage()");
    mBox->Layout();
    ++pages;
  }
  // Even a frame lower than one line shows a sprite on each page, and paging ends after three
  // pages; the cap of 10 stops the loop if More never turns false.
  EXPECT_EQ(pages, 3u);
}

TEST_F(TextBoxTest, CurvesBendLinesInTurn) {
  Run("lift = RIRAAnimCurve.new() lift:reserveKeys(1) lift:setKey(1, 0, 5)"
      " flat = RIRAAnimCurve.new() flat:reserveKeys(1) flat:setKey(1, 0, 0)"
      " box:reserveCurves(2) box:setCurve(1, lift) box:setCurve(2, flat) box:setCurve(3, lift)");
  // Index 3 lies past the two reserved curves and is ignored. Curves are then used for lines in
  // turn, so the third line uses lift again and gains 5.
  EXPECT_EQ(mBox->GetCurveCount(), 2u);
  Layout("a\nb\nc");
  ASSERT_EQ(mBox->GetSprites().size(), 3u);
  EXPECT_EQ(mBox->GetSprites()[0].mY, 8 + 5);
  EXPECT_EQ(mBox->GetSprites()[1].mY, 18);
  EXPECT_EQ(mBox->GetSprites()[2].mY, 28 + 5);
}

TEST_F(TextBoxTest, KerningMovesTheNextGlyph) {
  RIRAGlyph::KernVec kern;
  kern.mX = -2;
  kern.mName = 'V';
  RIRAGlyph* a = mFont->GetGlyphSet(10)->GetGlyph('A');
  a->ReserveKernTable(1);
  a->SetKernVec(0, kern);
  Layout("AV");
  // The -2 kerning applies only when V follows A on the same line: 6 - 2 = 4.
  EXPECT_EQ(SpriteXs(), "0 4 ");
  Layout("AB");
  EXPECT_EQ(SpriteXs(), "0 6 ");
  Layout("A\nV");
  EXPECT_EQ(SpriteXs(), "0 0 ");
}

TEST_F(TextBoxTest, StyleWithoutAFontShowsNothingOfItsText) {
  Run("bare = RIRATextStyle.new() box:setStyle('bare', bare)");
  Layout("a<bare>bc</>d");
  // Text in a style with no font makes no sprites and no advance, so d lands at 6.
  EXPECT_EQ(SpriteXs(), "0 6 ");
  Run("box:setStyle(bare)");
  Layout("abc");
  EXPECT_TRUE(mBox->GetSprites().empty());
  // A box whose only style lacks a font still reports one line.
  EXPECT_EQ(Eval("box:getNumLines()"), "1");
}

TEST_F(TextBoxTest, EmptyBoxHasOneLineAndNoMore) {
  Run("empty = RIRATextBox.new()");
  EXPECT_EQ(Eval("empty:getNumLines()"), "1");
  EXPECT_EQ(Eval("empty:more()"), "false");
  EXPECT_EQ(Eval("empty:getStyle() == nil"), "true");
}

TEST_F(TextBoxTest, HighlightsSplitAndStayUntilTheNextLayout) {
  Layout("abcdefgh");
  Run("box:setHighlight(3, 4, 1, 0, 0, 1) box:setHighlight(4, 1)");
  std::ostringstream ranges;
  for (const RIRAHighlightRange& range : mBox->GetHighlights()) ranges << range.mBase << "-" << range.mTop << " ";
  // The first call highlights offsets 2 to 6. The second, given no colour, clears offset 3, which
  // splits the range in two.
  EXPECT_EQ(ranges.str(), "2-3 4-6 ");
  const std::vector<RIRAGlyphSprite>& sprites = mBox->GetSprites();
  // The sprites were built before the clear, so they keep their mask and colour until the next
  // layout.
  EXPECT_EQ(sprites[3].mMask, 1u);
  EXPECT_EQ(sprites[3].mColor, 0xFF0000FFu);
  EXPECT_EQ(sprites[1].mMask, 0u);
  Run("box:clearHighlights()");
  mBox->Layout();
  EXPECT_EQ(mBox->GetSprites()[3].mMask, 0u);
}

TEST_F(TextBoxTest, StringBoundsCoverInkOnly) {
  Layout("ab   cd ef");
  // A range of spaces has no ink and returns no bounds.
  EXPECT_EQ(Eval("select('#', box:getStringBounds(3, 3))"), "0");
  // For "ab", x runs from 0 to 6 + 5 = 11, and y from the baseline 8 minus the bearing 7, which is
  // 1, down to 8.
  EXPECT_EQ(Eval("table.concat({box:getStringBounds(1, 2)}, ' ')"), "0 1 11 8");
}

TEST_F(TextBoxTest, SpoolRevealsAtItsSpeed) {
  Layout("abcdefghij");
  EXPECT_EQ(Eval("box:spool() == box"), "true");
  EXPECT_EQ(Eval("box:spool(5)"), "5");
  Run("box:setSpeed(10) box:setReveal(0)");
  // A speed of 10 over 0.55 seconds reveals 5 characters.
  mBox->OnUpdate(0.55f);
  EXPECT_EQ(mBox->GetReveal(), 5u);
  EXPECT_FALSE(mBox->IsDone());
  mBox->OnUpdate(1.0f);
  EXPECT_TRUE(mBox->IsDone());
  Run("box:setSpeed(-100)");
  mBox->OnUpdate(1.0f);
  // A negative speed brings the reveal back down, stopping at 0.
  EXPECT_EQ(mBox->GetReveal(), 0u);
}

TEST_F(TextBoxTest, DrawPassesFollowShadowAndOutline) {
  const struct {
    const char* mSetUp;
    uint32_t mPasses;
  } kCases[] = {
    {"box:setDropShadow() box:setOutline()", 1},
    {"box:setDropShadow(3, -3)", 2},
    {"box:setDropShadow() box:setOutline(2)", 9},
    {"box:setDropShadow(3, -3) box:setOutline(-2)", 11},
  };
  for (const auto& c : kCases) {
    Run(c.mSetUp);
    EXPECT_EQ(mBox->CountDrawPasses(), c.mPasses) << c.mSetUp;
  }
}

TEST_F(TextBoxTest, StylesLiveWhileTheBoxHoldsThem) {
  Run("box:setStyle(nil) style = nil");
  // The box no longer holds the style, so it is collected.
  FullCollect();
  EXPECT_EQ(Eval("box:getStyle() == nil"), "true");
  Run("kept = RIRATextStyle.new() box:setStyle('k', kept) kept = nil");
  FullCollect();
  // The 'k' entry keeps its style alive after the script drops its own reference.
  EXPECT_EQ(Eval("box:getStyle('k') ~= nil"), "true");
  Run("box = nil");
  // Collecting the box, with the styles it holds, must complete without error.
  FullCollect();
}

}  // namespace
