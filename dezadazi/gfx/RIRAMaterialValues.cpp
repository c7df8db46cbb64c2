// The material's shader values and the timed modifiers that blend over them.
#include "RIRAMaterial.h"

#include "RIRAGfxDevice.h"
#include "RIRARenderMgr.h"
#include "RIRAShader.h"
#include "RIRASim.h"
#include "USNoise.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Override for GetClock. Null means read the simulation's gameplay time.
RIRAMaterial::Clock sClock = nullptr;

// Limits a fade ratio or sine weight to a blend factor in [0, 1]; for example, 1.3 becomes 1 and
// -0.2 becomes 0.
float Clamp01(float x) {
  if (x <= 0.0f) return 0.0f;
  if (x >= 1.0f) return 1.0f;
  return x;
}

// Interned while the program starts.
const USHashedString sColorName("_ color _");
const USHashedString sTextureName("_ texture _");

}  // namespace

void RIRAMaterial::SetClock(Clock clock) {
  sClock = clock;
}

// With no override and no simulation registered, the clock reads 0, so fades stay where they
// start.
float RIRAMaterial::GetClock() {
  if (sClock) return sClock();
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  return sim ? static_cast<float>(sim->GetGameplayTime()) : 0.0f;
}

USHashedString RIRAMaterial::ColorName() {
  return sColorName;
}

USHashedString RIRAMaterial::TextureName() {
  return sTextureName;
}

// Restarts the fade-in from now and zeroes mEnd, which GetWeight reads as no fade-out pending.
void RIRAMaterial::ValueModifier::Activate() {
  mActive = true;
  mStart = GetClock();
  mEnd = 0.0f;
}

// The fade-out runs from now: with mFadeOut 0.5 at clock 10, mEnd is 10.5, and IsExpired keeps the
// modifier live until the clock reaches it.
void RIRAMaterial::ValueModifier::Deactivate() {
  mActive = false;
  mFinished = false;
  mEnd = GetClock() + mFadeOut;
}

// The first time the expiry is seen the owner rebuilds its chains.
bool RIRAMaterial::ValueModifier::IsExpired() {
  // A reactivated or still-fading modifier clears mFinished, so that a later expiry marks the
  // chains dirty again.
  if (mActive || GetClock() < mEnd) {
    mFinished = false;
    return false;
  }
  if (!mFinished) mSet->mOwner->SetChainsDirty();
  mFinished = true;
  return true;
}

// The fade-in replaces the fade-out weight rather than multiplying it. The
// noise reads only forward of zero: a negative argument would read its
// table's ends and lift the flicker past its amplitude.
float RIRAMaterial::ValueModifier::GetWeight() const {
  const float now = GetClock();
  float w = 1.0f;
  // Inside the fade-out window, the weight falls linearly. With mEnd 10.5 and mFadeOut 0.5, at
  // clock 10.25 it is 1 - (10.25 - 10) / 0.5 = 0.5.
  if (mEnd > 0.0f && now >= mEnd - mFadeOut) {
    if (mFadeOut <= 0.0f || now >= mEnd) return 0.0f;
    w = 1.0f - Clamp01((now - (mEnd - mFadeOut)) / mFadeOut);
    if (w <= 0.0f) return w;
  }
  // During the fade-in, the weight is the elapsed fraction. With mStart 2 and mFadeIn 1, at clock
  // 2.25 it is 0.25.
  if (mFadeIn > 0.0f && now < mStart + mFadeIn) w = Clamp01((now - mStart) / mFadeIn);
  if (w <= 0.0f) return w;
  const float t = now - mStart;
  switch (mMode) {
    case ANIMMODE_SIN:
      // Maps the sine from [-1, 1] to [0, 1] before scaling by the amplitude. At frequency 1 and t
      // = 0.25, the sine is 1, giving w times Clamp01(amplitude).
      return w * Clamp01((std::sin(6.2831855f * mFrequency * t) + 1.0f) * 0.5f * mAmplitude);
    case ANIMMODE_FLICKER: {
      float argument = mFrequency * t;
      // The negated comparison also turns a NaN argument into 0.
      if (!(argument > 0.0f)) argument = 0.0f;
      return w * mAmplitude * USNoise::Value1D(argument, 10.0f);
    }
    default:
      return w;
  }
}

RIRAMaterial::TextureModifier::~TextureModifier() {
  SetTexture(nullptr);
}

