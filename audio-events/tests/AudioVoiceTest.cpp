// Voice lines, the voice cache and the registry of line codes; musical timing
// of instances.

#include "AudioTestSupport.h"
#include "RIRAAudioEventInstance.h"
#include "SKMemory.h"
#include "SKSound.h"

namespace {

// The fixture adds a preload helper. It waits in real time for the loader thread, because ticks
// advance only mixer time.
class AudioVoiceTest : public AudioTest {
 protected:
  // Lines open on the kit's loader thread; mixer time does not wait for it, so tests do.
  static void Preload(const char* code) {
    Run(std::string("RIRAAudioEventMgr.preloadVoiceLine('audio/main/line', '") + code + "')");
    EventProperties* p = Manager().GetEventProperties("audio/main/line");
    // Asks the cache for the code's line at the current time. The returned sound may still be
    // opening.
    SKSound* sound = Manager().Voices().Get(Manager().LineCode().GetIndex(code), VoiceLRU::Now(), *p);
    ASSERT_NE(sound, nullptr);
    SKOpenState state = SK_OPENSTATE_LOADING;
    // Polls every 5 ms, up to 500 times (about 2.5 s), until the sound reports it is ready.
    for (int i = 0; i < 500 && state != SK_OPENSTATE_READY; ++i) {
      SKSleep(5);
      sound->getOpenState(&state);
    }
    ASSERT_EQ(state, SK_OPENSTATE_READY);
  }
};

const char kVoiceSettings[] = "{voiceLRUMaxMB = 8, voiceLRUBufferMB = 2}";

// Codes are matched without regard to case and take indices in order of first registration,
// starting at 0. Empty or null codes give -1. A 31-character code is accepted and a 32-character
// one refused. Refused codes are not counted, so the count is 3.
TEST_F(AudioVoiceTest, LineCodesIgnoreCaseAndLongCodesAreRefused) {
  LineCodes codes;
  EXPECT_EQ(codes.GetIndex("Hello"), 0);
  EXPECT_EQ(codes.GetIndex("HELLO"), 0);
  EXPECT_EQ(codes.GetIndex("bye"), 1);
  EXPECT_EQ(codes.GetIndex(""), -1);
  EXPECT_EQ(codes.GetIndex(nullptr), -1);
  EXPECT_EQ(codes.GetIndex(std::string(31, 'x').c_str()), 2);
  EXPECT_EQ(codes.GetIndex(std::string(32, 'y').c_str()), -1);
  EXPECT_EQ(codes.Count(), 3u);
}

// Durations come from the subsounds: 0.25 s for hello and 0.75 s for bye. Registering x1 and x2
// after hello and bye gives 'unknown' index 4, beyond the bank's lines, so it falls back to the
// event's own duration.
TEST_F(AudioVoiceTest, AVoiceLinePlaysItsSubsoundWithItsDuration) {
  Capture("voice.wav");
  StartWithProject(kVoiceSettings);
  EXPECT_EQ(Eval("RIRAAudioEventMgr.loadVoiceProject('voice.fsb')"), "true");
  EXPECT_NEAR(std::stof(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/line', 'hello')")), 0.25f, 0.01f);
  EXPECT_NEAR(std::stof(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/line', 'Bye')")), 0.75f, 0.01f);
  // A code with no line in the table gives the event's own duration.
  for (const char* code : {"x1", "x2"}) Manager().LineCode().GetIndex(code);
  EXPECT_EQ(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/line', 'unknown')"),
            Eval("RIRAAudioEventMgr.getEventDuration('audio/main/line')"));
  Preload("bye");
  Ticks(2);
  // The capture position at the moment of the play call; the onset is searched from here.
  size_t called = Channel(0).size();
  Run("line = RIRAAudioEventMgr.playVoiceLine('bye', 'audio/main/line')");
  EXPECT_EQ(Eval("line:isValid()"), "true");
  EXPECT_EQ(Manager().NumActiveVoices(), 1);
  // Thirty ticks (1.02 s) outlast the 0.75 s line, so its voice is no longer counted afterwards.
  // The tone is measured over kRate / 2 = 24000 frames from the onset.
  Ticks(30);
  std::vector<float> left = Channel(0);
  long onset = FirstSound(left, called);
  ASSERT_GE(onset, 0);
  EXPECT_NEAR(Frequency(left, onset, kRate / 2), 330.0f, 8.0f);
  EXPECT_EQ(Manager().NumActiveVoices(), 0);
}

// Three lines play at once. A fourth returns nothing and leaves the count at three.
TEST_F(AudioVoiceTest, AtMostThreeLinesAtOnce) {
  StartWithProject(kVoiceSettings);
  Run("assert(RIRAAudioEventMgr.loadVoiceProject('voice.fsb'))");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Eval("RIRAAudioEventMgr.playVoiceLine('bye', 'audio/main/line'):isValid()"), "true");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playVoiceLine('bye', 'audio/main/line'))"), "0");
  EXPECT_EQ(Manager().NumActiveVoices(), 3);
}

// Each case fails without an error: a 40-character code is over the 31-character limit, and an
// empty code is refused. In the line lists, an entry missing its duration or carrying an extra
// value makes the whole load return false, as does a missing bank file.
TEST_F(AudioVoiceTest, ScriptMistakesWithLinesAreRefusedQuietly) {
  StartWithProject(kVoiceSettings);
  Run("assert(RIRAAudioEventMgr.loadVoiceProject('voice.fsb'))");
  std::string longCode(40, 'a');
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playVoiceLine('" + longCode + "', 'audio/main/line'))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playVoiceLine('', 'audio/main/line'))"), "0");
  // A code registered after the bank has no line in it.
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playVoiceLine('later', 'audio/main/line'))"), "0");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.loadVoiceProject('voice.fsb', {{'hello', 1}, {'bye'}})"), "false");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.loadVoiceProject('voice.fsb', {{'hello', 1, 2}, {'bye', 2}})"), "false");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.loadVoiceProject('missing.fsb')"), "false");
}

