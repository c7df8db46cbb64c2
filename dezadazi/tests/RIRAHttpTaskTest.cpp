#include "DataTest.h"
#include "RIRAHttpTaskCurl.h"
#include "RIRASim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A server started by the test on 127.0.0.1: a shell prints its own id, then
// becomes the server, which prints a line with its port.
class LocalServer {
 public:
  void Start(const std::string& command, const std::string& portPrefix) {
    mPipe = popen(("sh -c 'echo $$; exec " + command + "' 2>&1").c_str(), "r");
    ASSERT_NE(mPipe, nullptr);
    mPid = std::atoi(ReadLine().c_str());
    ASSERT_GT(mPid, 0);
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) {
      size_t at = line.find(portPrefix);
      if (at == std::string::npos) continue;
      mPort = std::atoi(line.c_str() + at + portPrefix.size());
      break;
    }
    ASSERT_GT(mPort, 0) << command;
  }

  void Stop() {
    if (mPid > 0) kill(mPid, SIGTERM);
    if (mPipe) pclose(mPipe);
    mPid = 0;
    mPipe = nullptr;
  }

  std::string Url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(mPort) + path;
  }

 private:
  std::string ReadLine() {
    char line[256];
    return fgets(line, sizeof(line), mPipe) ? std::string(line) : std::string();
  }

  FILE* mPipe = nullptr;
  int mPid = 0;
  int mPort = 0;
};

class HttpTest : public DataTest {
 protected:
  static void SetUpTestSuite() {
    sServer.Start(std::string("python3 ") + RIRA_SOURCE_DIR + "/dezadazi/tests/http_test_server.py", "");
  }
  static void TearDownTestSuite() { sServer.Stop(); }

  void SetUp() override {
    DataTest::SetUp();
    // The start-up script publishes the class under this name too.
    Run("RIRAHttpTask = RIRAHttpTaskCurl base = '" + sServer.Url("http", "") + "' J = RIRAJsonParser "
        "function echoed(task) return J.decode(task:getString() or '[]') end "
        "function all(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
        "  return table.concat(t, ' ') end");
  }

  // Advances the simulation, as every frame does, until the Lua condition holds.
  static bool PumpUntil(const std::string& condition) {
    for (int i = 0; i < 2000; ++i) {
      RIRASim::Get()->SimUpdate();
      if (Eval(condition) == "true") return true;
      usleep(10000);
    }
    return false;
  }

  static LocalServer sServer;
};

LocalServer HttpTest::sServer;

TEST_F(HttpTest, HeadersGoOutOnceInOrderAndTheResponseComesBack) {
  Run("t = RIRAHttpTask.new() t:setHeader('b-second', '2') t:setHeader('A-First', 'x') t:setHeader('A-First', '1') "
      "t:setHeader('X-Empty', '') t:setHeader('X-Long', string.rep('v', 5000)) "
      "t:httpGet(base .. '/echo', 'agent/1', false, true) first = echoed(t) "
      "t:performSync() again = echoed(t) "
      "function ours(e) local out = {} for _, line in ipairs(e.headers) do "
      "  if not line:find('^Host') and not line:find('^Accept') then out[#out + 1] = line:sub(1, 20) end end "
      "  return table.concat(out, '|') end");
  // A header without a value goes out as "X-Empty:", which tells libcurl not to send it.
  const char* headers = "User-Agent: agent/1|A-First: 1|X-Long: vvvvvvvvvvvv|b-second: 2";
  EXPECT_EQ(Eval("ours(first)"), headers);
  EXPECT_EQ(Eval("ours(again)"), headers);
  EXPECT_EQ(Eval("all(t:getResponseCode(), t:getSize() > 0, t:getResponseHeader('Content-Type'), "
                 "t:getResponseHeader('content-type'))"),
            "200 true application/json nil");

  Run("t:httpGet(base .. '/headers', nil, false, true)");
  EXPECT_EQ(Eval("all(t:getString(), t:getResponseHeader('X-Twice'), t:getResponseHeader('Set-Cookie'), "
                 "t:getResponseHeader('Content-Type'))"),
            "ok one,two a=1,b=2 text/plain");
  EXPECT_EQ(Eval("t:getResponseHeader('Content-Length')"), "2");
}

