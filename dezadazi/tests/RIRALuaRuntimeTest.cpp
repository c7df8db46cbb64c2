#include "EngineTest.h"
#include "RIRAFoo.h"

#include <regex>

namespace {

class Spare : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(Spare)

 public:
  Spare() { RTTI_BEGIN(Spare) RTTI_EXTEND(RIRALuaObject) RTTI_END }
};

using RuntimeTest = EngineTest;

TEST_F(RuntimeTest, HistogramCountsOnlyObjectsMadeWhileItIsOn) {
  Run("early = RIRAFoo.new()");
  uint32_t before = Runtime()->GetObjectCount();
  Runtime()->SetHistogramEnabled(true);
  Run("a = RIRAFoo.new() b = RIRAFoo.new()");
  Runtime()->SetHistogramEnabled(false);
  Runtime()->SetHistogramEnabled(true);
  Run("c = RIRAFoo.new()");
  EXPECT_EQ(Runtime()->GetObjectCount(), before + 3);

  std::map<std::string, uint32_t> histogram;
  Runtime()->BuildHistogram(histogram);
  EXPECT_EQ(histogram, (std::map<std::string, uint32_t>{{"RIRAFoo", 1}}));

  ::testing::internal::CaptureStdout();
  Runtime()->ReportHistogram(nullptr);
  std::string report = ::testing::internal::GetCapturedStdout();
  char expected[256];
  std::snprintf(expected, sizeof(expected), "tracking 1 of %u allocated RIRAObjects\n%-32.32s 1 (100.00%% of 1)\n",
                before + 3, "RIRAFoo");
  EXPECT_EQ(report, expected);

  RIRAScopedLuaState state(L());
  Runtime()->PushHistogram(state);
  lua_setglobal(state, "histogram");
  EXPECT_EQ(Eval("histogram.RIRAFoo"), "1");
  Run("c = nil");
  FullCollect();
  histogram.clear();
  Runtime()->BuildHistogram(histogram);
  EXPECT_TRUE(histogram.empty());
}

TEST_F(RuntimeTest, LeakReportGroupsSurvivorsByCreationTrace) {
  Spare::LuaClass::Get()->Register();
  Run("untracked = RIRAFoo.new()");
  Runtime()->SetLeakTrackingEnabled(true);
  Run("function make() return RIRAFoo.new(), Spare.new() end\n"
      "holder = { first = {}, ['odd key'] = {} }\n"
      "holder.first.x, holder['odd key'][1] = make()\n"
      "gone = RIRAFoo.new() gone = nil");
  Runtime()->SetLeakTrackingEnabled(false);
  ::testing::internal::CaptureStdout();
  Runtime()->ReportLeaks(nullptr, true);
  std::string report = ::testing::internal::GetCapturedStdout();

  std::smatch header;
  ASSERT_TRUE(std::regex_search(report, header, std::regex("^-- BEGIN LUA OBJECT LEAKS --\nAllocation: 2 x (\\w+)\n"
                                                           "stack traceback:\n\t\\[string .*\\]:1 in function 'make'")))
      << report;
  std::string other = header[1] == "RIRAFoo" ? "Spare" : "RIRAFoo";
  EXPECT_NE(report.find("\nAllocation: " + other + "\n"), std::string::npos) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\t\\(     0\\) 0x[0-9a-f]+\n")));
  EXPECT_NE(report.find("\tLua Ref: _G.holder.first.x = RIRAFoo <"), std::string::npos) << report;
  EXPECT_NE(report.find("\tLua Ref: _G.holder[\"odd key\"][1] = Spare <"), std::string::npos) << report;
  EXPECT_EQ(report.find("Allocation: 1 x"), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.size() - 21), "\n-- END LUA LEAKS --\n") << report;

  Runtime()->ResetLeakTracking();
  ::testing::internal::CaptureStdout();
  Runtime()->ReportLeaks(nullptr, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "-- BEGIN LUA OBJECT LEAKS --\n-- END LUA LEAKS --\n");
}

TEST_F(RuntimeTest, ReferenceTablesAndTracebackLiveWithTheState) {
  EXPECT_TRUE(Runtime()->GetWeakRefTable().IsInitialised());
  EXPECT_TRUE(Runtime()->GetStrongRefTable().IsInitialised());
  EXPECT_FALSE(Runtime()->GetTraceback().IsNil());
  EXPECT_TRUE(Runtime()->GetCustomTraceback().IsNil());
  EXPECT_EQ(Eval("type(rira.deleteLuaData) .. select('#', rira.dump('x', 1))"), "function0");
}

}  // namespace
