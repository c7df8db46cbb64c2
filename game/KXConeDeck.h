#ifndef KXCONEDECK_H
#define KXCONEDECK_H

#include "RIRADeck.h"
#include "RIRALuaSharedPtr.h"
#include "USAffine3D.h"
#include "USMetaVec3D.h"

#include <cstdint>

class RIRAIndexBuffer;
class RIRATransform;
class RIRAVertexBuffer;

// A tube of rings of sides from one transform's point to another's, or along
// the first transform's z axis for a set length when there is no second.
// The mesh is built once per tesselation; only its matrix changes per draw.
class KXConeDeck : public RIRADeck {
  RIRA_LUA_FACTORY(KXConeDeck)

 public:
  struct End {
    RIRALuaSharedPtr<RIRATransform> mTransform;
    USVec3D mOffset{0.0f, 0.0f, 0.0f};
  };

  KXConeDeck();
  ~KXConeDeck() override;

  USBox ComputeMaxBounds() override;
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;

  void SetTesselation(uint32_t sides, uint32_t rings);
  USAffine3D ComputeConeTransform() const;
  void BuildConeMesh();
  RIRAVertexBuffer* GetVertexBuffer() const { return mVertexBuffer; }
  RIRAIndexBuffer* GetIndexBuffer() const { return mIndexBuffer; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void DestroyBuffers();
  End& GetEnd(bool first) { return first ? mFirst : mSecond; }

  static int _setTransform(lua_State* L);
  static int _setOffset(lua_State* L);
  static int _setLength(lua_State* L);
  static int _setRadius(lua_State* L);
  static int _setTesselation(lua_State* L);

  End mFirst;
  End mSecond;
  float mLength = 10.0f;
  float mRadius = 1.0f;
  uint32_t mSides = 10;
  uint32_t mRings = 3;
  RIRAVertexBuffer* mVertexBuffer = nullptr;
  RIRAIndexBuffer* mIndexBuffer = nullptr;
};

#endif
