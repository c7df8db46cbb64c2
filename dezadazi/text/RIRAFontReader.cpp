/*
 * Cuts bitmap fonts out of hand-made images. A page loads one image and finds cells framed by
 * guide-coloured pixels. It gives the UTF-8 code points to the cells in scan order, rows top to
 * bottom and left to right, and trims each cell to its inked pixels. The reader keys pages by
 * exact size. SetFaceSize picks the current page, and RenderGlyph fills a glyph's metrics from its
 * cell and, with a dynamic cache, copies the cell's pixels to where the cache places it.
 */
#include "RIRAFontReader.h"

#include "RIRAFont.h"
#include "RIRAGlyphCache.h"
#include "zl_utf8.h"

#include <algorithm>
#include <cstdlib>

RIRAFontReader::RIRAFontReader() {
  RTTI_BEGIN(RIRAFontReader)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRABitmapPage::Load(const char* fileName, const char* codePoints) {
  mCells.clear();
  mImage.Load(fileName, 0);
  mHeight = 0;
  mAscent = 0;
  if (!mImage.IsOK()) return;
  uint32_t width = mImage.GetWidth();
  uint32_t height = mImage.GetHeight();
  // The top-left pixel sets the background: a row whose first pixel matches it is skipped, and any
  // other first pixel becomes that row's guide colour.
  uint32_t background = Rgb(0, 0);
  int index = 0;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t guide = Rgb(0, y);
    if (guide == background) continue;
    // Each further guide-coloured pixel on the row may open a cell, with the guide row as that
    // cell's baseline.
    for (uint32_t x = 1; x < width; ++x) {
      Frame frame;
      if (Rgb(x, y) != guide || !FindFrame(x, y, guide, frame)) continue;
      // The decoder reads ahead of the terminating 0: stop at it first.
      if (codePoints[index] == 0) return;
      uint32_t code = utf8_next_char(codePoints, &index);
      if (code == 0) return;
      // A repeated code point overwrites the earlier cell for that code.
      RIRABitmapCell& cell = mCells[code];
      Trim(frame, cell);
      // Distance from the cell's top to the guide row: a guide at y = 40 and ink starting at y =
      // 28 give base 12.
      cell.mBase = static_cast<int32_t>(y) - cell.mYMin;
      // Blank cells, such as a space, count toward neither the page's line height nor its ascent.
      if (cell.mBlank) continue;
      mHeight = std::max(mHeight, cell.mYMax - cell.mYMin);
      mAscent = std::max(mAscent, cell.mBase);
    }
  }
}

bool RIRABitmapPage::FindFrame(uint32_t x, uint32_t y, uint32_t guide, Frame& frame) const {
  uint32_t width = mImage.GetWidth();
  uint32_t height = mImage.GetHeight();
  // Left is one past the guide pixel and right is the next guide pixel on the row; top and bottom
  // are the guide pixels found up and down that column. Guides at x 10 and 20 on row 40 and at y
  // 25 and 60 in column 11 give x [11, 20), y [26, 60).
  uint32_t left = x + 1;
  if (left >= width) return false;
  uint32_t right = left;
  while (right < width && Rgb(right, y) != guide) ++right;
  if (right == width) return false;
  uint32_t top = y;
  while (top > 0 && Rgb(left, top) != guide) --top;
  if (top == 0) return false;
  uint32_t bottom = y;
  while (bottom < height && Rgb(left, bottom) != guide) ++bottom;
  if (bottom == height) return false;
  frame = {static_cast<int32_t>(left), static_cast<int32_t>(right), static_cast<int32_t>(top + 1),
           static_cast<int32_t>(bottom)};
  return frame.mXMax > frame.mXMin && frame.mYMax > frame.mYMin;
}

void RIRABitmapPage::Trim(const Frame& frame, RIRABitmapCell& cell) const {
  cell = RIRABitmapCell();
  cell.mXMin = frame.mXMin;
  cell.mXMax = frame.mXMax;
  cell.mYMin = frame.mYMin;
  cell.mYMax = frame.mYMax;
  // Ink starts inverted, each min at the frame's max, so the first opaque pixel sets every edge.
  Frame ink{frame.mXMax, frame.mXMin, frame.mYMax, frame.mYMin};
  for (int32_t y = frame.mYMin; y < frame.mYMax; ++y) {
    for (int32_t x = frame.mXMin; x < frame.mXMax; ++x) {
      // Only alpha, the top byte, decides ink; colour is ignored.
      if ((mImage.GetColor(x, y) >> 24) == 0) continue;
      ink.mXMin = std::min(ink.mXMin, x);
      ink.mXMax = std::max(ink.mXMax, x + 1);
      ink.mYMin = std::min(ink.mYMin, y);
      ink.mYMax = std::max(ink.mYMax, y + 1);
    }
  }
  // With no opaque pixel the cell keeps the whole frame and stays blank.
  if (ink.mXMin >= ink.mXMax) return;
  cell.mBlank = false;
  cell.mXMin = ink.mXMin;
  cell.mXMax = ink.mXMax;
  cell.mYMin = ink.mYMin;
  cell.mYMax = ink.mYMax;
}

