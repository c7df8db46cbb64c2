#include "GLRecorder.h"
#include "GameDataTest.h"
#include "KXCreditsLayout.h"
#include "KXCreditsProp.h"
#include "KXStructuredDocument.h"
#include "RIRAFont.h"
#include "RIRAGfxDevice.h"
#include "RIRAIndexBuffer.h"
#include "RIRAMaterial.h"
#include "RIRATexture.h"
#include "RIRAVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A texture of a given size without a GL context.
class SizedTexture : public RIRATexture {
 public:
  SizedTexture(uint32_t width, uint32_t height) { SetSize(width, height); }
};

// Printable ASCII and U+263A: cells 8 x 10 with their tops 2 pixels below the
// line's, 10 pixels apart (the escaped one 20); 'A' then 'V' kern by -3.
std::string FontDescription() {
  std::string fnt =
      "info face=\"Cells\" size=16\n"
      "common lineHeight=16 base=12 scaleW=256 scaleH=256 pages=1\n"
      "page id=0 file=\"cells.png\"\n";
  auto cell = [](uint32_t code, uint32_t advance) {
    return "char id=" + std::to_string(code) + " x=" + std::to_string(code % 16 * 16) + " y=" +
           std::to_string(code / 16 % 16 * 16) + " width=8 height=10 xoffset=0 yoffset=2 xadvance=" +
           std::to_string(advance) + " page=0\n";
  };
  for (uint32_t code = 32; code < 127; ++code) fnt += cell(code, 10);
  fnt += cell(0x263A, 20);
  return fnt + "kernings count=1\nkerning first=65 second=86 amount=-3\n";
}

// Style 0 fills the screen's width, style 1 a column of 25/255 of it; both
// left-aligned, with lines 16 pixels apart and no space after a block.
std::string Document(const std::string& sections) {
  return R"({"styles": [{"name": "wide", "align": 0, "after": 0.0},
                        {"name": "column", "width": 25, "align": 0, "after": 0.0}],
             "sections": )" +
         sections + "}";
}

std::string TextBlocks(uint32_t count, const std::string& text) {
  std::string blocks;
  for (uint32_t i = 0; i < count; ++i) blocks += std::string(i ? ", " : "") + R"({"style": 0, "text": ")" + text + "\"}";
  return blocks;
}

class KXCreditsLayoutTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    RIRAGfxDevice::Get()->SetBufferSize(612, 400);
    WriteFile("cells.fnt", FontDescription());
  }

  void TearDown() override {
    mLayout.reset();
    if (mDocument) mDocument->Release();
    GameDataTest::TearDown();
  }

  // The document with the cell font in slot 1 and, when given, an image in slot 1.
  KXCreditsLayout& Lay(const std::string& sections, RIRATexture* image = nullptr, bool complete = true) {
    Generate("sdc", "credits.sdc", Document(sections));
    mDocument = new KXStructuredDocument();
    mDocument->Retain();
    mPage = new SizedTexture(256, 256);
    auto* font = new RIRAFont();
    font->LoadFromBMFont("cells.fnt", {mPage});
    mDocument->ReserveFonts(1);
    mDocument->SetFont(0, font);
    mDocument->ReserveImages(1);
    mDocument->SetImage(0, image);
    mDocument->Load("credits.sdc");
    EXPECT_TRUE(mDocument->Sync());
    mLayout = std::make_unique<KXCreditsLayout>(*mDocument);
    if (complete) Complete(*mLayout);
    return *mLayout;
  }

  // However slow the machine: each step stops once its time budget is spent.
  static void Complete(KXCreditsLayout& layout) {
    while (!layout.IsLayoutComplete()) layout.LayoutStep();
  }

  static std::vector<float> VertexFloats(const KXCreditsLine& batchLine) {
    const RIRAVertexBuffer& buffer = *batchLine.mLineBatchVertices;
    std::vector<float> floats(buffer.GetLength() / sizeof(float));
    std::memcpy(floats.data(), buffer.GetData(), floats.size() * sizeof(float));
    return floats;
  }

  KXStructuredDocument* mDocument = nullptr;
  RIRATexture* mPage = nullptr;
  std::unique_ptr<KXCreditsLayout> mLayout;
};

