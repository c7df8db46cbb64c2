#ifndef DATATEST_H
#define DATATEST_H

#include "EngineTest.h"
#include "ScratchFolder.h"

#include <string>

// An engine context whose working directory is a fresh folder, for tests
// that make files (with python3, gzip or ImageMagick) and read them back.
class DataTest : public EngineTest, protected ScratchFolder {
 protected:
  void SetUp() override {
    EnterFolder("rira_data_");
    EngineTest::SetUp();
  }

  void TearDown() override {
    EngineTest::TearDown();
    LeaveFolder();
  }

  // The bytes of a Lua string expression.
  static std::string Bytes(const std::string& expression) {
    lua_State* state = L();
    std::string code = "return " + expression;
    if (luaL_loadstring(state, code.c_str()) != 0 || lua_pcall(state, 0, 1, 0) != 0) {
      std::string error = "error: " + std::string(lua_tostring(state, -1));
      lua_pop(state, 1);
      return error;
    }
    size_t length = 0;
    const char* bytes = lua_tolstring(state, -1, &length);
    std::string result = bytes ? std::string(bytes, length) : "<not a string>";
    lua_pop(state, 1);
    return result;
  }
};

#endif
