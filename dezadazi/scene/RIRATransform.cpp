/*
 * Builds a node's model-to-world matrix from a stored pivot, location, Euler rotation in degrees,
 * scale and shear, then folds in an optional joint matrix, a parent and an offset, and stores the
 * result through SetMatrices. The parent and offset are matrices pulled through attribute links.
 * Scripts and link operations edit the stored values. The Lua setters schedule an update, and the
 * node update later calls BuildLocalToWorldMtx. FloatAttr maps the twelve float attributes onto
 * the four vectors, so attribute ops and the get, set, add, move and seek methods all reach the
 * same fields.
 */
#include "RIRATransform.h"

#include "RIRAEaseDriver.h"
#include "USQuaternion.h"

#include <cmath>

namespace {

// The stored rotation is in degrees, and ScaleRotateTranslate takes radians.
constexpr float DEG_TO_RAD = 0.017453292f;

// Identity with the offset in m[9..11], the translation row of this layout; m[0..8] hold the x, y
// and z axes, three floats each.
USAffine3D Translation(const USVec3D& offset) {
  USAffine3D mtx;
  mtx.Ident();
  mtx.m[9] = offset.mX;
  mtx.m[10] = offset.mY;
  mtx.m[11] = offset.mZ;
  return mtx;
}

USVec3D Axis(const USAffine3D& mtx, int axis) {
  USVec3D vec;
  vec.Init(mtx.m[axis * 3], mtx.m[axis * 3 + 1], mtx.m[axis * 3 + 2]);
  return vec;
}

void SetAxis(USAffine3D& mtx, int axis, const USVec3D& vec) {
  mtx.m[axis * 3] = vec.mX;
  mtx.m[axis * 3 + 1] = vec.mY;
  mtx.m[axis * 3 + 2] = vec.mZ;
}

// The parent's axes made unit length and, when they lean on one another,
// the y axis rebuilt square to the others, so that only its location and
// rotation pass down.
USAffine3D LocRotOf(const USAffine3D& parent) {
  USVec3D x = Axis(parent, 0);
  USVec3D y = Axis(parent, 1);
  USVec3D z = Axis(parent, 2);
  x.Norm();
  y.Norm();
  z.Norm();
  // The test sums the absolute cosines between axis pairs, so a parent whose axes are square keeps
  // its normalized axes as they are; above 0.1, y is replaced by the cross product of z and x.
  if (std::fabs(x.Dot(y)) + std::fabs(x.Dot(z)) + std::fabs(y.Dot(z)) > 0.1f) y.Cross(z, x);
  USAffine3D result = parent;
  SetAxis(result, 0, x);
  SetAxis(result, 1, y);
  SetAxis(result, 2, z);
  return result;
}

// Z rotations stay within [0, 360], with -360 landing on 360.
float WrapDegrees(float degrees) {
  // Examples: 725 gives 5, -30 gives -30 + 360 = 330, and exactly 360 gives 0.
  if (degrees >= 360.0f) return std::fmod(degrees, 360.0f);
  if (degrees < 0.0f) return std::fmod(degrees, 360.0f) + 360.0f;
  return degrees;
}

}  // namespace

RIRATransform::RIRATransform() {
  RTTI_BEGIN(RIRATransform)
    RTTI_EXTEND(RIRATransformBase)
  RTTI_END
}

// Both matrices lose their translation so that only their rotation and scale combine: the pivot is
// moved to the origin, turned by this node's world rotation and then by the billboard's, and then
// moved so that it lands at its world position minus the billboard's translation.
USAffine3D RIRATransform::GetBillboardMtx(const USAffine3D& billboard) const {
  const USAffine3D& local = GetLocalToWorldMtx();
  USAffine3D rotation = local;
  rotation.m[9] = rotation.m[10] = rotation.m[11] = 0.0f;
  USAffine3D facing = billboard;
  facing.m[9] = facing.m[10] = facing.m[11] = 0.0f;
  USVec3D pivot = mPiv;
  pivot.Reverse();
  USAffine3D result = Translation(pivot);
  result.Multiply(result, rotation);
  result.Multiply(result, facing);
  USVec3D anchor = mPiv;
  local.Transform(anchor);
  result.m[9] += anchor.mX - billboard.m[9];
  result.m[10] += anchor.mY - billboard.m[10];
  result.m[11] += anchor.mZ - billboard.m[11];
  return result;
}

