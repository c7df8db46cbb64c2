#include "InputTest.h"
#include "RIRAInputDevice.h"
#include "RIRASensor.h"

#include <cstdio>
#include <functional>

namespace {

using InputMgrTest = InputTest;

TEST_F(InputMgrTest, EveryRecordTypeReachesItsSensorWithTheValuesWritten) {
  struct Case {
    std::function<void()> enqueue;
    const char* heard;
  };
  const Case cases[] = {
    {[] { AKUEnqueueButtonEvent(0, BUTTON, true); }, "button,true"},
    {[] { AKUEnqueueCompassEvent(0, COMPASS, -12.25f); }, "compass,-12.25"},
    {[] { AKUEnqueueKeyboardEvent(0, KEYBOARD, 97, true); }, "keyboard,97,true"},
    {[] { AKUEnqueueKeyboardShiftEvent(0, KEYBOARD, true); }, "keyboard,256,true"},
    {[] { AKUEnqueueKeyboardControlEvent(0, KEYBOARD, false); }, "keyboard,257,false"},
    {[] { AKUEnqueueKeyboardAltEvent(0, KEYBOARD, true); }, "keyboard,258,true"},
    {[] { AKUEnqueueFunctionKeyEvent(0, KEYBOARD, 1, true); }, "keyboard,259,true"},
    {[] { AKUEnqueueFunctionKeyEvent(0, KEYBOARD, 12, true); }, "keyboard,270,true"},
    {[] { AKUEnqueueKeyboardLeftEvent(0, KEYBOARD, true); }, "keyboard,271,true"},
    {[] { AKUEnqueueKeyboardUpEvent(0, KEYBOARD, true); }, "keyboard,272,true"},
    {[] { AKUEnqueueKeyboardRightEvent(0, KEYBOARD, true); }, "keyboard,273,true"},
    {[] { AKUEnqueueKeyboardDownEvent(0, KEYBOARD, true); }, "keyboard,274,true"},
    {[] { AKUEnqueueKeyboardPageUpEvent(0, KEYBOARD, true); }, "keyboard,275,true"},
    {[] { AKUEnqueueKeyboardPageDownEvent(0, KEYBOARD, true); }, "keyboard,276,true"},
    {[] { AKUEnqueueKeyboardHomeEvent(0, KEYBOARD, true); }, "keyboard,277,true"},
    {[] { AKUEnqueueKeyboardEndEvent(0, KEYBOARD, true); }, "keyboard,278,true"},
    {[] { AKUEnqueueKeyboardInsertEvent(0, KEYBOARD, true); }, "keyboard,279,true"},
    {[] { AKUEnqueueLevelEvent(0, LEVEL, 0.5f, -1.5f, 9.75f); }, "level,0.5,-1.5,9.75"},
    {[] { AKUEnqueueLocationEvent(0, LOCATION, 1, 2, 3, 4, 5, 6); }, "location,1,2,4,3,5,6"},
    {[] { AKUEnqueuePointerEvent(0, POINTER, -7, 2147483647); }, "pointer,-7,2147483647"},
    {[] { AKUEnqueueTouchEvent(0, TOUCH, 42, true, 1.5f, -2.5f); }, "touch,0,0,1.5,-2.5,1"},
    {[] { AKUEnqueueWheelEvent(0, WHEEL, -0.125f); }, "wheel,-0.125"},
  };
  for (const Case& c : cases) {
    c.enqueue();
    Step();
    EXPECT_EQ(TakeLog(), c.heard);
  }
  Run("RIRAInputMgr.device.touch:setAcceptCancel(true)");
  AKUEnqueueTouchEventCancel(0, TOUCH);
  Step();
  EXPECT_EQ(TakeLog(), "touch,3");
}

TEST_F(InputMgrTest, LocationKeepsDoublePrecisionAndEventsReplayInOrder) {
  const double longitude = 12.345678901234567;
  const double latitude = -98.765432109876543;
  AKUEnqueueLocationEvent(0, LOCATION, longitude, latitude, 1e-300, 0.1f, 0.2f, 0.3f);
  AKUEnqueueButtonEvent(0, BUTTON, true);
  AKUEnqueuePointerEvent(0, POINTER, 3, 4);
  Step();
  char expected[128];
  std::snprintf(expected, sizeof(expected), "%.17g %.17g %.17g %.17g", longitude, latitude, 0.1f, 1e-300);
  EXPECT_EQ(Eval("string.format('%.17g %.17g %.17g %.17g', RIRAInputMgr.device.location:getLocation())"), expected);
  std::string log = TakeLog();
  EXPECT_EQ(log.substr(0, 9), "location,");
  EXPECT_EQ(log.substr(log.find(" button")), " button,true pointer,3,4");
}

TEST_F(InputMgrTest, EventsForMissingInactiveOrMistypedSensorsAreNotQueued) {
  AKUEnqueueKeyboardEvent(0, POINTER, 65, true);
  AKUEnqueueButtonEvent(0, SENSOR_COUNT, true);
  AKUEnqueueButtonEvent(1, BUTTON, true);
  AKUEnqueueKeyboardEvent(0, KEYBOARD, 280, true);
  AKUEnqueueKeyboardEvent(0, KEYBOARD, -1, true);
  Step();
  EXPECT_EQ(TakeLog(), "");

  AKUEnqueueButtonEvent(0, BUTTON, true);
  AKUSetInputDeviceActive(0, false);
  AKUEnqueueButtonEvent(0, BUTTON, false);
  Step();
  EXPECT_EQ(TakeLog(), "button,true");
  AKUSetInputDeviceActive(0, true);
  AKUEnqueueButtonEvent(0, BUTTON, false);
  Step();
  EXPECT_EQ(TakeLog(), "button,false");
}

TEST_F(InputMgrTest, RecordsOfVanishedOrRetypedSensorsAreSkippedWhole) {
  AKUEnqueuePointerEvent(0, POINTER, 1, 2);
  AKUEnqueueTouchEvent(0, TOUCH, 9, true, 3, 4);
  AKUEnqueueTouchEventCancel(0, TOUCH);
  AKUEnqueueLocationEvent(0, LOCATION, 1, 2, 3, 4, 5, 6);
  AKUEnqueueKeyboardEvent(0, KEYBOARD, 66, true);
  AKUEnqueueButtonEvent(0, BUTTON, true);

  // The pointer's id now holds a button; touch and location are gone.
  AKUReserveInputDeviceSensors(0, 3);
  AKUSetInputDeviceKeyboard(0, KEYBOARD, "keyboard");
  AKUSetInputDeviceButton(0, POINTER, "pointer");
  AKUSetInputDeviceButton(0, BUTTON, "button");
  Run("listen('keyboard') listen('pointer') listen('button')");
  Step();
  EXPECT_EQ(TakeLog(), "keyboard,66,true button,true");
}

TEST_F(InputMgrTest, PressAndReleaseInOneStepAreBothHeardAndSeenForThatStepOnly) {
  AKUEnqueueButtonEvent(0, BUTTON, true);
  AKUEnqueueButtonEvent(0, BUTTON, false);
  Step();
  EXPECT_EQ(TakeLog(), "button,true button,false");
  const char* query = "table.concat({ tostring(b:down()), tostring(b:up()), tostring(b:isDown()), tostring(b:isUp()) }, ' ')";
  Run("b = RIRAInputMgr.device.button");
  EXPECT_EQ(Eval(query), "true true false true");
  Step();
  EXPECT_EQ(Eval(query), "false false false true");
}

TEST_F(InputMgrTest, AStepRunsCallbacksAfterAnErrorInOne) {
  static std::string reported;
  reported.clear();
  AKUSetErrorTracebackCallback([](const char* message, lua_State*, int) { reported += message; });
  Run("RIRAInputMgr.device.button:setCallback(function() error('boom') end)");
  AKUEnqueueButtonEvent(0, BUTTON, true);
  AKUEnqueuePointerEvent(0, POINTER, 5, 6);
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
    EXPECT_EQ(Eval("select('#', " + std::string(name) + ".new())"), "0") << name;
  }
  EXPECT_EQ(Eval("RIRAInputMgr.new"), "nil");
}

