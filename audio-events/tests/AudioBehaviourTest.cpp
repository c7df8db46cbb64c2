// What sound designers steer through user properties (delay, retrigger time
// and radius, cut-off), the listener, and sounds that follow transforms.

#include "AudioTestSupport.h"
#include "Event.h"
#include "EventHandle.h"
#include "RIRAAudioEventInstance.h"
#include "RIRAAudioEventMgr.h"
#include "RIRAAudioMicrophone.h"

namespace {

class AudioBehaviourTest : public AudioTest {
 protected:
  // The microphone is fetched through Lua and read back from the global mic, so C++ and script act
  // on one object.
  static RIRAAudioMicrophone* Microphone() {
    Run("mic = RIRAAudioEventMgr.getMicrophone()");
    return Global<RIRAAudioMicrophone>("mic");
  }
};

TEST_F(AudioBehaviourTest, ARetriggerTimeRefusesPlaysUntilItRunsOut) {
  StartWithProject();
  EXPECT_EQ(Eval("RIRAAudioEventMgr.playEvent2D('audio/main/retrigger'):isValid()"), "true");
  // The second play, 9 ticks after the first, falls inside the retrigger time; after 15 ticks in
  // all it no longer does.
  Ticks(9);
  EXPECT_EQ(Eval("RIRAAudioEventMgr.playEvent2D('audio/main/retrigger'):isValid()"), "false");
  Ticks(6);
  EXPECT_EQ(Eval("RIRAAudioEventMgr.playEvent2D('audio/main/retrigger'):isValid()"), "true");
}

TEST_F(AudioBehaviourTest, ADelayTimeStartsTheEventLater) {
  StartWithProject();
  Run("delayed = RIRAAudioEventMgr.playEvent2D('audio/main/delayed')");
  EXPECT_EQ(Eval("delayed:isValid()"), "false");
  EXPECT_EQ(Eval("delayed:getName()"), "audio/main/delayed");
  // Started at the tick with no more than one tick's milliseconds of the 2000 left.
  int ticks = 0;
  // The 100-tick cap ends the loop if the event never starts, and the check below then fails.
  while (Eval("delayed:isValid()") == "false" && ticks < 100) {
    Ticks(1);
    ++ticks;
  }
  EXPECT_NEAR(ticks * kStep, 2.0f, kStep + 1e-3f);
}

TEST_F(AudioBehaviourTest, ARetriggerRadiusLimitsCopiesNearEachOther) {
  StartWithProject();
  Run("first = RIRAAudioEventMgr.playEvent3D('audio/main/crowd', 0, 0, 1)");
  Ticks(1);
  // A copy at x=1 one tick later plays. A third at x=2 on the next tick is refused as too near,
  // while one at x=20 is far enough to play.
  EXPECT_EQ(Eval("RIRAAudioEventMgr.playEvent3D('audio/main/crowd', 1, 0, 1):isValid()"), "true");
  Ticks(1);
  EXPECT_EQ(Eval("RIRAAudioEventMgr.playEvent3D('audio/main/crowd', 2, 0, 1):isValid()"), "false");
  EXPECT_EQ(Eval("RIRAAudioEventMgr.playEvent3D('audio/main/crowd', 20, 0, 1):isValid()"), "true");
}

// A kept-alive 3D event out of its cut-off distance waits, starts once the
// listener comes near, stops when it leaves and starts again when it returns.
TEST_F(AudioBehaviourTest, KeptAliveEventsFollowTheirCutOffDistance) {
  StartWithProject();
  RIRAAudioMicrophone* mic = Microphone();
  // The fifth argument keeps the event alive while out of range; at x=50 from a listener at the
  // origin it does not start.
  Run("far = RIRAAudioEventMgr.playEvent3D('audio/main/far', 50, 0, 0, true)");
  EXPECT_EQ(Eval("far:isValid()"), "false");
  Ticks(40);
  EXPECT_EQ(Eval("far:isValid()"), "false");
  // ForceUpdate runs the node update at once, which pushes the new position to the listener.
  auto moveTo = [mic](float x) {
    mic->SetLoc(x, 0.0f, 0.0f);
    mic->ForceUpdate();
  };
  // At x=45 the event is 5 units away and starts; back at 0 it is 50 away and stops; at 48 it is 2
  // away and starts again.
  moveTo(45.0f);
  Ticks(35);
  EXPECT_EQ(Eval("far:isValid()"), "true");
  moveTo(0.0f);
  Ticks(40);
  EXPECT_EQ(Eval("far:isValid()"), "false");
  moveTo(48.0f);
  Ticks(40);
  EXPECT_EQ(Eval("far:isValid()"), "true");

  // Without the cut-off an event keeps playing wherever the listener goes.
  Run("uncut = RIRAAudioEventMgr.playEvent3D('audio/main/uncut', 50, 0, 0)");
  moveTo(0.0f);
  Ticks(40);
  EXPECT_EQ(Eval("uncut:isValid()"), "true");
}

TEST_F(AudioBehaviourTest, ASoundOnTheRightIsLouderOnTheRightUntilTheForwardAxisFlips) {
  Capture("sides.wav");
  StartWithProject();
  RIRAAudioMicrophone* mic = Microphone();
  mic->ForceUpdate();
  Run("near = RIRAAudioEventMgr.playEvent3D('audio/main/near', 3, 0, 0)");
  Ticks(10);
  // The sample count before the flip marks where unflipped audio ends.
  size_t flipped = Channel(0).size();
  Run("mic:setFlipForwardVector(true)");
  mic->ForceUpdate();
  Ticks(10);
  std::vector<float> left = Channel(0), right = Channel(1);
  size_t window = 4 * kStepFrames;
  // Only forward and up reach the kit, so negating forward mirrors the sides: a sound at +x is
  // louder right before the flip and louder left after, compared over four-tick windows.
  EXPECT_GT(Rms(right, flipped - window, window), 2.0f * Rms(left, flipped - window, window));
  EXPECT_GT(Rms(left, left.size() - window, window), 2.0f * Rms(right, right.size() - window, window));
}

TEST_F(AudioBehaviourTest, TheListenerTurnsWithTheMicrophone) {
  Run("RIRAAudioEventMgr.init({})");
  RIRAAudioMicrophone* mic = Microphone();
  // A 90-degree turn about y carries forward (0,0,1) to (1,0,0) and right (1,0,0) to (0,0,-1);
  // normalizing removes the scale of 3.
  mic->SetRot(0.0f, 90.0f, 0.0f);
  mic->SetScl(3.0f, 3.0f, 3.0f);
  mic->SetLoc(1.0f, 2.0f, 3.0f);
  mic->ForceUpdate();
  const ListenerState& listener = Manager().Listener();
  EXPECT_NEAR(listener.mForward.x, 1.0f, 1e-5f);
  EXPECT_NEAR(listener.mForward.z, 0.0f, 1e-5f);
  EXPECT_NEAR(listener.mRight.z, -1.0f, 1e-5f);
  EXPECT_NEAR(listener.mUp.y, 1.0f, 1e-5f);
  EXPECT_EQ(listener.mPosition.z, 3.0f);
  SKVector forward, up;
  Manager().Kit()->get3DListenerAttributes(0, nullptr, nullptr, &forward, &up);
  EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
  // A collapsed axis leaves the listener as it was.
  mic->SetScl(0.0f, 0.0f, 0.0f);
  mic->ForceUpdate();
  Manager().Kit()->get3DListenerAttributes(0, nullptr, nullptr, &forward, &up);
  EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
  // Calling new on an existing microphone returns no values.
  EXPECT_EQ(Eval("select('#', mic:new())"), "0");
}

TEST_F(AudioBehaviourTest, AnInstanceParentedToAPropMovesItsSound) {
  StartWithProject();
  Run("near = RIRAAudioEventMgr.playEvent3D('audio/main/near', 0, 0, 0)");
  Run("prop = RIRATransform.new() prop:setLoc(4, 0, 0) near:setParent(prop)");
  auto* instance = Global<RIRAAudioEventInstance>("near");
  auto* prop = Global<RIRATransform>("prop");
  // The prop updates before the instance, so the instance reads the prop's new world matrix.
  prop->ForceUpdate();
  instance->ForceUpdate();
  EventInstance* record = instance->Record();
  ASSERT_NE(record, nullptr);
  SKVector position;
  // The position is read back from the kit's event handle, showing the transform reached the sound
  // itself.
  ASSERT_EQ(EventHandle::Get3DAttributes(record->mInternalData, &position, nullptr, nullptr), SK_OK);
  EXPECT_EQ(position.x, 4.0f);
  prop->SetLoc(-2.0f, 1.0f, 0.0f);
  prop->ForceUpdate();
  instance->ForceUpdate();
  EventHandle::Get3DAttributes(record->mInternalData, &position, nullptr, nullptr);
  EXPECT_EQ(position.x, -2.0f);
  EXPECT_EQ(position.y, 1.0f);
}

}  // namespace
