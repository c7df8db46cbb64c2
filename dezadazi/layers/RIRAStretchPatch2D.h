#ifndef RIRASTRETCHPATCH2D_H
#define RIRASTRETCHPATCH2D_H

#include "RIRADeck.h"
#include "RIRAQuadBrush.h"
#include "USLeanArray.h"
#include "USRect.h"

#include <cstdint>

// A panel cut into rows and columns, some of which stretch while the others
// keep their size when the prop is scaled: the world transform's scale is
// taken out and spent on the stretching rows and columns alone.
class RIRAStretchPatch2D : public RIRADeck {
  RIRA_LUA_FACTORY(RIRAStretchPatch2D)

 public:
  // A row's or column's share of the rect at scale 1.
  struct Span {
    float mPercent = 0.0f;
    bool mCanStretch = false;
  };

  RIRAStretchPatch2D();

  USBox ComputeMaxBounds() override { return GetItemBounds(0); }
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;

  void UpdateParams();
  void DrawStretch(uint32_t index, float xStretch, float yStretch);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _reserveColumns(lua_State* L);
  static int _reserveRows(lua_State* L);
  static int _reserveUVRects(lua_State* L);
  static int _setColumn(lua_State* L);
  static int _setRect(lua_State* L);
  static int _setRow(lua_State* L);
  static int _setUVRect(lua_State* L);

  USLeanArray<Span> mRows;
  USLeanArray<Span> mCols;
  USRect mRect = {0.0f, 0.0f, 0.0f, 0.0f};
  USLeanArray<USRect> mUVRects;
  float mXFix = 0.0f;
  float mXFlex = 0.0f;
  float mYFix = 0.0f;
  float mYFlex = 0.0f;
  bool mNeedsUpdate = true;
};

#endif
