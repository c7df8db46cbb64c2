/*
 * Gathers a shader, a texture, fixed states each with a Set flag, named shader values, permutation
 * choices and up to eight named modifier sets. Modifiers in the sets are threaded by mNext into
 * chains for the color, the texture and each named value. RebuildModifierChains rebuilds these
 * chains only when mChainsDirty is set, and the getters and Bind read them afterward. A mStateKey
 * of 0 marks the permutation state stale, and ApplyPermutations recomputes it at the next bind.
 * Bind flushes pending drawing, then pushes permutations, pen color, values and dynamic values
 * into the shader, and rebinds it if it is already current. The Lua functions mostly map onto
 * these setters, and calls with fewer arguments clear or deactivate instead.
 */
#include "RIRAMaterial.h"

#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRAShader.h"
#include "RIRATexture.h"

RIRAMaterial::RIRAMaterial() {
  RTTI_BEGIN(RIRAMaterial)
    RTTI_EXTEND(RIRAGfxState)
  RTTI_END
}

RIRAMaterial::~RIRAMaterial() {
  // Sets go first: ClearModifierSets resets the chain heads held in mValues before ClearValues
  // runs.
  ClearModifierSets();
  ClearValues();
  mShader.Set(*this, nullptr);
  mTexture.Set(*this, nullptr);
}

void RIRAMaterial::SetShader(RIRAShader* shader) {
  mShader.Set(*this, shader);
}

void RIRAMaterial::SetTexture(RIRAGfxState* texture) {
  mTexture.Set(*this, texture);
}

RIRAGfxState* RIRAMaterial::GetTexture(RIRAGfxState* fallback) {
  // Rebuilding first keeps the walk off modifiers of destroyed sets.
  RebuildModifierChains();
  // The material's texture wins over the caller's fallback. Then each active texture modifier with
  // a texture replaces it, so with sets A then B both active, B's texture is returned.
  RIRAGfxState* texture = mTexture.Get() ? mTexture.Get() : fallback;
  for (const ModifierBase* link = mTextureChain; link; link = link->mNext) {
    if (link->mKind != ModifierBase::KIND_TEXTURE || !link->mActive) continue;
    if (RIRAGfxState* replacement = static_cast<const TextureModifier*>(link)->GetTexture()) texture = replacement;
  }
  return texture;
}

USColorVec RIRAMaterial::GetColor(const USColorVec& fallback) {
  RebuildModifierChains();
  USColorVec color = mColorSet ? mColor : fallback;
  // The chain blends the four channels as plain floats, in set order.
  float values[4] = {color.mR, color.mG, color.mB, color.mA};
  BlendChain(mColorChain, values, 4);
  return USColorVec(values[0], values[1], values[2], values[3]);
}

void RIRAMaterial::SetColor(const USColorVec& color) {
  mColor = color;
  mColorSet = true;
}

void RIRAMaterial::SetCullMode(uint32_t mode) {
  mCullMode = mode;
  mCullModeSet = true;
}

void RIRAMaterial::SetDepthTest(bool on) {
  mDepthTest = on ? 1 : 0;
  mDepthTestSet = true;
}

// The device takes a depth function, where the material keeps a switch.
uint32_t RIRAMaterial::GetDepthTest(uint32_t fallback) const {
  if (!mDepthTestSet) return fallback;
  // Set to false gives 0, set to true gives GL_LESS, and unset gives the caller's fallback.
  return mDepthTest ? GL_LESS : 0;
}

void RIRAMaterial::SetDepthWrite(bool on) {
  mDepthWrite = on;
  mDepthWriteSet = true;
}

void RIRAMaterial::SetBlendMode(const RIRABlendMode& mode) {
  mBlendMode = mode;
  mBlendModeSet = true;
}

void RIRAMaterial::SetPermutationFlag(USHashedString name, bool on) {
  // emplace reports true only for a new flag and erase returns 1 only if one was removed, so
  // repeating a call leaves the key alone.
  bool changed = on ? mPermutationFlags.emplace(name.GetHash(), name).second : mPermutationFlags.erase(name.GetHash());
  if (changed) mStateKey = 0;
}

