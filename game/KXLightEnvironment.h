#ifndef KXLIGHTENVIRONMENT_H
#define KXLIGHTENVIRONMENT_H

#include "RIRALuaClass.h"
#include "USHashedString.h"

#include <vector>

class KXLightProbe;

// The named light layers and the probes registered in them.
class KXLightEnvironment : public RIRAGlobalClass<KXLightEnvironment, RIRALuaObject> {
  RIRA_LUA_SINGLETON(KXLightEnvironment)

 public:
  KXLightEnvironment();
  ~KXLightEnvironment() override;

  void AddLayer(const USHashedString& name);
  // False, with a message, for a layer that does not exist.
  bool AddProbe(const USHashedString& layer, KXLightProbe* probe, bool flag);
  void RemoveProbe(KXLightProbe* probe);
  void UpdateProbes(float step);
  void SetGroupIntensity(const USHashedString& group, float value);

 private:
  struct Layer {
    USHashedString mName;
    std::vector<KXLightProbe*> mProbes;
  };

  Layer* FindLayer(const USHashedString& name);

  std::vector<Layer> mLayers;
};

#endif
