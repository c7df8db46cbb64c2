/*
 * RIRAFont keeps glyph sets keyed by size and links them to a glyph cache and an optional font
 * reader, both installed through Set calls that take the font as owner. Glyphs reach a set in two
 * ways. A BMFont description installs a static cache and clears the reader. Otherwise glyph codes
 * are queued, and ProcessGlyphs later hands them to the reader for metrics, kerning and rendering.
 * SerializeOut and SerializeIn write and read the sets and glyphs as nested Lua tables, and the
 * underscore functions expose the font to Lua.
 */
#include "RIRAFont.h"

#include "RIRABMFontParser.h"
#include "RIRAFontReader.h"
#include "RIRAGlyphCache.h"
#include "RIRALogMessages.h"
#include "RIRATexture.h"
#include "USFileUtil.h"
#include "ZLFile.h"
#include "zl_utf8.h"

#include <algorithm>
#include <cmath>

namespace {

// More page slots than any real font has; a damaged count cannot make the cache huge.
constexpr int32_t kMaxPages = 1024;
// Far past any real font, and well inside the integer range.
constexpr float kMaxGlyphSetSize = 65536.0f;

// Fails only when the file won't open; the text is read in 4096-byte chunks until Read returns 0
// and is appended to, not replaced.
bool ReadWholeFile(const char* fileName, std::string& text) {
  ZLFile file;
  if (file.Open(fileName, "rb") != 0) return false;
  char buffer[4096];
  size_t count = 0;
  while ((count = file.Read(buffer, 1, sizeof(buffer))) > 0) text.append(buffer, count);
  return true;
}

// Multiplies the size at index by the number at index+1 (72 when absent) and divides by 72; for
// example, 12 with 144 gives 24.
float SizeOf(RIRALuaState& state, int index) {
  return state.GetValue<float>(index, 0.0f) * state.GetValue<float>(index + 1, 72.0f) / 72.0f;
}

}  // namespace