namespace {

bool StoreSwitch(std::map<uint32_t, RIRAMaterial::SwitchChoice>& switches, USHashedString name,
                 USHashedString option) {
  // operator[] makes a blank entry for a new name. The new choice gets -1 so ApplySwitch looks its
  // index up again. An identical choice returns false, so the state key is kept.
  RIRAMaterial::SwitchChoice& choice = switches[name.GetHash()];
  if (choice.mName == name && choice.mOption == option) return false;
  choice = {name, option, -1};
  return true;
}

}  // namespace

void RIRAMaterial::SetPermutationSwitch(USHashedString name, USHashedString option) {
  if (StoreSwitch(mPermutationSwitches, name, option)) mStateKey = 0;
}

void RIRAMaterial::ResetPermutationState() {
  mPermutationFlags.clear();
  mPermutationSwitches.clear();
  mStateKey = 0;
}

void RIRAMaterial::ForcePermutationFlag(USHashedString name, bool value) {
  // Same rule as StoreSwitch: only a real change clears the state key.
  FlagChoice& choice = mForcedFlags[name.GetHash()];
  if (choice.mName == name && choice.mValue == value) return;
  choice = {name, value};
  mStateKey = 0;
}

void RIRAMaterial::ForcePermutationSwitch(USHashedString name, USHashedString option) {
  if (StoreSwitch(mForcedSwitches, name, option)) mStateKey = 0;
}

void RIRAMaterial::ClearForcedPermutations() {
  mForcedFlags.clear();
  mForcedSwitches.clear();
  mStateKey = 0;
}

RIRAMaterial::ModifierSet* RIRAMaterial::GetModifierSetAt(uint32_t index) const {
  // Out-of-range indices give null rather than an empty slot.
  return index < mModifierSetCount ? mModifierSets[index].get() : nullptr;
}

// The last active set of the name; a new one at the end with append, else at
// the front. Eight sets are the most: a ninth is refused, with a log line.
RIRAMaterial::ModifierSet* RIRAMaterial::GetModifierSet(USHashedString name, bool create, bool append) {
  RebuildModifierChains();
  // Counting down finds the latest set. Inactive sets are passed over, so a cleared set is never
  // revived and a fresh one is made instead.
  for (uint32_t i = mModifierSetCount; i-- > 0;) {
    ModifierSet& set = *mModifierSets[i];
    if (set.mActive && set.mName == name) return &set;
  }
  if (!create) return nullptr;
  if (mModifierSetCount >= MAX_MODIFIER_SETS) {
    RIRALogPrintf("RIRAMaterial: a ninth modifier set (%s) is refused\n", name.GetText());
    return nullptr;
  }
  auto set = std::make_unique<ModifierSet>(*this, name);
  if (append) {
    mModifierSets[mModifierSetCount] = std::move(set);
  } else {
    // Shifting from the end moves each set before its slot is overwritten, which keeps the order
    // of the others.
    for (uint32_t i = mModifierSetCount; i > 0; --i) mModifierSets[i] = std::move(mModifierSets[i - 1]);
    mModifierSets[0] = std::move(set);
  }
  ++mModifierSetCount;
  return GetModifierSetAt(append ? mModifierSetCount - 1 : 0);
}

namespace {

USHashedString OrDefault(USHashedString name, USHashedString fallback) {
  // A name hashing to 0 takes the target's default.
  return name.GetHash() == 0 ? fallback : name;
}

// The set's modifier for the target, made when missing; one of the other
// kind under that name gives way to it.
template <typename M>
M& AffirmModifier(RIRAMaterial::ModifierSet& set, USHashedString target, uint32_t kind) {
  std::unique_ptr<RIRAMaterial::ModifierBase>& slot = set.mModifiers[target.GetHash()];
  // After this line the slot's kind matches, which is what makes the static_cast below valid.
  if (!slot || slot->mKind != kind) slot = std::make_unique<M>(set, target);
  return static_cast<M&>(*slot);
}

}  // namespace

