#include "KXLightEnvironment.h"

#include "KXLightProbe.h"
#include "zl_util.h"

#include <algorithm>

KXLightEnvironment::KXLightEnvironment() {
  RTTI_BEGIN(KXLightEnvironment)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

KXLightEnvironment::~KXLightEnvironment() = default;

void KXLightEnvironment::AddLayer(const USHashedString& name) {
  if (!FindLayer(name)) mLayers.push_back(Layer{name, {}});
}

bool KXLightEnvironment::AddProbe(const USHashedString& layer, KXLightProbe* probe, bool) {
  Layer* found = FindLayer(layer);
  if (!found) {
    zl_printf("[ERROR] Unable to add light-probe to non-existing layer: %s\n", layer.GetText());
    return false;
  }
  found->mProbes.push_back(probe);
  return true;
}

void KXLightEnvironment::RemoveProbe(KXLightProbe* probe) {
  for (Layer& layer : mLayers) {
    auto& probes = layer.mProbes;
    probes.erase(std::remove(probes.begin(), probes.end(), probe), probes.end());
  }
}

void KXLightEnvironment::UpdateProbes(float step) {
  for (Layer& layer : mLayers) {
    for (KXLightProbe* probe : layer.mProbes) probe->Update(step);
  }
}

void KXLightEnvironment::SetGroupIntensity(const USHashedString& group, float value) {
  for (Layer& layer : mLayers) {
    for (KXLightProbe* probe : layer.mProbes) probe->SetGroupIntensity(group, value);
  }
}

KXLightEnvironment::Layer* KXLightEnvironment::FindLayer(const USHashedString& name) {
  for (Layer& layer : mLayers) {
    if (layer.mName == name) return &layer;
  }
  return nullptr;
}

bool KXLightEnvironment::Sample(const USHashedString& layer, const USVec3D& point, KXLightAttributeSet& out) {
  Layer* found = FindLayer(layer);
  if (!found) return false;
  KXLightAttributeSet sum;
  sum.Clear();
  float total = 0.0f;
  for (KXLightProbe* probe : found->mProbes) {
    float weight = probe->GetWeight(point);
    if (weight <= 0.0f) continue;
    sum.AddWeighted(probe->GetCurrentSet(), weight);
    total += weight;
  }
  if (total <= 0.0f) return false;
  out.Clear();
  out.AddWeighted(sum, 1.0f / total);
  return true;
}
