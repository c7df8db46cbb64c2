#ifndef RIRASHADERMGR_H
#define RIRASHADERMGR_H

#include "RIRALuaClass.h"
#include "USHashedString.h"
#include "USLeanList.h"

#include <cstdint>

class RIRAShader;

// The built-in shaders the engine draws with when nothing else is set, the
// list of every live shader, and the process-wide overrides that force
// permutation flags and switch options in every permutation shader.
class RIRAShaderMgr : public RIRAGlobalClass<RIRAShaderMgr, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRAShaderMgr)

 public:
  enum : uint32_t {
    DECK2D_SHADER,
    DECK2D_TEX_ONLY_SHADER,
    FONT_SHADER,
    LINE_SHADER,
    MESH_SHADER,
    MESH_DECK_SHADER,
    SKINNED_MESH_SHADER,
    TOTAL_SHADERS,
  };

  RIRAShaderMgr();
  ~RIRAShaderMgr() override;

  // Made on first use; null for an id past the presets.
  RIRAShader* GetShader(uint32_t shaderID);
  void SetShader(uint32_t shaderID, RIRAShader* shader);
  void BindShader(uint32_t shaderID);
  void AddShader(RIRAShader& shader);
  void RemoveShader(RIRAShader& shader);
  uint32_t GetShaderCount() const { return mShaders.mCount; }
  // Once a frame, with the frame's length.
  void Update(float seconds);

  static bool FlagOverride(USHashedString name, bool on);
  static USHashedString SwitchOverride(USHashedString name, USHashedString option);
  void SetFlagOverride(const char* name, bool on);
  void SetSwitchOverride(const char* option, const char* replacement);
  void ClearFlagOverrides();
  void ClearSwitchOverrides();

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  RIRAShader* MakePreset(uint32_t shaderID);
  // An override changes which program a permutation shader picks: every
  // shader looks at its state again at its next bind.
  void ResetStateKeys();

  static int _clearPermutationFlagOverrides(lua_State* L);
  static int _clearPermutationSwitchOverrides(lua_State* L);
  static int _getShader(lua_State* L);
  static int _setPermutationFlagOverride(lua_State* L);
  static int _setPermutationSwitchOverride(lua_State* L);
  static int _setShader(lua_State* L);

  RIRAShader* mPresets[TOTAL_SHADERS] = {};
  USLeanList mShaders;
};

#endif
