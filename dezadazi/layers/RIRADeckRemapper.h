#ifndef RIRADECKREMAPPER_H
#define RIRADECKREMAPPER_H

#include "RIRANode.h"
#include "USLeanArray.h"

#include <cstdint>

// Rewrites index words through a table, so that one change (or an animation
// curve on an entry, which is an attribute) swaps the item of every prop and
// cell that shows it.
class RIRADeckRemapper : public RIRANode {
  RIRA_LUA_FACTORY(RIRADeckRemapper)

 public:
  RIRADeckRemapper();

  void Reserve(uint32_t count);
  void SetBase(uint32_t base) { mBase = base; }
  void SetRemap(uint32_t position, uint32_t remap);
  uint32_t Remap(uint32_t indexWord) const;

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _reserve(lua_State* L);
  static int _setBase(lua_State* L);
  static int _setRemap(lua_State* L);

  uint32_t mBase = 0;
  USLeanArray<uint32_t> mRemap;
};

#endif
