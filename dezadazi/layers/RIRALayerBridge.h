#ifndef RIRALAYERBRIDGE_H
#define RIRALAYERBRIDGE_H

#include "RIRAObject.h"
#include "RIRATransform.h"

class RIRALayer;

// A transform that follows a source transform seen through one layer into
// another: it depends on all three in the node graph without keeping any alive.
class RIRALayerBridge : public virtual RIRATransform {
  RIRA_LUA_FACTORY(RIRALayerBridge)

 public:
  RIRALayerBridge();

  void Init(RIRATransformBase* sourceTransform, RIRALayer* sourceLayer, RIRALayer* destLayer);
  RIRATransformBase* GetSourceTransform() const { return mSourceTransform.Get(); }
  RIRALayer* GetSourceLayer() const { return mSourceLayer.Get(); }
  RIRALayer* GetDestLayer() const { return mDestLayer.Get(); }

  void OnDepNodeUpdate() override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  template <typename T>
  void SetReference(RIRAWeakPtr<T>& reference, T* object);

  static int _init(lua_State* L);

  RIRAWeakPtr<RIRATransformBase> mSourceTransform;
  RIRAWeakPtr<RIRALayer> mSourceLayer;
  RIRAWeakPtr<RIRALayer> mDestLayer;
};

#endif
