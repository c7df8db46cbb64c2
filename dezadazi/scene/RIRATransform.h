#ifndef RIRATRANSFORM_H
#define RIRATRANSFORM_H

#include "RIRATransformBase.h"
#include "USMetaVec3D.h"

#include <initializer_list>

// A transform built from editable pieces: the pivot is the model point
// placed at the location; scale, then rotation (X, Y, then Z, in degrees),
// then translation, under an optional parent and offset reached through
// links. Saved fields are the 2D ones only: "mPiv.mX", "mPiv.mY", "mLoc.mX",
// "mLoc.mY", "mScale.mX", "mScale.mY" and "mDegrees" (the Z rotation).
class RIRATransform : public virtual RIRATransformBase {
  RIRA_LUA_FACTORY(RIRATransform)

 public:
  enum : uint32_t {
    ATTR_X_PIV,
    ATTR_Y_PIV,
    ATTR_Z_PIV,
    ATTR_X_LOC,
    ATTR_Y_LOC,
    ATTR_Z_LOC,
    ATTR_X_ROT,
    ATTR_Y_ROT,
    ATTR_Z_ROT,
    ATTR_X_SCL,
    ATTR_Y_SCL,
    ATTR_Z_SCL,
    ATTR_ROTATE_QUAT,
    ATTR_TRANSLATE,
    INHERIT_LOC,
    INHERIT_LOCROT,
    INHERIT_TRANSFORM,
    OFFSET_LOC,
    OFFSET_SCL,
    OFFSET_TRANSFORM,
    TOTAL_ATTRS,
  };

  static uint32_t AttrID(uint32_t index) { return RIRAAttrClass<RIRATransform>::Pack(index); }

  RIRATransform();

  const USVec3D& GetLoc() const { return mLoc; }
  const USVec3D& GetPiv() const { return mPiv; }
  const USVec3D& GetRot() const { return mRot; }
  const USVec3D& GetScl() const { return mScale; }
  void SetLoc(float x, float y, float z) { mLoc.Init(x, y, z); }
  void SetPiv(float x, float y, float z) { mPiv.Init(x, y, z); }
  void SetRot(float x, float y, float z) { mRot.Init(x, y, z); }
  void SetScl(float x, float y, float z) { mScale.Init(x, y, z); }
  // A matrix owned elsewhere (a joint of an animated rig), applied after
  // this transform's own; null unlinks it.
  void SetLinkedJointMtx(const USAffine3D* joint) { mJointMtx = joint; }
  const USAffine3D* GetLinkedJointMtx() const { return mJointMtx; }

  // The matrix that turns a model point to face the camera whose billboard
  // matrix is given, about the pivot.
  USAffine3D GetBillboardMtx(const USAffine3D& billboard) const;
  void BuildLocalToWorldMtx();

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;
  void OnDepNodeUpdate() override;

  void SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) override;
  void SerializeOut(RIRALuaState& state, RIRASerializer& serializer) override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void BuildLocalMtx(USAffine3D& mtx);
  void ApplyParent(USAffine3D& mtx);
  void ApplyOffset(USAffine3D& mtx);
  const USAffine3D* PullMatrix(uint32_t index);
  bool ApplyRotateQuat(RIRAAttrOp& op, uint32_t opCode);
  // The float behind attribute index 0 to 11.
  float* FloatAttr(uint32_t index);

  static int AddOrSet(lua_State* L, uint32_t firstAttr, bool add);
  static int GetStored(lua_State* L, uint32_t firstAttr);
  static int MoveOrSeek(lua_State* L, std::initializer_list<uint32_t> firstAttrs, bool seek);
  static int SetShear(lua_State* L, uint32_t first);

  static int _addLoc(lua_State* L);
  static int _addPiv(lua_State* L);
  static int _addRot(lua_State* L);
  static int _addScl(lua_State* L);
  static int _getLoc(lua_State* L);
  static int _getPiv(lua_State* L);
  static int _getRot(lua_State* L);
  static int _getScl(lua_State* L);
  static int _getSize(lua_State* L);
  static int _modelToWorld(lua_State* L);
  static int _move(lua_State* L);
  static int _moveLoc(lua_State* L);
  static int _movePiv(lua_State* L);
  static int _moveRot(lua_State* L);
  static int _moveScl(lua_State* L);
  static int _seek(lua_State* L);
  static int _seekLoc(lua_State* L);
  static int _seekPiv(lua_State* L);
  static int _seekRot(lua_State* L);
  static int _seekScl(lua_State* L);
  static int _setLoc(lua_State* L);
  static int _setParent(lua_State* L);
  static int _setPiv(lua_State* L);
  static int _setRot(lua_State* L);
  static int _setScl(lua_State* L);
  static int _setShearByX(lua_State* L);
  static int _setShearByY(lua_State* L);
  static int _setShearByZ(lua_State* L);
  static int _worldToModel(lua_State* L);

  const USAffine3D* mJointMtx = nullptr;
  float mShear[6] = {};
  USVec3D mPiv = {0.0f, 0.0f, 0.0f};
  USVec3D mLoc = {0.0f, 0.0f, 0.0f};
  USVec3D mScale = {1.0f, 1.0f, 1.0f};
  USVec3D mRot = {0.0f, 0.0f, 0.0f};
};

#endif
