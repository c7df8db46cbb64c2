/*
 * Lays out one page of a text box's styled text as glyph sprites and rows kept in the box. Init
 * fixes the text, the frame size and the page start. BuildLayout pulls characters through
 * ReadChar, which follows the style spans and swaps glyph sets in ChangeSpan. Glyphs gather in a
 * pending token, CommitToken folds it into the pending line, and CommitLine hands the line to the
 * box as a row. PageIsFull ends the page, and AlignLines shifts every row and sprite last.
 */
#include "RIRATextDesigner.h"

#include "RIRAAnimCurve.h"
#include "RIRAFont.h"
#include "RIRAGlyph.h"
#include "RIRATextBox.h"
#include "RIRATextStyle.h"
#include "zl_utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Character 8 is drawn with the space glyph. Because it is not 32, it goes through PlaceGlyph, so
// it stays inside a word instead of splitting it.
constexpr uint32_t kBackspace = 8;
constexpr uint32_t kSpace = 32;

void SetRect(USRect& rect, float xMin, float xMax, float yMin, float yMax) {
  rect.mXMin = xMin;
  rect.mXMax = xMax;
  rect.mYMin = yMin;
  rect.mYMax = yMax;
}

float RoundOffset(float offset) {
  return std::floor(offset + 0.5f);
}

// Centring adds half the room to low rather than using the midpoint of low and high: low 10, room
// 100 and size 30 give 10 + 50 - 15 = 45.
float AlignOffset(uint32_t alignment, float low, float high, float room, float size) {
  switch (alignment) {
    case RIRATextBox::CENTER_JUSTIFY:
      return RoundOffset(low + room / 2.0f - size / 2.0f);
    case RIRATextBox::RIGHT_JUSTIFY:
      return RoundOffset(high - size);
    default:
      return RoundOffset(low);
  }
}

}  // namespace

// With no spans, mTextBox stays null and BuildLayout does nothing. Every index starts at the
// page's byte offset, and the box reports more text until BuildLayout reads the end.
void RIRATextDesigner::Init(RIRATextBox& textBox) {
  if (textBox.GetSpans().empty()) return;
  mTextBox = &textBox;
  mText = textBox.GetText().c_str();
  mLength = static_cast<uint32_t>(std::strlen(mText));
  mIndex = mPrevIndex = mLineIdx = mTokenIdx = textBox.GetCurrentPage();
  const USRect& frame = textBox.GetFrame();
  mWidth = std::fabs(frame.mXMax - frame.mXMin);
  mHeight = std::fabs(frame.mYMax - frame.mYMin);
  textBox.SetMore(true);
}

// Bytes between spans, such as tags, are skipped by moving mIndex up to the span's base; it never
// moves back. A glyph set built at another size is scaled to the asked size: size 24 from a set of
// size 12 gives mSetScale 2.
void RIRATextDesigner::ChangeSpan(const RIRAStyleSpan& span) {
  mSpan = &span;
  mIndex = std::max(mIndex, static_cast<uint32_t>(span.mBase));
  mStyle = span.mStyle;
  RIRAFont* font = mStyle ? mStyle->GetFont() : nullptr;
  float size = mStyle ? mStyle->GetSize() : 0.0f;
  mGlyphSet = font ? font->GetGlyphSet(size) : nullptr;
  mSetScale = mGlyphSet && mGlyphSet->mSize > 0.0f ? size / mGlyphSet->mSize : 1.0f;
}

uint32_t RIRATextDesigner::ReadChar() {
  const std::vector<RIRAStyleSpan>& spans = mTextBox->GetSpans();
  if (!mSpan) {
    if (mSpanIdx >= spans.size()) return 0;
    ChangeSpan(spans[mSpanIdx]);
  }
  // Once the index reaches this span's top, later spans that also end at or before it are passed
  // over. Running out of spans reads as 0, the end of the text.
  while (mIndex >= static_cast<uint32_t>(mSpan->mTop)) {
    while (++mSpanIdx < spans.size() && static_cast<uint32_t>(spans[mSpanIdx].mTop) <= mIndex) {
    }
    if (mSpanIdx >= spans.size()) {
      mSpan = nullptr;
      return 0;
    }
    ChangeSpan(spans[mSpanIdx]);
  }
  mPrevIndex = mIndex;
  if (mIndex >= mLength) return 0;
  int index = static_cast<int>(mIndex);
  uint32_t code = utf8_next_char(mText, &index);
  mIndex = std::min(static_cast<uint32_t>(index), mLength);
  return code;
}

