/*
 * Declares a Lua-scriptable font that keeps one glyph set per size in an ordered map, next to a
 * reader and a glyph cache held through Lua shared pointers. The font owns each set through a
 * unique_ptr. Callers name a size and a character code to affirm glyphs, and read sets back by
 * size. The private helpers work on single sets and glyphs, and the static functions are the Lua
 * bindings. Flags start as DEFAULT_FLAGS, which sets the automatic kerning bit.
 */
#ifndef RIRAFONT_H
#define RIRAFONT_H

#include "RIRAGlyph.h"
#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RIRAFontReader;
class RIRAGlyphCacheBase;
class RIRATextureBase;

// A scriptable font: glyph sets by size, filled on demand by a reader into a
// dynamic cache, or loaded ready-made with a static cache.
class RIRAFont : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAFont)

 public:
  // SetFlags replaces every bit at once, so keeping this bit means passing it along with any
  // others.
  static constexpr uint32_t FONT_AUTOLOAD_KERNING = 1;
  static constexpr uint32_t DEFAULT_FLAGS = FONT_AUTOLOAD_KERNING;

  RIRAFont();
  ~RIRAFont() override;

  RIRAGlyphSet* GetGlyphSet(float size);
  RIRAGlyphSet& AddGlyphSet(float size);
  void AffirmGlyph(float size, uint32_t code);
  void ProcessGlyphs();
  void RebuildKerning();
  void RebuildKerning(float size);
  // Null without a cache or for a glyph on no page of it.
  RIRATextureBase* GetGlyphTexture(const RIRAGlyph& glyph);
  void SetFilename(const char* path);
  // False, with the font unchanged, when the file cannot be read.
  bool LoadFromBMFont(const char* fileName, const std::vector<RIRATextureBase*>& textures);

  const std::string& GetFilename() const { return mFilename; }
  uint32_t GetFlags() const { return mFlags; }
  void SetFlags(uint32_t flags) { mFlags = flags; }
  float GetDefaultSize() const { return mDefaultSize; }
  void SetDefaultSize(float size) { mDefaultSize = size; }
  RIRAFontReader* GetReader() const { return mReader.Get(); }
  void SetReader(RIRAFontReader* reader);
  RIRAGlyphCacheBase* GetCache() const { return mCache.Get(); }
  void SetCache(RIRAGlyphCacheBase* cache);
  // Keys are exact float sizes: 12.0f and 12.0001f name two separate sets.
  const std::map<float, std::unique_ptr<RIRAGlyphSet>>& GetGlyphSets() const { return mGlyphSets; }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;
  void SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) override;
  void SerializeOut(RIRALuaState& state, RIRASerializer& serializer) override;

 private:
  using KernBuffer = std::vector<RIRAGlyph::KernVec>;

  void BuildKerning(RIRAGlyph* oldGlyphs, RIRAGlyph* newGlyphs);
  void RebuildSetKerning(RIRAGlyphSet& set);
  void CollectKerning(RIRAGlyph& glyph, RIRAGlyph* others, KernBuffer& buffer);
  void ReadGlyphSet(RIRALuaState& state, float size);
  void ReadGlyph(RIRALuaState& state, RIRAGlyph& glyph);
  void WriteGlyph(RIRALuaState& state, const RIRAGlyph& glyph);

  static int _getDefaultSize(lua_State* L);
  static int _getFilename(lua_State* L);
  static int _getFlags(lua_State* L);
  static int _getImage(lua_State* L);
  static int _load(lua_State* L);
  static int _loadFromBMFont(lua_State* L);
  static int _preloadGlyphs(lua_State* L);
  static int _rebuildKerningTables(lua_State* L);
  static int _setCache(lua_State* L);
  static int _setDefaultSize(lua_State* L);
  static int _setFlags(lua_State* L);
  static int _setImage(lua_State* L);
  static int _setReader(lua_State* L);

  std::string mFilename;
  uint32_t mFlags = DEFAULT_FLAGS;
  RIRALuaSharedPtr<RIRAFontReader> mReader;
  RIRALuaSharedPtr<RIRAGlyphCacheBase> mCache;
  // The unique_ptr keeps each set at one address however the map changes, and the map orders sets
  // by ascending size.
  std::map<float, std::unique_ptr<RIRAGlyphSet>> mGlyphSets;
  float mDefaultSize = 0.0f;
};

#endif