const RIRABitmapCell* RIRABitmapPage::GetCell(uint32_t code) const {
  auto found = mCells.find(code);
  return found == mCells.end() ? nullptr : &found->second;
}

RIRABitmapFontReader::RIRABitmapFontReader() {
  RTTI_BEGIN(RIRABitmapFontReader)
    RTTI_EXTEND(RIRAFontReader)
  RTTI_END
}

// A size without a page keeps the set's metrics as they are.
void RIRABitmapFontReader::GetFaceMetrics(RIRAGlyphSet& set) {
  if (!mCurrent) return;
  set.mHeight = static_cast<float>(mCurrent->mHeight);
  set.mAscent = static_cast<float>(mCurrent->mAscent);
}

bool RIRABitmapFontReader::GetKernVec(const RIRAGlyph&, const RIRAGlyph&, RIRAGlyph::KernVec& kern) {
  // Bitmap pages carry no kerning: every pair gets a zero vector.
  kern.mX = 0.0f;
  kern.mY = 0.0f;
  return false;
}

void RIRABitmapFontReader::SetFaceSize(float size) {
  // An unknown size leaves mCurrent null, and RenderGlyph then leaves glyphs untouched.
  mCurrent = GetPage(size);
}

RIRABitmapPage* RIRABitmapFontReader::GetPage(float size) {
  auto found = mPages.find(size);
  return found == mPages.end() ? nullptr : found->second.get();
}

void RIRABitmapFontReader::RenderGlyph(RIRAFont& font, RIRAGlyph& glyph) {
  const RIRABitmapCell* cell = mCurrent ? mCurrent->GetCell(glyph.mCode) : nullptr;
  if (!cell) return;
  int32_t width = std::abs(cell->mXMax - cell->mXMin);
  int32_t height = std::abs(cell->mYMax - cell->mYMin);
  glyph.mWidth = static_cast<float>(width);
  glyph.mHeight = static_cast<float>(height);
  // The inked width doubles as the advance, so glyphs sit edge to edge with no bearing.
  glyph.mAdvanceX = static_cast<float>(width);
  glyph.mBearingX = 0.0f;
  glyph.mBearingY = static_cast<float>(cell->mBase);
  if (cell->mBlank) {
    glyph.mWidth = 0.0f;
    return;
  }
  RIRAGlyphCacheBase* cache = font.GetCache();
  // Without a dynamic cache only the metrics are set.
  if (!cache || !cache->IsDynamic()) return;
  cache->PlaceGlyph(font, glyph);
  if (RIRAImage* image = cache->GetGlyphImage(glyph)) {
    // Copies the trimmed ink rectangle from the page image to the source position the cache
    // assigned.
    image->CopyBits(mCurrent->GetImage(), cell->mXMin, cell->mYMin, glyph.mSrcX, glyph.mSrcY, width, height);
  }
}

void RIRABitmapFontReader::LoadPage(float size, const char* fileName, const char* codePoints) {
  std::unique_ptr<RIRABitmapPage>& page = mPages[size];
  if (!page) page = std::make_unique<RIRABitmapPage>();
  page->Load(fileName, codePoints);
}

void RIRABitmapFontReader::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"loadPage", _loadPage},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRABitmapFontReader::_loadPage(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "USSN")) return 0;
  RIRABitmapFontReader* self = state.GetLuaObject<RIRABitmapFontReader>(1, true);
  if (!self) return 0;
  // Arguments are self, image file, code point string, points and dpi (72 when omitted). The size
  // is points scaled by dpi/72, so 12 points at 144 dpi key the page at 24, which SetFaceSize must
  // later match exactly.
  float points = state.GetValue<float>(4, 0.0f);
  float dpi = state.GetValue<float>(5, 72.0f);
  self->LoadPage(points * dpi / 72.0f, state.GetValue<const char*>(2, ""), state.GetValue<const char*>(3, ""));
  return 0;
}
