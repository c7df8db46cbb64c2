/*
 * Tests RIRADataBuffer's base64 and deflate coders, its salt, C++ header output, file loads and
 * saves, and the async IO actions, all driven through Lua. SetUp defines three helpers. all joins
 * the tostring of each argument with spaces, so a call's several results compare as one string.
 * buffer makes a buffer holding given bytes, and note logs such joined lines. Async cases use
 * StepUntil, which steps the action manager and publishes the IO thread's finished work until a
 * script condition becomes true.
 */
#include "DataTest.h"
#include "RIRAActionMgr.h"
#include "RIRASim.h"

#include <chrono>
#include <thread>

namespace {

class DataBufferTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Run("function all(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
        "return table.concat(t, ' ') end "
        "function buffer(bytes) local b = RIRADataBuffer.new() b:setString(bytes) return b end "
        "log = {} function note(...) log[#log + 1] = all(...) end");
  }

  // Steps the actions and publishes the IO thread's work until the condition holds.
  static bool StepUntil(const std::string& condition) {
    // Up to 5000 rounds, each one frame and a 1 ms sleep, so a condition gets at least five
    // seconds before the helper gives up. Publishing after the update hands finished IO results
    // on, and the condition may wait for their callbacks.
    for (int i = 0; i < 5000; ++i) {
      RIRAActionMgr::Get()->Update(1.0f / 60.0f);
      RIRASim::Get()->GetIOThread().Publish();
      if (Eval(condition) == "true") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

// Our base64 and deflate output is checked by Python, which also makes the
// raw deflate data that we inflate; gzip makes the gzip file.
TEST_F(DataBufferTest, CodersAgreeWithPythonAndGzip) {
  // A long run of one letter compresses well; the noise is the top byte of a linear congruential
  // sequence, which hardly compresses.
  WriteFile("text", std::string(3000, 'a') + "tail\n");
  std::string noise;
  for (uint32_t i = 0, seed = 7; i < 5000; ++i) noise += static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  WriteFile("noise", noise);
  for (const char* name : {"text", "noise"}) {
    std::string file = name;
    // For each file, writes base64 to .b64, in-memory deflate to .deflated, and streaming deflate
    // at level 6 to .streamed.
    Run("b = RIRADataBuffer.new() b:load('" + file + "') data = b:getString() "
        "b:base64Encode() b:save('" + file + ".b64') "
        "b:setString(data) b:deflate() b:save('" + file + ".deflated') "
        "f = RIRAFileStream.new() f:open('" + file + ".streamed', RIRAFileStream.READ_WRITE_NEW) "
        "w = RIRAStreamWriter.new() w:openDeflate(f, 6) w:write(data) w:close() f:close()");
  }
  // Python checks that the base64 matches and that both deflate outputs inflate as raw deflate
  // (window bits -15). It then writes its own level 9 raw deflate to .raw for the buffer to
  // inflate.
  Shell("python3 -c \"import base64, zlib\n"
        "for name in ('text', 'noise'):\n"
        "  data = open(name, 'rb').read()\n"
        "  assert open(name + '.b64', 'rb').read() == base64.b64encode(data), name\n"
        "  for ours in ('.deflated', '.streamed'):\n"
        "    assert zlib.decompressobj(-15).decompress(open(name + ours, 'rb').read()) == data, name + ours\n"
        "  z = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
        "  open(name + '.raw', 'wb').write(z.compress(data) + z.flush())\n"
        "\"");
  // -k keeps text beside the new text.gz.
  Shell("gzip -k text");
  for (const char* name : {"text", "noise"}) {
    SCOPED_TRACE(name);
    std::string file = name;
    Run("b = RIRADataBuffer.new() b:load('" + file + "') data = b:getString()");
    EXPECT_EQ(Bytes("RIRADataBuffer.inflate(RIRADataBuffer.deflate(data))"), ReadFile(file));
    EXPECT_EQ(Bytes("RIRADataBuffer.base64Decode(RIRADataBuffer.base64Encode(data))"), ReadFile(file));
    Run("b:load('" + file + ".b64')");
    EXPECT_EQ(Eval("all(b:base64Decode(), b:getString() == data)"), "true true");
    Run("b:load('" + file + ".raw')");
    EXPECT_EQ(Eval("all(b:inflate(), b:getString() == data)"), "true true");
  }
  Run("b:load('text.gz')");
  // 31 is the window bits value zlib takes for gzip-wrapped input.
  EXPECT_EQ(Eval("b:inflate(31)"), "true");
  EXPECT_EQ(Bytes("b:getString()"), ReadFile("text"));
}

// Input that does not decode leaves the content as it was and says so.
TEST_F(DataBufferTest, UndecodableInputKeepsTheContent) {
  const struct {
    const char* content;
    const char* call;
  } cases[] = {
    {"'YWJj!!!!'", "b:base64Decode()"},
    {"'YWJjZ'", "b:base64Decode()"},
    {"'Y==='", "b:base64Decode()"},
    {"'not deflate data'", "b:inflate()"},
    {"RIRADataBuffer.deflate(string.rep('x', 5000)):sub(1, -3)", "b:inflate()"},
    {"RIRADataBuffer.deflate('abc')", "b:inflate(15)"},
    {"'abc'", "b:deflate(10)"},
  };
  // Bad characters, a cut-off group, too much padding, non-deflate data, a truncated stream, a
  // header mismatch for window bits 15 and an out-of-range level each make the call return false
  // and leave the old bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    Run(std::string("old = ") + c.content + " b = buffer(old)");
    EXPECT_EQ(Eval(std::string("all(") + c.call + ", b:getString() == old)"), "false true");
  }
  // The static forms return nil when input does not decode, so all prints only nil.
  EXPECT_EQ(Eval("all(RIRADataBuffer.base64Decode('!!!!'), RIRADataBuffer.inflate('junk'))"), "nil");
  EXPECT_EQ(Eval("all(RIRADataBuffer.base64Encode(''))"), "");
  EXPECT_EQ(Eval("all(buffer('abc'):base64Encode('abcd'))"), "true");
  EXPECT_EQ(Eval("all(buffer(''):base64Decode())"), "true");
}

TEST_F(DataBufferTest, SaltChangesWholeWordsOnlyAndUndoesItself) {
  // Each whole word is XORed with the key's bytes, lowest first: 1 ^ 0x04 = 5, 2 ^ 0x03 = 1, 3 ^
  // 0x02 = 1, 4 ^ 0x01 = 5. The two trailing bytes, less than a word, stay.
  Run("b = buffer('\\1\\2\\3\\4\\5\\6') b:salt(0x01020304)");
  EXPECT_EQ(Eval("all(b:getString():byte(1, -1))"), "5 1 1 5 5 6");
  Run("b:salt(0x01020304)");
  EXPECT_EQ(Eval("all(b:getString():byte(1, -1))"), "1 2 3 4 5 6");
  // With no key the salt still undoes itself when applied twice.
  Run("b:salt() b:salt()");
  EXPECT_EQ(Eval("all(b:getString():byte(1, -1))"), "1 2 3 4 5 6");
}

TEST_F(DataBufferTest, CppHeaders) {
  const struct {
    const char* call;
    const char* header;
  } cases[] = {
    {"RIRADataBuffer.toCppHeader('\\1\\2\\3', 'icon', 2)",
     "#ifndef _icon_H\n#define _icon_H\n\n#define icon_SIZE 0x00000003\n\n"
     "unsigned char icon [] = {\n\t0x01, 0x02,\n\t0x03,};\n\n#endif\n"},
    {"RIRADataBuffer.toCppHeader(buffer('\\1\\2\\3\\255'), 'i', 2)",
     "#ifndef _i_H\n#define _i_H\n\n#define i_SIZE 0x00000004\n\n"
     "unsigned char i [] = {\n\t0x01, 0x02,\n\t0x03, 0xFF,\n};\n\n#endif\n"},
    {"RIRADataBuffer.toCppHeader('ab', 'z', 0)",
     "#ifndef _z_H\n#define _z_H\n\n#define z_SIZE 0x00000002\n\nunsigned char z [] = {\n\t0x61,\n\t0x62,};\n\n#endif\n"},
    {"RIRADataBuffer.toCppHeader('', 'e')",
     "#ifndef _e_H\n#define _e_H\n\n#define e_SIZE 0x00000000\n\nunsigned char e [] = {\n\t\n};\n\n#endif\n"},
  };
  // With two columns a row breaks after every two bytes. Four bytes then close with a newline
  // before the brace, and three put the brace right after the odd byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Bytes(c.call), c.header);
  }
  // An empty name or input that is neither string nor buffer gives nil.
  EXPECT_EQ(Eval("all(RIRADataBuffer.toCppHeader('ab', ''), RIRADataBuffer.toCppHeader(1, 'n'))"), "nil");
}

