/*
 * A text prop and action that lays out a UTF-8 string in a frame with named and colour styles,
 * reveals it glyph by glyph, and draws it with an optional drop shadow and outline. Setters flag
 * mNeedsLayout. Layout runs from updates, queries and debug drawing: the styler splits the text
 * into style spans when none exist, the designer turns them into glyph sprites and rows, and
 * highlighted sprites are then recoloured. OnUpdate advances the spool that caps how many sprites
 * Draw shows. The static functions are the Lua bindings and take 1-based indices from scripts.
 */
#include "RIRATextBox.h"

#include "RIRAAnimCurve.h"
#include "RIRADebugLines.h"
#include "RIRADraw.h"
#include "RIRAFont.h"
#include "RIRAGfxDevice.h"
#include "RIRAGlyph.h"
#include "RIRAQuadBrush.h"
#include "RIRAShaderMgr.h"
#include "RIRATextDesigner.h"
#include "RIRATextStyler.h"
#include "RIRATextureBase.h"
#include "USColor.h"
#include "zl_utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Shadow offsets and outline thickness at or below this count as off.
constexpr float kPassEpsilon = 0.0001f;
constexpr uint32_t kDrawMask = 3;
constexpr char kSpace = ' ';
constexpr char kSpaceMark = 8;
// Far more lines than a box shows; larger counts (such as -1 wrapped) reserve nothing.
constexpr uint32_t kMaxCurves = 65536;

}  // namespace

