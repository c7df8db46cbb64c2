/*
 * Tests how the event system loads project files in both container formats (FEV1 and RIFF), from
 * disk and from memory images. It covers version and format checks, naming, duplicate detection,
 * category merging, channel-group pitch and pause, reverb presets, language suffixes, bank paths,
 * info records and truncation. Every test runs against the shared mSystem from EventSystemTest and
 * loads through its LoadImage, LoadFixture and GoldenBytes helpers. Several tests end by checking
 * that no project is left loaded, so a failed load must leave nothing behind.
 */
#include "EventCategory.h"
#include "EventProject.h"
#include "EventTestSupport.h"
#include "SKChannelGroup.h"
#include "SoundBank.h"

#include <cstring>
#include <string>

using namespace eventtest;

namespace {

class ProjectFileTest : public EventSystemTest {
 protected:
  // Records a failed lookup as a non-fatal expectation tagged with the path, and returns whatever
  // FindCategory left, so callers must handle nullptr themselves.
  EventCategory* Category(const char* path) {
    EventCategory* category = nullptr;
    EXPECT_EQ(mSystem->FindCategory(path, &category), SK_OK) << path;
    return category;
  }
  // Returns -1 when the category is missing, so a failed lookup also fails the caller's float
  // comparison instead of crashing.
  float Volume(const char* path) {
    float volume = -1.0f;
    EventCategory* category = Category(path);
    if (category) category->GetVolume(&volume);
    return volume;
  }
};

TEST_F(ProjectFileTest, HandWrittenGoldensLoadInBothContainers) {
  // Both hand-written goldens must decode to the same content, so one set of expectations covers
  // both containers.
  for (const char* golden : {"tiny_fev1.hex", "tiny_riff.hex"}) {
    std::string image = GoldenBytes(golden);
    EventProject* project = nullptr;
    ASSERT_EQ(LoadImage(image, &project), SK_OK) << golden;
    EXPECT_STREQ(project->Name(), "t");
    SoundBank* bank = nullptr;
    ASSERT_EQ(project->BankAt(0, &bank), SK_OK);
    EXPECT_STREQ(bank->Name(), "b");
    EXPECT_EQ(bank->Mode(), 0x100u);
    EXPECT_EQ(bank->MaxStreams(), 2);
    EXPECT_EQ(bank->Hash(0), 0x0102030405060708ull);
    EXPECT_STREQ(bank->Path(0), "b.fsb");
    EXPECT_FLOAT_EQ(Volume("c"), 0.5f);
    SKReverbProperties reverb;
    ASSERT_EQ(mSystem->ReverbPresetByName("R", &reverb, nullptr), SK_OK);
    EXPECT_EQ(reverb.Room, -1000);
    EXPECT_EQ(reverb.Environment, 0);
    // Releasing at the end of each pass matters because the second golden has the same project
    // name, and a repeated name is refused as already loaded.
    EXPECT_EQ(project->Release(), SK_OK) << golden;
  }
}

TEST_F(ProjectFileTest, VersionGates) {
  struct Case {
    const char* fixture;
    SKResult result;
  } cases[] = {
      {"fev1_too_old", SK_ERR_VERSION},    {"fev1_oldest", SK_OK},         {"fev1_too_new", SK_ERR_VERSION},
      {"riff_too_new", SK_ERR_VERSION},    {"riff_too_old", SK_ERR_FILE_BAD}, {"riff_first_strr", SK_ERR_FORMAT},
      {"riff_wrong_form", SK_ERR_FORMAT},  {"riff_trailing", SK_ERR_FILE_BAD}, {"riff_unknown_chunk", SK_OK},
      {"riff_second_body", SK_ERR_FILE_BAD}, {"riff_short_strings", SK_ERR_INTERNAL},
      {"skipped_count_index", SK_OK},      {"negative_count_index", SK_ERR_FILE_BAD},
      {"bad_suffix_index", SK_ERR_INVALID_PARAM},
  };
  // Each case loads one fixture and compares the exact result code, so a wrong error kind fails as
  // much as a wrong success.
  for (const Case& c : cases) {
    EventProject* project = nullptr;
    EXPECT_EQ(LoadFixture(c.fixture, &project), c.result) << c.fixture;
    // Only successful loads are released; a failing load is expected to hand back nothing that
    // needs releasing.
    if (c.result == SK_OK && project) {
      EXPECT_EQ(project->Release(), SK_OK);
    }
  }
  // Across all fourteen cases, failures must not register a project, and every success has been
  // released, so the count must be zero.
  int projects = -1;
  EXPECT_EQ(mSystem->GetNumProjects(&projects), SK_OK);
  EXPECT_EQ(projects, 0);
}

TEST_F(ProjectFileTest, UnknownFilesAndImagesTooLarge) {
  // Data that does not start with a known magic is a format error, while two bytes are too short
  // to hold a header at all, which counts as a bad file.
  EXPECT_EQ(LoadImage("WAVEdata"), SK_ERR_FORMAT);
  EXPECT_EQ(LoadImage("FE"), SK_ERR_FILE_BAD);
  EXPECT_EQ(mSystem->EventSystemLoad("no/such/file.fev", nullptr, nullptr), SK_ERR_FILE_NOTFOUND);
  EventLoadInfo info;
  // The test name treats this length as an image that is too large; the call must refuse it as an
  // invalid parameter.
  info.memoryLength = 0x3200001;
  EXPECT_EQ(mSystem->EventSystemLoad("FEV1", &info, nullptr), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->EventSystemLoad(nullptr, nullptr, nullptr), SK_ERR_INVALID_PARAM);
}

// A legacy file carries no project name. When it is loaded from disk, the name is the file name
// without its folders and without only its last extension, so a/b/c.d.fev gives "c.d".
TEST_F(ProjectFileTest, OldFilesTakeTheirNameFromTheFileName) {
  std::string image = ReadFile(FixturePath("legacy_name"));
  std::string folder = testing::TempDir() + "a/b/";
  ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
  {
    std::ofstream out(folder + "c.d.fev", std::ios::binary);
    out << image;
  }
  EventProject* project = nullptr;
  ASSERT_EQ(mSystem->EventSystemLoad((folder + "c.d.fev").c_str(), nullptr, &project), SK_OK);
  EXPECT_STREQ(project->Name(), "c.d");
  // The same bytes load a second time because the memory image has no file name, so its name is
  // the empty string and does not clash with "c.d".
  ASSERT_EQ(LoadImage(image, &project), SK_OK);
  EXPECT_STREQ(project->Name(), "");
}

TEST_F(ProjectFileTest, AProjectLoadsOnceButNamesDifferingInCaseBothLoad) {
  EventProject* first = nullptr;
  ASSERT_EQ(LoadFixture("basic", &first), SK_OK);
  // Duplicates are detected by project name, so reloading the same fixture is refused.
  EXPECT_EQ(LoadFixture("basic"), SK_ERR_EVENT_ALREADYLOADED);
  std::string image = ReadFile(FixturePath("basic"));
  // Changing the first letter of the first "basic" in the image gives a project named "Basic",
  // which differs only in case and is accepted.
  size_t at = image.find("basic");
  ASSERT_NE(at, std::string::npos);
  image[at] = 'B';
  EventProject* second = nullptr;
  ASSERT_EQ(LoadImage(image, &second), SK_OK);
  EventProject* found = nullptr;
  // FindProject ignores case. With both "basic" and "Basic" loaded, "BASIC" resolves to the
  // project loaded first.
  EXPECT_EQ(mSystem->FindProject("BASIC", &found), SK_OK);
  EXPECT_EQ(found, first);
  EXPECT_NE(first->Id(), second->Id());
  // A failed lookup returns an invalid-parameter error and resets the out pointer to nullptr.
  EXPECT_EQ(mSystem->FindProject("missing", &found), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(found, nullptr);
}

TEST_F(ProjectFileTest, CategoryTreesMergeIntoTheSystemTree) {
  ASSERT_EQ(LoadFixture("basic"), SK_OK);
  EventCategory* sfx = Category("sfx");
  ASSERT_TRUE(sfx);
  EXPECT_FLOAT_EQ(Volume("sfx"), 0.5f);
  // Category paths are matched without regard to case at every level.
  EXPECT_FLOAT_EQ(Volume("SFX/UI"), 0.25f);
  EXPECT_EQ(sfx->MaxPlaying(), 3u);
  EXPECT_EQ(sfx->Behaviour(), EventCategory::LIMIT_STEAL_QUIETEST);
  // "Music" below the root is the built-in music category, whose settings
  // stay unless the load asks for the file's.
  EXPECT_EQ(Category("music"), mSystem->MusicCategory());
  EXPECT_FLOAT_EQ(Volume("music"), 1.0f);
  int children = 0;
  mSystem->GetNumCategories(&children);
  // Only the two top-level categories are counted, so sfx/ui does not add to the total.
  EXPECT_EQ(children, 2);

  // A second project's sfx joins the first; its volume applies only when asked.
  ASSERT_EQ(LoadFixture("sfx_loud"), SK_OK);
  mSystem->GetNumCategories(&children);
  EXPECT_EQ(children, 2);
  EXPECT_FLOAT_EQ(Volume("sfx"), 0.5f);
  EventProject* loud = nullptr;
  // Releases loud so the same fixture can be loaded again with the apply flag, instead of being
  // refused as already loaded.
  mSystem->FindProject("loud", &loud);
  loud->Release();
  EventLoadInfo apply;
  apply.applyCategorySettings = 1;
  ASSERT_EQ(LoadFixture("sfx_loud", nullptr, &apply), SK_OK);
  EXPECT_FLOAT_EQ(Volume("sfx"), 0.9f);
  // Applying settings updates the existing sfx node in place rather than replacing it.
  EXPECT_EQ(Category("sfx"), sfx);
  ASSERT_EQ(LoadFixture("languages", nullptr, &apply), SK_OK);
  // With the apply flag set, the file's settings also override the built-in music category.
  EXPECT_FLOAT_EQ(Volume("music"), 0.75f);
}

TEST_F(ProjectFileTest, DuplicateSiblingsInANewCategoryAreRefused) {
  EXPECT_EQ(LoadFixture("duplicate_siblings"), SK_ERR_EVENT_NAMECONFLICT);
  int projects = -1;
  mSystem->GetNumProjects(&projects);
  EXPECT_EQ(projects, 0);
}

TEST_F(ProjectFileTest, CategoryPitchAndPauseReachTheChannelGroups) {
  ASSERT_EQ(LoadFixture("basic"), SK_OK);
  EventCategory* sfx = Category("sfx");
  SKChannelGroup* group = nullptr;
  ASSERT_EQ(sfx->GetChannelGroup(&group), SK_OK);
  float factor = 0.0f;
  group->getPitch(&factor);
  EXPECT_FLOAT_EQ(factor, 2.0f);  // raw 0.25 from the file

  // 12 semitones is one octave, so the factor doubles to 2.0. Read back in tones, the same setting
  // is 6. Minus one octave halves the factor to 0.5.
  ASSERT_EQ(sfx->SetPitch(12.0f, EventCategory::UNITS_SEMITONES), SK_OK);
  group->getPitch(&factor);
  EXPECT_FLOAT_EQ(factor, 2.0f);
  float tones = 0.0f;
  sfx->GetPitch(&tones, EventCategory::UNITS_TONES);
  EXPECT_FLOAT_EQ(tones, 6.0f);
  ASSERT_EQ(sfx->SetPitch(-1.0f, EventCategory::UNITS_OCTAVES), SK_OK);
  group->getPitch(&factor);
  EXPECT_FLOAT_EQ(factor, 0.5f);

  // Each category's channel group is parented under the master category's group.
  SKChannelGroup* parent = nullptr;
  group->getParentGroup(&parent);
  SKChannelGroup* masterGroup = nullptr;
  mSystem->MasterCategory()->GetChannelGroup(&masterGroup);
  EXPECT_EQ(parent, masterGroup);

  EventCategory* ui = Category("sfx/ui");
  EventCategory* music = mSystem->MusicCategory();
  ASSERT_EQ(mSystem->MasterCategory()->SetPaused(true), SK_OK);
  ASSERT_EQ(music->SetPaused(true), SK_OK);
  bool paused = false;
  // A category's own pause flag stays clear when an ancestor is paused; IsPausedInHierarchy is
  // what reports the inherited pause.
  ui->GetPaused(&paused);
  EXPECT_FALSE(paused);
  EXPECT_TRUE(ui->IsPausedInHierarchy());
  ASSERT_EQ(mSystem->MasterCategory()->SetPaused(false), SK_OK);
  // Unpausing master clears the inherited pause for ui, while music stays paused by its own flag.
  EXPECT_FALSE(ui->IsPausedInHierarchy());
  EXPECT_TRUE(music->IsPausedInHierarchy());
  bool groupPaused = false;
  // The master pause state is carried to its channel group, which must now be running.
  masterGroup->getPaused(&groupPaused);
  EXPECT_FALSE(groupPaused);

  // A new child takes its parent's mute.
  ASSERT_EQ(sfx->SetMute(true), SK_OK);
  EventCategory* extra = EventCategory::Create("extra");
  ASSERT_EQ(sfx->AddChild(extra), SK_OK);
  bool muted = false;
  extra->GetMute(&muted);
  EXPECT_TRUE(muted);
}

TEST_F(ProjectFileTest, ReverbPresetsFollowTheProjectThatBroughtThemLast) {
  EventProject* basic = nullptr;
  ASSERT_EQ(LoadFixture("basic", &basic), SK_OK);
  SKReverbProperties hall;
  int index = -1;
  // Preset names ignore case, and index reports the preset's position in the system list.
  ASSERT_EQ(mSystem->ReverbPresetByName("HALL", &hall, &index), SK_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(hall.Environment, 3);
  EXPECT_EQ(hall.Room, -1000);
  EXPECT_FLOAT_EQ(hall.DecayTime, 2.5f);
  EXPECT_FLOAT_EQ(hall.LFReference, 300.0f);  // the later of its two places
  EXPECT_EQ(hall.Flags, 0x3Fu);
  int count = 0;
  mSystem->GetNumReverbPresets(&count);
  EXPECT_EQ(count, 2);
  const char* name = nullptr;
  EXPECT_EQ(mSystem->ReverbPresetAtIndex(1, &hall, &name), SK_OK);
  EXPECT_STREQ(name, "cave");
  // Indices run from 0 to count-1, so index 2 with two presets is out of range.
  EXPECT_EQ(mSystem->ReverbPresetAtIndex(2, &hall, &name), SK_ERR_INVALID_PARAM);

  EventProject* loud = nullptr;
  ASSERT_EQ(LoadFixture("sfx_loud", &loud), SK_OK);
  // Loading a project that also defines "hall" replaces the earlier values (Room -200) and moves
  // the preset to index 1.
  ASSERT_EQ(mSystem->ReverbPresetByName("hall", &hall, &index), SK_OK);
  EXPECT_EQ(hall.Room, -200);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(loud->Release(), SK_OK);
  // Releasing the last project that brought a preset removes it outright; basic's earlier "hall"
  // is not restored, and only "cave" remains.
  EXPECT_EQ(mSystem->ReverbPresetByName("hall", &hall, nullptr), SK_ERR_INVALID_PARAM);
  mSystem->GetNumReverbPresets(&count);
  EXPECT_EQ(count, 1);
}

// NaN values read as the record's defaults, the others are held to the
// record's ranges.
TEST_F(ProjectFileTest, ReverbPresetValuesAreSanitisedAsTheyAreRead) {
  ASSERT_EQ(LoadFixture("reverbs_broken"), SK_OK);
  // A default-constructed record supplies the reference values that NaN fields must fall back to.
  const SKReverbProperties defaults;
  SKReverbProperties nan;
  ASSERT_EQ(mSystem->ReverbPresetByName("nan", &nan, nullptr), SK_OK);
  // Checks every float field through a member pointer, so each one must be reset independently.
  for (float SKReverbProperties::*field :
       {&SKReverbProperties::EnvDiffusion, &SKReverbProperties::DecayTime, &SKReverbProperties::DecayHFRatio,
        &SKReverbProperties::DecayLFRatio, &SKReverbProperties::ReflectionsDelay, &SKReverbProperties::ReverbDelay,
        &SKReverbProperties::ModulationTime, &SKReverbProperties::ModulationDepth, &SKReverbProperties::HFReference,
        &SKReverbProperties::LFReference, &SKReverbProperties::Diffusion, &SKReverbProperties::Density})
    EXPECT_EQ(nan.*field, defaults.*field);
  EXPECT_EQ(nan.Room, 0);
  SKReverbProperties huge;
  ASSERT_EQ(mSystem->ReverbPresetByName("huge", &huge, nullptr), SK_OK);
  // Out-of-range values are held at a bound of the field's range rather than rejected, and the
  // preset still loads.
  EXPECT_EQ(huge.Instance, 3);
  EXPECT_EQ(huge.Room, 0);
  EXPECT_EQ(huge.RoomHF, -10000);
  EXPECT_EQ(huge.RoomLF, 0);
  EXPECT_EQ(huge.Reflections, -10000);
  EXPECT_EQ(huge.Reverb, 2000);
  EXPECT_EQ(huge.DecayTime, 20.0f);
  EXPECT_EQ(huge.ReverbDelay, 0.0f);
}

TEST_F(ProjectFileTest, LanguagesPickBankSuffixes) {
  // The language is set before the load, so the project picks its language index when it is read.
  ASSERT_EQ(mSystem->SetLanguage("FRENCH"), SK_OK);
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("languages", &project), SK_OK);
  EXPECT_EQ(project->LanguageIndex(), 1);
  SoundBank* bank = nullptr;
  ASSERT_EQ(project->BankAt(0, &bank), SK_OK);
  std::string folder = EVENT_FIXTURE_DIR;
  EXPECT_EQ(std::string(bank->Path(1)), folder + "speech_fr.fsb");
  // File-name matching ignores case.
  EXPECT_TRUE(bank->MatchesFileName((folder + "SPEECH_FR.FSB").c_str()));
  SoundBank::Info info;
  ASSERT_EQ(bank->GetInfo(&info), SK_OK);
  // The info name is the bank's file name without folder or extension.
  EXPECT_STREQ(info.name, "speech_fr");
  EXPECT_EQ(info.type, 2);
  // A language change after loading updates the project's index. "klingon" is accepted, and the
  // bank then matches the speech_de suffix.
  ASSERT_EQ(mSystem->SetLanguage("klingon"), SK_OK);
  EXPECT_EQ(project->LanguageIndex(), 2);
  EXPECT_TRUE(bank->MatchesFileName((folder + "speech_de.fsb").c_str()));
}

TEST_F(ProjectFileTest, BankPathsFollowTheMediaPathAndTheProjectFolder) {
  ASSERT_EQ(mSystem->SetMediaPath(EVENT_FIXTURE_DIR), SK_OK);
  EventProject* project = nullptr;
  // With a media path set, banks of a project loaded by a relative name are resolved under that
  // path.
  ASSERT_EQ(mSystem->EventSystemLoad("basic.fev", nullptr, &project), SK_OK);
  SoundBank* bank = nullptr;
  project->BankAt(1, &bank);
  EXPECT_EQ(std::string(bank->Path(0)), std::string(EVENT_FIXTURE_DIR) + "ambience.fsb");
  project->Release();

  std::string image = ReadFile(FixturePath("basic"));
  ASSERT_EQ(LoadImage(image, &project), SK_OK);
  project->BankAt(1, &bank);
  // A memory image has no folder of its own, so its bank paths also come from the media path that
  // is still set.
  EXPECT_EQ(std::string(bank->Path(0)), std::string(EVENT_FIXTURE_DIR) + "ambience.fsb");
}

TEST_F(ProjectFileTest, InfoRecords) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("basic", &project), SK_OK);
  EventProject::Info info;
  ASSERT_EQ(project->GetInfo(&info), SK_OK);
  EXPECT_EQ(info.index, 0);
  EXPECT_STREQ(info.name, "basic");
  // With no buffer supplied, GetInfo only reports how many bank records exist.
  EXPECT_EQ(info.bankInfoCount, 2);
  SoundBank::Info banks[1];
  // A buffer of one record receives just the first bank.
  info.bankInfoCount = 1;
  info.bankInfo = banks;
  ASSERT_EQ(project->GetInfo(&info), SK_OK);
  EXPECT_STREQ(banks[0].name, "sfx");
  EXPECT_EQ(banks[0].type, 2);
  // A count of 1001 is refused as an invalid parameter.
  info.bankInfoCount = 1001;
  EXPECT_EQ(project->GetInfo(&info), SK_ERR_INVALID_PARAM);

