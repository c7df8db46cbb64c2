/*
 * Tests the touch sensor by queueing touch events through the host input interface and stepping
 * the scene, with every event stamped by a clock the test controls. SetUp installs a clock that
 * reads the static sNow and TearDown removes it. Touch and StepAt write sNow before they queue or
 * step, so each event carries the time the test names. Log entries read
 * "touch,event,slot,x,y,taps", with the event codes checked in the last test; a cancel logs only
 * "touch,3".
 */
#include "InputTest.h"
#include "RIRASensor.h"

namespace {

// Touches are queued through the host interface, stamped by a clock the test sets.
class TouchSensorTest : public InputTest {
 protected:
  // The clock lambda captures nothing and reads sNow, so a test moves time only by writing sNow; t
  // is the touch device that every Lua query below reads.
  void SetUp() override {
    InputTest::SetUp();
    sNow = 100.0;
    RIRASensor::SetClock([] { return sNow; });
    Run("t = RIRAInputMgr.device.touch");
  }
  // Removes the clock installed in SetUp before the base fixture tears down.
  void TearDown() override {
    RIRASensor::SetClock(nullptr);
    InputTest::TearDown();
  }

  // sNow is set first so the queued event is stamped with at; down false queues a release.
  static void Touch(double at, unsigned id, bool down, float x, float y) {
    sNow = at;
    Input()->EnqueueTouchEvent(0, TOUCH, id, down, x, y);
  }

  // Queued events are handled, and logged, only on this step, which runs with the clock at at.
  static void StepAt(double at) {
    sNow = at;
    Step();
  }

