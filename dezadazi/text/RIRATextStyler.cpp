/*
 * Scans a text box's string for style tags and turns the plain text between them into style spans
 * on the box. A name tag enters the named style, a c: tag enters a colour copy of the current
 * style, and a slash tag or an empty tag pops back, over a stack whose bottom is the default
 * style. Every plain character asks its style's font for a glyph, and each font met is told to
 * process them once the scan ends. A tag that breaks off stays in the text as plain characters.
 */
#include "RIRATextStyler.h"

#include "RIRAFont.h"
#include "RIRATextBox.h"
#include "RIRATextStyle.h"
#include "zl_utf8.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A ninth hex digit fails the tag.
constexpr uint32_t kMaxColorDigits = 8;

// Whitespace or the end of text inside a tag fails it, so a tag cannot span lines.
bool IsTagBreak(uint32_t c) {
  return c == 0 || c == '\t' || c == '\r' || c == '\n' || c == ' ';
}

int HexValue(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// Short forms repeat a digit (x 17), long forms pair them; five digits mean nothing and give white.
uint32_t ColorFromDigits(const int* d, uint32_t count) {
  // For example, three digits f80 give red 255, green 136, blue 0 and alpha 255. Seven digits take
  // the last one times 16 as alpha, so c gives 192.
  auto pair = [d](int i) { return static_cast<uint32_t>(d[i] * 16 + d[i + 1]); };
  auto single = [d](int i) { return static_cast<uint32_t>(d[i] * 17); };
  switch (count) {
    case 1:
      return Pack(single(0), single(0), single(0), 255);
    case 2:
      return Pack(pair(0), pair(0), pair(0), 255);
    case 3:
      return Pack(single(0), single(1), single(2), 255);
    case 4:
      return Pack(single(0), single(1), single(2), single(3));
    case 6:
      return Pack(pair(0), pair(2), pair(4), 255);
    case 7:
      return Pack(pair(0), pair(2), pair(4), static_cast<uint32_t>(d[6] * 16));
    case 8:
      return Pack(pair(0), pair(2), pair(4), pair(6));
    default:
      return 0xFFFFFFFF;
  }
}

}  // namespace

void RIRATextStyler::BuildStyleMap(RIRATextBox& textBox) {
  // Spans are cleared first, so a box without a default style ends with none, and the designer
  // then lays out nothing. Entering the default style first means the stack is never empty.
  textBox.ClearStyleSpans();
  RIRATextStyle* defaultStyle = textBox.GetStyle();
  if (!defaultStyle) return;
  mTextBox = &textBox;
  mText = textBox.GetText().c_str();
  mLength = static_cast<uint32_t>(std::strlen(mText));
  mIndex = mPrevIndex = mSpanBase = mSpanTop = 0;
  mStyleStack.clear();
  mUsedStyles.clear();
  mUsedSet.clear();
  EnterStyle(defaultStyle);
  ScanText();
}

void RIRATextStyler::ScanText() {
  for (;;) {
    // A parsed tag adds no character, so its bytes fall outside every span.
    if (ParseTag()) continue;
    mPrevIndex = mIndex;
    if (mIndex >= mLength) {
      ++mIndex;
      break;
    }
    uint32_t code = ReadChar();
    // Each plain character pushes the span's top past itself.
    if (code == 0) break;
    mCurrentStyle->RequestGlyph(code);
    mSpanTop = mIndex;
  }
  CloseSpan();
  for (RIRATextStyle* style : mUsedStyles) {
    if (RIRAFont* font = style->GetFont()) font->ProcessGlyphs();
  }
}

// The end of the text reads as 0 and stays there.
uint32_t RIRATextStyler::ReadChar() {
  if (mIndex >= mLength) return 0;
  int index = static_cast<int>(mIndex);
  uint32_t code = utf8_next_char(mText, &index);
  mIndex = std::min(static_cast<uint32_t>(index), mLength);
  return code;
}

bool RIRATextStyler::Fail(uint32_t start) {
  // Rewinding to the '<' and returning false makes ScanText read it as plain text.
  mIndex = start;
  return false;
}

bool RIRATextStyler::ParseTag() {
  if (mIndex >= mLength || mText[mIndex] != '<') return false;
  uint32_t start = mIndex;
  ++mIndex;
  switch (ReadChar()) {
    // A doubled '<' leaves the first one out of every span. The second is examined again as a
    // possible tag on the next pass.
    case '<':
      mIndex = start + 1;
      CloseSpan();
      return true;
    case '/':
      return ParseClosingTag(start);
    case '>':
      CloseSpan();
      LeaveStyle();
      return true;
    case 'c':
      if (mIndex < mLength && mText[mIndex] == ':') {
        ++mIndex;
        return ParseColorTag(start);
      }
      return ParseNameTag(start);
    // A '<' at the very end stays as text.
    case 0:
      return Fail(start);
    default:
      return ParseNameTag(start);
  }
}

// The name after the slash is not checked, so any closing tag pops the top style.
bool RIRATextStyler::ParseClosingTag(uint32_t start) {
  for (;;) {
    uint32_t c = ReadChar();
    if (c == '>') break;
    if (IsTagBreak(c)) return Fail(start);
  }
  CloseSpan();
  LeaveStyle();
  return true;
}

bool RIRATextStyler::ParseNameTag(uint32_t start) {
  mIndex = start + 1;
  for (;;) {
    uint32_t c = ReadChar();
    if (c == '>') break;
    if (IsTagBreak(c)) return Fail(start);
  }
  // The name is the bytes between '<' and '>': for "<bold>" at offset 10, mIndex ends at 16 and
  // the length is 16 - 1 - 11 = 4.
  std::string name(mText + start + 1, mIndex - 1 - (start + 1));
  CloseSpan();
  // When the box gives no style for the name, EnterStyle ignores it, yet the tag is consumed; a
  // later closing tag then pops the enclosing style.
  EnterStyle(mTextBox->GetStyle(name.c_str()));
  return true;
}

bool RIRATextStyler::ParseColorTag(uint32_t start) {
  int digits[kMaxColorDigits] = {};
  uint32_t count = 0;
  for (;;) {
    uint32_t c = ReadChar();
    if (c == '>') break;
    int value = HexValue(c);
    if (value < 0 || count == kMaxColorDigits) return Fail(start);
    digits[count++] = value;
  }
  CloseSpan();
  RIRATextStyle* style = mTextBox->MakeColorStyle(*mCurrentStyle);
  // Zero digits, as in "<c:>", give white.
  style->SetColor(ColorFromDigits(digits, count));
  EnterStyle(style);
  return true;
}

void RIRATextStyler::EnterStyle(RIRATextStyle* style) {
  if (!style) return;
  // Each style is recorded once, in first-use order, for the final ProcessGlyphs pass.
  if (mUsedSet.insert(style).second) mUsedStyles.push_back(style);
  mStyleStack.push_back(style);
  mCurrentStyle = style;
}

// The default style at the bottom is never left.
void RIRATextStyler::LeaveStyle() {
  if (mStyleStack.size() <= 1) return;
  mStyleStack.pop_back();
  mCurrentStyle = mStyleStack.back();
}

void RIRATextStyler::CloseSpan() {
  // Empty ranges add no span. Both ends then jump to mIndex, so the next span begins after any tag
  // just read.
  if (mCurrentStyle && mSpanBase < mSpanTop) {
    mTextBox->AddStyleSpan(static_cast<int32_t>(mSpanBase), static_cast<int32_t>(mSpanTop), mCurrentStyle);
  }
  mSpanBase = mSpanTop = mIndex;
}
