// Category volumes, ducking, the global reverb and the distance filters.

#include "AudioTestSupport.h"
#include "EventCategory.h"
#include "EventHandle.h"
#include "EventSystem.h"
#include "SKSystem.h"

#include <algorithm>

namespace {

class AudioMixTest : public AudioTest {
 protected:
  // With true the call returns the volume in effect, which is 0 while muted and follows ducking;
  // without it, the set value.
  static float CategoryVolume(const char* name) {
    return std::stof(Eval(std::string("RIRAAudioEventMgr.getSoundCategoryVolume('") + name + "', true)"));
  }
};

TEST_F(AudioMixTest, MutingKeepsAVolumeSetMeanwhile) {
  StartWithProject();
  Run("RIRAAudioEventMgr.muteSoundCategory('ambience')");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.isSoundCategoryMuted('ambience')"), "true");
  EXPECT_EQ(CategoryVolume("ambience"), 0.0f);
  // A volume set while muted is stored, and the plain call reports it as 0.5, but it takes effect
  // only on unmute.
  Run("RIRAAudioEventMgr.setSoundCategoryVolume('ambience', 0.5)");
  EXPECT_EQ(CategoryVolume("ambience"), 0.0f);
  EXPECT_EQ(Eval("RIRAAudioEventMgr.getSoundCategoryVolume('ambience')"), "0.5");
  Run("RIRAAudioEventMgr.muteSoundCategory('ambience', false)");
  EXPECT_FLOAT_EQ(CategoryVolume("ambience"), 0.5f);
  Run("RIRAAudioEventMgr.pauseSoundCategory('ambience')");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.isSoundCategoryPaused('ambience')"), "true");
  // Unknown categories have no state.
  EXPECT_EQ(Eval("RIRAAudioEventMgr.getSoundCategoryVolume('none')"), "0");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.isSoundCategoryMuted('none')"), "false");
}

// Two events duck "sfx" to 0.5 and 0.2: the lowest wins, levels slide at 2.5
// per second, and come back as the events end.
TEST_F(AudioMixTest, DuckingSlidesToTheLowestLevelAndBack) {
  StartWithProject();
  // Both duckers start together; one tick moves sfx down from 1 by 2.5 × kStep.
  Run("a = RIRAAudioEventMgr.playEvent2D('audio/main/ducker') b = RIRAAudioEventMgr.playEvent2D('audio/main/deeper')");
  Ticks(1);
  EXPECT_NEAR(CategoryVolume("sfx"), 1.0f - 2.5f * kStep, 1e-4f);
  Ticks(10);
  // Ten more ticks reach the lower of the two targets, 0.2.
  EXPECT_NEAR(CategoryVolume("sfx"), 0.2f, 1e-4f);
  Run("b:stop()");
  Ticks(2);
  // After b stops, two ticks climb 2 × 2.5 × kStep back toward a's 0.5.
  EXPECT_NEAR(CategoryVolume("sfx"), 0.2f + 2.0f * 2.5f * kStep, 1e-4f);
  Ticks(10);
  EXPECT_NEAR(CategoryVolume("sfx"), 0.5f, 1e-4f);
  Run("a:stop()");
  Ticks(10);
  EXPECT_NEAR(CategoryVolume("sfx"), 1.0f, 1e-4f);
}

TEST_F(AudioMixTest, TimedDuckingRequestsRunOut) {
  StartWithProject();
  int32_t id = -1;
  // An id of -1 asks for a new request, returned as 0. Passing that id again updates the request
  // rather than adding one. Lasting 0.1 s, it survives three ticks and is gone after the fourth.
  Manager().AddDuckingRequest(id, {"sfx"}, {0.0f}, 0.1f);
  EXPECT_EQ(id, 0);
  int32_t again = id;
  Manager().AddDuckingRequest(again, {"sfx"}, {0.0f}, 0.1f);
  EXPECT_EQ(Manager().DuckingRequests().size(), 1u);
  Ticks(3);
  EXPECT_EQ(Manager().DuckingRequests().size(), 1u);
  Ticks(1);
  EXPECT_TRUE(Manager().DuckingRequests().empty());
}

TEST_F(AudioMixTest, DefaultReverbPresets) {
  StartWithProject();
  SKReverbProperties applied;
  Run("RIRAAudioEventMgr.setDefaultReverb('hall')");
  EXPECT_EQ(Manager().DefaultReverbName(), "hall");
  Ticks(1);
  Manager().Kit()->getReverbProperties(&applied);
  EXPECT_FLOAT_EQ(applied.DecayTime, 4.5f);
  EXPECT_EQ(applied.Reverb, -500);

  // An unknown preset clears the name; the tick applies the base record on the neutral settings.
  Run("RIRAAudioEventMgr.setDefaultReverb('cave')");
  EXPECT_EQ(Manager().DefaultReverbName(), "");
  Ticks(1);
  Manager().Kit()->getReverbProperties(&applied);
  EXPECT_FLOAT_EQ(applied.DecayTime, 4.5f);
  EXPECT_EQ(applied.Room, -10000);

  Run("RIRAAudioEventMgr.clearDefaultReverb()");
  Ticks(1);
  Manager().Kit()->getReverbProperties(&applied);
  // Cleared, the tick applies the base record's own values.
  EXPECT_FLOAT_EQ(applied.DecayTime, 1.0f);
  EXPECT_EQ(applied.Reverb, 200);
}

// Presets with NaN or out-of-range values apply as the record's defaults and
// limits, so the mix stays finite through them and after them.
TEST_F(AudioMixTest, BrokenReverbPresetsLeaveTheMixFinite) {
  // The captured output is read back through Channel to check every sample.
  Capture("broken_presets.wav");
  StartWithProject();
  Run("hum = RIRAAudioEventMgr.playEvent2D('audio/main/hum')");
  SKReverbProperties applied;
  Run("RIRAAudioEventMgr.setDefaultReverb('nan_hall')");
  Ticks(10);
  Manager().Kit()->getReverbProperties(&applied);
  // NaN fields fall back to the record's defaults: decay 1.0 and HF reference 5000.
  EXPECT_FLOAT_EQ(applied.DecayTime, 1.0f);
  EXPECT_FLOAT_EQ(applied.HFReference, 5000.0f);
  Run("RIRAAudioEventMgr.setDefaultReverb('huge_hall')");
  Ticks(10);
  Manager().Kit()->getReverbProperties(&applied);
  // Out-of-range fields land on the limits: Room 0, Reverb -10000, decay 20.
  EXPECT_EQ(applied.Room, 0);
  EXPECT_EQ(applied.Reverb, -10000);
  EXPECT_FLOAT_EQ(applied.DecayTime, 20.0f);
  Run("RIRAAudioEventMgr.clearDefaultReverb()");
  Ticks(5);
  Run("RIRAAudioEventMgr.setDefaultReverb('hall')");
  Ticks(10);
  const std::vector<float> left = Channel(0);
  ASSERT_GT(left.size(), 30u * kStepFrames);
  // No sample may be NaN or infinite, and hum must still be audible in the last tick, with RMS
  // above 0.1.
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](float s) { return !std::isfinite(s); }), 0);
  EXPECT_GT(Rms(left, left.size() - kStepFrames, kStepFrames), 0.1f);
}

