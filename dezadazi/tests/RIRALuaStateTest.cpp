/*
 * Tests the Lua state wrapper on a bare state with the standard libraries, and then inside the
 * engine context. On the bare state it covers argument signature letters, typed getters with their
 * wrapping and clamping conversions, field access and table iteration that leave the stack as they
 * found it, shallow table copies, scoped stack restoration, shortened stack traces, box and colour
 * getters, and base64 and zlib transforms. In the engine context it covers protected calls, error
 * reporting through the host error callback or to stdout, the text made from each kind of error
 * value, and preload modules.
 */
#include "RIRAGlobals.h"
#include "RIRAHostCallbacks.h"
#include "RIRALuaRuntime.h"
#include "RIRALuaState.h"
#include "RIRASystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A fresh Lua state with the standard libraries, closed at the end of each test.
class LuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  void TearDown() override { lua_close(L); }
  // On failure, the Lua error message on top of the stack is shown with the assertion.
  void Run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1); }

  lua_State* L = nullptr;
};

struct SignatureCase {
  const char* arguments;  // Lua expression list pushed as the arguments
  // Each letter checks one argument starting at index 1.
  const char* signature;
  bool accepted;
};

class SignatureTest : public LuaTest, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureTest, ChecksEachLetter) {
  const SignatureCase& c = GetParam();
  std::string code = std::string("return ") + c.arguments;
  ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0);
  lua_call(L, 0, LUA_MULTRET);
  EXPECT_EQ(RIRALuaState(L).CheckLuaParams(1, c.signature, true), c.accepted)
      << c.arguments << " against " << c.signature;
}

