/*
 * Declares a material whose shader inputs come from three layers kept side by side: fixed values
 * in a map keyed by name hash, engine quantities named in a map of dynamic-value ids, and up to
 * MAX_MODIFIER_SETS modifier sets whose modifiers are also keyed by target hash. Modifiers aimed
 * at one target are threaded through their mNext pointers into a single chain. Its head hangs on
 * the value's mChain or, for the colour and texture names, on mColorChain and mTextureChain. When
 * a value modifier is first seen expired, it sets mChainsDirty through its set's owner, the cue
 * for RebuildModifierChains. Every override keeps a flag beside its value, and the getters hand
 * back the caller's fallback while that flag is clear.
 */
#ifndef RIRAMATERIAL_H
#define RIRAMATERIAL_H

#include "RIRABlendMode.h"
#include "RIRAGfxResource.h"
#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "USColorVec.h"
#include "USHashedString.h"
#include "USMetaVec2D.h"
#include "USMetaVec3D.h"

#include <cstdint>
#include <map>
#include <memory>

class RIRAShader;

// What a drawable needs from the shader side: a shader, a texture, a colour,
// optional overrides of cull, depth and blend state, shader values (fixed,
// or engine quantities computed at each bind), a choice of permutation
// features, and up to eight modifier sets whose modifiers fade colour,
// texture and values in and out over time. Binding it configures the shader
// and makes it current.
class RIRAMaterial : public virtual RIRAGfxState {
  RIRA_LUA_FACTORY(RIRAMaterial)

 public:
  // Type tags stored in ValueBase::mType. AffirmValue replaces a value whose tag differs from the
  // one asked for, so a name holds only one type at a time.
  enum : uint32_t {
    VALUETYPE_FLOAT = 1,
    VALUETYPE_VEC2,
    VALUETYPE_VEC3,
    VALUETYPE_VEC4,
    VALUETYPE_TEXTURE,
  };
  // Ids for SetDynamicValue. ApplyDynamicValues reads the inverse view matrix only for ids from
  // CAMERA_POS through CAMERA_VIEW by a range test, so those four must stay contiguous and in this
  // order.
  enum : uint32_t {
    DYNAMICVALUE_TIME = 1,
    DYNAMICVALUE_SIMTIME,
    DYNAMICVALUE_DT,
    DYNAMICVALUE_CAMERA_POS,
    DYNAMICVALUE_CAMERA_RIGHT,
    DYNAMICVALUE_CAMERA_UP,
    DYNAMICVALUE_CAMERA_VIEW,
    DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_WIDTH,
    DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_HEIGHT,
    DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_SIZE,
    DYNAMICVALUE_FRAMEBUFFER_ASPECT_RATIO,
  };
  // Applied on top of a value modifier's fade weight in GetWeight: none leaves the weight as is,
  // sin oscillates it between 0 and the amplitude, and flicker scales it by one-dimensional noise.
  enum : uint32_t { ANIMMODE_NONE, ANIMMODE_SIN, ANIMMODE_FLICKER };
  // Sizes mModifierSets; GetModifierSet will not make a ninth set.
  static constexpr uint32_t MAX_MODIFIER_SETS = 8;

  // Modifiers age by this clock: the simulation's gameplay time, unless a
  // test puts its own in its place (null restores the simulation's).
  using Clock = float (*)();
  static void SetClock(Clock clock);
  static float GetClock();

  // The two target names that address the material's colour and texture.
  static USHashedString ColorName();
  static USHashedString TextureName();

  class ModifierSet;

  // An entry of a modifier set aimed at one target by name; the material
  // links the entries of each target into a chain, earlier sets first.
  class ModifierBase {
   public:
    enum : uint32_t { KIND_VALUE, KIND_TEXTURE };

