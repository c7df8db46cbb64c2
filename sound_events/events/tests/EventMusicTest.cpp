// The composition readers, the repositories and their hash, conditions,
// sample selectors, the music system's settings and prompts, and the
// engine's counting, choices and timelines. What the music sounds like is
// measured in the capture tests (evsys_play_test.py).

#include "BucketHash.h"
#include "Composition.h"
#include "CompositionReader.h"
#include "EventProject.h"
#include "EventTestSupport.h"
#include "MusicCondition.h"
#include "MusicEngine.h"
#include "MusicSystem.h"
#include "ProjectFileReader.h"
#include "SKFile.h"
#include "SegmentPlayer.h"
#include "SoundBank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

using namespace eventtest;

namespace {

class MusicTest : public EventSystemTest {
 protected:
  // Registry reads a single shared instance; tests expect it to be nullptr whenever no composition
  // is loaded.
  MusicSystem* Music() { return mSystem->Music(); }
  CompositionRegistry* Registry() { return CompositionRegistry::Instance(); }
  // An ASSERT in this void helper ends only the helper, so a failed update stops the remaining
  // updates but not the calling test.
  void Updates(int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  }
};

TEST_F(MusicTest, BrokenCompositionsAreRefusedWithTheirCodes) {
  const struct {
    const char* fixture;
    SKResult result;
  } cases[] = {
    {"music_wrong_header_tag", SK_ERR_INTERNAL},       // "thmx" where "thmh" belongs
    {"music_wrong_record_tag", SK_ERR_INTERNAL},       // "sgmx" where "sgmd" belongs
    {"music_bad_condition", SK_ERR_INTERNAL},          // a condition of an unknown kind
    {"music_long_sample_name", SK_ERR_MEMORY},         // a bank name of 1025 bytes
    {"music_absent_bank", SK_ERR_INVALID_PARAM},       // the bank lookup's own answer
    {"music_bad_selection", SK_ERR_FILE_BAD},          // selection mode 7
    {"music_count_past_chunk", SK_ERR_FILE_BAD},       // three themes claimed, one written
    {"music_names_past_block", SK_ERR_FILE_BAD},       // a name block longer than its chunk
    {"music_negative_subsound", SK_ERR_INTERNAL},      // subsound 0xFFFFFFFF
  };
  // After each refused load, no music state may remain, so every case starts with no music loaded.
  for (const auto& c : cases) {
    EXPECT_EQ(LoadFixture(c.fixture), c.result) << c.fixture;
    EXPECT_FALSE(mSystem->MusicLoaded()) << c.fixture;
    EXPECT_FALSE(Music()->IsBuilt()) << c.fixture;
    EXPECT_EQ(Registry(), nullptr) << c.fixture;
  }
}

TEST_F(MusicTest, SampleFileMapsAreCheckedWhenTheGameSuppliesSamples) {
  // The system is released and created again because the flag that makes the game supply samples
  // is given only at init; mSystem is set from the new handle so later calls use the new system.
  ASSERT_EQ(mSystem->EventSystemRelease(), SK_OK);
  mHandle = nullptr;
  ASSERT_EQ(EventSystemCreate(&mHandle), SK_OK);
  mSystem = EventSystem::FromHandle(mHandle);
  mSystem->LowLevelSystem()->setOutput(SK_OUTPUT_NRT);
  ASSERT_EQ(mSystem->EventSystemInit(32, 0, nullptr, ES_INIT_GAME_SUPPLIES_WAVES), SK_OK);
  // Both sample maps are refused with SK_ERR_FILE_BAD; as the test name says, the maps are checked
  // when the game supplies samples.
  EXPECT_EQ(LoadFixture("music_sample_map_absent_segment"), SK_ERR_FILE_BAD);
  EXPECT_EQ(LoadFixture("music_sample_map_string_past"), SK_ERR_FILE_BAD);
}

TEST_F(MusicTest, OnlyOneProjectCarriesMusic) {
  EventProject* first = nullptr;
  ASSERT_EQ(LoadFixture("music_swapped", &first), SK_OK);  // version 0x2F0000: tags stored reversed
  EXPECT_TRUE(first->HasMusic());
  // Cue 1 comes from this project; cue 2 is not in it.
  EXPECT_TRUE(Registry()->ExistingCues()->Exists(1));
  EXPECT_FALSE(Registry()->ExistingCues()->Exists(2));
  // While the first project holds music, a second music project is refused, and so is a project
  // with only an unknown chunk; cue 1 still existing shows neither refused load disturbed the
  // first project's repositories.
  EXPECT_EQ(LoadFixture("music_second"), SK_ERR_UNSUPPORTED);
  EXPECT_EQ(LoadFixture("music_settings_only"), SK_ERR_UNSUPPORTED);  // an unknown non-empty chunk
  EXPECT_TRUE(Registry()->ExistingCues()->Exists(1));
  // Releasing the first project takes the music down with it, after which the project refused
  // before loads.
  ASSERT_EQ(first->Release(), SK_OK);
  EXPECT_FALSE(mSystem->MusicLoaded());
  EXPECT_FALSE(Music()->IsBuilt());
  EXPECT_EQ(Registry(), nullptr);
  EventProject* second = nullptr;
  ASSERT_EQ(LoadFixture("music_second", &second), SK_OK);
  EXPECT_TRUE(second->HasMusic());
  EXPECT_TRUE(Music()->IsBuilt());
}

TEST_F(MusicTest, FilesWithoutUsableMusicLoadWithoutIt) {
  EventProject* project = nullptr;
  // An old file with tags in reading order names no chunk the reader knows.
  ASSERT_EQ(LoadFixture("music_old_forward", &project), SK_OK);
  EXPECT_FALSE(project->HasMusic());
  ASSERT_EQ(project->Release(), SK_OK);
  // A composition with no content also loads, leaving no registry and no built music.
  ASSERT_EQ(LoadFixture("music_empty_comp", &project), SK_OK);
  EXPECT_FALSE(project->HasMusic());
  EXPECT_EQ(Registry(), nullptr);
  EXPECT_FALSE(Music()->IsBuilt());
}

TEST_F(MusicTest, VersionGatedFieldsTakeTheirDefaults) {
  ASSERT_EQ(LoadFixture("music_old"), SK_OK);  // 0x320000
  const MusicTheme* theme = Registry()->Themes()->Find(1);
  ASSERT_NE(theme, nullptr);
  // Fields that version 0x320000 does not write take their defaults: a crossfade of 2000 ms,
  // SYNC_END for links, timeline 0 and no entry condition.
  EXPECT_EQ(theme->crossfadeMs, 2000u);
  EXPECT_EQ(Registry()->Links()->Find(1)->sync, uint32_t{MusicLink::SYNC_END});
  const MusicSegment* segment = Registry()->Segments()->Find(1);
  ASSERT_EQ(segment->samples.count, 1u);  // the old sample reference
  EXPECT_STREQ(segment->samples.samples[0].bank->Name(), "score");
  EXPECT_EQ(segment->timelineId, 0u);
  EXPECT_EQ(theme->entryConditions[0].Get(), nullptr);
}

TEST_F(MusicTest, TheCompositionIsReadIntoItsRepositories) {
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  EXPECT_TRUE(Music()->IsBuilt());
  const MusicTheme* crossfade = Registry()->Themes()->Find(20);
  ASSERT_NE(crossfade, nullptr);
  EXPECT_EQ(crossfade->transitionType, MusicTheme::TRANSITION_CROSSFADE);
  EXPECT_EQ(crossfade->crossfadeMs, 500u);
  // An unknown cue gives theme 0.
  EXPECT_EQ(Registry()->Scenes()->Find(1)->ThemeForCue(2), 20u);
  EXPECT_EQ(Registry()->Scenes()->Find(1)->ThemeForCue(99), 0u);
  const MusicSegment* segment = Registry()->Segments()->Find(101);
  EXPECT_EQ(segment->samples.samples[0].subsound, 1);
  EXPECT_FLOAT_EQ(segment->tempo, 120.0f);
  uint32_t links[4];
  // count is the buffer's capacity on the way in and the number of links found on the way out.
  int count = 4;
  ASSERT_EQ(Registry()->Links()->LinksOfSegment(100, links, &count), SK_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(Registry()->Links()->Find(links[0])->target, 101u);
  // With a capacity of 0, one link does not fit.
  count = 0;
  EXPECT_EQ(Registry()->Links()->LinksOfSegment(100, links, &count), SK_ERR_INTERNAL);  // buffer too small
  // Cue id 0 is its own empty slot in the cue hash, so it is never found.
  EXPECT_FALSE(Registry()->ExistingCues()->Exists(0));
  EXPECT_TRUE(Registry()->ExistingCues()->Exists(5));
}

TEST(BucketHashTest, SizesCollisionsAndFullTables) {
  const struct {
    uint32_t count, slots;
  } sizes[] = {{7, 10}, {1, 1}, {3, 4}, {0, 0}};
  for (const auto& s : sizes) {
    BucketHash hash;
    ASSERT_EQ(hash.Init(s.count, BucketHash::CompareFirstWord, BucketHash::HashFirstWord), SK_OK);
    // The sizes seen are 7 entries to 10 slots, 1 to 1, 3 to 4, and 0 to 0.
    EXPECT_EQ(hash.Size(), s.slots) << s.count;
  }
  BucketHash hash;
  ASSERT_EQ(hash.Init(7, BucketHash::CompareFirstWord, BucketHash::HashFirstWord), SK_OK);
  uint32_t a[] = {3}, b[] = {13}, c[] = {9};
  ASSERT_EQ(hash.Insert(a, a), SK_OK);
  ASSERT_EQ(hash.Insert(b, b), SK_OK);
  EXPECT_EQ(hash.Find(a), a);
  EXPECT_EQ(hash.Find(b), b);
  // b lands in slot 4 after colliding with a, so a lookup has to go on past the slot it starts at
  // to find it.
  EXPECT_EQ(hash.SlotOf(b), 4);  // collides with 3 and takes the following slot
  uint32_t absent = 23;
  EXPECT_EQ(hash.Find(&absent), nullptr);
  // A one-slot table is full after one insert, and the second insert is refused.
  BucketHash one;
  ASSERT_EQ(one.Init(1, BucketHash::CompareFirstWord, BucketHash::HashFirstWord), SK_OK);
  ASSERT_EQ(one.Insert(c, c), SK_OK);
  EXPECT_EQ(one.Insert(a, a), SK_ERR_INTERNAL);
  // A hash that was never initialised refuses inserts and finds nothing.
  BucketHash none;
  EXPECT_EQ(none.Insert(a, a), SK_ERR_INTERNAL);
  EXPECT_EQ(none.Find(a), nullptr);
}

// A fixed context for evaluating conditions: it reports the theme stored in it, and exactly one
// cue, activeCue, as active.
class FixedContext : public MusicContext {
 public:
  uint32_t theme = 0;
  uint32_t activeCue = 0;
  uint32_t CurrentTheme() override { return theme; }
  bool CueActive(uint32_t cue) override { return cue == activeCue; }
};

TEST_F(MusicTest, ConditionOperatorsAndNegation) {
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  const struct {
    int op;
    float a, b, v;
    bool negate, expected;
  } cases[] = {
    {0, 0.5f, 0, 0.500005f, false, true},  {0, 0.5f, 0, 0.50002f, false, false},
    {1, 0.5f, 0, 0.5f, false, false},      {1, 0.5f, 0, 0.5f, true, true},
    {2, 0.5f, 0, 0.5f, false, true},       {3, 0.5f, 0, 0.4f, false, true},
    {4, 0.5f, 0, 0.5f, false, true},       {4, 0.5f, 0, 0.6f, false, false},
    {5, 0.0f, 1, 0.0f, false, false},      {5, 0.0f, 1, 1.0f, false, false},
    {5, 0.0f, 1, 0.5f, false, true},       {6, 0.0f, 1, 0.0f, false, true},
    {6, 0.0f, 1, 1.0f, false, true},       {6, 0.0f, 1, 1.5f, true, true},
    {7, 0.0f, 1, 0.5f, false, false},      {0, 0.5f, 0, std::nanf(""), false, false},
  };
  // Each case writes v to parameter 1, the parameter the condition reads through its third
  // argument.
  FixedContext context;
  for (const auto& c : cases) {
    ParameterCondition condition(c.a, c.b, 1, c.op, c.negate);
    ASSERT_EQ(Music()->SetParameterValue(1, c.v), SK_OK);
    // result starts as the opposite of the expected value, so an Evaluate that wrote nothing would
    // fail the check.
    bool result = !c.expected;
    ASSERT_EQ(condition.Evaluate(context, &result), SK_OK);
    // The cases show op 0 equal within a small tolerance (0.500005 passes and 0.50002 does not,
    // with NaN never equal), op 5 true strictly between a and b, op 6 with both ends included,
    // negation inverting the answer, and op 7 false.
    EXPECT_EQ(result, c.expected) << "op " << c.op << " v " << c.v << " negate " << c.negate;
  }
  // Parameter 99 does not exist in the composition, so evaluating it fails.
  ParameterCondition absent(0, 0, 99, 0, false);
  bool result;
  EXPECT_EQ(absent.Evaluate(context, &result), SK_ERR_INTERNAL);
}

TEST(MusicConditionTest, MusicStateAndConstants) {
  FixedContext context;
  context.activeCue = 4;
  const struct {
    int mode;
    uint32_t theme, currentTheme;
    bool expected;
  } cases[] = {{0, 7, 7, true}, {0, 7, 8, false}, {1, 0, 0, true}, {2, 0, 0, true}, {2, 0, 3, false}, {3, 0, 0, false}};
  for (const auto& c : cases) {
    MusicStateCondition condition(c.mode, c.theme, 4);
    context.theme = c.currentTheme;
    bool result = !c.expected;
    ASSERT_EQ(condition.Evaluate(context, &result), SK_OK);
    EXPECT_EQ(result, c.expected) << c.mode << " " << c.currentTheme;
  }
  MusicStateCondition inactiveCue(1, 0, 5);
  bool result = true;
  // The return value is not checked; result starts as true, so only a written false passes.
  inactiveCue.Evaluate(context, &result);
  EXPECT_FALSE(result);
}

// A "cond" chunk read from bytes (tags in reading order, version 0x450000).
SKResult ReadCondition(const std::string& body, ConditionHolder& holder) {
  // The chunk is built as a 4-byte size that counts itself and the tag (body + 8), then "cond",
  // then the body, in the machine's byte order.
  std::string bytes;
  auto u32 = [&bytes](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  u32(static_cast<uint32_t>(body.size() + 8));
  bytes += "cond" + body;
  SKFile* file = nullptr;
  SKFile::OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &file);
  ProjectFileReader reader(file, static_cast<uint32_t>(bytes.size()));
  MusicChunk cond;
  SKResult result = ReadMusicChunkHeader(reader, 0x450000, &cond);
  // The condition is read only if the header was read, and the file is closed either way.
  if (result == SK_OK) result = ReadMusicCondition(holder, reader, cond.size, 0x450000);
  SKFile::Close(file);
  return result;
}

// Nested chunks take the same layout; the tag must be four characters, hence "cc  " padded with
// spaces.
std::string Chunk(const char* tag, const std::string& body) {
  uint32_t size = static_cast<uint32_t>(body.size() + 8);
  return std::string(reinterpret_cast<const char*>(&size), 4) + tag + body;
}

TEST(MusicConditionTest, ReadConditionsCompareByTheirFields) {
  const std::string parameter = Chunk("cprm", std::string("\x02\x01\x07\0\0\0\0\0\0\x3f\0\0\x80\x3f", 14));
  ConditionHolder first, second, zero, two, one, none;
  // The same 14-byte body is read into two holders, which must compare equal though they are
  // separate objects.
  ASSERT_EQ(ReadCondition(parameter, first), SK_OK);
  ASSERT_EQ(ReadCondition(parameter, second), SK_OK);
  EXPECT_TRUE(first.Get()->Equals(*second.Get()));
  EXPECT_EQ(first.Get()->RefCount(), 1);  // the holder keeps the only reference
  // Of the one-byte "cc  " bodies, 0 and 2 compare equal and 1 does not; the 1 also differs from
  // the parameter condition and evaluates true.
  ASSERT_EQ(ReadCondition(Chunk("cc  ", std::string("\0", 1)), zero), SK_OK);
  ASSERT_EQ(ReadCondition(Chunk("cc  ", "\x02"), two), SK_OK);
  ASSERT_EQ(ReadCondition(Chunk("cc  ", "\x01"), one), SK_OK);
  EXPECT_TRUE(zero.Get()->Equals(*two.Get()));
  EXPECT_FALSE(zero.Get()->Equals(*one.Get()));
  EXPECT_FALSE(one.Get()->Equals(*first.Get()));
  FixedContext context;
  bool result = false;
  ASSERT_EQ(one.Evaluate(context, &result), SK_OK);
  EXPECT_TRUE(result);
  ASSERT_EQ(ReadCondition("", none), SK_OK);  // an empty "cond": always true
  EXPECT_EQ(none.Get(), nullptr);
  result = false;
  ASSERT_EQ(none.Evaluate(context, &result), SK_OK);
  EXPECT_TRUE(result);
  // A one-byte "cprm" body is too short for its fields and is refused.
  EXPECT_EQ(ReadCondition(Chunk("cprm", "\x01"), none), SK_ERR_FILE_BAD);  // fields past the chunk
  MusicCondition* clone = first.Get()->Clone();
  EXPECT_TRUE(clone->Equals(*first.Get()));
  // The count is 1 after the caller's own release, so the holder's Set took a reference of its
  // own.
  second.Set(clone);
  clone->Release();
  EXPECT_EQ(clone->RefCount(), 1);
}

void Describe(SampleContainer& samples, int mode, uint32_t count) {
  samples.mode = mode;
  samples.count = count;
  // Sample refs are allocated zeroed, and a shared selector is made only for modes from
  // SHARED_SEQUENTIAL on; Free gives both back.
  samples.samples = static_cast<SampleRef*>(SKCalloc(sizeof(SampleRef) * count));
  if (mode >= SampleSelector::SHARED_SEQUENTIAL) samples.shared = SampleSelector::Create(mode, count, true);
}

// The indices a container hands out over a run of plays; `between` plays
// another segment before each one.
std::vector<int> Plays(SampleContainer& samples, int count, bool between) {
  std::vector<int> indices;
  SampleSelector* previous = nullptr;
  for (int i = 0; i < count; ++i) {
    SampleSelector* selector = nullptr;
    // Without between, the previous selector is passed in so it can carry on; with it, each play
    // starts without one.
    EXPECT_EQ(samples.Select(between ? nullptr : previous, &selector), SK_OK);
    indices.push_back(selector->Current());
    // Each previous selector is released only after the next has been chosen from it, and the last
    // one after the loop.
    if (previous) previous->Release();
    previous = selector;
  }
  if (previous) previous->Release();
  return indices;
}

TEST(SampleSelectorTest, SelectionModes) {
  const struct {
    int mode;
    bool between;
    std::vector<int> expected;
  } cases[] = {
    {SampleSelector::SEQUENTIAL, false, {0, 1, 2, 0}},
    {SampleSelector::SEQUENTIAL, true, {0, 0, 0}},  // a new selector after another segment
    {SampleSelector::SHARED_SEQUENTIAL, true, {0, 1, 2, 0}},
    {SampleSelector::SHARED_SEQUENTIAL, false, {0, 1, 2, 0}},
  };
  for (const auto& c : cases) {
    SampleContainer samples;
    Describe(samples, c.mode, 3);
    EXPECT_EQ(Plays(samples, static_cast<int>(c.expected.size()), c.between), c.expected) << c.mode;
    if (samples.shared) {
      // Restart sends the shared selector back to index 0.
      samples.shared->Restart();
      EXPECT_EQ(Plays(samples, 1, true), std::vector<int>{0});
    }
    samples.Free();
  }
  for (int mode : {SampleSelector::RANDOM_NO_REPEAT, SampleSelector::SHARED_RANDOM_NO_REPEAT}) {
    SampleContainer samples;
    Describe(samples, mode, 2);
    std::vector<int> run = Plays(samples, 8, false);
    // With two samples, no-repeat means each play differs from the one before, so the run
    // alternates.
    for (size_t i = 1; i < run.size(); ++i) EXPECT_NE(run[i], run[i - 1]) << mode;
    samples.Free();
  }
  SampleContainer shuffled;
  Describe(shuffled, SampleSelector::SHUFFLE, 5);
  std::vector<int> run = Plays(shuffled, 10, false);
  shuffled.Free();
  // Each block of five shuffled plays holds every index 0 to 4 once.
  for (int round = 0; round < 2; ++round) {
    std::vector<int> seen(run.begin() + 5 * round, run.begin() + 5 * round + 5);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  }
  for (int k = 0; k < 5; ++k) EXPECT_NE(run[k], k);  // no entry stays in place
  SampleSelector* empty = SampleSelector::Create(SampleSelector::SEQUENTIAL, 0, false);
  // A selector over no samples reports -1.
  EXPECT_EQ(empty->Current(), -1);
  empty->Release();
}

TEST_F(MusicTest, WithoutMusicDataOperationsSayNotInitialised) {
  // The pointer starts as 1 so the check below proves PrepareCue wrote nullptr.
  MusicPrompt* prompt = reinterpret_cast<MusicPrompt*>(1);
  EXPECT_EQ(Music()->PrepareCue(1, &prompt), SK_ERR_MUSIC_UNINITIALIZED);
  EXPECT_EQ(prompt, nullptr);
  MusicIterator iterator;
  EXPECT_EQ(Music()->GetCues(&iterator, nullptr), SK_ERR_MUSIC_UNINITIALIZED);
  // SetVolume only changes settings, so it succeeds with no music data.
  EXPECT_EQ(Music()->SetVolume(0.5f), SK_OK);
  EXPECT_EQ(Music()->PromptCue(1), SK_ERR_MUSIC_UNINITIALIZED);
}

TEST_F(MusicTest, SettingsKeepVolumeAndReverbAsOffsets) {
  MusicSettings settings;
  settings.SetVolume(0.0005f);
  // Volume is kept as an offset in hundredths of a decibel: 0.0005 stops at -10000, and 0.5 gives
  // -602, since 20 log10 0.5 is about -6.02 dB.
  EXPECT_EQ(settings.DirectOffset(), -10000);
  settings.SetVolume(0.5f);
  EXPECT_EQ(settings.DirectOffset(), -602);
  EXPECT_EQ(settings.RoomOffset(), -602);
  settings.SetReverbLevel(0.5f);
  // A reverb level of 0.5 adds its own -602 to the room offset: -602 + -602 = -1204.
  EXPECT_EQ(settings.RoomOffset(), -1204);
  SKReverbChannelProperties set{-100, -200, 0x20, nullptr};
  ASSERT_EQ(settings.SetReverbProperties(&set), SK_OK);
  for (int i = 0; i < MusicSettings::kBlocks; ++i) {
    // The set direct value of -100 is added to every block, -602 - 100 = -702, while the room
    // value of -200 goes only to block 1, the one flag 0x20 selects: -1204 - 200 = -1404.
    EXPECT_EQ(settings.Block(i).Direct, -702) << i;
    EXPECT_EQ(settings.Block(i).Room, i == 1 ? -1404 : -1204) << i;
  }
  SKReverbChannelProperties got{0, 0, 0, nullptr};
  // Reading gives back the values as set, without the offsets: -100 direct and room 0 for block 0,
  // and room -200 for the block flag 0x20 selects.
  ASSERT_EQ(settings.GetReverbProperties(&got), SK_OK);  // flags 0: block 0
  EXPECT_EQ(got.Direct, -100);
  EXPECT_EQ(got.Room, 0);
  got.Flags = 0x20;
  ASSERT_EQ(settings.GetReverbProperties(&got), SK_OK);
  EXPECT_EQ(got.Room, -200);
  EXPECT_EQ(got.Flags, 0x20u);
}

TEST_F(MusicTest, PromptsCountTheirCueOnce) {
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  MusicPrompt* prompt = nullptr;
  EXPECT_EQ(Music()->PrepareCue(99, &prompt), SK_ERR_MUSIC_NOTFOUND);
  EXPECT_EQ(prompt, nullptr);
  ASSERT_EQ(Music()->PrepareCue(1, &prompt), SK_OK);
  MusicEngine* engine = Music()->Engine();
  ASSERT_EQ(prompt->Begin(), SK_OK);
  // A second Begin does not count the cue again: one theme is on the stack.
  ASSERT_EQ(prompt->Begin(), SK_OK);
  EXPECT_TRUE(engine->CueActive(1));
  EXPECT_EQ(engine->Stack().CurrentTheme(), 10u);
  EXPECT_EQ(engine->Stack().Count(), 1);
  ASSERT_EQ(prompt->End(), SK_OK);
  EXPECT_FALSE(engine->CueActive(1));
  // The cue is inactive after the first End, and the stack is empty after the second.
  ASSERT_EQ(prompt->End(), SK_OK);
  EXPECT_EQ(engine->Stack().Count(), 0);
  // Released while begun, a prompt leaves its theme and its cue count behind.
  ASSERT_EQ(prompt->Begin(), SK_OK);
  ASSERT_EQ(prompt->Release(), SK_OK);
  EXPECT_TRUE(engine->CueActive(1));
  EXPECT_EQ(engine->Stack().CurrentTheme(), 10u);
  // value starts at 1.0, so the check proves a failed lookup writes 0.
  float value = 1.0f;
  EXPECT_EQ(Music()->GetParameterValue(9, &value), SK_ERR_MUSIC_NOTFOUND);
  EXPECT_EQ(value, 0.0f);
  ASSERT_EQ(Music()->SetParameterValue(2, 7.5f), SK_OK);  // not clamped
  ASSERT_EQ(Music()->GetParameterValue(2, &value), SK_OK);
  EXPECT_EQ(value, 7.5f);
}

TEST_F(MusicTest, MemoryInfoCountsTheMusicOnce) {
  unsigned int used = 0;
  // Before any music is loaded, memory info is refused.
  EXPECT_EQ(Music()->GetMemoryInfo(0, ES_MEM_MUSIC, &used, nullptr), SK_ERR_MUSIC_UNINITIALIZED);
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  ASSERT_EQ(Music()->GetMemoryInfo(0, ES_MEM_MUSIC, &used, nullptr), SK_OK);
  unsigned int loaded = used;
  EXPECT_GT(loaded, sizeof(MusicSystem) + sizeof(MusicEngine));
  ASSERT_EQ(Music()->GetMemoryInfo(0, ES_MEM_MUSIC, &used, nullptr), SK_OK);
  // The second query gives the same figure, so a report does not add to what the first counted.
  EXPECT_EQ(used, loaded);  // a second query counts the same
  ASSERT_EQ(Music()->GetMemoryInfo(0, ES_MEM_EVENT, &used, nullptr), SK_OK);
  // Music memory is not reported under ES_MEM_EVENT.
  EXPECT_EQ(used, 0u);
  ASSERT_EQ(mSystem->GetMemoryInfo(0, ES_MEM_MUSIC, &used, nullptr), SK_OK);  // the system's report holds it too
  EXPECT_EQ(used, loaded);
  MusicPrompt* prompt = nullptr;
  ASSERT_EQ(Music()->PrepareCue(1, &prompt), SK_OK);
  ASSERT_EQ(prompt->Begin(), SK_OK);
  Updates(5);  // the players now hold instances
  ASSERT_EQ(Music()->GetMemoryInfo(0, ES_MEM_MUSIC, &used, nullptr), SK_OK);
  // After the cue has played, the players' instances add to the figure, and a prompt reports only
  // its own size.
  EXPECT_GT(used, loaded);
  ASSERT_EQ(prompt->GetMemoryInfo(0, ES_MEM_MUSIC, &used, nullptr), SK_OK);
  EXPECT_EQ(used, sizeof(MusicPrompt));
  prompt->Release();
}

TEST_F(MusicTest, CueIterationFollowsTheFilterExactly) {
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  MusicIterator iterator;
  std::vector<uint32_t> ids;
  // The filter matches exactly: "calm" finds cues 1 and 5, and "Calm" finds none.
  ASSERT_EQ(Music()->GetCues(&iterator, "calm"), SK_OK);
  // iterator.entity becomes null at the end, and one more GetNextCue is refused.
  while (iterator.entity) {
    ids.push_back(iterator.entity->id);
    ASSERT_EQ(Music()->GetNextCue(&iterator), SK_OK);
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(Music()->GetNextCue(&iterator), SK_ERR_INVALID_PARAM);  // past the end
  ASSERT_EQ(Music()->GetCues(&iterator, "Calm"), SK_OK);
  EXPECT_EQ(iterator.entity, nullptr);
  // A null filter lists every parameter; the first one is "intensity".
  ASSERT_EQ(Music()->GetParameters(&iterator, nullptr), SK_OK);
  ASSERT_NE(iterator.entity, nullptr);
  EXPECT_STREQ(iterator.entity->name, "intensity");
}

class NamelessMusicTest : public MusicTest {
 protected:
  // The flag is set in the constructor so it is in place before SetUp initialises the system.
  NamelessMusicTest() { mInitFlags = ES_INIT_NO_NAMES; }
};

TEST_F(NamelessMusicTest, WithoutNamesIterationFindsNothingButIdsWork) {
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  MusicIterator iterator;
  // Without names, iteration finds no cues and no parameters, while cues and parameters given by
  // id still work.
  ASSERT_EQ(Music()->GetCues(&iterator, nullptr), SK_OK);
  EXPECT_EQ(iterator.entity, nullptr);
  ASSERT_EQ(Music()->GetParameters(&iterator, nullptr), SK_OK);
  EXPECT_EQ(iterator.entity, nullptr);
  MusicPrompt* prompt = nullptr;
  EXPECT_EQ(Music()->PrepareCue(99, &prompt), SK_ERR_MUSIC_NOTFOUND);
  ASSERT_EQ(Music()->PrepareCue(2, &prompt), SK_OK);
  prompt->Release();
  EXPECT_EQ(Music()->SetParameterValue(1, 0.25f), SK_OK);
}

TEST(MusicQuantiseTest, BarsAndBeatsOfTheMetre) {
  // At 120 beats a minute and 44100 samples a second, a quarter-note beat is 22050 samples and a
  // 4/4 bar is 88200.
  BeatClock clock;
  clock.beatsPerBar = 4;
  clock.beatUnit = 4;
  clock.tempo = 120.0f;
  clock.sampleRate = 44100;
  clock.start = 1000;
  clock.syncMask = 0x55;  // every quarter note
  const struct {
    uint64_t position;
    uint32_t kinds;
    uint64_t expected;
    uint32_t reported;
  } cases[] = {
    {1000, MUSIC_SYNC_BAR, 1000, MUSIC_SYNC_BAR},
    {1001, MUSIC_SYNC_BAR, 89200, MUSIC_SYNC_BAR},  // bars of 88200 samples
    {1001, MUSIC_SYNC_BEAT, 23050, MUSIC_SYNC_BEAT},  // beats of 22050
    {23051, MUSIC_SYNC_BEAT | MUSIC_SYNC_BAR, 45100, MUSIC_SYNC_BEAT},
    {67151, MUSIC_SYNC_BEAT | MUSIC_SYNC_BAR, 89200, MUSIC_SYNC_BEAT | MUSIC_SYNC_BAR},
    {5000, MUSIC_SYNC_END, 5000, MUSIC_SYNC_END},
    {500, MUSIC_SYNC_BAR, 1000, MUSIC_SYNC_BAR},  // before the start counts from it
  };
  for (const auto& c : cases) {
    uint32_t reported = 0;
    EXPECT_EQ(QuantisePosition(clock, c.position, c.kinds, &reported), c.expected) << c.position;
    EXPECT_EQ(reported, c.reported) << c.position;
  }
  // With no sync beat, a beat request snaps to the next bar, 89200, and reports a bar.
  clock.syncMask = 0;  // no sync beat: beats fall back to bars
  uint32_t reported = 0;
  EXPECT_EQ(QuantisePosition(clock, 1001, MUSIC_SYNC_BEAT, &reported), 89200u);
  EXPECT_EQ(reported, MUSIC_SYNC_BAR);
  clock.beatsPerBar = 6;  // 6/8: six eighth notes, the bar 3 quarter notes long
  clock.beatUnit = 8;
  clock.syncMask = 0x3F;
  // A 6/8 bar is three quarter notes, 3 x 22050 = 66150 samples, and its beat is an eighth note,
  // 11025.
  EXPECT_EQ(QuantisePosition(clock, 1001, MUSIC_SYNC_BAR, &reported), 1000u + 66150u);
  EXPECT_EQ(QuantisePosition(clock, 1001, MUSIC_SYNC_BEAT, &reported), 1000u + 11025u);
  clock.sampleRate = 0;
  // With a sample rate of 0, the position comes back unchanged.
  EXPECT_EQ(QuantisePosition(clock, 1001, MUSIC_SYNC_BAR, &reported), 1001u);
}

TEST_F(MusicTest, EntryChoicesAndTheirLimits) {
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  MusicEngine* engine = Music()->Engine();
  uint32_t segment = 99;
  // ChooseEntry refuses theme 40 and gives segment 100 for theme 10; StartTheme refuses the
  // unknown theme 77.
  EXPECT_EQ(engine->ChooseEntry(40, engine->Stack(), &segment), SK_ERR_INTERNAL);  // 33 entries
  ASSERT_EQ(engine->ChooseEntry(10, engine->Stack(), &segment), SK_OK);
  EXPECT_EQ(segment, 100u);
  MusicThemeHandle handle;
  EXPECT_EQ(engine->StartTheme(77, &handle, false), SK_ERR_INVALID_PARAM);
}

// Counts the instances of a player's ring that are scheduled or playing.
int Following(SegmentPlayer* player) {
  int count = 0;
  for (int k = 0; k < player->RingCount(); ++k) {
    int state = player->At(k)->state;
    // Each instance that is scheduled or playing adds one; a bool added to an int counts as 0 or
    // 1.
    count += state == SegmentInstance::SCHEDULED || state == SegmentInstance::PLAYING;
  }
  return count;
}

TEST_F(MusicTest, ATimelineCountsEachFollowingInstanceOnce) {
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  MusicPrompt* prompt = nullptr;
  ASSERT_EQ(Music()->PrepareCue(5, &prompt), SK_OK);
  ASSERT_EQ(prompt->Begin(), SK_OK);
  // Segments 500 and 501 (a quarter second each, no samples) follow timeline 7 in turn.
  SegmentPlayer* player = Music()->Engine()->Slot(Music()->Engine()->CurrentSlot()).player;
  MusicTimeline* timeline = Registry()->Timelines()->Find(7);
  uint64_t start = 0;
  // The timeline's users count must match the following instances after every one of 150 updates,
  // and its start is taken the first time it has users.
  for (int update = 0; update < 150; ++update) {
    Updates(1);
    EXPECT_EQ(timeline->users, Following(player)) << update;
    if (timeline->users && !start) start = timeline->start;
  }
  EXPECT_GT(start, 0u);
  EXPECT_EQ(timeline->start, start);  // the timeline never restarted while followed
  // Reset leaves the timeline with no users.
  ASSERT_EQ(Music()->Reset(), SK_OK);
  EXPECT_EQ(timeline->users, 0);
  prompt->Release();
}

TEST_F(MusicTest, AFarSubsoundIndexSizesNothing) {
  ASSERT_EQ(LoadFixture("music_far_subsound"), SK_OK);  // subsound 2,000,000,000
  // The huge subsound index does not enlarge the bank table, which stays at one entry.
  ASSERT_EQ(Registry()->Segments()->BankTableSize(), 1);
}

TEST_F(MusicTest, TheBankTableHasRoomForTheBanksOfEveryProject) {
  EventProject* tones = nullptr;
  EventProject* music = nullptr;
  ASSERT_EQ(LoadFixture("tones", &tones), SK_OK);
  ASSERT_EQ(LoadFixture("music", &music), SK_OK);
  ASSERT_GT(tones->Banks().mCount, 0u);
  // BankTotal counts the banks of both projects, while the segments' table holds only the one bank
  // the music uses.
  EXPECT_EQ(mSystem->BankTotal(), static_cast<int>(tones->Banks().mCount + music->Banks().mCount));
  EXPECT_EQ(Registry()->Segments()->BankTableSize(), 1);
}

TEST_F(MusicTest, SoundDataLoadsOnceForEveryBankTheSegmentsUse) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("music", &project), SK_OK);
  SoundBank* score = nullptr;
  ASSERT_EQ(project->BankByName("score", &score), SK_OK);
  SegmentRepository* segments = Registry()->Segments();
  ASSERT_EQ(segments->BankTableSize(), 1);
  MusicInfo info;
  ASSERT_EQ(Music()->GetInfo(&info), SK_OK);
  EXPECT_FALSE(info.allSamplesLoaded);
  // Streams only: every entry counts as loaded and nothing loads, not even a later sample load.
  ASSERT_EQ(Music()->LoadSoundData(MusicSystem::RESOURCE_STREAMS, 0), SK_OK);
  EXPECT_TRUE(segments->BankEntryLoaded(0));
  ASSERT_EQ(Music()->LoadSoundData(MusicSystem::RESOURCE_SAMPLES, 0), SK_OK);
  EXPECT_EQ(score->SubsoundRefs(0), 0);
  // FreeSoundData clears the loaded mark, so the next sample load takes one reference on each of
  // subsounds 0 to 2.
  ASSERT_EQ(Music()->FreeSoundData(), SK_OK);
  EXPECT_FALSE(segments->BankEntryLoaded(0));
  ASSERT_EQ(Music()->LoadSoundData(MusicSystem::RESOURCE_SAMPLES, 0), SK_OK);
  for (int subsound = 0; subsound < 3; ++subsound) EXPECT_EQ(score->SubsoundRefs(subsound), 1) << subsound;
  ASSERT_EQ(Music()->GetInfo(&info), SK_OK);
  EXPECT_TRUE(info.allSamplesLoaded);
  EXPECT_FALSE(info.starving);
  // Freeing gives the references back.
  ASSERT_EQ(Music()->FreeSoundData(), SK_OK);
  EXPECT_EQ(score->SubsoundRefs(0), 0);
}

TEST_F(MusicTest, UnloadingABankResetsThePlayersThatHoldItsSamples) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("music", &project), SK_OK);
  MusicPrompt* prompt = nullptr;
  ASSERT_EQ(Music()->PrepareCue(1, &prompt), SK_OK);
  ASSERT_EQ(prompt->Begin(), SK_OK);
  // After 20 updates the current player is busy and holds the score bank's samples.
  Updates(20);
  MusicEngine* engine = Music()->Engine();
  SegmentPlayer* player = engine->Slot(engine->CurrentSlot()).player;
  ASSERT_TRUE(player->IsBusy());
  SoundBank* score = nullptr;
  ASSERT_EQ(project->BankByName("score", &score), SK_OK);
  EXPECT_TRUE(player->HoldsBank(score));
  // BankUnloaded resets every player that holds the bank, leaving it idle with an empty ring.
  engine->BankUnloaded(score);
  EXPECT_FALSE(player->IsBusy());
  EXPECT_EQ(player->RingCount(), 0);
  EXPECT_EQ(score->SubsoundRefs(0), 0);  // the samples gave their subsounds back
  prompt->Release();
}