// Composition order: local shear, scale, rotation and translation, then the joint, the parent and
// the offset; the pivot translation goes in front of all of them, so the pivot point is the one
// that ends up at the location.
void RIRATransform::BuildLocalToWorldMtx() {
  USAffine3D mtx;
  BuildLocalMtx(mtx);
  if (mJointMtx) mtx.Multiply(mtx, *mJointMtx);
  ApplyParent(mtx);
  ApplyOffset(mtx);
  // A zero pivot would be an identity translation, so the product is skipped.
  if (mPiv.mX != 0.0f || mPiv.mY != 0.0f || mPiv.mZ != 0.0f) {
    USVec3D pivot = mPiv;
    pivot.Reverse();
    mtx.Multiply(Translation(pivot), mtx);
  }
  // SetMatrices also marks the inverse stale, so the next world-to-model query inverts again.
  SetMatrices(mtx);
}

void RIRATransform::BuildLocalMtx(USAffine3D& mtx) {
  // The Z angle is wrapped in the stored vector itself, so getRot reads the wrapped value after a
  // rebuild, for example 370 back as 10.
  mRot.mZ = WrapDegrees(mRot.mZ);
  mtx.ScaleRotateTranslate(mScale.mX, mScale.mY, mScale.mZ, mRot.mX * DEG_TO_RAD, mRot.mY * DEG_TO_RAD,
                           mRot.mZ * DEG_TO_RAD, mLoc.mX, mLoc.mY, mLoc.mZ);
  bool sheared = false;
  for (float shear : mShear) sheared = sheared || shear != 0.0f;
  // With no shear, the extra matrix product is skipped.
  if (!sheared) return;
  USAffine3D shear;
  shear.Ident();
  // mShear[0] and [1] tilt the x axis toward y and z, [2] and [3] the y axis toward x and z, and
  // [4] and [5] the z axis toward x and y, matching setShearByX, setShearByY and setShearByZ.
  shear.m[1] = mShear[0];
  shear.m[2] = mShear[1];
  shear.m[3] = mShear[2];
  shear.m[5] = mShear[3];
  shear.m[6] = mShear[4];
  shear.m[7] = mShear[5];
  // Multiplied in front, so the shear acts on the model before scale and rotation.
  mtx.Multiply(shear, mtx);
}

const USAffine3D* RIRATransform::PullMatrix(uint32_t index) {
  // Null means no usable link: either the node has no pull links at all or the pull failed, and
  // callers then fall through to their next choice.
  if (!HasPullLinks()) return nullptr;
  RIRAAttrOp op;
  if (!PullLinkedAttr(AttrID(index), op)) return nullptr;
  return op.GetValue<const USAffine3D*>(nullptr);
}

void RIRATransform::ApplyParent(USAffine3D& mtx) {
  // Only the first linked kind is used, in the order whole transform, then location with rotation,
  // then location only.
  if (const USAffine3D* parent = PullMatrix(INHERIT_TRANSFORM)) {
    mtx.Multiply(mtx, *parent);
  } else if (const USAffine3D* parent = PullMatrix(INHERIT_LOCROT)) {
    mtx.Multiply(mtx, LocRotOf(*parent));
  } else if (const USAffine3D* parent = PullMatrix(INHERIT_LOC)) {
    // The parent maps the local location to world space, and that point replaces the translation;
    // this node's rotation and scale stay unparented.
    USVec3D loc = mLoc;
    parent->Transform(loc);
    mtx.m[9] = loc.mX;
    mtx.m[10] = loc.mY;
    mtx.m[11] = loc.mZ;
  }
}