// A project's NaN, infinite or huge speaker levels and pitches play as the
// fields' defaults and limits: levels of 3e38 play at the kit's ceiling for a
// gain, within full scale four times over, and pitches at 6.75 raw.
TEST_F(AudioMixTest, BrokenLevelsAndPitchesInAProjectLeaveTheMixFinite) {
  Capture("broken_levels.wav");
  StartWithProject();
  Run("assert(RIRAAudioEventMgr.loadProject('levels.fev'))");
  Run("loud = RIRAAudioEventMgr.playEvent2D('levels/main/loud')");
  Ticks(10);
  Run("loud:stop()"
      "racing = RIRAAudioEventMgr.playEvent2D('levels/main/racing')"
      "steep = RIRAAudioEventMgr.playEvent2D('levels/main/steep')"
      "lost = RIRAAudioEventMgr.playEvent2D('levels/main/lost')");
  Ticks(10);
  // Both broken pitches land on 6.75, while lost plays at 0.
  EXPECT_EQ(Eval("racing:getPitch() .. ' ' .. steep:getPitch() .. ' ' .. lost:getPitch()"), "6.75 6.75 0");
  // Equal pitches advance equal playback time.
  EXPECT_EQ(Eval("racing:getTime()"), Eval("steep:getTime()"));
  const float seconds = std::stof(Eval("lost:getTime()"));
  EXPECT_GT(seconds, 8 * kStep);
  // After 10 ticks, lost's time lies between 8 and 11 ticks' worth of seconds.
  EXPECT_LE(seconds, 11 * kStep);
  for (int channel : {0, 1}) {
    const std::vector<float> samples = Channel(channel);
    ASSERT_GT(samples.size(), 20u * kStepFrames);
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](float s) { return !std::isfinite(s); }), 0)
      << "channel " << channel;
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    // The peak stays under 4. The next check's 2.236 is the RMS of a sine of amplitude 3.162, that
    // is 3.162 / √2.
    EXPECT_LT(peak, 4.0f) << "channel " << channel;
    // A sine at 3.16 (+10 dB), of either sign.
    EXPECT_NEAR(Rms(samples, 5 * kStepFrames, kStepFrames), 2.236f, 0.02f) << "channel " << channel;
  }
}

