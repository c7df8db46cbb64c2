/*
 * Tests RIRAEnvironment, which detects machine values when a context starts and publishes them to
 * scripts, keeps an installation id in a file under the settings folder, and stores values and
 * string settings. Because detection runs at context start, the fixture sets
 * QUILLMOOR_SETTINGS_DIR to a fresh per-process folder and XDG_DOCUMENTS_DIR before the base SetUp
 * makes the context, and NewContext rebuilds the globals to run detection again. ScopedEnv keeps
 * each variable's value from before its first change and puts it back when the fixture is
 * destroyed. Script and engine calls to setValue must both store values, call the value-changed
 * listener and leave the Lua stack as it was.
 */
#include "EngineTest.h"
#include "RIRAEnvironment.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // Each saved variable goes back to its value from before the first Set: set again if it had one,
  // unset if it had none.
  ~ScopedEnv() {
    for (const auto& saved : mSaved) {
      if (saved.second.first) {
        setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
      } else {
        unsetenv(saved.first.c_str());
      }
    }
  }

  void Set(const char* name, const char* value) {
    // Only the first Set of a name saves the old value, so setting the same variable on each pass
    // of a loop still restores the one from before the test.
    if (!mSaved.count(name)) {
      const char* old = std::getenv(name);
      mSaved[name] = {old != nullptr, old ? old : ""};
    }
    // A null value unsets the variable, which is how tests model a missing setting.
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  // Keyed by variable name: whether it was set, and its value then.
  std::map<std::string, std::pair<bool, std::string>> mSaved;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  // Only the first line is read, without its line break, so a file holding "0123456789AB\n"
  // compares equal to the bare id.
  std::getline(in, text);
  return text;
}

// Every context detects the machine at its start, so the settings folder and
// the documents folder are chosen before the context is made.
class EnvironmentTest : public EngineTest {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart; remove_all clears what an earlier run
    // left.
    mSettings = fs::temp_directory_path() / ("rira-env-" + std::to_string(getpid()));
    fs::remove_all(mSettings);
    mEnv.Set("QUILLMOOR_SETTINGS_DIR", (mSettings / "quillmoor").c_str());
    mEnv.Set("XDG_DOCUMENTS_DIR", "/srv/papers");
    // The base SetUp creates the context, so the variables must be set before it.
    EngineTest::SetUp();
  }

  void TearDown() override {
    EngineTest::TearDown();
    fs::remove_all(mSettings);
  }

  void NewContext() {
    // The old globals are deleted before new ones are made, so detection runs again against the
    // current variables and id file.
    RIRAGlobalsMgr::Delete(mGlobals);
    mGlobals = CreateGlobals();
  }

  fs::path IDFile() const { return mSettings / "quillmoor" / "udid"; }

  ScopedEnv mEnv;
  fs::path mSettings;
};

