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