RIRATextBox::RIRATextBox() {
  RTTI_BEGIN(RIRATextBox)
    RTTI_EXTEND(RIRAProp)
    RTTI_EXTEND(RIRAAction)
  RTTI_END
  // Drawn and debug-drawn by layers without a deck to give it a mask.
  SetQueryMask(kDrawMask);
  SetBlendMode(RIRABlendMode(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
  // Shadow and outline default to opaque black; they show only once an offset or thickness is set.
  mShadowColor.Set(0.0f, 0.0f, 0.0f, 1.0f);
  mOutlineColor.Set(0.0f, 0.0f, 0.0f, 1.0f);
}

RIRATextBox::~RIRATextBox() {
  // Curves, anonymous styles and named styles are all released, each style's node link cleared
  // before its reference goes.
  ReleaseCurves();
  mHighlights.clear();
  ReleaseAnonymousStyles();
  for (auto& entry : mStyleMap) ReleaseStyle(entry.second.mStyle);
  mStyleMap.clear();
}

void RIRATextBox::RetainStyle(RIRATextStyle& style) {
  LuaRetain(&style);
  // Every retained style is also node-linked; ReleaseStyle undoes both, the link first.
  SetNodeLink(style);
}

void RIRATextBox::ReleaseStyle(RIRATextStyle* style) {
  if (!style) return;
  ClearNodeLink(*style);
  LuaRelease(style);
}

// A colour tag makes a style of its own: their links go in one pass, not one pass each.
void RIRATextBox::ReleaseAnonymousStyles() {
  std::vector<RIRANode*> styles;
  styles.reserve(mAnonymousStyles.size());
  for (RIRAStyleEntry& entry : mAnonymousStyles) styles.push_back(entry.mStyle);
  ClearNodeLinks(styles);
  for (RIRAStyleEntry& entry : mAnonymousStyles) LuaRelease(entry.mStyle);
  mAnonymousStyles.clear();
}

// The last space becomes byte 8, a space that binds the last two words into one token.
void RIRATextBox::SetString(const char* text) {
  mText = text ? text : "";
  // The length is taken before the space mark goes in; the mark keeps the byte count unchanged.
  mTextLength = static_cast<uint32_t>(mText.size());
  size_t last = mText.rfind(kSpace);
  if (last != std::string::npos) mText[last] = kSpaceMark;
  mSpool = 0.0f;
  mReveal = REVEAL_ALL;
  mCurrentPageIdx = mNextPageIdx = 0;
  // Spans go too, so the next Layout runs the styler over the new text.
  ClearStyleSpans();
  mHighlights.clear();
}

// The sprites point at the styles being let go: they go too, until the next layout.
void RIRATextBox::ClearStyleSpans() {
  ReleaseAnonymousStyles();
  mStyleSpans.clear();
  mSprites.clear();
  mRows.clear();
}

void RIRATextBox::SetStyle(const std::string& name, RIRATextStyle* style) {
  auto found = mStyleMap.find(name);
  RIRATextStyle* old = found == mStyleMap.end() ? nullptr : found->second.mStyle;
  // Setting the style already under a name is a no-op.
  if (found != mStyleMap.end() && old == style) return;
  // The new style is retained before the old is released; a null style removes the name.
  if (style) RetainStyle(*style);
  ReleaseStyle(old);
  if (style) {
    // The stored values are the baseline SyncStyleValues compares against.
    mStyleMap[name] = {style, style->GetValues()};
  } else if (found != mStyleMap.end()) {
    mStyleMap.erase(found);
  }
}

RIRATextStyle* RIRATextBox::GetStyle(const char* name) const {
  if (name) {
    auto found = mStyleMap.find(name);
    if (found != mStyleMap.end()) return found->second.mStyle;
  }
  // An unknown or null name falls back to the unnamed default style, which setStyle sets when
  // given no name.
  auto fallback = mStyleMap.find(std::string());
  return fallback == mStyleMap.end() ? nullptr : fallback->second.mStyle;
}

RIRATextStyle* RIRATextBox::MakeColorStyle(const RIRATextStyle& source) {
  // The copy is kept alive by the box's reference and released with the other anonymous styles.
  RIRATextStyle* style = new RIRATextStyle();
  style->CopyFrom(source);
  RetainStyle(*style);
  mAnonymousStyles.push_back({style, style->GetValues()});
  return style;
}

void RIRATextBox::AddStyleSpan(int32_t base, int32_t top, RIRATextStyle* style) {
  mStyleSpans.push_back({base, top, style});
}

void RIRATextBox::AddSprite(uint32_t index, RIRAGlyph& glyph, RIRATextStyle& style, float x, float y, float scale) {
  RIRAFont* font = style.GetFont();
  // The texture is looked up once, at layout; a glyph on no cache page gets null and is skipped
  // when drawn.
  RIRATextureBase* texture = font ? font->GetGlyphTexture(glyph) : nullptr;
  // Sprites start unhighlighted, in the style's colour.
  mSprites.push_back({&glyph, &style, texture, index, x, y, scale, style.GetColor(), 0});
}

void RIRATextBox::AddRow(uint32_t first, uint32_t count, const USRect& rect, float ascent) {
  mRows.push_back({first, count, rect, ascent});
}

// Only a new font or size moves glyphs; colour and scale are read when drawn and laid out.
bool RIRATextBox::SyncStyleValues() {
  bool changed = false;
  auto sync = [&changed](RIRAStyleEntry& entry) {
    if (!entry.mStyle) return;
    RIRAStyleValues now = entry.mStyle->GetValues();
    if (now.mFont == entry.mValues.mFont && now.mSize == entry.mValues.mSize) return;
    entry.mValues = now;
    changed = true;
  };
  for (RIRAStyleEntry& entry : mAnonymousStyles) sync(entry);
  for (auto& entry : mStyleMap) sync(entry.second);
  return changed;
}

void RIRATextBox::AffirmSpanGlyphs() {
  const char* text = mText.c_str();
  for (const RIRAStyleSpan& span : mStyleSpans) {
    // Requests every code point in each span, stopping at the span's end or the terminating byte.
    // Each style's font then processes what was queued, so a font shared by several styles is
    // processed once per style.
    int index = span.mBase;
    while (index < span.mTop && text[index] != 0) span.mStyle->RequestGlyph(utf8_next_char(text, &index));
  }
  auto process = [](const RIRAStyleEntry& entry) {
    RIRAFont* font = entry.mStyle ? entry.mStyle->GetFont() : nullptr;
    if (font) font->ProcessGlyphs();
  };
  for (const RIRAStyleEntry& entry : mAnonymousStyles) process(entry);
  for (const auto& entry : mStyleMap) process(entry.second);
}

void RIRATextBox::Layout() {
  if (mNeedsLayout) {
    // Spans are built only when none exist, so a style change must clear them to take effect.
    if (mStyleSpans.empty()) RIRATextStyler().BuildStyleMap(*this);
    // mMore, sprites and rows are reset before the designer fills them again.
    mMore = false;
    mSprites.clear();
    mRows.clear();
    RIRATextDesigner designer;
    designer.Init(*this);
    designer.BuildLayout();
    // Highlights are reapplied after every layout, the only point where the highlight bits start
    // clear.
    ColorHighlightedSprites();
  }
  mNeedsLayout = false;
}

bool RIRATextBox::GetRangeBounds(uint32_t index, uint32_t size, USRect& bounds) {
  if (size == 0) return false;
  Layout();
  if (mSprites.empty()) return false;
  // Widened to 64 bits so that index plus size cannot wrap: 0xFFFFFFF0 plus 0x20 stays past every
  // index.
  uint64_t top = static_cast<uint64_t>(index) + size;
  // This check and the early break below take sprites to be in ascending index order.
  if (mSprites.front().mIndex >= top || mSprites.back().mIndex < index) return false;
  bool found = false;
  for (const RIRAGlyphSprite& sprite : mSprites) {
    if (sprite.mIndex < index) continue;
    if (sprite.mIndex >= top) break;
    // Zero-width glyphs, such as spaces, add nothing to the bounds.
    if (sprite.mGlyph->mWidth <= 0.0f) continue;
    float rect[4];
    sprite.mGlyph->GetBoundsAt(sprite.mX, sprite.mY, rect);
    USRect glyphRect = {rect[0], rect[1], rect[2], rect[3]};
    if (found) {
      bounds.Grow(glyphRect);
    } else {
      bounds = glyphRect;
      found = true;
    }
  }
  return found;
}

void RIRATextBox::ClearHighlightRange(uint32_t base, uint32_t top) {
  for (auto it = mHighlights.begin(); it != mHighlights.end(); ++it) {
    RIRAHighlightRange& range = *it;
    // Ranges are half-open: [2, 5) and [5, 8) do not overlap.
    if (range.mBase >= top || range.mTop <= base) continue;
    // A cleared span strictly inside one range splits it: [2, 10) cleared by [4, 6) leaves [2, 4)
    // and [6, 10). Once SetHighlightRange has cleared room, ranges do not overlap, so no other
    // range needs a visit.
    if (range.mBase < base && range.mTop > top) {
      mHighlights.insert(std::next(it), {top, range.mTop, range.mColor});
      range.mTop = base;
      return;
    }
    if (range.mBase < base) {
      range.mTop = base;
    } else if (range.mTop > top) {
      range.mBase = top;
    } else {
      // A fully covered range is emptied, not erased; MergeHighlights drops it.
      range.mBase = range.mTop;
    }
  }
}

void RIRATextBox::SetHighlightRange(uint32_t base, uint32_t top, uint32_t color) {
  ClearHighlightRange(base, top);
  auto after = mHighlights.begin();
  for (auto it = mHighlights.begin(); it != mHighlights.end(); ++it) {
    // The new range goes after the last range with a lower base, keeping the list ordered by base.
    if (it->mBase < base) after = std::next(it);
  }
  mHighlights.insert(after, {base, top, color});
}

void RIRATextBox::MergeHighlights() {
  auto it = mHighlights.begin();
  while (it != mHighlights.end()) {
    // Empty ranges are erased wherever they sit.
    if (it->mBase >= it->mTop) {
      it = mHighlights.erase(it);
      continue;
    }
    auto next = std::next(it);
    while (next != mHighlights.end()) {
      bool empty = next->mBase >= next->mTop;
      // A following range joins when it has the same colour and starts at or before the current
      // end: red [2, 5) and red [5, 8) become red [2, 8).
      bool joins = next->mColor == it->mColor && next->mBase <= it->mTop;
      // A non-empty range of another colour ends the merge for this one.
      if (!empty && !joins) break;
      if (!empty) it->mTop = std::max(it->mTop, next->mTop);
      next = mHighlights.erase(next);
    }
    it = next;
  }
}

// Sets the highlight bit and never clears it: only a new layout does.
void RIRATextBox::ColorHighlightedSprites() {
  auto range = mHighlights.begin();
  for (RIRAGlyphSprite& sprite : mSprites) {
    while (range != mHighlights.end() && range->mTop <= sprite.mIndex) ++range;
    // Taking both sprites and ranges to ascend, one pass matches them; sprites past the last range
    // keep their colour.
    if (range == mHighlights.end()) return;
    if (range->mBase <= sprite.mIndex) {
      sprite.mMask |= SPRITE_HIGHLIGHTED;
      sprite.mColor = range->mColor;
    }
  }
}

void RIRATextBox::ClearHighlights() {
  mHighlights.clear();
  // Layout is what clears the highlight bits off the sprites.
  mNeedsLayout = true;
}

void RIRATextBox::ReserveCurves(uint32_t count) {
  ReleaseCurves();
  if (count <= kMaxCurves) mCurves.assign(count, nullptr);
}

void RIRATextBox::SetCurve(uint32_t index, RIRAAnimCurve* curve) {
  // Out-of-range indices and the curve already set are ignored; the new curve is retained before
  // the old is released.
  if (index >= mCurves.size() || mCurves[index] == curve) return;
  LuaRetain(curve);
  LuaRelease(mCurves[index]);
  mCurves[index] = curve;
}

void RIRATextBox::ReleaseCurves() {
  for (RIRAAnimCurve* curve : mCurves) LuaRelease(curve);
  mCurves.clear();
}

void RIRATextBox::NextPage(bool reveal) {
  if (mMore) {
    // With more text, the page after the shown one becomes current; otherwise paging starts over
    // at the first.
    mCurrentPageIdx = mNextPageIdx;
  } else {
    mCurrentPageIdx = mNextPageIdx = 0;
  }
  mSpool = 0.0f;
  // Passing false hides everything until the spool or setReveal reveals it.
  mReveal = reveal ? REVEAL_ALL : 0;
  mNeedsLayout = true;
}

void RIRATextBox::SetRect(float left, float top, float right, float bottom) {
  mFrame = {left, right, top, bottom};
  mNeedsLayout = true;
}

void RIRATextBox::SetAlignment(uint32_t horizontal, uint32_t vertical) {
  mHAlign = horizontal;
  mVAlign = vertical;
  mNeedsLayout = true;
}

void RIRATextBox::SetLineSpacing(float spacing) {
  mLineSpacing = std::max(spacing, 0.0f);
  mNeedsLayout = true;
}

void RIRATextBox::SetReveal(uint32_t reveal) {
  mReveal = reveal;
  // The spool restarts from the revealed count, so OnUpdate carries on from there.
  mSpool = static_cast<float>(reveal);
}

void RIRATextBox::SetDropShadow(float x, float y, const USColorVec& color) {
  mShadowOffset[0] = x;
  mShadowOffset[1] = y;
  mShadowColor = color;
}

void RIRATextBox::SetOutline(float thickness, const USColorVec& color) {
  mOutlineThickness = thickness;
  mOutlineColor = color;
}

uint32_t RIRATextBox::GetPropBounds(USBox& bounds) {
  bounds.Init(mFrame.mXMin, mFrame.mYMax, mFrame.mXMax, mFrame.mYMin, 0.0f, 0.0f);
  bounds.Bless();
  return BOUNDS_OK;
}

// The spool counts up from 0; a spool below 0 reveals nothing rather than wrapping to everything.
void RIRATextBox::OnUpdate(float step) {
  mSpool += mSpeed * step;
  // Written as not-greater-than so that a NaN spool also reveals nothing.
  if (!(mSpool > 0.0f)) {
    mReveal = 0;
  } else if (mSpool >= static_cast<float>(REVEAL_ALL)) {
    mReveal = REVEAL_ALL;
  } else {
    // At speed 30 and step 0.1 the spool gains 3, so 3 more sprites show.
    mReveal = static_cast<uint32_t>(mSpool);
  }
}

bool RIRATextBox::IsDone() {
  // An inactive box counts as done; otherwise it is done once every sprite is revealed.
  if (!IsActive()) return true;
  Layout();
  return mReveal >= mSprites.size();
}

void RIRATextBox::OnDepNodeUpdate() {
  RIRAProp::OnDepNodeUpdate();
  // A changed font or size flags a new layout and requests the glyphs first, so the designer finds
  // them queued and processed.
  if (SyncStyleValues()) {
    mNeedsLayout = true;
    AffirmSpanGlyphs();
  }
  Layout();
  // The flip is reapplied after every update, since it builds on the current local-to-world
  // matrix.
  if (mYFlip) ApplyYFlip();
}

// y maps to (y-min + y-max) - y in model space, before the box's own transform.
void RIRATextBox::ApplyYFlip() {
  USAffine3D flip;
  flip.ScaleRotateTranslate(1.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, mFrame.mYMin + mFrame.mYMax, 0.0f);
  USAffine3D flipped;
  flipped.Multiply(flip, GetLocalToWorldMtx());
  SetMatrices(flipped);
}

uint32_t RIRATextBox::CountDrawPasses() const {
  bool shadow = std::fabs(mShadowOffset[0]) > kPassEpsilon || std::fabs(mShadowOffset[1]) > kPassEpsilon;
  bool outline = std::fabs(mOutlineThickness) > kPassEpsilon;
  // One main pass, one for the shadow, eight for the outline, and one more outlined shadow when
  // both are on: 11 passes at most.
  return 1 + (shadow ? 1 : 0) + (outline ? (shadow ? 9 : 8) : 0);
}

void RIRATextBox::Draw(int32_t) {
  // A reveal of 0 draws nothing, not even the shadow or outline.
  if (!IsVisible() || mReveal == 0) return;
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  LoadUVTransform();
  LoadGfxState();
  // A box without its own shader uses the font shader preset.
  if (!GetShader()) device->SetShaderPreset(RIRAShaderMgr::FONT_SHADER);
  device->SetVertexTransformAffine(RIRAGfxDevice::VTX_WORLD_TRANSFORM, GetLocalToWorldMtx());
  device->SetVertexMtxSpan(RIRAGfxDevice::VTX_WORLD_TRANSFORM, RIRAGfxDevice::TOTAL_VTX_TRANSFORMS);
  device->SetUVTransformMode(0, 1);
  RIRAQuadBrush::BindVertexFormat(*device);
  // The pen colour on entry tints every sprite colour and is restored before the final pass.
  const USColorVec base = device->GetPenColor();

  bool shadow = std::fabs(mShadowOffset[0]) > kPassEpsilon || std::fabs(mShadowOffset[1]) > kPassEpsilon;
  // A negative thickness draws as its size, not as the root of a negative number.
  float t = std::fabs(mOutlineThickness);
  bool outline = t > kPassEpsilon;
  // Shadow passes come first and the plain pass last, so the text sits on top of its effects.
  if (shadow) {
    device->SetPenColor(mShadowColor);
    DrawPass(mShadowOffset[0], mShadowOffset[1], false, base);
    if (outline) DrawPass(mShadowOffset[0] - t, mShadowOffset[1], false, base);
  }
  if (outline) {
    device->SetPenColor(mOutlineColor);
    // Diagonal passes sit sqrt(t) out on each axis: t = 4 gives d = 2.
    float d = std::sqrt(t);
    const float offsets[8][2] = {{-t, 0}, {t, 0}, {0, -t}, {0, t}, {-d, -d}, {-d, d}, {d, d}, {d, -d}};
    for (const auto& offset : offsets) DrawPass(offset[0], offset[1], false, base);
  }
  device->SetPenColor(base);
  DrawPass(0.0f, 0.0f, true, base);
}

void RIRATextBox::DrawPass(float xOffset, float yOffset, bool tinted, const USColorVec& base) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // Only the first mReveal sprites are drawn.
  uint32_t count = std::min(static_cast<uint32_t>(mSprites.size()), mReveal);
  // The pen is set only when a sprite's colour differs from the one before it. A first sprite of
  // colour 0xFFFFFFFF therefore keeps the pen Draw left at base.
  uint32_t lastColor = 0xFFFFFFFF;
  for (uint32_t i = 0; i < count; ++i) {
    const RIRAGlyphSprite& sprite = mSprites[i];
    if (tinted) {
      uint32_t color = (sprite.mMask & SPRITE_HIGHLIGHTED) ? sprite.mColor : sprite.mStyle->GetColor();
      if (color != lastColor) {
        USColorVec pen(color);
        // The sprite colour is multiplied by the pen colour Draw started with.
        pen.Modulate(base);
        device->SetPenColor(pen);
        lastColor = color;
      }
    }
    // A glyph on no page of its font's cache has no pixels to show.
    if (sprite.mTexture) sprite.mGlyph->Draw(*sprite.mTexture, sprite.mX + xOffset, sprite.mY + yOffset, sprite.mScale);
  }
}

void RIRATextBox::DrawDebug(int32_t) {
  Layout();
  RIRADraw::Bind();
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->SetVertexTransformAffine(RIRAGfxDevice::VTX_WORLD_TRANSFORM, GetLocalToWorldMtx());
  device->SetVertexMtxSpan(RIRAGfxDevice::VTX_WORLD_TRANSFORM, RIRAGfxDevice::TOTAL_VTX_TRANSFORMS);
  RIRADebugLines* lines = RIRADebugLines::Get();
  // Each debug category draws only when its line style binds.
  if (lines->Bind(RIRADebugLines::TEXT_BOX)) RIRADraw::DrawRectOutline(mFrame);
  if (lines->Bind(RIRADebugLines::TEXT_BOX_BASELINES)) {
    for (const RIRATextRow& row : mRows) {
      // A row's baseline lies its ascent below the row's top edge.
      float y = row.mRect.mYMin + row.mAscent;
      RIRADraw::DrawLine(row.mRect.mXMin, y, row.mRect.mXMax, y);
    }
  }
  if (lines->Bind(RIRADebugLines::TEXT_BOX_LAYOUT)) {
    for (const RIRATextRow& row : mRows) RIRADraw::DrawRectOutline(row.mRect);
  }
}

void RIRATextBox::RegisterLuaClass(RIRALuaState& state) {
  RIRAProp::RegisterLuaClass(state);
  RIRAAction::RegisterLuaClass(state);
  state.SetConstants({
    {"LEFT_JUSTIFY", LEFT_JUSTIFY},
    {"CENTER_JUSTIFY", CENTER_JUSTIFY},
    {"RIGHT_JUSTIFY", RIGHT_JUSTIFY},
    {"WORD_BREAK_NONE", WORD_BREAK_NONE},
    {"WORD_BREAK_CHAR", WORD_BREAK_CHAR},
  });
}

void RIRATextBox::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAProp::RegisterLuaFuncs(state);
  RIRAAction::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"clearHighlights", _clearHighlights},
    {"getGlyphScale", _getGlyphScale},
    {"getLineSpacing", _getLineSpacing},
    {"getNumLines", _getNumLines},
    {"getRect", _getRect},
    {"getString", _getString},
    {"getStringBounds", _getStringBounds},
    {"getStyle", _getStyle},
    {"more", _more},
    {"nextPage", _nextPage},
    {"reserveCurves", _reserveCurves},
    {"revealAll", _revealAll},
    {"setAlignment", _setAlignment},
    {"setCurve", _setCurve},
    {"setGlyphScale", _setGlyphScale},
    {"setHighlight", _setHighlight},
    {"setLineSpacing", _setLineSpacing},
    {"setRect", _setRect},
    {"setReveal", _setReveal},
    {"setSpeed", _setSpeed},
    {"setString", _setString},
    {"setStyle", _setStyle},
    {"setWordBreak", _setWordBreak},
    {"setYFlip", _setYFlip},
    {"spool", _spool},
    {"setDropShadow", _setDropShadow},
    {"setOutline", _setOutline},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRATextBox* Self(RIRALuaState& state, const char* signature) {
  // Null when the arguments fail the signature or the first is not a text box.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRATextBox>(1, true);
}