TEST_F(EnvironmentTest, DetectionPublishesTheMachinesValues) {
  char host[256] = {};
  // One byte is held back so the name stays zero-terminated even if it fills the buffer.
  gethostname(host, sizeof(host) - 1);
  utsname names;
  uname(&names);
  EXPECT_EQ(Eval("RIRAEnvironment.hostName"), host);
  EXPECT_TRUE(std::regex_match(Eval("RIRAEnvironment.hostIP"), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  EXPECT_EQ(Eval("RIRAEnvironment.osBrand"), "Linux");
  EXPECT_EQ(Eval("RIRAEnvironment.osVersion"), names.release);
  EXPECT_EQ(Eval("RIRAEnvironment.documentDirectory"), "/srv/papers");
  EXPECT_EQ(Eval("type(RIRAEnvironment.devmem) == 'number' and RIRAEnvironment.devmem > 0"), "true");
  EXPECT_TRUE(std::regex_match(Eval("RIRAEnvironment.udid"), std::regex("[0-9A-F]{12}")));
  EXPECT_EQ(Eval("RIRAEnvironment.getClassName()"), "RIRAEnvironment");
  // The four constants concatenated: EVENT_VALUE_CHANGED 0, CONNECTION_TYPE_WWAN 2, OS_BRAND_LINUX
  // 3, OS_BRAND_UNAVAILABLE 5.
  EXPECT_EQ(Eval("RIRAEnvironment.EVENT_VALUE_CHANGED .. RIRAEnvironment.CONNECTION_TYPE_WWAN .."
                 " RIRAEnvironment.OS_BRAND_LINUX .. RIRAEnvironment.OS_BRAND_UNAVAILABLE"),
            "0235");
  EXPECT_EQ(RIRAEnvironment::GetProcessorCount(), static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST_F(EnvironmentTest, InstallationIDIsMadeOnceAndKept) {
  std::string udid = Eval("RIRAEnvironment.udid");
  EXPECT_EQ(ReadFile(IDFile()), udid);
  NewContext();
  EXPECT_EQ(Eval("RIRAEnvironment.udid"), udid);

  // Anything but twelve upper-case hex digits is replaced by a fresh id.
  std::ofstream(IDFile()) << "0123456789ab\n";
  // The lower-case id fails the check, so this context writes a fresh one over it.
  NewContext();
  std::string fresh = Eval("RIRAEnvironment.udid");
  EXPECT_NE(fresh, "0123456789ab");
  EXPECT_EQ(ReadFile(IDFile()), fresh);

  // Upper-case hex passes and is kept exactly as written.
  std::ofstream(IDFile()) << "0123456789AB\n";
  NewContext();
  EXPECT_EQ(Eval("RIRAEnvironment.udid"), "0123456789AB");
}

TEST_F(EnvironmentTest, SettingsFolderFollowsOverrideThenConfigHomeThenHome) {
  struct Case {
    const char* mOverride;
    const char* mConfigHome;
    const char* mExpected;
  } cases[] = {
    {"/tmp/mine", "/cfg", "/tmp/mine/"},
    {"/tmp/mine/", nullptr, "/tmp/mine/"},
    {"", "/cfg", "/cfg/quillmoor/"},
    {nullptr, "/cfg/", "/cfg/quillmoor/"},
    {nullptr, "relative", "/home/player/.config/quillmoor/"},
    {nullptr, nullptr, "/home/player/.config/quillmoor/"},
  };
  // An override wins and gains a trailing slash; an empty one counts as unset; XDG_CONFIG_HOME is
  // used only if absolute, with quillmoor added; else HOME/.config/quillmoor.
  mEnv.Set("HOME", "/home/player");
  for (const Case& c : cases) {
    mEnv.Set("QUILLMOOR_SETTINGS_DIR", c.mOverride);
    mEnv.Set("XDG_CONFIG_HOME", c.mConfigHome);
    // Each call reads the variables afresh, so no new context is needed between cases.
    EXPECT_EQ(RIRAEnvironment::GetSettingsDirectory(), c.mExpected)
        << (c.mOverride ? c.mOverride : "-") << " " << (c.mConfigHome ? c.mConfigHome : "-");
  }
}

TEST_F(EnvironmentTest, DocumentsFallBackToTheHomeFolder) {
  mEnv.Set("XDG_DOCUMENTS_DIR", nullptr);
  mEnv.Set("HOME", "/home/player");
  // The documents folder is taken at detection, so a new context is needed to see the change.
  NewContext();
  EXPECT_EQ(Eval("RIRAEnvironment.documentDirectory"), "/home/player/Documents");
}

TEST_F(EnvironmentTest, ScriptSetValueStoresAndTellsTheListener) {
  // A number key is neither stored nor heard, and a call with a colon stores nothing. A nil value,
  // given or left out, removes the key and still reaches the listener.
  Run(R"(
    heard = ''
    RIRAEnvironment.setListener(RIRAEnvironment.EVENT_VALUE_CHANGED, function(key, value)
      heard = heard .. key .. '=' .. tostring(value) .. ';'
    end)
    RIRAEnvironment.setValue('k', 5)
    RIRAEnvironment.setValue(5, 'number key')
    RIRAEnvironment.setValue('gone', true)
    RIRAEnvironment.setValue('gone', nil)
    RIRAEnvironment.setValue('missing')
    RIRAEnvironment:setValue('colon', 1)
  )");
  EXPECT_EQ(Eval("heard"), "k=5;gone=true;gone=nil;missing=nil;");
  EXPECT_EQ(Eval("RIRAEnvironment.k"), "5");
  EXPECT_EQ(Eval("RIRAEnvironment[5]"), "nil");
  EXPECT_EQ(Eval("RIRAEnvironment.gone"), "nil");
  EXPECT_EQ(Eval("RIRAEnvironment.colon"), "nil");
}

TEST_F(EnvironmentTest, ListenerIsSetWithDotOrColonAndRemovedWithNil) {
  // A colon call sets the listener too; the listener is told the key.
  Run("RIRAEnvironment:setListener(0, function(key) heard = key end) RIRAEnvironment.setValue('a', 1)");
  EXPECT_EQ(Eval("heard"), "a");
  // An id given as the string '0' is ignored, so the first listener stays.
  Run("RIRAEnvironment.setListener('0', function() heard = 'wrong id' end) RIRAEnvironment.setValue('b', 1)");
  EXPECT_EQ(Eval("heard"), "b");
  // Setting the listener to nil removes it, but setValue still stores the value.
  Run("RIRAEnvironment.setListener(0) RIRAEnvironment.setValue('c', 1)");
  EXPECT_EQ(Eval("heard"), "b");
  EXPECT_EQ(Eval("RIRAEnvironment.c"), "1");
}

TEST_F(EnvironmentTest, EngineSetValueKeepsTheStackAndTakesAnyValueType) {
  Run("calls = 0 RIRAEnvironment.setListener(0, function() calls = calls + 1 end)");
  RIRAEnvironment* environment = RIRAEnvironment::Get();
  // The depth before the engine calls; every path below, including ignored keys, must leave it
  // unchanged.
  int top = lua_gettop(L());
  environment->SetValue("name", "text");
  environment->SetValue("flag", true);
  environment->SetValue("count", 3);
  // A null key is ignored without calling the listener.
  environment->SetValue(nullptr, 1);
  RIRAScopedLuaState state(L());
  // A nil key, and below a NaN key, are both ignored; only name, flag and count reach the
  // listener, giving calls 3.
  state.PushNil();
  state.Push(1);
  environment->SetValue(state);
  state.Pop(2);
  state.Push(std::nan(""));
  state.Push(1);
  environment->SetValue(state);
  state.Pop(2);
  EXPECT_EQ(lua_gettop(L()), top);
  EXPECT_EQ(Eval("RIRAEnvironment.name .. tostring(RIRAEnvironment.flag) .. RIRAEnvironment.count .. calls"),
            "texttrue33");
}

TEST_F(EnvironmentTest, StringSettingsAreKeyedByNameHash) {
  RIRAEnvironment* environment = RIRAEnvironment::Get();
  // The fallback comes back while the name has never been set.
  EXPECT_EQ(environment->GetString("dropbox_AppName", "invalidApp"), "invalidApp");
  environment->SetString("dropbox_AppName", "Quill");
  environment->SetString("dropbox_AppName", "Moor");
  // A null name is ignored on set and on get returns the fallback.
  environment->SetString(nullptr, "ignored");
  EXPECT_EQ(environment->GetString("dropbox_AppName", "invalidApp"), "Moor");
  EXPECT_EQ(environment->GetString(nullptr, "fallback"), "fallback");
  // A null value stores an empty string, which then wins over the fallback.
  environment->SetString("dropbox_AppName", nullptr);
  EXPECT_EQ(environment->GetString("dropbox_AppName", nullptr), "");
}

TEST_F(EnvironmentTest, GUIDsAreRandomVersionFourAndMACAddressIsZero) {
  Run("a = RIRAEnvironment.generateGUID() b = RIRAEnvironment.generateGUID()");
  std::string a = Eval("a");
  std::string b = Eval("b");
  // Version 4 layout: the third group starts with 4 and the fourth with 8, 9, a or b.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
  // The MAC address is reported as twelve zeros.
  EXPECT_EQ(Eval("RIRAEnvironment.getMACAddress()"), "000000000000");
}

}  // namespace
