/*
 * Declares the text box together with the plain records it keeps in its vectors and list: style
 * entries, style spans, glyph sprites, text rows and highlight ranges. The class is both a prop
 * and an action through virtual bases, so a base the two share is held once. Text, styles, frame
 * and reveal settings go in through the public setters, and the laid-out result is read back
 * through GetSprites, GetRows and GetHighlights. The static underscore functions are the Lua
 * bindings, each taking a lua_State and returning how many values it pushed.
 */
#ifndef RIRATEXTBOX_H
#define RIRATEXTBOX_H

#include "RIRAAction.h"
#include "RIRAProp.h"
#include "RIRATextStyle.h"
#include "USRect.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class RIRAAnimCurve;
class RIRAGlyph;
class RIRATextureBase;

// A style the box holds (retained and linked as a dependency) with the values
// it had when the box last laid out with it.
struct RIRAStyleEntry {
  RIRATextStyle* mStyle = nullptr;
  RIRAStyleValues mValues;
};

// A run of plain text in one style; tags lie between spans, never inside.
struct RIRAStyleSpan {
  int32_t mBase = 0;
  int32_t mTop = 0;
  RIRATextStyle* mStyle = nullptr;
};

// AddSprite's parameters match mIndex, mGlyph, mStyle, mX, mY and mScale; mMask holds bits such as
// SPRITE_HIGHLIGHTED.
struct RIRAGlyphSprite {
  RIRAGlyph* mGlyph = nullptr;
  RIRATextStyle* mStyle = nullptr;
  RIRATextureBase* mTexture = nullptr;
  uint32_t mIndex = 0;
  float mX = 0.0f;
  float mY = 0.0f;
  float mScale = 1.0f;
  uint32_t mColor = 0;
  uint32_t mMask = 0;
};

// AddRow takes first, count, rect and ascent, the same four values this record holds.
struct RIRATextRow {
  uint32_t mFirstSprite = 0;
  uint32_t mSpriteCount = 0;
  USRect mRect{};
  float mAscent = 0.0f;
};

// SetHighlightRange and ClearHighlightRange take these same base and top values; the ranges sit in
// a std::list, so entries can be inserted or removed mid-list without moving the others.
struct RIRAHighlightRange {
  uint32_t mBase = 0;
  uint32_t mTop = 0;
  uint32_t mColor = 0;
};

// Styled text in a frame: a prop that draws the glyph sprites of one page,
// and an action that reveals them a few per second. The string's style tags
// become spans (the styler), the spans become sprites and lines (the
// designer); both run again only when the text, a style or the frame changed.
class RIRATextBox : public virtual RIRAProp, public virtual RIRAAction {
  RIRA_LUA_FACTORY(RIRATextBox)

 public:
  // LEFT_JUSTIFY is 0, CENTER_JUSTIFY 1 and RIGHT_JUSTIFY 2; mVAlign also starts at LEFT_JUSTIFY,
  // so both alignments default to 0.
  enum : uint32_t { LEFT_JUSTIFY, CENTER_JUSTIFY, RIGHT_JUSTIFY };
  enum : uint32_t { WORD_BREAK_NONE, WORD_BREAK_CHAR };
  // All bits set, the largest uint32_t, so no sprite count can reach it; mReveal starts at this
  // value.
  static constexpr uint32_t REVEAL_ALL = 0xFFFFFFFF;
  // A single bit, so it can be set and tested in mMask alongside other bits.
  static constexpr uint32_t SPRITE_HIGHLIGHTED = 0x01;

  RIRATextBox();
  ~RIRATextBox() override;

  void SetString(const char* text);
  void ClearStyleSpans();
  void SetStyle(const std::string& name, RIRATextStyle* style);
  RIRATextStyle* GetStyle(const char* name = nullptr) const;
  RIRATextStyle* MakeColorStyle(const RIRATextStyle& source);
  void AddStyleSpan(int32_t base, int32_t top, RIRATextStyle* style);
  void AddSprite(uint32_t index, RIRAGlyph& glyph, RIRATextStyle& style, float x, float y, float scale);
  void AddRow(uint32_t first, uint32_t count, const USRect& rect, float ascent);
  bool SyncStyleValues();
  void AffirmSpanGlyphs();
  void Layout();
  // x-min, x-max, y-min, y-max in the frame's space; false when no sprite with ink lies in the range.
  bool GetRangeBounds(uint32_t index, uint32_t size, USRect& bounds);
  void SetHighlightRange(uint32_t base, uint32_t top, uint32_t color);
  void ClearHighlightRange(uint32_t base, uint32_t top);
  void MergeHighlights();
  void ColorHighlightedSprites();
  void ClearHighlights();
  void ReserveCurves(uint32_t count);
  void SetCurve(uint32_t index, RIRAAnimCurve* curve);
  void ReleaseCurves();
  void NextPage(bool reveal);

  void SetRect(float left, float top, float right, float bottom);
  void SetAlignment(uint32_t horizontal, uint32_t vertical);
  void SetLineSpacing(float spacing);
  // Inline setters like this one store the value alone and leave mNeedsLayout unchanged;
  // InvalidateLayout is the inline way to set that flag.
  void SetGlyphScale(float scale) { mGlyphScale = scale; }
  void SetWordBreak(uint32_t mode) { mWordBreak = mode; }
  void SetSpeed(float speed) { mSpeed = speed; }
  void SetReveal(uint32_t reveal);
  void SetDropShadow(float x, float y, const USColorVec& color);
  void SetOutline(float thickness, const USColorVec& color);
  void SetYFlip(bool flip) { mYFlip = flip; }
  void InvalidateLayout() { mNeedsLayout = true; }

