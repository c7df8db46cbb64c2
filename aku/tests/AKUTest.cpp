/*
 * Tests the host interface against a live context. The AKUTest fixture creates a context per test
 * and routes Lua errors into a static list, and Eval reads Lua values back as strings. The tests
 * cover running text, data and script files, environment values, pausing, every input enqueue
 * entry point, device rotation, the working directory and archive mounts, with AKUFilesTest adding
 * a scratch folder on disk. The last test manages contexts itself to check ids and per-context
 * callbacks.
 */
#include "AKU.h"
#include "RIRAGfxDevice.h"
#include "RIRAGlobals.h"
#include "RIRAInputMgr.h"
#include "RIRASim.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// A host interface context; Lua errors reach sMessages as "message@level".
class AKUTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mContext = CreateContext();
    // Set after CreateContext, since setters act only on a current context; the lambda captures
    // nothing so it converts to the callback's function pointer, which is why messages go to a
    // static list.
    AKUSetErrorTracebackCallback([](const char* message, lua_State*, int level) {
      sMessages.push_back(std::string(message) + "@" + std::to_string(level));
    });
    // The static list is shared by all tests, so it is emptied for each.
    sMessages.clear();
  }
  void TearDown() override { AKUDeleteContext(mContext); }

  // The value of a Lua expression, through tostring.
  static std::string Eval(const std::string& expression) {
    lua_State* L = AKUGetLuaState();
    luaL_loadstring(L, ("return tostring(" + expression + ")").c_str());
    // A chunk that fails to compile leaves its message on the stack, and calling that string fails
    // too, so any failure reads as "error".
    std::string result = lua_pcall(L, 0, 1, 0) == 0 ? lua_tostring(L, -1) : "error";
    lua_pop(L, 1);
    return result;
  }

  int mContext = 0;
  static std::vector<std::string> sMessages;
};

std::vector<std::string> AKUTest::sMessages;

TEST_F(AKUTest, RunStringAndDataReportErrorsThroughTheHost) {
  AKURunString("x = 1 + 1");
  // Two errors reach the host: this one at level 1 and the compile error of "x = = 1"; size 0 runs
  // nothing, so error('x') never shows.
  AKURunString("error('from string', 0)");
  AKURunString("x = = 1");
  AKURunData("error('x')", 0);
  const char data[] = "y = x * 3";
  // The data runs without its terminating NUL; x is 2, so y is 6.
  AKURunData(data, sizeof(data) - 1);
  EXPECT_EQ(Eval("y"), "6");
  ASSERT_EQ(sMessages.size(), 2u);
  EXPECT_EQ(sMessages[0], "from string@1");
  EXPECT_NE(sMessages[1].find("near '='"), std::string::npos) << sMessages[1];
}

TEST_F(AKUTest, ScreenValuesArePublishedAsEnvironmentValues) {
  AKURunString("log = '' RIRAEnvironment.setListener(0, function(k, v) log = log .. k .. v .. ' ' end)");
  AKUSetScreenSize(1280, 720);
  AKUSetScreenDpi(96);
  // Setting the size publishes the horizontal then the vertical resolution, then the dpi follows;
  // each listener call appends key, value and a space.
  EXPECT_EQ(Eval("log"), "horizontalResolution1280 verticalResolution720 screenDpi96 ");
}

TEST_F(AKUTest, PauseAndStepReachTheSimulation) {
  AKURunString("RIRASim.setStep(0.25)");
  EXPECT_EQ(AKUGetSimStep(), 0.25);
  AKUPause(true);
  EXPECT_TRUE(RIRASim::Get()->IsPaused());
  AKUPause(false);
  EXPECT_FALSE(RIRASim::Get()->IsPaused());
}

