#ifndef RIRATEXTSTYLER_H
#define RIRATEXTSTYLER_H

#include <cstdint>
#include <unordered_set>
#include <vector>

class RIRATextBox;
class RIRATextStyle;

// Splits a text box's string at its style tags into spans of plain text,
// one style each, and has the fonts of the styles it met render the glyphs
// the text asks for. Lives for one BuildStyleMap.
class RIRATextStyler {
 public:
  void BuildStyleMap(RIRATextBox& textBox);

 private:
  void ScanText();
  bool ParseTag();
  bool ParseNameTag(uint32_t start);
  bool ParseClosingTag(uint32_t start);
  bool ParseColorTag(uint32_t start);
  uint32_t ReadChar();
  bool Fail(uint32_t start);
  void EnterStyle(RIRATextStyle* style);
  void LeaveStyle();
  void CloseSpan();

  RIRATextBox* mTextBox = nullptr;
  const char* mText = nullptr;
  uint32_t mLength = 0;
  uint32_t mIndex = 0;
  uint32_t mPrevIndex = 0;
  uint32_t mSpanBase = 0;
  uint32_t mSpanTop = 0;
  std::vector<RIRATextStyle*> mStyleStack;
  // In first use order, and as a set for the look-up.
  std::vector<RIRATextStyle*> mUsedStyles;
  std::unordered_set<RIRATextStyle*> mUsedSet;
  RIRATextStyle* mCurrentStyle = nullptr;
};

#endif
