// Playing events through the Lua API, heard in the capture.

#include "AudioTestSupport.h"
#include "Event.h"
#include "EventHandle.h"
#include "RIRAAudioEventInstance.h"

namespace {

using AudioPlayTest = AudioTest;

// Runs with the pack as the only source of the project and its bank. The onset is measured in
// frames from where the capture stood when playEvent2D was called, so a delay of at most kRate /
// 10 (4800 frames at 48000 Hz) means it is heard within 0.1 s.
TEST_F(AudioPlayTest, AnEventFromAPackIsHeardWithinATenthOfASecond) {
  Capture("pack.wav");
  // A folder holding the pack alone: the project and its bank come from it.
  USFileUtil::SetCurrentPath(AUDIO_FIXTURE_DIR "packed");
  // The loose project must be absent, so the load below can only succeed through the mounted
  // archive.
  ASSERT_FALSE(USFileUtil::CheckFileExists("audio.fev"));
  ASSERT_TRUE(USFileUtil::MountVirtualDirectory("", "audio.pck", true));
  Run("assert(RIRAAudioEventMgr.init({}))");
  Run("assert(RIRAAudioEventMgr.loadProject('audio.fev'))");
  Ticks(3);
  // This is the capture length in frames at the moment of the play call. FirstSound searches from
  // here, so silence mixed earlier is not counted as delay.
  size_t called = Channel(0).size();
  Run("beep = RIRAAudioEventMgr.playEvent2D('audio/main/beep')");
  EXPECT_EQ(Eval("beep:isValid()"), "true");
  EXPECT_EQ(Eval("beep:getName()"), "audio/main/beep");
  // Twelve ticks of kStep are 0.408 s of mixer time. That covers both the 0.1 s onset window and
  // the quarter second measured after it.
  Ticks(12);
  std::vector<float> left = Channel(0);
  long onset = FirstSound(left, called);
  ASSERT_GE(onset, 0);
  EXPECT_LE(static_cast<size_t>(onset) - called, static_cast<size_t>(kRate / 10));
  // Frequency counts upward zero crossings over kRate / 4 = 12000 frames (0.25 s). A 440 Hz tone
  // gives about 110 crossings, so the 8 Hz margin allows about two crossings either way.
  EXPECT_NEAR(Frequency(left, onset, kRate / 4), 440.0f, 8.0f);
  // Removes the archive mounted at the root above, named as it was mounted.
  USFileUtil::UnmountArchive("audio.pck");
}

// select('#', ...) counts the returned values. "0" therefore means the call returned nothing at
// all, not nil or false. The cases cover an unknown name, an empty name through the 3D call, a
// number given as a name and an empty group name.
TEST_F(AudioPlayTest, UnknownAndEmptyNamesGiveNothing) {
  StartWithProject();
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playEvent2D('audio/main/none'))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playEvent3D(''))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.playEvent2D(42))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.loadGroup(''))"), "0");
}

// Thirty ticks are about 1.02 s, past the beep's 0.5 s length. The handle then reports invalid and
// gives no name, and none of the commands run on it brings a live instance back into the manager.
TEST_F(AudioPlayTest, AnEndedEventLeavesAHarmlessObject) {
  StartWithProject();
  Run("beep = RIRAAudioEventMgr.playEvent2D('audio/main/beep')");
  Ticks(30);
  EXPECT_EQ(Eval("beep:isValid()"), "false");
  EXPECT_EQ(Eval("select('#', beep:getName())"), "0");
  Run("beep:stop() beep:setVolume(0.5) beep:mute() beep:setParameter('level', 1)");
  EXPECT_EQ(Manager().LiveInstances().size(), 0u);
}