// Speaker levels above 1 and pitches beyond four octaves play as stored: a 2D
// sine at levels 1.5, 1 keeps its louder left, and 440 Hz five octaves down
// plays at 13.75 Hz.
TEST_F(AudioMixTest, LevelsAboveOneAndPitchesBeyondFourOctavesPlayAsStored) {
  Capture("stored_levels.wav");
  StartWithProject();
  Run("assert(RIRAAudioEventMgr.loadProject('levels.fev'))");
  Run("wide = RIRAAudioEventMgr.playEvent2D('levels/main/wide')");
  Ticks(10);
  Run("wide:stop() deep = RIRAAudioEventMgr.playEvent2D('levels/main/deep')");
  Ticks(70);
  // The pitch is reported as stored rather than limited.
  EXPECT_EQ(Eval("deep:getPitch()"), "-1.25");
  const std::vector<float> left = Channel(0);
  const std::vector<float> right = Channel(1);
  ASSERT_GT(left.size(), 80u * kStepFrames);
  // On a unit sine, levels 1.5 and 1 give RMS 1.5 / √2 ≈ 1.0607 and 1 / √2 ≈ 0.7071.
  EXPECT_NEAR(Rms(left, 5 * kStepFrames, kStepFrames), 1.0607f, 0.01f);
  EXPECT_NEAR(Rms(right, 5 * kStepFrames, kStepFrames), 0.7071f, 0.01f);
  // Measured over the last 60 ticks: 440 / 2^5 = 13.75 Hz.
  EXPECT_NEAR(Frequency(left, left.size() - 60 * kStepFrames, 60 * kStepFrames), 13.75f, 0.75f);
}

// Before the first start there is no base record: the calls do nothing.
TEST_F(AudioMixTest, ReverbCallsBeforeInitAreIgnored) {
  Run("RIRAAudioEventMgr.setDefaultReverb('hall') RIRAAudioEventMgr.clearDefaultReverb()");
  // No reverb instance exists afterwards.
  EXPECT_EQ(Manager().ReverbInstanceCount(), 0u);
}

// The 3D channel's expected direct occlusion and pan level at a given distance from the listener
// at the origin.
struct FilterCase {
  float distance;
  float occlusion;
  float panLevel;
};

