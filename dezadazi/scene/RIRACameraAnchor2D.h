#ifndef RIRACAMERAANCHOR2D_H
#define RIRACAMERAANCHOR2D_H

#include "RIRANode.h"
#include "USMetaVec3D.h"
#include "USRect.h"

// A rectangle that a camera fitter keeps in view, placed at the world
// location of the transform linked into INHERIT_LOC.
class RIRACameraAnchor2D : public virtual RIRANode {
  RIRA_LUA_FACTORY(RIRACameraAnchor2D)

 public:
  enum : uint32_t { INHERIT_LOC, TOTAL_ATTRS };

  static uint32_t AttrID(uint32_t index) { return RIRAAttrClass<RIRACameraAnchor2D>::Pack(index); }

  RIRACameraAnchor2D();

  // The rectangle at the anchor's location, ordered.
  USRect GetRect() const;
  void SetRect(const USRect& rect) { mRect = rect; }

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;
  void OnDepNodeUpdate() override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _setParent(lua_State* L);
  static int _setRect(lua_State* L);

  USRect mRect = {0.0f, 0.0f, 0.0f, 0.0f};
  USVec3D mLoc = {0.0f, 0.0f, 0.0f};
};

#endif
