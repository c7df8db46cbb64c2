#ifndef GAMEDATATEST_H
#define GAMEDATATEST_H

#include "KXFileRedirect.h"
#include "KXStartup.h"
#include "RIRALuaRuntime.h"
#include "RIRASystem.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

// A fresh engine context with the game classes, working in a fresh folder
// where the tests write their files.
class GameDataTest : public ::testing::Test, protected ScratchFolder {
 protected:
  void SetUp() override {
    EnterFolder("rira_game_");
    mGlobals = CreateGlobals();
    const char* arguments[] = {"test"};
    KXStartup(1, arguments);
    SetLanguageCode(nullptr);
  }

  void TearDown() override {
    SetLanguageCode(nullptr);
    RIRAGlobalsMgr::Delete(mGlobals);
    LeaveFolder();
  }

  // A game data file from the generator kept with the tests, made from a JSON description.
  static void Generate(const std::string& kind, const std::string& out, const std::string& description,
                       const std::string& options = "") {
    WriteFile(out + ".json", description);
    Shell(std::string("python3 ") + RIRA_SOURCE_DIR + "/game/tests/gamedata_writer.py " + kind + " " + out +
          ".json " + out + " " + options);
  }

  static lua_State* L() { return RIRALuaRuntime::Get()->GetMainState(); }

  static void Run(const std::string& code) {
    lua_State* state = L();
    ASSERT_EQ(luaL_loadstring(state, code.c_str()), 0) << lua_tostring(state, -1);
    ASSERT_EQ(lua_pcall(state, 0, 0, 0), 0) << lua_tostring(state, -1);
  }

  static std::string Eval(const std::string& expression) {
    lua_State* state = L();
    std::string code = "return tostring(" + expression + ")";
    if (luaL_loadstring(state, code.c_str()) != 0 || lua_pcall(state, 0, 1, 0) != 0) {
      std::string error = lua_tostring(state, -1);
      lua_pop(state, 1);
      return "error: " + error;
    }
    std::string result = lua_tostring(state, -1);
    lua_pop(state, 1);
    return result;
  }

  RIRAGlobals* mGlobals = nullptr;
};

#endif