void PushOrdered(RIRALuaState& state, const USRect& rect) {
  // Edges are pushed as min x, min y, max x, max y, whichever way the rectangle runs.
  state.Push(std::min(rect.mXMin, rect.mXMax));
  state.Push(std::min(rect.mYMin, rect.mYMax));
  state.Push(std::max(rect.mXMin, rect.mXMax));
  state.Push(std::max(rect.mYMin, rect.mYMax));
}

}  // namespace

int RIRATextBox::_clearHighlights(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "U")) {
    self->ClearHighlights();
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRATextBox::_getGlyphScale(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mGlyphScale);
  return 1;
}

int RIRATextBox::_getLineSpacing(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mLineSpacing);
  return 1;
}

int RIRATextBox::_getNumLines(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  self->Layout();
  // An empty box still reports 1 line.
  state.Push(std::max(static_cast<uint32_t>(self->mRows.size()), 1u));
  return 1;
}

int RIRATextBox::_getRect(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  PushOrdered(state, self->mFrame);
  return 4;
}

int RIRATextBox::_getString(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  lua_pushlstring(L, self->mText.data(), self->mText.size());
  return 1;
}

int RIRATextBox::_getStringBounds(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "UNN");
  if (!self) return 0;
  USRect bounds;
  uint32_t index = state.GetValue<uint32_t>(2, 1);
  // Scripts count from 1 and the core from 0. Nothing is returned when no visible glyph falls in
  // the range.
  if (!self->GetRangeBounds(index - 1, state.GetValue<uint32_t>(3, 0), bounds)) return 0;
  PushOrdered(state, bounds);
  return 4;
}