void CaptureLeft(const float* frames, unsigned int count, uint64_t, void* captured) {
  // Frames are interleaved in pairs, so the even entries are the left side; count is a number of
  // frames, not of floats.
  for (unsigned int i = 0; i < count; ++i) static_cast<std::vector<float>*>(captured)->push_back(frames[2 * i]);
}

double Peak(const std::vector<float>& samples) {
  double peak = 0.0;
  // The peak is the largest absolute value, 0 for an empty capture.
  for (float s : samples) peak = std::max(peak, double(std::fabs(s)));
  return peak;
}

TEST_F(MusicTest, SettingsLevelsReachTheMixedMusic) {
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  SKSystem* kit = mSystem->LowLevelSystem();
  std::vector<float> left;
  ASSERT_EQ(kit->setCaptureCallback(&CaptureLeft, &left), SK_OK);
  SKReverbProperties hall;
  hall.Room = 0;
  hall.DecayTime = 1.0f;
  hall.Diffusion = 100.0f;
  hall.Density = 100.0f;
  ASSERT_EQ(kit->setReverbProperties(&hall), SK_OK);
  // The squares of 0.5 reach the left side at 0.5 / sqrt 2, here 6 dB down, and send nothing.
  const double full = std::pow(0.5, 1.5);
  for (int room : {-10000, 0}) {
    // Each pass sets direct to -602 and room to -10000 (no send) or 0 (a full send into the hall
    // reverb).
    SKReverbChannelProperties levels{-602, room, SK_REVERB_CHANNELFLAGS_INSTANCE0, nullptr};
    ASSERT_EQ(Music()->SetReverbProperties(&levels), SK_OK);
    MusicPrompt* prompt = nullptr;
    ASSERT_EQ(Music()->PrepareCue(1, &prompt), SK_OK);
    ASSERT_EQ(prompt->Begin(), SK_OK);
    Updates(30);
    if (room < 0) {
      EXPECT_NEAR(Peak(left), full * 0.5, full * 0.01);
    }
    // After Reset, two updates let the mix settle before the capture is cleared, so the ten
    // updates that follow hold only what is left once the music has stopped.
    ASSERT_EQ(Music()->Reset(), SK_OK);
    prompt->Release();
    Updates(2);
    left.clear();
    Updates(10);
    // Only the reverb's tail is left.
    EXPECT_EQ(Peak(left) > 0.0, room == 0) << room;
    // A hundred more updates let any tail die away before the next pass.
    Updates(100);
    left.clear();
  }
}

