/*
 * Keeps the light layers and group intensities up to date and answers light samples. The
 * constructor hooks OnSimStep into the simulation, so each unpaused step runs Step: running group
 * blends advance and are offered to every probe, then each layer's ambient probes are animated and
 * mixed into one set. Sample later reads that set and adds the positional probes weighed at the
 * point, falling back to slot 0's ambient. The Lua functions look up the global instance rather
 * than an object passed in.
 */
#include "KXLightEnvironment.h"

#include "RIRAAction.h"
#include "RIRALuaState.h"
#include "RIRASim.h"
#include "zl_util.h"

#include <algorithm>

namespace {

// Sample uses a layer's own ambient set only when its weight is above this; at or below it, slot
// 0's ambient stands in.
constexpr float kLeastWeight = 0.00001f;

// Erase-remove drops every copy of the pointer, so a probe listed twice leaves at once; a probe
// not in the list changes nothing.
void Remove(std::vector<KXLightProbe*>& probes, KXLightProbe* probe) {
  probes.erase(std::remove(probes.begin(), probes.end(), probe), probes.end());
}

}  // namespace

// The step callback gets this object as its argument; when no RIRASim exists at construction, no
// callback is added and Step runs only when called directly.
KXLightEnvironment::KXLightEnvironment() {
  RTTI_BEGIN(KXLightEnvironment)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
  if (RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>()) sim->AddStepCallback(false, OnSimStep, this);
}

KXLightEnvironment::~KXLightEnvironment() {
  // The callback goes before the layers are cleared, so no simulation step can reach Step during
  // teardown.
  if (RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>()) sim->RemoveStepCallback(false, OnSimStep);
  ClearLightProbes();
}

// Slot 0 is the empty name's; a named layer takes the first free slot of 1 to 15.
KXLightEnvironment::Layer* KXLightEnvironment::FindLayer(const USHashedString& name, bool create) {
  // A hash of 0 means the empty name, which maps to slot 0 whether or not create is set.
  if (name.GetHash() == 0) return &mLayers[0];
  Layer* free = nullptr;
  // The loop goes on past free slots, so a name held in slot 5 is still found when slot 2 is free;
  // a free slot is claimed only when no slot matches.
  for (uint32_t i = 1; i < TOTAL_LAYERS; ++i) {
    if (mLayers[i].mName.GetHash() == name.GetHash()) return &mLayers[i];
    if (!free && mLayers[i].mName.GetHash() == 0) free = &mLayers[i];
  }
  // Null when only looking, or when all fifteen named slots are taken.
  if (!create || !free) return nullptr;
  free->mName = name;
  return free;
}

const KXLightEnvironment::Layer* KXLightEnvironment::FindLayer(const USHashedString& name) const {
  // With create false no name is ever written, which lets the const overload share this code.
  return const_cast<KXLightEnvironment*>(this)->FindLayer(name, false);
}

bool KXLightEnvironment::AddProbe(const USHashedString& layerName, KXLightProbe* probe, bool positional) {
  // Claims a slot for a new name; the same probe added twice is listed twice.
  Layer* layer = FindLayer(layerName, true);
  if (!layer) {
    zl_printf("[ERROR] Unable to add light-probe to non-existing layer: %s\n", layerName.GetText());
    return false;
  }
  (positional ? layer->mLightProbes : layer->mAmbientLightProbes).push_back(probe);
  // A new probe takes the current value of every known group at once, so it matches probes added
  // before it; each probe keeps only the value for its own group name.
  for (const auto& entry : mGroups) probe->SetGroupIntensity(entry.second.mName, entry.second.mCurrent);
  return true;
}

// A layer that no longer holds the probe (cleared, and its name taken anew) stays as it is.
void KXLightEnvironment::RemoveProbe(KXLightProbe* probe) {
  // The layer is found by the name and flag the probe recorded when added, without claiming a
  // slot.
  Layer* layer = FindLayer(probe->GetLayerName(), false);
  if (layer) Remove(probe->IsPositional() ? layer->mLightProbes : layer->mAmbientLightProbes, probe);
}

void KXLightEnvironment::OfferGroupIntensity(const USHashedString& group, float value) {
  // Every slot is visited, free ones included, whose lists are empty.
  for (Layer& layer : mLayers) {
    for (KXLightProbe* probe : layer.mAmbientLightProbes) probe->SetGroupIntensity(group, value);
    for (KXLightProbe* probe : layer.mLightProbes) probe->SetGroupIntensity(group, value);
  }
}

void KXLightEnvironment::SetGroupIntensity(const USHashedString& group, float value) {
  // Probes get the value now; the map entry is made if new, and any running blend on it stops with
  // start, target and current all at the value.
  OfferGroupIntensity(group, value);
  KXGroupIntensity& entry = mGroups[group.GetHash()];
  entry.mName = group;
  entry.mStart = entry.mTarget = entry.mCurrent = value;
  entry.mDuration = entry.mElapsed = 0.0f;
}

