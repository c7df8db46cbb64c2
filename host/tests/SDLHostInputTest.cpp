/*
 * Drives the host's SDL input translation into the engine's input sensors. Host*Event calls queue
 * input on the sensors of the device that HostDeclareInput sets up. Nothing reaches Lua until Step
 * runs the input manager's Update, which fires the callbacks SetUp installs. Step then returns and
 * clears the log, so each Step sees only the events since the last one. HostState holds the host's
 * mouse state (the enabled flag, the held left button and the virtual cursor) and is reset for
 * each test.
 */
#include "SDLHostInput.h"
#include "SDLHostState.h"

#include "AKU.h"
#include "RIRAInputMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A fresh engine context with the host's device; every sensor's callback
// appends "name,arg,..." to the Lua list `log`.
class HostInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mContext = CreateContext();
    HostDeclareInput();
    // Assigning a fresh state keeps flags and cursor position from an earlier test from carrying
    // over.
    HostState() = SDLHostState();
    Run(R"(
      log = {}
      for _, name in ipairs { "keyboard", "pointer", "mouseLeft", "mouseMiddle", "mouseRight", "mouseScrollUp",
                              "mouseScrollDown" } do
        RIRAInputMgr.device[name]:setCallback(function(...)
          local fields = { name }
          for i = 1, select('#', ...) do fields[#fields + 1] = tostring((select(i, ...))) end
          log[#log + 1] = table.concat(fields, ",")
        end)
      end
    )");
  }

  void TearDown() override {
    // Lets go of left shift so that no test ends with it held.
    Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
    AKUDeleteContext(mContext);
  }

  static void Run(const std::string& code) {
    lua_State* L = AKUGetLuaState();
    ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
  }

  // Delivers the queued input and returns what the callbacks heard.
  static std::string Step() {
    RIRAInputMgr::Get()->Update();
    lua_State* L = AKUGetLuaState();
    // Joins the entries with spaces and empties log in the same chunk, so the next Step starts
    // from nothing.
    luaL_dostring(L, "local text = table.concat(log, ' ') log = {} return text");
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
  }

  static void Key(SDL_Scancode scancode, SDL_Keycode symbol, bool down) {
    SDL_Keysym key = {};
    key.scancode = scancode;
    key.sym = symbol;
    HostKeyEvent(key, down);
  }

  static void Button(Uint8 button, bool down) {
    SDL_MouseButtonEvent event = {};
    event.button = button;
    HostMouseButtonEvent(event, down);
  }

  static void Wheel(Sint32 y) {
    SDL_MouseWheelEvent event = {};
    // The horizontal amount is nonzero, so the tests also show that only y picks a scroll sensor.
    event.x = 3;
    event.y = y;
    HostMouseWheelEvent(event);
  }

  static void Motion(Sint32 x, Sint32 y) {
    SDL_MouseMotionEvent event = {};
    event.x = x;
    event.y = y;
    HostMouseMotionEvent(event);
  }

  int mContext = 0;
};

TEST_F(HostInputTest, DeclaresTheHostDevice) {
  lua_State* L = AKUGetLuaState();
  luaL_dostring(L,
                "local d = RIRAInputMgr.device return table.concat({ RIRAInputMgr.configuration, "
                "d.keyboard:getClassName(), d.pointer:getClassName(), d.mouseLeft:getClassName(), "
                "d.mouseMiddle:getClassName(), d.mouseRight:getClassName(), d.mouseScrollUp:getClassName(), "
                "d.mouseScrollDown:getClassName() }, ' ')");
  // The configuration name and the sensor classes come from HostDeclareInput.
  EXPECT_STREQ(lua_tostring(L, -1),
               "ZOVERU RIRAKeyboardSensor RIRAPointerSensor RIRAButtonSensor RIRAButtonSensor RIRAButtonSensor "
               "RIRAButtonSensor RIRAButtonSensor");
  lua_pop(L, 1);
}