// The beep is played first because a length is known only once its sound data is in. Each case
// gets its own kind of answer: a known event gives its length, the endless hum gives a negative
// value, and an unknown name still returns a value, 0.
TEST_F(AudioPlayTest, DurationsOfEventsAndEndlessEvents) {
  StartWithProject();
  // A length is known once the event's sound data is in.
  Run("RIRAAudioEventMgr.playEvent2D('audio/main/beep')");
  EXPECT_NEAR(std::stof(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/beep')")), 0.5f, 0.01f);
  EXPECT_LT(std::stof(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/hum')")), 0.0f);
  EXPECT_EQ(Eval("RIRAAudioEventMgr.getEventDuration('audio/main/none')"), "0");
}

// An event muted while kept alive stays muted in the instance that replaces its lost one.
TEST_F(AudioPlayTest, AKeptAliveEventRestartedWhileMutedStaysMuted) {
  StartWithProject();
  Run("far = RIRAAudioEventMgr.playEvent3D('audio/main/far', 1, 0, 0, true) far:mute()");
  // The event just played is the only live record, so it sits at the front.
  EventInstance* record = Manager().LiveInstances().front();
  ASSERT_TRUE(record->IsPlaying());
  // Stops the kit's instance behind the record directly, leaving the Lua object untouched. This
  // stands for an instance the record loses while the event is kept alive.
  EventHandle::Stop(record->mInternalData, true);
  ASSERT_FALSE(record->IsPlaying());
  // Within these 40 ticks (1.36 s of mixer time) the record must have started a replacement
  // instance.
  Ticks(40);
  ASSERT_TRUE(record->IsPlaying());
  Event* instance = nullptr;
  // Resolve gives the Event now behind the record's handle. The mute is checked on this
  // replacement, not on the stopped instance.
  ASSERT_EQ(EventHandle::Resolve(record->mInternalData, &instance), SK_OK);
  bool muted = false;
  instance->GetMute(&muted);
  EXPECT_TRUE(muted);
  // Unmuting through the script reaching the replacement shows the record's handle now points at
  // the new instance.
  Run("far:mute(false)");
  instance->GetMute(&muted);
  EXPECT_FALSE(muted);
}

// Volumes of 2 and -1 leave the earlier 0.25 in place. A pitch ratio of 2 reads back as 0.25, a
// quarter of a raw unit per octave. A ratio of 0 leaves that 0.25 unchanged.
TEST_F(AudioPlayTest, InstanceVolumeAndPitchCommands) {
  StartWithProject();
  Run("hum = RIRAAudioEventMgr.playEvent2D('audio/main/hum')");
  Run("hum:setVolume(0.25) hum:setVolume(2) hum:setVolume(-1)");
  EXPECT_EQ(Eval("hum:getVolume()"), "0.25");
  Run("hum:setPitch(2)");
  // An octave up in the event system's raw pitch units.
  EXPECT_EQ(Eval("hum:getPitch()"), "0.25");
  Run("hum:setPitch(0)");
  EXPECT_EQ(Eval("hum:getPitch()"), "0.25");
  Run("hum:pause()");
  EXPECT_EQ(Eval("hum:isPaused()"), "true");
  EXPECT_EQ(Eval("hum:getNumChannels()"), "1");
  EXPECT_EQ(Eval("hum:getDominantFrequency()"), "-1");
}

// Pitches beyond 27 octaves (6.75 raw), where the event clock's step would
// overflow, are held there; time then runs at that pitch through a pause.
TEST_F(AudioPlayTest, PitchRatiosOutOfRangeAreHeldWhereTheClockWouldOverflow) {
  // The raw pitch is a quarter unit per octave of the ratio. So 32, five octaves up, gives 1.25,
  // and 0.5 gives -0.25. A ratio of 1e30 (about 99.7 octaves) and one of 1e-45 (about -149
  // octaves) are held at plus and minus 6.75. Pausing and resuming over ticks at each pitch must
  // leave the instance valid.
  StartWithProject();
  Run("hum = RIRAAudioEventMgr.playEvent2D('audio/main/hum')");
  const struct {
    const char* ratio;
    const char* raw;
  } cases[] = {{"1e30", "6.75"}, {"1e-45", "-6.75"}, {"32", "1.25"}, {"0.5", "-0.25"}};
  for (const auto& c : cases) {
    Run(std::string("hum:setPitch(") + c.ratio + ")");
    EXPECT_EQ(Eval("hum:getPitch()"), c.raw) << c.ratio;
    Run("hum:pause(true)");
    Ticks(2);
    Run("hum:pause(false)");
    Ticks(2);
    EXPECT_EQ(Eval("hum:isValid()"), "true") << c.ratio;
  }
}

// Setting 7.5 reads back exactly. An unknown or empty parameter name returns no value at all,
// rather than nil.
TEST_F(AudioPlayTest, ParametersByName) {
  StartWithProject();
  Run("knob = RIRAAudioEventMgr.playEvent2D('audio/main/knob')");
  Run("knob:setParameter('level', 7.5)");
  EXPECT_EQ(Eval("knob:getParameter('level')"), "7.5");
  EXPECT_EQ(Eval("select('#', knob:getParameter('nothing'))"), "0");
  EXPECT_EQ(Eval("select('#', knob:getParameter(''))"), "0");
}

// The debug list gives the live records in the order they were played, so the second is the
// ducker. Its ducking shows up as the sfx category. After stopAllEvents the records are checked
// only after two ticks, and by then both lists are empty.
TEST_F(AudioPlayTest, DebugViewsListLiveRecordsAndDucks) {
  StartWithProject();
  Run("RIRAAudioEventMgr.playEvent2D('audio/main/hum') RIRAAudioEventMgr.playEvent2D('audio/main/ducker')");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.debugGetAllEventInstances())"), "2");
  EXPECT_EQ(Eval("select(2, RIRAAudioEventMgr.debugGetAllEventInstances()):getName()"), "audio/main/ducker");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.debugGetAllDuckedCategories()"), "sfx");
  Run("RIRAAudioEventMgr.stopAllEvents()");
  Ticks(2);
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.debugGetAllEventInstances())"), "0");
  EXPECT_EQ(Eval("select('#', RIRAAudioEventMgr.debugGetAllDuckedCategories())"), "0");
}

}  // namespace