void RIRAMaterial::SetValueModifier(USHashedString setName, USHashedString target, const float value[4], float fadeIn,
                                    float fadeOut, uint32_t mode, float frequency, float amplitude, bool append) {
  ModifierSet* set = GetModifierSet(setName, true, append);
  if (!set) return;
  // With no target given, the modifier acts on the material color.
  auto& modifier = AffirmModifier<ValueModifier>(*set, OrDefault(target, ColorName()), ModifierBase::KIND_VALUE);
  std::copy(value, value + 4, modifier.mValue);
  modifier.mFadeIn = fadeIn;
  modifier.mFadeOut = fadeOut;
  modifier.mMode = mode;
  modifier.mFrequency = frequency;
  modifier.mAmplitude = amplitude;
  modifier.Activate();
  // Chains are rebuilt lazily, at the next getter or bind.
  mChainsDirty = true;
}

void RIRAMaterial::DeactivateValueModifier(USHashedString setName, USHashedString target) {
  // No set is created just to deactivate. The modifier stays in its set, only inactive.
  ModifierSet* set = GetModifierSet(setName, false, true);
  if (!set) return;
  auto it = set->mModifiers.find(OrDefault(target, ColorName()).GetHash());
  if (it != set->mModifiers.end()) it->second->Deactivate();
}

void RIRAMaterial::SetTextureModifier(USHashedString setName, USHashedString target, RIRAGfxState* texture,
                                      bool append) {
  if (!texture) {
    DeactivateValueModifier(setName, target);
    return;
  }
  ModifierSet* set = GetModifierSet(setName, true, append);
  if (!set) return;
  auto& modifier =
    AffirmModifier<TextureModifier>(*set, OrDefault(target, TextureName()), ModifierBase::KIND_TEXTURE);
  modifier.SetTexture(texture);
  modifier.Activate();
  mChainsDirty = true;
}

void RIRAMaterial::SetPermutationFlagModifier(USHashedString setName, USHashedString flag, bool value, bool append) {
  ModifierSet* set = GetModifierSet(setName, true, append);
  if (!set) return;
  // Keyed by hash: a second call for the same flag overwrites the first.
  set->mFlagModifiers[flag.GetHash()] = {flag, value};
  mStateKey = 0;
}

void RIRAMaterial::SetPermutationSwitchModifier(USHashedString setName, USHashedString name, USHashedString option,
                                                bool append) {
  ModifierSet* set = GetModifierSet(setName, true, append);
  if (set && StoreSwitch(set->mSwitchModifiers, name, option)) mStateKey = 0;
}

void RIRAMaterial::ClearModifierSet(USHashedString setName) {
  ModifierSet* set = GetModifierSet(setName, false, true);
  if (!set) return;
  // The set stays in its slot but turns inactive, so lookups skip it and its permutation choices
  // stop applying. The key is reset only if it had any.
  for (auto& entry : set->mModifiers) entry.second->Deactivate();
  set->mActive = false;
  if (set->HasPermutationChoices()) mStateKey = 0;
  mChainsDirty = true;
}

void RIRAMaterial::ClearModifierSets() {
  for (uint32_t i = 0; i < mModifierSetCount; ++i) {
    // The key is reset only if a destroyed set had fed permutation choices into it.
    if (mModifierSets[i]->HasPermutationChoices()) mStateKey = 0;
    mModifierSets[i].reset();
  }
  mModifierSetCount = 0;
  // The chains point into the modifiers just freed, so every head is cleared.
  mTextureChain = nullptr;
  mColorChain = nullptr;
  for (auto& entry : mValues) entry.second->mChain = nullptr;
}

void RIRAMaterial::DestroySet(uint32_t index) {
  if (mModifierSets[index]->HasPermutationChoices()) mStateKey = 0;
  // Later sets move down one slot, keeping the array contiguous and in order.
  for (uint32_t i = index; i + 1 < mModifierSetCount; ++i) mModifierSets[i] = std::move(mModifierSets[i + 1]);
  mModifierSets[--mModifierSetCount].reset();
}

namespace {

void Append(RIRAMaterial::ModifierBase*& head, RIRAMaterial::ModifierBase* modifier) {
  // Walks to the tail, so modifiers keep the order of their sets.
  RIRAMaterial::ModifierBase** end = &head;
  while (*end) end = &(*end)->mNext;
  *end = modifier;
}

}  // namespace