RIRAFont::RIRAFont() {
  RTTI_BEGIN(RIRAFont)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAFont::~RIRAFont() {
  // Both links are cleared through the same Set call that installs them, with the font passed as
  // owner.
  mReader.Set(*this, nullptr);
  mCache.Set(*this, nullptr);
}

void RIRAFont::SetReader(RIRAFontReader* reader) {
  mReader.Set(*this, reader);
}

void RIRAFont::SetCache(RIRAGlyphCacheBase* cache) {
  mCache.Set(*this, cache);
}

RIRAGlyphSet* RIRAFont::GetGlyphSet(float size) {
  if (mGlyphSets.empty()) return nullptr;
  // An exact key match is tried only for positive sizes. Otherwise the set at the smallest
  // absolute distance wins, and on a tie the first one met in iteration wins; with sets 10 and 20,
  // a size of 14 gives 10.
  if (size > 0.0f) {
    auto exact = mGlyphSets.find(size);
    if (exact != mGlyphSets.end()) return exact->second.get();
  }
  RIRAGlyphSet* nearest = nullptr;
  float nearestDistance = 0.0f;
  for (auto& entry : mGlyphSets) {
    float distance = std::fabs(entry.first - size);
    if (!nearest || distance < nearestDistance) {
      nearest = entry.second.get();
      nearestDistance = distance;
    }
  }
  return nearest;
}

RIRAGlyphSet& RIRAFont::AddGlyphSet(float size) {
  // operator[] creates an empty slot for a new size, which is filled here. The first set added
  // while mDefaultSize is at or below 0 becomes the default.
  std::unique_ptr<RIRAGlyphSet>& set = mGlyphSets[size];
  if (!set) set = std::make_unique<RIRAGlyphSet>();
  set->mSize = size;
  if (mDefaultSize <= 0.0f) mDefaultSize = size;
  return *set;
}

void RIRAFont::AffirmGlyph(float size, uint32_t code) {
  RIRAGlyphCacheBase* cache = GetCache();
  // Codes are queued only for a dynamic cache; they are not rendered until ProcessGlyphs runs.
  if (!cache || !cache->IsDynamic()) return;
  AddGlyphSet(size).QueueGlyph(code);
}

void RIRAFont::ProcessGlyphs() {
  RIRAFontReader* reader = GetReader();
  if (!reader) return;
  // The reader is opened at most once, and only if some set has pending glyphs; it is then closed
  // once after the loop.
  bool opened = false;
  for (auto& entry : mGlyphSets) {
    RIRAGlyphSet& set = *entry.second;
    RIRAGlyph* pending = set.TakePending();
    if (!pending) continue;
    if (!opened) {
      reader->OpenFont(*this);
      opened = true;
    }
    // The face size is set for each set before its metrics and glyphs are read, so the reader
    // works at that set's size.
    reader->SetFaceSize(set.mSize);
    reader->GetFaceMetrics(set);
    // Kerning is built before the loop below pushes the pending glyphs into the set.
    if ((mFlags & FONT_AUTOLOAD_KERNING) && reader->HasKerning()) BuildKerning(set.GetGlyphList(), pending);
    while (pending) {
      RIRAGlyph* glyph = pending;
      // mNext is read before the glyph is pushed into the set, since pushing may relink it.
      pending = pending->mNext;
      set.PushRendered(*glyph);
      reader->RenderGlyph(*this, *glyph);
    }
  }
  if (opened) reader->CloseFont();
}

// At most MAX_KERN_TABLE_SIZE entries per glyph are collected; the reader's
// further entries are dropped.
void RIRAFont::CollectKerning(RIRAGlyph& glyph, RIRAGlyph* others, KernBuffer& buffer) {
  RIRAFontReader* reader = GetReader();
  for (RIRAGlyph* other = others; other; other = other->mNext) {
    // The cap is checked before each reader call, so the buffer never holds more than
    // MAX_KERN_TABLE_SIZE entries.
    if (buffer.size() >= RIRAGlyph::MAX_KERN_TABLE_SIZE) return;
    RIRAGlyph::KernVec kern;
    if (reader->GetKernVec(glyph, *other, kern)) buffer.push_back(kern);
  }
}

void RIRAFont::BuildKerning(RIRAGlyph* oldGlyphs, RIRAGlyph* newGlyphs) {
  RIRAFontReader* reader = GetReader();
  if (!reader || !reader->HasKerning()) return;
  KernBuffer buffer;
  buffer.reserve(RIRAGlyph::MAX_KERN_TABLE_SIZE);
  // Each old glyph gains pairs against the new glyphs, appended to its existing table.
  for (RIRAGlyph* glyph = oldGlyphs; glyph; glyph = glyph->mNext) {
    buffer.clear();
    for (RIRAGlyph* next = newGlyphs; next && buffer.size() < RIRAGlyph::MAX_KERN_TABLE_SIZE; next = next->mNext) {
      RIRAGlyph::KernVec kern;
      // The HasKernName test keeps an old glyph from gaining a second entry for the same partner.
      if (!glyph->HasKernName(next->mCode) && reader->GetKernVec(*glyph, *next, kern)) buffer.push_back(kern);
    }
    for (const RIRAGlyph::KernVec& kern : buffer) glyph->AppendKernVec(kern);
  }
  // Each new glyph gets a fresh table sized to exactly the pairs collected against the old glyphs,
  // then against the new ones.
  for (RIRAGlyph* glyph = newGlyphs; glyph; glyph = glyph->mNext) {
    buffer.clear();
    CollectKerning(*glyph, oldGlyphs, buffer);
    CollectKerning(*glyph, newGlyphs, buffer);
    if (buffer.empty()) continue;
    glyph->ReserveKernTable(static_cast<uint32_t>(buffer.size()));
    for (uint32_t i = 0; i < buffer.size(); ++i) glyph->SetKernVec(i, buffer[i]);
  }
}

// Requires a reader that is already open; both callers check for one and open the font first. Each
// glyph's table is replaced by its pairs against every glyph in the set, itself included, and a
// glyph with no pairs still gets ReserveKernTable(0).
void RIRAFont::RebuildSetKerning(RIRAGlyphSet& set) {
  GetReader()->SetFaceSize(set.mSize);
  KernBuffer buffer;
  for (RIRAGlyph* glyph = set.GetGlyphList(); glyph; glyph = glyph->mNext) {
    buffer.clear();
    CollectKerning(*glyph, set.GetGlyphList(), buffer);
    glyph->ReserveKernTable(static_cast<uint32_t>(buffer.size()));
    for (uint32_t i = 0; i < buffer.size(); ++i) glyph->SetKernVec(i, buffer[i]);
  }
}

void RIRAFont::RebuildKerning() {
  RIRAFontReader* reader = GetReader();
  if (!reader || mGlyphSets.empty()) return;
  // The font is opened even when the reader has no kerning, and closed on every path.
  reader->OpenFont(*this);
  if (reader->HasKerning()) {
    for (auto& entry : mGlyphSets) RebuildSetKerning(*entry.second);
  }
  reader->CloseFont();
}

void RIRAFont::RebuildKerning(float size) {
  RIRAFontReader* reader = GetReader();
  auto found = mGlyphSets.find(size);
  // A per-size rebuild needs the exact size key; unlike GetGlyphSet it does not fall back to the
  // nearest set.
  if (!reader || !reader->HasKerning() || found == mGlyphSets.end()) return;
  reader->OpenFont(*this);
  RebuildSetKerning(*found->second);
  reader->CloseFont();
}

RIRATextureBase* RIRAFont::GetGlyphTexture(const RIRAGlyph& glyph) {
  RIRAGlyphCacheBase* cache = GetCache();
  return cache ? cache->GetGlyphTexture(glyph) : nullptr;
}

void RIRAFont::SetFilename(const char* path) {
  // The stored path becomes absolute, and a missing file leaves the previous path unchanged.
  if (USFileUtil::CheckFileExists(path, true)) mFilename = USFileUtil::GetAbsoluteFilePath(path, true);
}

bool RIRAFont::LoadFromBMFont(const char* fileName, const std::vector<RIRATextureBase*>& textures) {
  std::string text;
  if (!ReadWholeFile(fileName, text)) return false;
  // A new static cache is installed and the reader cleared before parsing, so even an empty file
  // leaves the font in that state.
  auto* cache = new RIRAStaticGlyphCache();
  SetCache(cache);
  SetReader(nullptr);
  RIRAGlyphSet* set = nullptr;
  RIRABMFontParser parser(std::move(text));
  RIRABMFontParser::Line line;
  // Lines that need a glyph set are skipped until an info line gives one.
  while (parser.NextLine(line)) {
    if (line.mTag == "info") {
      // Sizes key Lua tables when saved: past the integer range (inf, NaN) they could not.
      float size = line.GetReal("size");
      // NaN fails both comparisons, and inf and sizes at or below 0 fail one, so all of them leave
      // set unchanged. A later valid info line switches the following lines to its own set.
      if (size > 0.0f && size <= kMaxGlyphSetSize) set = &AddGlyphSet(size);
    } else if (line.mTag == "common") {
      // A negative count becomes 0 and anything above kMaxPages becomes kMaxPages.
      int32_t pages = std::clamp(line.GetInt("pages"), 0, kMaxPages);
      // The page list is sized before the set check, so pages are kept even when no info line came
      // first.
      cache->ResizeTextureList(static_cast<uint32_t>(pages));
      if (!set) continue;
      set->mHeight = line.GetReal("lineHeight");
      set->mAscent = line.GetReal("base");
    } else if (line.mTag == "page") {
      int32_t id = line.GetInt("id", true);
      if (id < 0 || static_cast<uint32_t>(id) >= cache->GetTextureCount()) continue;
      // Supplied textures replace file loading entirely: an id past the end of the list gets no
      // texture, and a null entry is passed on as null.
      if (!textures.empty()) {
        if (static_cast<uint32_t>(id) < textures.size()) cache->SetPageTexture(id, textures[id]);
        continue;
      }
      const RIRABMFontParser::Token* file = line.Find("file", true);
      auto* texture = new RIRATexture();
      // A page without a file key is initialised with an empty path.
      texture->Init(file ? file->mValue.c_str() : "", RIRAImage::TRUECOLOR, nullptr);
      cache->SetPageTexture(id, texture);
    } else if (line.mTag == "char") {
      if (!set) continue;
      RIRAGlyph& glyph = set->AddRenderedGlyph(static_cast<uint32_t>(line.GetInt("id")));
      glyph.mWidth = line.GetReal("width");
      glyph.mHeight = line.GetReal("height");
      glyph.mSrcX = static_cast<uint32_t>(line.GetInt("x"));
      glyph.mSrcY = static_cast<uint32_t>(line.GetInt("y"));
      glyph.mPageID = static_cast<uint32_t>(line.GetInt("page"));
      glyph.mAdvanceX = line.GetReal("xadvance");
      glyph.mBearingX = line.GetReal("xoffset");
      // Bearing Y is the ascent from the common line minus yoffset; base 26 and yoffset 4 give 22.
      // A char line that comes before common uses whatever mAscent the set holds.
      glyph.mBearingY = set->mAscent - line.GetReal("yoffset");
    } else if (line.mTag == "kerning") {
      int32_t first = line.GetInt("first");
      int32_t second = line.GetInt("second");
      float amount = line.GetReal("amount");
      // Pairs with a zero code or a zero amount are skipped. Otherwise the pair is appended to the
      // first glyph's table, named by the second code, with no cap applied here.
      if (!set || !first || !second || amount == 0.0f) continue;
      RIRAGlyph::KernVec kern;
      kern.mX = amount;
      kern.mName = static_cast<uint32_t>(second);
      set->AddRenderedGlyph(static_cast<uint32_t>(first)).AppendKernVec(kern);
    }
  }
  // Returns true once the file is read, even if no info line produced a set.
  return true;
}

namespace {

// Expects the target table on top of the stack; the pushed value is stored as a field and popped,
// leaving the stack as it was.
void SetNumber(RIRALuaState& state, const char* name, double value) {
  state.Push(value);
  lua_setfield(state, -2, name);
}

}  // namespace

// Leaves one new table on the stack. The kern table is added only when non-empty, as an array
// indexed from 1.
void RIRAFont::WriteGlyph(RIRALuaState& state, const RIRAGlyph& glyph) {
  lua_newtable(state);
  SetNumber(state, "mCode", glyph.mCode);
  SetNumber(state, "mPageID", glyph.mPageID);
  SetNumber(state, "mWidth", glyph.mWidth);
  SetNumber(state, "mHeight", glyph.mHeight);
  SetNumber(state, "mAdvanceX", glyph.mAdvanceX);
  SetNumber(state, "mBearingX", glyph.mBearingX);
  SetNumber(state, "mBearingY", glyph.mBearingY);
  SetNumber(state, "mSrcX", glyph.mSrcX);
  SetNumber(state, "mSrcY", glyph.mSrcY);
  if (!glyph.GetKernTableSize()) return;
  lua_newtable(state);
  for (uint32_t i = 0; i < glyph.GetKernTableSize(); ++i) {
    const RIRAGlyph::KernVec& kern = glyph.GetKernVec(i);
    lua_newtable(state);
    SetNumber(state, "mName", kern.mName);
    SetNumber(state, "mX", kern.mX);
    SetNumber(state, "mY", kern.mY);
    // Stores the entry table into the kern array at i+1 and pops it.
    lua_rawseti(state, -2, static_cast<int>(i + 1));
  }
  lua_setfield(state, -2, "mKernTable");
}

// Writes into the table on top of the stack; glyph sets are keyed by their size number and glyphs
// by their code.
void RIRAFont::SerializeOut(RIRALuaState& state, RIRASerializer&) {
  state.Push(mFilename.c_str());
  lua_setfield(state, -2, "mFilename");
  SetNumber(state, "mFlags", mFlags);
  SetNumber(state, "mDefaultSize", mDefaultSize);
  lua_newtable(state);
  for (const auto& entry : mGlyphSets) {
    RIRAGlyphSet& set = *entry.second;
    // The key is pushed before its value table, so lua_settable at -3 pairs them and pops both.
    state.Push(entry.first);
    lua_newtable(state);
    SetNumber(state, "mSize", set.mSize);
    SetNumber(state, "mHeight", set.mHeight);
    SetNumber(state, "mAscent", set.mAscent);
    lua_newtable(state);
    for (const auto& glyph : set.GetGlyphMap()) {
      state.Push(glyph.first);
      WriteGlyph(state, glyph.second);
      lua_settable(state, -3);
    }
    lua_setfield(state, -2, "mGlyphMap");
    lua_settable(state, -3);
  }
  lua_setfield(state, -2, "mGlyphSets");
}

// Reads the glyph table on top of the stack; any missing field keeps the glyph's current value.
void RIRAFont::ReadGlyph(RIRALuaState& state, RIRAGlyph& glyph) {
  glyph.mCode = state.GetFieldValue<uint32_t>(-1, "mCode", glyph.mCode);
  glyph.mPageID = state.GetFieldValue<uint32_t>(-1, "mPageID", glyph.mPageID);
  glyph.mWidth = state.GetFieldValue<float>(-1, "mWidth", glyph.mWidth);
  glyph.mHeight = state.GetFieldValue<float>(-1, "mHeight", glyph.mHeight);
  glyph.mAdvanceX = state.GetFieldValue<float>(-1, "mAdvanceX", glyph.mAdvanceX);
  glyph.mBearingX = state.GetFieldValue<float>(-1, "mBearingX", glyph.mBearingX);
  glyph.mBearingY = state.GetFieldValue<float>(-1, "mBearingY", glyph.mBearingY);
  glyph.mSrcX = state.GetFieldValue<uint32_t>(-1, "mSrcX", glyph.mSrcX);
  glyph.mSrcY = state.GetFieldValue<uint32_t>(-1, "mSrcY", glyph.mSrcY);
  lua_getfield(state, -1, "mKernTable");
  if (lua_istable(state, -1)) {
    // A saved table longer than a glyph may hold is cut to the limit.
    uint32_t count = static_cast<uint32_t>(lua_objlen(state, -1));
    glyph.ReserveKernTable(count);
    // The loop runs to GetKernTableSize rather than count, so entries past what was reserved are
    // never read.
    for (uint32_t i = 0; i < glyph.GetKernTableSize(); ++i) {
      RIRAGlyph::KernVec kern;
      kern.mName = 0;
      lua_rawgeti(state, -1, static_cast<int>(i + 1));
      // An entry that is not a table still fills its slot, with mName 0.
      if (lua_istable(state, -1)) {
        kern.mName = state.GetFieldValue<uint32_t>(-1, "mName", 0);
        kern.mX = state.GetFieldValue<float>(-1, "mX", 0.0f);
        kern.mY = state.GetFieldValue<float>(-1, "mY", 0.0f);
      }
      glyph.SetKernVec(i, kern);
      state.Pop(1);
    }
  }
  // Pops the mKernTable value, whether it was a table or nil.
  state.Pop(1);
}

void RIRAFont::ReadGlyphSet(RIRALuaState& state, float size) {
  // The set is found or created under the map key; the saved mSize may then differ from that key.
  RIRAGlyphSet& set = AddGlyphSet(size);
  set.mSize = state.GetFieldValue<float>(-1, "mSize", set.mSize);
  set.mHeight = state.GetFieldValue<float>(-1, "mHeight", set.mHeight);
  set.mAscent = state.GetFieldValue<float>(-1, "mAscent", set.mAscent);
  lua_getfield(state, -1, "mGlyphMap");
  if (lua_istable(state, -1)) {
    lua_pushnil(state);
    while (lua_next(state, -2)) {
      // Keys that are not numbers and values that are not tables are skipped. Only the value is
      // popped, so lua_next still has its key.
      if (lua_type(state, -2) == LUA_TNUMBER && lua_istable(state, -1)) {
        uint32_t code = state.GetValue<uint32_t>(-2, 0);
        RIRAGlyph& glyph = set.AddRenderedGlyph(code);
        ReadGlyph(state, glyph);
      }
      state.Pop(1);
    }
  }
  state.Pop(1);
  // The lists are rebuilt once, after every glyph of the map has been read.
  set.RebuildLists();
}

void RIRAFont::SerializeIn(RIRALuaState& state, RIRADeserializer&) {
  mFilename = state.GetFieldString(-1, "mFilename", mFilename.c_str());
  mFlags = state.GetFieldValue<uint32_t>(-1, "mFlags", mFlags);
  // The default size is read before the sets, so a saved positive default stands; if it is at or
  // below 0, AddGlyphSet makes the first set read the default.
  mDefaultSize = state.GetFieldValue<float>(-1, "mDefaultSize", mDefaultSize);
  lua_getfield(state, -1, "mGlyphSets");
  if (lua_istable(state, -1)) {
    lua_pushnil(state);
    while (lua_next(state, -2)) {
      if (lua_type(state, -2) == LUA_TNUMBER && lua_istable(state, -1)) ReadGlyphSet(state, state.GetValue<float>(-2, 0.0f));
      state.Pop(1);
    }
  }
  state.Pop(1);
}

void RIRAFont::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.SetConstants({
    {"DEFAULT_FLAGS", DEFAULT_FLAGS},
    {"FONT_AUTOLOAD_KERNING", FONT_AUTOLOAD_KERNING},
  });
}