TEST_F(DataBufferTest, LoadAndSave) {
  WriteFile("zeros", std::string(5, '\0'));
  Run("b = buffer('old')");
  // A missing file returns false and keeps 'old'. Five zero bytes load in full, so the size counts
  // embedded zeros.
  EXPECT_EQ(Eval("all(b:load('missing'), b:getString())"), "false old");
  EXPECT_EQ(Eval("all(b:load('zeros'), #b:getString(), b:getSize())"), "true 5 5");
  // Saving creates the missing directories on the path.
  EXPECT_EQ(Eval("all(buffer('new'):save('deep/er/file'))"), "true");
  EXPECT_EQ(ReadFile("deep/er/file"), "new");
}

TEST_F(DataBufferTest, AsyncSavesLandInOrderAndLoadsReportFailure) {
  Run("b = buffer('first') "
      "a1 = b:saveAsync('out/one') a1:setCallback(function(buf, ok) note('saved', buf == b, ok) end) "
      "a2 = b:saveAsync('out/two') a2:setCallback(function(buf, ok) note('saved', buf == b, ok) end) "
      "a3 = b:loadAsync('missing') a3:setCallback(function(buf, ok) note('loaded', buf:getString(), ok) end)");
  // Callbacks come in the order the actions were made, two saves and then the failed load. The
  // load hands back the buffer with its content unchanged.
  ASSERT_TRUE(StepUntil("#log == 3"));
  EXPECT_EQ(Eval("table.concat(log, ', ')"), "saved true true, saved true true, loaded first false");
  EXPECT_EQ(ReadFile("out/one"), "first");
  EXPECT_EQ(ReadFile("out/two"), "first");
  // Once its callback has run the action stops, done and no longer busy.
  ASSERT_TRUE(StepUntil("not a3:isActive()"));
  EXPECT_EQ(Eval("all(a3:isDone(), a3:isBusy())"), "true false");

  WriteFile("in", "loaded bytes");
  Run("log = {} b:loadAsync('in'):setCallback(function(buf, ok) note(buf:getString(), ok) end)");
  ASSERT_TRUE(StepUntil("#log == 1"));
  EXPECT_EQ(Eval("log[1]"), "loaded bytes true");
}