TEST(KXCreditsLayoutMatchScore, ScoresPatternWordsAgainstNameWords) {
  struct Case {
    const char* pattern;
    const char* name;
    uint32_t score;
  } cases[] = {
    {"jo smith", "Jo Smith", 0},
    // The match of "sm" ends before the end of "Smith".
    {"jo sm", "Jo Smith", 1},
    // Against "Smith" the missing j costs the pattern's length; against "Jo" the missing s, plus 1.
    {"jsmith", "Jo Smith", 6},
    {"SMITH", "jo smith", 0},
    {"smith", "Jo Smith", 0},
    // A skip costs 1 for the first character, the skipped distance for later ones.
    {"mith", "Smith", 1},
    {"sth", "Smith", 2},
    {"zed", "Ada", 3},
    {"a", "", KXCreditsLayout::MAX_SCORE},
    {"a b", "   ", KXCreditsLayout::MAX_SCORE},
    {"", "Ada", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KXCreditsLayout::MatchScore(c.pattern, c.name), c.score) << c.pattern << " / " << c.name;
  }
  // Past the best score so far the answer is only known to be worse.
  EXPECT_GT(KXCreditsLayout::MatchScore("jsmith", "Jo Smith", 2), 2u);
}

TEST(KXCreditsLayoutCharCodes, OneReadingOfTheEscape) {
  struct Case {
    std::string text;
    std::vector<uint32_t> codes;
  } cases[] = {
    {"AB", {65, 66}},
    {"A\xff\x26\x3a" "B", {65, 0x263A, 66}},
    {std::string("\xff\x00\xff", 3), {255}},
    {std::string("\xff\x01\x00", 3), {256}},
    // An escape cut short ends the text.
    {"A\xff\x26", {65}},
    {"A\xff", {65}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> codes;
    uint32_t i = 0;
    uint32_t code = 0;
    while (KXCreditsLayout::NextCharCode(c.text.data(), static_cast<uint32_t>(c.text.size()), i, code))
      codes.push_back(code);
    EXPECT_EQ(codes, c.codes) << c.text;
    EXPECT_LE(i, c.text.size());
  }
}

TEST_F(KXCreditsLayoutTest, NameListsFillTheColumnOrTakeALineEach) {
  KXCreditsLayout& layout = Lay(R"([{"blocks": [
      {"style": 1, "names": ["A", "B", "C", "D", "E", "F", "G"], "label": " "},
      {"style": 1, "names": ["Ada", "Bo"]}]}])");
  ASSERT_TRUE(layout.IsLayoutComplete());
  // The column is 60 pixels wide from x 276: three names with labels take 50, a fourth would end at 346.
  struct Expected {
    uint32_t block, start, count, nameStart;
    float x, width;
    double y;
  } expected[] = {
    {0, 0, 3, 0, 276, 50, 0}, {0, 3, 3, 3, 276, 50, 16}, {0, 6, 1, 6, 276, 10, 32},
    {1, 0, 1, 7, 276, 30, 48}, {1, 1, 1, 8, 276, 20, 64},
  };
  ASSERT_EQ(layout.GetNumLines(), std::size(expected));
  for (uint32_t i = 0; i < layout.GetNumLines(); ++i) {
    const KXCreditsLine& line = layout.GetLines()[i];
    const Expected& e = expected[i];
    EXPECT_EQ(line.mBlockIdx, e.block) << i;
    EXPECT_EQ(line.mStartElement, e.start) << i;
    EXPECT_EQ(line.mNumElements, e.count) << i;
    EXPECT_EQ(line.mNameStartIdx, e.nameStart) << i;
    EXPECT_FLOAT_EQ(line.mX, e.x) << i;
    EXPECT_FLOAT_EQ(line.mWidth, e.width) << i;
    EXPECT_DOUBLE_EQ(line.mY, e.y) << i;
    EXPECT_FLOAT_EQ(line.mHeight, 16.0f) << i;
  }
  EXPECT_EQ(layout.GetNameCounter(), 9u);
  EXPECT_EQ(layout.GetNameXPositions(), (std::vector<float>{276, 296, 316, 276, 296, 316, 276, 276, 276}));
  // Each name ends before the label that follows it.
  EXPECT_EQ(layout.GetNameEndPositions(), (std::vector<float>{286, 306, 326, 286, 306, 326, 286, 306, 296}));
}

