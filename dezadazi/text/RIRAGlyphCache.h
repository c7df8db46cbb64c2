#ifndef RIRAGLYPHCACHE_H
#define RIRAGLYPHCACHE_H

#include "RIRALuaClass.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class RIRAFont;
class RIRAGlyph;
class RIRAImage;
class RIRAImageTexture;
class RIRATextureBase;

// Where a font's glyph pixels live: pages of texture addressed by a glyph's
// page id and source position.
class RIRAGlyphCacheBase : public virtual RIRALuaObject {
 public:
  RIRAGlyphCacheBase();

  virtual RIRAImage* GetGlyphImage(const RIRAGlyph& glyph) = 0;
  // Null when the glyph's page is not one of the cache's.
  virtual RIRATextureBase* GetGlyphTexture(const RIRAGlyph& glyph) = 0;
  // A new image the caller owns, or null.
  virtual RIRAImage* GetImage() = 0;
  virtual bool IsDynamic() const = 0;
  virtual void PlaceGlyph(RIRAFont& font, RIRAGlyph& glyph) = 0;
  virtual void SetImage(RIRAFont& font, const RIRAImage& image) = 0;

  uint32_t GetColorFormat() const { return mColorFormat; }
  void SetColorFormat(uint32_t format) { mColorFormat = format; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _setColorFormat(lua_State* L);

  uint32_t mColorFormat = 0;
};

// Spans {base, size, occupied} covering [0, total) without gaps, in order.
class RIRASpanList {
 public:
  struct Span {
    uint32_t mBase = 0;
    uint32_t mSize = 0;
    bool mOccupied = false;
  };

  Span* Alloc(uint32_t size);
  void Expand(uint32_t total);
  bool HasFree(uint32_t size) const;
  uint32_t GetTotal() const { return mTotal; }
  std::list<Span>& GetSpans() { return mSpans; }

 private:
  std::list<Span> mSpans;
  uint32_t mTotal = 0;
};

// One 1024-pixel-wide page of a dynamic cache, packed in rows of cells.
class RIRAGlyphPage {
 public:
  static constexpr uint32_t kWidth = 1024;
  static constexpr uint32_t kMaxHeight = 1024;

  explicit RIRAGlyphPage(uint32_t colorFormat) : mColorFormat(colorFormat) {}
  ~RIRAGlyphPage();
  RIRAGlyphPage(const RIRAGlyphPage&) = delete;
  RIRAGlyphPage& operator=(const RIRAGlyphPage&) = delete;

  bool PlaceGlyph(RIRAFont& font, RIRAGlyph& glyph);
  uint32_t GetHeight() const { return mHeight; }
  RIRAImageTexture* GetTexture() const { return mTexture; }

 private:
  struct Row {
    RIRASpanList::Span* mSpan;
    RIRASpanList mColumns;
  };

  Row* FindBestRow(uint32_t width, uint32_t height);
  Row* TakeRow(uint32_t height);
  void AffirmTexture(RIRAFont& font);

  RIRASpanList mRowSpans;
  std::list<Row> mRows;
  uint32_t mHeight = 0;
  RIRAImageTexture* mTexture = nullptr;
  uint32_t mColorFormat;
  float mThreshold = 0.8f;
};

// Packs glyphs into pages as a reader renders them.
class RIRAGlyphCache : public RIRAGlyphCacheBase {
  RIRA_LUA_FACTORY(RIRAGlyphCache)

 public:
  RIRAGlyphCache();

  RIRAImage* GetGlyphImage(const RIRAGlyph& glyph) override;
  RIRATextureBase* GetGlyphTexture(const RIRAGlyph& glyph) override;
  RIRAImage* GetImage() override;
  bool IsDynamic() const override { return true; }
  void PlaceGlyph(RIRAFont& font, RIRAGlyph& glyph) override;
  void SetImage(RIRAFont&, const RIRAImage&) override {}

  uint32_t GetPageCount() const { return static_cast<uint32_t>(mPages.size()); }
  const RIRAGlyphPage& GetPage(uint32_t index) const { return *mPages[index]; }

 private:
  RIRAGlyphPage* PageOf(const RIRAGlyph& glyph) const;

  std::vector<std::unique_ptr<RIRAGlyphPage>> mPages;
};

// Ready-made page textures: cut from one image, or set page by page.
class RIRAStaticGlyphCache : public RIRAGlyphCacheBase {
  RIRA_LUA_FACTORY(RIRAStaticGlyphCache)

 public:
  RIRAStaticGlyphCache();
  ~RIRAStaticGlyphCache() override;

  RIRAImage* GetGlyphImage(const RIRAGlyph&) override { return nullptr; }
  RIRATextureBase* GetGlyphTexture(const RIRAGlyph& glyph) override;
  RIRAImage* GetImage() override { return nullptr; }
  bool IsDynamic() const override { return false; }
  void PlaceGlyph(RIRAFont&, RIRAGlyph&) override {}
  void SetImage(RIRAFont& font, const RIRAImage& image) override;

  // Textures are retained while in the list, so that textures a script
  // passed in outlive the cache and textures made here go with it.
  void ResizeTextureList(uint32_t count);
  void SetPageTexture(uint32_t index, RIRATextureBase* texture);
  uint32_t GetTextureCount() const { return static_cast<uint32_t>(mTextures.size()); }
  RIRATextureBase* GetTexture(uint32_t index) const { return index < mTextures.size() ? mTextures[index] : nullptr; }

 private:
  std::vector<RIRATextureBase*> mTextures;
};

#endif
