/*
 * Holds two kinds of glyph store. The dynamic one packs rendered glyphs into 1024-pixel-wide
 * pages: a page's height is a span list of rows, and each row is a span list of columns. A page's
 * height doubles from 8 up to 1024 when no row fits, and a glyph no page holds starts a new page.
 * The static one only hands out textures by page id, either cut from one image into squares or set
 * one by one, and retains them while listed.
 */
#include "RIRAGlyphCache.h"

#include "RIRAFont.h"
#include "RIRAGLCalls.h"
#include "RIRAGlyph.h"
#include "RIRAImageTexture.h"
#include "RIRATexture.h"
#include "USColor.h"

#include <algorithm>

RIRAGlyphCacheBase::RIRAGlyphCacheBase() {
  RTTI_BEGIN(RIRAGlyphCacheBase)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRAGlyphCacheBase::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setColorFormat", _setColorFormat},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAGlyphCacheBase::_setColorFormat(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  if (RIRAGlyphCacheBase* self = state.GetLuaObject<RIRAGlyphCacheBase>(1, true)) {
    self->SetColorFormat(state.GetValue<uint32_t>(2, 0));
  }
  return 0;
}

RIRASpanList::Span* RIRASpanList::Alloc(uint32_t size) {
  for (auto span = mSpans.begin(); span != mSpans.end(); ++span) {
    // First fit: the first free span large enough is taken and any remainder is split off after
    // it, so free {0, 64} asked for 10 becomes occupied {0, 10} and free {10, 54}.
    if (span->mOccupied || span->mSize < size) continue;
    if (span->mSize > size) {
      Span rest{span->mBase + size, span->mSize - size, false};
      mSpans.insert(std::next(span), rest);
      span->mSize = size;
    }
    span->mOccupied = true;
    return &*span;
  }
  return nullptr;
}

void RIRASpanList::Expand(uint32_t total) {
  if (total < mTotal) return;
  if (mSpans.empty()) {
    mSpans.push_back({0, total, false});
  } else if (!mSpans.back().mOccupied) {
    // A free last span simply grows, so a list totalling 8 with free {4, 4}, expanded to 16, holds
    // free {4, 12}.
    mSpans.back().mSize += total - mTotal;
  } else {
    mSpans.push_back({mTotal, total - mTotal, false});
  }
  mTotal = total;
}

bool RIRASpanList::HasFree(uint32_t size) const {
  for (const Span& span : mSpans) {
    if (!span.mOccupied && span.mSize >= size) return true;
  }
  return false;
}

RIRAGlyphPage::~RIRAGlyphPage() {
  if (mTexture) mTexture->Release();
}

RIRAGlyphPage::Row* RIRAGlyphPage::FindBestRow(uint32_t width, uint32_t height) {
  Row* best = nullptr;
  for (Row& row : mRows) {
    // Of the rows tall enough and with room for the width, the shortest wins.
    if (row.mSpan->mSize < height || !row.mColumns.HasFree(width)) continue;
    if (!best || row.mSpan->mSize < best->mSpan->mSize) best = &row;
  }
  return best;
}

RIRAGlyphPage::Row* RIRAGlyphPage::TakeRow(uint32_t height) {
  RIRASpanList::Span* span = mRowSpans.Alloc(height);
  if (!span) return nullptr;
  // The row holds a pointer into mRowSpans; list elements keep their addresses as later spans are
  // split off and appended.
  mRows.push_back({span, RIRASpanList()});
  mRows.back().mColumns.Expand(kWidth);
  return &mRows.back();
}

bool RIRAGlyphPage::PlaceGlyph(RIRAFont& font, RIRAGlyph& glyph) {
  // Each cell reserves 2 pixels more than the glyph in each dimension.
  uint32_t width = static_cast<uint32_t>(std::max(glyph.mWidth, 0.0f)) + 2;
  uint32_t height = static_cast<uint32_t>(std::max(glyph.mHeight, 0.0f)) + 2;
  Row* best = FindBestRow(width, height);
  Row* row = nullptr;
  // The best row is used only when the cell fills at least mThreshold of its height. A 20-pixel
  // row takes cells from 16 up, so a 14-pixel cell tries a new row first.
  if (best && height >= static_cast<uint32_t>(mThreshold * static_cast<float>(best->mSpan->mSize))) row = best;
  while (!row) {
    row = TakeRow(height);
    if (row) break;
    // At full height no new row can come, so a looser best row is the fallback; with none, no
    // column is found.
    if (mHeight >= kMaxHeight) {
      row = best;
      break;
    }
    // Heights go 8, 16, 32 and so on up to 1024.
    mHeight = mHeight ? mHeight * 2 : 8;
    mRowSpans.Expand(mHeight);
  }
  RIRASpanList::Span* column = row ? row->mColumns.Alloc(width) : nullptr;
  if (column) glyph.SetSource(column->mBase, row->mSpan->mBase);
  // Runs even when placement fails, so the texture always matches the page's current height.
  AffirmTexture(font);
  return column != nullptr;
}

