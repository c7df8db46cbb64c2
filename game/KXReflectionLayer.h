#ifndef KXREFLECTIONLAYER_H
#define KXREFLECTIONLAYER_H

#include "RIRALayer.h"
#include "USLeanArray.h"

#include <cstdint>

// A layer that, before its own props, redraws the reflectable props of its
// source layers through its own viewport and camera, each flagged as drawn
// as a reflection so that it can mirror itself.
class KXReflectionLayer : public RIRALayer {
  RIRA_LUA_FACTORY(KXReflectionLayer)

 public:
  KXReflectionLayer();
  ~KXReflectionLayer() override;

  void Draw(int32_t subPrimID) override;
  void DrawProps(RIRAPartitionResultBuffer& buffer, uint32_t count) override;

  // False, leaving no slots, when the slots cannot be made.
  bool ReserveSourceLayers(uint32_t count);
  // Index from 0; one outside the slots changes nothing.
  void SetSourceLayer(uint32_t index, RIRALayer* layer);
  uint32_t GetSourceLayerCount() const { return mSourceLayers.Size(); }
  RIRALayer* GetSourceLayer(uint32_t index) const;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void DrawReflectionOf(RIRALayer& source);
  // A source up this layer's owner chain (or this layer) would become its own owner.
  bool IsOwnerOrSelf(const RIRALayer& source);

  static int _reserveSourceLayers(lua_State* L);
  static int _setSourceLayer(lua_State* L);

  USLeanArray<RIRAWeakPtr<RIRALayer>> mSourceLayers;
  bool mReflecting = false;
};

#endif