// Every enqueue entry point lands on its sensor with the key code or values
// the host interface promises.
TEST_F(AKUTest, EnqueueEntryPointsReachTheirSensors) {
  // Sensor ids 0 to 7 in this order, with SENSOR_COUNT 8 reserved.
  enum : int { KEYBOARD, POINTER, BUTTON, WHEEL, COMPASS, LEVEL, LOCATION, TOUCH, SENSOR_COUNT };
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
  AKURunString(R"(
    log = {}
    for _, name in ipairs { "keyboard", "pointer", "button", "wheel", "compass", "level", "location", "touch" } do
      RIRAInputMgr.device[name]:setCallback(function(...)
        local fields = { name }
        for i = 1, select('#', ...) do fields[#fields + 1] = tostring((select(i, ...))) end
        log[#log + 1] = table.concat(fields, ",")
      end)
    end
  )");
  struct Case {
    std::function<void()> enqueue;
    const char* heard;
  };
  // Special keys sit past the 256 ordinary codes: shift 256, control 257, alt 258, F1 259, so F12
  // is 259 + 11 = 270, and arrows, paging keys, home, end and insert run 271 to 279. A key id of
  // -1, a cancelled touch and an event on an inactive device are heard as nothing. Location values
  // arrive as longitude, latitude, horizontal accuracy, altitude, vertical accuracy, speed; touch
  // id 42 does not appear.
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
    {[] { AKUEnqueueKeyboardEvent(0, KEYBOARD, -1, true); }, ""},
    {[] { AKUEnqueueLevelEvent(0, LEVEL, 0.5f, -1.5f, 9.75f); }, "level,0.5,-1.5,9.75"},
    {[] { AKUEnqueueLocationEvent(0, LOCATION, 1, 2, 3, 4, 5, 6); }, "location,1,2,4,3,5,6"},
    {[] { AKUEnqueuePointerEvent(0, POINTER, -7, 2147483647); }, "pointer,-7,2147483647"},
    {[] { AKUEnqueueTouchEvent(0, TOUCH, 42, true, 1.5f, -2.5f); }, "touch,0,0,1.5,-2.5,1"},
    {[] { AKUEnqueueTouchEventCancel(0, TOUCH); }, ""},
    {[] { AKUEnqueueWheelEvent(0, WHEEL, -0.125f); }, "wheel,-0.125"},
    {[] { AKUSetInputDeviceActive(0, false); AKUEnqueueButtonEvent(0, BUTTON, true); }, ""},
  };
  // The input manager's Update delivers each queued event, then the log is emptied so cases do not
  // mix.
  for (const Case& c : cases) {
    c.enqueue();
    RIRAInputMgr::Get()->Update();
    EXPECT_EQ(Eval("table.concat(log, ' ')"), c.heard);
    AKURunString("log = {}");
  }
  // No callback raised a Lua error.
  EXPECT_TRUE(sMessages.empty());
}

TEST_F(AKUTest, OnlyRotationOneTurnsViewRectangles) {
  // With a 200 by 100 viewport, rotation 0 flips the y span 0..20 within the height to 80..100;
  // rotation 1 makes the y span the x span 0..20 and flips the x span 10..30 within the width 200
  // to 170..190; rotation 2 acts like 0.
  AKUSetViewport(200, 100, 0, 0);
  const USRect view = {10, 30, 0, 20};
  auto deviceRect = [&view](int rotation) {
    AKUSetDeviceRotation(rotation);
    USRect rect = RIRAGfxDevice::Get()->ViewRectToDeviceRect(view);
    return std::vector<float>{rect.mXMin, rect.mXMax, rect.mYMin, rect.mYMax};
  };
  EXPECT_EQ(deviceRect(0), (std::vector<float>{10, 30, 80, 100}));
  EXPECT_EQ(deviceRect(1), (std::vector<float>{0, 20, 170, 190}));
  EXPECT_EQ(deviceRect(2), (std::vector<float>{10, 30, 80, 100}));
}

// A fresh folder on disk for one test; the working directory comes back after.
class AKUFilesTest : public AKUTest, protected ScratchFolder {
 protected:
  void SetUp() override {
    AKUTest::SetUp();
    MakeFolder("rira_aku_");
  }
  void TearDown() override {
    // The working directory is put back before the folder is removed, so later tests do not
    // resolve paths in a deleted folder.
    AKUSetWorkingDirectory(mPrevious.c_str());
    RemoveFolder();
    AKUTest::TearDown();
  }

  // What a script reads from the file, or "nil" when it cannot open it.
  static std::string ScriptRead(const std::string& path) {
    // text is nil when io.open fails, which tostring turns into "nil".
    AKURunString(("local f = io.open('" + path + "') text = f and f:read('*a')").c_str());
    return Eval("text");
  }
};

TEST_F(AKUFilesTest, WorkingDirectoryIsWhereScriptsFindFiles) {
  WriteFile(mFolder + "/here.txt", "here");
  ASSERT_EQ(AKUSetWorkingDirectory(mFolder.c_str()), 0);
  char buffer[PATH_MAX];
  ASSERT_EQ(AKUGetWorkingDirectory(buffer, sizeof(buffer)), buffer);
  // canonical resolves links in the scratch path, as the engine reports it, with a trailing "/".
  EXPECT_EQ(std::string(buffer), std::filesystem::canonical(mFolder).string() + "/");
  EXPECT_EQ(ScriptRead("here.txt"), "here");

  // A buffer too small for the path, a negative size and failed changes all fail without moving
  // the working directory, so the file is still found.
  EXPECT_EQ(AKUGetWorkingDirectory(buffer, 4), nullptr);
  EXPECT_EQ(AKUGetWorkingDirectory(buffer, -1), nullptr);
  EXPECT_EQ(AKUSetWorkingDirectory("no/such/folder"), -1);
  EXPECT_EQ(AKUSetWorkingDirectory(nullptr), -1);
  EXPECT_EQ(ScriptRead("here.txt"), "here");
}

// Only a script that compiled ran; an error while it runs is the script's own.
TEST_F(AKUFilesTest, RunScriptSaysWhetherTheScriptRan) {
  WriteFile(mFolder + "/runs.lua", "ran = true error('late', 0)");
  WriteFile(mFolder + "/broken.lua", "x = = 1");
  ASSERT_EQ(AKUSetWorkingDirectory(mFolder.c_str()), 0);
  // runs.lua compiles, so it counts as run even though it then raises "late".
  EXPECT_EQ(AKURunScript("runs.lua"), AKU_SCRIPT_RAN);
  EXPECT_EQ(AKURunScript("absent.lua"), AKU_SCRIPT_MISSING);
  ::testing::internal::CaptureStderr();
  // With true the compile error goes to standard error as "-- " and the message; it reaches the
  // traceback too, hence two messages.
  EXPECT_EQ(AKURunScript("broken.lua", true), AKU_SCRIPT_UNCOMPILED);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "-- broken.lua:1: unexpected symbol near '='\n");
  EXPECT_EQ(Eval("ran"), "true");
  ASSERT_EQ(sMessages.size(), 2u);
  EXPECT_EQ(sMessages[0], "late@1");
}

