#ifndef RIRACAMERA_H
#define RIRACAMERA_H

#include "RIRATransform.h"
#include "USMatrix4x4.h"

class RIRAViewport;

// A transform that looks at the scene: its world-to-local matrix is the
// view, and with a viewport it gives a perspective or orthographic
// projection. Its horizontal field of view is an attribute, so it eases.
class RIRACamera : public virtual RIRATransform {
  RIRA_LUA_FACTORY(RIRACamera)

 public:
  enum : uint32_t { ATTR_FOV = 21 };

  static uint32_t AttrID(uint32_t index) { return RIRAAttrClass<RIRACamera>::Pack(index); }

  RIRACamera();

  float GetFieldOfView() const { return mFieldOfView; }
  float GetNearPlane() const { return mNearPlane; }
  float GetFarPlane() const { return mFarPlane; }
  bool IsOrtho() const { return mOrtho; }
  // The distance at which the field of view spans the width.
  float GetFocalLength(float width) const;

  USMatrix4x4 GetViewMtx() const;
  USMatrix4x4 GetBillboardMtx() const;
  USMatrix4x4 GetProjMtx(const RIRAViewport& viewport) const;
  USMatrix4x4 GetInvProjMtx(const RIRAViewport& viewport) const;

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getFarPlane(lua_State* L);
  static int _getFieldOfView(lua_State* L);
  static int _getFocalLength(lua_State* L);
  static int _getNearPlane(lua_State* L);
  static int _setFarPlane(lua_State* L);
  static int _setFieldOfView(lua_State* L);
  static int _setNearPlane(lua_State* L);
  static int _setOrtho(lua_State* L);

  float mFieldOfView = 60.0f;
  float mNearPlane = 1.0f;
  float mFarPlane = 10000.0f;
  bool mOrtho = false;
};

#endif
