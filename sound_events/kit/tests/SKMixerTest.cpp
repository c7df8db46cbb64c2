// What the mixer makes of channels, groups, 3D and DSP units, measured on the
// mixed output of the non-real-time output.

#include "KitTestSupport.h"

#include <limits>

using namespace kittest;

namespace {

// Peak of every tone that Tone makes. A sine of peak 0.5 has an RMS of 0.5/sqrt(2) ≈ 0.354, and
// the level checks below start from that figure.
constexpr float kAmplitude = 0.5f;

// Fixture over KitTest that adds one helper: a loaded mono sine, so each mixer test can start from
// a sound of known frequency and level.
class MixerTest : public KitTest {
 protected:
  // A mono tone of `seconds` at the mixer's rate.
  SKSound* Tone(float frequency, float seconds, uint32_t mode = SK_DEFAULT) {
    // The frame count is seconds * kRate cut to an int. `mode` goes straight to Load, so passing
    // SK_3D gives a 3D sound.
    return Load(WavBytes(Sine(frequency, kAmplitude, static_cast<int>(seconds * kRate)), 1, kRate), mode);
  }
};

TEST_F(MixerTest, MonoToneComesOutAtItsFrequencyAndCentredLevel) {
  SKChannel channel = Play(Tone(440.0f, 1.0f));
  std::vector<float> out = Mix(kRate / 2);
  std::vector<float> left = Channel(out, 0);
  // A tolerance of 1 Hz over half a second of output checks the sound was neither resampled nor
  // shifted in pitch.
  EXPECT_NEAR(ToneFrequency(left), 440.0, 1.0);
  // Constant-power centre: each side carries the tone at -3 dB.
  EXPECT_NEAR(Rms(left), kAmplitude / std::sqrt(2.0) * std::sqrt(0.5), 0.002);
  // Both sides must match closely, so a centred mono channel is split evenly.
  EXPECT_NEAR(Rms(Channel(out, 1)), Rms(left), 1e-4);
  // The tone lasts one second and only half a second was mixed, so the channel must still be
  // playing.
  bool playing = false;
  EXPECT_EQ(channel.isPlaying(&playing), SK_OK);
  EXPECT_TRUE(playing);
}

TEST_F(MixerTest, GroupVolumeHalfMeasuresMinusSixDecibels) {
  SKChannelGroup* group = nullptr;
  ASSERT_EQ(mSystem->createChannelGroup("half", &group), SK_OK);
  SKChannel channel = Play(Tone(440.0f, 2.0f));
  ASSERT_EQ(channel.setChannelGroup(group), SK_OK);
  // Both levels come from the same stretch of equally long mixes, so their ratio depends only on
  // the group volume: 20*log10(0.5) = -6.02 dB.
  double full = Rms(Channel(Mix(kRate / 4), 0, 1024));
  ASSERT_EQ(group->setVolume(0.5f), SK_OK);
  double half = Rms(Channel(Mix(kRate / 4), 0, 1024));
  EXPECT_NEAR(Decibels(half / full), -6.02, 0.05);
}

TEST_F(MixerTest, GroupVolumesMultiplyDownTheTree) {
  SKChannelGroup* parent = nullptr;
  SKChannelGroup* child = nullptr;
  ASSERT_EQ(mSystem->createChannelGroup("parent", &parent), SK_OK);
  ASSERT_EQ(mSystem->createChannelGroup("child", &child), SK_OK);
  ASSERT_EQ(parent->addGroup(child), SK_OK);
  // Putting the parent under its own child would make a cycle, so it is refused and the tree stays
  // parent above child.
  EXPECT_EQ(child->addGroup(parent), SK_ERR_INVALID_PARAM);
  SKChannel channel = Play(Tone(440.0f, 2.0f));
  ASSERT_EQ(channel.setChannelGroup(child), SK_OK);
  double full = Rms(Channel(Mix(kRate / 4), 0, 1024));
  parent->setVolume(0.5f);
  child->setVolume(0.5f);
  double quarter = Rms(Channel(Mix(kRate / 4), 0, 1024));
  // The channel's level is the product of every group volume above it: 0.5 * 0.5 = 0.25.
  EXPECT_NEAR(quarter / full, 0.25, 0.002);
  float audibility = 0.0f;
  // Audibility reports the same product, 0.25, as the measured ratio.
  ASSERT_EQ(channel.getAudibility(&audibility), SK_OK);
  EXPECT_NEAR(audibility, 0.25f, 1e-5f);
}

// Checks each of the four ways to silence a channel (group mute, group pause, channel mute,
// channel pause) one at a time. Each one must silence everything from the next mixed sample, and
// clearing it must bring the tone back.
TEST_F(MixerTest, PauseAndMuteAreSilentFromTheirSample) {
  SKChannelGroup* group = nullptr;
  ASSERT_EQ(mSystem->createChannelGroup("g", &group), SK_OK);
  SKChannel channel = Play(Tone(440.0f, 4.0f));
  channel.setChannelGroup(group);
  // Lets the tone sound before the first step, so each silence is a change and not the absence of
  // a start.
  Mix(kBlock * 4);
  for (int step = 0; step < 4; ++step) {
    switch (step) {
      case 0: group->setMute(true); break;
      case 1: group->setPaused(true); break;
      case 2: channel.setMute(true); break;
      default: channel.setPaused(true); break;
    }
    std::vector<float> silent = Mix(kBlock * 2);
    // FirstNonZero gives SIZE_MAX when no sample is non-zero, so this asserts two whole blocks of
    // pure silence.
    EXPECT_EQ(FirstNonZero(silent), SIZE_MAX) << "step " << step;
    // All four states are cleared after every step, so each step starts from an audible channel.
    // An RMS above 0.1 is well below the ≈0.25 of a centred tone but far above silence.
    group->setMute(false);
    group->setPaused(false);
    channel.setMute(false);
    channel.setPaused(false);
    EXPECT_GT(Rms(Channel(Mix(kBlock * 2), 0)), 0.1) << "step " << step;
  }
}

TEST_F(MixerTest, PausedChannelKeepsItsPosition) {
  SKChannel channel = Play(Tone(440.0f, 4.0f));
  Mix(kBlock * 3);
  unsigned int before = 0;
  channel.getPosition(&before, SK_TIMEUNIT_PCM);
  channel.setPaused(true);
  Mix(kBlock * 5);
  unsigned int after = 0;
  channel.getPosition(&after, SK_TIMEUNIT_PCM);
  EXPECT_EQ(before, after);
  // Three blocks were mixed before the pause. The position must sit within two frames of that and
  // then stay still through five paused blocks.
  EXPECT_NEAR(before, kBlock * 3, 2);
}

TEST_F(MixerTest, GroupPitchAndChannelFrequencyResample) {
  SKChannelGroup* group = nullptr;
  ASSERT_EQ(mSystem->createChannelGroup("pitch", &group), SK_OK);
  SKChannel channel = Play(Tone(1000.0f, 2.0f));
  channel.setChannelGroup(group);
  // Pitch 2 on the group doubles the 1000 Hz tone to 2000 Hz.
  group->setPitch(2.0f);
  EXPECT_NEAR(ToneFrequency(Channel(Mix(kRate / 4), 0)), 2000.0, 4.0);
  group->setPitch(1.0f);
  // The sound is at the mix rate, so a frequency of 0.75 * kRate plays it at three-quarter speed:
  // 1000 Hz becomes 750 Hz, measured after the first block.
  channel.setFrequency(kRate * 0.75f);
  EXPECT_NEAR(ToneFrequency(Channel(Mix(kRate / 4), 0, kBlock)), 750.0, 2.0);
}

TEST_F(MixerTest, SoundAtAnotherRateKeepsItsPitch) {
  // One second of a 500 Hz sine recorded at 22050 Hz. The mixer must resample it so that it still
  // measures 500 Hz at kRate.
  std::vector<float> tone = Sine(500.0f, kAmplitude, 22050, 22050);
  Play(Load(WavBytes(tone, 1, 22050)));
  EXPECT_NEAR(ToneFrequency(Channel(Mix(kRate / 2), 0, 0, kRate / 2 - 100)), 500.0, 1.0);
}

TEST_F(MixerTest, StartDelaysBeginOnTheirExactSamples) {
  SKSound* sound = Tone(440.0f, 3.0f);
  // Both channels start paused so the start delays can be set before they mix anything. The pans
  // then put one channel on each side, so each start is measured on its own side.
  SKChannel left = Play(sound, true);
  SKChannel right = Play(sound, true);
  left.setPan(-1.0f);
  right.setPan(1.0f);
  Mix(kBlock);
  const uint64_t now = mSystem->getDSPClock64();
  // The first start is one second plus seven frames ahead of the DSP clock, an offset off any
  // round number, so a start rounded to a block edge would show.
  const uint64_t first = now + kRate + 7;
  ASSERT_EQ(left.setStartDelay(first), SK_OK);
  // The right channel starts exactly one second after the left. The three seconds mixed below
  // cover both starts.
  ASSERT_EQ(right.setStartDelay(first + kRate), SK_OK);
  left.setPaused(false);
  right.setPaused(false);
  std::vector<float> out = Mix(3 * kRate);
  // The tone starts at sin(0) = 0, so its first non-zero sample is one later.
  EXPECT_EQ(FirstNonZero(Channel(out, 0)) - 1, first - now);
  EXPECT_EQ(FirstNonZero(Channel(out, 1)) - 1, first + kRate - now);
  uint64_t delay = 0;
  left.getStartDelay(&delay);
  // The stored start delay is the absolute clock value that was set, not a value relative to now.
  EXPECT_EQ(delay, first);
}

TEST_F(MixerTest, EndDelayStopsOnItsSample) {
  // One second of constant 0.5. Any sample it makes is non-zero, so the stop shows on an exact
  // frame.
  SKChannel channel = Play(Load(WavBytes(std::vector<float>(kRate, 0.5f), 1, kRate)));
  const uint64_t now = mSystem->getDSPClock64();
  channel.setEndDelay(now + 1000);
  std::vector<float> out = Channel(Mix(kBlock * 4), 0);
  // With the end delay at now + 1000, frame 999 is the last that sounds and frame 1000 is the
  // first that is silent.
  EXPECT_NE(out[999], 0.0f);
  EXPECT_EQ(out[1000], 0.0f);
  // After update the ended channel is gone, and its handle answers SK_ERR_INVALID_HANDLE.
  mSystem->update();
  bool playing = true;
  EXPECT_EQ(channel.isPlaying(&playing), SK_ERR_INVALID_HANDLE);
}

TEST_F(MixerTest, ThreeDSourceToTheRightIsLouderOnTheRight) {
  SKSound* sound = Tone(440.0f, 2.0f, SK_3D);
  SKChannel channel = Play(sound);
  SKVector right{5.0f, 0.0f, 0.0f};
  ASSERT_EQ(channel.set3DAttributes(&right, nullptr), SK_OK);
  std::vector<float> out = Mix(kRate / 4);
  // A source five units along +x must be more than ten times louder (by RMS) on the right than on
  // the left.
  EXPECT_GT(Rms(Channel(out, 1, 1024)), 10.0 * Rms(Channel(out, 0, 1024)));
  // The listener turned around: the same source is now on the left.
  SKVector back{0.0f, 0.0f, -1.0f};
  // Only the listener's forward vector is passed, and it points along -z. The same source at +x
  // then lands on the left.
  mSystem->set3DListenerAttributes(0, nullptr, nullptr, &back, nullptr);
  out = Mix(kRate / 4);
  EXPECT_GT(Rms(Channel(out, 0, 1024)), 10.0 * Rms(Channel(out, 1, 1024)));
}

TEST_F(MixerTest, RolloffsGiveTheirLevelsAtADistance) {
  // Custom curve points as (distance, level): level 1 at distance 0 down to level 0 at distance
  // 10, so distance 5 gives 0.5.
  static const SKVector kCustom[] = {{0.0f, 1.0f, 0.0f}, {10.0f, 0.0f, 0.0f}};
  struct Case {
    uint32_t rolloff;
    float distance;
    double level;
  } cases[] = {
      {SK_3D_LOGROLLOFF, 4.0f, 0.25},       {SK_DEFAULT, 8.0f, 0.125},
      {SK_3D_LINEARROLLOFF, 6.0f, 0.5},     {SK_3D_LINEARSQUAREROLLOFF, 6.0f, 0.25},
      {SK_3D_CUSTOMROLLOFF, 5.0f, 0.5},     {SK_3D_LINEARROLLOFF, 20.0f, 0.0},
  };
  SKSound* sound = Tone(440.0f, 4.0f, SK_3D);
  SKChannel reference = Play(sound);
  reference.set3DMinMaxDistance(1.0f, 11.0f);
  // The reference level is the same sound with no position set. Every case is divided by it, so
  // rolloff is the only difference.
  double near = Rms(Channel(Mix(kRate / 8), 0, 1024));
  reference.stop();
  for (const Case& c : cases) {
    SKChannel channel = Play(sound);
    // A zero rolloff in the table (the SK_DEFAULT case) runs with log rolloff, so the default row
    // checks log rolloff at a second distance.
    channel.setMode(c.rolloff ? c.rolloff : SK_3D_LOGROLLOFF);
    channel.set3DMinMaxDistance(1.0f, 11.0f);
    // The custom curve is set on every case. Only the custom row's expected level depends on it.
    channel.set3DCustomRolloff(kCustom, 2);
    // The source sits straight ahead on +z, so both sides get the same share and the left side
    // alone gives the level.
    SKVector ahead{0.0f, 0.0f, c.distance};
    channel.set3DAttributes(&ahead, nullptr);
    double level = Rms(Channel(Mix(kRate / 8), 0, 1024)) / near;
    EXPECT_NEAR(level, c.level, 0.003) << "rolloff " << c.rolloff << " at " << c.distance;
    channel.stop();
  }
}

TEST_F(MixerTest, OcclusionAndPanLevelShapeThreeDChannels) {
  SKChannel channel = Play(Tone(440.0f, 2.0f, SK_3D));
  SKVector right{1.0f, 0.0f, 0.0f};
  channel.set3DAttributes(&right, nullptr);
  std::vector<float> full = Mix(kRate / 8);
  channel.set3DOcclusion(0.75f, 0.0f);
  std::vector<float> occluded = Mix(kRate / 8);
  // A direct occlusion of 0.75 leaves a quarter of the unoccluded level, measured on the right,
  // where the source is.
  EXPECT_NEAR(Rms(Channel(occluded, 1, 1024)) / Rms(Channel(full, 1, 1024)), 0.25, 0.003);
  channel.set3DOcclusion(0.0f, 0.0f);
  // With the 3D pan level at 0 the source at +x no longer pans, so both sides measure the same.
  channel.set3DPanLevel(0.0f);
  std::vector<float> flat = Mix(kRate / 8);
  EXPECT_NEAR(Rms(Channel(flat, 0, 1024)), Rms(Channel(flat, 1, 1024)), 1e-4);
}

TEST_F(MixerTest, PanAndSpeakerLevelsFoldToStereo) {
  SKChannel channel = Play(Tone(440.0f, 2.0f));
  channel.setPan(-1.0f);
  std::vector<float> out = Mix(kRate / 8);
  // A hard-left pan must leave the right side exactly zero.
  EXPECT_EQ(FirstNonZero(Channel(out, 1, 1024)), SIZE_MAX);
  // Only speaker slot 7 is fed, named as right surround here. In stereo it reaches only the right
  // side, at 0.7071: 0.354 * 0.7071 ≈ 0.25.
  float onlyRightSurround[SK_SPEAKER_MAX] = {0, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(channel.setSpeakerMix(onlyRightSurround), SK_OK);
  out = Mix(kRate / 8);
  EXPECT_EQ(FirstNonZero(Channel(out, 0, 1024)), SIZE_MAX);
  EXPECT_NEAR(Rms(Channel(out, 1, 1024)), kAmplitude / std::sqrt(2.0) * 0.70710678, 0.002);
  // Feeding only slot 2 folds equally into both sides.
  float centre[SK_SPEAKER_MAX] = {0, 0, 1, 0, 0, 0, 0, 0};
  channel.setSpeakerMix(centre);
  out = Mix(kRate / 8);
  EXPECT_NEAR(Rms(Channel(out, 0, 1024)), Rms(Channel(out, 1, 1024)), 1e-4);
}

TEST_F(MixerTest, SixChannelSoundFoldsDownToStereo) {
  std::vector<float> frames;
  for (int i = 0; i < kRate / 4; ++i) {
    float s = kAmplitude * std::sin(6.28318530718 * 440.0 * i / kRate);
    // Each six-sample frame carries the tone only in slots 0 and 5, one front-left and one
    // back-right channel.
    float layout[6] = {s, 0, 0, 0, 0, s};  // front left and back right only
    frames.insert(frames.end(), layout, layout + 6);
  }
  Play(Load(WavBytes(frames, 6, kRate)));
  std::vector<float> out = Mix(kRate / 8);
  // The ratio 1/0.7071 ≈ 1.414 means the front-left slot reaches the left side at full level while
  // the back-right slot reaches the right side at 0.7071.
  EXPECT_NEAR(Rms(Channel(out, 0, 1024)) / Rms(Channel(out, 1, 1024)), 1.0 / 0.70710678, 0.01);
}

TEST_F(MixerTest, OscillatorShowsItsFrequency) {
  SKDSP* oscillator = nullptr;
  ASSERT_EQ(mSystem->createDSPByType(SK_DSP_TYPE_OSCILLATOR, &oscillator), SK_OK);
  ASSERT_EQ(oscillator->setParameter(SK_DSP_OSCILLATOR_RATE, 1234.0f), SK_OK);
  SKChannel channel;
  // The oscillator is played on its own channel, with no sound behind it.
  ASSERT_EQ(mSystem->playDSP(SK_CHANNEL_FREE, oscillator, false, &channel), SK_OK);
  std::vector<float> out = Channel(Mix(kRate / 2), 0);
  EXPECT_NEAR(ToneFrequency(out), 1234.0, 1.0);
  // An RMS of sqrt(0.5) * sqrt(0.5) = 0.5 matches a sine of peak 1 (RMS 0.707) through the centre
  // split of 0.707.
  EXPECT_NEAR(Rms(out), std::sqrt(0.5) * std::sqrt(0.5), 0.005);
}

TEST_F(MixerTest, FiltersOnAGroupSound) {
  struct Case {
    int type;
    float cutoff;
    float tone;
    double low;
    double high;
  } cases[] = {
      {SK_DSP_TYPE_LOWPASS, 1000.0f, 8000.0f, 0.0, 0.05},
      {SK_DSP_TYPE_LOWPASS, 1000.0f, 100.0f, 0.95, 1.05},
      {SK_DSP_TYPE_HIGHPASS, 1000.0f, 100.0f, 0.0, 0.05},
      {SK_DSP_TYPE_HIGHPASS, 1000.0f, 8000.0f, 0.95, 1.05},
      {SK_DSP_TYPE_LOWPASS_SIMPLE, 500.0f, 8000.0f, 0.0, 0.1},
      {SK_DSP_TYPE_HIGHPASS_SIMPLE, 2000.0f, 100.0f, 0.0, 0.1},
      {SK_DSP_TYPE_PARAMEQ, 1000.0f, 1000.0f, 1.9, 2.1},
  };
  // Each case makes its own group and filter and releases both at the end, so filters from earlier
  // cases never stack.
  for (const Case& c : cases) {
    SKChannelGroup* group = nullptr;
    ASSERT_EQ(mSystem->createChannelGroup("filtered", &group), SK_OK);
    SKDSP* filter = nullptr;
    ASSERT_EQ(mSystem->createDSPByType(c.type, &filter), SK_OK);
    // Parameter 0 takes the table's cutoff value for every type.
    filter->setParameter(0, c.cutoff);
    if (c.type == SK_DSP_TYPE_PARAMEQ) filter->setParameter(SK_DSP_PARAMEQ_GAIN, 2.0f);
    SKChannel channel = Play(Tone(c.tone, 1.0f));
    channel.setChannelGroup(group);
    // The dry level is measured on the same group before the filter is added, so the ratio
    // isolates the filter.
    double dry = Rms(Channel(Mix(kRate / 8), 0, 2048));
    ASSERT_EQ(group->addDSP(filter), SK_OK);
    double wet = Rms(Channel(Mix(kRate / 8), 0, 2048));
    EXPECT_GE(wet / dry, c.low) << "type " << c.type << " tone " << c.tone;
    EXPECT_LE(wet / dry, c.high) << "type " << c.type << " tone " << c.tone;
    filter->setBypass(true);
    // A bypassed filter must give back the dry level within 1%.
    EXPECT_NEAR(Rms(Channel(Mix(kRate / 8), 0, 2048)) / dry, 1.0, 0.01);
    channel.stop();
    filter->release();
    group->release();
  }
}

TEST_F(MixerTest, DisconnectedGroupHeadTakesTheGroupOutOfTheMix) {
  SKChannelGroup* group = nullptr;
  ASSERT_EQ(mSystem->createChannelGroup("event", &group), SK_OK);
  SKChannel channel = Play(Tone(440.0f, 2.0f));
  channel.setChannelGroup(group);
  SKDSP* head = nullptr;
  ASSERT_EQ(group->getDSPHead(&head), SK_OK);
  // Once the group head's connections are cut, the group's channel reaches the output no longer,
  // and two whole blocks are silent.
  head->disconnectAll(false, true);
  EXPECT_EQ(FirstNonZero(Mix(kBlock * 2)), SIZE_MAX);
  SKChannelGroup* master = nullptr;
  mSystem->getMasterChannelGroup(&master);
  // Adding the group back under the master group reconnects it, and the tone returns.
  master->addGroup(group);
  EXPECT_GT(Rms(Channel(Mix(kBlock * 2), 0)), 0.1);
}

TEST_F(MixerTest, ReleasedSoundStopsItsChannel) {
  SKSound* sound = Tone(440.0f, 2.0f);
  SKChannel channel = Play(sound);
  Mix(kBlock);
  // Releasing a sound that is still playing ends its channel. The handle turns invalid and the
  // next block is silent.
  ASSERT_EQ(sound->release(), SK_OK);
  float volume = 0.0f;
  EXPECT_EQ(channel.getVolume(&volume), SK_ERR_INVALID_HANDLE);
  EXPECT_EQ(FirstNonZero(Mix(kBlock)), SIZE_MAX);
}

TEST_F(MixerTest, StolenChannelAnswersStolen) {
  // Restarts the system small enough that the third Play must steal a channel.
  Start(2, 0);
  SKSound* sound = Tone(440.0f, 1.0f);
  SKChannel first = Play(sound);
  // The third Play steals this channel and not the second one, because 200 marks it as the least
  // important. Its handle then answers SK_ERR_CHANNEL_STOLEN.
  first.setPriority(200);
  SKChannel second = Play(sound);
  SKChannel third = Play(sound);
  float volume = 0.0f;
  EXPECT_EQ(first.getVolume(&volume), SK_ERR_CHANNEL_STOLEN);
  EXPECT_EQ(second.getVolume(&volume), SK_OK);
  EXPECT_EQ(third.getVolume(&volume), SK_OK);
  // Nothing is left that is less important than the new sound.
  second.setPriority(0);
  third.setPriority(0);
  SKChannel none;
  EXPECT_EQ(mSystem->playSound(SK_CHANNEL_FREE, sound, false, &none), SK_ERR_CHANNEL_ALLOC);
}

TEST_F(MixerTest, EndAndSyncCallbacksRunInUpdate) {
  // Static so that the captureless lambda, passed as a plain callback, can reach it. It is cleared
  // first because a static outlives one run of the test.
  static std::vector<int> events;
  events.clear();
  SKSound* sound = Load(WavBytes(std::vector<float>(3000, 0.25f), 1, kRate));
  // A sync point at frame 1000 of a 3000-frame sound, so its callback must come before the end
  // callback.
  ASSERT_EQ(sound->addSyncPoint(1000, SK_TIMEUNIT_PCM, "mark", nullptr), SK_OK);
  SKChannel channel = Play(sound);
  channel.setCallback([](SKChannel* c, int type, void* data, void*) -> SKResult {
    void* user = nullptr;
    EXPECT_EQ(c->getUserData(&user), SK_OK);
    // Each event is stored as type * 100 + data. The expected list shows data arrives as zero for
    // both events.
    events.push_back(type * 100 + static_cast<int>(reinterpret_cast<intptr_t>(data)));
    return SK_OK;
  });
  Mix(kBlock * 8);
  EXPECT_EQ(events, (std::vector<int>{SK_CHANNEL_CALLBACKTYPE_SYNCPOINT * 100, SK_CHANNEL_CALLBACKTYPE_END * 100}));
  bool playing = true;
  // After its end callback the channel is released, and its handle is invalid.
  EXPECT_EQ(channel.isPlaying(&playing), SK_ERR_INVALID_HANDLE);
}

// Reverb: a click through the global, 3D and ambient reverbs.
class ReverbTest : public KitTest {
 protected:
  // A reverb record whose decay is the only free value. Room and RoomHF at 0 mB leave the send at
  // full level with no high cut. Reflections are at -1000 mB and the late reverb at 0 mB, with
  // full diffusion and density, and a decay HF ratio of 1 keeps highs decaying like lows.
  static SKReverbProperties Preset(float decay) {
    SKReverbProperties preset;
    preset.Room = 0;
    preset.RoomHF = 0;
    preset.DecayTime = decay;
    preset.DecayHFRatio = 1.0f;
    preset.Reflections = -1000;
    preset.Reverb = 0;
    preset.Diffusion = 100.0f;
    preset.Density = 100.0f;
    return preset;
  }

  // Plays a one-frame click (in `group` when given); the mixed seconds after
  // it, both sides.
  std::vector<float> Click(float seconds, SKChannelGroup* group = nullptr, float value = 1.0f) {
    // The click is 32 frames, and only frame 0 holds `value`. Anything after frame 32 in the
    // output is reverb.
    std::vector<float> click(32, 0.0f);
    click[0] = value;
    // The click starts paused so it can be moved into `group` before any of it is mixed. The
    // returned mix is interleaved left/right.
    SKChannel channel = Play(Load(WavBytes(click, 1, kRate, true)), true);
    if (group) {
      EXPECT_EQ(channel.setChannelGroup(group), SK_OK);
    }
    EXPECT_EQ(channel.setPaused(false), SK_OK);
    return Mix(static_cast<size_t>(seconds * kRate));
  }

  // Energy left after frame `from` (both sides).
  static double TailEnergy(const std::vector<float>& out, size_t from) {
    double sum = 0.0;
    // `from` counts frames and the output holds two samples per frame, so the sum starts at sample
    // 2 * from.
    for (size_t i = 2 * from; i < out.size(); ++i) sum += double(out[i]) * out[i];
    return sum;
  }

  // RT60 from the backward-integrated energy decay between -5 and -25 dB.
  static double MeasuredRT60(const std::vector<float>& out) {
    const size_t frames = out.size() / 2;
    // Backward integration: remaining[i] is the energy of both sides from frame i to the end, so
    // remaining[0] is the total.
    std::vector<double> remaining(frames + 1, 0.0);
    for (size_t i = frames; i-- > 0;)
      remaining[i] = remaining[i + 1] + double(out[2 * i]) * out[2 * i] + double(out[2 * i + 1]) * out[2 * i + 1];
    size_t start = 0;
    size_t end = 0;
    for (size_t i = 0; i < frames; ++i) {
      // The level is remaining energy over total energy in dB. The 1e-30 keeps log10 finite once
      // the tail is exactly zero.
      const double level = 10.0 * std::log10(remaining[i] / remaining[0] + 1e-30);
      // The start and end frames are the first frames that fall to -5 dB and to -25 dB.
      if (!start && level <= -5.0) start = i;
      if (!end && level <= -25.0) end = i;
    }
    // A 20 dB drop over (end - start) / kRate seconds gives the decay rate, and RT60 is 60 dB at
    // that rate. For example, 20 dB over 0.5 s is 40 dB/s, so RT60 = 1.5 s. If the levels are
    // never reached it returns 0.
    return end > start ? 60.0 / (20.0 / (double(end - start) / kRate)) : 0.0;
  }
};

TEST_F(ReverbTest, NeutralRecordLeavesNoTail) {
  const std::vector<float> out = Click(0.5f);
  // A default-constructed record is neutral. The click comes out dry (1 * 0.707 on each side) with
  // nothing after its 32 frames.
  EXPECT_GT(std::fabs(out[0]), 0.5f);
  EXPECT_EQ(TailEnergy(out, 32), 0.0);
}

TEST_F(ReverbTest, DecayTimeSetsTheMeasuredRT60) {
  for (float decay : {1.5f, 0.75f, 3.0f}) {
    SKReverbProperties preset = Preset(decay);
    ASSERT_EQ(mSystem->setReverbProperties(&preset), SK_OK);
    // Each mix is decay * 0.8 + 0.5 seconds long, which is long enough to pass -25 dB. The
    // tolerance is 20% of each decay.
    const std::vector<float> out = Click(decay * 0.8f + 0.5f);
    EXPECT_GT(TailEnergy(out, kRate / 10), 0.0);
    EXPECT_NEAR(MeasuredRT60(out), decay, decay * 0.2) << "decay " << decay;
    SKReverbProperties neutral;
    ASSERT_EQ(mSystem->setReverbProperties(&neutral), SK_OK);
    // After the neutral record, 1.3 times the decay must be enough for the old tail to die out
    // completely, leaving a block of exact zeros.
    Mix(static_cast<size_t>(decay * 1.3f * kRate));  // the tail dies out
    EXPECT_EQ(TailEnergy(Mix(kBlock), 0), 0.0);
  }
}

// The first frame after the click that holds sound.
size_t Onset(const std::vector<float>& out) {
  // Starts at frame 1, past the click at frame 0. It returns 0 when nothing follows.
  for (size_t i = 1; i < out.size() / 2; ++i) {
    if (out[2 * i] != 0.0f || out[2 * i + 1] != 0.0f) return i;
  }
  return 0;
}

// The share of a stretch's energy in its first difference: higher for brighter sound.
double Brightness(const std::vector<float>& out, double from, double to) {
  double all = 0.0;
  double edges = 0.0;
  // Uses only the left side from `from` to `to` seconds, stopping before the last frame. A
  // constant signal scores 0 and an alternating ±1 scores 4.
  for (size_t i = size_t(from * kRate); i < size_t(to * kRate) && 2 * i + 2 < out.size(); ++i) {
    all += double(out[2 * i]) * out[2 * i];
    edges += double(out[2 * i + 2] - out[2 * i]) * (out[2 * i + 2] - out[2 * i]);
  }
  return all > 0.0 ? edges / all : 0.0;
}

TEST_F(ReverbTest, DelaysLevelsDensityAndHighFrequenciesShapeTheTail) {
  // Every variant has reflections at 50 ms and late reverb at 30 ms. After the 0.9 s click mix the
  // reverb is reset to neutral and two seconds are flushed, so one variant's tail never leaks into
  // the next.
  auto tail = [this](void (*change)(SKReverbProperties&)) {
    SKReverbProperties preset = Preset(1.0f);
    preset.ReflectionsDelay = 0.05f;
    preset.ReverbDelay = 0.03f;
    change(preset);
    EXPECT_EQ(mSystem->setReverbProperties(&preset), SK_OK);
    std::vector<float> out = Click(0.9f);
    SKReverbProperties neutral;
    EXPECT_EQ(mSystem->setReverbProperties(&neutral), SK_OK);
    Mix(kRate * 2);
    return out;
  };
  // Reflections alone start at their delay, at their level.
  const std::vector<float> early = tail([](SKReverbProperties& p) {
    p.Reverb = -10000;
    p.Reflections = 0;
  });
  // With the late reverb off, the first sound after the click is at exactly 0.05 s worth of
  // frames.
  EXPECT_EQ(Onset(early), size_t(0.05f * kRate));
  const std::vector<float> quieter = tail([](SKReverbProperties& p) {
    p.Reverb = -10000;
    p.Reflections = -602;
  });
  // Reflections at -602 mB are half the amplitude, so a quarter of the energy of the 0 mB
  // reflections.
  EXPECT_NEAR(TailEnergy(quieter, 1) / TailEnergy(early, 1), 0.25, 0.01);
  // The late reverb starts after both delays and a pass through the shortest
  // line, which density scales.
  const std::vector<float> late = tail([](SKReverbProperties& p) { p.Reflections = -10000; });
  const std::vector<float> sparse = tail([](SKReverbProperties& p) {
    p.Reflections = -10000;
    p.Density = 0.0f;
  });
  // The late reverb starts at 0.05 + 0.03 = 0.08 s plus the 0.0297 s shortest line. Density 0
  // halves that line, within 3 frames either way.
  EXPECT_NEAR(double(Onset(late)), 0.08 * kRate + 0.0297 * kRate, 3.0);
  EXPECT_NEAR(double(Onset(sparse)), 0.08 * kRate + 0.0297 * kRate / 2, 3.0);
  // Room HF dulls the whole tail; a decay HF ratio below 1 dulls it as it dies.
  const std::vector<float> dull = tail([](SKReverbProperties& p) { p.RoomHF = -1200; });
  // RoomHF at -1200 mB must cut the share of energy in the first difference to below 70% of the
  // undulled tail's.
  EXPECT_LT(Brightness(dull, 0.1, 0.3), Brightness(late, 0.1, 0.3) * 0.7);
  const std::vector<float> fading = tail([](SKReverbProperties& p) { p.DecayHFRatio = 0.3f; });
  // An HF ratio of 0.3 must lose brightness between 0.1–0.3 s and 0.6–0.8 s. The ratio-1 tail must
  // keep at least 80% of its own.
  EXPECT_LT(Brightness(fading, 0.6, 0.8), Brightness(fading, 0.1, 0.3) * 0.7);
  EXPECT_GT(Brightness(late, 0.6, 0.8), Brightness(late, 0.1, 0.3) * 0.8);
}

TEST_F(ReverbTest, WetAndDryLevelsOfChannelsAndGroups) {
  SKReverbProperties preset = Preset(1.0f);
  ASSERT_EQ(mSystem->setReverbProperties(&preset), SK_OK);
  // The reference wet energy is the plain preset at full send, counted from 1/20 s on, past the
  // click and the direct sound.
  const double wet = TailEnergy(Click(0.5f), kRate / 20);
  ASSERT_GT(wet, 0.0);
  Mix(kRate * 2);

  // Wet -10000 mB: dry only. Dry -602 mB halves the click.
  SKChannel channel;
  std::vector<float> click(32, 0.0f);
  click[0] = 1.0f;
  channel = Play(Load(WavBytes(click, 1, kRate, true)), true);
  // Dry at -602 mB halves the click, and wet at -10000 mB sends nothing. The first frame is 0.5 *
  // 0.707 ≈ 0.354 with no tail.
  SKReverbChannelProperties send{-602, -10000, SK_REVERB_CHANNELFLAGS_INSTANCE0, nullptr};
  ASSERT_EQ(channel.setReverbProperties(&send), SK_OK);
  ASSERT_EQ(channel.setPaused(false), SK_OK);
  std::vector<float> out = Mix(kRate / 2);
  EXPECT_NEAR(out[0], 0.5f * std::sqrt(0.5f), 1e-3f);
  EXPECT_EQ(TailEnergy(out, 32), 0.0);
  Mix(kRate * 2);

  // The channel's volume scales its send as it scales its dry sound.
  channel = Play(Load(WavBytes(click, 1, kRate, true)), true);
  ASSERT_EQ(channel.setVolume(0.5f), SK_OK);
  ASSERT_EQ(channel.setPaused(false), SK_OK);
  // Volume 0.5 halves the send's amplitude as well, so the tail has a quarter of the reference
  // energy.
  EXPECT_NEAR(TailEnergy(Mix(kRate / 2), kRate / 20) / wet, 0.25, 0.01);
  Mix(kRate * 2);

  // A group's override reaches the channels in it; wet -602 quarters the tail's energy.
  SKChannelGroup* group = nullptr;
  ASSERT_EQ(mSystem->createChannelGroup("sends", &group), SK_OK);
  channel = Play(Load(WavBytes(click, 1, kRate, true)), true);
  ASSERT_EQ(channel.setChannelGroup(group), SK_OK);
  SKReverbChannelProperties quieter{0, -602, SK_REVERB_CHANNELFLAGS_INSTANCE0, nullptr};
  // The override set on the group applies to its channel. Wet at -602 mB again leaves a quarter of
  // the energy.
  ASSERT_EQ(group->overrideReverbProperties(&quieter), SK_OK);
  ASSERT_EQ(channel.setPaused(false), SK_OK);
  EXPECT_NEAR(TailEnergy(Mix(kRate / 2), kRate / 20) / wet, 0.25, 0.01);
  Mix(kRate * 2);

  // Full reverb occlusion of a 3D channel sends nothing.
  channel = Play(Load(WavBytes(click, 1, kRate, true), SK_3D), true);
  // A reverb occlusion of 1 sends nothing, while direct occlusion 0 keeps the dry click above 0.1.
  ASSERT_EQ(channel.set3DOcclusion(0.0f, 1.0f), SK_OK);
  ASSERT_EQ(channel.setPaused(false), SK_OK);
  out = Mix(kRate / 2);
  EXPECT_GT(std::fabs(out[0]), 0.1f);
  EXPECT_EQ(TailEnergy(out, 32), 0.0);
}

TEST_F(ReverbTest, ThreeDReverbsWeighByListenerDistanceAndAmbientFillsTheRest) {
  SKReverb3D* room = nullptr;
  ASSERT_EQ(mSystem->createReverb(&room), SK_OK);
  SKReverbProperties preset = Preset(1.0f);
  ASSERT_EQ(room->setProperties(&preset), SK_OK);
  SKVector far{100.0f, 0.0f, 0.0f};
  // The room's reach is given as two distances, 10 and 20. Placed at x = 100, the listener at the
  // origin is outside both.
  ASSERT_EQ(room->set3DAttributes(&far, 10.0f, 20.0f), SK_OK);
  // The ambient reverb is neutral, the room out of reach: no tail.
  EXPECT_EQ(TailEnergy(Click(0.5f), 32), 0.0);
  SKVector near{15.0f, 0.0f, 0.0f};
  ASSERT_EQ(room->set3DAttributes(&near, 10.0f, 20.0f), SK_OK);
  // At 15, halfway between 10 and 20, the tail is a quarter of the energy of the tail with the
  // room at 5, which is within 10.
  const double half = TailEnergy(Click(0.5f), kRate / 20);
  Mix(kRate * 2);
  SKVector inside{5.0f, 0.0f, 0.0f};
  ASSERT_EQ(room->set3DAttributes(&inside, 10.0f, 20.0f), SK_OK);
  const double full = TailEnergy(Click(0.5f), kRate / 20);
  EXPECT_NEAR(half / full, 0.25, 0.01);
  Mix(kRate * 2);
  // Away from the room the ambient reverb takes over.
  ASSERT_EQ(room->set3DAttributes(&far, 10.0f, 20.0f), SK_OK);
  ASSERT_EQ(mSystem->setReverbAmbientProperties(&preset), SK_OK);
  // With the room out of reach again, an ambient reverb with the same preset gives the same tail
  // as standing inside the room.
  EXPECT_NEAR(TailEnergy(Click(0.5f), kRate / 20) / full, 1.0, 0.01);
  ASSERT_EQ(room->release(), SK_OK);
}

bool AllFinite(const std::vector<float>& out, size_t from = 0) {
  // `from` counts frames of interleaved stereo, as in TailEnergy.
  for (size_t i = 2 * from; i < out.size(); ++i) {
    if (!std::isfinite(out[i])) return false;
  }
  return true;
}

TEST_F(ReverbTest, PropertiesAreHeldToTheirRangesWhereverTheyEnter) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SKReverbProperties wild = Preset(1.0f);
  // NaN in every listed float field, the int extremes in Reverb and RoomHF, and infinity in
  // LFReference.
  for (float* field : {&wild.EnvDiffusion, &wild.DecayTime, &wild.DecayHFRatio, &wild.ReflectionsDelay,
                       &wild.ReverbDelay, &wild.HFReference, &wild.Diffusion, &wild.Density})
    *field = nan;
  wild.Reverb = std::numeric_limits<int>::max();
  wild.RoomHF = std::numeric_limits<int>::min();
  wild.LFReference = std::numeric_limits<float>::infinity();
  const SKReverbProperties defaults;
  // The setters must replace each NaN with that field's default. Reverb is clamped to 2000 and
  // RoomHF to -10000, LFReference ends at 1000, and Room keeps the 0 from Preset.
  auto check = [&](const SKReverbProperties& p) {
    EXPECT_EQ(p.DecayTime, defaults.DecayTime);
    EXPECT_EQ(p.ReverbDelay, defaults.ReverbDelay);
    EXPECT_EQ(p.HFReference, defaults.HFReference);
    EXPECT_EQ(p.Diffusion, defaults.Diffusion);
    EXPECT_EQ(p.Reverb, 2000);
    EXPECT_EQ(p.RoomHF, -10000);
    EXPECT_EQ(p.LFReference, 1000.0f);
    EXPECT_EQ(p.Room, 0);
  };
  ASSERT_EQ(mSystem->setReverbProperties(&wild), SK_OK);
  SKReverbProperties applied;
  ASSERT_EQ(mSystem->getReverbProperties(&applied), SK_OK);
  check(applied);
  // Even after the wild record, the reverb runs finite and still has a tail half a second after
  // the click.
  const std::vector<float> out = Click(1.0f);
  EXPECT_TRUE(AllFinite(out));
  EXPECT_GT(TailEnergy(out, kRate / 2), 0.0);
  // The ambient setter and the 3D reverb's setter must apply the same limits as the global one.
  ASSERT_EQ(mSystem->setReverbAmbientProperties(&wild), SK_OK);
  ASSERT_EQ(mSystem->getReverbAmbientProperties(&applied), SK_OK);
  check(applied);
  SKReverb3D* room = nullptr;
  ASSERT_EQ(mSystem->createReverb(&room), SK_OK);
  ASSERT_EQ(room->setProperties(&wild), SK_OK);
  ASSERT_EQ(room->getProperties(&applied), SK_OK);
  check(applied);
  ASSERT_EQ(room->release(), SK_OK);
}

// A NaN or infinite sample that reaches a tank spoils its state for a moment,
// not for as long as sound keeps coming.
TEST_F(ReverbTest, TheTankRecoversFromANonFiniteSend) {
  SKReverbProperties preset = Preset(1.0f);
  ASSERT_EQ(mSystem->setReverbProperties(&preset), SK_OK);
  for (float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    // A two-second tone plays under the poisoned click, so the tank keeps getting sound after the
    // bad sample.
    Play(Load(WavBytes(Sine(440.0f, 0.25f, kRate * 2), 1, kRate)));
    EXPECT_FALSE(AllFinite(Click(0.5f, nullptr, poison)));
    // The second after the click must be finite again while the tone is still sounding. The
    // three-second mix after it lets everything end before the next kind of poison.
    const std::vector<float> later = Mix(kRate);
    EXPECT_TRUE(AllFinite(later)) << poison;
    EXPECT_GT(TailEnergy(later, 0), 0.0);
    Mix(kRate * 3);
  }
}

// The SFX reverb unit runs the reverb objects' tank on its group's mix.
class SfxReverbTest : public ReverbTest {
 protected:
  // Every test gets a group holding one SFX reverb unit. Clicks played into mGroup go through it.
  void SetUp() override {
    ReverbTest::SetUp();
    ASSERT_EQ(mSystem->createChannelGroup("room", &mGroup), SK_OK);
    ASSERT_EQ(mSystem->createDSPByType(SK_DSP_TYPE_SFXREVERB, &mUnit), SK_OK);
    ASSERT_EQ(mGroup->addDSP(mUnit), SK_OK);
  }