void RIRAMaterial::TextureModifier::SetTexture(RIRAGfxState* texture) {
  // The owner of the modifier's set is the holder recorded with the shared pointer.
  mTexture.Set(*mSet->mOwner, texture);
}

bool RIRAMaterial::ModifierSet::IsExpired() {
  if (mActive) return false;
  for (auto& entry : mModifiers) {
    if (!entry.second->IsExpired()) return false;
  }
  return true;
}

// A modifier of the other kind (a texture modifier sharing a value's name)
// has no value to blend and is passed over.
void RIRAMaterial::BlendChain(ModifierBase* chain, float* values, uint32_t count) {
  for (ModifierBase* link = chain; link; link = link->mNext) {
    if (link->mKind != ModifierBase::KIND_VALUE) continue;
    auto* modifier = static_cast<ValueModifier*>(link);
    if (modifier->IsExpired()) continue;
    const float w = modifier->GetWeight();
    // Each live modifier pulls the running values toward its own by its weight. A value of 0 with
    // target 1 at weight 0.25 becomes 0.25, and a later link at weight 1 then overrides it
    // entirely, so later sets win.
    for (uint32_t i = 0; i < count; ++i) values[i] += (modifier->mValue[i] - values[i]) * w;
  }
}

namespace {

// Picks the uniform setter by component count; any count above 3 is sent as a Vec4.
void Send(RIRAShader& shader, const char* name, const float* values, uint32_t count) {
  switch (count) {
    case 1:
      shader.SetUniformFloat(name, values[0], false);
      break;
    case 2:
      shader.SetUniformVec2(name, values, false);
      break;
    case 3:
      shader.SetUniformVec3(name, values, false);
      break;
    default:
      shader.SetUniformVec4(name, values, false);
      break;
  }
}

}  // namespace

template <typename T>
void RIRAMaterial::Value<T>::Apply(RIRAShader& shader) {
  // kCount is 1 for float and 4 for Vec4; the memcpy relies on T being laid out as kCount floats
  // with no padding.
  constexpr uint32_t kCount = sizeof(T) / sizeof(float);
  float values[4] = {};
  std::memcpy(values, &mData, sizeof(T));
  BlendChain(mChain, values, kCount);
  Send(shader, mName.GetText(), values, kCount);
}

// Apply is defined here, not in the header, so these four instantiations are what other files link
// against.
template class RIRAMaterial::Value<float>;
template class RIRAMaterial::Value<USMetaVec2D<float>>;
template class RIRAMaterial::Value<USMetaVec3D<float>>;
template class RIRAMaterial::Value<RIRAMaterial::Vec4>;

RIRAMaterial::textureValue::~textureValue() {
  SetTexture(nullptr);
}

void RIRAMaterial::textureValue::SetTexture(RIRAGfxState* texture) {
  mTexture.Set(*mOwner, texture);
}

// Samplers bind resources: a multi-texture names no single one and binds nothing.
void RIRAMaterial::textureValue::Apply(RIRAShader& shader) {
  RIRAGfxState* texture = mTexture.Get();
  for (const ModifierBase* link = mChain; link; link = link->mNext) {
    if (link->mKind != ModifierBase::KIND_TEXTURE || !link->mActive) continue;
    // A later active texture modifier that holds a texture wins; one holding null leaves the
    // earlier choice in place.
    if (RIRAGfxState* replacement = static_cast<const TextureModifier*>(link)->GetTexture()) texture = replacement;
  }
  RIRAGfxResource* resource = texture ? texture->AsType<RIRAGfxResource>() : nullptr;
  shader.SetSamplerTexture(mName.GetText(), resource, false);
}

template <typename V>
V& RIRAMaterial::AffirmValue(USHashedString name, uint32_t type) {
  auto it = mValues.find(name.GetHash());
  if (it != mValues.end() && it->second->mType != type) {
    mValues.erase(it);
    it = mValues.end();
  }
  if (it == mValues.end()) {
    std::unique_ptr<ValueBase> value;
    // textureValue takes the owner instead of a type tag, so it cannot share the generic
    // constructor call.
    if constexpr (std::is_same<V, textureValue>::value) {
      value = std::make_unique<textureValue>(*this, name);
    } else {
      value = std::make_unique<V>(name, type);
    }
    it = mValues.emplace(name.GetHash(), std::move(value)).first;
  }
  // The tag check above makes the downcast match the stored object, provided each tag is used with
  // only one V.
  return static_cast<V&>(*it->second);
}

