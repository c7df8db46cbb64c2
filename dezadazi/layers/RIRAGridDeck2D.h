#ifndef RIRAGRIDDECK2D_H
#define RIRAGRIDDECK2D_H

#include "RIRADeck.h"
#include "USLeanArray.h"

#include <cstdint>

class RIRAGrid;

// Items that are blocks of a grid's cells, each cell drawn through another
// deck, so that a prop places a whole block of tiles as one item. Blocks
// that reach past the grid's edges repeat its tiles.
class RIRAGridDeck2D : public RIRADeck {
  RIRA_LUA_FACTORY(RIRAGridDeck2D)

 public:
  // First and last cells, both included, counted from 0.
  struct Brush {
    int32_t mXMin;
    int32_t mYMin;
    int32_t mXMax;
    int32_t mYMax;
    float mXOff;
    float mYOff;
  };

  RIRAGridDeck2D();
  ~RIRAGridDeck2D() override;

  USBox ComputeMaxBounds() override;
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;
  void GetGfxState(RIRADeckGfxState& state) override;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  const Brush* GetBrush(uint32_t index) const;

  static int _reserveBrushes(lua_State* L);
  static int _setBrush(lua_State* L);
  static int _setDeck(lua_State* L);
  static int _setGrid(lua_State* L);
  static int _setRemapper(lua_State* L);

  USLeanArray<Brush> mBrushes;
  RIRALuaSharedPtr<RIRAGrid> mGrid;
  RIRALuaSharedPtr<RIRADeck> mDeck;
  RIRALuaSharedPtr<RIRADeckRemapper> mRemapper;
};

#endif
