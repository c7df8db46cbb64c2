/*
 * Builds the preset shaders, listed by id in kPresets, from GLSL source on first request and holds
 * one reference to each, which SetShader can replace. RIRAShader instances join an intrusive list
 * through AddShader and leave it through RemoveShader, so Update can tick each one's binary-file
 * timer. Permutation flag and switch overrides live in process-wide maps keyed by name hash, and
 * every change resets the state keys of all listed shaders. RegisterLuaClass exposes the preset
 * ids and the getter, setter and override functions to Lua.
 */
#include "RIRAShaderMgr.h"

#include "RIRAGfxDevice.h"
#include "RIRAShader.h"

#include <unordered_map>

namespace {

// Process-wide, shared by every context.
std::unordered_map<uint32_t, bool> sFlagOverrides;
// Keyed by the hash of the option being replaced; the value is the option used in its place.
std::unordered_map<uint32_t, USHashedString> sSwitchOverrides;

const char* const kV1 =
  "attribute vec4 position; attribute vec2 uv; attribute vec4 color; varying LOWP vec4 colorVarying; "
  "varying MEDP vec2 uvVarying; void main () { gl_Position = position; uvVarying = uv; colorVarying = color; }";
const char* const kV2 =
  "attribute vec4 position; attribute vec2 uv; attribute vec4 color; varying MEDP vec2 uvVarying; "
  "void main () { gl_Position = position; uvVarying = uv; }";
const char* const kV3 =
  "attribute vec4 position; attribute vec4 color; varying LOWP vec4 colorVarying; "
  "void main () { gl_Position = position; colorVarying = color; }";
const char* const kV4 =
  "attribute vec4 position; attribute vec2 uv; attribute vec4 color; uniform mat4 transform; uniform vec4 ucolor; "
  "varying LOWP vec4 colorVarying; varying MEDP vec2 uvVarying; void main () { gl_Position = position * "
  "transform; uvVarying = uv; colorVarying = color * ucolor; }";
const char* const kV5 =
  "attribute vec4 position; attribute vec2 uv; attribute vec4 color; uniform mat4 transform; uniform vec4 ucolor; "
  "uniform mat4 uvTransform; varying LOWP vec4 colorVarying; varying MEDP vec2 uvVarying; void main () { "
  "gl_Position = position * transform; uvVarying = (vec4(uv, 0, 1) * uvTransform).xy; colorVarying = color * "
  "ucolor; }";
const char* const kV6 =
  "attribute vec4 position; attribute vec2 uv; attribute vec4 color; attribute vec4 blendIndicesAndWeights; "
  "uniform mat4 transform; uniform vec4 ucolor; uniform mat4 bones[50]; varying LOWP vec4 colorVarying; varying "
  "MEDP vec2 uvVarying; void main () { vec4 wpos = vec4( position.xyz, 1.0 ); vec3 pos = "
  "blendIndicesAndWeights.z * ( bones[ int(blendIndicesAndWeights.x) ] * wpos ).xyz + blendIndicesAndWeights.w * "
  "( bones[ int(blendIndicesAndWeights.y) ] * wpos ).xyz; gl_Position = vec4( pos, 1.0 ) * transform; uvVarying = "
  "uv; colorVarying = color * ucolor; }";
const char* const kF1 =
  "varying LOWP vec4 colorVarying; varying MEDP vec2 uvVarying; uniform sampler2D sampler; void main () { "
  "gl_FragColor = texture2D ( sampler, uvVarying ) * colorVarying; }";
const char* const kF2 =
  "varying MEDP vec2 uvVarying; uniform sampler2D sampler; void main () { gl_FragColor = texture2D ( sampler, "
  "uvVarying ); }";
const char* const kF3 =
  "varying LOWP vec4 colorVarying; varying MEDP vec2 uvVarying; uniform sampler2D sampler; void main () { MEDP "
  "vec4 color = texture2D ( sampler, uvVarying ) * colorVarying; gl_FragColor = vec4 ( color.rgb * color.a, "
  "color.a ); }";
const char* const kF4 = "varying LOWP vec4 colorVarying; void main () { gl_FragColor = colorVarying; }";
const char* const kF5 =
  "varying LOWP vec4 colorVarying; varying MEDP vec2 uvVarying; uniform sampler2D sampler; void main() { "
  "gl_FragColor = texture2D ( sampler, uvVarying ) * colorVarying; }";

struct PresetUniform {
  const char* mName;
  uint32_t mType;
};

struct Preset {
  const char* mVertex;
  const char* mFragment;
  const char* mAttributes[4];
  PresetUniform mUniforms[3];
};

// Indexed by shader id, in the same order as the names RegisterLuaClass gives to Lua; unused
// attribute and uniform slots are null.
const Preset kPresets[RIRAShaderMgr::TOTAL_SHADERS] = {
  {kV1, kF1, {"position", "uv", "color"}, {}},
  {kV2, kF2, {"position", "uv", "color"}, {}},
  {kV1, kF3, {"position", "uv", "color"}, {}},
  {kV3, kF4, {"position", "color"}, {}},
  {kV4,
   kF5,
   {"position", "uv", "color"},
   {{"transform", RIRAShaderUniform::UNIFORM_WORLD_VIEW_PROJ}, {"ucolor", RIRAShaderUniform::UNIFORM_PEN_COLOR}}},
  {kV5,
   kF5,
   {"position", "uv", "color"},
   {{"transform", RIRAShaderUniform::UNIFORM_WORLD_VIEW_PROJ},
    {"ucolor", RIRAShaderUniform::UNIFORM_PEN_COLOR},
    {"uvTransform", RIRAShaderUniform::UNIFORM_UV}}},
  {kV6,
   kF5,
   {"position", "uv", "color", "blendIndicesAndWeights"},
   {{"transform", RIRAShaderUniform::UNIFORM_WORLD_VIEW_PROJ},
    {"ucolor", RIRAShaderUniform::UNIFORM_PEN_COLOR},
    {"bones", RIRAShaderUniform::UNIFORM_BONES}}},
};

}  // namespace