void RIRATextDesigner::BuildLayout() {
  if (!mTextBox) return;
  for (bool more = true; more;) {
    uint32_t c = ReadChar();
    float scale = mTextBox->GetGlyphScale() * (mStyle ? mStyle->GetScale() : 1.0f) * mSetScale;
    if (c == '\n') {
      CommitToken();
      // An empty line gets the glyph set's height, so a blank line still takes vertical room.
      if (mLineRect.mYMax == mLineRect.mYMin && mGlyphSet) mLineRect.mYMax += mGlyphSet->mHeight * scale;
      CommitLine();
    } else if (c == 0) {
      CommitToken();
      CommitLine();
      mTextBox->SetMore(false);
      more = false;
    } else if (c != '\t' && c != '\r') {
      // A style without a font, or a font without glyph sets, shows nothing of its text.
      RIRAGlyph* glyph = mGlyphSet ? mGlyphSet->GetGlyph(c == kBackspace ? kSpace : c) : nullptr;
      if (!glyph) continue;
      // Kerning is added before the zero-advance check, so a zero-width glyph still moves the pen
      // by its kerning but never becomes a sprite.
      if (mPrevGlyph) mPenX += mPrevGlyph->GetKerning(glyph->mCode).mX * scale;
      mPrevGlyph = glyph;
      if (glyph->mAdvanceX == 0.0f) continue;
      if (c == kSpace) {
        CommitToken();
        mPenX += glyph->mAdvanceX * scale;
      } else {
        PlaceGlyph(*glyph, scale);
      }
    }
    if (PageIsFull()) break;
  }
  AlignLines();
}

void RIRATextDesigner::PlaceGlyph(RIRAGlyph& glyph, float scale) {
  float right = mPenX + (glyph.mBearingX + glyph.mWidth) * scale;
  std::vector<RIRAGlyphSprite>& sprites = mTextBox->GetSprites();
  if (mTokenSize == 0) {
    mTokenIdx = mPrevIndex;
    mTokenSpriteID = static_cast<uint32_t>(sprites.size());
    SetRect(mTokenRect, mPenX, mPenX, mPenY, mPenY + mGlyphSet->mHeight * scale);
    mTokenAscent = mGlyphSet->mAscent * scale;
  }
  // Overrun compares the ink's right edge with the frame width: pen 90, bearing 1 and width 15 at
  // scale 1 give 106, which passes a width of 100.
  bool overrun = right > mWidth;
  // When the line holds nothing committed yet, the line is closed first and this glyph adds no
  // sprite; the pen still moves by its advance.
  if (overrun && mLineSize == 0) {
    CommitLine();
  } else {
    mTextBox->AddSprite(mPrevIndex, glyph, *mStyle, mPenX, mPenY, scale);
    ++mTokenSize;
    mTokenRect.mXMax = right;
    // The line closes while the token is still pending, so CommitLine carries the whole word, this
    // glyph included, to the start of the next line.
    if (overrun) CommitLine();
    if (mTextBox->GetWordBreak() == RIRATextBox::WORD_BREAK_CHAR) CommitToken();
  }
  mPenX += glyph.mAdvanceX * scale;
}

// A page that would end where it began keeps its first line even when the
// frame is lower than that line, so that paging always moves on.
bool RIRATextDesigner::PageIsFull() {
  // The page is full once the pending token's bottom passes the frame height. The next page starts
  // at the pending line, else at the pending token, else at the read position, and sprites from
  // the pending line onward are dropped.
  if (!(mHeight < mTokenRect.mYMax)) return false;
  uint32_t next = mLineSize ? mLineIdx : mTokenSize ? mTokenIdx : mIndex;
  if (next <= mTextBox->GetCurrentPage()) return false;
  std::vector<RIRAGlyphSprite>& sprites = mTextBox->GetSprites();
  sprites.resize(std::min(static_cast<size_t>(mLineSpriteID), sprites.size()));
  mTextBox->SetNextPage(next);
  return true;
}