void RIRAFont::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getDefaultSize", _getDefaultSize},
    {"getFilename", _getFilename},
    {"getFlags", _getFlags},
    {"getImage", _getImage},
    {"load", _load},
    {"loadFromBMFont", _loadFromBMFont},
    {"preloadGlyphs", _preloadGlyphs},
    {"rebuildKerningTables", _rebuildKerningTables},
    {"setCache", _setCache},
    {"setDefaultSize", _setDefaultSize},
    {"setFlags", _setFlags},
    {"setImage", _setImage},
    {"setReader", _setReader},
    {nullptr, nullptr},
  };
  // With a null name, luaL_register puts the functions into the table on top of the stack.
  luaL_register(state, nullptr, kFunctions);
}

int RIRAFont::_getDefaultSize(lua_State* L) {
  RIRALuaState state(L);
  // Each accessor returns no values when the argument check fails or the object is missing.
  if (!state.CheckParams(1, "U")) return 0;
  RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true);
  if (!self) return 0;
  state.Push(self->mDefaultSize);
  return 1;
}

int RIRAFont::_getFilename(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true);
  if (!self) return 0;
  state.Push(self->mFilename.c_str());
  return 1;
}

int RIRAFont::_getFlags(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true);
  if (!self) return 0;
  state.Push(self->mFlags);
  return 1;
}