// A verb beyond the five keeps the last request word; posting data that is
// neither a string nor a buffer runs the task as it stands.
TEST_F(HttpTest, VerbsAndBodies) {
  Run("t = RIRAHttpTask.new() t:httpPost(base .. '/echo', 'posted text', nil, false, true) a = echoed(t) "
      "b = RIRADataBuffer.new() b:setString('from a buffer') "
      "t:httpPost(base .. '/echo', b, nil, false, true) b2 = echoed(t) "
      "t:setVerb(RIRAHttpTask.HTTP_PUT) t:setBody('put body') t:performSync() c = echoed(t) "
      "t:setVerb(99) t:performSync() d = echoed(t) "
      "t:httpPost(base .. '/echo', 42, nil, false, true) e = echoed(t) "
      "t:setVerb(RIRAHttpTask.HTTP_HEAD) t:performSync()");
  EXPECT_EQ(Eval("all(a.method, a.body, b2.method, b2.body, c.method, c.body, d.method, e.method, e.body)"),
            "POST posted text POST from a buffer PUT put body PUT PUT put body");
  EXPECT_EQ(Eval("all(t:getResponseCode(), t:getSize(), select('#', t:getString()))"), "200 0 0");
  Run("t:httpGet(base .. '/echo', nil, false, true) g = echoed(t)");
  EXPECT_EQ(Eval("all(g.method, g.body == '')"), "GET true");
}