TEST_F(HostInputTest, KeysBecomeEngineKeyCodes) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode symbol;
    const char* heard;
  };
  // Letters, digits, Return, Escape, Backspace, Tab and Space keep their ASCII codes. Shift is
  // 256, either Ctrl is 257, Alt is 258, F1 to F12 run from 259 to 270, and the arrows from 271 to
  // 274. Keys with no mapping, such as Delete or keypad keys, reach no callback at all.
  const Case cases[] = {
    {SDL_SCANCODE_A, SDLK_a, "keyboard,97,true"},
    {SDL_SCANCODE_1, SDLK_1, "keyboard,49,true"},
    {SDL_SCANCODE_RETURN, SDLK_RETURN, "keyboard,13,true"},
    {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, "keyboard,27,true"},
    {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, "keyboard,8,true"},
    {SDL_SCANCODE_TAB, SDLK_TAB, "keyboard,9,true"},
    {SDL_SCANCODE_SPACE, SDLK_SPACE, "keyboard,32,true"},
    {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, "keyboard,256,true"},
    {SDL_SCANCODE_LCTRL, SDLK_LCTRL, "keyboard,257,true"},
    {SDL_SCANCODE_RCTRL, SDLK_RCTRL, "keyboard,257,true"},
    {SDL_SCANCODE_RALT, SDLK_RALT, "keyboard,258,true"},
    {SDL_SCANCODE_F1, SDLK_F1, "keyboard,259,true"},
    {SDL_SCANCODE_F4, SDLK_F4, "keyboard,262,true"},
    {SDL_SCANCODE_F12, SDLK_F12, "keyboard,270,true"},
    {SDL_SCANCODE_LEFT, SDLK_LEFT, "keyboard,271,true"},
    {SDL_SCANCODE_UP, SDLK_UP, "keyboard,272,true"},
    {SDL_SCANCODE_RIGHT, SDLK_RIGHT, "keyboard,273,true"},
    {SDL_SCANCODE_DOWN, SDLK_DOWN, "keyboard,274,true"},
    {SDL_SCANCODE_DELETE, SDLK_DELETE, ""},
    {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, ""},
    {SDL_SCANCODE_HOME, SDLK_HOME, ""},
    {SDL_SCANCODE_INSERT, SDLK_INSERT, ""},
    {SDL_SCANCODE_KP_5, SDLK_KP_5, ""},
    {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, ""},
  };
  for (const Case& c : cases) {
    // Right shift stays down for the later cases, which are all non-letters, so none of them
    // changes; it is released after the loop.
    Key(c.scancode, c.symbol, true);
    EXPECT_EQ(Step(), c.heard) << SDL_GetScancodeName(c.scancode);
  }
  Key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false);
  Step();
}

TEST_F(HostInputTest, ShiftCapitalisesLettersOnly) {
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
  Key(SDL_SCANCODE_A, SDLK_a, true);
  Key(SDL_SCANCODE_1, SDLK_1, true);
  Key(SDL_SCANCODE_A, SDLK_a, false);
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  Key(SDL_SCANCODE_A, SDLK_a, true);
  // While shift is down, a goes down and up as 65 but 1 stays 49; after shift is released, a is 97
  // again.
  EXPECT_EQ(Step(), "keyboard,256,true keyboard,65,true keyboard,49,true keyboard,65,false keyboard,256,false "
                    "keyboard,97,true");
}

// Shift let go before the letter: the letter still goes up as the capital it
// went down as, and so do its repeats; the next press is small again.
TEST_F(HostInputTest, AKeyKeepsTheCodeItWentDownWithUntilItGoesUp) {
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
  Key(SDL_SCANCODE_A, SDLK_a, true);
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  Key(SDL_SCANCODE_A, SDLK_a, true);
  Key(SDL_SCANCODE_A, SDLK_a, false);
  Key(SDL_SCANCODE_A, SDLK_a, true);
  EXPECT_EQ(Step(), "keyboard,256,true keyboard,65,true keyboard,256,false keyboard,65,true keyboard,65,false "
                    "keyboard,97,true");
  // The letter went up as 65, so 65 is no longer held even though the latest press, 97, is.
  Run("held = RIRAInputMgr.device.keyboard:keyIsDown(65)");
  lua_getglobal(AKUGetLuaState(), "held");
  EXPECT_FALSE(lua_toboolean(AKUGetLuaState(), -1));
  lua_pop(AKUGetLuaState(), 1);
}