int RIRAFont::_getImage(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true);
  // A font with no cache, or a cache with no image, returns nothing.
  if (!self || !self->GetCache()) return 0;
  RIRAImage* image = self->GetCache()->GetImage();
  if (!image) return 0;
  state.Push(image);
  return 1;
}

int RIRAFont::_load(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true);
  if (!self) return 0;
  const char* path = state.GetValue<const char*>(2, "");
  // Only records the path: a missing file is reported, and SetFilename then keeps the previous
  // name.
  if (!USFileUtil::CheckFileExists(path, true)) RIRAReportUnreadableFile("font", path, "no such file");
  self->SetFilename(path);
  return 0;
}

int RIRAFont::_loadFromBMFont(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true);
  if (!self) return 0;
  std::vector<RIRATextureBase*> textures;
  // The optional third argument is an array of textures. Entry i+1 serves page id i, and an entry
  // that is not a texture stays as null so later indexes keep lining up.
  if (state.IsType(3, LUA_TTABLE)) {
    int count = static_cast<int>(lua_objlen(state, 3));
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(state, 3, i);
      textures.push_back(state.GetLuaObject<RIRATextureBase>(-1, false));
      state.Pop(1);
    }
  }
  const char* path = state.GetValue<const char*>(2, "");
  // LoadFromBMFont fails only when the file won't open, so every failure is reported as a missing
  // file.
  if (!self->LoadFromBMFont(path, textures)) RIRAReportUnreadableFile("font", path, "no such file");
  return 0;
}

