// The mix as a whole: category volumes, mute and pause, ducking, the global
// reverb blended from weighted records, and the two distance filters.

#include "EventCategory.h"
#include "EventManager.h"
#include "EventSystem.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "SKSystem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The low bound is tested first, so with low above high the result is low.
float Clamp(float value, float low, float high) {
  return value < low ? low : (value > high ? high : value);
}

float Inverse(float minimum, float maximum) {
  float span = maximum - minimum;
  // A span under 0.00001, including a reversed range, yields 0, so the distance filters then
  // compute t as 0 at every distance.
  return span >= 0.00001f ? 1.0f / span : 0.0f;
}

}  // namespace

// Reverb records hold twelve of the kit's reverb values as floats.

void ReverbInstance::Take(const SKReverbProperties& p) {
  // The slot order here must match WriteTo, since UpdateReverbs blends the values slot by slot.
  const float values[kValues] = {p.DecayTime,
                                 p.DecayHFRatio,
                                 p.ReflectionsDelay,
                                 p.ReverbDelay,
                                 static_cast<float>(p.Reflections),
                                 static_cast<float>(p.Reverb),
                                 p.Diffusion,
                                 p.Density,
                                 static_cast<float>(p.RoomHF),
                                 static_cast<float>(p.RoomLF),
                                 p.HFReference,
                                 p.LFReference};
  std::copy(values, values + kValues, mValues);
}

void ReverbInstance::WriteTo(SKReverbProperties& p) const {
  p.DecayTime = mValues[0];
  p.DecayHFRatio = mValues[1];
  p.ReflectionsDelay = mValues[2];
  p.ReverbDelay = mValues[3];
  // The integer fields are floored, so a blended -150.5 becomes -151.
  p.Reflections = static_cast<int>(std::floor(mValues[4]));
  p.Reverb = static_cast<int>(std::floor(mValues[5]));
  p.Diffusion = mValues[6];
  p.Density = mValues[7];
  p.RoomHF = static_cast<int>(std::floor(mValues[8]));
  p.RoomLF = static_cast<int>(std::floor(mValues[9]));
  p.HFReference = mValues[10];
  p.LFReference = mValues[11];
}

// Categories.

CategoryState* EventManager::GetCategoryState(const std::string& name) {
  auto cached = mCategories.find(name);
  // Categories already cached are returned even while the manager is stopped.
  if (cached != mCategories.end()) return &cached->second;
  // New categories are cached only when the system finds them and their volume can be read; that
  // first volume becomes the base.
  if (!mStarted) return nullptr;
  EventCategory* category = nullptr;
  float volume = 1.0f;
  if (mSystem->FindCategory(name.c_str(), &category) != SK_OK || !category || category->GetVolume(&volume) != SK_OK)
    return nullptr;
  CategoryState& state = mCategories[name];
  state.mName = name;
  state.mBaseVolume = volume;
  state.mCategory = category;
  return &state;
}

void EventManager::ApplyCategoryVolume(CategoryState& state) {
  if (!mStarted || !state.mCategory) return;
  // Mute overrides the volume; otherwise base, duck and user volumes multiply, for example 0.8 *
  // 0.5 * 1.0 = 0.4.
  state.mCategory->SetVolume(state.mMuted ? 0.0f : state.mBaseVolume * state.mDuckLevel * state.mUserVolume);
}

void EventManager::SetCategoryVolume(const std::string& name, float volume) {
  CategoryState* state = GetCategoryState(name);
  // An unchanged volume skips the kit call.
  if (!state || state->mUserVolume == volume) return;
  state->mUserVolume = volume;
  ApplyCategoryVolume(*state);
}

void EventManager::SetCategoryMuted(const std::string& name, bool muted) {
  CategoryState* state = GetCategoryState(name);
  if (!state || state->mMuted == muted) return;
  state->mMuted = muted;
  // ApplyCategoryVolume checks mStarted itself as well.
  if (mStarted) ApplyCategoryVolume(*state);
}