  // Parameters 1 to 12 from the fields they stand for.
  void Take(const SKReverbProperties& p) {
    // Parameter 3 is always given 0. The other eleven take their fields in this order.
    const float values[] = {
      float(p.Room),      float(p.RoomHF), 0.0f,          p.DecayTime, p.DecayHFRatio, float(p.Reflections),
      p.ReflectionsDelay, float(p.Reverb), p.ReverbDelay, p.Diffusion, p.HFReference,  p.Density};
    for (int i = 0; i < 12; ++i) ASSERT_EQ(mUnit->setParameter(i + 1, values[i]), SK_OK) << i + 1;
  }

  SKChannelGroup* mGroup = nullptr;
  SKDSP* mUnit = nullptr;
};

TEST_F(SfxReverbTest, ParametersDriveTheReverbObjectsTailAfterTheSoundHasEnded) {
  struct Case {
    const char* name;
    void (*change)(SKReverbProperties&);
  } cases[] = {
    {"plain", [](SKReverbProperties&) {}},
    {"short and dull",
     [](SKReverbProperties& p) {
       p.DecayTime = 0.5f;
       p.DecayHFRatio = 0.3f;
       p.RoomHF = -1200;
       p.HFReference = 2000.0f;
     }},
    {"early and sparse",
     [](SKReverbProperties& p) {
       p.Reflections = 0;
       p.Reverb = -600;
       p.ReflectionsDelay = 0.05f;
       p.ReverbDelay = 0.03f;
       p.Diffusion = 40.0f;
       p.Density = 0.0f;
     }},
  };
  for (const Case& c : cases) {
    SKReverbProperties preset = Preset(1.0f);
    c.change(preset);
    Take(preset);
    // The same preset runs twice: once through the unit on mGroup and once through the global
    // reverb. Each run is followed by closing it and a two-second flush.
    const std::vector<float> unit = Click(1.0f, mGroup);
    // The unit is closed with default parameters.
    Take(SKReverbProperties());  // closed: the tail dies out
    Mix(kRate * 2);
    ASSERT_EQ(mSystem->setReverbProperties(&preset), SK_OK);
    const std::vector<float> global = Click(1.0f);
    SKReverbProperties neutral;
    ASSERT_EQ(mSystem->setReverbProperties(&neutral), SK_OK);
    Mix(kRate * 2);
    ASSERT_GT(TailEnergy(global, kRate / 2), 0.0) << c.name;
    // Tail energies from 0.5 s and from frame 32 must match within 0.1%, so the unit and the
    // global reverb share one tank behaviour.
    EXPECT_NEAR(TailEnergy(unit, kRate / 2) / TailEnergy(global, kRate / 2), 1.0, 1e-3) << c.name;
    EXPECT_NEAR(TailEnergy(unit, 32) / TailEnergy(global, 32), 1.0, 1e-3) << c.name;
  }
}

TEST_F(SfxReverbTest, DryLevelScalesTheSoundAndBypassLeavesItDry) {
  Take(Preset(1.0f));
  // A dry level of -602 halves the click, giving 0.354 on the first frame, while the tail still
  // sounds.
  ASSERT_EQ(mUnit->setParameter(SK_DSP_SFXREVERB_DRYLEVEL, -602.0f), SK_OK);
  const std::vector<float> halved = Click(0.5f, mGroup);
  EXPECT_NEAR(halved[0], 0.5f * std::sqrt(0.5f), 1e-3f);
  EXPECT_GT(TailEnergy(halved, 32), 0.0);
  Mix(kRate * 2);
  ASSERT_EQ(mUnit->setBypass(true), SK_OK);
  const std::vector<float> dry = Click(0.5f, mGroup);
  // Bypass leaves the click exactly dry (0.707 within 1e-6) with no tail.
  EXPECT_NEAR(dry[0], std::sqrt(0.5f), 1e-6f);
  EXPECT_EQ(TailEnergy(dry, 32), 0.0);
  // The default parameters (Room -10000 mB) leave the sound as it is.
  ASSERT_EQ(mUnit->setBypass(false), SK_OK);
  Take(SKReverbProperties());
  ASSERT_EQ(mUnit->setParameter(SK_DSP_SFXREVERB_DRYLEVEL, 0.0f), SK_OK);
  // Default parameters with dry level 0 pass the click unchanged with nothing after frame 32.
  EXPECT_EQ(TailEnergy(Click(0.5f, mGroup), 32), 0.0);
}

}  // namespace