// File callbacks over the real files: every read of one opening of the score
// bank but its first (the headers) fails with a chosen code.
struct FailingFile {
  // The state of one opening: its file, whether this opening fails, and how many reads it has had.
  FILE* file;
  bool failing;
  int reads;

  // These statics are shared by every opening and set by the test before each case; Open holds the
  // lock while it records an opening.
  static std::mutex lock;
  static std::vector<std::string> banksOpened;
  static size_t failingOpening;
  static SKResult failure;

  static SKResult Open(const char* name, int, unsigned int* size, void** handle, void**) {
    FILE* file = std::fopen(name, "rb");
    if (!file) return SK_ERR_FILE_NOTFOUND;
    std::fseek(file, 0, SEEK_END);
    *size = static_cast<unsigned int>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    std::lock_guard<std::mutex> hold(lock);
    bool bank = std::string(name).find("score.fsb") != std::string::npos;
    if (bank) banksOpened.push_back(name);
    *handle = new FailingFile{file, bank && banksOpened.size() == failingOpening, 0};
    return SK_OK;
  }
  static SKResult Close(void* handle, void*) {
    std::fclose(static_cast<FailingFile*>(handle)->file);
    delete static_cast<FailingFile*>(handle);
    return SK_OK;
  }
  static SKResult Read(void* handle, void* buffer, unsigned int size, unsigned int* read, void*) {
    auto* self = static_cast<FailingFile*>(handle);
    *read = 0;
    // The post-increment lets the opening's first read through and sends failure for each later
    // one.
    if (self->failing && self->reads++ > 0) return failure;
    *read = static_cast<unsigned int>(std::fread(buffer, 1, size, self->file));
    // A short read reports SK_ERR_FILE_EOF.
    return *read == size ? SK_OK : SK_ERR_FILE_EOF;
  }
  static SKResult Seek(void* handle, unsigned int position, void*) {
    return std::fseek(static_cast<FailingFile*>(handle)->file, position, SEEK_SET) == 0 ? SK_OK : SK_ERR_FILE_BAD;
  }
};
std::mutex FailingFile::lock;
std::vector<std::string> FailingFile::banksOpened;
// failingOpening 1 makes the first opening of the bank the one that fails.
size_t FailingFile::failingOpening = 1;
SKResult FailingFile::failure = SK_OK;