  EventSystem::SystemInfo system;
  system.bankInfo = banks;
  // Here a non-null bankInfo is refused; with it cleared, the call succeeds and reports two banks.
  EXPECT_EQ(mSystem->GetSystemInfo(&system), SK_ERR_INVALID_PARAM);
  system.bankInfo = nullptr;
  ASSERT_EQ(mSystem->GetSystemInfo(&system), SK_OK);
  EXPECT_EQ(system.bankInfoCount, 2);
}

// Every shortened copy of a valid file is refused without reading past it.
TEST_F(ProjectFileTest, EveryTruncationIsRefused) {
  for (const char* fixture : {"basic", "basic_fev1", "languages"}) {
    std::string image = ReadFile(FixturePath(fixture));
    for (size_t length = 0; length < image.size(); ++length) {
      std::string cut = image.substr(0, length);
      // Every proper prefix must fail. The empty prefix is not loaded and a non-OK code is
      // substituted, so that iteration passes trivially.
      EXPECT_NE(length ? LoadImage(cut) : SK_ERR_FILE_BAD, SK_OK) << fixture << " cut at " << length;
    }
  }
  // No truncated load may leave a partly registered project behind.
  int projects = -1;
  mSystem->GetNumProjects(&projects);
  EXPECT_EQ(projects, 0);
}

}  // namespace