int RIRATextBox::_getStyle(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  RIRATextStyle* style = self->GetStyle(state.GetValue<const char*>(2, nullptr));
  if (!style) return 0;
  state.Push(style);
  return 1;
}

int RIRATextBox::_more(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mMore);
  return 1;
}

int RIRATextBox::_nextPage(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "U")) {
    self->NextPage(state.GetValue<bool>(2, true));
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRATextBox::_reserveCurves(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "UN")) self->ReserveCurves(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRATextBox::_revealAll(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "U")) self->mReveal = REVEAL_ALL;
  return 0;
}

int RIRATextBox::_setAlignment(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "UN")) {
    self->SetAlignment(state.GetValue<uint32_t>(2, LEFT_JUSTIFY), state.GetValue<uint32_t>(3, LEFT_JUSTIFY));
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRATextBox::_setCurve(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  // A nil index releases every curve; otherwise argument 2 is a 1-based index and argument 3 the
  // curve.
  if (lua_isnoneornil(L, 2)) {
    self->ReleaseCurves();
  } else {
    RIRAAnimCurve* curve = state.GetLuaObject<RIRAAnimCurve>(3, true);
    if (!curve) return 0;
    self->SetCurve(state.GetValue<uint32_t>(2, 1) - 1, curve);
  }
  self->mNeedsLayout = true;
  self->ScheduleUpdate();
  return 0;
}

int RIRATextBox::_setDropShadow(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "U")) {
    self->SetDropShadow(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f),
                        state.GetColor(4, 0.0f, 0.0f, 0.0f, 1.0f));
  }
  return 0;
}

