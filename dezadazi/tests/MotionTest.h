#ifndef MOTIONTEST_H
#define MOTIONTEST_H

#include "EngineTest.h"
#include "RIRASim.h"

#include <cstdlib>
#include <string>

// Steps the simulation by exact steps: from C++ with Step, and from Lua with
// the global function step (length, count), which runs count steps.
class MotionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    lua_register(L(), "step", _step);
  }

  static void Step(double length, uint32_t count = 1) { RIRASim::Get()->Step(length, count); }

  // The value of a Lua expression as a number; not a number when it is none.
  static double Num(const std::string& expression) {
    std::string text = Eval("tonumber(" + expression + ") or 0/0");
    return std::strtod(text.c_str(), nullptr);
  }

 private:
  static int _step(lua_State* L) {
    Step(luaL_checknumber(L, 1), static_cast<uint32_t>(luaL_optinteger(L, 2, 1)));
    return 0;
  }
};

#endif
