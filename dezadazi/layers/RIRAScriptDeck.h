#ifndef RIRASCRIPTDECK_H
#define RIRASCRIPTDECK_H

#include "RIRADeck.h"
#include "USRect.h"

#include <cstdint>

// A deck whose drawing Lua functions supply: a draw callback per item, and
// optional callbacks for an item's rectangle and the whole deck's; without
// them a fixed rectangle serves both.
class RIRAScriptDeck : public RIRADeck {
  RIRA_LUA_FACTORY(RIRAScriptDeck)

 public:
  RIRAScriptDeck();

  USBox ComputeMaxBounds() override;
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  // The callback's four numbers as an ordered box; the zero box when it fails.
  USBox FixedRectBounds() const;
  USBox CallRectCallback(const RIRALuaLocalRef& callback, int nargs, uint32_t index);

  static int _setDrawCallback(lua_State* L);
  static int _setRect(lua_State* L);
  static int _setRectCallback(lua_State* L);
  static int _setTotalRectCallback(lua_State* L);

  USRect mRect = {0.0f, 0.0f, 0.0f, 0.0f};
  RIRALuaLocalRef mOnDraw;
  RIRALuaLocalRef mOnRect;
  RIRALuaLocalRef mOnTotalRect;
};

#endif