TEST_F(AKUFilesTest, MountedArchiveReadsAsAFolderUntilUnmounted) {
  WriteFile(mFolder + "/pack/Data/hello.txt", "hello");
  // Zipping from inside pack puts Data at the archive's root, so the mount point prefixes it
  // directly.
  Shell("cd " + mFolder + "/pack && zip -q -r ../game.zip .");
  ASSERT_EQ(AKUSetWorkingDirectory(mFolder.c_str()), 0);
  ASSERT_EQ(AKUMountVirtualDirectory("mounted", "game.zip"), 0);
  EXPECT_EQ(ScriptRead("mounted/Data/hello.txt"), "hello");
  EXPECT_EQ(AKUMountVirtualDirectory("other", "absent.zip"), -1);
  // A null archive unmounts the folder; the file then reads as nil.
  EXPECT_EQ(AKUMountVirtualDirectory("mounted", nullptr), 0);
  EXPECT_EQ(ScriptRead("mounted/Data/hello.txt"), "nil");
}

// An empty callback whose address shows which context holds it.
void OpenWindow(const char*, int, int) {}

// Callback getters answer null for a slot a context never set; only without a
// context do they answer the defaults.
TEST(AKUContexts, IdsCountUpAndCallbacksBelongToTheCurrentContext) {
  // Not a fixture test, so it creates and deletes its own contexts; each new context becomes
  // current, so the window callback lands on the second.
  int first = CreateContext();
  int second = CreateContext();
  EXPECT_EQ(second, first + 1);
  AKUSetOpenWindowCallback(OpenWindow);
  AKUSetContext(first);
  EXPECT_EQ(AKUGetOpenWindowCallback(), nullptr);
  // A new context starts with the default traceback, while slots never set read as null.
  EXPECT_EQ(AKUGetErrorTracebackCallback(), AKUDefaultErrorTraceback);
  AKUDeleteContext(first);
  EXPECT_EQ(AKUGetContext(), 0);
  EXPECT_EQ(RIRAGlobalsMgr::Get(), nullptr);
  // An unknown id is reported back by AKUGetContext yet has no globals, so getters answer the
  // no-context defaults, where the spare callback is an empty function.
  AKUSetContext(12345);
  EXPECT_EQ(AKUGetContext(), 12345);
  EXPECT_EQ(RIRAGlobalsMgr::Get(), nullptr);
  EXPECT_NE(AKUGetSpareCallback(), nullptr);
  EXPECT_EQ(AKUGetErrorTracebackCallback(), AKUDefaultErrorTraceback);
  AKUSetContext(second);
  // The second context kept its own callback through the switches, and its spare slot, never set,
  // is still null.
  EXPECT_EQ(AKUGetOpenWindowCallback(), OpenWindow);
  EXPECT_EQ(AKUGetSpareCallback(), nullptr);
  AKUDeleteContext(second);
}

}  // namespace
