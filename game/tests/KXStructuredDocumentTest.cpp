/*
 * Tests for structured documents: styles, sections and blocks of text, names and images, whose
 * fonts and images are bound from slots when the load is waited on. Load creates and retains a
 * document and can fill one font slot and one image slot first. It then loads the file and records
 * the wait's answer in mSynced. Tests check the decoded and bound data, the font size chosen per
 * screen height, and whole-load failure on a damaged header. They also check that a damaged
 * section loses only its own data, and that a document dropped mid-load causes no trouble.
 */
#include "GameDataTest.h"
#include "KXStructuredDocument.h"
#include "RIRAFont.h"
#include "RIRASim.h"
#include "RIRATexture.h"
#include "USThread.h"

#include <string>

namespace {

// Two styles and two sections. Section 0 is deferred and holds a text block and an image block;
// section 1 holds a name list joined by the label " & ".
const char* kCredits = R"({
  "styles": [{"name": "title", "width": 51, "align": 2, "advances": 0, "before": 0.5, "after": 2.0,
              "color": 4278190335, "font": 0, "sizes": [[0, 12], [720, 16], [1080, 20]]},
             {"name": "names", "font": 0, "sizes": [[800, 14]]}],
  "sections": [
    {"speed": 40.0, "deferred": 1, "before": 0.25,
     "blocks": [{"style": 0, "text": "Crew"}, {"style": 1, "image": 0}]},
    {"speed": 30.0, "blocks": [{"style": 1, "names": ["Ada", "Bo"], "label": " & ", "searchable": 0}]}]})";

class KXStructuredDocumentTest : public GameDataTest {
 protected:
  // With slots, one font and one image are in place before the wait.
  KXStructuredDocument* Load(const std::string& path, bool withSlots = true) {
    auto* document = new KXStructuredDocument();
    // Retained and recorded so TearDown can release it. The slots are filled before Load, so the
    // wait in Sync can bind style 0's font and image 0 from them.
    document->Retain();
    mDocuments.push_back(document);
    if (withSlots) {
      mFont = new RIRAFont();
      document->ReserveFonts(1);
      document->SetFont(0, mFont);
      mImage = new RIRATexture();
      document->ReserveImages(1);
      document->SetImage(0, mImage);
    }
    document->Load(path.c_str());
    // Sync answers whether the load finished and every referenced font and image was bound.
    mSynced = document->Sync();
    return document;
  }

  void TearDown() override {
    // Each document is released before the base teardown runs.
    for (KXStructuredDocument* document : mDocuments) document->Release();
    GameDataTest::TearDown();
  }

  std::vector<KXStructuredDocument*> mDocuments;
  RIRAFont* mFont = nullptr;
  RIRATexture* mImage = nullptr;
  bool mSynced = false;
};

TEST_F(KXStructuredDocumentTest, LoadsStylesSectionsAndBlocksAndBindsThem) {
  Generate("sdc", "credits.sdc", kCredits);
  KXStructuredDocument* document = Load("credits.sdc");
  ASSERT_TRUE(mSynced);
  const KXDocumentData& data = *document->GetDocumentData();
  ASSERT_EQ(data.mStyles.size(), 2u);
  const KXDocumentStyle& title = data.mStyles[0];
  EXPECT_EQ(title.mName, "title");
  EXPECT_FLOAT_EQ(title.mWidth, 0.2f);
  EXPECT_EQ(title.mAlignment, 2u);
  EXPECT_FALSE(title.mAdvances);
  EXPECT_EQ(title.mSpaceAfter, 2.0f);
  EXPECT_EQ(title.mColor.mR, 1.0f);
  EXPECT_EQ(title.mColor.mG, 0.0f);
  EXPECT_EQ(title.mColor.mA, 1.0f);
  // Style 0's font 0 is bound to the font placed in slot 0.
  EXPECT_EQ(title.mFont.Get(), mFont);

  ASSERT_EQ(data.mSectionInfo.size(), 2u);
  // A deferred section still has loaded data after the wait, as the next lines check.
  EXPECT_TRUE(data.mSectionInfo[0].mDeferred);
  const KXDocumentSection* first = document->GetLoadedSectionData(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->mScrollSpeed, 40.0f);
  EXPECT_EQ(first->mSpaceBefore, 0.25f);
  ASSERT_EQ(first->mBlocks.size(), 2u);
  EXPECT_EQ(first->mBlocks[0].mText, "Crew");
  // A block's style points at the document's own style entry, not at a copy.
  EXPECT_EQ(first->mBlocks[0].mStyle, &title);
  EXPECT_EQ(first->mBlocks[1].mType, KXDocumentBlock::TYPE_IMAGE);
  EXPECT_EQ(first->mBlocks[1].mImage.Get(), mImage);

  const KXDocumentSection* second = document->GetLoadedSectionData(1);
  ASSERT_NE(second, nullptr);
  const KXDocumentBlock& names = second->mBlocks[0];
  // The label becomes the block's text, and the names are read separately through GetName.
  EXPECT_EQ(names.mText, " & ");
  EXPECT_FALSE(names.mSearchable);
  ASSERT_EQ(names.GetNameCount(), 2u);
  EXPECT_STREQ(names.GetName(1), "Bo");
  // Index 2 is past the two sections, so the result is null.
  EXPECT_EQ(document->GetLoadedSectionData(2), nullptr);
}