void RIRATransform::ApplyOffset(USAffine3D& mtx) {
  // A full offset transform excludes the separate scale and location offsets.
  if (const USAffine3D* offset = PullMatrix(OFFSET_TRANSFORM)) {
    mtx.Multiply(mtx, *offset);
    return;
  }
  const USAffine3D* scale = PullMatrix(OFFSET_SCL);
  const USAffine3D* loc = PullMatrix(OFFSET_LOC);
  if (scale) {
    // Each axis is stretched by the length of the matching axis of the scale source, and that
    // axis's direction is ignored: an offset whose x axis has length 2 doubles this node's x axis.
    for (int axis = 0; axis < 3; ++axis) {
      USVec3D vec = Axis(mtx, axis);
      vec.Scale(Axis(*scale, axis).Length());
      SetAxis(mtx, axis, vec);
    }
  }
  if (loc) {
    // The location offset is added after the scaling, so the scale offset does not stretch it.
    mtx.m[9] += loc->m[9];
    mtx.m[10] += loc->m[10];
    mtx.m[11] += loc->m[11];
  }
}

float* RIRATransform::FloatAttr(uint32_t index) {
  // Vectors are listed in enum order, three attributes each. Index 7, ATTR_Y_ROT, picks
  // vectors[2], mRot, and component 1, mY. Only indices 0 to 11 fall inside the tables.
  USVec3D* vectors[] = {&mPiv, &mLoc, &mRot, &mScale};
  USVec3D& vec = *vectors[index / 3];
  float* components[] = {&vec.mX, &vec.mY, &vec.mZ};
  return components[index % 3];
}

bool RIRATransform::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  if (!RIRAAttrClass<RIRATransform>::Owns(attrID)) return RIRATransformBase::ApplyAttrOp(attrID, op, opCode);
  const uint32_t index = RIRAAttrOp::GetIndex(attrID);
  // Only the stored value changes here; this method does not rebuild the matrix itself.
  if (index <= ATTR_Z_SCL) {
    float* value = FloatAttr(index);
    *value = op.Apply(*value, opCode, RIRAAttrOp::ATTR_READ_WRITE);
    return true;
  }
  if (index == ATTR_TRANSLATE) {
    mLoc = op.Apply(mLoc, opCode, RIRAAttrOp::ATTR_READ_WRITE);
    return true;
  }
  if (index == ATTR_ROTATE_QUAT) return ApplyRotateQuat(op, opCode);
  // Link destinations only: the node update reads them.
  if (index < TOTAL_ATTRS) return false;
  return RIRATransformBase::ApplyAttrOp(attrID, op, opCode);
}

// The rotation as a quaternion; a set or add without one keeps the angles.
bool RIRATransform::ApplyRotateQuat(RIRAAttrOp& op, uint32_t opCode) {
  // The current angles seed the quaternion, so a read returns the present rotation. Only a SET or
  // ADD that carries a quaternion is written back to mRot.
  const bool carriesQuat = op.Holds<USQuaternion>();
  USQuaternion quat;
  quat.SetEulerAngles(mRot.mX, mRot.mY, mRot.mZ);
  quat = op.Apply(quat, opCode, RIRAAttrOp::ATTR_READ_WRITE);
  if (carriesQuat && (opCode == RIRAAttrOp::SET || opCode == RIRAAttrOp::ADD)) {
    quat.GetEulerAngles(mRot.mX, mRot.mY, mRot.mZ);
  }
  return true;
}

void RIRATransform::OnDepNodeUpdate() {
  BuildLocalToWorldMtx();
}

void RIRATransform::SerializeIn(RIRALuaState& state, RIRADeserializer&) {
  // Reads from the table on top of the stack. Absent fields take identity defaults, and the Z
  // components keep the values they already held.
  mPiv.mX = state.GetFieldValue<float>(-1, "mPiv.mX", 0.0f);
  mPiv.mY = state.GetFieldValue<float>(-1, "mPiv.mY", 0.0f);
  mLoc.mX = state.GetFieldValue<float>(-1, "mLoc.mX", 0.0f);
  mLoc.mY = state.GetFieldValue<float>(-1, "mLoc.mY", 0.0f);
  mScale.mX = state.GetFieldValue<float>(-1, "mScale.mX", 1.0f);
  mScale.mY = state.GetFieldValue<float>(-1, "mScale.mY", 1.0f);
  mRot.mZ = state.GetFieldValue<float>(-1, "mDegrees", 0.0f);
}

