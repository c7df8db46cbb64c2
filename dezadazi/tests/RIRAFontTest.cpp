/*
 * Tests fonts and the parts that fill them with glyphs. It covers picking a glyph set by nearest
 * size, queueing and kerning within a glyph, packing glyphs into dynamic and static caches, and
 * finding framed cells on a bitmap page and rendering them through a reader. It also covers
 * parsing and loading BMFont text files and round-tripping a font through the serializer. The
 * fixture fetches Lua globals as C++ objects, which lets a test build objects in script and
 * inspect them natively. Place sizes a rendered glyph in the size-10 set and places it on a cache,
 * the way a reader would.
 */
#include "DataTest.h"
#include "RIRABMFontParser.h"
#include "RIRAFont.h"
#include "RIRAFontReader.h"
#include "RIRAGlyphCache.h"
#include "RIRAImageTexture.h"
#include "RIRADeserializer.h"
#include "RIRASerializer.h"
#include "RIRATextStyle.h"

#include <sstream>

namespace {

class FontTest : public DataTest {
 protected:
  template <typename T>
  static T* Global(const char* name) {
    // The global is pushed, converted and popped again so the Lua stack is left as it was found.
    lua_getglobal(L(), name);
    RIRALuaState state(L());
    T* object = state.GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  RIRAFont* NewFont() {
    Run("font = RIRAFont.new()");
    return Global<RIRAFont>("font");
  }

  // A glyph of the given size placed on the cache, as a reader would.
  static RIRAGlyph& Place(RIRAFont& font, RIRAGlyphCache& cache, uint32_t code, float width, float height) {
    RIRAGlyph& glyph = font.AddGlyphSet(10).AddRenderedGlyph(code);
    glyph.mWidth = width;
    glyph.mHeight = height;
    cache.PlaceGlyph(font, glyph);
    return glyph;
  }
};

TEST_F(FontTest, NearestGlyphSetPrefersTheSmallerOnTies) {
  RIRAFont* font = NewFont();
  // A font with no glyph sets yields null for any size.
  EXPECT_EQ(font->GetGlyphSet(12), nullptr);
  font->AddGlyphSet(24);
  font->AddGlyphSet(12);
  // After sets of 24 and then 12 are added, the default size is 24.
  EXPECT_EQ(font->GetDefaultSize(), 24);
  const struct {
    float mAsked;
    float mFound;
  } kCases[] = {{18, 12}, {0, 12}, {-5, 12}, {20, 24}, {24, 24}, {13, 12}};
  for (const auto& c : kCases) EXPECT_EQ(font->GetGlyphSet(c.mAsked)->mSize, c.mFound) << c.mAsked;
  Run("font:setDefaultSize(10, 144)");
  // Ten points at 144 per inch read back as 20, that is 10 × 144 / 72.
  EXPECT_EQ(Eval("font:getDefaultSize()"), "20");
}

TEST_F(FontTest, QueueingKeepsOneGlyphPerCode) {
  RIRAGlyphSet set;
  RIRAGlyph& a = set.QueueGlyph('a');
  // Queueing a code that is already queued returns the same glyph instead of adding a second one.
  EXPECT_EQ(&set.QueueGlyph('a'), &a);
  set.AddRenderedGlyph('b');
  // Queueing a code that is already rendered leaves the pending list alone, so it holds only 'a'
  // and ends at a.
  set.QueueGlyph('b');
  EXPECT_EQ(set.GetPending(), &a);
  EXPECT_EQ(a.mNext, nullptr);
  EXPECT_EQ(set.GetGlyph('z'), nullptr);
}

TEST_F(FontTest, KernTableNeverGrowsPastItsLimit) {
  RIRAGlyph glyph;
  // A reservation above the limit is clamped to MAX_KERN_TABLE_SIZE.
  glyph.ReserveKernTable(2000);
  EXPECT_EQ(glyph.GetKernTableSize(), RIRAGlyph::MAX_KERN_TABLE_SIZE);
  // Setting an index far past the table and appending to a full table are both expected to change
  // nothing; the append reports false.
  glyph.SetKernVec(5000, RIRAGlyph::KernVec());
  RIRAGlyph::KernVec kern;
  kern.mName = 7;
  EXPECT_FALSE(glyph.AppendKernVec(kern));
  // A pair with no entry gives a zero offset named NONE.
  RIRAGlyph::KernVec none = glyph.GetKerning(99);
  EXPECT_EQ(none.mX, 0);
  EXPECT_EQ(none.mName, RIRAGlyph::NONE);
}

TEST_F(FontTest, DynamicCachePacksRowsAndGrowsPages) {
  RIRAFont* font = NewFont();
  auto* cache = new RIRAGlyphCache();
  font->SetCache(cache);
  RIRAGlyph& first = Place(*font, *cache, 1, 10, 12);
  // The first glyph opens page 0, whose texture is 1024 wide and only as tall as the rows in use
  // so far.
  EXPECT_EQ(first.mPageID, 0u);
  EXPECT_EQ(cache->GetPage(0).GetHeight(), 16u);
  EXPECT_EQ(cache->GetPage(0).GetTexture()->RIRAImage::GetWidth(), 1024u);
  EXPECT_EQ(cache->GetPage(0).GetTexture()->RIRAImage::GetHeight(), 16u);
  RIRAGlyph& second = Place(*font, *cache, 2, 10, 12);
  // The second glyph of the same height goes on the same row, starting at x 12.
  EXPECT_EQ(second.mSrcX, 12u);
  EXPECT_EQ(second.mSrcY, 0u);
  RIRAGlyph& shorter = Place(*font, *cache, 3, 6, 6);
  // The shorter glyph starts a new row at y 14 instead of sharing the taller row, and the page and
  // its texture grow from 16 to 32 rows.
  EXPECT_EQ(shorter.mSrcY, 14u);
  EXPECT_EQ(cache->GetPage(0).GetHeight(), 32u);
  EXPECT_EQ(cache->GetPage(0).GetTexture()->RIRAImage::GetHeight(), 32u);
}

TEST_F(FontTest, FullPageOpensAnotherAndOversizedGlyphsStayUnplaced) {
  RIRAFont* font = NewFont();
  auto* cache = new RIRAGlyphCache();
  font->SetCache(cache);
  // Two 1022-high cells would need 2048 rows: the second goes to page 1.
  EXPECT_EQ(Place(*font, *cache, 1, 1000, 1000).mPageID, 0u);
  EXPECT_EQ(Place(*font, *cache, 2, 1000, 1000).mPageID, 1u);
  EXPECT_EQ(cache->GetPageCount(), 2u);
  // A glyph too wide or too tall for any page is left with page NONE and opens no new page.
  EXPECT_EQ(Place(*font, *cache, 3, 1023, 4).mPageID, RIRAGlyph::NONE);
  EXPECT_EQ(Place(*font, *cache, 4, 4, 2000).mPageID, RIRAGlyph::NONE);
  EXPECT_EQ(cache->GetPageCount(), 2u);
  RIRAGlyph stray;
  stray.mPageID = 7;
  // A page ID with no page behind it gives no texture.
  EXPECT_EQ(font->GetGlyphTexture(stray), nullptr);
  // The image is retained while it is read, and with two pages open it reports 2048 rows.
  RIRAImage* image = cache->GetImage();
  image->Retain();
  EXPECT_EQ(image->GetHeight(), 2048u);
  image->Release();
}

TEST_F(FontTest, FontWithoutCacheGivesNoTexture) {
  RIRAFont* font = NewFont();
  RIRAGlyph& glyph = font->AddGlyphSet(10).AddRenderedGlyph('a');
  glyph.mPageID = 0;
  EXPECT_EQ(font->GetGlyphTexture(glyph), nullptr);
  // Without a cache, AffirmGlyph queues nothing.
  font->AffirmGlyph(10, 'b');
  EXPECT_EQ(font->GetGlyphSet(10)->GetPending(), nullptr);
}

TEST_F(FontTest, StaticCacheCutsSquarePages) {
  RIRAFont* font = NewFont();
  auto* cache = new RIRAStaticGlyphCache();
  font->SetCache(cache);
  const struct {
    uint32_t mHeight;
    uint32_t mTextures;
  } kCases[] = {{1088, 2}, {2048, 3}, {512, 1}};
  for (const auto& c : kCases) {
    RIRAImage image;
    image.Init(1024, c.mHeight, USColor::A_8, USPixel::TRUECOLOR);
    cache->SetImage(*font, image);
    EXPECT_EQ(cache->GetTextureCount(), c.mTextures) << c.mHeight;
  }
}

// A page with two framed cells, as hand-made bitmap fonts are drawn: A with
// ink, B without.
const char kPage[] =
    "convert -size 64x20 xc:none -fill red "
    "-draw 'point 0,10' -draw 'point 1,10' -draw 'point 9,10' -draw 'point 17,10' "
    "-draw 'point 2,2' -draw 'point 2,15' -draw 'point 10,4' -draw 'point 10,18' "
    "-fill blue -draw 'point 4,6' -draw 'point 6,12' PNG32:page.png";

TEST_F(FontTest, BitmapPageFindsFramedCells) {
  Shell(kPage);
  RIRABitmapPage page;
  page.Load("page.png", "AB");
  ASSERT_EQ(page.GetCellCount(), 2u);
  const RIRABitmapCell* a = page.GetCell('A');
  // A's ink is the blue pixels at (4,6) and (6,12), and its upper bounds come out one past them,
  // at 7 and 13.
  EXPECT_FALSE(a->mBlank);
  EXPECT_EQ(a->mXMin, 4);
  EXPECT_EQ(a->mXMax, 7);
  EXPECT_EQ(a->mYMin, 6);
  EXPECT_EQ(a->mYMax, 13);
  EXPECT_EQ(a->mBase, 4);
  const RIRABitmapCell* b = page.GetCell('B');
  EXPECT_TRUE(b->mBlank);
  // B has no ink, so its bounds come from the red marks: x marks at 9 and 17 and y marks at 4 and
  // 18 give 10 to 17 and 5 to 18.
  EXPECT_EQ(b->mXMin, 10);
  EXPECT_EQ(b->mXMax, 17);
  EXPECT_EQ(b->mYMin, 5);
  EXPECT_EQ(b->mYMax, 18);
  // Each load replaces the cells found before, and a file that cannot be read leaves none.
  page.Load("page.png", "A");
  EXPECT_EQ(page.GetCellCount(), 1u);
  page.Load("missing.png", "AB");
  EXPECT_EQ(page.GetCellCount(), 0u);
}

TEST_F(FontTest, BitmapReaderRendersIntoTheDynamicCache) {
  Shell(kPage);
  Run("font = RIRAFont.new() reader = RIRABitmapFontReader.new() cache = RIRAGlyphCache.new()\n"
      "cache:setColorFormat(RIRAImage.COLOR_FMT_RGBA_8888)\n"
      "reader:loadPage('page.png', 'AB', 10) font:setReader(reader) font:setCache(cache)\n"
      "font:preloadGlyphs('ABC', 10) image = font:getImage()");
  RIRAGlyphSet* set = Global<RIRAFont>("font")->GetGlyphSet(10);
  ASSERT_NE(set, nullptr);
  // These values match A's ink box: height 13 − 6 = 7, width 7 − 4 = 3, and ascent 4.
  EXPECT_EQ(set->mAscent, 4);
  EXPECT_EQ(set->mHeight, 7);
  RIRAGlyph* a = set->FindGlyph('A');
  EXPECT_EQ(a->mWidth, 3);
  EXPECT_EQ(a->mAdvanceX, 3);
  EXPECT_EQ(a->mPageID, 0u);
  RIRAGlyph* b = set->FindGlyph('B');
  // The blank cell B gets no ink and no page, but it advances by its cell width 17 − 10 = 7. C is
  // not on the page at all.
  EXPECT_EQ(b->mWidth, 0);
  EXPECT_EQ(b->mAdvanceX, 7);
  EXPECT_EQ(b->mPageID, RIRAGlyph::NONE);
  EXPECT_EQ(set->FindGlyph('C')->mPageID, RIRAGlyph::NONE);
  // A's ink pixels (4,6) and (6,12) land in the cache at (0,0) and (2,6), moved by the top-left
  // corner of the ink box. The pixel between them stays empty.
  EXPECT_EQ(Eval("image:getColor32(0, 0)"), Eval("0xffff0000"));
  EXPECT_EQ(Eval("image:getColor32(2, 6)"), Eval("0xffff0000"));
  EXPECT_EQ(Eval("image:getColor32(1, 0)"), "0");
}

TEST(BMFontParserTest, TokensValuesAndLineEnds) {
  // The input mixes escaped quotes, a negative real, a CRLF ending with trailing spaces, a value
  // of three quotes, a tag with no attributes, and a last line with no newline.
  RIRABMFontParser parser("info face=\"A \\\"b\\\"\" size=-12.5 bold=0  \r\n"
                          "common Q=\"\"\" \nchars\nend");
  RIRABMFontParser::Line line;
  ASSERT_TRUE(parser.NextLine(line));
  EXPECT_EQ(line.mTag, "info");
  ASSERT_EQ(line.mAttributes.size(), 3u);
  // Escape sequences inside a quoted value are kept as written, not unescaped.
  EXPECT_EQ(line.mAttributes[0].mValue, "A \\\"b\\\"");
  // Attribute names match regardless of case. GetInt gives -12 for -12.5.
  EXPECT_EQ(line.GetReal("SIZE"), -12.5f);
  EXPECT_EQ(line.GetInt("size", true), -12);
  ASSERT_TRUE(parser.NextLine(line));
  // A value written as three quotes reads back as one quote.
  EXPECT_EQ(line.mAttributes[0].mValue, "\"");
  ASSERT_TRUE(parser.NextLine(line));
  EXPECT_EQ(line.mTag, "chars");
  EXPECT_TRUE(line.mAttributes.empty());
  ASSERT_TRUE(parser.NextLine(line));
  EXPECT_EQ(line.mTag, "end");
  EXPECT_FALSE(parser.NextLine(line));
}

// The common and char lines placed before info give nothing. Tags and keys differ in case from
// line to line, one page ID lies outside the page count, and V refers to page 9.
const char kFontFile[] =
    "common lineHeight=99 base=5\n"
    "char id=90 x=1 width=2\n"
    "info face=\"Test\" size=16\n"
    "Common LineHeight=20 base=20 pages=1\n"
    "common lineheight=20 BASE=20 pages=2\n"
    "page id=0 file=\"missing.png\"\n"
    "page id=7 file=\"missing.png\"\n"
    "page ID=1 file=\"missing.png\"\n"
    "chars count=3\n"
    "char id=65 x=1 y=2 width=10 height=12 xoffset=1 yoffset=3 xadvance=11 page=0 chnl=15  \n"
    "char id=86 x=12 y=2 width=10 height=12 xoffset=0 yoffset=3 xadvance=11 page=9\n"
    "kernings count=2\n"
    "kerning first=65 second=86 amount=-2\n"
    "kerning first=65 second=66 amount=0\n";

TEST_F(FontTest, BMFontFileGivesGlyphsKerningAndSafePages) {
  WriteFile("font.fnt", kFontFile);
  RIRAFont* font = NewFont();
  ASSERT_TRUE(font->LoadFromBMFont("font.fnt", {}));
  ASSERT_EQ(font->GetGlyphSets().size(), 1u);
  RIRAGlyphSet* set = font->GetGlyphSet(16);
  // The later common lines set height and ascent to 20 and not 99, and the char 90 that came
  // before info has no glyph.
  EXPECT_EQ(set->mHeight, 20);
  EXPECT_EQ(set->mAscent, 20);
  EXPECT_EQ(set->FindGlyph(90), nullptr);
  RIRAGlyph* a = set->FindGlyph(65);
  // A's bearing is 17, the base of 20 less its yoffset of 3.
  EXPECT_EQ(a->mBearingY, 17);
  EXPECT_EQ(a->mSrcX, 1u);
  EXPECT_EQ(a->mAdvanceX, 11);
  ASSERT_EQ(a->GetKernTableSize(), 1u);
  EXPECT_EQ(a->GetKerning(86).mX, -2);
  auto* cache = static_cast<RIRAStaticGlyphCache*>(font->GetCache());
  // Only page 0 gives a texture; the page-1 slot is empty, and V's page 9 gives no texture.
  EXPECT_EQ(cache->GetTextureCount(), 2u);
  EXPECT_NE(cache->GetTexture(0), nullptr);
  EXPECT_EQ(cache->GetTexture(1), nullptr);
  EXPECT_EQ(font->GetGlyphTexture(*set->FindGlyph(86)), nullptr);
  // A load that fails keeps the cache of the earlier load.
  EXPECT_FALSE(font->LoadFromBMFont("none.fnt", {}));
  EXPECT_EQ(font->GetCache(), cache);
}

TEST_F(FontTest, KerningLinesBeyondTheTableAreDropped) {
  std::ostringstream text;
  text << "info size=8\ncommon lineHeight=8 base=6 pages=0\n";
  // Six hundred pairs for A are written, with seconds 1 to 600.
  for (int second = 1; second <= 600; ++second) text << "kerning first=65 second=" << second << " amount=1\n";
  WriteFile("many.fnt", text.str());
  RIRAFont* font = NewFont();
  ASSERT_TRUE(font->LoadFromBMFont("many.fnt", {}));
  RIRAGlyph* a = font->GetGlyphSet(8)->FindGlyph(65);
  EXPECT_EQ(a->GetKernTableSize(), RIRAGlyph::MAX_KERN_TABLE_SIZE);
  // Pairs 1 to 512 fill the table and the later ones are dropped, so second 513 has no offset.
  EXPECT_EQ(a->GetKerning(512).mX, 1);
  EXPECT_EQ(a->GetKerning(513).mX, 0);
}

// A saved font keys its glyph sets by size; a size past the integer range
// would make an undefined conversion of the key, so such an info line gives no set.
TEST_F(FontTest, SizesPastTheIntegerRangeGiveNoGlyphSet) {
  RIRAFont* font = NewFont();
  // The same font is reused for each size. Each load succeeds, but none adds a set.
  for (const char* size : {"inf", "-inf", "nan", "1e30", "3e9"}) {
    WriteFile("huge.fnt", std::string("info size=") + size + "\ncommon lineHeight=8 base=6 pages=0\nchar id=65\n");
    ASSERT_TRUE(font->LoadFromBMFont("huge.fnt", {})) << size;
    EXPECT_TRUE(font->GetGlyphSets().empty()) << size;
  }
  WriteFile("big.fnt", "info size=4096\nchar id=65\n");
  ASSERT_TRUE(font->LoadFromBMFont("big.fnt", {}));
  ASSERT_NE(font->GetGlyphSet(4096), nullptr);
  Run("serializer = RIRASerializer.new()");
  RIRALuaState state(L());
  lua_newtable(L());
  font->SerializeOut(state, *Global<RIRASerializer>("serializer"));
  lua_getfield(L(), -1, "mGlyphSets");
  // The set of size 4096 is serialized under the integer key 4096 in mGlyphSets.
  lua_rawgeti(L(), -1, 4096);
  EXPECT_TRUE(lua_istable(L(), -1));
  lua_pop(L(), 3);
}

TEST_F(FontTest, SerializedFontReadsBackTheSameGlyphs) {
  WriteFile("font.fnt", kFontFile);
  RIRAFont* font = NewFont();
  font->LoadFromBMFont("font.fnt", {});
  // A queued glyph is added so the round trip also checks that the pending list is carried over.
  font->AddGlyphSet(16).QueueGlyph(67);
  Run("copy = RIRAFont.new() serializer = RIRASerializer.new() deserializer = RIRADeserializer.new()");
  RIRALuaState state(L());
  lua_newtable(L());
  font->SerializeOut(state, *Global<RIRASerializer>("serializer"));
  RIRAFont& copy = *Global<RIRAFont>("copy");
  copy.SerializeIn(state, *Global<RIRADeserializer>("deserializer"));
  lua_pop(L(), 1);
  RIRAGlyphSet* set = copy.GetGlyphSet(16);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->mAscent, 20);
  for (uint32_t code : {65u, 86u}) {
    const RIRAGlyph* original = font->GetGlyphSet(16)->FindGlyph(code);
    const RIRAGlyph* read = set->FindGlyph(code);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mBearingY, original->mBearingY);
    EXPECT_EQ(read->mPageID, original->mPageID);
    EXPECT_EQ(read->GetKernTableSize(), original->GetKernTableSize());
  }
  EXPECT_EQ(set->FindGlyph(65)->GetKerning(86).mX, -2);
  EXPECT_EQ(set->GetPending(), set->FindGlyph(67));
}

}  // namespace