class DistanceFilterTest : public AudioTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(DistanceFilterTest, ChannelsAreFilteredByTheirDistance) {
  const FilterCase& c = GetParam();
  StartWithProject("{enableDistantLowpass = true, enableNear2DBlend = true}");
  Run("RIRAAudioEventMgr.setDistantOcclusion(10, 20, 0.8) RIRAAudioEventMgr.setNear2DBlend(2, 6, 0.25)");
  Run("near = RIRAAudioEventMgr.playEvent3D('audio/main/near', " + std::to_string(c.distance) + ", 0, 0)");
  Run("hum = RIRAAudioEventMgr.playEvent2D('audio/main/hum')");
  Ticks(2);
  int checked = 0;
  // Scans channel slots 0 to 191 for playing channels. The 3D near channel must match the case,
  // the 2D hum must stay unoccluded at pan level 1, and exactly two must be found.
  for (int index = 0; index < 192; ++index) {
    SKChannel channel;
    uint32_t mode = 0;
    bool playing = false;
    if (Manager().Kit()->getChannel(index, &channel) != SK_OK || channel.isPlaying(&playing) != SK_OK || !playing ||
        channel.getMode(&mode) != SK_OK)
      continue;
    float direct = -1.0f, reverb = -1.0f, level = -1.0f;
    channel.get3DOcclusion(&direct, &reverb);
    channel.get3DPanLevel(&level);
    if (mode & SK_3D) {
      EXPECT_NEAR(direct, c.occlusion, 1e-5f);
      EXPECT_NEAR(level, c.panLevel, 1e-5f);
    } else {
      EXPECT_EQ(direct, 0.0f);
      EXPECT_EQ(level, 1.0f);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

// Blend from 2 to 6 starting at 0.25 gives 0.25 at 1 and 0.25 + (2/4) × 0.75 = 0.625 at 4.
// Occlusion from 10 to 20 up to 0.8 gives 0.5 × 0.8 = 0.4 at 15 and 0.9 × 0.8 = 0.72 at 19.
INSTANTIATE_TEST_SUITE_P(Distances, DistanceFilterTest,
                         ::testing::Values(FilterCase{1.0f, 0.0f, 0.25f}, FilterCase{4.0f, 0.0f, 0.625f},
                                           FilterCase{15.0f, 0.4f, 1.0f}, FilterCase{19.0f, 0.72f, 1.0f}));

TEST_F(AudioMixTest, AnEmptyOcclusionRangeOccludesNothing) {
  StartWithProject("{enableDistantLowpass = true}");
  // Start and end both at 5 leave no width, and a channel at 15, past the end, stays unoccluded.
  Run("RIRAAudioEventMgr.setDistantOcclusion(5, 5, 1)");
  Run("near = RIRAAudioEventMgr.playEvent3D('audio/main/near', 15, 0, 0)");
  Ticks(2);
  SKChannelGroup* group = nullptr;
  EventInstance* record = Manager().LiveInstances().front();
  ASSERT_EQ(EventHandle::GetChannelGroup(record->mInternalData, &group), SK_OK);
  SKChannel channel;
  ASSERT_EQ(group->getChannel(0, &channel), SK_OK);
  float direct = -1.0f, reverb = -1.0f;
  channel.get3DOcclusion(&direct, &reverb);
  EXPECT_EQ(direct, 0.0f);
}

struct LayerReverbCase {
  const char* event;
  bool rings;
};

// Test output names a case by its event.
void PrintTo(const LayerReverbCase& c, std::ostream* out) { *out << c.event; }

class LayerReverbTest : public AudioTest, public ::testing::WithParamInterface<LayerReverbCase> {};

// A layer's envelopes insert an SFX reverb unit into its channel group: after
// the layer's sound leaves its region the unit's tail dies away; bypassed, the
// sound stops dry.
TEST_P(LayerReverbTest, TheUnitRingsOnAfterTheSoundStops) {
  Capture((std::string("layer_reverb_") + GetParam().event + ".wav").c_str());
  StartWithProject();
  Run(std::string("e = RIRAAudioEventMgr.playEvent2D('audio/main/") + GetParam().event + "')");
  Ticks(10);
  // Setting place to 5 takes the layer's sound out of its region, which stops it.
  Run("e:setParameter('place', 5)");
  // The sample count at that moment marks the stop.
  const size_t stopped = Channel(0).size();
  Ticks(12);
  EXPECT_EQ(Eval("e:isValid()"), "true");
  const std::vector<float> left = Channel(0);
  // Four-tick windows cover just before the stop, 4 to 8 ticks after it, and 8 to 12 ticks after
  // it.
  const float playing = Rms(left, stopped - 4 * kStepFrames, 4 * kStepFrames);
  const float early = Rms(left, stopped + 4 * kStepFrames, 4 * kStepFrames);
  const float late = Rms(left, stopped + 8 * kStepFrames, 4 * kStepFrames);
  EXPECT_GT(playing, 0.1f);
  // A ringing unit keeps early above 1% of the playing level and decays from early to late without
  // reaching zero. Bypassed, the output is silent from four ticks after the stop.
  if (GetParam().rings) {
    EXPECT_GT(early, playing * 0.01f);
    EXPECT_LT(late, early);
    EXPECT_GT(late, 0.0f);
  } else {
    EXPECT_EQ(early, 0.0f);
  }
}

// The name generator uses the event, so the cases are named roomy and bypassed.
INSTANTIATE_TEST_SUITE_P(Units, LayerReverbTest,
                         ::testing::Values(LayerReverbCase{"roomy", true}, LayerReverbCase{"bypassed", false}),
                         [](const ::testing::TestParamInfo<LayerReverbCase>& info) { return info.param.event; });

}  // namespace