RIRAShaderMgr::RIRAShaderMgr() {
  RTTI_BEGIN(RIRAShaderMgr)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

// Shaders that outlive the manager find no manager at their end.
RIRAShaderMgr::~RIRAShaderMgr() {
  // Releases the reference the manager holds on each preset and clears its slot.
  for (RIRAShader*& preset : mPresets) {
    if (preset) preset->Release();
    preset = nullptr;
  }
  while (mShaders.mHead) mShaders.Remove(*mShaders.mHead);
}

// Creates the preset with one reference owned by the manager, sets its source, its four attribute
// slots and its declared uniforms.
RIRAShader* RIRAShaderMgr::MakePreset(uint32_t shaderID) {
  const Preset& preset = kPresets[shaderID];
  RIRAShader* shader = new RIRAShader();
  shader->Retain();
  shader->SetSource(preset.mVertex, preset.mFragment);
  for (uint32_t location = 0; location < 4; ++location) {
    shader->SetVertexAttribute(location, preset.mAttributes[location]);
  }
  uint32_t count = 0;
  while (count < 3 && preset.mUniforms[count].mName) ++count;
  shader->ReserveUniforms(count);
  for (uint32_t i = 0; i < count; ++i) shader->DeclareUniform(i, preset.mUniforms[i].mName, preset.mUniforms[i].mType);
  return shader;
}

RIRAShader* RIRAShaderMgr::GetShader(uint32_t shaderID) {
  if (shaderID >= TOTAL_SHADERS) return nullptr;
  // Presets are made on first request and reused after that.
  if (!mPresets[shaderID]) mPresets[shaderID] = MakePreset(shaderID);
  return mPresets[shaderID];
}

void RIRAShaderMgr::SetShader(uint32_t shaderID, RIRAShader* shader) {
  if (shaderID >= TOTAL_SHADERS || !shader) return;
  // Retaining the new shader before releasing the old keeps a shader alive when it is set into its
  // own slot again.
  shader->Retain();
  if (mPresets[shaderID]) mPresets[shaderID]->Release();
  mPresets[shaderID] = shader;
}

void RIRAShaderMgr::BindShader(uint32_t shaderID) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // Does nothing on a device that is not programmable.
  if (device->IsProgrammable()) device->SetShader(GetShader(shaderID), true);
}

void RIRAShaderMgr::AddShader(RIRAShader& shader) {
  mShaders.PushBack(shader.GetManagerLink());
}

void RIRAShaderMgr::RemoveShader(RIRAShader& shader) {
  // Removes the link only when it belongs to this manager's list.
  if (shader.GetManagerLink().mList == &mShaders) mShaders.Remove(shader.GetManagerLink());
}

void RIRAShaderMgr::Update(float seconds) {
  // Gives every listed shader the elapsed time so each can close an idle binary file.
  for (USLeanLink* link = mShaders.mHead; link; link = link->mNext) {
    static_cast<RIRAShader*>(link->mData)->UpdateBinaryFile(seconds);
  }
}

// Called after every override change so each listed shader recomputes its state key.
void RIRAShaderMgr::ResetStateKeys() {
  for (USLeanLink* link = mShaders.mHead; link; link = link->mNext) {
    static_cast<RIRAShader*>(link->mData)->ResetStateKey();
  }
}