// Earlier sets first in every chain, so that later sets dominate the blend.
void RIRAMaterial::RebuildModifierChains() {
  if (!mChainsDirty) return;
  mTextureChain = nullptr;
  mColorChain = nullptr;
  for (auto& entry : mValues) entry.second->mChain = nullptr;
  // Expired sets are destroyed in place. i is not advanced because the next set shifts into slot
  // i.
  for (uint32_t i = 0; i < mModifierSetCount;) {
    if (mModifierSets[i]->IsExpired()) {
      DestroySet(i);
      continue;
    }
    // Links from an earlier build are cut before any modifier is appended again.
    for (auto& entry : mModifierSets[i]->mModifiers) entry.second->mNext = nullptr;
    ++i;
  }
  for (uint32_t i = 0; i < mModifierSetCount; ++i) {
    for (auto& entry : mModifierSets[i]->mModifiers) {
      ModifierBase* modifier = entry.second.get();
      if (modifier->mName == ColorName()) {
        Append(mColorChain, modifier);
      } else if (modifier->mName == TextureName()) {
        Append(mTextureChain, modifier);
      } else if (ValueBase* value = GetValue(modifier->mName)) {
        Append(value->mChain, modifier);
      }
    }
  }
  mChainsDirty = false;
}

namespace {

void ApplySwitch(RIRAPermutations& permutations, RIRAMaterial::SwitchChoice& choice) {
  // A failed lookup stays negative and is retried at the next rebuild. Until then the switch is
  // left at its reset value.
  if (choice.mCachedIndex < 0) {
    choice.mCachedIndex = permutations.GetSwitchIndex(choice.mName.GetHash(), choice.mOption.GetHash());
  }
  if (choice.mCachedIndex >= 0) {
    permutations.SetSwitch(choice.mName.GetHash(), static_cast<uint32_t>(choice.mCachedIndex));
  }
}

}  // namespace

// Later steps win for the same feature: the material's own choices, the
// active sets' in order, then the forced ones.
void RIRAMaterial::ApplyPermutations(RIRAShader& shader) {
  RIRAPermutations* permutations = shader.GetPermutations();
  // Only a stale key with a multi-permutation shader is recomputed. Otherwise the stored key is
  // reused as is.
  if (mStateKey == 0 && permutations && shader.GetPermutationType() == RIRAShader::PERMTYPE_MULTIPLE) {
    // Starting from a reset state keeps earlier choices from leaking into the new key.
    permutations->ResetState();
    for (const auto& flag : mPermutationFlags) permutations->SetFlag(flag.first, true);
    for (auto& entry : mPermutationSwitches) ApplySwitch(*permutations, entry.second);
    for (uint32_t i = 0; i < mModifierSetCount; ++i) {
      ModifierSet& set = *mModifierSets[i];
      if (!set.mActive) continue;
      for (const auto& flag : set.mFlagModifiers) permutations->SetFlag(flag.first, flag.second.mValue);
      for (auto& entry : set.mSwitchModifiers) ApplySwitch(*permutations, entry.second);
    }
    for (const auto& flag : mForcedFlags) permutations->SetFlag(flag.first, flag.second.mValue);
    for (auto& entry : mForcedSwitches) ApplySwitch(*permutations, entry.second);
    mStateKey = permutations->GetStateKey();
  }
  // The key goes to the shader on every bind, including when it was reused.
  if (permutations) shader.SetStateKey(mStateKey);
}

// Values set here wait in the shader until it binds its program: what is
// pending in the stream draws first, and a shader that is current already
// binds again, so that they reach GL.
bool RIRAMaterial::Bind() {
  RIRAShader* shader = mShader.Get();
  if (!shader) return false;
  RebuildModifierChains();
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->FlushBuffer();
  if (shader->AffirmProgram()) {
    ApplyPermutations(*shader);
    // The pen color comes from the device's final color, not from mColor.
    shader->SetPenColor(device->GetFinalColor(), false);
    for (auto& entry : mValues) entry.second->Apply(*shader);
    ApplyDynamicValues(*shader);
  }
  // Read before LoadGfxState, so it describes the shader that was in place when Bind was called.
  const bool current = device->GetShader() == shader && !shader->NeedsRebind();
  shader->LoadGfxState();
  if (current) shader->Bind();
  return true;
}

