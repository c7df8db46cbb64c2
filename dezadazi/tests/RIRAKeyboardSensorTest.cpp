/*
 * Checks the keyboard sensor's per-key state through the script calls keyDown, keyUp, keyIsDown
 * and keyIsUp. SetUp binds the script global k to device 0's keyboard sensor, and Bits evaluates
 * three of those answers for one key in a single Eval. Records arrive either through the input
 * queue with Step, or straight into HandleEvent from a memory stream.
 */
#include "InputTest.h"
#include "RIRAKeyboardSensor.h"
#include "USMemStream.h"

namespace {

class KeyboardSensorTest : public InputTest {
 protected:
  static RIRAKeyboardSensor* Keyboard() {
    return RIRAInputMgr::Get()->GetSensor(0, KEYBOARD)->AsType<RIRAKeyboardSensor>();
  }

  // keyDown, keyUp and keyIsDown of one key.
  static std::string Bits(const std::string& key) {
    return Eval("table.concat({ tostring(k:keyDown(" + key + ")), tostring(k:keyUp(" + key + ")), tostring(k:keyIsDown(" +
                key + ")) }, ' ')");
  }

  void SetUp() override {
    InputTest::SetUp();
    Run("k = RIRAInputMgr.device.keyboard");
  }
};

// GetChangedCount counts keys that changed in the step, not events, so a press and release of 'a'
// count as 1. Both edges and the count are gone after the next step.
TEST_F(KeyboardSensorTest, PressAndReleaseInOneStepCountOnceAndLastOneStep) {
  Input()->EnqueueKeyboardEvent(0, KEYBOARD, 'a', true);
  Input()->EnqueueKeyboardEvent(0, KEYBOARD, 'a', false);
  Step();
  EXPECT_EQ(TakeLog(), "keyboard,97,true keyboard,97,false");
  EXPECT_EQ(Bits("97"), "true true false");
  EXPECT_EQ(Keyboard()->GetChangedCount(), 1u);
  Step();
  EXPECT_EQ(Bits("97"), "false false false");
  EXPECT_EQ(Keyboard()->GetChangedCount(), 0u);
}

// The down edge lasts one step while keyIsDown holds until the release. The release step then
// shows only the up edge.
TEST_F(KeyboardSensorTest, AHeldKeyGoesDownOnceAndStaysDown) {
  Input()->EnqueueKeyboardEvent(0, KEYBOARD, RIRAKeyboardSensor::SHIFT, true);
  Step();
  EXPECT_EQ(Bits("RIRAKeyboardSensor.SHIFT"), "true false true");
  Step();
  EXPECT_EQ(Bits("RIRAKeyboardSensor.SHIFT"), "false false true");
  Input()->EnqueueKeyboardEvent(0, KEYBOARD, RIRAKeyboardSensor::SHIFT, false);
  Step();
  EXPECT_EQ(Bits("RIRAKeyboardSensor.SHIFT"), "false true false");
  EXPECT_EQ(Eval("tostring(k:keyIsUp(RIRAKeyboardSensor.SHIFT))"), "true");
}

TEST_F(KeyboardSensorTest, KeysAreAStringOfCharactersOrOneCode) {
  // A string argument gets one answer per character. With only 'B' pressed, 'AB' yields false then
  // true. A numeric code gets one answer, and a missing argument, a table or an empty string gets
  // none.
  Input()->EnqueueKeyboardEvent(0, KEYBOARD, 'B', true);
  Step();
  EXPECT_EQ(Eval("select('#', k:keyIsDown('AB'))"), "2");
  EXPECT_EQ(Eval("table.concat({ tostring(k:keyIsDown('AB')), tostring(select(2, k:keyIsDown('AB'))) }, ' ')"),
            "false true");
  EXPECT_EQ(Eval("select('#', k:keyIsDown(RIRAKeyboardSensor.SHIFT))"), "1");
  EXPECT_EQ(Eval("select('#', k:keyIsDown())"), "0");
  EXPECT_EQ(Eval("select('#', k:keyIsDown({}))"), "0");
  EXPECT_EQ(Eval("select('#', k:keyIsDown(''))"), "0");
}

TEST_F(KeyboardSensorTest, CodesOutsideTheKeyTableAnswerFalseAndChangeNothing) {
  // Out-of-table codes answer false even to keyIsUp, so they never look released.
  for (const char* code : {"280", "300", "-1"}) {
    EXPECT_EQ(Bits(code), "false false false") << code;
    EXPECT_EQ(Eval(std::string("tostring(k:keyIsUp(") + code + "))"), "false") << code;
  }
  USMemStream record;
  // The 300 record is consumed without being logged or counted, so the second HandleEvent reads
  // the 279 record that follows it. SetCursor(0) rewinds the stream after writing so reading
  // starts at the first record.
  RIRAKeyboardSensor::WriteEvent(record, 300, true);
  RIRAKeyboardSensor::WriteEvent(record, 279, true);
  record.SetCursor(0);
  Keyboard()->HandleEvent(record);
  Keyboard()->HandleEvent(record);
  EXPECT_EQ(TakeLog(), "keyboard,279,true");
  EXPECT_EQ(Keyboard()->GetChangedCount(), 1u);
}

TEST_F(KeyboardSensorTest, ClassCarriesTheNamedKeys) {
  // Pins the named-key constants on the class table. INSERT at 279 is also the last code
  // HandleEvent accepts above.
  EXPECT_EQ(Eval("RIRAKeyboardSensor.SHIFT .. ' ' .. RIRAKeyboardSensor.F1 .. ' ' .. RIRAKeyboardSensor.F12 .. ' ' .. "
                 "RIRAKeyboardSensor.LEFT .. ' ' .. RIRAKeyboardSensor.INSERT"),
            "256 259 270 271 279");
}

}  // namespace