bool RIRAShaderMgr::FlagOverride(USHashedString name, bool on) {
  auto it = sFlagOverrides.find(name.GetHash());
  // Returns the stored override when the name has one, otherwise the value passed in.
  return it == sFlagOverrides.end() ? on : it->second;
}

// Only the option's hash is looked up; the first argument plays no part.
USHashedString RIRAShaderMgr::SwitchOverride(USHashedString, USHashedString option) {
  auto it = sSwitchOverrides.find(option.GetHash());
  return it == sSwitchOverrides.end() ? option : it->second;
}

void RIRAShaderMgr::SetFlagOverride(const char* name, bool on) {
  // Names are stored by hash, so two names with one hash share an override.
  sFlagOverrides[USHashedString(name).GetHash()] = on;
  ResetStateKeys();
}

void RIRAShaderMgr::SetSwitchOverride(const char* option, const char* replacement) {
  sSwitchOverrides[USHashedString(option).GetHash()] = USHashedString(replacement);
  ResetStateKeys();
}

void RIRAShaderMgr::ClearFlagOverrides() {
  sFlagOverrides.clear();
  ResetStateKeys();
}

void RIRAShaderMgr::ClearSwitchOverrides() {
  sSwitchOverrides.clear();
  ResetStateKeys();
}

void RIRAShaderMgr::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  static const char* const kNames[TOTAL_SHADERS] = {
    "DECK2D_SHADER", "DECK2D_TEX_ONLY_SHADER", "FONT_SHADER", "LINE_SHADER",
    "MESH_SHADER",   "MESH_DECK_SHADER",       "SKINNED_MESH_SHADER",
  };
  for (uint32_t i = 0; i < TOTAL_SHADERS; ++i) {
    state.Push(i);
    // Each id is stored by name in the table just below the pushed number.
    lua_setfield(state, -2, kNames[i]);
  }
  static const luaL_Reg kFunctions[] = {
    {"clearPermutationFlagOverrides", _clearPermutationFlagOverrides},
    {"clearPermutationSwitchOverrides", _clearPermutationSwitchOverrides},
    {"getShader", _getShader},
    {"setPermutationFlagOverride", _setPermutationFlagOverride},
    {"setPermutationSwitchOverride", _setPermutationSwitchOverride},
    {"setShader", _setShader},
    {nullptr, nullptr},
  };
  // A null library name registers the functions into the table already on top of the stack.
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// A preset id from Lua; anything but a number from 0 to the last preset is none.
bool PresetID(RIRALuaState& state, int index, uint32_t& shaderID) {
  if (!state.IsType(index, LUA_TNUMBER)) return false;
  double value = lua_tonumber(state, index);
  // NaN fails this test as well as out-of-range numbers.
  if (!(value >= 0.0 && value < RIRAShaderMgr::TOTAL_SHADERS)) return false;
  // Truncates toward zero, so 2.7 selects preset 2.
  shaderID = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

int RIRAShaderMgr::_getShader(lua_State* L) {
  RIRALuaState state(L);
  uint32_t shaderID = 0;
  if (!PresetID(state, 1, shaderID)) return 0;
  // An out-of-range id returns no value; a valid one creates the preset if needed.
  state.Push(static_cast<RIRALuaObject*>(Get()->GetShader(shaderID)));
  return 1;
}

int RIRAShaderMgr::_setShader(lua_State* L) {
  RIRALuaState state(L);
  uint32_t shaderID = 0;
  if (!PresetID(state, 1, shaderID)) return 0;
  // A missing or non-shader second argument yields null, which SetShader ignores.
  Get()->SetShader(shaderID, state.GetLuaObject<RIRAShader>(2, false));
  return 0;
}

int RIRAShaderMgr::_setPermutationFlagOverride(lua_State* L) {
  RIRALuaState state(L);
  const char* name = state.GetValue<const char*>(1, nullptr);
  // The flag's value defaults to true when no second argument is given.
  if (name) Get()->SetFlagOverride(name, state.GetValue<bool>(2, true));
  return 0;
}

int RIRAShaderMgr::_clearPermutationFlagOverrides(lua_State*) {
  Get()->ClearFlagOverrides();
  return 0;
}

int RIRAShaderMgr::_setPermutationSwitchOverride(lua_State* L) {
  RIRALuaState state(L);
  // The first argument is skipped, matching SwitchOverride, which ignores its switch name.
  const char* option = state.GetValue<const char*>(2, nullptr);
  const char* replacement = state.GetValue<const char*>(3, nullptr);
  if (option && replacement) Get()->SetSwitchOverride(option, replacement);
  return 0;
}

int RIRAShaderMgr::_clearPermutationSwitchOverrides(lua_State*) {
  Get()->ClearSwitchOverrides();
  return 0;
}
