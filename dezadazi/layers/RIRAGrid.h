#ifndef RIRAGRID_H
#define RIRAGRID_H

#include "RIRAGridSpace.h"
#include "USLeanArray.h"

#include <cstdint>

class USStream;

// A tile map: one 32-bit word per cell, laid out like a deck's index word
// (the value in the low 28 bits, counted from 1, then the flip and hide
// flags). Props draw it through their deck; path finders read it as terrain.
class RIRAGrid : public RIRAGridSpace {
  RIRA_LUA_FACTORY(RIRAGrid)

 public:
  static constexpr uint32_t VALUE_MASK = 0x0fffffff;
  static constexpr uint32_t FLAGS_MASK = 0xf0000000;

  RIRAGrid();

  // Every resize starts from empty cells.
  void OnResize() override;

  uint32_t GetTile(int32_t x, int32_t y) const;
  void SetTile(uint32_t address, uint32_t word);
  void SetTile(int32_t x, int32_t y, uint32_t word, bool keepFlags);
  uint32_t GetTileCount() const { return mTiles.Size(); }
  // The tile array as little-endian words, in address order; the byte count moved.
  uint32_t StreamTilesIn(USStream* stream);
  uint32_t StreamTilesOut(USStream* stream);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;
  void SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) override;
  void SerializeOut(RIRALuaState& state, RIRASerializer& serializer) override;

 private:
  void ClearTiles();
  void RefuseTiles();
  // The cell's word, or null outside the grid.
  uint32_t* FindTile(int32_t x, int32_t y);
  // The cell a Lua method names by its 1-based coordinates at arguments 2 and 3.
  uint32_t* FindLuaTile(RIRALuaState& state);

  static int _clearTileFlags(lua_State* L);
  static int _getTile(lua_State* L);
  static int _getTileFlags(lua_State* L);
  static int _setRow(lua_State* L);
  static int _setTile(lua_State* L);
  static int _setTileFlags(lua_State* L);
  static int _setTileValue(lua_State* L);
  static int _streamTilesIn(lua_State* L);
  static int _streamTilesOut(lua_State* L);
  static int _toggleTileFlags(lua_State* L);

  USLeanArray<uint32_t> mTiles;
};

#endif
