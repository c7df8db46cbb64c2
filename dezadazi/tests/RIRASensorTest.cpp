/*
 * Tests the input sensors through InputTest: events are queued on Input(), and Step hands the
 * queue to the sensors, whose Lua callbacks add "name,values" entries to a log that TakeLog
 * returns and empties. The tests check readings before any event, readings that persist between
 * steps, the wheel's sum and per-step delta, the down state of a button, cleared callbacks, and
 * the pointer's show call reaching the host cursor hook.
 */
#include "InputTest.h"

namespace {

using SensorTest = InputTest;

TEST_F(SensorTest, ValueSensorsReadZeroBeforeTheirFirstEvent) {
  Run("d = RIRAInputMgr.device");
  EXPECT_EQ(Eval("d.compass:getHeading()"), "0");
  EXPECT_EQ(Eval("table.concat({ d.level:getLevel() }, ' ')"), "0 0 0");
  EXPECT_EQ(Eval("table.concat({ d.location:getLocation() }, ' ')"), "0 0 0 0 0 0");
  EXPECT_EQ(Eval("table.concat({ d.pointer:getLoc() }, ' ')"), "0 0");
  EXPECT_EQ(Eval("table.concat({ d.joystick:getVector() }, ' ')"), "0 0");
  EXPECT_EQ(Eval("d.wheel:getValue() .. ' ' .. d.wheel:getDelta()"), "0 0");
}

TEST_F(SensorTest, ReadingsPersistUntilTheNextOne) {
  Input()->EnqueueCompassEvent(0, COMPASS, 90);
  Input()->EnqueueCompassEvent(0, COMPASS, 180);
  Input()->EnqueuePointerEvent(0, POINTER, 10, 20);
  Input()->EnqueueLocationEvent(0, LOCATION, 1, 2, 3, 4, 5, 6);
  Input()->EnqueueLevelEvent(0, LEVEL, 1, 2, 3);
  Step();
  // The location event is logged with its third and fourth values swapped: 1,2,3,4 arrives as
  // 1,2,4,3, and getLocation returns the same order.
  EXPECT_EQ(TakeLog(), "compass,90 compass,180 pointer,10,20 location,1,2,4,3,5,6 level,1,2,3");
  Step();
  Step();
  Run("d = RIRAInputMgr.device");
  EXPECT_EQ(Eval("d.compass:getHeading()"), "180");
  EXPECT_EQ(Eval("table.concat({ d.pointer:getLoc() }, ' ')"), "10 20");
  EXPECT_EQ(Eval("table.concat({ d.location:getLocation() }, ' ')"), "1 2 4 3 5 6");
  EXPECT_EQ(Eval("table.concat({ d.level:getLevel() }, ' ')"), "1 2 3");
  // Steps with no events call no callback, so the log stays empty.
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(SensorTest, WheelSumsItsDeltasAndForgetsTheStepsDelta) {
  Input()->EnqueueWheelEvent(0, WHEEL, 1.5f);
  Input()->EnqueueWheelEvent(0, WHEEL, -0.5f);
  Step();
  Run("w = RIRAInputMgr.device.wheel");
  // The value is the sum of the deltas, 1.5 - 0.5 = 1, while the delta is that of the last event,
  // -0.5.
  EXPECT_EQ(Eval("w:getDelta() .. ' ' .. w:getValue()"), "-0.5 1");
  Step();
  // A step without wheel events sets the delta to 0 and keeps the value.
  EXPECT_EQ(Eval("w:getDelta() .. ' ' .. w:getValue()"), "0 1");
}

TEST_F(SensorTest, AButtonThatOnlyEverGoesDownStaysDown) {
  Run("b = RIRAInputMgr.device.button");
  for (int step = 0; step < 2; ++step) {
    Input()->EnqueueButtonEvent(0, BUTTON, true);
    Step();
    // down() is true in each step that got a down event.
    EXPECT_EQ(Eval("tostring(b:down()) .. ' ' .. tostring(b:isDown())"), "true true");
  }
  Step();
  // With no event in this step down() turns false, but no up event ever came, so isDown() stays
  // true.
  EXPECT_EQ(Eval("tostring(b:down()) .. ' ' .. tostring(b:isDown())"), "false true");
}

TEST_F(SensorTest, ClearedCallbackIsNoLongerCalled) {
  // Passing nil and passing nothing both clear the callback.
  Run("RIRAInputMgr.device.button:setCallback(nil) RIRAInputMgr.device.pointer:setCallback()");
  Input()->EnqueueButtonEvent(0, BUTTON, true);
  Input()->EnqueuePointerEvent(0, POINTER, 1, 1);
  Step();
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(SensorTest, PointerShowAsksTheHostToShowItsCursor) {
  // The string is static so that the capture-free lambda stored as the host hook can reach it.
  static std::string shown;
  shown.clear();
  Host().mShowCursor = [](bool show) { shown += show ? "shown " : "hidden "; };
  Run("RIRAInputMgr.device.pointer:show(true) RIRAInputMgr.device.pointer:show() "
      "RIRAInputMgr.device.pointer.show(RIRAInputMgr.device.button, true)");
  // show() with no argument hides the cursor, and the call with the button as self does not reach
  // the host.
  EXPECT_EQ(shown, "shown hidden ");
  Host().mShowCursor = nullptr;
  // With the host hook unset, show does nothing.
  Run("RIRAInputMgr.device.pointer:show(true)");
  EXPECT_EQ(shown, "shown hidden ");
}

}  // namespace