TEST_F(DataBufferTest, ActionsWithoutWorkOrWithFailingCallbacks) {
  // idle has no work and stays active without finishing. failing's callback raises, yet its action
  // still ends as done.
  Run("idle = RIRADataIOAction.new() idle:start() "
      "failing = buffer('x'):saveAsync('f') failing:setCallback(function() error('callback fails') end)");
  Run("RIRASim.setTraceback(function(message) note('traced', message) end)");
  ASSERT_TRUE(StepUntil("not failing:isActive()"));
  EXPECT_EQ(Eval("failing:isDone()"), "true");
  EXPECT_EQ(Eval("all(idle:isActive(), idle:isDone())"), "true false");
  // A number is not taken as a callback, and setCallback then returns nothing.
  EXPECT_EQ(Eval("all(idle:setCallback(1), select('#', idle:setCallback(1)))"), "nil 0");
}

// A stopped, forgotten action whose task still runs is held until the task
// has published; its buffer too.
TEST_F(DataBufferTest, ActionsDroppedWhileTheirTaskRunsStayAlive) {
  // A 1 MiB file keeps the load running while its action is stopped and dropped.
  WriteFile("in", std::string(1 << 20, 'y'));
  Run("b = buffer('x') s = RIRADataBufferStream.new() s:open(b) "
      "a = b:loadAsync('in') a:setCallback(function(buf, ok) done = buf:getSize() end)");
  RIRAActionMgr::Get()->Update(1.0f / 60.0f);
  Run("a:stop() a = nil b = nil collectgarbage() collectgarbage()");
  // The stream open on the buffer also goes before the task publishes.
  Run("s:close() s = nil collectgarbage()");
  ASSERT_TRUE(StepUntil("done ~= nil"));
  // The callback still runs after the task publishes and sees the whole file.
  EXPECT_EQ(Eval("done"), std::to_string(1 << 20));
  Run("collectgarbage() collectgarbage()");
}

}  // namespace