// The rising edges in one second of the capture from `start`: about the frequency.
int Rises(const std::vector<float>& left, size_t start) {
  int rises = 0;
  // Rises counts steps from below zero to zero or above over 48000 samples, taken as one second,
  // stopping at the end of the capture.
  for (size_t i = start + 1; i < start + 48000 && i < left.size(); ++i) rises += left[i - 1] < 0.0f && left[i] >= 0.0f;
  return rises;
}

TEST_F(MusicTest, AStreamWhoseOpenFailsIsReopenedOrItsSampleSkipped) {
  // Theme 10 plays segment 100 (200 Hz squares for a second), then 101 (300 Hz).
  const struct {
    SKResult failure;
    bool secondName;
    bool starving;
    bool firstHeard;
    SKResult reported;  // by one update
  } cases[] = {
    {SK_ERR_FILE_NOTFOUND, true, false, true, SK_OK},       // reopened under the bank's second name
    {SK_ERR_FILE_DISKEJECTED, false, true, true, SK_OK},    // reopened under the same name, reported starving
    {SK_ERR_INVALID_POSITION, false, false, false, SK_OK},  // dropped; its segment keeps its time silently
    {SK_ERR_FILE_NOTFOUND, false, false, false, SK_ERR_FILE_NOTFOUND},  // no second name: reported, then dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failure) + (c.secondName ? " with a second name" : ""));
    // Each case uses a new system, so the file callbacks are in place before the project is loaded
    // and openings are counted from zero.
    ASSERT_EQ(mSystem->EventSystemRelease(), SK_OK);
    ASSERT_EQ(EventSystemCreate(&mHandle), SK_OK);
    mSystem = EventSystem::FromHandle(mHandle);
    SKSystem* kit = mSystem->LowLevelSystem();
    ASSERT_EQ(kit->setOutput(SK_OUTPUT_NRT), SK_OK);
    ASSERT_EQ(mSystem->EventSystemInit(32, 0, nullptr, 0), SK_OK);
    ASSERT_EQ(kit->setFileSystem(&FailingFile::Open, &FailingFile::Close, &FailingFile::Read, &FailingFile::Seek, 2048),
              SK_OK);
    FailingFile::banksOpened.clear();
    FailingFile::failure = c.failure;
    std::vector<float> left;
    ASSERT_EQ(kit->setCaptureCallback(&CaptureLeft, &left), SK_OK);
    EventProject* project = nullptr;
    ASSERT_EQ(LoadFixture("music_streamed", &project), SK_OK);
    SoundBank* score = nullptr;
    ASSERT_EQ(project->BankByName("score", &score), SK_OK);
    const std::string folder = std::string(EVENT_FIXTURE_DIR);
    // folder + "./" names the same directory another way, so the reopened file exists while its
    // recorded name shows which name was used.
    const std::string second = folder + "./";
    if (c.secondName) {
      ASSERT_EQ(score->BuildPaths(folder.c_str(), second.c_str(), false), SK_OK);
    }

    MusicPrompt* prompt = nullptr;
    ASSERT_EQ(Music()->PrepareCue(1, &prompt), SK_OK);
    ASSERT_EQ(prompt->Begin(), SK_OK);
    bool starving = false;
    std::vector<SKResult> failed;
    // starving is kept if any update reported it, not only the last.
    for (int i = 0; i < 110; ++i) {  // about 2.3 seconds
      SKResult result = mSystem->EventSystemUpdate();
      if (result != SK_OK) failed.push_back(result);
      MusicInfo info;
      ASSERT_EQ(Music()->GetInfo(&info), SK_OK);
      starving = starving || info.starving;
    }
    // Either no update failed, or exactly one did, with the expected code.
    EXPECT_EQ(failed, c.reported ? std::vector<SKResult>{c.reported} : std::vector<SKResult>{});
    EXPECT_EQ(starving, c.starving);
    ASSERT_GE(FailingFile::banksOpened.size(), 2u);
    // The second opening of the bank is the reopening, or the next opening when the failing sample
    // is dropped; its name shows whether the second name was used.
    EXPECT_EQ(FailingFile::banksOpened[1], c.secondName ? second + "score.fsb" : folder + "score.fsb");

    // start is the first nonzero sample, where the music begins.
    size_t start = std::find_if(left.begin(), left.end(), [](float s) { return s != 0.0f; }) - left.begin();
    ASSERT_LT(start, left.size());
    if (c.firstHeard) {
      EXPECT_NEAR(Rises(left, start), 200, 1);
      EXPECT_NEAR(Rises(left, start + 48000), 300, 1);
    } else {
      // When the first segment's sample is dropped, its second passes in silence and the 300 Hz
      // segment is the first heard.
      EXPECT_GT(start, 48000u);  // a silent second first
      EXPECT_NEAR(Rises(left, start), 300, 1);
    }
    prompt->Release();
  }
}