void RIRAMaterial::RegisterLuaClass(RIRALuaState& state) {
  RIRAGfxState::RegisterLuaClass(state);
  // Exposes value types, dynamic value kinds and animation modes to Lua under the same names.
  state.SetConstants({
    {"VALUETYPE_FLOAT", VALUETYPE_FLOAT},
    {"VALUETYPE_VEC2", VALUETYPE_VEC2},
    {"VALUETYPE_VEC3", VALUETYPE_VEC3},
    {"VALUETYPE_VEC4", VALUETYPE_VEC4},
    {"VALUETYPE_TEXTURE", VALUETYPE_TEXTURE},
    {"DYNAMICVALUE_TIME", DYNAMICVALUE_TIME},
    {"DYNAMICVALUE_SIMTIME", DYNAMICVALUE_SIMTIME},
    {"DYNAMICVALUE_DT", DYNAMICVALUE_DT},
    {"DYNAMICVALUE_CAMERA_POS", DYNAMICVALUE_CAMERA_POS},
    {"DYNAMICVALUE_CAMERA_RIGHT", DYNAMICVALUE_CAMERA_RIGHT},
    {"DYNAMICVALUE_CAMERA_UP", DYNAMICVALUE_CAMERA_UP},
    {"DYNAMICVALUE_CAMERA_VIEW", DYNAMICVALUE_CAMERA_VIEW},
    {"DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_WIDTH", DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_WIDTH},
    {"DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_HEIGHT", DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_HEIGHT},
    {"DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_SIZE", DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_SIZE},
    {"DYNAMICVALUE_FRAMEBUFFER_ASPECT_RATIO", DYNAMICVALUE_FRAMEBUFFER_ASPECT_RATIO},
    {"ANIMMODE_NONE", ANIMMODE_NONE},
    {"ANIMMODE_SIN", ANIMMODE_SIN},
    {"ANIMMODE_FLICKER", ANIMMODE_FLICKER},
  });
}

void RIRAMaterial::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAGfxState::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"clearDynamicShaderValues", _clearDynamicShaderValues},
    {"clearModifierSet", _clearModifierSet},
    {"clearShaderValues", _clearShaderValues},
    {"resetPermutationState", _resetPermutationState},
    {"setBlendMode", _setBlendMode},
    {"setColor", _setColor},
    {"setColorMod", _setColorMod},
    {"setCullMode", _setCullMode},
    {"setDepthTest", _setDepthTest},
    {"setDepthWrite", _setDepthWrite},
    {"setDynamicShaderValue", _setDynamicShaderValue},
    {"setPermutationFlag", _setPermutationFlag},
    {"setPermutationFlagMod", _setPermutationFlagMod},
    {"setPermutationSwitch", _setPermutationSwitch},
    {"setPermutationSwitchMod", _setPermutationSwitchMod},
    {"setShader", _setShader},
    {"setShaderValue", _setShaderValue},
    {"setShaderValueMod", _setShaderValueMod},
    {"setTexture", _setTexture},
    {"setTextureMod", _setTextureMod},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAMaterial* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAMaterial>(1, true);
}

USHashedString Name(RIRALuaState& state, int index) {
  // A non-string or empty argument gives a default name, which the modifier setters then treat as
  // their own default.
  const char* text = state.IsType(index, LUA_TSTRING) ? lua_tostring(state, index) : nullptr;
  return text && *text ? USHashedString(text) : USHashedString();
}

// Up to four numbers from the table's first entries, in its iteration order;
// other entries count as 0.
void ReadVector(RIRALuaState& state, int index, float values[4]) {
  std::fill(values, values + 4, 0.0f);
  if (!state.IsType(index, LUA_TTABLE)) return;
  // Only the array length counts. {1,2} gives 1,2,0,0, {5,6,7,8,9} stops after four, and {x=1}
  // gives all zeros.
  const size_t length = std::min<size_t>(lua_objlen(state, index), 4);
  size_t i = 0;
  int iterator = state.PushTableItr(index);
  while (state.TableItrNext(iterator)) {
    if (i < length) values[i] = state.GetValue<float>(-1, 0.0f);
    ++i;
  }
}

}  // namespace

