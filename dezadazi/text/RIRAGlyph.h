#ifndef RIRAGLYPH_H
#define RIRAGLYPH_H

#include <cstdint>
#include <map>
#include <vector>

class RIRAQuadBrush;
class RIRATextureBase;

// One character of one size: its metrics, its place on a cache page and its
// kerning toward the characters that may follow it.
class RIRAGlyph {
 public:
  static constexpr uint32_t NONE = 0xFFFFFFFF;
  static constexpr uint32_t MAX_KERN_TABLE_SIZE = 512;

  struct KernVec {
    float mX = 0.0f;
    float mY = 0.0f;
    uint32_t mName = NONE;
  };

  KernVec GetKerning(uint32_t next) const;
  void GetRects(RIRAQuadBrush& brush, const RIRATextureBase& texture, float x, float y, float scale) const;
  void Draw(RIRATextureBase& texture, float x, float y, float scale) const;
  // x-min, x-max, y-min, y-max, unscaled.
  void GetBoundsAt(float x, float y, float bounds[4]) const;

  void SetSource(uint32_t x, uint32_t y) {
    mSrcX = x;
    mSrcY = y;
  }
  void SetCellSize(float width, float height, float yOffset) {
    mWidth = width;
    mHeight = height;
    mBearingY = -yOffset;
  }

  // The table never holds more than MAX_KERN_TABLE_SIZE entries: larger
  // requests are cut, entries past the end are dropped.
  void ReserveKernTable(uint32_t count);
  void SetKernVec(uint32_t index, const KernVec& kern);
  bool AppendKernVec(const KernVec& kern);
  uint32_t GetKernTableSize() const { return static_cast<uint32_t>(mKernTable.size()); }
  const KernVec& GetKernVec(uint32_t index) const { return mKernTable[index]; }
  bool HasKernName(uint32_t name) const;

  uint32_t mCode = NONE;
  uint32_t mPageID = NONE;
  float mWidth = 0.0f;
  float mHeight = 0.0f;
  float mAdvanceX = 0.0f;
  float mBearingX = 0.0f;
  float mBearingY = 0.0f;
  uint32_t mSrcX = 0;
  uint32_t mSrcY = 0;
  RIRAGlyph* mNext = nullptr;

 private:
  std::vector<KernVec> mKernTable;
};

// The glyphs of one size. Glyphs wait on the pending list until the font's
// reader renders them, then move to the glyph list.
class RIRAGlyphSet {
 public:
  RIRAGlyphSet() = default;
  RIRAGlyphSet(const RIRAGlyphSet&) = delete;
  RIRAGlyphSet& operator=(const RIRAGlyphSet&) = delete;

  RIRAGlyph& QueueGlyph(uint32_t code);
  RIRAGlyph& AddRenderedGlyph(uint32_t code);
  RIRAGlyph* GetGlyph(uint32_t code);
  RIRAGlyph* FindGlyph(uint32_t code);

  RIRAGlyph* TakePending() {
    RIRAGlyph* pending = mPending;
    mPending = nullptr;
    return pending;
  }
  RIRAGlyph* GetPending() const { return mPending; }
  RIRAGlyph* GetGlyphList() const { return mGlyphs; }
  void PushRendered(RIRAGlyph& glyph) {
    glyph.mNext = mGlyphs;
    mGlyphs = &glyph;
  }
  // Both lists again from the map, in ascending code order.
  void RebuildLists();

  std::map<uint32_t, RIRAGlyph>& GetGlyphMap() { return mGlyphMap; }

  float mSize = 0.0f;
  float mHeight = 0.0f;
  float mAscent = 0.0f;

 private:
  RIRAGlyph& Affirm(uint32_t code, RIRAGlyph*& list);

  std::map<uint32_t, RIRAGlyph> mGlyphMap;
  RIRAGlyph* mPending = nullptr;
  RIRAGlyph* mGlyphs = nullptr;
};

#endif