// Empty tokens are ignored, so runs of spaces add nothing to the line. The first token of a line
// gives the line its start.
void RIRATextDesigner::CommitToken() {
  if (mTokenSize == 0) return;
  if (mLineSize == 0) {
    mLineIdx = mTokenIdx;
    mLineSpriteID = mTokenSpriteID;
  }
  mLineRect.Grow(mTokenRect);
  mLineSize += mTokenSize;
  mLineAscent = std::max(mLineAscent, mTokenAscent);
  mTokenSize = 0;
  mTokenIdx = mPrevIndex;
  mTokenSpriteID = static_cast<uint32_t>(mTextBox->GetSprites().size());
}

void RIRATextDesigner::CommitLine() {
  mTextBox->AddRow(mLineSpriteID, mLineSize, mLineRect, mLineAscent);
  float lineHeight = std::fabs(mLineRect.mYMax - mLineRect.mYMin);
  // The pen drops by the line height plus the spacing, rounded: pen 0, height 20 and spacing 4
  // give 24.
  mPenY = std::floor(mPenY + lineHeight + mTextBox->GetLineSpacing() + 0.5f);
  SetRect(mLineRect, 0.0f, 0.0f, mPenY, mPenY);
  mLineIdx = mTokenIdx;
  mLineSpriteID = mTokenSpriteID;
  mLineSize = 0;
  mLineAscent = 0.0f;
  mPrevGlyph = nullptr;
  // A pending token here is a word that overran. Its sprites shift left by the token's start and
  // down to the new pen, so it begins the new line at x 0.
  if (mTokenSize) {
    std::vector<RIRAGlyphSprite>& sprites = mTextBox->GetSprites();
    float shift = mTokenRect.mXMin;
    for (uint32_t i = mTokenSpriteID; i < mTokenSpriteID + mTokenSize && i < sprites.size(); ++i) {
      sprites[i].mX -= shift;
      sprites[i].mY = mPenY;
    }
    mPenX -= shift;
    SetRect(mTokenRect, 0.0f, mTokenRect.mXMax - shift, mPenY, mPenY + (mTokenRect.mYMax - mTokenRect.mYMin));
  } else {
    mPenX = 0.0f;
    SetRect(mTokenRect, 0.0f, 0.0f, mPenY, mPenY + (mGlyphSet ? mGlyphSet->mHeight : 0.0f));
  }
}

void RIRATextDesigner::AlignLines() {
  const USRect& frame = mTextBox->GetFrame();
  // After the last CommitLine, the line rect sits at the final pen, so its top equals the whole
  // laid-out height, spacing included.
  float textHeight = mLineRect.mYMax;
  float yOffset = AlignOffset(mTextBox->GetVAlign(), frame.mYMin, frame.mYMax, mHeight, textHeight);
  std::vector<RIRATextRow>& rows = mTextBox->GetRows();
  std::vector<RIRAGlyphSprite>& sprites = mTextBox->GetSprites();
  uint32_t curveCount = mTextBox->GetCurveCount();
  for (uint32_t i = 0; i < rows.size(); ++i) {
    RIRATextRow& row = rows[i];
    float lineWidth = std::fabs(row.mRect.mXMax - row.mRect.mXMin);
    float xOffset = AlignOffset(mTextBox->GetHAlign(), frame.mXMin, frame.mXMax, mWidth, lineWidth);
    row.mRect.mXMin += xOffset;
    row.mRect.mXMax += xOffset;
    row.mRect.mYMin += yOffset;
    row.mRect.mYMax += yOffset;
    if (sprites.empty()) continue;
    RIRAAnimCurve* curve = curveCount ? mTextBox->GetCurve(i % curveCount) : nullptr;
    // Sprites were placed at their line's top; adding the row's ascent puts them on the baseline.
    float baseline = yOffset + row.mAscent;
    uint32_t end = std::min(row.mFirstSprite + row.mSpriteCount, static_cast<uint32_t>(sprites.size()));
    for (uint32_t j = row.mFirstSprite; j < end; ++j) {
      RIRAGlyphSprite& sprite = sprites[j];
      sprite.mX += xOffset;
      sprite.mY += baseline;
      // The curve is sampled at the sprite's fraction across the frame: x 50 in a frame 100 wide
      // starting at 0 reads the curve at 0.5.
      if (curve && mWidth > 0.0f) sprite.mY += curve->GetValue((sprite.mX - frame.mXMin) / mWidth);
    }
  }
}
