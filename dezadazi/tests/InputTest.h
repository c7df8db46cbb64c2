#ifndef INPUTTEST_H
#define INPUTTEST_H

#include "EngineTest.h"
#include "RIRAInputMgr.h"
#include "RIRASensor.h"

// An engine context with device 0, "device", holding one sensor of every
// type; every sensor's callback appends "name,arg,..." to the Lua list `log`.
class InputTest : public EngineTest {
 protected:
  enum : int { KEYBOARD, POINTER, BUTTON, WHEEL, COMPASS, LEVEL, LOCATION, TOUCH, JOYSTICK, SENSOR_COUNT };

  void SetUp() override {
    EngineTest::SetUp();
    Input()->SetConfigurationName("ZOVERU");
    Input()->ReserveDevices(1);
    Input()->SetDevice(0, "device");
    Input()->ReserveSensors(0, SENSOR_COUNT);
    Input()->SetSensor(0, KEYBOARD, "keyboard", RIRA_SENSOR_KEYBOARD);
    Input()->SetSensor(0, POINTER, "pointer", RIRA_SENSOR_POINTER);
    Input()->SetSensor(0, BUTTON, "button", RIRA_SENSOR_BUTTON);
    Input()->SetSensor(0, WHEEL, "wheel", RIRA_SENSOR_WHEEL);
    Input()->SetSensor(0, COMPASS, "compass", RIRA_SENSOR_COMPASS);
    Input()->SetSensor(0, LEVEL, "level", RIRA_SENSOR_LEVEL);
    Input()->SetSensor(0, LOCATION, "location", RIRA_SENSOR_LOCATION);
    Input()->SetSensor(0, TOUCH, "touch", RIRA_SENSOR_TOUCH);
    Input()->SetSensor(0, JOYSTICK, "joystick", RIRA_SENSOR_JOYSTICK);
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

  static RIRAInputMgr* Input() { return RIRAInputMgr::Get(); }

  // One simulation step's delivery of the queued input.
  static void Step() { Input()->Update(); }

  // The callbacks heard since the last call, separated by spaces.
  static std::string TakeLog() {
    std::string text = Eval("table.concat(log, ' ')");
    Run("log = {}");
    return text;
  }
};

#endif