int RIRAMaterial::_clearDynamicShaderValues(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMaterial* self = Self(state, "U")) self->ClearDynamicValues();
  return 0;
}

int RIRAMaterial::_clearModifierSet(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMaterial* self = Self(state, "US")) self->ClearModifierSet(Name(state, 2));
  return 0;
}

int RIRAMaterial::_clearShaderValues(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMaterial* self = Self(state, "U")) self->ClearValues();
  return 0;
}

int RIRAMaterial::_resetPermutationState(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMaterial* self = Self(state, "U")) self->ResetPermutationState();
  return 0;
}

int RIRAMaterial::_setBlendMode(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "U");
  if (!self) return 0;
  // No mode argument clears the blend mode. Missing factors default to GL_ONE and
  // GL_ONE_MINUS_SRC_ALPHA.
  if (state.GetTop() < 2) {
    self->ClearBlendMode();
  } else {
    self->SetBlendMode(RIRABlendMode(state.GetValue<uint32_t>(2, GL_ONE),
                                     state.GetValue<uint32_t>(3, GL_ONE_MINUS_SRC_ALPHA)));
  }
  return 0;
}

int RIRAMaterial::_setColor(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "U");
  if (!self) return 0;
  if (state.GetTop() < 2) {
    self->ClearColor();
  } else {
    // Missing color components read as opaque black.
    self->SetColor(state.GetColor(2, 0.0f, 0.0f, 0.0f, 1.0f));
  }
  return 0;
}

int RIRAMaterial::_setColorMod(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "US");
  if (!self) return 0;
  // A set name without a color deactivates that set's color modifier.
  if (state.GetTop() < 3) {
    self->DeactivateValueModifier(Name(state, 2), ColorName());
    return 0;
  }
  // Missing channels default to 0, except alpha, which defaults to 1.
  const float color[4] = {state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
                          state.GetValue<float>(5, 0.0f), state.GetValue<float>(6, 1.0f)};
  // The trailing arguments, in order, are fade in, fade out, animation mode, frequency, amplitude
  // and append. Append defaults to true, so a new set goes to the end and wins the blend.
  self->SetValueModifier(Name(state, 2), ColorName(), color, state.GetValue<float>(7, 0.0f),
                         state.GetValue<float>(8, 0.0f), state.GetValue<uint32_t>(9, ANIMMODE_NONE),
                         state.GetValue<float>(10, 1.0f), state.GetValue<float>(11, 1.0f),
                         state.GetValue<bool>(12, true));
  return 0;
}

int RIRAMaterial::_setCullMode(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "U");
  if (!self) return 0;
  if (state.GetTop() < 2) {
    self->ClearCullMode();
  } else {
    // An argument that is present but not a number gives mode 0.
    self->SetCullMode(state.GetValue<uint32_t>(2, 0));
  }
  return 0;
}

int RIRAMaterial::_setDepthTest(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "U");
  if (!self) return 0;
  if (state.GetTop() < 2) {
    self->ClearDepthTest();
  } else {
    self->SetDepthTest(state.GetValue<bool>(2, false));
  }
  return 0;
}

int RIRAMaterial::_setDepthWrite(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "U");
  if (!self) return 0;
  if (state.GetTop() < 2) {
    self->ClearDepthWrite();
  } else {
    self->SetDepthWrite(state.GetValue<bool>(2, false));
  }
  return 0;
}

int RIRAMaterial::_setDynamicShaderValue(lua_State* L) {
  RIRALuaState state(L);
  // A missing or non-string name reaches SetDynamicValue as a default name.
  if (RIRAMaterial* self = Self(state, "UN")) self->SetDynamicValue(state.GetValue<uint32_t>(2, 0), Name(state, 3));
  return 0;
}