void EventManager::SetCategoryPaused(const std::string& name, bool paused) {
  CategoryState* state = GetCategoryState(name);
  if (!state || state->mPaused == paused) return;
  state->mPaused = paused;
  if (mStarted && state->mCategory) state->mCategory->SetPaused(paused);
}

// Ducking: the lowest requested level wins per category; duck levels slide
// at kDuckRate per second.

void EventManager::AddDuckingRequest(int32_t& id, const std::vector<std::string>& names,
                                     const std::vector<float>& levels, float duration) {
  // A caller whose id is already set keeps its one request; this adds nothing.
  if (id != kInvalidDuckingId) return;
  // Caches each named category now, because UpdateDucking walks only cached categories and would
  // not duck one never looked up.
  for (const std::string& name : names) GetCategoryState(name);
  DuckingRequest request;
  request.mNames = names;
  request.mLevels = levels;
  // A duration of exactly -1 makes the request endless.
  request.mRemaining = duration;
  request.mId = mNextDuckingId++;
  id = request.mId;
  mDuckingRequests.push_back(request);
}

void EventManager::RemoveDuckingRequest(int32_t& id) {
  if (id == kInvalidDuckingId) return;
  for (auto it = mDuckingRequests.begin(); it != mDuckingRequests.end(); ++it) {
    if (it->mId != id) continue;
    mDuckingRequests.erase(it);
    break;
  }
  // The id is reset even when no request matched.
  id = kInvalidDuckingId;
}

void EventManager::UpdateDucking(float step) {
  std::map<std::string, float> targets;
  for (auto it = mDuckingRequests.begin(); it != mDuckingRequests.end();) {
    bool endless = it->mRemaining == -1.0f;
    // Expired requests are removed on the tick after the one where they reach 0. Example: 0.05 s
    // with 0.0333 s ticks applies on two ticks (0.05, then 0.0167) and is removed on the third.
    if (it->mRemaining <= 0.0f && !endless) {
      it = mDuckingRequests.erase(it);
      continue;
    }
    // Extra names or extra levels beyond the shorter list are ignored.
    for (size_t i = 0; i < it->mNames.size() && i < it->mLevels.size(); ++i) {
      auto target = targets.find(it->mNames[i]);
      float current = target == targets.end() ? FLT_MAX : target->second;
      targets[it->mNames[i]] = std::min(current, it->mLevels[i]);
    }
    if (!endless) it->mRemaining -= step;
    ++it;
  }
  for (auto& entry : mCategories) {
    CategoryState& state = entry.second;
    auto found = targets.find(entry.first);
    // Categories that no request names return toward full level.
    float target = found == targets.end() ? 1.0f : found->second;
    if (std::fabs(target - state.mDuckLevel) <= 0.00001f) continue;
    // Each tick moves at most 2.5 * step; at 0.0333 s this is about 0.083, so going from 1.0 to
    // 0.5 takes six ticks.
    float move = Clamp(target - state.mDuckLevel, -kDuckRate * step, kDuckRate * step);
    state.mDuckLevel = Clamp(state.mDuckLevel + move, 0.0f, 1.0f);
    ApplyCategoryVolume(state);
  }
}

// Reverb.

SKResult EventManager::GetReverbPreset(const std::string& name, SKReverbProperties& properties) {
  if (!mStarted) return SK_ERR_UNINITIALIZED;
  auto cached = mReverbPresets.find(name);
  // Only the index is cached, so the preset's properties are read again on every call.
  if (cached != mReverbPresets.end())
    return mSystem->ReverbPresetAtIndex(cached->second, &properties, nullptr);
  int index = -1;
  SKResult result = mSystem->ReverbPresetByName(name.c_str(), &properties, &index);
  // A failed name is not cached, so each later call searches and logs it again.
  if (result != SK_OK) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Could not find reverb preset %s", name.c_str());
    return result;
  }
  mReverbPresets[name] = index;
  return SK_OK;
}