TEST_F(KXCreditsLayoutTest, ImagesFillTheColumnAtTheirAspect) {
  RIRAGfxDevice::Get()->SetBufferSize(800, 600);
  auto* image = new SizedTexture(256, 128);
  KXCreditsLayout& layout = Lay(R"([{"blocks": [{"style": 0, "image": 0}, {"style": 0, "text": "A"}]}])", image);
  ASSERT_EQ(layout.GetNumLines(), 2u);
  const KXCreditsLine& line = layout.GetLines()[0];
  EXPECT_FLOAT_EQ(line.mWidth, 800.0f);
  EXPECT_FLOAT_EQ(line.mHeight, 400.0f);
  EXPECT_DOUBLE_EQ(layout.GetLines()[1].mY, 400.0);
  ASSERT_TRUE(line.mLineBatchDrawCalls);
  EXPECT_EQ(line.mLineBatchDrawCalls->mTexture.get(), image);
  EXPECT_EQ(line.mLineBatchDrawCalls->mNumQuads, 1u);
  // Corners from (0, 0) to (800, 400), the whole image.
  std::vector<float> v = VertexFloats(line);
  EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 4), (std::vector<float>{0, 400, 0, 1}));
  EXPECT_EQ(std::vector<float>(v.begin() + 10, v.begin() + 14), (std::vector<float>{800, 0, 1, 0}));
}

TEST_F(KXCreditsLayoutTest, EveryFiveLinesShareOneBatch) {
  KXCreditsLayout& layout = Lay(R"([{"blocks": [)" + TextBlocks(12, "AB") + "]}]", nullptr, false);
  const std::vector<KXCreditsLine>& lines = layout.GetLines();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(layout.LayoutNextLine());
  ASSERT_TRUE(lines[0].mLineBatchVertices);
  EXPECT_EQ(lines[0].mLineBatchNumQuads, 10u);
  ASSERT_TRUE(lines[0].mLineBatchDrawCalls);
  EXPECT_EQ(lines[0].mLineBatchDrawCalls->mTexture.get(), mPage);
  EXPECT_FALSE(lines[0].mLineBatchDrawCalls->mNext);
  EXPECT_EQ(lines[0].mLineBatchDrawCalls->mIndices->GetIndexCount(), 60u);
  ASSERT_TRUE(layout.LayoutNextLine());
  EXPECT_FALSE(lines[5].mLineBatchVertices);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(layout.LayoutNextLine());
  ASSERT_TRUE(lines[5].mLineBatchVertices);
  for (uint32_t i = 1; i < 5; ++i) EXPECT_FALSE(lines[i].mLineBatchVertices);
  // The second line of the group: its first glyph's top-left corner 16 pixels below the batch line, plus the 2 of the cell.
  std::vector<float> v = VertexFloats(lines[5]);
  EXPECT_EQ(v[4 * 5 * 2 + 3 * 5], 0.0f);
  EXPECT_EQ(v[4 * 5 * 2 + 3 * 5 + 1], 18.0f);
  layout.LayoutNextLine();
  layout.LayoutNextLine();
  EXPECT_FALSE(lines[10].mLineBatchVertices);
  Complete(layout);
  ASSERT_TRUE(lines[10].mLineBatchVertices);
  EXPECT_EQ(lines[10].mLineBatchNumQuads, 4u);
  EXPECT_EQ(lines[10].mLineBatchVertices->GetVertexCount(), 16u);
}