void RIRAGlyphPage::AffirmTexture(RIRAFont& font) {
  if (!mTexture) {
    mTexture = new RIRAImageTexture();
    mTexture->Retain();
    mTexture->Init(kWidth, mHeight, mColorFormat, USPixel::TRUECOLOR);
    mTexture->SetDebugName(font.GetFilename());
    mTexture->SetFilter(GL_LINEAR, GL_LINEAR);
    return;
  }
  if (mTexture->RIRAImage::GetHeight() < mHeight) {
    RIRAImage::Rect canvas{0, static_cast<int>(kWidth), 0, static_cast<int>(mHeight)};
    mTexture->ResizeCanvas(*mTexture, canvas);
    mTexture->Invalidate();
  }
}

RIRAGlyphCache::RIRAGlyphCache() {
  RTTI_BEGIN(RIRAGlyphCache)
    RTTI_EXTEND(RIRAGlyphCacheBase)
  RTTI_END
}

RIRAGlyphPage* RIRAGlyphCache::PageOf(const RIRAGlyph& glyph) const {
  // Page id NONE is past any page count, so unplaced glyphs get null.
  return glyph.mPageID < mPages.size() ? mPages[glyph.mPageID].get() : nullptr;
}

RIRAImage* RIRAGlyphCache::GetGlyphImage(const RIRAGlyph& glyph) {
  RIRAGlyphPage* page = PageOf(glyph);
  return page ? page->GetTexture() : nullptr;
}

RIRATextureBase* RIRAGlyphCache::GetGlyphTexture(const RIRAGlyph& glyph) {
  RIRAGlyphPage* page = PageOf(glyph);
  return page ? page->GetTexture() : nullptr;
}

void RIRAGlyphCache::PlaceGlyph(RIRAFont& font, RIRAGlyph& glyph) {
  // A cell wider or taller than an empty page would only make pages that
  // never hold it.
  if (glyph.mWidth + 2.0f > RIRAGlyphPage::kWidth || glyph.mHeight + 2.0f > RIRAGlyphPage::kMaxHeight) return;
  // Pages are tried in creation order, so earlier pages fill before later ones take glyphs.
  for (uint32_t i = 0; i < mPages.size(); ++i) {
    if (mPages[i]->PlaceGlyph(font, glyph)) {
      mPages[i]->GetTexture()->Invalidate();
      glyph.mPageID = i;
      return;
    }
  }
  mPages.push_back(std::make_unique<RIRAGlyphPage>(GetColorFormat()));
  // A glyph that fails even here keeps no page, so it never shows the
  // pixels of whatever else sits at its stale source position.
  if (mPages.back()->PlaceGlyph(font, glyph)) glyph.mPageID = static_cast<uint32_t>(mPages.size() - 1);
}

RIRAImage* RIRAGlyphCache::GetImage() {
  if (mPages.empty()) return nullptr;
  const RIRAImage& first = *mPages.front()->GetTexture();
  uint32_t height = 0;
  // Pages stack vertically in order, so the image height is the sum of the page heights.
  for (const auto& page : mPages) height += page->GetTexture()->RIRAImage::GetHeight();
  auto* image = new RIRAImage();
  image->Init(mPages.back()->GetTexture()->RIRAImage::GetWidth(), height, first.GetColorFormat(),
              first.GetPixelFormat());
  uint32_t y = 0;
  for (const auto& page : mPages) {
    const RIRAImage& source = *page->GetTexture();
    image->CopyBits(source, 0, 0, 0, y, source.GetWidth(), source.GetHeight());
    y += source.GetHeight();
  }
  return image;
}

RIRAStaticGlyphCache::RIRAStaticGlyphCache() {
  RTTI_BEGIN(RIRAStaticGlyphCache)
    RTTI_EXTEND(RIRAGlyphCacheBase)
  RTTI_END
}

RIRAStaticGlyphCache::~RIRAStaticGlyphCache() {
  ResizeTextureList(0);
}

RIRATextureBase* RIRAStaticGlyphCache::GetGlyphTexture(const RIRAGlyph& glyph) {
  return GetTexture(glyph.mPageID);
}

void RIRAStaticGlyphCache::ResizeTextureList(uint32_t count) {
  for (RIRATextureBase* texture : mTextures) LuaRelease(texture);
  // Every listed texture is released before the list is refilled with nulls.
  mTextures.assign(count, nullptr);
}

void RIRAStaticGlyphCache::SetPageTexture(uint32_t index, RIRATextureBase* texture) {
  // Out-of-range indices and the texture already there change nothing.
  if (index >= mTextures.size() || mTextures[index] == texture) return;
  LuaRetain(texture);
  LuaRelease(mTextures[index]);
  mTextures[index] = texture;
}

void RIRAStaticGlyphCache::SetImage(RIRAFont& font, const RIRAImage& image) {
  ResizeTextureList(0);
  uint32_t width = image.GetWidth();
  uint32_t height = image.GetHeight();
  if (!width || !height) return;
  // Pages are squares of the image width: 256 by 600 gives 3 pages at tops 0, 256 and 512, the
  // last 88 pixels high.
  ResizeTextureList(height / width + 1);
  for (uint32_t i = 0; i < mTextures.size(); ++i) {
    uint32_t top = i * width;
    auto* texture = new RIRATexture();
    texture->Init(image, 0, static_cast<int>(top), static_cast<int>(width),
                  static_cast<int>(std::min(width, height - top)), font.GetFilename().c_str());
    texture->SetFilter(GL_LINEAR, GL_LINEAR);
    SetPageTexture(i, texture);
  }
}