void EventManager::SetDefaultReverb(const std::string& name) {
  // Before the first start there is no base record to write.
  if (mReverbInstances.empty() || name.empty()) return;
  SKReverbProperties properties;
  if (GetReverbPreset(name, properties) != SK_OK) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Default Reverb Preset %s not found skipping", name.c_str());
    // When the preset is not found, the base record keeps its old values but the default name is
    // dropped.
    mDefaultReverb.clear();
    return;
  }
  mReverbInstances.front()->Take(properties);
  mDefaultReverb = name;
}

void EventManager::ClearDefaultReverb() {
  if (mReverbInstances.empty()) return;
  mReverbInstances.front()->Take(SKReverbProperties());
  mDefaultReverb.clear();
}

void EventManager::UpdateReverbs() {
  float blend[ReverbInstance::kValues] = {};
  float used = 0.0f;
  // Walks from the newest record back toward the base, giving each record min(weight, what is
  // left) until the shares reach 1. Example: base 1.0, A 0.3, B 0.5 gives B 0.5, A 0.3 and base
  // 0.2.
  for (auto it = mReverbInstances.rbegin(); it != mReverbInstances.rend() && used < 1.0f; ++it) {
    float share = std::min(1.0f - used, (*it)->mWeight);
    for (int i = 0; i < ReverbInstance::kValues; ++i) blend[i] += share * (*it)->mValues[i];
    used += share;
  }
  SKReverbProperties properties;
  // With a default preset set, the preset supplies every field that WriteTo leaves alone; if it
  // cannot be read, this tick sends nothing.
  if (!mDefaultReverb.empty() && GetReverbPreset(mDefaultReverb, properties) != SK_OK) return;
  ReverbInstance blended;
  std::copy(blend, blend + ReverbInstance::kValues, blended.mValues);
  blended.WriteTo(properties);
  if (mSystem) mSystem->SetReverbProperties(&properties);
}

// Distance filters.

void EventManager::SetDistantOcclusion(float minimum, float maximum, float amount) {
  mOcclusionMin = minimum;
  mOcclusionMax = maximum;
  mOcclusionAmount = amount;
}

void EventManager::SetNear2DBlend(float minimum, float maximum, float level) {
  mBlendMin = minimum;
  mBlendMax = maximum;
  mBlendLevel = level;
}

void EventManager::UpdateDistanceFilters() {
  // The event system's own update runs every tick, even when both filters are off.
  mSystem->EventSystemUpdate();
  if (!mParams.mDistantLowpass && !mParams.mNear2DBlend) return;
  float occlusionInverse = Inverse(mOcclusionMin, mOcclusionMax);
  float blendInverse = Inverse(mBlendMin, mBlendMax);
  for (uint32_t index = 0; index < mParams.mVirtualChannels; ++index) {
    SKChannel channel;
    uint32_t mode = 0;
    SKVector position;
    // Only 3D channels that are not head-relative and report a position are filtered; any failing
    // kit call skips the channel.
    if (mKit->getChannel(static_cast<int>(index), &channel) != SK_OK || channel.getMode(&mode) != SK_OK ||
        !(mode & SK_3D) || (mode & SK_3D_HEADRELATIVE) || channel.get3DAttributes(&position, nullptr) != SK_OK)
      continue;
    float dx = position.x - mListener.mPosition.x, dy = position.y - mListener.mPosition.y,
          dz = position.z - mListener.mPosition.z;
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (mParams.mDistantLowpass) {
      float t = (distance - mOcclusionMin) * occlusionInverse;
      // Occlusion grows with distance up to mOcclusionAmount. Example: min 10, max 50, amount 0.8
      // at distance 30 gives t 0.5 and occlusion 0.4.
      channel.set3DOcclusion(Clamp(mOcclusionAmount * t, 0.0f, mOcclusionAmount), 0.0f);
    }
    if (mParams.mNear2DBlend) {
      float t = (distance - mBlendMin) * blendInverse;
      // The pan level is mBlendLevel at or inside mBlendMin and rises to 1 by mBlendMax. Example:
      // min 0, max 20, level 0.2 at distance 5 gives t 0.25, so 0.25 + 0.2 * 0.75 = 0.4.
      channel.set3DPanLevel(Clamp(t + mBlendLevel * (1.0f - t), mBlendLevel, 1.0f));
    }
  }
}