int RIRAMaterial::_setPermutationFlag(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMaterial* self = Self(state, "US")) self->SetPermutationFlag(Name(state, 2), state.GetValue<bool>(3, true));
  return 0;
}

int RIRAMaterial::_setPermutationFlagMod(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "USS");
  if (!self) return 0;
  self->SetPermutationFlagModifier(Name(state, 2), Name(state, 3), state.GetValue<bool>(4, true),
                                   state.GetValue<bool>(5, true));
  return 0;
}

int RIRAMaterial::_setPermutationSwitch(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMaterial* self = Self(state, "USS")) self->SetPermutationSwitch(Name(state, 2), Name(state, 3));
  return 0;
}

int RIRAMaterial::_setPermutationSwitchMod(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "USSS");
  if (!self) return 0;
  self->SetPermutationSwitchModifier(Name(state, 2), Name(state, 3), Name(state, 4), state.GetValue<bool>(5, true));
  return 0;
}

int RIRAMaterial::_setShader(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMaterial* self = Self(state, "UU")) self->SetShader(state.GetLuaObject<RIRAShader>(2, false));
  return 0;
}

int RIRAMaterial::_setShaderValue(lua_State* L) {
  RIRALuaState state(L);
  // The name alone removes the value too: the type is only read when a value follows.
  RIRAMaterial* self = Self(state, "US");
  if (!self) return 0;
  const USHashedString name = Name(state, 2);
  if (state.GetTop() < 4) {
    self->RemoveValue(name);
    return 0;
  }
  float values[4];
  // Vectors come from the last argument: in setShaderValue(m, "u", VALUETYPE_VEC2, {1, 2}) the
  // table sits at index 4, which is also the top.
  const int last = state.GetTop();
  // An unknown type leaves the material unchanged.
  switch (state.GetValue<uint32_t>(3, 0)) {
    case VALUETYPE_FLOAT:
      self->SetFloatValue(name, state.GetValue<float>(4, 0.0f));
      break;
    case VALUETYPE_VEC2:
      ReadVector(state, last, values);
      self->SetVec2Value(name, {values[0], values[1]});
      break;
    case VALUETYPE_VEC3:
      ReadVector(state, last, values);
      self->SetVec3Value(name, {values[0], values[1], values[2]});
      break;
    case VALUETYPE_VEC4:
      ReadVector(state, last, values);
      self->SetVec4Value(name, values);
      break;
    case VALUETYPE_TEXTURE:
      self->SetTextureValue(name, RIRATexture::AffirmTexture(state, 4));
      break;
    default:
      break;
  }
  return 0;
}

int RIRAMaterial::_setShaderValueMod(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "USS");
  if (!self) return 0;
  // Fewer than four arguments deactivate the modifier named by the target.
  if (state.GetTop() < 4) {
    self->DeactivateValueModifier(Name(state, 2), Name(state, 3));
    return 0;
  }
  float values[4];
  // A non-table at index 4 gives a vector of zeros.
  ReadVector(state, 4, values);
  self->SetValueModifier(Name(state, 2), Name(state, 3), values, state.GetValue<float>(5, 0.0f),
                         state.GetValue<float>(6, 0.0f), state.GetValue<uint32_t>(7, ANIMMODE_NONE),
                         state.GetValue<float>(8, 1.0f), state.GetValue<float>(9, 1.0f),
                         state.GetValue<bool>(10, true));
  return 0;
}

int RIRAMaterial::_setTexture(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMaterial* self = Self(state, "UU")) self->SetTexture(state.GetLuaObject<RIRATexture>(2, false));
  return 0;
}

int RIRAMaterial::_setTextureMod(lua_State* L) {
  RIRALuaState state(L);
  RIRAMaterial* self = Self(state, "USU");
  if (!self) return 0;
  // A nil or non-texture third argument deactivates that set's texture modifier.
  RIRATexture* texture = state.GetLuaObject<RIRATexture>(3, false);
  if (!texture) {
    self->DeactivateValueModifier(Name(state, 2), TextureName());
  } else {
    self->SetTextureModifier(Name(state, 2), TextureName(), texture, state.GetValue<bool>(4, true));
  }
  return 0;
}
