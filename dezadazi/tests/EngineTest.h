#ifndef ENGINETEST_H
#define ENGINETEST_H

#include "RIRAGlobals.h"
#include "RIRALuaRuntime.h"
#include "RIRASystem.h"

#include <gtest/gtest.h>

#include <string>

// Each test runs in a fresh engine context with every engine class registered.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { mGlobals = CreateGlobals(); }
  void TearDown() override { RIRAGlobalsMgr::Delete(mGlobals); }

  static RIRALuaRuntime* Runtime() { return RIRALuaRuntime::Get(); }
  static lua_State* L() { return Runtime()->GetMainState(); }
  static RIRAHostCallbacks& Host() { return *RIRAHostCallbacks::Current(); }

  // Runs a chunk unprotected by the engine's handler, so that errors fail the test.
  static void Run(const std::string& code) {
    lua_State* state = L();
    ASSERT_EQ(luaL_loadstring(state, code.c_str()), 0) << lua_tostring(state, -1);
    ASSERT_EQ(lua_pcall(state, 0, 0, 0), 0) << lua_tostring(state, -1);
  }

  // The value of a Lua expression, through tostring.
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

  static std::string Capture(const std::string& code) {
    ::testing::internal::CaptureStdout();
    Run(code);
    return ::testing::internal::GetCapturedStdout();
  }

  static void FullCollect() { Runtime()->ForceFullCollect(); }

  RIRAGlobals* mGlobals = nullptr;
};

#endif