int RIRATextBox::_setGlyphScale(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "U")) self->mGlyphScale = state.GetValue<float>(2, 1.0f);
  return 0;
}

int RIRATextBox::_setHighlight(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "UNN");
  if (!self) return 0;
  uint32_t base = state.GetValue<uint32_t>(2, 1) - 1;
  uint32_t size = state.GetValue<uint32_t>(3, 0);
  if (size == 0) return 0;
  uint32_t top = base + size;
  // With a colour argument the range is set; without one it is cleared.
  if (state.GetTop() >= 4) {
    self->SetHighlightRange(base, top, state.GetColor32(4, 1.0f, 1.0f, 1.0f, 1.0f));
  } else {
    self->ClearHighlightRange(base, top);
  }
  self->MergeHighlights();
  // Sprites are recoloured at once, without waiting for a layout.
  self->ColorHighlightedSprites();
  return 0;
}

int RIRATextBox::_setLineSpacing(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "U")) {
    self->SetLineSpacing(state.GetValue<float>(2, 0.0f));
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRATextBox::_setOutline(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "U")) {
    self->SetOutline(state.GetValue<float>(2, 0.0f), state.GetColor(3, 0.0f, 0.0f, 0.0f, 1.0f));
  }
  return 0;
}

int RIRATextBox::_setRect(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "UNNNN")) {
    self->SetRect(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
                  state.GetValue<float>(5, 0.0f));
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRATextBox::_setReveal(lua_State* L) {
  RIRALuaState state(L);
  // Without a count the current reveal stays, but the spool restarts from it.
  if (RIRATextBox* self = Self(state, "UN")) self->SetReveal(state.GetValue<uint32_t>(2, self->mReveal));
  return 0;
}

int RIRATextBox::_setSpeed(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "UN")) self->mSpeed = state.GetValue<float>(2, self->mSpeed);
  return 0;
}