    // Keeps a raw pointer to its set, which owns it through mModifiers, so the set outlives the
    // modifier.
    ModifierBase(ModifierSet& set, USHashedString name, uint32_t kind) : mSet(&set), mName(name), mKind(kind) {}
    virtual ~ModifierBase() = default;
    virtual void Activate() { mActive = true; }
    virtual void Deactivate() { mActive = false; }
    // A base modifier counts as expired as soon as it is deactivated; ValueModifier overrides this
    // to wait out its fade-out.
    virtual bool IsExpired() { return !mActive; }

    ModifierSet* mSet;
    USHashedString mName;
    uint32_t mKind;
    // Next entry aimed at the same target, or null at the chain's end; links are not owned, since
    // each set's map owns its modifiers.
    ModifierBase* mNext = nullptr;
    bool mActive = false;
  };

  class ValueModifier : public ModifierBase {
   public:
    ValueModifier(ModifierSet& set, USHashedString name) : ModifierBase(set, name, KIND_VALUE) {}
    void Activate() override;
    void Deactivate() override;
    bool IsExpired() override;
    float GetWeight() const;

    // Target components; Apply blends only as many as the value has, one for a float up to four
    // for a Vec4.
    float mValue[4] = {};
    // Clock time of the last Activate; the fade-in and the sin and flicker phases are measured
    // from it.
    float mStart = 0.0f;
    // Clock time at which the fade-out ends. Zero means no deactivation is pending, which is how
    // GetWeight tells that no fade-out is under way.
    float mEnd = 0.0f;
    float mFadeIn = 0.0f;
    float mFadeOut = 0.0f;
    uint32_t mMode = ANIMMODE_NONE;
    // For sin, the phase is 2π times frequency times elapsed time, so 1 gives one cycle per clock
    // unit; for flicker, it is the rate at which the noise is walked.
    float mFrequency = 1.0f;
    float mAmplitude = 1.0f;
    // Set once IsExpired has reported expiry, so the chains are marked dirty only on the first
    // report; Deactivate clears it.
    bool mFinished = false;
  };

  class TextureModifier : public ModifierBase {
   public:
    TextureModifier(ModifierSet& set, USHashedString name) : ModifierBase(set, name, KIND_TEXTURE) {}
    ~TextureModifier() override;
    void SetTexture(RIRAGfxState* texture);
    RIRAGfxState* GetTexture() const { return mTexture.Get(); }

   private:
    // Shared pointer whose holder is the owning material, reached through mSet; the destructor
    // sets it to null.
    RIRALuaSharedPtr<RIRAGfxState> mTexture;
  };

  struct FlagChoice {
    USHashedString mName;
    bool mValue = false;
  };
  struct SwitchChoice {
    USHashedString mName;
    USHashedString mOption;
    int32_t mCachedIndex = -1;
  };

  class ModifierSet {
   public:
    ModifierSet(RIRAMaterial& owner, USHashedString name) : mOwner(&owner), mName(name) {}
    // True only once the set is inactive and every modifier in it has expired, so a deactivated
    // set lingers while any value modifier is still fading out.
    bool IsExpired();
    bool HasPermutationChoices() const { return !mFlagModifiers.empty() || !mSwitchModifiers.empty(); }

    RIRAMaterial* mOwner;
    USHashedString mName;
    bool mActive = true;
    // Keyed by target name hash, so a set holds at most one modifier per target; a second one for
    // the same target takes the first's slot.
    std::map<uint32_t, std::unique_ptr<ModifierBase>> mModifiers;
    std::map<uint32_t, FlagChoice> mFlagModifiers;
    std::map<uint32_t, SwitchChoice> mSwitchModifiers;
  };

  // A fixed shader value, sent under its uniform name at every bind after
  // blending the modifiers of its chain over it.
  class ValueBase {
   public:
    ValueBase(USHashedString name, uint32_t type) : mName(name), mType(type) {}
    virtual ~ValueBase() = default;
    virtual void Apply(RIRAShader& shader) = 0;

    USHashedString mName;
    uint32_t mType;
    // Head of the chain of modifiers aimed at this name; not owned, and null when none are.
    ModifierBase* mChain = nullptr;
  };

