/*
 * Turns a glyph's metrics and cache position into a textured quad and keeps its capped kerning
 * table. A glyph set owns its glyphs in a map by code and threads them through two singly linked
 * lists, pending and rendered, via each glyph's mNext.
 */
#include "RIRAGlyph.h"

#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "RIRAQuadBrush.h"
#include "RIRATextureBase.h"

#include <algorithm>

// Linear search; a missing pair yields a zero offset named NONE.
RIRAGlyph::KernVec RIRAGlyph::GetKerning(uint32_t next) const {
  for (const KernVec& kern : mKernTable) {
    if (kern.mName == next) return kern;
  }
  return KernVec();
}

void RIRAGlyph::GetRects(RIRAQuadBrush& brush, const RIRATextureBase& texture, float x, float y, float scale) const {
  float left = x + mBearingX * scale;
  // Bearing y is measured up from the baseline while y grows downward, so the quad's top sits
  // above y.
  float top = y - mBearingY * scale;
  brush.SetVerts(left, top, left + mWidth * scale, top + mHeight * scale);
  // A texture without a size yet maps to nothing rather than dividing by 0.
  float uScale = texture.GetWidth() ? 1.0f / static_cast<float>(texture.GetWidth()) : 0.0f;
  float vScale = texture.GetHeight() ? 1.0f / static_cast<float>(texture.GetHeight()) : 0.0f;
  // Source pixels become texture coordinates: x 100 on a 1024-wide texture gives u of about 0.098.
  float u = static_cast<float>(mSrcX) * uScale;
  float v = static_cast<float>(mSrcY) * vScale;
  brush.SetUVs(u, v, u + mWidth * uScale, v + mHeight * vScale);
}

void RIRAGlyph::Draw(RIRATextureBase& texture, float x, float y, float scale) const {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->SetTexture(&texture, 0);
  RIRAQuadBrush brush;
  GetRects(brush, texture, x, y, scale);
  brush.Draw();
}

void RIRAGlyph::GetBoundsAt(float x, float y, float bounds[4]) const {
  bounds[0] = x + mBearingX;
  bounds[1] = x + mBearingX + mWidth;
  bounds[2] = y - mBearingY;
  bounds[3] = y - mBearingY + mHeight;
}

void RIRAGlyph::ReserveKernTable(uint32_t count) {
  // assign drops the old entries, leaving the capped count of empty vectors to fill by index.
  mKernTable.assign(std::min(count, MAX_KERN_TABLE_SIZE), KernVec());
}

void RIRAGlyph::SetKernVec(uint32_t index, const KernVec& kern) {
  if (index < mKernTable.size()) mKernTable[index] = kern;
}

bool RIRAGlyph::AppendKernVec(const KernVec& kern) {
  if (mKernTable.size() >= MAX_KERN_TABLE_SIZE) return false;
  mKernTable.push_back(kern);
  return true;
}

bool RIRAGlyph::HasKernName(uint32_t name) const {
  for (const KernVec& kern : mKernTable) {
    if (kern.mName == name) return true;
  }
  return false;
}

RIRAGlyph& RIRAGlyphSet::Affirm(uint32_t code, RIRAGlyph*& list) {
  auto found = mGlyphMap.find(code);
  // A known code is returned where it is, without moving it to the other list.
  if (found != mGlyphMap.end()) return found->second;
  // Map nodes keep their addresses on later inserts, so list pointers into the map stay valid.
  RIRAGlyph& glyph = mGlyphMap[code];
  glyph.mCode = code;
  glyph.mNext = list;
  list = &glyph;
  return glyph;
}

RIRAGlyph& RIRAGlyphSet::QueueGlyph(uint32_t code) {
  return Affirm(code, mPending);
}

RIRAGlyph& RIRAGlyphSet::AddRenderedGlyph(uint32_t code) {
  return Affirm(code, mGlyphs);
}

RIRAGlyph* RIRAGlyphSet::FindGlyph(uint32_t code) {
  auto found = mGlyphMap.find(code);
  return found == mGlyphMap.end() ? nullptr : &found->second;
}

RIRAGlyph* RIRAGlyphSet::GetGlyph(uint32_t code) {
  RIRAGlyph* glyph = FindGlyph(code);
  if (!glyph) RIRALogFormatAtLevel(0, RIRALogMgr::LOG_ERROR, "[ERROR] Font is missing character: %i", code);
  return glyph;
}

void RIRAGlyphSet::RebuildLists() {
  mPending = nullptr;
  mGlyphs = nullptr;
  RIRAGlyph** pendingTail = &mPending;
  RIRAGlyph** glyphTail = &mGlyphs;
  for (auto& entry : mGlyphMap) {
    RIRAGlyph& glyph = entry.second;
    glyph.mNext = nullptr;
    // A reference to whichever tail pointer matches, so the next lines advance that list's tail;
    // glyphs without a page go back on the pending list.
    RIRAGlyph**& tail = glyph.mPageID == RIRAGlyph::NONE ? pendingTail : glyphTail;
    *tail = &glyph;
    tail = &glyph.mNext;
  }
}