  // Static because the clock lambda cannot capture the fixture; each SetUp resets it to 100.
  static double sNow;
};

double TouchSensorTest::sNow = 0.0;

TEST_F(TouchSensorTest, QuickRepeatedTapsCountUpUntilTheTapTimePasses) {
  // The second touch, 45 units away and 0.5 s after the first press, logs a tap count of 2 in the
  // freed slot 0.
  Touch(100.0, 1, true, 0, 0);
  Touch(100.2, 1, false, 0, 0);
  StepAt(100.25);
  Touch(100.5, 2, true, 45, 0);
  StepAt(100.55);
  EXPECT_EQ(TakeLog(), "touch,0,0,0,0,1 touch,2,0,0,0,1 touch,0,0,45,0,2");

  // The first press is now 0.6 s old, so a press near it is a first tap again.
  Touch(100.6, 2, false, 45, 0);
  // Slot 0 was released in this same batch and is not handed out again before a step, so this
  // press takes slot 1.
  Touch(100.7, 3, true, -45, 0);
  StepAt(100.7);
  EXPECT_EQ(TakeLog(), "touch,2,0,45,0,2 touch,0,1,-45,0,1");
}

TEST_F(TouchSensorTest, ATapNeedsToStartNearTheLastOne) {
  Touch(100.0, 1, true, 0, 0);
  Touch(100.1, 1, false, 0, 0);
  Touch(100.2, 2, true, 50, 0);
  // (49, -49) counts as near (0, 0) although it is about 69 units away in a straight line, so
  // nearness is tested per axis; 50 on one axis is already too far.
  Touch(100.3, 3, true, 49, -49);
  StepAt(100.3);
  EXPECT_EQ(TakeLog(), "touch,0,0,0,0,1 touch,2,0,0,0,1 touch,0,1,50,0,1 touch,0,2,49,-49,2");
}

TEST_F(TouchSensorTest, ALongPressReleasesWithNoTaps) {
  // Held for 1 s, longer than the tap time, so the release logs 0 taps instead of 1.
  Touch(100.0, 1, true, 5, 5);
  StepAt(100.0);
  Touch(101.0, 1, false, 5, 5);
  StepAt(101.0);
  EXPECT_EQ(TakeLog(), "touch,0,0,5,5,1 touch,2,0,5,5,0");
}

TEST_F(TouchSensorTest, TouchesKeepTheirSlotsAndFreedSlotsAreReusedFirst) {
  Touch(100.0, 7, true, 1, 1);
  Touch(100.0, 8, true, 200, 200);
  StepAt(100.0);
  // Slots follow arrival order, not the host ids 7 and 8.
  EXPECT_EQ(Eval("table.concat({ t:getActiveTouches() }, ' ')"), "0 1");
  Touch(100.1, 7, false, 1, 1);
  // A down event for an id that already holds a slot is logged as a move, event 1, in that slot.
  Touch(100.1, 8, true, 210, 190);
  StepAt(100.1);
  EXPECT_EQ(TakeLog(), "touch,0,0,1,1,1 touch,0,1,200,200,1 touch,2,0,1,1,1 touch,1,1,210,190,1");
  EXPECT_EQ(Eval("table.concat({ tostring(t:up(0)), tostring(t:isDown(0)), tostring(t:isDown(1)) }, ' ')"),
            "true false true");
  // One step after the release, up(0) is false and slot 0 is no longer active.
  StepAt(100.2);
  EXPECT_EQ(Eval("table.concat({ t:getActiveTouches() }, ' ')"), "1");
  EXPECT_EQ(Eval("tostring(t:up(0))"), "false");
  Touch(100.3, 9, true, 500, 500);
  StepAt(100.3);
  EXPECT_EQ(TakeLog(), "touch,0,0,500,500,1");
  // The freed slot 0 is reused first, yet it is listed after slot 1, so the list is not in slot
  // order.
  EXPECT_EQ(Eval("table.concat({ t:getActiveTouches() }, ' ')"), "1 0");
}

TEST_F(TouchSensorTest, ANewTouchIsNotTakenForAJustReleasedOne) {
  Touch(100.0, 0, true, 1, 1);
  Touch(100.1, 0, false, 1, 1);
  Touch(100.2, 0, true, 300, 300);
  StepAt(100.2);
  EXPECT_EQ(TakeLog(), "touch,0,0,1,1,1 touch,2,0,1,1,1 touch,0,1,300,300,1");
}

TEST_F(TouchSensorTest, MoreThanSixteenTouchesDropTheExtraOnes) {
  for (unsigned id = 1; id <= 17; ++id) Touch(100.0, id, true, id * 100.0f, 0);
  StepAt(100.0);
  EXPECT_EQ(Eval("select('#', t:getActiveTouches())"), "16");
  EXPECT_EQ(Eval("#log"), "16");
  Touch(100.1, 17, false, 0, 0);
  // The 17th touch never got a slot, so its release logs nothing either.
  StepAt(100.1);
  EXPECT_EQ(Eval("#log"), "16");
}

TEST_F(TouchSensorTest, CancelClearsEveryTouchAndCallsBackOnlyWhenAccepted) {
  Touch(100.0, 1, true, 1, 1);
  Input()->EnqueueTouchEventCancel(0, TOUCH);
  StepAt(100.0);
  // Without setAcceptCancel the cancel still clears the touches but logs no event.
  EXPECT_EQ(TakeLog(), "touch,0,0,1,1,1");
  EXPECT_EQ(Eval("tostring(t:hasTouches())"), "false");
  Run("t:setAcceptCancel(true)");
  Touch(100.1, 1, true, 1, 1);
  Input()->EnqueueTouchEventCancel(0, TOUCH);
  StepAt(100.1);
  EXPECT_EQ(TakeLog(), "touch,0,0,1,1,1 touch,3");
}

TEST_F(TouchSensorTest, SlotQueriesOutsideTheSlotsGiveNothing) {
  Touch(100.0, 1, true, 12, 34);
  Touch(100.1, 1, false, 56, 78);
  StepAt(100.1);
  StepAt(100.2);
  EXPECT_EQ(Eval("select('#', t:down(16))"), "0");
  EXPECT_EQ(Eval("select('#', t:getTouch(16))"), "0");
  // After release, slot 0 keeps its last position (56, 78) and tap count; the unused slot 5 reads
  // zeros, and slot 16 is past the sixteen slots.
  EXPECT_EQ(Eval("table.concat({ t:getTouch(0) }, ' ')"), "56 78 1");
  EXPECT_EQ(Eval("table.concat({ t:getTouch(5) }, ' ')"), "0 0 0");
  EXPECT_EQ(Eval("select('#', t:getActiveTouches())"), "0");
}

TEST_F(TouchSensorTest, ExpiringTheOldestLingerKeepsTheOthers) {
  Run("t:setTapTime(1)");
  Touch(100.0, 1, true, 0, 0);
  Touch(100.0, 1, false, 0, 0);
  Touch(100.5, 2, true, 300, 0);
  Touch(100.5, 2, false, 300, 0);
  Touch(100.6, 3, true, 600, 0);
  Touch(100.6, 3, false, 600, 0);
  StepAt(101.2);
  TakeLog();
  Touch(101.3, 4, true, 300, 0);
  Touch(101.3, 5, true, 600, 0);
  Touch(101.3, 6, true, 0, 0);
  StepAt(101.3);
  // With a 1 s tap time, the tap at 100.0 has expired by 101.3 while those at 100.5 and 100.6 have
  // not, so presses at 300 and 600 count 2 and the press at 0 counts 1.
  EXPECT_EQ(TakeLog(), "touch,0,2,300,0,2 touch,0,1,600,0,2 touch,0,0,0,0,1");
}

TEST_F(TouchSensorTest, TapMarginAndTimeCanBeChanged) {
  Run("t:setTapMargin(5) t:setTapTime(0.1)");
  Touch(100.0, 1, true, 0, 0);
  Touch(100.0, 1, false, 0, 0);
  Touch(100.05, 2, true, 6, 0);
  Touch(100.05, 3, true, 4, 0);
  Touch(100.2, 4, true, 0, 0);
  StepAt(100.2);
  // With margin 5, x 6 counts as far and x 4 as near; with tap time 0.1, the press at 100.2 on the
  // same spot counts as a first tap.
  EXPECT_EQ(TakeLog(), "touch,0,0,0,0,1 touch,2,0,0,0,1 touch,0,1,6,0,1 touch,0,2,4,0,2 touch,0,3,0,0,1");
  EXPECT_EQ(Eval("table.concat({ RIRATouchSensor.TOUCH_DOWN, RIRATouchSensor.TOUCH_MOVE, RIRATouchSensor.TOUCH_UP, "
                 "RIRATouchSensor.TOUCH_CANCEL }, ' ')"),
            "0 1 2 3");
}

}  // namespace
