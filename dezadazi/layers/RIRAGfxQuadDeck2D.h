#ifndef RIRAGFXQUADDECK2D_H
#define RIRAGFXQUADDECK2D_H

#include "RIRADeck.h"
#include "RIRAQuadBrush.h"
#include "USLeanArray.h"
#include "USQuad.h"

#include <cstdint>

class RIRAGfxDevice;
class USAffine3D;

// What every deck that draws through quad brushes shares: the device set-up,
// quads from Lua arguments, and the transforms scripts hand over.
namespace RIRAQuadDeck {

USBox ZeroBox();
USBox FlatBox(const USRect& rect);
// (xMin, yMin, xMax, yMax) as a quad from (xMin, yMax) round to (xMin, yMin).
USQuad RectQuad(float xMin, float yMin, float xMax, float yMax);
USQuad ReadQuad(RIRALuaState& state, int index);
USQuad ReadRectQuad(RIRALuaState& state, int index);
// Vertices go out transformed on the CPU, world to projection, and UVs too
// when their matrix is not the identity.
RIRAGfxDevice& PrepareDevice();
// The matrix of the transform at the index after it has caught up with its
// attributes; null when the argument is no transform.
const USAffine3D* ForcedMtx(RIRALuaState& state, int index);
// The 1-based slot number at the index as a position below the count; false
// after logging the index error.
bool CheckedSlot(RIRALuaState& state, int index, uint32_t count, uint32_t& position);

// What a setter reads after the object (and the slot, for a deck of several):
// eight numbers for the corners, or four for a rect.
struct QuadArgs {
  const char* params;
  const char* slotParams;
  USQuad (*read)(RIRALuaState& state, int index);
};
extern const QuadArgs kCornerArgs;
extern const QuadArgs kRectArgs;

template <typename T>
T* CheckedSelf(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<T>(1, true);
}

// The Lua bindings the quad decks share, one per kind of call.

template <typename T, const QuadArgs& kArgs, void (T::*kSet)(const USQuad&)>
int SetFromLua(lua_State* L) {
  RIRALuaState state(L);
  if (T* self = CheckedSelf<T>(state, kArgs.params)) (self->*kSet)(kArgs.read(state, 2));
  return 0;
}

template <typename T, const QuadArgs& kArgs, uint32_t (T::*kCount)() const, void (T::*kSet)(uint32_t, const USQuad&)>
int SetSlotFromLua(lua_State* L) {
  RIRALuaState state(L);
  T* self = CheckedSelf<T>(state, kArgs.slotParams);
  uint32_t position;
  if (self && CheckedSlot(state, 2, (self->*kCount)(), position)) (self->*kSet)(position, kArgs.read(state, 3));
  return 0;
}

template <typename T, void (T::*kApply)(const USAffine3D&)>
int TransformFromLua(lua_State* L) {
  RIRALuaState state(L);
  T* self = CheckedSelf<T>(state, "UU");
  const USAffine3D* mtx = self ? ForcedMtx(state, 2) : nullptr;
  if (mtx) (self->*kApply)(*mtx);
  return 0;
}

template <typename T, void (T::*kReserve)(uint32_t)>
int ReserveFromLua(lua_State* L) {
  RIRALuaState state(L);
  if (T* self = CheckedSelf<T>(state, "UN")) (self->*kReserve)(state.GetValue<uint32_t>(2, 0));
  return 0;
}

}  // namespace RIRAQuadDeck

// Textured 2D quads, the sprites: one quad for every index, an array of quads
// chosen by index, or sprites made of several quads put together from arrays
// of geometry, UVs, pairs and lists.

class RIRAGfxQuad2D : public RIRADeck {
  RIRA_LUA_FACTORY(RIRAGfxQuad2D)

 public:
  RIRAGfxQuad2D();

  USBox ComputeMaxBounds() override { return GetItemBounds(0); }
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;

  void SetQuad(const USQuad& quad);
  void SetUVQuad(const USQuad& quad);
  void Transform(const USAffine3D& mtx);
  void TransformUV(const USAffine3D& mtx);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  RIRAQuadBrush mQuad;
};

class RIRAGfxQuadDeck2D : public RIRADeck {
  RIRA_LUA_FACTORY(RIRAGfxQuadDeck2D)

 public:
  RIRAGfxQuadDeck2D();

  USBox ComputeMaxBounds() override;
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;

  void Reserve(uint32_t count);
  uint32_t Size() const { return mQuads.Size(); }
  void SetQuad(uint32_t id, const USQuad& quad);
  void SetUVQuad(uint32_t id, const USQuad& quad);
  void Transform(const USAffine3D& mtx);
  void TransformUV(const USAffine3D& mtx);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getRect(lua_State* L);
  static int _getUVQuad(lua_State* L);

  USLeanArray<RIRAQuadBrush> mQuads;
};

class RIRAGfxQuadListDeck2D : public RIRADeck {
  RIRA_LUA_FACTORY(RIRAGfxQuadListDeck2D)

 public:
  struct Pair {
    uint32_t mUVQuadID;
    uint32_t mQuadID;
  };
  struct SpriteList {
    uint32_t mBasePair;
    uint32_t mTotalPairs;
  };

  RIRAGfxQuadListDeck2D();

  USBox ComputeMaxBounds() override;
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;
  bool Inside(uint32_t indexWord, RIRADeckRemapper* remapper, const USVec3D& point) override;

  void ReserveLists(uint32_t count);
  void ReservePairs(uint32_t count);
  void ReserveQuads(uint32_t count);
  void ReserveUVQuads(uint32_t count);
  void SetList(uint32_t id, uint32_t basePair, uint32_t totalPairs);
  void SetPair(uint32_t id, uint32_t uvQuadID, uint32_t quadID);
  void SetQuad(uint32_t id, const USQuad& quad);
  void SetUVQuad(uint32_t id, const USQuad& quad);
  void SetRect(uint32_t id, const USRect& rect);
  void SetUVRect(uint32_t id, const USRect& rect);
  uint32_t QuadCount() const { return mQuads.Size(); }
  uint32_t UVQuadCount() const { return mUVQuads.Size(); }
  void Transform(const USAffine3D& mtx);
  void TransformUV(const USAffine3D& mtx);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  // The pair of the list's k-th position, or null when it points beyond an
  // array that has since shrunk.
  const Pair* GetPair(uint32_t position) const;
  const SpriteList* GetList(uint32_t index) const;

  static int _setList(lua_State* L);
  static int _setPair(lua_State* L);

  USLeanArray<USQuad> mUVQuads;
  USLeanArray<USQuad> mQuads;
  USLeanArray<Pair> mPairs;
  USLeanArray<SpriteList> mSprites;
};

#endif