int RIRATextBox::_setString(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "US")) {
    self->SetString(state.GetValue<const char*>(2, ""));
    self->mNeedsLayout = true;
    self->ScheduleUpdate();
    // Layout sets this false again before the designer runs.
    self->mMore = !self->mText.empty();
  }
  return 0;
}

int RIRATextBox::_setStyle(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  size_t length = 0;
  const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
  // A non-empty name puts the style from argument 3 under that name; otherwise argument 2 becomes
  // the unnamed default.
  if (name && length > 0) {
    self->SetStyle(std::string(name, length), state.GetLuaObject<RIRATextStyle>(3, true));
  } else {
    self->SetStyle(std::string(), state.GetLuaObject<RIRATextStyle>(2, true));
  }
  // Spans are cleared so the next Layout reruns the styler with the new styles.
  self->ClearStyleSpans();
  self->mNeedsLayout = true;
  self->ScheduleUpdate();
  return 0;
}

int RIRATextBox::_setWordBreak(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "U")) self->mWordBreak = state.GetValue<uint32_t>(2, WORD_BREAK_NONE);
  return 0;
}

int RIRATextBox::_setYFlip(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextBox* self = Self(state, "UB")) {
    self->mYFlip = state.GetValue<bool>(2, self->mYFlip);
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRATextBox::_spool(lua_State* L) {
  RIRALuaState state(L);
  RIRATextBox* self = Self(state, "U");
  if (!self) return 0;
  self->SetReveal(state.GetValue<uint32_t>(2, 0));
  self->Start();
  // Returns a copy of the last argument: the box itself when called with no count.
  lua_pushvalue(L, lua_gettop(L));
  return 1;
}