// U accepts a table as well as a userdata. A dot matches even a missing argument, where N does
// not. Uppercase S and N do not convert between strings and numbers, but lowercase s takes a
// string, a number or nil. An empty signature accepts anything.
INSTANTIATE_TEST_SUITE_P(Letters, SignatureTest, ::testing::Values(
    SignatureCase{"{}", "UN", false},
    SignatureCase{"{}", "U.", true},
    SignatureCase{"5", "S", false},
    SignatureCase{"'5'", "N", false},
    SignatureCase{"5", "s", true},
    SignatureCase{"'5'", "s", true},
    SignatureCase{"nil", "s", true},
    SignatureCase{"true, 1, 'x', {}", "BNST", true},
    SignatureCase{"print, coroutine.create(function() end)", "FC", true},
    SignatureCase{"io.stdout", "U", true},
    SignatureCase{"1", "B", false},
    SignatureCase{"{}", "F", false},
    SignatureCase{"nil", "", true}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(LuaTest, GettersReadOnlyTheirOwnTypeWithConversions) {
  // The values sit at stack indices 1 to 7; index 8 is past the top and always gives the default.
  Run("return -1, 3.9, -3.9, 300, 0, '5', 70000");
  RIRALuaState state(L);
  // Integers wrap to the target width: -1 becomes 2^32-1, and -3.9 truncates to -3 and then wraps
  // to 2^32-3.
  EXPECT_EQ(state.GetValue<uint32_t>(1, 0), 4294967295u);
  EXPECT_EQ(state.GetValue<uint32_t>(2, 0), 3u);
  EXPECT_EQ(state.GetValue<uint32_t>(3, 0), 4294967293u);
  // 300 - 256 = 44 and 70000 - 65536 = 4464: only the low bits are kept.
  EXPECT_EQ(state.GetValue<uint8_t>(4, 0), 44);
  EXPECT_EQ(state.GetValue<int>(3, 0), -3);
  EXPECT_EQ(state.GetValue<uint16_t>(7, 0), 4464);
  // A number is not a boolean, so the default comes back.
  EXPECT_TRUE(state.GetValue<bool>(5, true));
  EXPECT_TRUE(state.GetValue<bool>(8, true));
  // A numeric string is not read as a number, and a number is not read as a string.
  EXPECT_EQ(state.GetValue<int>(6, 9), 9);
  EXPECT_STREQ(state.GetValue<const char*>(1, "d"), "d");
  EXPECT_STREQ(state.GetValue<const char*>(6, "d"), "5");
  EXPECT_FLOAT_EQ(state.GetValue<float>(2, 0.0f), 3.9f);
  EXPECT_EQ(state.GetValue<void*>(1, nullptr), nullptr);
  EXPECT_EQ(state.GetValue<uint64_t>(1, 0), static_cast<uint64_t>(-1));
}

// Converting such numbers straight to an integer is undefined: they hold at
// the ends of the 64-bit range, and NaN reads as 0.
TEST_F(LuaTest, NumbersPastTheIntegerRangeHoldAtItsEnds) {
  Run("return 1/0, -1/0, 0/0, 1e300, -1e300, 2^63, 2^53");
  RIRALuaState state(L);
  // Infinities hold at INT64_MAX and INT64_MIN, and NaN gives 0 rather than the default.
  EXPECT_EQ(state.GetValue<uint64_t>(1, 0), static_cast<uint64_t>(INT64_MAX));
  EXPECT_EQ(state.GetValue<uint64_t>(2, 0), static_cast<uint64_t>(INT64_MIN));
  EXPECT_EQ(state.GetValue<uint64_t>(3, 1), 0u);
  // Narrower types keep the low bits of the clamped value: INT64_MAX ends in 32 set bits, which
  // read as -1 in an int16_t.
  EXPECT_EQ(state.GetValue<uint32_t>(4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(state.GetValue<int>(3, 1), 0);
  EXPECT_EQ(state.GetValue<int>(5, 1), 0) << "the low 32 bits of INT64_MIN";
  EXPECT_EQ(state.GetValue<int16_t>(1, 0), -1);
  EXPECT_EQ(state.GetValue<uint8_t>(3, 7), 0);
  // 2^63 is just past the signed range, so it holds at INT64_MAX, while 2^53 is exact.
  EXPECT_EQ(state.GetValue<uint64_t>(6, 0), static_cast<uint64_t>(INT64_MAX));
  EXPECT_EQ(state.GetValue<uint64_t>(7, 0), uint64_t{1} << 53);
}

TEST_F(LuaTest, FieldAccessPopsWhatItPushed) {
  Run("t = { n = 4, s = 'x', [2] = 'two' }");
  RIRALuaState state(L);
  lua_getglobal(L, "t");
  int top = state.GetTop();
  EXPECT_EQ(state.GetFieldValue<float>(-1, "n", 0.0f), 4.0f);
  EXPECT_EQ(state.GetFieldString(-1, "s", ""), "x");
  // A field of the wrong type reads as false, and its value is popped again.
  EXPECT_FALSE(state.GetFieldWithType(-1, "s", LUA_TNUMBER));
  EXPECT_EQ(state.GetTop(), top);
  // A successful typed read leaves the value pushed for the caller, so this check comes after the
  // top check.
  EXPECT_TRUE(state.GetFieldWithTypeByKey(-1, 2, LUA_TSTRING));
  EXPECT_STREQ(lua_tostring(L, -1), "two");
}

TEST_F(LuaTest, TableIterationRestoresTheStack) {
  Run("t = { a = 1, b = 2, c = 3 }");
  RIRALuaState state(L);
  lua_getglobal(L, "t");
  int top = state.GetTop();
  // The iterator handle is passed to each TableItrNext call. Each call pushes a key and a value,
  // and the top is restored once the table runs out.
  int itr = state.PushTableItr(-1);
  int count = 0;
  while (state.TableItrNext(itr)) {
    // The keys are all strings, so converting a key in place cannot disturb the traversal.
    lua_tostring(L, -2);
    ++count;
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(state.GetTop(), top);
}

TEST_F(LuaTest, CopyOfTableIsShallowAndKeepsTheMetatable) {
  Run("inner = {} t = setmetatable({ x = 1, y = inner }, { tag = 'm' })");
  RIRALuaState state(L);
  lua_getglobal(L, "t");
  state.PushCopyOfTable(-1);
  lua_setglobal(L, "copy");
  // copy.y is the same inner table and the metatable is carried over, so the copy is shallow.
  Run("assert(copy ~= t and copy.x == 1 and copy.y == inner and getmetatable(copy).tag == 'm')");
}

TEST_F(LuaTest, ScopedStateRestoresTheTopItWasMadeWith) {
  lua_pushnumber(L, 1);
  lua_pushnumber(L, 2);
  lua_pushnumber(L, 3);
  {
    RIRAScopedLuaState scoped(L);
    // Whatever the scope does to the stack, the destructor puts the top back to 3.
    lua_settop(L, 1);
    lua_pushnil(L);
  }
  EXPECT_EQ(lua_gettop(L), 3);
  {
    RIRAScopedLuaState first(L);
    // Only the moved-to state restores the top. PinTop makes it keep the current top, so the
    // pushed nil stays and the top is 4.
    RIRAScopedLuaState second(std::move(first));
    lua_pushnil(L);
    second.PinTop();
  }
  EXPECT_EQ(lua_gettop(L), 4);
}

std::string TraceAtDepth(lua_State* L, int depth, bool verbose) {
  // The result goes into a local before it is returned, so no call is a tail call and every dive
  // frame stays on the stack. Depth n gives n + 1 dive frames, plus capture and the main chunk.
  std::string code =
      "local function dive(n) local t if n == 0 then t = capture() else t = dive(n - 1) end return t end "
      "local t = dive(" + std::to_string(depth) + ") return t";
  // A captureless lambda is needed to convert to a C function, so the verbose flag reaches it
  // through a static.
  static bool sVerbose;
  sVerbose = verbose;
  lua_pushcfunction(L, [](lua_State* S) -> int {
    std::string trace = RIRALuaState(S).GetStackTrace(0, sVerbose);
    lua_pushstring(S, trace.c_str());
    return 1;
  });
  lua_setglobal(L, "capture");
  // The '@' prefix makes the chunk show up as deep.lua in the trace.
  luaL_loadbuffer(L, code.c_str(), code.size(), "@deep.lua");
  lua_call(L, 0, 1);
  std::string trace = lua_tostring(L, -1);
  lua_pop(L, 1);
  return trace;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on newlines. A trailing newline adds no empty line, and a last piece without a newline
  // is still kept.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST_F(LuaTest, DeepStackTraceShowsTwelveFramesAMarkerAndTheLastTen) {
  std::vector<std::string> lines = Lines(TraceAtDepth(L, 27, true));
  // Depth 27 gives 30 frames. Past 22 frames the trace keeps the first 12, a marker line and the
  // last 10, plus the header.
  ASSERT_EQ(lines.size(), 1u + 12u + 1u + 10u);
  EXPECT_EQ(lines[0], "stack traceback:");
  EXPECT_EQ(lines[1], "\t[C] in function 'capture'");
  EXPECT_EQ(lines[2], "\tdeep.lua:1 in function 'dive'");
  EXPECT_EQ(lines[13], "\t...");
  EXPECT_EQ(lines[23], "\tdeep.lua:1 in main chunk");
}

TEST_F(LuaTest, ShallowStackTraceShowsEveryFrame) {
  std::vector<std::string> lines = Lines(TraceAtDepth(L, 19, true));
  // Depth 19 gives exactly 22 frames, so nothing is cut.
  EXPECT_EQ(lines.size(), 1u + 22u);
  for (const std::string& line : lines) EXPECT_NE(line, "\t...");
}

TEST_F(LuaTest, PlainStackTraceHasNoHeaderOrTabs) {
  std::string trace = TraceAtDepth(L, 1, false);
  // Without verbose there is no header, no tabs and no trailing newline.
  EXPECT_EQ(trace, "[C] in function 'capture'\ndeep.lua:1 in function 'dive'\ndeep.lua:1 in function 'dive'\n"
                   "deep.lua:1 in main chunk");
}

TEST_F(LuaTest, CompositeGettersReadBoxesAndColoursWithDefaults) {
  Run("return 1, 2, 3, 4, 5, 6, 'x'");
  RIRALuaState state(L);
  // A box reads six numbers from the index: min x, y, z and then max x, y, z.
  USBox box = state.GetBox(1);
  EXPECT_EQ(box.mMin.mX, 1.0f);
  EXPECT_EQ(box.mMin.mZ, 3.0f);
  EXPECT_EQ(box.mMax.mX, 4.0f);
  EXPECT_EQ(box.mMax.mZ, 6.0f);
  // From index 3, the max z slot falls past the top and reads as 0.
  EXPECT_EQ(state.GetBox(3).mMax.mZ, 0.0f);
  // 'x' is not a number, so the white default is used. The packed colour has alpha in its top
  // byte, as the opaque black at the next check shows.
  EXPECT_EQ(state.GetColor32(7, 1.0f, 1.0f, 1.0f, 1.0f), 0xFFFFFFFFu);
  EXPECT_EQ(state.GetColor32(9, 0.0f, 0.0f, 0.0f, 1.0f), 0xFF000000u);
  // Red comes from the number 6. Alpha falls past the top and keeps its default.
  USColorVec color = state.GetColor(6, 0.0f, 0.25f, 0.5f, 0.75f);
  EXPECT_EQ(color.mR, 6.0f);
  EXPECT_EQ(color.mA, 0.75f);
}

TEST_F(LuaTest, StringTransformsRoundTripAndRefuseNonStrings) {
  RIRALuaState state(L);
  Run("return 'hello', '', 5");
  ASSERT_TRUE(state.Base64Encode(1));
  EXPECT_STREQ(lua_tostring(L, -1), "aGVsbG8=");
  ASSERT_TRUE(state.Base64Decode(-1));
  EXPECT_STREQ(lua_tostring(L, -1), "hello");
  int top = state.GetTop();
  // The empty string, the number and the empty input are each refused, and nothing is left on the
  // stack.
  EXPECT_FALSE(state.Base64Encode(2));
  EXPECT_FALSE(state.Deflate(3, 9, -15));
  EXPECT_FALSE(state.Inflate(2, -15));
  EXPECT_EQ(state.GetTop(), top);

  std::string text(10000, 'a');
  // A letter at every seventh place keeps the text compressible but not trivial.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  lua_pushlstring(L, text.data(), text.size());
  // Window bits of -15 select raw deflate data with no zlib header, so inflating must use the same
  // value.
  ASSERT_TRUE(state.Deflate(-1, 9, -15));
  size_t compressed = 0;
  lua_tolstring(L, -1, &compressed);
  EXPECT_LT(compressed, text.size());
  ASSERT_TRUE(state.Inflate(-1, -15));
  size_t length = 0;
  const char* inflated = lua_tolstring(L, -1, &length);
  EXPECT_EQ(std::string(inflated, length), text);
}

// The engine context gives protected calls their traceback handler.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals set up the engine runtime that State() reads from.
    mGlobals = CreateGlobals();
    // The callback is a captureless lambda, so it records into a static list, adding each message
    // and its level.
    RIRAHostCallbacks::Current()->mErrorTraceback = [](const char* message, lua_State*, int level) {
      sMessages.push_back(std::string(message) + "@" + std::to_string(level));
    };
    sMessages.clear();
  }
  void TearDown() override { RIRAGlobalsMgr::Delete(mGlobals); }

  static RIRAScopedLuaState State() { return RIRALuaRuntime::Get()->State(); }

  RIRAGlobals* mGlobals = nullptr;
  static std::vector<std::string> sMessages;
};

// The list is shared by every test and cleared in SetUp.
std::vector<std::string> ContextTest::sMessages;

TEST_F(ContextTest, DebugCallLeavesTheTopBelowTheFunctionOnError) {
  RIRAScopedLuaState state = State();
  lua_pushnumber(state, 7);
  int top = state.GetTop();
  luaL_loadstring(state, "error('bad', 0)");
  lua_pushnumber(state, 1);
  // One argument and two results are requested. On error the function and its argument are gone,
  // and the top is back to the 7 below them.
  EXPECT_NE(state.DebugCall(1, 2), 0);
  EXPECT_EQ(state.GetTop(), top);
  ASSERT_EQ(sMessages.size(), 1u);
  EXPECT_EQ(sMessages[0], "bad@1");
}

TEST_F(ContextTest, DebugCallReturnsResultsInPlaceOfTheFunction) {
  RIRAScopedLuaState state = State();
  int top = state.GetTop();
  luaL_loadstring(state, "return 1, 2");
  EXPECT_EQ(state.DebugCall(0, 2), 0);
  // On success, the results replace the function, so the top grows by the result count.
  EXPECT_EQ(state.GetTop(), top + 2);
}

TEST_F(ContextTest, RiraDebugCallAndTracebackReportThroughTheHost) {
  RIRAScopedLuaState state = State();
  // rira.debugCall catches the inner error and reports it. rira.traceback(nil) reports an empty
  // message. The script then runs to its end.
  luaL_loadstring(state, "rira.debugCall(function() error('inner', 0) end) rira.traceback(nil) x = 1");
  EXPECT_EQ(state.DebugCall(0, 0), 0);
  ASSERT_EQ(sMessages.size(), 2u);
  EXPECT_EQ(sMessages[0], "inner@1");
  EXPECT_EQ(sMessages[1], "@1");
}

TEST_F(ContextTest, ReportErrorHandsTheMessageOnTopToTheHost) {
  RIRAScopedLuaState state = State();
  // Status 0 is not an error, so false comes back and the compiled chunk stays pushed, which is
  // why it is popped.
  EXPECT_FALSE(state.ReportError(nullptr, luaL_loadstring(state, "return")));
  state.Pop(1);
  int top = state.GetTop();
  // On a compile error the message is taken off the stack and handed to the host.
  EXPECT_TRUE(state.ReportError(nullptr, luaL_loadstring(state, "x = = 1")));
  EXPECT_EQ(state.GetTop(), top);
  ASSERT_EQ(sMessages.size(), 1u);
  EXPECT_NE(sMessages[0].find("near '='"), std::string::npos) << sMessages[0];
}

// What a report prints for each kind of error value.
TEST_F(ContextTest, ErrorValuesBecomeText) {
  const struct {
    const char* value;
    const char* text;
  } cases[] = {
    {"'plain'", "plain"},
    {"'a\\0b'", "a\\0b"},
    {"42", "42"},
    {"nil", ""},
    {"{}", "(error object is a table value)"},
    {"true", "(error object is a boolean value)"},
    {"setmetatable({}, { __tostring = function() return 'a door' end })", "a door"},
    {"setmetatable({}, { __tostring = function() error('no') end })", "(error object is a table value)"},
    {"setmetatable({}, { __tostring = function() return 7 end })", "(error object is a table value)"},
  };
  for (const auto& c : cases) {
    RIRAScopedLuaState state = State();
    // luaL_dostring leaves the returned value on top of the stack.
    luaL_dostring(state, (std::string("return ") + c.value).c_str());
    EXPECT_EQ(state.GetErrorText(-1), c.text) << c.value;
  }
}

TEST_F(ContextTest, AFailingCustomTracebackIsReportedOnceAndTheScriptGoesOn) {
  RIRAScopedLuaState state = State();
  luaL_loadstring(state, "RIRASim.setTraceback(function() error('x', 0) end) "
                         "rira.debugCall(function() error('first', 0) end) done = true");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(state.DebugCall(0, 0), 0);
  // The failing traceback is reported once on stdout. The error it was called for still reaches
  // the host, and the script goes on.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "-- the traceback function (RIRASim.setTraceback) failed: x\n");
  EXPECT_EQ(sMessages, std::vector<std::string>{"first@1"});
  lua_getglobal(state, "done");
  EXPECT_TRUE(lua_toboolean(state, -1));
}

TEST_F(ContextTest, ACompileErrorIsPrintedOnceWithoutAHostCallback) {
  RIRAHostCallbacks::Current()->mErrorTraceback = nullptr;
  RIRAScopedLuaState state = State();
  ::testing::internal::CaptureStdout();
  // Without a host callback the compile error is printed once, with a "-- " prefix.
  EXPECT_TRUE(state.ReportError(nullptr, luaL_loadstring(state, "x = = 1")));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "-- [string \"x = = 1\"]:1: unexpected symbol near '='\n");
}

TEST_F(ContextTest, WithoutAHostCallbackErrorsArePrintedWithTheirStack) {
  RIRAHostCallbacks::Current()->mErrorTraceback = nullptr;
  RIRAScopedLuaState state = State();
  luaL_loadstring(state, "local function fails() error('printed', 0) end fails()");
  ::testing::internal::CaptureStdout();
  EXPECT_NE(state.DebugCall(0, 0), 0);
  std::string printed = ::testing::internal::GetCapturedStdout();
  // The printed text starts with the message, followed by the stack traceback.
  EXPECT_EQ(printed.rfind("printed\nstack traceback:", 0), 0u) << printed;
  EXPECT_NE(printed.find("in function 'fails'"), std::string::npos) << printed;
}

TEST_F(ContextTest, FailedAutoloadLeavesTheModuleUnset) {
  RIRAScopedLuaState state = State();
  // The loader always fails. Afterwards package.loaded stays unset, the preload entry remains, and
  // the host receives no message.
  state.RegisterPreloadModule([](lua_State* S) -> int { return luaL_error(S, "no"); }, "broken", true);
  luaL_loadstring(state, "assert(package.loaded.broken == nil) assert(type(package.preload.broken) == 'function')");
  EXPECT_EQ(state.DebugCall(0, 0), 0);
  EXPECT_TRUE(sMessages.empty());
}

}  // namespace
