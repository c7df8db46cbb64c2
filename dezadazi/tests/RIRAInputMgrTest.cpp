/*
 * Drives the input manager's queue end to end through the fixture. Each Enqueue call writes a
 * record for a device and sensor id, Step replays the queued records into the sensors, and TakeLog
 * returns what the listening sensors heard, joined by spaces. The tests cover how each record
 * type's values survive the trip and which enqueues are refused up front. They also cover records
 * whose sensor changed before the step, per-step button state, callbacks that raise errors, and
 * what scripts can reach by name under RIRAInputMgr.device.
 */
#include "InputTest.h"
#include "RIRAInputDevice.h"
#include "RIRASensor.h"

#include <cstdio>
#include <functional>

namespace {

using InputMgrTest = InputTest;

// Each case enqueues one record, steps, and takes the log for that step alone, so a record that
// leaked into a later step would fail the later case. The expected strings follow each sensor's
// own output order, not the call's argument order: the location log shows the enqueue's third and
// fourth values swapped.
TEST_F(InputMgrTest, EveryRecordTypeReachesItsSensorWithTheValuesWritten) {
  struct Case {
    std::function<void()> enqueue;
    const char* heard;
  };
  const Case cases[] = {
    {[] { Input()->EnqueueButtonEvent(0, BUTTON, true); }, "button,true"},
    {[] { Input()->EnqueueCompassEvent(0, COMPASS, -12.25f); }, "compass,-12.25"},
    {[] { Input()->EnqueueKeyboardEvent(0, KEYBOARD, 97, true); }, "keyboard,97,true"},
    {[] { Input()->EnqueueLevelEvent(0, LEVEL, 0.5f, -1.5f, 9.75f); }, "level,0.5,-1.5,9.75"},
    {[] { Input()->EnqueueLocationEvent(0, LOCATION, 1, 2, 3, 4, 5, 6); }, "location,1,2,4,3,5,6"},
    {[] { Input()->EnqueuePointerEvent(0, POINTER, -7, 2147483647); }, "pointer,-7,2147483647"},
    {[] { Input()->EnqueueTouchEvent(0, TOUCH, 42, true, 1.5f, -2.5f); }, "touch,0,0,1.5,-2.5,1"},
    {[] { Input()->EnqueueWheelEvent(0, WHEEL, -0.125f); }, "wheel,-0.125"},
  };
  for (const Case& c : cases) {
    c.enqueue();
    Step();
    EXPECT_EQ(TakeLog(), c.heard);
  }
  // A cancel record is heard only after the script turns on setAcceptCancel for the touch sensor.
  Run("RIRAInputMgr.device.touch:setAcceptCancel(true)");
  Input()->EnqueueTouchEventCancel(0, TOUCH);
  Step();
  EXPECT_EQ(TakeLog(), "touch,3");
}

TEST_F(InputMgrTest, LocationKeepsDoublePrecisionAndEventsReplayInOrder) {
  const double longitude = 12.345678901234567;
  const double latitude = -98.765432109876543;
  Input()->EnqueueLocationEvent(0, LOCATION, longitude, latitude, 1e-300, 0.1f, 0.2f, 0.3f);
  Input()->EnqueueButtonEvent(0, BUTTON, true);
  Input()->EnqueuePointerEvent(0, POINTER, 3, 4);
  Step();
  char expected[128];
  // getLocation also returns the enqueue's fourth value before its third. 0.1f reaches snprintf as
  // a float promoted to double, so the expected text is that float's exact expansion, not 0.1.
  // Printing with %.17g exposes any loss of double precision in longitude or latitude.
  std::snprintf(expected, sizeof(expected), "%.17g %.17g %.17g %.17g", longitude, latitude, 0.1f, 1e-300);
  EXPECT_EQ(Eval("string.format('%.17g %.17g %.17g %.17g', RIRAInputMgr.device.location:getLocation())"), expected);
  std::string log = TakeLog();
  // Only the location record's prefix is pinned. The rest checks that button and pointer replay
  // after it, in enqueue order.
  EXPECT_EQ(log.substr(0, 9), "location,");
  EXPECT_EQ(log.substr(log.find(" button")), " button,true pointer,3,4");
}

TEST_F(InputMgrTest, EventsForMissingInactiveOrMistypedSensorsAreNotQueued) {
  // Each of these five enqueues is dropped before queuing: a keyboard record aimed at the
  // pointer's id, the SENSOR_COUNT id, device 1, and key codes 280 and -1, which lie outside the
  // key table (279 is the last named key).
  Input()->EnqueueKeyboardEvent(0, POINTER, 65, true);
  Input()->EnqueueButtonEvent(0, SENSOR_COUNT, true);
  Input()->EnqueueButtonEvent(1, BUTTON, true);
  Input()->EnqueueKeyboardEvent(0, KEYBOARD, 280, true);
  Input()->EnqueueKeyboardEvent(0, KEYBOARD, -1, true);
  Step();
  EXPECT_EQ(TakeLog(), "");

  // This record is queued while the device is active, so it still replays after SetDeviceActive(0,
  // false). The release enqueued while the device is inactive is lost.
  Input()->EnqueueButtonEvent(0, BUTTON, true);
  Input()->SetDeviceActive(0, false);
  Input()->EnqueueButtonEvent(0, BUTTON, false);
  Step();
  EXPECT_EQ(TakeLog(), "button,true");
  Input()->SetDeviceActive(0, true);
  Input()->EnqueueButtonEvent(0, BUTTON, false);
  Step();
  EXPECT_EQ(TakeLog(), "button,false");
}

// All six records are queued before the sensor table is rebuilt, so at replay time they meet three
// sensors. The pointer's record finds a button sensor, while touch (both records) and location
// find none. Each such record is skipped whole, so the reader stays aligned and the keyboard and
// button records that follow are still heard.
TEST_F(InputMgrTest, RecordsOfVanishedOrRetypedSensorsAreSkippedWhole) {
  Input()->EnqueuePointerEvent(0, POINTER, 1, 2);
  Input()->EnqueueTouchEvent(0, TOUCH, 9, true, 3, 4);
  Input()->EnqueueTouchEventCancel(0, TOUCH);
  Input()->EnqueueLocationEvent(0, LOCATION, 1, 2, 3, 4, 5, 6);
  Input()->EnqueueKeyboardEvent(0, KEYBOARD, 66, true);
  Input()->EnqueueButtonEvent(0, BUTTON, true);

  // The pointer's id now holds a button; touch and location are gone.
  Input()->ReserveSensors(0, 3);
  Input()->SetSensor(0, KEYBOARD, "keyboard", RIRA_SENSOR_KEYBOARD);
  Input()->SetSensor(0, POINTER, "pointer", RIRA_SENSOR_BUTTON);
  Input()->SetSensor(0, BUTTON, "button", RIRA_SENSOR_BUTTON);
  // The redeclared sensors get their listeners attached again before stepping.
  Run("listen('keyboard') listen('pointer') listen('button')");
  Step();
  EXPECT_EQ(TakeLog(), "keyboard,66,true button,true");
}

// Both edges fall in one step, so down and up are both true for that step, while isDown follows
// the last event, the release. The next step clears both edges.
TEST_F(InputMgrTest, PressAndReleaseInOneStepAreBothHeardAndSeenForThatStepOnly) {
  Input()->EnqueueButtonEvent(0, BUTTON, true);
  Input()->EnqueueButtonEvent(0, BUTTON, false);
  Step();
  EXPECT_EQ(TakeLog(), "button,true button,false");
  const char* query = "table.concat({ tostring(b:down()), tostring(b:up()), tostring(b:isDown()), tostring(b:isUp()) }, ' ')";
  Run("b = RIRAInputMgr.device.button");
  EXPECT_EQ(Eval(query), "true true false true");
  Step();
  EXPECT_EQ(Eval(query), "false false false true");
}

TEST_F(InputMgrTest, AStepRunsCallbacksAfterAnErrorInOne) {
  // The counter is static so the capture-less lambda can reach it. It is cleared first because it
  // outlives each test.
  static std::string reported;
  reported.clear();
  Host().mErrorTraceback = [](const char* message, lua_State*, int) { reported += message; };
  Run("RIRAInputMgr.device.button:setCallback(function() error('boom') end)");
  Input()->EnqueueButtonEvent(0, BUTTON, true);
  Input()->EnqueuePointerEvent(0, POINTER, 5, 6);
  // The button callback's error goes to mErrorTraceback, and the pointer record in the same step
  // is still delivered.
  Step();
  EXPECT_NE(reported.find("boom"), std::string::npos);
  EXPECT_EQ(TakeLog(), "pointer,5,6");
}

TEST_F(InputMgrTest, ScriptsReachDevicesAndSensorsByNameButCannotMakeThem) {
  EXPECT_EQ(Eval("RIRAInputMgr.configuration"), "ZOVERU");
  EXPECT_EQ(Eval("RIRAInputMgr.device:getClassName()"), "RIRAInputDevice");
  EXPECT_EQ(Eval("RIRAInputMgr.device.pointer:getClassName()"), "RIRAPointerSensor");
  for (const char* name : {"RIRAInputDevice", "RIRAButtonSensor", "RIRACompassSensor", "RIRAJoystickSensor",
                           "RIRAKeyboardSensor", "RIRALocationSensor", "RIRAMotionSensor", "RIRAPointerSensor",
                           "RIRATouchSensor", "RIRAWheelSensor"}) {
    // A count of zero means new returns nothing, so scripts cannot create any of these classes.
    // The manager itself has no new at all.
    EXPECT_EQ(Eval("select('#', " + std::string(name) + ".new())"), "0") << name;
  }
  EXPECT_EQ(Eval("RIRAInputMgr.new"), "nil");
}

TEST_F(InputMgrTest, RedeclaringASensorReplacesTheDeviceField) {
  Run("old = RIRAInputMgr.device.button");
  // Redeclaring an id installs a new object of the new class under the same field name, so the old
  // script reference no longer compares equal.
  Input()->SetSensor(0, BUTTON, "button", RIRA_SENSOR_WHEEL);
  EXPECT_EQ(Eval("RIRAInputMgr.device.button:getClassName()"), "RIRAWheelSensor");
  EXPECT_EQ(Eval("old ~= RIRAInputMgr.device.button"), "true");
  EXPECT_EQ(RIRAInputMgr::Get()->GetSensor(0, BUTTON)->GetType(), 8u);
  // Id 200 and type 9 are both refused, so no field appears under either name.
  Input()->SetSensor(0, 200, "outside", RIRA_SENSOR_BUTTON);
  RIRAInputMgr::Get()->SetSensor(0, BUTTON, "bogus", 9);
  EXPECT_EQ(Eval("RIRAInputMgr.device.outside"), "nil");
  EXPECT_EQ(Eval("RIRAInputMgr.device.bogus"), "nil");
}

TEST_F(InputMgrTest, MethodsRefuseASelfOfAnotherClass) {
  // A self of the wrong class, or a plain table, makes each method return nothing rather than act.
  EXPECT_EQ(Eval("select('#', RIRAInputMgr.device.button.isDown(RIRAInputMgr.device.keyboard))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAInputMgr.device.keyboard.keyIsDown(RIRAInputMgr.device.button, 65))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAInputMgr.device.wheel.getValue({}))"), "0");
}

}  // namespace
