#ifndef RIRAPATHTERRAINDECK_H
#define RIRAPATHTERRAINDECK_H

#include "RIRALuaClass.h"
#include "USLeanArray.h"

#include <cstdint>

// Per tile value (counted from 1): a mask of the terrains it belongs to and
// a vector of terrain figures that path finders turn into step costs.
class RIRAPathTerrainDeck : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAPathTerrainDeck)

 public:
  static constexpr uint32_t ALL_TERRAINS = 0xffffffff;

  RIRAPathTerrainDeck();

  void Reserve(uint32_t deckSize, uint32_t vectorSize);
  // A value outside the deck, 0 included, belongs to every terrain.
  uint32_t GetMask(uint32_t index) const;
  // Null for a value outside the deck: its vector counts as all zeros.
  const float* GetTerrainVector(uint32_t index) const;
  uint32_t GetVectorSize() const { return mVectorSize; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  bool IsValidIndex(uint32_t index) const { return index >= 1 && index <= mDeckSize; }

  static int _getMask(lua_State* L);
  static int _getTerrainVec(lua_State* L);
  static int _reserve(lua_State* L);
  static int _setMask(lua_State* L);
  static int _setTerrainVec(lua_State* L);

  USLeanArray<uint32_t> mMasks;
  USLeanArray<float> mVectors;
  uint32_t mDeckSize = 0;
  uint32_t mVectorSize = 0;
};

#endif
