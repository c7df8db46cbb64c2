#ifndef INPUTTEST_H
#define INPUTTEST_H

#include "EngineTest.h"
#include "RIRAInputMgr.h"

// An engine context with device 0, "device", holding one sensor of every
// type; every sensor's callback appends "name,arg,..." to the Lua list `log`.
class InputTest : public EngineTest {
 protected:
  enum : int { KEYBOARD, POINTER, BUTTON, WHEEL, COMPASS, LEVEL, LOCATION, TOUCH, JOYSTICK, SENSOR_COUNT };

  void SetUp() override {
    EngineTest::SetUp();
    AKUSetInputConfigurationName("ZOVERU");
    AKUReserveInputDevices(1);
    AKUSetInputDevice(0, "device");
    AKUReserveInputDeviceSensors(0, SENSOR_COUNT);
    AKUSetInputDeviceKeyboard(0, KEYBOARD, "keyboard");
    AKUSetInputDevicePointer(0, POINTER, "pointer");
    AKUSetInputDeviceButton(0, BUTTON, "button");
    AKUSetInputDeviceWheel(0, WHEEL, "wheel");
    AKUSetInputDeviceCompass(0, COMPASS, "compass");
    AKUSetInputDeviceLevel(0, LEVEL, "level");
    AKUSetInputDeviceLocation(0, LOCATION, "location");
    AKUSetInputDeviceTouch(0, TOUCH, "touch");
    RIRAInputMgr::Get()->SetSensor(0, JOYSTICK, "joystick", 2);
    Run(R"(
      log = {}
      function record(name, ...)
        local fields = { name }
        for i = 1, select('#', ...) do fields[#fields + 1] = tostring((select(i, ...))) end
        log[#log + 1] = table.concat(fields, ",")
      end
      function listen(name)
        RIRAInputMgr.device[name]:setCallback(function(...) record(name, ...) end)
      end
      for _, name in ipairs { "keyboard", "pointer", "button", "wheel", "compass", "level", "location", "touch",
                              "joystick" } do
        listen(name)
      end
    )");
  }

  // One simulation step's delivery of the queued input.
  static void Step() { RIRAInputMgr::Get()->Update(); }

  // The callbacks heard since the last call, separated by spaces.
  static std::string TakeLog() {
    std::string text = Eval("table.concat(log, ' ')");
    Run("log = {}");
    return text;
  }
};

#endif