void RIRATransform::SerializeOut(RIRALuaState& state, RIRASerializer&) {
  const struct {
    const char* mName;
    float mValue;
  } kFields[] = {
    {"mPiv.mX", mPiv.mX},     {"mPiv.mY", mPiv.mY},       {"mLoc.mX", mLoc.mX}, {"mLoc.mY", mLoc.mY},
    {"mScale.mX", mScale.mX}, {"mScale.mY", mScale.mY}, {"mDegrees", mRot.mZ},
  };
  // lua_setfield pops each pushed value into the table just below it, so the table must be on top
  // of the stack on entry, and it stays there afterwards.
  for (const auto& field : kFields) {
    state.Push(field.mValue);
    lua_setfield(state, -2, field.mName);
  }
}

void RIRATransform::RegisterLuaClass(RIRALuaState& state) {
  RIRATransformBase::RegisterLuaClass(state);
  // Packed IDs, so scripts can name these attributes in link and attribute calls.
  state.SetConstants({
    {"ATTR_X_PIV", AttrID(ATTR_X_PIV)},
    {"ATTR_Y_PIV", AttrID(ATTR_Y_PIV)},
    {"ATTR_Z_PIV", AttrID(ATTR_Z_PIV)},
    {"ATTR_X_LOC", AttrID(ATTR_X_LOC)},
    {"ATTR_Y_LOC", AttrID(ATTR_Y_LOC)},
    {"ATTR_Z_LOC", AttrID(ATTR_Z_LOC)},
    {"ATTR_X_ROT", AttrID(ATTR_X_ROT)},
    {"ATTR_Y_ROT", AttrID(ATTR_Y_ROT)},
    {"ATTR_Z_ROT", AttrID(ATTR_Z_ROT)},
    {"ATTR_X_SCL", AttrID(ATTR_X_SCL)},
    {"ATTR_Y_SCL", AttrID(ATTR_Y_SCL)},
    {"ATTR_Z_SCL", AttrID(ATTR_Z_SCL)},
    {"ATTR_ROTATE_QUAT", AttrID(ATTR_ROTATE_QUAT)},
    {"ATTR_TRANSLATE", AttrID(ATTR_TRANSLATE)},
    {"INHERIT_LOC", AttrID(INHERIT_LOC)},
    {"INHERIT_LOCROT", AttrID(INHERIT_LOCROT)},
    {"INHERIT_TRANSFORM", AttrID(INHERIT_TRANSFORM)},
    {"OFFSET_LOC", AttrID(OFFSET_LOC)},
    {"OFFSET_SCL", AttrID(OFFSET_SCL)},
    {"OFFSET_TRANSFORM", AttrID(OFFSET_TRANSFORM)},
  });
}

void RIRATransform::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATransformBase::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"addLoc", _addLoc},
    {"addPiv", _addPiv},
    {"addRot", _addRot},
    {"addScl", _addScl},
    {"getLoc", _getLoc},
    {"getPiv", _getPiv},
    {"getRot", _getRot},
    {"getScl", _getScl},
    {"getSize", _getSize},
    {"modelToWorld", _modelToWorld},
    {"move", _move},
    {"moveLoc", _moveLoc},
    {"movePiv", _movePiv},
    {"moveRot", _moveRot},
    {"moveScl", _moveScl},
    {"seek", _seek},
    {"seekLoc", _seekLoc},
    {"seekPiv", _seekPiv},
    {"seekRot", _seekRot},
    {"seekScl", _seekScl},
    {"setLoc", _setLoc},
    {"setParent", _setParent},
    {"setPiv", _setPiv},
    {"setRot", _setRot},
    {"setScl", _setScl},
    {"setShearByX", _setShearByX},
    {"setShearByY", _setShearByY},
    {"setShearByZ", _setShearByZ},
    {"worldToModel", _worldToModel},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRATransform* CheckSelf(RIRALuaState& state) {
  // Argument 1 must be userdata; otherwise null is returned and the caller returns no results.
  if (!state.CheckParams(1, "U")) return nullptr;
  return state.GetLuaObject<RIRATransform>(1, true);
}

