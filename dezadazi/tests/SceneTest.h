#ifndef SCENETEST_H
#define SCENETEST_H

#include "MotionTest.h"

#include <string>

// Lua cases about where things are: Values prints the results of a Lua
// call rounded to three places, with -0 as 0, so that points compare as text.
class SceneTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    Run(R"(
      function fmt(...)
        local parts = {}
        for i = 1, select('#', ...) do
          local text = string.format('%.3f', select(i, ...))
          parts[i] = text == '-0.000' and '0.000' or text
        end
        return table.concat(parts, ' ')
      end
    )");
  }

  static std::string Values(const std::string& call) { return Eval("fmt(" + call + ")"); }
};

#endif