  const std::string& GetText() const { return mText; }
  const USRect& GetFrame() const { return mFrame; }
  uint32_t GetHAlign() const { return mHAlign; }
  uint32_t GetVAlign() const { return mVAlign; }
  float GetLineSpacing() const { return mLineSpacing; }
  float GetGlyphScale() const { return mGlyphScale; }
  uint32_t GetWordBreak() const { return mWordBreak; }
  uint32_t GetReveal() const { return mReveal; }
  uint32_t GetCurrentPage() const { return mCurrentPageIdx; }
  uint32_t GetNextPage() const { return mNextPageIdx; }
  // Sets only the next index; mCurrentPageIdx is left as it is.
  void SetNextPage(uint32_t index) { mNextPageIdx = index; }
  bool More() const { return mMore; }
  void SetMore(bool more) { mMore = more; }
  const std::vector<RIRAStyleSpan>& GetSpans() const { return mStyleSpans; }
  // Returns a mutable reference, so callers can edit sprites, and rows through GetRows, in place.
  std::vector<RIRAGlyphSprite>& GetSprites() { return mSprites; }
  std::vector<RIRATextRow>& GetRows() { return mRows; }
  const std::list<RIRAHighlightRange>& GetHighlights() const { return mHighlights; }
  // Narrows size() to 32 bits for callers that index with uint32_t.
  uint32_t GetCurveCount() const { return static_cast<uint32_t>(mCurves.size()); }
  // No range check: index must be below GetCurveCount().
  RIRAAnimCurve* GetCurve(uint32_t index) const { return mCurves[index]; }
  // How many passes the next draw makes: 1, 2 (shadow), 9 (outline) or 11.
  uint32_t CountDrawPasses() const;

  uint32_t GetPropBounds(USBox& bounds) override;
  void Draw(int32_t subPrimID) override;
  void DrawDebug(int32_t subPrimID) override;
  void OnUpdate(float step) override;
  bool IsDone() override;
  void OnDepNodeUpdate() override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void RetainStyle(RIRATextStyle& style);
  void ReleaseStyle(RIRATextStyle* style);
  void ReleaseAnonymousStyles();
  void DrawPass(float xOffset, float yOffset, bool tinted, const USColorVec& base);
  void ApplyYFlip();

  // Lua entry points; being static, each reaches the box only through the lua_State it is given.
  static int _clearHighlights(lua_State* L);
  static int _getGlyphScale(lua_State* L);
  static int _getLineSpacing(lua_State* L);
  static int _getNumLines(lua_State* L);
  static int _getRect(lua_State* L);
  static int _getString(lua_State* L);
  static int _getStringBounds(lua_State* L);
  static int _getStyle(lua_State* L);
  static int _more(lua_State* L);
  static int _nextPage(lua_State* L);
  static int _reserveCurves(lua_State* L);
  static int _revealAll(lua_State* L);
  static int _setAlignment(lua_State* L);
  static int _setCurve(lua_State* L);
  static int _setDropShadow(lua_State* L);
  static int _setGlyphScale(lua_State* L);
  static int _setHighlight(lua_State* L);
  static int _setLineSpacing(lua_State* L);
  static int _setOutline(lua_State* L);
  static int _setRect(lua_State* L);
  static int _setReveal(lua_State* L);
  static int _setSpeed(lua_State* L);
  static int _setString(lua_State* L);
  static int _setStyle(lua_State* L);
  static int _setWordBreak(lua_State* L);
  static int _setYFlip(lua_State* L);
  static int _spool(lua_State* L);

  float mLineSpacing = 0.0f;
  USRect mFrame{};
  std::string mText;
  uint32_t mTextLength = 0;
  uint32_t mHAlign = LEFT_JUSTIFY;
  uint32_t mVAlign = LEFT_JUSTIFY;
  float mSpool = 0.0f;
  // Default reveal rate; SetSpeed replaces it without any range check.
  float mSpeed = 24.0f;
  uint32_t mReveal = REVEAL_ALL;
  bool mYFlip = false;
  float mGlyphScale = 1.0f;
  uint32_t mCurrentPageIdx = 0;
  uint32_t mNextPageIdx = 0;
  bool mNeedsLayout = false;
  std::vector<RIRAAnimCurve*> mCurves;
  // Keyed by name in a std::map, so one name holds at most one entry; entries not keyed by name
  // sit in mAnonymousStyles, a plain vector.
  std::map<std::string, RIRAStyleEntry> mStyleMap;
  std::vector<RIRAStyleEntry> mAnonymousStyles;
  std::vector<RIRAStyleSpan> mStyleSpans;
  std::vector<RIRAGlyphSprite> mSprites;
  std::vector<RIRATextRow> mRows;
  bool mMore = false;
  std::list<RIRAHighlightRange> mHighlights;
  uint32_t mWordBreak = WORD_BREAK_NONE;
  // x then y, in the order SetDropShadow takes them.
  float mShadowOffset[2] = {0.0f, 0.0f};
  USColorVec mShadowColor;
  float mOutlineThickness = 0.0f;
  USColorVec mOutlineColor;
};

#endif