  template <typename T>
  class Value : public ValueBase {
   public:
    Value(USHashedString name, uint32_t type) : ValueBase(name, type) {}
    void Apply(RIRAShader& shader) override;
    T mData = {};
  };

  using floatValue = Value<float>;
  using USVec2DValue = Value<USMetaVec2D<float>>;
  using USVec3DValue = Value<USMetaVec3D<float>>;

  // Plain four-float struct so that Value<T>::Apply can copy it whole into its float buffer, where
  // sizeof(T) / sizeof(float) gives 4.
  struct Vec4 {
    float mX, mY, mZ, mW;
  };
  using USVec4DValue = Value<Vec4>;

  class textureValue : public ValueBase {
   public:
    // Keeps its owner because the texture's shared pointer is set with the material as its holder.
    textureValue(RIRAMaterial& owner, USHashedString name) : ValueBase(name, VALUETYPE_TEXTURE), mOwner(&owner) {}
    ~textureValue() override;
    void Apply(RIRAShader& shader) override;
    void SetTexture(RIRAGfxState* texture);

   private:
    RIRAMaterial* mOwner;
    RIRALuaSharedPtr<RIRAGfxState> mTexture;
  };

  RIRAMaterial();
  ~RIRAMaterial() override;

  void SetShader(RIRAShader* shader);
  void SetTexture(RIRAGfxState* texture);
  RIRAShader* GetShader() const { return mShader.Get(); }
  bool HasShader() const { return mShader.Get() != nullptr; }
  RIRAGfxState* GetTexture(RIRAGfxState* fallback);
  USColorVec GetColor(const USColorVec& fallback);
  void SetColor(const USColorVec& color);
  void ClearColor() { mColorSet = false; }

  void SetCullMode(uint32_t mode);
  void ClearCullMode() { mCullModeSet = false; }
  void SetDepthTest(bool on);
  void ClearDepthTest() { mDepthTestSet = false; }
  void SetDepthWrite(bool on);
  void ClearDepthWrite() { mDepthWriteSet = false; }
  void SetBlendMode(const RIRABlendMode& mode);
  void ClearBlendMode() { mBlendModeSet = false; }
  uint32_t GetCullMode(uint32_t fallback) const { return mCullModeSet ? mCullMode : fallback; }
  // A depth function for the device: on tests with GL_LESS, off tests nothing.
  uint32_t GetDepthTest(uint32_t fallback) const;
  bool GetDepthWrite(bool fallback) const { return mDepthWriteSet ? mDepthWrite : fallback; }
  RIRABlendMode GetBlendMode(const RIRABlendMode& fallback) const { return mBlendModeSet ? mBlendMode : fallback; }

  void SetFloatValue(USHashedString name, float value);
  void SetVec2Value(USHashedString name, const USMetaVec2D<float>& value);
  void SetVec3Value(USHashedString name, const USMetaVec3D<float>& value);
  void SetVec4Value(USHashedString name, const float value[4]);
  void SetTextureValue(USHashedString name, RIRAGfxState* texture);
  void RemoveValue(USHashedString name);
  void ClearValues();
  // Null when no value is stored under the name's hash.
  ValueBase* GetValue(USHashedString name);
  void SetDynamicValue(uint32_t id, USHashedString uniformName);
  void ClearDynamicValues() { mDynamicValues.clear(); }
  uint32_t GetDynamicValueCount() const { return static_cast<uint32_t>(mDynamicValues.size()); }

  void SetPermutationFlag(USHashedString name, bool on);
  void SetPermutationSwitch(USHashedString name, USHashedString option);
  void ResetPermutationState();
  void ForcePermutationFlag(USHashedString name, bool value);
  void ForcePermutationSwitch(USHashedString name, USHashedString option);
  void ClearForcedPermutations();
  uint32_t GetStateKey() const { return mStateKey; }