TEST_F(InputMgrTest, RedeclaringASensorReplacesTheDeviceField) {
  Run("old = RIRAInputMgr.device.button");
  AKUSetInputDeviceWheel(0, BUTTON, "button");
  EXPECT_EQ(Eval("RIRAInputMgr.device.button:getClassName()"), "RIRAWheelSensor");
  EXPECT_EQ(Eval("old ~= RIRAInputMgr.device.button"), "true");
  EXPECT_EQ(RIRAInputMgr::Get()->GetSensor(0, BUTTON)->GetType(), 8u);
  AKUSetInputDeviceButton(0, 200, "outside");
  RIRAInputMgr::Get()->SetSensor(0, BUTTON, "bogus", 9);
  EXPECT_EQ(Eval("RIRAInputMgr.device.outside"), "nil");
  EXPECT_EQ(Eval("RIRAInputMgr.device.bogus"), "nil");
}

TEST_F(InputMgrTest, MethodsRefuseASelfOfAnotherClass) {
  EXPECT_EQ(Eval("select('#', RIRAInputMgr.device.button.isDown(RIRAInputMgr.device.keyboard))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAInputMgr.device.keyboard.keyIsDown(RIRAInputMgr.device.button, 65))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAInputMgr.device.wheel.getValue({}))"), "0");
}

}  // namespace
