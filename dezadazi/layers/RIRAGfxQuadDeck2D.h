#ifndef RIRAGFXQUADDECK2D_H
#define RIRAGFXQUADDECK2D_H

#include "RIRADeck.h"
#include "RIRAQuadBrush.h"
#include "USLeanArray.h"
#include "USQuad.h"

#include <cstdint>

class USAffine3D;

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

  void Transform(const USAffine3D& mtx);
  void TransformUV(const USAffine3D& mtx);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _setQuad(lua_State* L);
  static int _setRect(lua_State* L);
  static int _setUVQuad(lua_State* L);
  static int _setUVRect(lua_State* L);
  static int _transform(lua_State* L);
  static int _transformUV(lua_State* L);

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
  void Transform(const USAffine3D& mtx);
  void TransformUV(const USAffine3D& mtx);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  RIRAQuadBrush* CheckedQuad(RIRALuaState& state, int index);

  static int _getRect(lua_State* L);
  static int _getUVQuad(lua_State* L);
  static int _reserve(lua_State* L);
  static int _setQuad(lua_State* L);
  static int _setRect(lua_State* L);
  static int _setUVQuad(lua_State* L);
  static int _setUVRect(lua_State* L);
  static int _transform(lua_State* L);
  static int _transformUV(lua_State* L);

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
  void Transform(const USAffine3D& mtx);
  void TransformUV(const USAffine3D& mtx);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  // The pair of the list's k-th position, or null when it points beyond an
  // array that has since shrunk.
  const Pair* GetPair(uint32_t position) const;
  const SpriteList* GetList(uint32_t index) const;

  static int _reserveLists(lua_State* L);
  static int _reservePairs(lua_State* L);
  static int _reserveQuads(lua_State* L);
  static int _reserveUVQuads(lua_State* L);
  static int _setList(lua_State* L);
  static int _setPair(lua_State* L);
  static int _setQuad(lua_State* L);
  static int _setRect(lua_State* L);
  static int _setUVQuad(lua_State* L);
  static int _setUVRect(lua_State* L);
  static int _transform(lua_State* L);
  static int _transformUV(lua_State* L);

  USLeanArray<USQuad> mUVQuads;
  USLeanArray<USQuad> mQuads;
  USLeanArray<Pair> mPairs;
  USLeanArray<SpriteList> mSprites;
};

#endif