TEST_F(AudioVoiceTest, ALineListGivesTheDurations) {
  StartWithProject(kVoiceSettings);
  // A non-table entry such as 'skipped' is passed over without failing the load. The durations
  // given replace the subsound lengths, and Lua prints 1.0 as "1".
  EXPECT_EQ(Eval("RIRAAudioEventMgr.loadVoiceProject('voice.fsb', {{'hello', 2.5}, 'skipped', {'bye', 1.0}})"),
            "true");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/line', 'hello')"), "2.5");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/line', 'bye')"), "1");
}

// Codes registered before a bank may have indices past its lines: they are left
// out of the table instead of writing past it.
TEST_F(AudioVoiceTest, CodesRegisteredBeforeTheBankStayOutOfItsTable) {
  // One, two and three take indices 0 to 2, so hello and bye become 3 and 4, past the bank's two
  // lines. Hello therefore has no entry: it falls back to the event's duration, will not play, and
  // its size is 0.
  StartWithProject(kVoiceSettings);
  for (const char* code : {"one", "two", "three"}) Manager().LineCode().GetIndex(code);
  EXPECT_EQ(Eval("RIRAAudioEventMgr.loadVoiceProject('voice.fsb', {{'hello', 1}, {'bye', 2}})"), "true");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/line', 'hello')"),
            Eval("RIRAAudioEventMgr.getEventDuration('audio/main/line')"));
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playVoiceLine('hello', 'audio/main/line'))"), "0");
  EXPECT_EQ(Manager().Voices().LineSize(3), 0u);
}

// Flushing the cache or unloading the voice banks while a line plays keeps its
// sound until the line lets go of it.
TEST_F(AudioVoiceTest, FlushingKeepsTheSoundOfAPlayingLine) {
  // After the flush and unload the cache is empty, yet the playing line still sounds. The RMS is
  // taken over the four ticks (6528 frames) following the flush. Thirty more ticks let the line
  // end.
  Capture("flush.wav");
  StartWithProject(kVoiceSettings);
  Run("assert(RIRAAudioEventMgr.loadVoiceProject('voice.fsb'))");
  Preload("bye");
  Run("line = RIRAAudioEventMgr.playVoiceLine('bye', 'audio/main/line')");
  Ticks(3);
  size_t flushed = Channel(0).size();
  Run("RIRAAudioEventMgr.flushLRU() RIRAAudioEventMgr.unloadAllVoiceProjects()");
  EXPECT_EQ(Manager().Voices().Count(), 0u);
  Ticks(6);
  EXPECT_EQ(Eval("line:isValid()"), "true");
  EXPECT_GT(Rms(Channel(0), flushed, 4 * kStepFrames), 0.1f);
  Ticks(30);
  EXPECT_EQ(Eval("line:isValid()"), "false");
}