// Only whole responses count: a cut or broken reply reports code 0 and no
// body, never the status line's 200 with part of a body.
TEST_F(HttpTest, BrokenRepliesAreFailures) {
  Run("t = RIRAHttpTask.new() t:httpGet(base .. '/echo', nil, false, true) t:setTimeout(1) "
      "function try(path) t:setUrl(base .. path) t:performSync() "
      "  return all(t:getResponseCode(), t:getSize(), (t:getString())) end");
  const struct {
    const char* path;
    const char* result;
  } cases[] = {
      {"/length/10/5", "0 0 nil"},
      {"/reset", "0 0 nil"},
      {"/slow/3", "0 0 nil"},
      {"/lower/5/9", "200 5 xxxxx"},
      {"/length/3/3", "200 3 xxx"},
      {"/status/404", "404 0 nil"},
      {"/status/204", "204 0 nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(std::string("try('") + c.path + "')"), c.result) << c.path;
  Run("u = RIRAHttpTask.new() u:httpGet('http://127.0.0.1:1/closed', nil, false, true)");
  EXPECT_EQ(Eval("all(u:getResponseCode(), u:getSize())"), "0 0");
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreFollowed) {
  Run("t = RIRAHttpTask.new() "
      "function get(path, follow) t:setFollowRedirects(follow) t:httpGet(base .. path, nil, false, true) "
      "  return all(t:getResponseCode(), t:getSize() > 0) end");
  EXPECT_EQ(Eval("get('/redirect/%2Fecho', true)"), "200 true");
  EXPECT_EQ(Eval("get('/redirect/%2Fecho', false) .. ' ' .. t:getResponseHeader('Location')"), "302 false /echo");
  EXPECT_EQ(Eval("get('/redirect/file%3A%2F%2F%2Fetc%2Fpasswd', true)"), "0 false");
  EXPECT_EQ(Eval("get('/redirect/loop', true)"), "0 false");
  Run("t:httpGet('file:///etc/passwd', nil, false, true)");
  EXPECT_EQ(Eval("all(t:getResponseCode(), t:getSize())"), "0 0");
}

TEST_F(HttpTest, CallbacksComeFromTheSimulationUpdate) {
  Run("calls = {} function note(task, code) calls[#calls + 1] = tostring(task == kept) .. ' ' .. code .. ' ' .. "
      "  tostring(task:getString() ~= nil) end "
      "kept = RIRAHttpTask.new() kept:setCallback(note) kept:httpGet(base .. '/status/200')");
  EXPECT_EQ(Eval("#calls"), "0");
  ASSERT_TRUE(PumpUntil("#calls == 1"));
  EXPECT_EQ(Eval("calls[1]"), "true 200 true");

  // A task no script refers to any more still runs and calls back; so does
  // one that fails, with code 0.
  Run("calls = {} do local t = RIRAHttpTask.new() t:setCallback(function(task, code) calls[#calls + 1] = code end) "
      "t:httpGet(base .. '/slow/0.3') end "
      "do local t = RIRAHttpTask.new() t:setCallback(function(task, code) calls[#calls + 1] = code end) "
      "t:httpGet(base .. '/length/9/1') end collectgarbage('collect') collectgarbage('collect')");
  RIRASim::Get()->Pause();
  ASSERT_TRUE(PumpUntil("#calls == 2"));
  RIRASim::Get()->Resume();
  EXPECT_EQ(Eval("all(calls[1], calls[2])"), "0 200");

  // A blocking call has called back before it returns; a reset drops a
  // transfer that has not finished, without calling back.
  Run("calls = {} kept:httpGet(base .. '/status/201', nil, false, true) n = #calls "
      "kept:httpGet(base .. '/slow/0.2') kept:httpGet(base .. '/status/202')");
  EXPECT_EQ(Eval("n"), "1");
  ASSERT_TRUE(PumpUntil("#calls == 2"));
  usleep(400000);
  for (int i = 0; i < 5; ++i) RIRASim::Get()->SimUpdate();
  EXPECT_EQ(Eval("table.concat(calls, ',')"), "true 201 true,true 202 true");
}

RIRAWeakPtr<RIRAHttpTaskCurl> sLateTask;

int ObserveLateTask(lua_State* L) {
  sLateTask.Set(RIRALuaState(L).GetLuaObject<RIRAHttpTaskCurl>(1, false));
  return 0;
}

// Scripts hear of the end before the URL manager drops its transfers, so one
// that a script starts then goes with the context too.
TEST_F(HttpTest, TransferStartedAsTheContextEndsGoesWithIt) {
  lua_register(L(), "observe", ObserveLateTask);
  Run("RIRASim.setListener(RIRASim.EVENT_FINALIZE, function() "
      "  local late = RIRAHttpTask.new() late:httpGet(base .. '/slow/5') observe(late) end)");
  RIRAGlobalsMgr::Delete(mGlobals);
  EXPECT_FALSE(sLateTask.IsValid());
  mGlobals = CreateGlobals();
}

// Verbose output shows the exchange but no credentials or cookies; the
// cookie file is the owner's alone.
TEST_F(HttpTest, SecretsStayOutOfVerboseOutputAndOthersFiles) {
  ::testing::internal::CaptureStderr();
  Run("t = RIRAHttpTask.new() t:setHeader('Authorization', 'Bearer top-secret') t:setHeader('X-Plain', 'visible') "
      "t:httpGet(base .. '/cookie', nil, true) t:setCookieSrc('jar.txt') t:performSync() "
      "t:setCookieDst('jar.txt') t:setUrl(base .. '/echo') t:performSync() withCookie = echoed(t) "
      "t = nil collectgarbage('collect') collectgarbage('collect')");
  std::string verbose = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(verbose.find("> GET /cookie"), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("X-Plain: visible"), std::string::npos);
  EXPECT_NE(verbose.find("> Authorization: [left out]"), std::string::npos);
  EXPECT_NE(verbose.find("< Set-Cookie: [left out]"), std::string::npos);
  EXPECT_EQ(verbose.find("top-secret"), std::string::npos);
  EXPECT_EQ(verbose.find("secret-cookie"), std::string::npos);
  EXPECT_EQ(Eval("table.concat(withCookie.headers, '|'):match('Cookie: [^|]*')"), "Cookie: session=secret-cookie");

  struct stat info;
  ASSERT_EQ(stat("jar.txt", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(ReadFile("jar.txt").find("secret-cookie"), std::string::npos);
}

TEST_F(HttpTest, TlsPeersAreVerified) {
  Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 -subj /CN=localhost "
        "-addext subjectAltName=IP:127.0.0.1 2>/dev/null");
  LocalServer tls;
  tls.Start("openssl s_server -accept 127.0.0.1:0 -cert cert.pem -key key.pem -www", "ACCEPT 127.0.0.1:");
  std::string url = tls.Url("https", "/");
  Run("t = RIRAHttpTask.new() t:httpGet('" + url + "', nil, false, true)");
  EXPECT_EQ(Eval("all(t:getResponseCode(), t:getSize())"), "0 0");
  setenv("QUILLMOOR_CA_FILE", (mFolder + "/cert.pem").c_str(), 1);
  Run("t = RIRAHttpTask.new() t:httpGet('" + url + "', nil, false, true)");
  unsetenv("QUILLMOOR_CA_FILE");
  EXPECT_EQ(Eval("all(t:getResponseCode(), t:getSize() > 0)"), "200 true");
  // The name in the certificate must match: localhost is not in it.
  setenv("QUILLMOOR_CA_FILE", (mFolder + "/cert.pem").c_str(), 1);
  Run("t = RIRAHttpTask.new() t:httpGet('" + tls.Url("https", "/").replace(8, 9, "localhost") + "', nil, false, true)");
  unsetenv("QUILLMOOR_CA_FILE");
  EXPECT_EQ(Eval("t:getResponseCode()"), "0");
  tls.Stop();
}

}  // namespace