USVec3D GetVec(RIRALuaState& state, int first, float x, float y, float z) {
  USVec3D vec;
  // Reads three numbers from stack index first onward, using the given defaults for absent ones.
  vec.Init(state.GetValue<float>(first, x), state.GetValue<float>(first + 1, y), state.GetValue<float>(first + 2, z));
  return vec;
}

int PushVec(RIRALuaState& state, const USVec3D& vec) {
  state.Push(vec.mX);
  state.Push(vec.mY);
  state.Push(vec.mZ);
  return 3;
}

}  // namespace

// The addX and setX methods: one stored vector changed and scheduled.
int RIRATransform::AddOrSet(lua_State* L, uint32_t firstAttr, bool add) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  // Arguments 2 to 4 are x, y and z, and a missing one counts as 0, so setPiv(5) stores (5, 0, 0).
  // firstAttr must be an x attribute so that the three indices stay inside one vector.
  for (uint32_t i = 0; i < 3; ++i) {
    float* field = self->FloatAttr(firstAttr + i);
    const float value = state.GetValue<float>(2 + static_cast<int>(i), 0.0f);
    *field = add ? *field + value : value;
  }
  // The matrix is rebuilt by the scheduled update, not here.
  self->ScheduleUpdate();
  return 0;
}

int RIRATransform::GetStored(lua_State* L, uint32_t firstAttr) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  // Returns the stored local values; the world values come from the base class getters.
  for (uint32_t i = 0; i < 3; ++i) state.Push(*self->FloatAttr(firstAttr + i));
  return 3;
}

// The vectors by their x attributes, in argument order; seek goals for the scale
// default to 1, every other change to 0.
int RIRATransform::MoveOrSeek(lua_State* L, std::initializer_list<uint32_t> firstAttrs, bool seek) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  // Nine slots hold up to three vectors of three components, as _move and _seek pass.
  RIRAEaseDriver::Field fields[9];
  uint32_t count = 0;
  for (uint32_t firstAttr : firstAttrs) {
    const float fallback = seek && firstAttr == ATTR_X_SCL ? 1.0f : 0.0f;
    for (uint32_t i = 0; i < 3; ++i) {
      // Each field carries the attribute ID for the driver, the float it eases, and the default
      // used for a missing argument.
      fields[count++] = {AttrID(firstAttr + i), self->FloatAttr(firstAttr + i), fallback};
    }
  }
  return RIRAEaseDriver::PushMoveOrSeek(state, 2, *self, fields, count, seek);
}

int RIRATransform::_addLoc(lua_State* L) {
  return AddOrSet(L, ATTR_X_LOC, true);
}

int RIRATransform::_addPiv(lua_State* L) {
  return AddOrSet(L, ATTR_X_PIV, true);
}

int RIRATransform::_addRot(lua_State* L) {
  return AddOrSet(L, ATTR_X_ROT, true);
}

int RIRATransform::_addScl(lua_State* L) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  const float x = state.GetValue<float>(2, 0.0f);
  USVec3D delta;
  // Uniform by default: y falls back to x and z to 0, so addScl(0.5) adds (0.5, 0.5, 0).
  delta.Init(x, state.GetValue<float>(3, x), state.GetValue<float>(4, 0.0f));
  self->mScale.Add(delta);
  self->ScheduleUpdate();
  return 0;
}

int RIRATransform::_getLoc(lua_State* L) {
  return GetStored(L, ATTR_X_LOC);
}

int RIRATransform::_getPiv(lua_State* L) {
  return GetStored(L, ATTR_X_PIV);
}

int RIRATransform::_getRot(lua_State* L) {
  return GetStored(L, ATTR_X_ROT);
}

int RIRATransform::_getScl(lua_State* L) {
  return GetStored(L, ATTR_X_SCL);
}