class SuppliedMusicTest : public MusicTest {
 protected:
  SuppliedMusicTest() { mInitFlags = ES_INIT_GAME_SUPPLIES_WAVES; }
};

// The game's side of samples it supplies: the score bank's subsounds by segment.
struct Supplier {
  // The kit used to open the bank on first need, the bank once opened, and a record of each call
  // as "type segment file".
  SKSystem* kit = nullptr;
  SKSound* bank = nullptr;
  std::vector<std::string> calls;
};

SKResult Supply(int type, void* parameter1, void* parameter2, void* data) {
  auto* supplier = static_cast<Supplier*>(data);
  // Callback types other than creating and releasing a sample are ignored.
  if (type != MusicEngine::CALLBACK_CREATE_SAMPLE && type != MusicEngine::CALLBACK_RELEASE_SAMPLE) return SK_OK;
  auto* info = static_cast<MusicSampleInfo*>(parameter1);
  supplier->calls.push_back(std::to_string(type) + " " + std::to_string(info->segment) + " " + info->fileName);
  if (type == MusicEngine::CALLBACK_RELEASE_SAMPLE) return SK_OK;
  if (!supplier->bank) {
    std::string path = FixturePath("score");
    // The fixture path's last four characters are replaced with ".fsb", so this takes the path to
    // end in a four-character extension.
    supplier->kit->createSound(path.replace(path.size() - 4, 4, ".fsb").c_str(), SK_DEFAULT, nullptr, &supplier->bank);
  }
  // Segment 100 gets subsound 0 and any other segment gets subsound 1, written through parameter2.
  return supplier->bank->getSubSound(info->segment == 100 ? 0 : 1, static_cast<SKSound**>(parameter2));
}