namespace {

TEST_F(FontTest, TextStyleSizesColoursAndRequestsGlyphs) {
  Run("style = RIRATextStyle.new() style:setSize(10, 144) style:setColor(1, 0, 0.2)");
  // The size is set with the same rule as a font's default size: 10 points at 144 per inch give
  // 20.
  EXPECT_EQ(Eval("style:getSize()"), "20");
  // With no alpha given, it reads back as 1.
  EXPECT_EQ(Eval("string.format('%.1f %.1f %.1f %.1f', style:getColor())"), "1.0 0.0 0.2 1.0");
  // Without a font, getFont returns no values at all, not even nil.
  EXPECT_EQ(Eval("select('#', style:getFont())"), "0");
  EXPECT_EQ(Eval("style.setAttr"), "nil");
  RIRATextStyle* style = Global<RIRATextStyle>("style");
  // Requesting a glyph before a font is set is expected to do nothing.
  style->RequestGlyph('a');
  Run("font = RIRAFont.new() font:setCache(RIRAGlyphCache.new()) style:setFont(font)");
  EXPECT_EQ(Eval("style:getFont() == font"), "true");
  style->RequestGlyph('a');
  // Once a font with a cache is set, the request queues 'a' in that font's size-20 set.
  EXPECT_EQ(Global<RIRAFont>("font")->GetGlyphSet(20)->GetPending()->mCode, uint32_t('a'));
}

}  // namespace
