#ifndef CHARACTERTEST_H
#define CHARACTERTEST_H

#include "GameDataTest.h"
#include "KXAnimController.h"
#include "KXAnimData.h"
#include "KXDynamicMesh.h"
#include "KXRigData.h"

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

// Game data made by the generator, loaded into the context's Lua globals by name.
class CharacterTest : public GameDataTest {
 protected:
  // A global of that name holding the loaded file.
  void LoadRig(const std::string& name, const std::string& description) {
    GenerateOnce("rig", name + ".rig", description);
    Run(name + " = KXRigData.new() " + name + ":load('" + name + ".rig') assert(" + name + ":loadSucceeded())");
  }
  void LoadAnim(const std::string& name, const std::string& description) {
    GenerateOnce("anm", name + ".anm", description);
    Run(name + " = KXAnimData.new() " + name + ":load('" + name + ".anm') assert(" + name + ":loadSucceeded())");
  }
  // The generator runs once per description and generator: each test runs in
  // a process of its own, so the files are kept in a folder of the system's
  // temporary files under a hash of both, written whole and renamed.
  static void GenerateOnce(const std::string& kind, const std::string& out, const std::string& description) {
    static const std::string writer = ReadFile(std::string(RIRA_SOURCE_DIR) + "/game/tests/gamedata_writer.py");
    std::filesystem::path cache = std::filesystem::temp_directory_path() / "rira_character_fixtures";
    std::filesystem::create_directories(cache);
    size_t key = std::hash<std::string>()(writer + kind + description);
    std::filesystem::path kept = cache / (std::to_string(key) + "." + kind);
    if (!std::filesystem::exists(kept)) {
      Generate(kind, out, description);
      std::filesystem::path partial = kept;
      partial += "." + std::to_string(getpid());
      std::filesystem::copy_file(out, partial, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::rename(partial, kept);
      return;
    }
    std::filesystem::copy_file(kept, out, std::filesystem::copy_options::overwrite_existing);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  template <typename T>
  T* Global(const std::string& name) {
    lua_getglobal(L(), name.c_str());
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }
  static std::string Rounded(const std::string& expression) {
    return Eval("string.format('%.3f %.3f %.3f', " + expression + ")");
  }
};

#endif