TEST_F(HostInputTest, ButtonsAndWheelReachTheirSensors) {
  Button(SDL_BUTTON_LEFT, true);
  Button(SDL_BUTTON_MIDDLE, true);
  Button(SDL_BUTTON_RIGHT, false);
  // X1 has no sensor. Wheel y values of 1 and -2 press scroll up and scroll down, and 0 presses
  // neither.
  Button(SDL_BUTTON_X1, true);
  Wheel(1);
  Wheel(-2);
  Wheel(0);
  Motion(120, 45);
  EXPECT_EQ(Step(), "mouseLeft,true mouseMiddle,true mouseRight,false mouseScrollUp,true mouseScrollDown,true "
                    "pointer,120,45");
  // The host state tracks the left button separately from the sensor.
  EXPECT_TRUE(HostState().mLeftButtonHeld);
}

TEST_F(HostInputTest, DisabledMouseInputStillReleasesAHeldLeftButtonOnce) {
  Button(SDL_BUTTON_LEFT, true);
  // With mouse input disabled, the left release, right press, wheel and motion all go unheard.
  HostState().mMouseInputEnabled = false;
  Button(SDL_BUTTON_LEFT, false);
  Button(SDL_BUTTON_RIGHT, true);
  Wheel(1);
  Motion(1, 2);
  // HostReleaseLeftButton sends one release while the button is held; the second call finds it
  // already released and sends nothing.
  HostReleaseLeftButton();
  HostReleaseLeftButton();
  EXPECT_EQ(Step(), "mouseLeft,true mouseLeft,false");
  EXPECT_FALSE(HostState().mLeftButtonHeld);
}

TEST_F(HostInputTest, VirtualCursorGainGrowsWithTheScreenHeight) {
  const std::pair<uint16_t, float> cases[] = {
    {100, 0.79f}, {480, 0.79f}, {720, 1.208f}, {1080, 1.892f}, {1440, 2.576f}, {2160, 3.925f}, {4000, 3.925f},
  };
  for (const auto& c : cases) EXPECT_NEAR(HostVirtualCursorGain(c.first), c.second, 1e-5f) << c.first;
}

TEST_F(HostInputTest, VirtualCursorMovesAtMostAQuarterScreenAndStopsAtTheEdges) {
  SDLHostState& host = HostState();
  host.mFullscreenWidth = 1920;
  host.mFullscreenHeight = 1080;
  host.mVirtualCursorX = 960;
  host.mVirtualCursorY = 540;
  // Each move is capped at a quarter of the screen per axis. Since 1920 / 4 = 480, moving 1000
  // from 960 ends at 1440. Since 1080 / 4 = 270, the next move up stops at 540 - 270 = 270.
  HostMoveVirtualCursor(1000, 0);
  EXPECT_EQ(host.mVirtualCursorX, 1440);
  HostMoveVirtualCursor(1000, -1000);
  // The cursor stops at 1920, the width itself, and a further move past it leaves x there.
  EXPECT_EQ(host.mVirtualCursorX, 1920);
  EXPECT_EQ(host.mVirtualCursorY, 270);
  HostMoveVirtualCursor(1, 1);
  EXPECT_EQ(host.mVirtualCursorX, 1920);
  EXPECT_EQ(host.mVirtualCursorY, 271);
  HostMoveVirtualCursor(-10, -10000);
  EXPECT_EQ(host.mVirtualCursorX, 1902);
  EXPECT_EQ(host.mVirtualCursorY, 1);
  // Moving by -1 from 1 reaches 0, the lower edge.
  HostMoveVirtualCursor(0, -1);
  EXPECT_EQ(host.mVirtualCursorY, 0);
}

}  // namespace
