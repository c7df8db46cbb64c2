/*
 * Tests the log manager: the message table and constants that StartUp registers, and the script
 * functions that add, replace, remove and type-check messages. It also covers the functions that
 * write nothing, swapping the log callback, and two static argument checks from RIRALogMessages.
 */
#include "EngineTest.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"

namespace {

using LogMgrTest = EngineTest;

TEST_F(LogMgrTest, StartUpRegistersTheDefaultMessagesAndTheirConstants) {
  RIRALogMgr* logMgr = RIRALogMgr::Get();
  // FindLogMessage returns null for an id with no registered message, such as 21.
  const RIRALogMgr::LogMessage* badCast = logMgr->FindLogMessage(RIRA_BadCast_DS);
  ASSERT_NE(badCast, nullptr);
  EXPECT_EQ(badCast->mLevel, RIRALogMgr::LOG_ERROR);
  EXPECT_EQ(badCast->mFormat, "Bad cast at position %d: unexpected '%s'");
  const RIRALogMgr::LogMessage* last = logMgr->FindLogMessage(RIRATexture_NonPowerOfTwo_SDD);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->mLevel, RIRALogMgr::LOG_WARNING);
  EXPECT_EQ(logMgr->FindLogMessage(21), nullptr);
  EXPECT_EQ(Eval("RIRALogMgr.RIRA_ParamTypeMismatch_DSS .. RIRALogMgr.RIRATexture_NonPowerOfTwo_SDD"), "720");
  EXPECT_EQ(Eval("RIRALogMgr.LOG_NONE .. RIRALogMgr.LOG_ERROR .. RIRALogMgr.LOG_WARNING .. RIRALogMgr.LOG_STATUS"),
            "0123");
  // StartUp leaves the level at LOG_STATUS.
  EXPECT_EQ(logMgr->GetLogLevel(), RIRALogMgr::LOG_STATUS);
}

TEST_F(LogMgrTest, ScriptsAddReplaceAndRemoveMessages) {
  // An id and format with a level add a message, and without a level the message gets LOG_STATUS.
  // An id alone removes it. The string id '2' is refused while parameter type checking is on, so
  // message 2 keeps its default text.
  Run("RIRALogMgr.registerLogMessage(42, 'answer %d', RIRALogMgr.LOG_WARNING)"
      " RIRALogMgr.registerLogMessage(0, 'replaced')"
      " RIRALogMgr.registerLogMessage(1)"
      " RIRALogMgr.registerLogMessage('2', 'ignored')");
  RIRALogMgr* logMgr = RIRALogMgr::Get();
  ASSERT_NE(logMgr->FindLogMessage(42), nullptr);
  EXPECT_EQ(logMgr->FindLogMessage(42)->mLevel, RIRALogMgr::LOG_WARNING);
  EXPECT_EQ(logMgr->FindLogMessage(0)->mFormat, "replaced");
  EXPECT_EQ(logMgr->FindLogMessage(0)->mLevel, RIRALogMgr::LOG_STATUS);
  EXPECT_EQ(logMgr->FindLogMessage(1), nullptr);
  EXPECT_EQ(logMgr->FindLogMessage(2)->mFormat, "WARNING: Function '%s' has been deprecated.");
  // An empty format also removes the message.
  Run("RIRALogMgr.registerLogMessage(42, '')");
  EXPECT_EQ(logMgr->FindLogMessage(42), nullptr);
}

TEST_F(LogMgrTest, TypeCheckSwitchDecidesWhetherMethodsCheckTheirArguments) {
  EXPECT_TRUE(Runtime()->IsTypeCheckLuaParams());
  // With checking on, a non-numeric id gives no results and message 0 keeps its default format.
  EXPECT_EQ(Eval("select('#', RIRALogMgr.registerLogMessage('x', 'y'))"), "0");
  EXPECT_EQ(RIRALogMgr::Get()->FindLogMessage(0)->mFormat, "Bad cast at position %d: unexpected '%s'");
  // Calling with no argument turns checking off.
  Run("RIRALogMgr.setTypeCheckLuaParams()");
  EXPECT_FALSE(Runtime()->IsTypeCheckLuaParams());
  // Unchecked, the string 'x' is taken as id 0 and overwrites message 0.
  Run("RIRALogMgr.registerLogMessage('x', 'unchecked')");
  EXPECT_EQ(RIRALogMgr::Get()->FindLogMessage(0)->mFormat, "unchecked");
  Run("RIRALogMgr.setTypeCheckLuaParams(true)");
  EXPECT_TRUE(Runtime()->IsTypeCheckLuaParams());
}

TEST_F(LogMgrTest, RemainingFunctionsWriteNothing) {
  // None of log, openFile or closeFile prints, so the only output is the print line. setLogLevel
  // with no argument drops the level to LOG_NONE, and the file stays zl_stdout.
  std::string output = Capture(
      "RIRALogMgr.log('hidden') RIRALogMgr.openFile('never.txt') RIRALogMgr.closeFile() RIRALogMgr.setLogLevel()"
      " print(RIRALogMgr.isDebugBuild(), RIRALogMgr.getClassName())");
  EXPECT_EQ(output, "false\tRIRALogMgr\n");
  EXPECT_EQ(RIRALogMgr::Get()->GetLogLevel(), RIRALogMgr::LOG_NONE);
  EXPECT_EQ(RIRALogMgr::Get()->GetFile(), zl_stdout);
}

TEST_F(LogMgrTest, LogFunctionIsSwappedInAndOut) {
  RIRALogMgr::LogFunc sink = [](const char*) {};
  // SetLogFunc returns the function it replaces: null the first time, then the sink.
  EXPECT_EQ(RIRALogMgr::Get()->SetLogFunc(sink), nullptr);
  EXPECT_EQ(RIRALogMgr::Get()->SetLogFunc(nullptr), sink);
}

TEST(RIRALogMessages, CheckIndexPlusOneAcceptsOnlyIndicesInRange) {
  struct Case {
    uint32_t index, size;
    bool accepted;
  } cases[] = {{0, 0, false}, {0, 1, true}, {2, 3, true}, {3, 3, false}, {0xFFFFFFFFu, 3, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(RIRALogMessages::CheckIndexPlusOne(c.index, c.size, nullptr), c.accepted) << c.index << "/" << c.size;
  }
}

TEST(RIRALogMessages, CheckFileExistsSeesOnlyExistingFiles) {
  // __FILE__ is the path this source was compiled from, so the first check passes only where that
  // path exists at run time.
  EXPECT_TRUE(RIRALogMessages::CheckFileExists(__FILE__, nullptr));
  EXPECT_FALSE(RIRALogMessages::CheckFileExists("no/such/file.lua", nullptr));
}

}  // namespace