TEST_F(SuppliedMusicTest, TheGameSuppliesSamplesNamedByTheSampleFiles) {
  ASSERT_EQ(LoadFixture("music"), SK_OK);
  MusicPrompt* prompt = nullptr;
  ASSERT_EQ(Music()->PrepareCue(1, &prompt), SK_OK);
  ASSERT_EQ(prompt->Begin(), SK_OK);
  // Without a callback, the update that needs a sample reports SK_ERR_MUSIC_NOCALLBACK.
  EXPECT_EQ(mSystem->EventSystemUpdate(), SK_ERR_MUSIC_NOCALLBACK);
  Supplier supplier;
  supplier.kit = mSystem->LowLevelSystem();
  ASSERT_EQ(Music()->SetCallback(Supply, &supplier), SK_OK);
  Updates(100);  // about two seconds of mixing
  ASSERT_GE(supplier.calls.size(), 3u);
  // The first calls are a create for segment 100, a create for 101, then the release of 100's
  // sample.
  EXPECT_EQ(std::vector<std::string>(supplier.calls.begin(), supplier.calls.begin() + 3),
            (std::vector<std::string>{"2 100 low.wav", "2 101 middle.wav", "3 100 low.wav"}));
  ASSERT_EQ(Music()->Reset(), SK_OK);
  // Every supplied sample was given back.
  for (const char* file : {" low.wav", " middle.wav"}) {
    auto count = [&](const char* type) {
      return std::count_if(supplier.calls.begin(), supplier.calls.end(), [&](const std::string& call) {
        // A call matches when it starts with the type and names the file.
        return call.rfind(type, 0) == 0 && call.find(file) != std::string::npos;
      });
    };
    EXPECT_EQ(count("2 "), count("3 ")) << file;
  }
  supplier.bank->release();
  prompt->Release();
}

}  // namespace