TEST(KXDocumentStyleTest, FontSizeFollowsTheScreenHeight) {
  struct Case {
    std::vector<std::pair<uint16_t, uint16_t>> sizes;
    uint32_t height;
    uint16_t size;
  } cases[] = {
    {{{0, 12}, {720, 16}, {1080, 20}}, 500, 12},  {{{0, 12}, {720, 16}, {1080, 20}}, 720, 16},
    {{{0, 12}, {720, 16}, {1080, 20}}, 1079, 16}, {{{0, 12}, {720, 16}, {1080, 20}}, 1440, 20},
    {{{800, 14}}, 300, 14},                       {{{800, 14}}, 1200, 14},
    {{{1080, 20}, {720, 16}}, 600, 16},           {{{65535, 30}}, 600, 16},
  };
  // The size comes from the entry with the largest height threshold not above the screen height:
  // 1079 gives 16 and 1440 gives 20. When no threshold is reached, the lowest-threshold entry
  // applies: 300 gives 14, and the unsorted list gives 16 at 600.
  for (const Case& c : cases) {
    KXDocumentStyle style;
    style.mFontSizes = c.sizes;
    style.SelectFontSize(c.height);
    EXPECT_EQ(style.mFontSize, c.size) << c.height;
  }
}

TEST_F(KXStructuredDocumentTest, DamagedHeadersFailTheLoad) {
  struct Case {
    const char* name;
    const char* description;
    const char* options;
  } cases[] = {
    {"wrong tag", kCredits, "--tag 'ANM '"},
    {"header shorter than stated", kCredits, "--size-delta 1"},
    {"header cut", kCredits, "--drop-payload 20"},
    {"style without font sizes", R"({"styles": [{"name": "a", "sizes": []}]})", ""},
  };
  // A damaged header fails the whole load. The state is failed, the wait answers false and there
  // is no document data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Generate("sdc", "bad.sdc", c.description, c.options);
    KXStructuredDocument* document = Load("bad.sdc");
    EXPECT_EQ(document->GetState(), KXGameData::STATE_FAILED);
    EXPECT_FALSE(mSynced);
    EXPECT_EQ(document->GetDocumentData(), nullptr);
  }
}