int RIRAFont::_preloadGlyphs(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "USN")) return 0;
  RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true);
  if (!self) return 0;
  RIRAGlyphCacheBase* cache = self->GetCache();
  if (cache && cache->IsDynamic()) {
    RIRAGlyphSet& set = self->AddGlyphSet(SizeOf(state, 3));
    const char* text = state.GetValue<const char*>(2, "");
    int index = 0;
    // Decodes UTF-8 one code at a time and stops at the terminating NUL or a decoded code of 0.
    while (text[index] != 0) {
      uint32_t code = utf8_next_char(text, &index);
      if (code == 0) break;
      set.QueueGlyph(code);
    }
  }
  // Runs even when nothing was queued; with no reader it returns at once, and it opens the font
  // only when glyphs are pending.
  self->ProcessGlyphs();
  return 0;
}

int RIRAFont::_rebuildKerningTables(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true);
  if (!self || !self->GetReader()) return 0;
  if (state.IsType(2, LUA_TNUMBER)) {
    // A numeric second argument is scaled by SizeOf and rebuilds only the set with that exact
    // size.
    self->RebuildKerning(SizeOf(state, 2));
  } else {
    self->RebuildKerning();
  }
  return 0;
}

int RIRAFont::_setCache(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true)) {
    // Whatever GetLuaObject yields for argument 2, null included, replaces the current cache.
    self->SetCache(state.GetLuaObject<RIRAGlyphCacheBase>(2, true));
  }
  return 0;
}

int RIRAFont::_setDefaultSize(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  // A missing size reads as 0, which lets the next AddGlyphSet adopt its size as the default.
  if (RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true)) self->mDefaultSize = SizeOf(state, 2);
  return 0;
}

int RIRAFont::_setFlags(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  // A missing second argument resets the flags to DEFAULT_FLAGS.
  if (RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true)) self->mFlags = state.GetValue<uint32_t>(2, DEFAULT_FLAGS);
  return 0;
}

int RIRAFont::_setImage(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UU")) return 0;
  RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true);
  if (!self) return 0;
  // A static cache is created when none is set, so setImage also works on a fresh font.
  if (!self->GetCache()) self->SetCache(new RIRAStaticGlyphCache());
  if (RIRAImage* image = state.GetLuaObject<RIRAImage>(2, true)) self->GetCache()->SetImage(*self, *image);
  return 0;
}

int RIRAFont::_setReader(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRAFont* self = state.GetLuaObject<RIRAFont>(1, true)) {
    self->SetReader(state.GetLuaObject<RIRAFontReader>(2, true));
  }
  return 0;
}
