#ifndef RIRAFONTREADER_H
#define RIRAFONTREADER_H

#include "RIRAGlyph.h"
#include "RIRAImage.h"
#include "RIRALuaClass.h"

#include <cstdint>
#include <map>
#include <memory>

class RIRAFont;
class RIRAGlyphSet;

// Renders glyphs for a font in batches opened by OpenFont and closed by CloseFont.
class RIRAFontReader : public virtual RIRALuaObject {
 public:
  RIRAFontReader();

  virtual void CloseFont() = 0;
  virtual void GetFaceMetrics(RIRAGlyphSet& set) = 0;
  virtual bool GetKernVec(const RIRAGlyph& glyph, const RIRAGlyph& next, RIRAGlyph::KernVec& kern) = 0;
  virtual bool HasKerning() = 0;
  virtual void OpenFont(RIRAFont& font) = 0;
  virtual void RenderGlyph(RIRAFont& font, RIRAGlyph& glyph) = 0;
  virtual void SetFaceSize(float size) = 0;
};

// A glyph's cell on a bitmap page: [x-min, x-max) by [y-min, y-max), with
// its baseline at y-min + base.
struct RIRABitmapCell {
  bool mBlank = true;
  int32_t mXMin = 0;
  int32_t mXMax = 0;
  int32_t mYMin = 0;
  int32_t mYMax = 0;
  int32_t mBase = 0;
};

// One size of a bitmap font: an image whose glyph cells are framed by guide pixels.
class RIRABitmapPage {
 public:
  void Load(const char* fileName, const char* codePoints);

  const RIRABitmapCell* GetCell(uint32_t code) const;
  const RIRAImage& GetImage() const { return mImage; }
  uint32_t GetCellCount() const { return static_cast<uint32_t>(mCells.size()); }
  int32_t mHeight = 0;
  int32_t mAscent = 0;

 private:
  struct Frame {
    int32_t mXMin, mXMax, mYMin, mYMax;
  };

  uint32_t Rgb(uint32_t x, uint32_t y) const { return mImage.GetColor(x, y) & 0x00FFFFFF; }
  bool FindFrame(uint32_t x, uint32_t y, uint32_t guide, Frame& frame) const;
  void Trim(const Frame& frame, RIRABitmapCell& cell) const;

  std::map<uint32_t, RIRABitmapCell> mCells;
  RIRAImage mImage;
};

// Glyphs cut from hand-made bitmap pages, one page per size.
class RIRABitmapFontReader : public RIRAFontReader {
  RIRA_LUA_FACTORY(RIRABitmapFontReader)

 public:
  RIRABitmapFontReader();

  void CloseFont() override {}
  void GetFaceMetrics(RIRAGlyphSet& set) override;
  bool GetKernVec(const RIRAGlyph& glyph, const RIRAGlyph& next, RIRAGlyph::KernVec& kern) override;
  bool HasKerning() override { return false; }
  void OpenFont(RIRAFont&) override {}
  void RenderGlyph(RIRAFont& font, RIRAGlyph& glyph) override;
  void SetFaceSize(float size) override;

  void LoadPage(float size, const char* fileName, const char* codePoints);
  RIRABitmapPage* GetPage(float size);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _loadPage(lua_State* L);

  std::map<float, std::unique_ptr<RIRABitmapPage>> mPages;
  RIRABitmapPage* mCurrent = nullptr;
};

#endif