void RIRAMaterial::SetFloatValue(USHashedString name, float value) {
  AffirmValue<floatValue>(name, VALUETYPE_FLOAT).mData = value;
}

void RIRAMaterial::SetVec2Value(USHashedString name, const USMetaVec2D<float>& value) {
  AffirmValue<USVec2DValue>(name, VALUETYPE_VEC2).mData = value;
}

void RIRAMaterial::SetVec3Value(USHashedString name, const USMetaVec3D<float>& value) {
  AffirmValue<USVec3DValue>(name, VALUETYPE_VEC3).mData = value;
}

void RIRAMaterial::SetVec4Value(USHashedString name, const float value[4]) {
  AffirmValue<USVec4DValue>(name, VALUETYPE_VEC4).mData = {value[0], value[1], value[2], value[3]};
}

void RIRAMaterial::SetTextureValue(USHashedString name, RIRAGfxState* texture) {
  // A null texture removes the value instead of keeping an empty sampler entry.
  if (!texture) {
    RemoveValue(name);
    return;
  }
  AffirmValue<textureValue>(name, VALUETYPE_TEXTURE).SetTexture(texture);
}

void RIRAMaterial::RemoveValue(USHashedString name) {
  mValues.erase(name.GetHash());
}

void RIRAMaterial::ClearValues() {
  mValues.clear();
}

RIRAMaterial::ValueBase* RIRAMaterial::GetValue(USHashedString name) {
  auto it = mValues.find(name.GetHash());
  return it == mValues.end() ? nullptr : it->second.get();
}

void RIRAMaterial::SetDynamicValue(uint32_t id, USHashedString uniformName) {
  // A name whose hash is zero erases the id instead of storing it.
  if (uniformName.GetHash() == 0) {
    mDynamicValues.erase(id);
  } else {
    mDynamicValues[id] = uniformName;
  }
}

// Ids outside the table are kept but send nothing.
void RIRAMaterial::ApplyDynamicValues(RIRAShader& shader) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  RIRARenderMgr* renderMgr = RIRAGlobals::GetPtr<RIRARenderMgr>();
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  uint32_t width = 0, height = 0;
  device->GetCurrentTargetSize(width, height);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  for (const auto& entry : mDynamicValues) {
    const char* name = entry.second.GetText();
    const float* view = nullptr;
    // The camera ids read the inverse view matrix in four-float groups: offset 0 gives right, 4
    // gives up, 8 gives view and 12 gives position.
    if (entry.first >= DYNAMICVALUE_CAMERA_POS && entry.first <= DYNAMICVALUE_CAMERA_VIEW) {
      view = device->GetInverseViewMtx().m;
    }
    switch (entry.first) {
      case DYNAMICVALUE_TIME:
        shader.SetUniformFloat(name, renderMgr ? static_cast<float>(renderMgr->GetRenderTime()) : 0.0f, false);
        break;
      case DYNAMICVALUE_SIMTIME:
        shader.SetUniformFloat(name, sim ? static_cast<float>(sim->GetGameplayTime()) : 0.0f, false);
        break;
      case DYNAMICVALUE_DT:
        shader.SetUniformFloat(name, renderMgr ? static_cast<float>(renderMgr->GetFrameDelta()) : 0.0f, false);
        break;
      case DYNAMICVALUE_CAMERA_POS:
        shader.SetUniformVec3(name, view + 12, false);
        break;
      case DYNAMICVALUE_CAMERA_RIGHT:
        shader.SetUniformVec3(name, view, false);
        break;
      case DYNAMICVALUE_CAMERA_UP:
        shader.SetUniformVec3(name, view + 4, false);
        break;
      case DYNAMICVALUE_CAMERA_VIEW:
        shader.SetUniformVec3(name, view + 8, false);
        break;
      case DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_WIDTH:
        // The target size is read once per call. For a 1920 by 1080 target, this sends 1/1920, and
        // the aspect ratio below is about 1.78.
        shader.SetUniformFloat(name, 1.0f / w, false);
        break;
      case DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_HEIGHT:
        shader.SetUniformFloat(name, 1.0f / h, false);
        break;
      case DYNAMICVALUE_ONE_OVER_FRAMEBUFFER_SIZE: {
        const float size[2] = {1.0f / w, 1.0f / h};
        shader.SetUniformVec2(name, size, false);
        break;
      }
      case DYNAMICVALUE_FRAMEBUFFER_ASPECT_RATIO:
        shader.SetUniformFloat(name, w / h, false);
        break;
      default:
        break;
    }
  }
}
