#ifndef RIRABOUNDSDECK_H
#define RIRABOUNDSDECK_H

#include "RIRADeck.h"
#include "USLeanArray.h"

// Item bounds that another deck reports in place of its own: each item names
// a box of the table.
class RIRABoundsDeck : public RIRADeck {
  RIRA_LUA_FACTORY(RIRABoundsDeck)

 public:
  RIRABoundsDeck();

  USBox ComputeMaxBounds() override;
  // The zero box while either table is empty.
  USBox GetItemBounds(uint32_t index) override;

  void ReserveBounds(uint32_t count);
  void ReserveIndices(uint32_t count);
  void SetBounds(uint32_t position, USBox box);
  void SetIndex(uint32_t position, uint32_t boxIndex);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _reserveBounds(lua_State* L);
  static int _reserveIndices(lua_State* L);
  static int _setBounds(lua_State* L);
  static int _setIndex(lua_State* L);

  USLeanArray<USBox> mBoundsArray;
  USLeanArray<uint32_t> mIndexMap;
};

#endif