TEST_F(AudioVoiceTest, TheCacheEvictsTheOldestFinishedLine) {
  StartWithProject(kVoiceSettings);
  Run("assert(RIRAAudioEventMgr.loadVoiceProject('voice.fsb', {{'hello', 60}, {'bye', 375.5}}))");
  EventProperties* p = Manager().GetEventProperties("audio/main/line");
  VoiceLRU& cache = Manager().Voices();
  uint32_t now = 1000000;
  ASSERT_NE(cache.Get(1, now, *p), nullptr);  // 375.5 s: 5.5 MiB
  EXPECT_EQ(cache.LineSize(0), 921600u);
  // Played 0.5 s ago, the long line is not evicted to make room.
  EXPECT_FALSE(cache.EvictOne(now + 500));
  // Over the soft limit once it has finished: the next load evicts it first.
  ASSERT_NE(cache.Get(0, now + 400000, *p), nullptr);
  EXPECT_FALSE(cache.Holds(1));
  EXPECT_EQ(cache.CurrentSize(), 921600u);
}

// Default settings give no voice cache, so even a loaded bank plays no line.
TEST_F(AudioVoiceTest, WithoutACacheNoLinePlays) {
  StartWithProject();
  Run("assert(RIRAAudioEventMgr.loadVoiceProject('voice.fsb'))");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playVoiceLine('hello', 'audio/main/line'))"), "0");
}

struct TimingCase {
  float time;
  float tempo;
  float beat;
  float measure;
};

class TimingTest : public ::testing::TestWithParam<TimingCase> {};

// Beats 0.5 s apart give 60 / 0.5 = 120 per minute. At 1.2 s the beat fraction is (1.2 - 1.0) /
// 0.5 = 0.4 and the measure fraction is 1.2 / 2.0 = 0.6. At 1.0 s, exactly on a beat, the fraction
// is 0. At 3.0 s, past the last beat, both fractions are 0 while the tempo stays 120.
TEST_P(TimingTest, BeatsAndMeasuresFromBeatTimes) {
  const std::vector<float> beats{0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
  const TimingCase& c = GetParam();
  EXPECT_NEAR(RIRAAudioEventInstance::Tempo(beats, c.time), c.tempo, 1e-3f);
  EXPECT_NEAR(RIRAAudioEventInstance::BeatFraction(beats, c.time), c.beat, 1e-4f);
  EXPECT_NEAR(RIRAAudioEventInstance::MeasureFraction(beats, c.time), c.measure, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Times, TimingTest,
                         ::testing::Values(TimingCase{1.2f, 120.0f, 0.4f, 0.6f}, TimingCase{1.0f, 120.0f, 0.0f, 0.5f},
                                           TimingCase{3.0f, 120.0f, 0.0f, 0.0f}));

// With only two beat times the tempo and the beat fraction are 0. Even three beat times are too
// few for a measure fraction.
TEST(TimingShortListsTest, TooFewBeatsGiveZero) {
  EXPECT_EQ(RIRAAudioEventInstance::Tempo({0.0f, 0.5f}, 0.2f), 0.0f);
  EXPECT_EQ(RIRAAudioEventInstance::BeatFraction({0.0f, 0.5f}, 0.2f), 0.0f);
  EXPECT_EQ(RIRAAudioEventInstance::MeasureFraction({0.0f, 0.5f, 1.0f}, 0.2f), 0.0f);
}

// One extra tick lets the instance read its sound's sync points before the list is checked. The 35
// ticks that follow bring the play time to about 1.2 s, and tempo, beat and measure fractions are
// checked against that time using the same arithmetic as the timing cases.
TEST_F(AudioVoiceTest, AnInstanceFollowsTheSyncPointsOfItsSound) {
  StartWithProject();
  Run("beats = RIRAAudioEventMgr.playEvent2D('audio/main/beats')");
  auto* instance = Global<RIRAAudioEventInstance>("beats");
  Ticks(1);
  std::vector<float> beats = instance->GetTimingData();
  ASSERT_EQ(beats.size(), 5u);  // the point 5 ms after the last beat is dropped
  EXPECT_FLOAT_EQ(beats[4], 2.0f);
  Ticks(35);  // 1.19 s of mixing
  float time = std::stof(Eval("beats:getTime(true)"));
  EXPECT_NEAR(time, 1.2f, 0.05f);
  EXPECT_NEAR(std::stof(Eval("beats:getTempo()")), 120.0f, 0.01f);
  EXPECT_NEAR(std::stof(Eval("beats:getBeatFraction()")), (time - 1.0f) / 0.5f, 0.02f);
  EXPECT_NEAR(std::stof(Eval("beats:getMeasureFraction()")), time / 2.0f, 0.02f);
}

}  // namespace