int RIRATransform::_getSize(lua_State* L) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  // World scale is read as the axis lengths of the local-to-world matrix, so a parent's scale is
  // included.
  return PushVec(state, self->GetWorldScl());
}

int RIRATransform::_modelToWorld(lua_State* L) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  USVec3D point = GetVec(state, 2, 0.0f, 0.0f, 0.0f);
  self->GetLocalToWorldMtx().Transform(point);
  return PushVec(state, point);
}

int RIRATransform::_worldToModel(lua_State* L) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  USVec3D point = GetVec(state, 2, 0.0f, 0.0f, 0.0f);
  // The inverse is computed here on first use after a rebuild.
  self->GetWorldToLocalMtx().Transform(point);
  return PushVec(state, point);
}

int RIRATransform::_move(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_LOC, ATTR_X_ROT, ATTR_X_SCL}, false);
}

int RIRATransform::_moveLoc(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_LOC}, false);
}

int RIRATransform::_movePiv(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_PIV}, false);
}

int RIRATransform::_moveRot(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_ROT}, false);
}

int RIRATransform::_moveScl(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_SCL}, false);
}

int RIRATransform::_seek(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_LOC, ATTR_X_ROT, ATTR_X_SCL}, true);
}

int RIRATransform::_seekLoc(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_LOC}, true);
}

int RIRATransform::_seekPiv(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_PIV}, true);
}

int RIRATransform::_seekRot(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_ROT}, true);
}

int RIRATransform::_seekScl(lua_State* L) {
  return MoveOrSeek(L, {ATTR_X_SCL}, true);
}

// A location with a NaN in it is not taken: every matrix built from it
// would be NaN, and so would everything placed under it.
int RIRATransform::_setLoc(lua_State* L) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  USVec3D loc = GetVec(state, 2, 0.0f, 0.0f, 0.0f);
  if (std::isnan(loc.mX) || std::isnan(loc.mY) || std::isnan(loc.mZ)) return 0;
  self->mLoc = loc;
  self->ScheduleUpdate();
  return 0;
}

int RIRATransform::_setParent(lua_State* L) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  RIRANode* parent = state.GetLuaObject<RIRANode>(2, true);
  if (parent) {
    // Links the inherit-transform attribute to the parent's local-to-world pointer, which
    // ApplyParent pulls. An argument that is not a node clears the link instead.
    self->SetAttrLink(AttrID(INHERIT_TRANSFORM), parent, RIRATransformBase::AttrID(TRANSFORM_TRAIT));
  } else {
    self->ClearAttrLink(AttrID(INHERIT_TRANSFORM));
  }
  return 0;
}

int RIRATransform::_setPiv(lua_State* L) {
  return AddOrSet(L, ATTR_X_PIV, false);
}

int RIRATransform::_setRot(lua_State* L) {
  return AddOrSet(L, ATTR_X_ROT, false);
}

int RIRATransform::_setScl(lua_State* L) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  const float x = state.GetValue<float>(2, 0.0f);
  // y falls back to x and z to 1, so setScl(2) stores (2, 2, 1).
  self->mScale.Init(x, state.GetValue<float>(3, x), state.GetValue<float>(4, 1.0f));
  self->ScheduleUpdate();
  return 0;
}

int RIRATransform::SetShear(lua_State* L, uint32_t first) {
  RIRALuaState state(L);
  RIRATransform* self = CheckSelf(state);
  if (!self) return 0;
  // Two values per axis go into mShear[first] and [first + 1], with missing ones read as 0. They
  // take effect when BuildLocalMtx next runs.
  self->mShear[first] = state.GetValue<float>(2, 0.0f);
  self->mShear[first + 1] = state.GetValue<float>(3, 0.0f);
  return 0;
}

int RIRATransform::_setShearByX(lua_State* L) {
  return SetShear(L, 0);
}

int RIRATransform::_setShearByY(lua_State* L) {
  return SetShear(L, 2);
}

int RIRATransform::_setShearByZ(lua_State* L) {
  return SetShear(L, 4);
}
