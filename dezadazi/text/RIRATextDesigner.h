#ifndef RIRATEXTDESIGNER_H
#define RIRATEXTDESIGNER_H

#include "USRect.h"

#include <cstdint>

class RIRAGlyph;
class RIRAGlyphSet;
class RIRATextBox;
class RIRATextStyle;
struct RIRAStyleSpan;

// Lays one page of a text box's spans out: glyphs gather into tokens between
// spaces, tokens into lines as wide as the frame, lines until the frame is
// full; then each line is aligned and bent along its curve. Made on the stack
// for one layout.
class RIRATextDesigner {
 public:
  virtual ~RIRATextDesigner() = default;

  void Init(RIRATextBox& textBox);
  void BuildLayout();

 private:
  uint32_t ReadChar();
  void ChangeSpan(const RIRAStyleSpan& span);
  void PlaceGlyph(RIRAGlyph& glyph, float scale);
  bool PageIsFull();
  void CommitToken();
  void CommitLine();
  void AlignLines();

  RIRATextBox* mTextBox = nullptr;
  const char* mText = nullptr;
  uint32_t mLength = 0;
  const RIRAStyleSpan* mSpan = nullptr;
  uint32_t mSpanIdx = 0;
  RIRATextStyle* mStyle = nullptr;
  RIRAGlyphSet* mGlyphSet = nullptr;
  float mSetScale = 1.0f;
  uint32_t mIndex = 0;
  uint32_t mPrevIndex = 0;
  float mWidth = 0.0f;
  float mHeight = 0.0f;
  uint32_t mLineIdx = 0;
  uint32_t mLineSpriteID = 0;
  uint32_t mLineSize = 0;
  float mLineAscent = 0.0f;
  USRect mLineRect{};
  uint32_t mTokenIdx = 0;
  uint32_t mTokenSpriteID = 0;
  uint32_t mTokenSize = 0;
  float mTokenAscent = 0.0f;
  USRect mTokenRect{};
  float mPenX = 0.0f;
  float mPenY = 0.0f;
  RIRAGlyph* mPrevGlyph = nullptr;
};

#endif
