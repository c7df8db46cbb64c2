/*
 * Keeps a node's model-to-world matrix and a world-to-model matrix that is inverted only when
 * asked for. It exposes the world location, Z rotation, scale and the matrix itself through
 * read-only attributes and Lua getters. Derived classes build the matrix and store it with
 * SetMatrices, which marks the inverse stale. Every world value is read straight from the stored
 * matrix, so it reflects the last rebuild.
 */
#include "RIRATransformBase.h"

#include <cmath>

namespace {

constexpr double RAD_TO_DEG = 57.29577951308232;

// Length of one axis row, m[axis*3] to m[axis*3+2]. It is never negative, so a mirrored axis
// reports a positive scale.
float AxisLength(const USAffine3D& mtx, int axis) {
  USVec3D vec;
  vec.Init(mtx.m[axis * 3], mtx.m[axis * 3 + 1], mtx.m[axis * 3 + 2]);
  return vec.Length();
}

}  // namespace

RIRATransformBase::RIRATransformBase() {
  RTTI_BEGIN(RIRATransformBase)
    RTTI_EXTEND(RIRANode)
  RTTI_END
  mLocalToWorldMtx.Ident();
  // Both matrices start as identity, so the inverse already matches and does not start stale.
  mWorldToLocalMtx.Ident();
}

float RIRATransformBase::GetWorldRot() const {
  // Worked case: a transform turned by 30 degrees has x axis (0.866, 0.5), and atan2(0.866, 0.5)
  // gives 60. Results fall between -180 and 180.
  return static_cast<float>(std::atan2(mLocalToWorldMtx.m[0], mLocalToWorldMtx.m[1]) * RAD_TO_DEG);
}

USVec3D RIRATransformBase::GetWorldScl() const {
  USVec3D scale;
  scale.Init(AxisLength(mLocalToWorldMtx, 0), AxisLength(mLocalToWorldMtx, 1), AxisLength(mLocalToWorldMtx, 2));
  return scale;
}

const USAffine3D& RIRATransformBase::GetWorldToLocalMtx() const {
  if (mWorldToLocalStale) {
    // The inverse is taken from whatever matrix SetMatrices stored last.
    mWorldToLocalMtx.Inverse(mLocalToWorldMtx);
    mWorldToLocalStale = false;
  }
  return mWorldToLocalMtx;
}

void RIRATransformBase::SetMatrices(const USAffine3D& localToWorld) {
  mLocalToWorldMtx = localToWorld;
  mWorldToLocalStale = true;
}

// Every value here is derived: operations only read.
bool RIRATransformBase::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  if (!RIRAAttrClass<RIRATransformBase>::Owns(attrID)) return RIRANode::ApplyAttrOp(attrID, op, opCode);
  const uint32_t index = RIRAAttrOp::GetIndex(attrID);
  const float* m = mLocalToWorldMtx.m;
  switch (index) {
    case ATTR_WORLD_X_LOC:
    case ATTR_WORLD_Y_LOC:
    case ATTR_WORLD_Z_LOC:
      // For example, ATTR_WORLD_Y_LOC reads m[10], the y of the translation row.
      op.Apply(m[9 + index - ATTR_WORLD_X_LOC], opCode, RIRAAttrOp::ATTR_READ);
      return true;
    case ATTR_WORLD_Z_ROT:
      op.Apply(GetWorldRot(), opCode, RIRAAttrOp::ATTR_READ);
      return true;
    case ATTR_WORLD_X_SCL:
    case ATTR_WORLD_Y_SCL:
    case ATTR_WORLD_Z_SCL:
      op.Apply(AxisLength(mLocalToWorldMtx, static_cast<int>(index - ATTR_WORLD_X_SCL)), opCode,
               RIRAAttrOp::ATTR_READ);
      return true;
    case TRANSFORM_TRAIT:
    case OFFSET_TRANSFORM_TRAIT:
      // Both traits deliver the same pointer. It stays fixed for the object's life, and its
      // contents change on each rebuild.
      op.Apply(static_cast<const USAffine3D*>(&mLocalToWorldMtx), opCode, RIRAAttrOp::ATTR_READ);
      return true;
    default:
      return RIRANode::ApplyAttrOp(attrID, op, opCode);
  }
}

void RIRATransformBase::RegisterLuaClass(RIRALuaState& state) {
  RIRANode::RegisterLuaClass(state);
  state.SetConstants({
    {"ATTR_WORLD_X_LOC", AttrID(ATTR_WORLD_X_LOC)},
    {"ATTR_WORLD_Y_LOC", AttrID(ATTR_WORLD_Y_LOC)},
    {"ATTR_WORLD_Z_LOC", AttrID(ATTR_WORLD_Z_LOC)},
    {"ATTR_WORLD_Z_ROT", AttrID(ATTR_WORLD_Z_ROT)},
    {"ATTR_WORLD_X_SCL", AttrID(ATTR_WORLD_X_SCL)},
    {"ATTR_WORLD_Y_SCL", AttrID(ATTR_WORLD_Y_SCL)},
    {"ATTR_WORLD_Z_SCL", AttrID(ATTR_WORLD_Z_SCL)},
    {"TRANSFORM_TRAIT", AttrID(TRANSFORM_TRAIT)},
    {"OFFSET_TRANSFORM_TRAIT", AttrID(OFFSET_TRANSFORM_TRAIT)},
  });
}

void RIRATransformBase::RegisterLuaFuncs(RIRALuaState& state) {
  RIRANode::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getWorldDir", _getWorldDir},
    {"getWorldLoc", _getWorldLoc},
    {"getWorldRot", _getWorldRot},
    {"getWorldScl", _getWorldScl},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRATransformBase* CheckSelf(RIRALuaState& state) {
  if (!state.CheckParams(1, "U")) return nullptr;
  return state.GetLuaObject<RIRATransformBase>(1, true);
}

int PushVec(RIRALuaState& state, const USVec3D& vec) {
  state.Push(vec.mX);
  state.Push(vec.mY);
  state.Push(vec.mZ);
  return 3;
}

}  // namespace

int RIRATransformBase::_getWorldDir(lua_State* L) {
  RIRALuaState state(L);
  RIRATransformBase* self = CheckSelf(state);
  if (!self) return 0;
  const float* m = self->mLocalToWorldMtx.m;
  USVec3D dir;
  dir.Init(m[0], m[1], m[2]);
  // A zero-length x axis is returned as zeros rather than normalized.
  if (dir.Length() != 0.0f) dir.Norm();
  return PushVec(state, dir);
}

int RIRATransformBase::_getWorldLoc(lua_State* L) {
  RIRALuaState state(L);
  RIRATransformBase* self = CheckSelf(state);
  if (!self) return 0;
  return PushVec(state, self->mLocalToWorldMtx.GetTranslation());
}

int RIRATransformBase::_getWorldRot(lua_State* L) {
  RIRALuaState state(L);
  RIRATransformBase* self = CheckSelf(state);
  if (!self) return 0;
  state.Push(self->GetWorldRot());
  return 1;
}

int RIRATransformBase::_getWorldScl(lua_State* L) {
  RIRALuaState state(L);
  RIRATransformBase* self = CheckSelf(state);
  if (!self) return 0;
  return PushVec(state, self->GetWorldScl());
}