// A group never set jumps to the value at once.
void KXLightEnvironment::SeekGroupIntensity(const USHashedString& group, float value, float seconds) {
  auto found = mGroups.find(group.GetHash());
  if (found == mGroups.end()) {
    SetGroupIntensity(group, value);
    return;
  }
  KXGroupIntensity& entry = found->second;
  // The blend starts from the current value, so a blend cut short turns smoothly towards the new
  // target instead of jumping back to its old start.
  entry.mStart = entry.mCurrent;
  entry.mTarget = value;
  entry.mDuration = seconds;
  entry.mElapsed = 0.0f;
}

void KXLightEnvironment::ClearLightProbes() {
  // The probes themselves are not told, and the group map stays as it is.
  for (Layer& layer : mLayers) {
    layer.mName = USHashedString();
    layer.mAmbientLightProbes.clear();
    layer.mLightProbes.clear();
    layer.mWeight = 0.0f;
  }
}

void KXLightEnvironment::OnSimStep(void* self) {
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  // No step runs without a simulation or while gameplay actions are paused, so group blends and
  // probe animations freeze with gameplay.
  if (!sim || RIRAAction::IsTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY)) return;
  static_cast<KXLightEnvironment*>(self)->Step(static_cast<float>(sim->GetLastStepSpan()));
}

// Named layers left without probes give their slot back.
void KXLightEnvironment::Step(float seconds) {
  // Groups go first so the layer updates below read this step's intensities from the probes.
  for (auto& entry : mGroups) {
    // Step also returns true on the step that ends a blend, after snapping current to target, so
    // the final value is offered too.
    if (entry.second.Step(seconds)) OfferGroupIntensity(entry.second.mName, entry.second.mCurrent);
  }
  // Slot 0 is updated even when empty, which resets its ambient to the defaults Sample falls back
  // on.
  UpdateLayer(mLayers[0], seconds);
  for (uint32_t i = 1; i < TOTAL_LAYERS; ++i) {
    Layer& layer = mLayers[i];
    // An empty named slot is freed for FindLayer to hand out again.
    if (layer.mAmbientLightProbes.empty() && layer.mLightProbes.empty()) {
      layer.mName = USHashedString();
      layer.mWeight = 0.0f;
      continue;
    }
    UpdateLayer(layer, seconds);
  }
}

// Ambient probes blend by their share of the summed intensity.
void KXLightEnvironment::UpdateLayer(Layer& layer, float step) {
  std::vector<KXLightProbe*>& ambient = layer.mAmbientLightProbes;
  // No ambient probes give the default set with weight 0.
  if (ambient.empty()) {
    layer.mAmbient.SetDefaults();
    layer.mWeight = 0.0f;
  } else if (ambient.size() == 1) {
    // A single probe is copied unscaled, and its intensity becomes the layer weight Sample
    // compares with kLeastWeight.
    ambient[0]->Update(step);
    layer.mAmbient = ambient[0]->GetCurrentSet();
    layer.mWeight = ambient[0]->GetGroupIntensity();
  } else {
    // With several probes each counts by its share of the summed intensity: intensities 1 and 3
    // give a sum of 4, shares 0.25 and 0.75, and a layer weight of 1.
    layer.mAmbient.Clear();
    float sum = 0.0f;
    for (KXLightProbe* probe : ambient) {
      probe->Update(step);
      sum += probe->GetGroupIntensity();
    }
    layer.mWeight = sum;
    // A sum of zero or less leaves the set all zeros and the weight at that sum, so Sample falls
    // back to slot 0.
    if (sum > 0.0f) {
      layer.mWeight = 1.0f;
      for (KXLightProbe* probe : ambient) {
        float share = probe->GetGroupIntensity() / sum;
        if (share > 0.0f) layer.mAmbient.AddWeighted(probe->GetCurrentSet(), share);
      }
    }
  }
  // Positional probes are only animated here; their weight depends on the sample point and is
  // taken in Sample.
  for (KXLightProbe* probe : layer.mLightProbes) probe->Update(step);
}

