#ifndef RIRASURFACEDECK2D_H
#define RIRASURFACEDECK2D_H

#include "RIRADeck.h"
#include "USLeanArray.h"
#include "USMetaVec2D.h"
#include "USRect.h"

#include <cstdint>

// Per item a list of 2D line segments, the surfaces, with their bounds. It
// draws nothing: its content mask shows its props to debug drawing and
// surface queries rather than to ordinary drawing.
class RIRASurfaceDeck2D : public virtual RIRADeck {
  RIRA_LUA_FACTORY(RIRASurfaceDeck2D)

 public:
  struct Edge {
    USVec2D mV0;
    USVec2D mV1;
  };
  struct SurfaceList {
    USLeanArray<Edge> mSurfaces;
    // Until the first surface is set, an empty rect at the origin.
    USRect mBounds = {0.0f, 0.0f, 0.0f, 0.0f};
  };

  RIRASurfaceDeck2D();

  USBox ComputeMaxBounds() override;
  USBox GetItemBounds(uint32_t index) override;

  void ReserveSurfaceLists(uint32_t count);
  void ReserveSurfaces(uint32_t list, uint32_t count);
  void SetSurface(uint32_t list, uint32_t surface, const Edge& edge);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _reserveSurfaceLists(lua_State* L);
  static int _reserveSurfaces(lua_State* L);
  static int _setSurface(lua_State* L);

  USLeanArray<SurfaceList> mSurfaceLists;
};

#endif
