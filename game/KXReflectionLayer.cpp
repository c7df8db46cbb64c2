/*
 * Implements a layer whose Draw first redraws the reflectable props of each live source layer and
 * then draws its own props normally. DrawReflectionOf makes this layer the source's owner for the
 * duration and borrows the source's partition; it sets mReflecting so that the overridden
 * DrawProps keeps only props with FLAGS_REFLECTABLE and marks each with FLAGS_REFLECTION while it
 * draws. Sources are weak references held in slots sized by ReserveSourceLayers, and the Lua
 * bindings reserve and fill those slots, indexing them from 1.
 */
#include "KXReflectionLayer.h"

#include "RIRALuaState.h"
#include "RIRAPartition.h"
#include "RIRAPartitionResultBuffer.h"

KXReflectionLayer::KXReflectionLayer() {
  RTTI_BEGIN(KXReflectionLayer)
    RTTI_EXTEND(RIRALayer)
  RTTI_END
}

KXReflectionLayer::~KXReflectionLayer() {
  mSourceLayers.Clear();
}

bool KXReflectionLayer::ReserveSourceLayers(uint32_t count) {
  return mSourceLayers.Init(count);
}

void KXReflectionLayer::SetSourceLayer(uint32_t index, RIRALayer* layer) {
  if (index < mSourceLayers.Size()) mSourceLayers[index].Set(layer);
}

RIRALayer* KXReflectionLayer::GetSourceLayer(uint32_t index) const {
  return index < mSourceLayers.Size() ? mSourceLayers[index].Get() : nullptr;
}

void KXReflectionLayer::Draw(int32_t subPrimID) {
  // Weak references clear themselves when their layer has gone.
  for (uint32_t i = 0; i < mSourceLayers.Size(); ++i) {
    if (RIRALayer* source = mSourceLayers[i].Get()) {
      // Skipping a source that is this layer or one of its owners stops SetOwner(this) from
      // forming an ownership cycle.
      if (!IsOwnerOrSelf(*source)) DrawReflectionOf(*source);
    }
  }
  // Makes sure the draw of this layer's own props goes through the base DrawProps, not the
  // reflection filter.
  mReflecting = false;
  RIRALayer::Draw(subPrimID);
}

// The source's props see this layer as their layer's owner, for the scissor
// rectangle they inherit, and are gathered from the source's partition.
void KXReflectionLayer::DrawReflectionOf(RIRALayer& source) {
  RIRAProp* sourceOwner = source.GetOwner();
  source.SetOwner(this);
  RIRAPartition* own = GetPartition();
  RIRAPartition* theirs = source.GetPartition();
  // When both layers use the same partition, the swap and the swap back are skipped.
  bool swapped = theirs != own;
  // Held across the swap: this layer may be the only holder of its partition.
  if (own) own->Retain();
  if (swapped) SetPartition(theirs);
  mReflecting = true;
  RIRALayer::Draw(-1);
  mReflecting = false;
  if (swapped) SetPartition(own);
  if (own) own->Release();
  // The source's owner is put back last, after the partition, undoing the setup in reverse order.
  source.SetOwner(sourceOwner);
}

bool KXReflectionLayer::IsOwnerOrSelf(const RIRALayer& source) {
  for (RIRAProp* prop = this; prop; prop = prop->GetOwner()) {
    if (prop == static_cast<const RIRAProp*>(&source)) return true;
  }
  return false;
}

void KXReflectionLayer::DrawProps(RIRAPartitionResultBuffer& buffer, uint32_t count) {
  if (!mReflecting) {
    RIRALayer::DrawProps(buffer, count);
    return;
  }
  const RIRAPartitionResult* results = buffer.GetSortedResults();
  for (uint32_t i = 0; i < count; ++i) {
    RIRAProp& prop = *results[i].mProp;
    uint32_t flags = prop.GetFlags();
    if (!(flags & FLAGS_REFLECTABLE)) continue;
    prop.SetFlags(flags | FLAGS_REFLECTION);
    prop.Draw(results[i].mSubPrimID);
    // Restoring the saved flags leaves the prop unmarked for its normal draw in its own layer.
    prop.SetFlags(flags);
  }
}

void KXReflectionLayer::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALayer::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserveSourceLayers", _reserveSourceLayers},
    {"setSourceLayer", _setSourceLayer},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

KXReflectionLayer* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<KXReflectionLayer>(1, true);
}

}  // namespace

int KXReflectionLayer::_reserveSourceLayers(lua_State* L) {
  RIRALuaState state(L);
  // A missing count is passed on as 0.
  if (KXReflectionLayer* self = Self(state, "UN")) self->ReserveSourceLayers(state.GetValue<uint32_t>(2, 0));
  return 0;
}

// Indices from 1, checked before they narrow so that none wraps onto a slot.
int KXReflectionLayer::_setSourceLayer(lua_State* L) {
  RIRALuaState state(L);
  KXReflectionLayer* self = Self(state, "UNU");
  // With no self the index stays 0.0, so the first comparison below fails and self is never
  // dereferenced; e.g. index 2.0 with three slots passes and sets slot 1.
  double index = self ? state.GetValue<double>(2, 0.0) : 0.0;
  if (index >= 1.0 && index < self->GetSourceLayerCount() + 1.0) {
    self->SetSourceLayer(static_cast<uint32_t>(index) - 1, state.GetLuaObject<RIRALayer>(3, false));
  }
  return 0;
}