// Positional probes weigh in by intensity times their weight at the point:
// past a total of 1 they share it alone, below it the ambient set fills the rest.
bool KXLightEnvironment::Sample(const USHashedString& layerName, const USVec3D& point, KXLightAttributeSet& out) {
  if (!mLightingEnabled) return false;
  const Layer* layer = FindLayer(layerName, false);
  // The layer's own ambient counts only with ambient probes and enough weight; otherwise, and for
  // an unknown layer, slot 0's ambient is the base.
  bool ownAmbient = layer && !layer->mAmbientLightProbes.empty() && layer->mWeight > kLeastWeight;
  const KXLightAttributeSet& source = ownAmbient ? layer->mAmbient : mLayers[0].mAmbient;
  out = source;
  if (!layer || layer->mLightProbes.empty()) return true;
  float total = 0.0f;
  for (KXLightProbe* probe : layer->mLightProbes) total += probe->GetGroupIntensity() * probe->GetWeight(point);
  // A total of zero, or one that is not a number, leaves the ambient set as the answer.
  if (!(total > 0.0f)) return true;
  out.Clear();
  float scale = 1.0f;
  // A total of 0.4 keeps 0.6 of the ambient set and adds each probe at its own weight; a total of
  // 2.5 drops the ambient and scales each probe by 0.4.
  if (total >= 1.0f) {
    scale = 1.0f / total;
  } else {
    out.AddWeighted(source, 1.0f - total);
  }
  for (KXLightProbe* probe : layer->mLightProbes) {
    float weight = probe->GetGroupIntensity() * probe->GetWeight(point);
    if (weight > 0.0f) out.AddWeighted(probe->GetCurrentSet(), weight * scale);
  }
  return true;
}

void KXLightEnvironment::RegisterLuaClass(RIRALuaState& state) {
  // These functions are registered on the class, and each acts on the global instance, not on an
  // object passed in.
  static const luaL_Reg kFunctions[] = {
    {"setGroupIntensity", _setGroupIntensity},
    {"seekGroupIntensity", _seekGroupIntensity},
    {"clearGroupIntensities", _clearGroupIntensities},
    {"getShadowSample", _getShadowSample},
    {"clearLightProbes", _clearLightProbes},
    {"enableLighting", _enableLighting},
    {"debugGetGroupIntensities", _debugGetGroupIntensities},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

KXLightEnvironment* Environment() {
  // Each Lua function below does nothing and returns no values when no global instance exists.
  return RIRAGlobals::GetPtr<KXLightEnvironment>();
}

}  // namespace

int KXLightEnvironment::_setGroupIntensity(lua_State* L) {
  RIRALuaState state(L);
  if (KXLightEnvironment* self = Environment()) {
    // A missing name reads as the empty string and a missing value as 1.
    self->SetGroupIntensity(USHashedString(state.GetValue<const char*>(1, "")), state.GetValue<float>(2, 1.0f));
  }
  return 0;
}

int KXLightEnvironment::_seekGroupIntensity(lua_State* L) {
  RIRALuaState state(L);
  if (KXLightEnvironment* self = Environment()) {
    self->SeekGroupIntensity(USHashedString(state.GetValue<const char*>(1, "")), state.GetValue<float>(2, 1.0f),
                             state.GetValue<float>(3, 1.0f));
  }
  return 0;
}

int KXLightEnvironment::_clearGroupIntensities(lua_State*) {
  // Dropping the entries leaves each probe at the last value offered; a later seek on such a group
  // jumps at once, as for any unknown group.
  if (KXLightEnvironment* self = Environment()) self->mGroups.clear();
  return 0;
}

int KXLightEnvironment::_getShadowSample(lua_State* L) {
  RIRALuaState state(L);
  KXLightEnvironment* self = Environment();
  USVec3D point;
  // Arguments are layer name, x and y; the point lies at z 0.
  point.Init(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), 0.0f);
  KXLightAttributeSet sample;
  // Nothing comes back without an instance or while lighting is off.
  if (!self || !self->Sample(USHashedString(state.GetValue<const char*>(1, "")), point, sample)) return 0;
  const float* color = sample.mValues[KXLightProbe::VAT_SHADOW_COLOR];
  const float* size = sample.mValues[KXLightProbe::VAT_SHADOW_BLOBSIZE_YSCALE];
  // Six values: the shadow colour's four components, then the first two of the blob-size
  // attribute.
  for (float value : {color[0], color[1], color[2], color[3], size[0], size[1]}) state.Push(value);
  return 6;
}

int KXLightEnvironment::_clearLightProbes(lua_State*) {
  if (KXLightEnvironment* self = Environment()) self->ClearLightProbes();
  return 0;
}

int KXLightEnvironment::_enableLighting(lua_State* L) {
  RIRALuaState state(L);
  if (KXLightEnvironment* self = Environment()) self->EnableLighting(state.GetValue<bool>(1, true));
  return 0;
}

// Names and current intensities, in ascending order of the name's hash.
int KXLightEnvironment::_debugGetGroupIntensities(lua_State* L) {
  RIRALuaState state(L);
  KXLightEnvironment* self = Environment();
  if (!self) return 0;
  // Makes stack room for a name and a value per group; no groups return no values.
  lua_checkstack(L, static_cast<int>(2 * self->mGroups.size()));
  for (const auto& entry : self->mGroups) {
    state.Push(entry.second.mName.GetText());
    state.Push(entry.second.mCurrent);
  }
  return static_cast<int>(2 * self->mGroups.size());
}