// Measuring and drawing read an escape alike: the glyphs drawn are the ones
// measured, where they were measured, and no quad is refused.
TEST_F(KXCreditsLayoutTest, EscapedTextMeasuresAndDrawsAlike) {
  KXCreditsLayout& layout = Lay(R"([{"blocks": [{"style": 0, "text": "A\u263aV"}, {"style": 0, "text": "AV"},
      {"style": 0, "raw_text": "A\u00ff\u0026"}]}])");
  const std::vector<KXCreditsLine>& lines = layout.GetLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FLOAT_EQ(lines[0].mWidth, 40.0f);
  EXPECT_FLOAT_EQ(lines[1].mWidth, 17.0f);
  EXPECT_FLOAT_EQ(lines[2].mWidth, 10.0f);
  const KXCreditsLine& batch = lines[0];
  EXPECT_EQ(batch.mLineBatchMaxNumQuads, 6u);
  EXPECT_EQ(batch.mLineBatchNumQuads, 6u);
  std::vector<float> v = VertexFloats(batch);
  const float quadLefts[] = {0, 10, 30, 0, 7, 0};
  for (uint32_t q = 0; q < 6; ++q) EXPECT_EQ(v[q * 20], quadLefts[q]) << q;
  // The escaped glyph's cell on the page: column 10, row 3 of 16 x 16 cells.
  EXPECT_FLOAT_EQ(v[20 + 2], 160.0f / 256.0f);
  EXPECT_FLOAT_EQ(v[20 + 3], (48.0f + 10.0f) / 256.0f);
}

TEST_F(KXCreditsLayoutTest, SearchPublishesTheFirstSixtyFourBestInLineOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 80; ++i) names.push_back(i % 8 == 7 ? "Bo Ek" : "Jo Smith");
  std::string list;
  for (const std::string& name : names) list += std::string(list.empty() ? "" : ", ") + "\"" + name + "\"";
  KXCreditsLayout& layout = Lay(R"([{"blocks": [{"style": 1, "names": [)" + list + "]}]}]");
  ASSERT_EQ(layout.GetNumLines(), 80u);
  layout.SetSearchPattern("jo sm", KXCreditsLayout::NO_LINE);
  for (int pass = 0; pass < 100 && layout.GetSearchData().mState != KXCreditsLayout::SEARCH_SHOWN; ++pass)
    layout.SearchStep();
  const KXCreditsLayout::SearchData& search = layout.GetSearchData();
  ASSERT_EQ(search.mState, KXCreditsLayout::SEARCH_SHOWN);
  EXPECT_EQ(search.mDisplayCountdown, 2000u);
  ASSERT_EQ(search.mNumResults, 64u);
  uint32_t line = 0;
  for (uint32_t k = 0; k < 64; ++k, ++line) {
    if (line % 8 == 7) ++line;
    EXPECT_EQ(search.mResults[k].mIdxLine, line) << k;
    EXPECT_EQ(search.mResults[k].mIdxElement, line) << k;
  }
}

TEST_F(KXCreditsLayoutTest, SearchStatesAndSelection) {
  KXCreditsLayout& layout = Lay(R"([{"blocks": [{"style": 1, "names": ["Ada", "Bo", "Ada B"]},
      {"style": 1, "names": ["Ada"], "searchable": 0}]}])");
  auto run = [&] {
    for (int pass = 0; pass < 10; ++pass) layout.SearchStep();
    return layout.GetSearchData().mState;
  };
  layout.SetSearchPattern("ada", KXCreditsLayout::NO_LINE);
  EXPECT_EQ(run(), KXCreditsLayout::SEARCH_SHOWN);
  const KXCreditsLayout::SearchData& search = layout.GetSearchData();
  ASSERT_EQ(search.mNumResults, 2u);
  EXPECT_EQ(search.mResults[1].mIdxLine, 2u);
  layout.ChangeSelectedResult(5);
  EXPECT_EQ(search.mSelectedResult, 1u);
  // Searching again keeps the selected match selected.
  layout.SetSearchPattern(nullptr, 0);
  EXPECT_EQ(search.mState, KXCreditsLayout::SEARCH_REQUESTED);
  EXPECT_EQ(run(), KXCreditsLayout::SEARCH_SHOWN);
  EXPECT_EQ(search.mSelectedResult, 1u);
  layout.ChangeSelectedResult(-3);
  EXPECT_EQ(search.mSelectedResult, 0u);
  // Without a text the search ends and the pattern stays; an empty text empties it and ends the next step.
  layout.SetSearchPattern(nullptr, KXCreditsLayout::NO_LINE);
  EXPECT_EQ(search.mState, KXCreditsLayout::SEARCH_IDLE);
  EXPECT_STREQ(search.mPattern, "ada");
  layout.SetSearchPattern("", KXCreditsLayout::NO_LINE);
  EXPECT_EQ(run(), KXCreditsLayout::SEARCH_IDLE);
  EXPECT_STREQ(search.mPattern, "");
  layout.SetSearchPattern(std::string(100, 'a').c_str(), KXCreditsLayout::NO_LINE);
  EXPECT_EQ(std::strlen(search.mPattern), KXCreditsLayout::MAX_PATTERN);
}

