#ifndef RIRATRANSFORMBASE_H
#define RIRATRANSFORMBASE_H

#include "RIRANode.h"
#include "USAffine3D.h"
#include "USRectFrame.h"

// What every placed object exposes: its model-to-world matrix and the
// inverse, and world values read from them as read-only attributes. The
// world Z rotation reads atan2(x axis x, x axis y), so an unparented
// transform turned by r degrees reports 90 - r: scripts rely on that form.
// TRANSFORM_TRAIT delivers a const USAffine3D* to the local-to-world matrix.
// Query frames read the two matrices of the transform that owns them.
class RIRATransformBase : public virtual RIRANode, public USFrameOwner {
 public:
  enum : uint32_t {
    ATTR_WORLD_X_LOC,
    ATTR_WORLD_Y_LOC,
    ATTR_WORLD_Z_LOC,
    ATTR_WORLD_Z_ROT,
    ATTR_WORLD_X_SCL,
    ATTR_WORLD_Y_SCL,
    ATTR_WORLD_Z_SCL,
    TRANSFORM_TRAIT,
    OFFSET_TRANSFORM_TRAIT,
    TOTAL_ATTRS,
  };

  static uint32_t AttrID(uint32_t index) { return RIRAAttrClass<RIRATransformBase>::Pack(index); }

  RIRATransformBase();

  const USAffine3D& GetLocalToWorldMtx() const final { return mLocalToWorldMtx; }
  const USAffine3D& GetWorldToLocalMtx() const final;
  float GetWorldRot() const;
  USVec3D GetWorldScl() const;

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  void SetMatrices(const USAffine3D& localToWorld);

 private:
  static int _getWorldDir(lua_State* L);
  static int _getWorldLoc(lua_State* L);
  static int _getWorldRot(lua_State* L);
  static int _getWorldScl(lua_State* L);

  USAffine3D mLocalToWorldMtx;
  // Inverted when first asked for: most nodes move every frame and few are
  // ever asked where a world point falls in them.
  mutable USAffine3D mWorldToLocalMtx;
  mutable bool mWorldToLocalStale = false;
};

#endif
