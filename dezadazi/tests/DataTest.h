#ifndef DATATEST_H
#define DATATEST_H

#include "EngineTest.h"
#include "ZLFileSystem.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// An engine context whose working directory is a fresh folder, for tests
// that make files (with python3, gzip or ImageMagick) and read them back.
class DataTest : public EngineTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rira_data_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    mPrevious = previous;
    ASSERT_EQ(chdir(mFolder.c_str()), 0);
    ZLFileSystem::Get().Init();
    EngineTest::SetUp();
  }

  void TearDown() override {
    EngineTest::TearDown();
    ASSERT_EQ(chdir(mPrevious.c_str()), 0);
    ZLFileSystem::Get().Init();
    std::filesystem::remove_all(mFolder);
  }

  static void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

  std::string mFolder;
  std::string mPrevious;
};

#endif