// The first section (y 0 to 640) moves at 60 pixels a second, the second (from 640) rests.
TEST_F(KXCreditsLayoutTest, ScrollSpeedClampsSquaresAndBlendsTowardTheSection) {
  struct Case {
    const char* name;
    double position;
    float speed, step;
    double wantPosition;
    float wantSpeed;
  } cases[] = {
    {"far from the target", 0, 0, 1.0f / 60, 0, 0.8866667f},
    {"past the top", 5, -100, 1, 0, 0.1f + 0.9f * 59},
    {"faster than allowed", 1000, 5000, 0, 1000, 1000},
    {"backward faster than allowed", 1000, -5000, 0, 1000, -1000},
    {"slow forward", 1000, 0.5f, 1, 1000.25, 0.5f * (1 - 0.82f)},
    {"slow backward", 1000, -0.5f, 1, 999.75, -0.5f * (1 - 0.82f)},
    {"a section at rest", 1000, 20, 0.5f, 1010, 20 * (1 - 0.41f)},
  };
  Lay(R"([{"speed": 60.0, "blocks": [)" + TextBlocks(40, "A") + R"(]}, {"speed": 0.0, "blocks": [)" +
      TextBlocks(40, "A") + "]}]");
  for (const Case& c : cases) {
    KXCreditsLayout layout(*mDocument);
    Complete(layout);
    layout.SetScroll(c.position, c.speed);
    layout.UpdateScroll(c.step);
    EXPECT_NEAR(layout.GetScrollPosition(), c.wantPosition, 1e-4) << c.name;
    EXPECT_NEAR(layout.GetScrollSpeed(), c.wantSpeed, 1e-4) << c.name;
  }
}

TEST_F(KXCreditsLayoutTest, ScrollsPastTheEndAndFindsTheFirstVisibleLine) {
  KXCreditsLayout& layout = Lay(R"([{"blocks": [)" + TextBlocks(12, "A") + "]}]");
  layout.SetScroll(100, 0);
  layout.UpdateScroll(0);
  // Line 6 ends at 112; the batch line before it is line 5.
  EXPECT_EQ(layout.GetFirstVisibleLine(), 6u);
  EXPECT_EQ(layout.GetFirstBatchLine(), 5u);
  EXPECT_FALSE(layout.HasScrolledPast());
  layout.SetScroll(192, 0);
  layout.UpdateScroll(0);
  EXPECT_EQ(layout.GetFirstVisibleLine(), 12u);
  EXPECT_TRUE(layout.HasScrolledPast());
  EXPECT_TRUE(layout.ScrollToLine(3));
  EXPECT_DOUBLE_EQ(layout.GetScrollPosition(), 48.0);
  EXPECT_FALSE(layout.ScrollToLine(12));
}

// A section without blocks, a name list without names, a style whose font is
// gone and a screen of no size lay out to harmless lines.
TEST_F(KXCreditsLayoutTest, DegenerateDocumentsLayOutSafely) {
  RIRAGfxDevice::Get()->SetBufferSize(0, 0);
  KXCreditsLayout& layout = Lay(R"([{"blocks": []}, {"blocks": [{"style": 0, "names": []},
      {"style": 0, "names": [], "label": ", "}]},
      {"before": 0.5, "blocks": [{"style": 0, "text": "AB"}]}])");
  ASSERT_TRUE(layout.IsLayoutComplete());
  ASSERT_EQ(layout.GetNumLines(), 3u);
  EXPECT_EQ(layout.GetLines()[0].mNumElements, 0u);
  EXPECT_EQ(layout.GetLines()[1].mNumElements, 0u);
  EXPECT_FLOAT_EQ(layout.GetLines()[2].mWidth, 20.0f);
  mDocument->SetFont(0, nullptr);
  ASSERT_TRUE(mDocument->Sync());
  KXCreditsLayout fontless(*mDocument);
  Complete(fontless);
  ASSERT_EQ(fontless.GetNumLines(), 3u);
  EXPECT_FLOAT_EQ(fontless.GetLines()[2].mWidth, 0.0f);
  EXPECT_FALSE(fontless.GetLines()[0].mLineBatchVertices);
  fontless.SetSearchPattern("ab", KXCreditsLayout::NO_LINE);
  fontless.UpdateScroll(1.0f);
  EXPECT_EQ(fontless.GetSearchData().mState, KXCreditsLayout::SEARCH_IDLE);
}