// A damaged section loses its data; the document and its other sections stay usable.
TEST_F(KXStructuredDocumentTest, DamagedSectionsHaveNoData) {
  // A text block of 2048 bytes is enough to damage its section.
  std::string longText(2048, 'x');
  struct Case {
    const char* name;
    std::string section;
  } cases[] = {
    {"inflates to another size", R"({"size_delta": 3, "blocks": [{"text": "a"}]})"},
    {"unknown block type", R"({"blocks": [{"text": "a"}, {"type": 7}]})"},
    {"text of 2048 bytes", R"({"blocks": [{"text": ")" + longText + R"("}]})"},
    {"name offset past the names", R"({"blocks": [{"names": ["a", "b"], "offsets": [0, 9]}]})"},
    {"name without its terminator", R"({"blocks": [{"names": ["ab"], "raw_names": "ab"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Section 0 is always sound and section 1 is the damaged one, so only section 1's data should
    // be lost.
    Generate("sdc", "bad.sdc",
             R"({"styles": [{"sizes": [[0, 10]]}], "sections": [{"blocks": [{"text": "fine"}]}, )" + c.section + "]}");
    KXStructuredDocument* document = Load("bad.sdc");
    EXPECT_EQ(document->GetState(), KXGameData::STATE_LOADED);
    EXPECT_TRUE(mSynced);
    EXPECT_NE(document->GetLoadedSectionData(0), nullptr);
    EXPECT_EQ(document->GetLoadedSectionData(1), nullptr);
  }
}

TEST_F(KXStructuredDocumentTest, SectionCountsFromNoneToMoreThanAByte) {
  // A document with no styles and no sections still loads, and its wait succeeds.
  Generate("sdc", "empty.sdc", R"({"styles": []})");
  EXPECT_TRUE(Load("empty.sdc")->Sync());
  std::string sections;
  // 300 sections, more than a byte can count, must all be listed. The last one, index 299, must
  // have data.
  for (int i = 0; i < 300; ++i) sections += std::string(i ? ", " : "") + R"({"blocks": [{"text": "line"}]})";
  Generate("sdc", "long.sdc", R"({"styles": [{"sizes": [[0, 10]]}], "sections": [)" + sections + "]}");
  KXStructuredDocument* document = Load("long.sdc");
  ASSERT_TRUE(mSynced);
  EXPECT_EQ(document->GetDocumentData()->mSectionInfo.size(), 300u);
  EXPECT_NE(document->GetLoadedSectionData(299), nullptr);
}

// Without the slots its styles and images name, the wait answers false and binds nothing there.
TEST_F(KXStructuredDocumentTest, MissingSlotsFailTheWait) {
  Generate("sdc", "credits.sdc", kCredits);
  // Without slots the load itself succeeds, but the wait answers false and leaves the font and the
  // image unbound.
  KXStructuredDocument* document = Load("credits.sdc", false);
  EXPECT_EQ(document->GetState(), KXGameData::STATE_LOADED);
  EXPECT_FALSE(mSynced);
  EXPECT_EQ(document->GetDocumentData()->mStyles[0].mFont.Get(), nullptr);
  EXPECT_EQ(document->GetLoadedSectionData(0)->mBlocks[1].mImage.Get(), nullptr);
}

// A script may drop a document mid-load: its section tasks hold it until they are handed back.
TEST_F(KXStructuredDocumentTest, DocumentDroppedWhileLoadingGoesCleanly) {
  Generate("sdc", "credits.sdc", kCredits);
  // The first document is collected mid-load. The probe loads the same file and shows when the
  // loads have finished.
  Run(R"(
    local document = KXStructuredDocument.new()
    document:loadAsync('credits.sdc')
    probe = KXStructuredDocument.new()
    probe:loadAsync('credits.sdc')
    document = nil
    collectgarbage('collect'))");
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  // Polls at most 2000 times, publishing the IO thread's finished work between sleeps, until the
  // probe reports that it is loaded.
  for (int i = 0; i < 2000 && Eval("probe:isLoaded()") != "true"; ++i) {
    sim->GetIOThread().Publish();
    USThread::Sleep(true);
  }
  // The Lua slot numbers are one-based, where C++ used 0. Dropping the probe after its wait leaves
  // the section tasks as the last holders.
  Run("probe:reserveFonts(1) probe:setFont(1, RIRAFont.new()) probe:reserveImages(1) "
      "probe:setImage(1, RIRATexture.new()) synced = probe:sync() probe = nil collectgarbage('collect')");
  EXPECT_EQ(Eval("synced"), "true");
  // Publishes both threads' finished tasks, so the dropped documents are handed back and released.
  // The test only requires that these rounds complete.
  for (int i = 0; i < 50; ++i) {
    sim->GetIOThread().Publish();
    sim->GetTaskThread().Publish();
    USThread::Sleep(true);
  }
}

}  // namespace