  // Null when the set does not exist and is not to be made, or when eight exist.
  ModifierSet* GetModifierSet(USHashedString name, bool create, bool append);
  void SetValueModifier(USHashedString set, USHashedString target, const float value[4], float fadeIn, float fadeOut,
                        uint32_t mode, float frequency, float amplitude, bool append);
  void DeactivateValueModifier(USHashedString set, USHashedString target);
  void SetTextureModifier(USHashedString set, USHashedString target, RIRAGfxState* texture, bool append);
  void SetPermutationFlagModifier(USHashedString set, USHashedString flag, bool value, bool append);
  void SetPermutationSwitchModifier(USHashedString set, USHashedString name, USHashedString option, bool append);
  void ClearModifierSet(USHashedString set);
  void ClearModifierSets();
  uint32_t GetModifierSetCount() const { return mModifierSetCount; }
  ModifierSet* GetModifierSetAt(uint32_t index) const;
  void SetChainsDirty() { mChainsDirty = true; }
  void RebuildModifierChains();

  // Blends a chain of value modifiers over components of a value.
  static void BlendChain(ModifierBase* chain, float* values, uint32_t count);

  bool Bind();
  bool LoadGfxState() override { return Bind(); }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  template <typename V>
  V& AffirmValue(USHashedString name, uint32_t type);
  void DestroySet(uint32_t index);
  void ApplyPermutations(RIRAShader& shader);
  void ApplyDynamicValues(RIRAShader& shader);

  static int _clearDynamicShaderValues(lua_State* L);
  static int _clearModifierSet(lua_State* L);
  static int _clearShaderValues(lua_State* L);
  static int _resetPermutationState(lua_State* L);
  static int _setBlendMode(lua_State* L);
  static int _setColor(lua_State* L);
  static int _setColorMod(lua_State* L);
  static int _setCullMode(lua_State* L);
  static int _setDepthTest(lua_State* L);
  static int _setDepthWrite(lua_State* L);
  static int _setDynamicShaderValue(lua_State* L);
  static int _setPermutationFlag(lua_State* L);
  static int _setPermutationFlagMod(lua_State* L);
  static int _setPermutationSwitch(lua_State* L);
  static int _setPermutationSwitchMod(lua_State* L);
  static int _setShader(lua_State* L);
  static int _setShaderValue(lua_State* L);
  static int _setShaderValueMod(lua_State* L);
  static int _setTexture(lua_State* L);
  static int _setTextureMod(lua_State* L);

  RIRALuaSharedPtr<RIRAShader> mShader;
  RIRALuaSharedPtr<RIRAGfxState> mTexture;
  // Chain of modifiers aimed at TextureName(); not owned.
  ModifierBase* mTextureChain = nullptr;
  // Starts as opaque white.
  USColorVec mColor = {1.0f, 1.0f, 1.0f, 1.0f};
  bool mColorSet = false;
  ModifierBase* mColorChain = nullptr;
  uint32_t mCullMode = 0;
  bool mCullModeSet = false;
  uint32_t mDepthTest = 0;
  bool mDepthTestSet = false;
  bool mDepthWrite = false;
  bool mDepthWriteSet = false;
  RIRABlendMode mBlendMode;
  bool mBlendModeSet = false;
  // Keyed by name hash; each entry owns its value.
  std::map<uint32_t, std::unique_ptr<ValueBase>> mValues;
  // Dynamic-value id to uniform name, at most one name per id.
  std::map<uint32_t, USHashedString> mDynamicValues;
  std::map<uint32_t, USHashedString> mPermutationFlags;
  std::map<uint32_t, SwitchChoice> mPermutationSwitches;
  std::map<uint32_t, FlagChoice> mForcedFlags;
  std::map<uint32_t, SwitchChoice> mForcedSwitches;
  uint32_t mStateKey = 0;
  // Slots for modifier sets, each owned; mModifierSetCount tells how many there are.
  std::unique_ptr<ModifierSet> mModifierSets[MAX_MODIFIER_SETS];
  uint32_t mModifierSetCount = 0;
  // Raised by SetChainsDirty, which an expiring ValueModifier calls on its set's owner.
  bool mChainsDirty = false;
};

#endif