// A prop over a document: refuses a document whose wait fails, and waits
// unseen until a cursor names a line the layout has reached.
class KXCreditsPropTest : public KXCreditsLayoutTest {
 protected:
  void TearDown() override {
    if (mProp) mProp->Release();
    KXCreditsLayoutTest::TearDown();
  }

  KXCreditsProp& Prop() {
    mProp = new KXCreditsProp();
    mProp->Retain();
    return *mProp;
  }

  KXCreditsProp* mProp = nullptr;
};

TEST_F(KXCreditsPropTest, RefusesADocumentThatFailsItsWait) {
  Lay(R"([{"blocks": [{"style": 0, "text": "AB"}]}])", nullptr, false);
  KXCreditsProp& prop = Prop();
  EXPECT_FALSE(prop.SetDocument(nullptr));
  ASSERT_TRUE(prop.SetDocument(mDocument));
  KXCreditsLayout* layout = prop.GetLayout();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetNumLines(), 1u);
  auto* unbound = new KXStructuredDocument();
  unbound->Retain();
  unbound->Load("credits.sdc");
  EXPECT_FALSE(prop.SetDocument(unbound));
  EXPECT_EQ(prop.GetDocument(), mDocument);
  EXPECT_EQ(prop.GetLayout(), layout);
  unbound->Release();
}

TEST_F(KXCreditsPropTest, ACursorJumpsToTheLineHoldingIt) {
  Lay(R"([{"blocks": [{"style": 0, "text": "A"}, {"style": 1, "names": ["A", "B", "C", "D", "E"], "label": " "},
      {"style": 0, "text": "B"}]}])", nullptr, false);
  KXCreditsProp& prop = Prop();
  ASSERT_TRUE(prop.SetDocument(mDocument));
  // The first update goes to section 0, block 0, where the credits begin.
  prop.OnUpdate(0.0f);
  EXPECT_TRUE(prop.IsReadyToDraw());
  EXPECT_EQ(prop.GetLayout()->GetScrollPosition(), 0.0);
  // No such block: the credits wait unseen where they are.
  prop.SetCursor(0, 7, 0);
  prop.OnUpdate(0.0f);
  EXPECT_FALSE(prop.IsReadyToDraw());
  // Names 0 to 2 are on line 1, 3 and 4 on line 2 (y 32).
  prop.SetCursor(0, 1, 4);
  prop.OnUpdate(0.0f);
  EXPECT_TRUE(prop.IsReadyToDraw());
  EXPECT_EQ(prop.GetLayout()->GetScrollPosition(), 32.0);
  EXPECT_FALSE(prop.IsDone());
  prop.GetLayout()->SetScroll(1000.0, 0.0f);
  prop.OnUpdate(0.0f);
  EXPECT_TRUE(prop.IsDone());
}

// The recorder outlives the context, whose end releases the line batches' buffers.
class KXCreditsDrawTest : public KXCreditsPropTest {
 protected:
  GLRecorder mGL;
};

// A batch of lines draws in one call, which the device labels with the prop's draw.
TEST_F(KXCreditsDrawTest, LineBatchesDrawInLabelledCalls) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->DetectGfxContext();
  Lay(R"([{"blocks": [{"style": 0, "text": "AB"}]}])", nullptr, false);
  KXCreditsProp& prop = Prop();
  ASSERT_TRUE(prop.SetDocument(mDocument));
  Complete(*prop.GetLayout());
  prop.SetMaterial(new RIRAMaterial());
  prop.OnUpdate(0.0f);
  prop.Draw(-1);
  EXPECT_EQ(mGL.Take("DrawElements").size(), 1u);
  EXPECT_STREQ(device->GetDrawLabel(), "KXCreditsProp::Draw");
  EXPECT_STREQ(device->GetDrawSubLabel(), "LineBatch");
}

}  // namespace
