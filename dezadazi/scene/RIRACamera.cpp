/*
 * Builds a camera's view, billboard and projection matrices, and exposes its lens settings to
 * scripts and attribute operations. The view matrix comes from the transform's world-to-local
 * matrix. The projection combines the viewport's rotation, a perspective or orthographic lens
 * scaled by the viewport, and the viewport's offset. Field of view is the only attribute handled
 * here; all other ids pass to RIRATransform.
 */
#include "RIRACamera.h"

#include "RIRAViewport.h"
#include "USFloat.h"

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;

// The perspective or orthographic part of the projection; the viewport's
// rotation and offset are added around it.
USMatrix4x4 Projection(const RIRACamera& camera, const RIRAViewport& viewport) {
  const USVec2D scale = viewport.GetScale();
  const float n = camera.GetNearPlane();
  const float f = camera.GetFarPlane();
  USMatrix4x4 mtx;
  // Every element starts at zero, so only the lens terms below need setting.
  for (float& element : mtx.m) element = 0.0f;
  if (camera.IsOrtho()) {
    mtx.m[0] = 2.0f / viewport.GetWidth() * scale.mX;
    mtx.m[5] = 2.0f / viewport.GetHeight() * scale.mY;
    // Near and far must differ, or this line and the next divide by zero; the perspective terms
    // below follow the same rule.
    mtx.m[10] = -2.0f / (f - n);
    mtx.m[14] = -(f + n) / (f - n);
    mtx.m[15] = 1.0f;
  } else {
    // Example: a 60 degree field of view gives cot(30°) ≈ 1.732. With near 1 and far 10000, m[10]
    // ≈ −1.0002 and m[14] ≈ −2.0002.
    const float cot = USFloat::Cot(camera.GetFieldOfView() * DEG_TO_RAD * 0.5f);
    mtx.m[0] = cot * scale.mX;
    mtx.m[5] = cot * viewport.GetAspect() * scale.mY;
    mtx.m[10] = (f + n) / (n - f);
    mtx.m[11] = -1.0f;
    mtx.m[14] = 2.0f * f * n / (n - f);
  }
  return mtx;
}

}  // namespace

RIRACamera::RIRACamera() {
  RTTI_BEGIN(RIRACamera)
    RTTI_EXTEND(RIRATransform)
  RTTI_END
}

float RIRACamera::GetFocalLength(float width) const {
  // Half the width over the tangent of half the field of view; 60 degrees and width 100 give about
  // 86.6.
  return USFloat::Cot(mFieldOfView * 0.5f * DEG_TO_RAD) * width * 0.5f;
}

USMatrix4x4 RIRACamera::GetViewMtx() const {
  USMatrix4x4 mtx;
  mtx.InitAffine(GetWorldToLocalMtx());
  return mtx;
}

USMatrix4x4 RIRACamera::GetBillboardMtx() const {
  USMatrix4x4 mtx;
  mtx.InitAffine(GetLocalToWorldMtx());
  // Elements 12 to 14 are cleared so the camera's location does not carry into the billboard
  // matrix, leaving rotation and scale.
  mtx.m[12] = mtx.m[13] = mtx.m[14] = 0.0f;
  return mtx;
}

USMatrix4x4 RIRACamera::GetProjMtx(const RIRAViewport& viewport) const {
  USMatrix4x4 mtx;
  // Composed as rotation, then lens, then viewport offset; reordering changes which space the
  // rotation and the offset act in.
  mtx.RotateZ(-viewport.GetRotation() * DEG_TO_RAD);
  mtx.Append(Projection(*this, viewport));
  USMatrix4x4 offset;
  offset.Translate(viewport.GetOffset().mX, viewport.GetOffset().mY, 0.0f);
  mtx.Append(offset);
  return mtx;
}

USMatrix4x4 RIRACamera::GetInvProjMtx(const RIRAViewport& viewport) const {
  USMatrix4x4 mtx;
  mtx.Inverse(GetProjMtx(viewport));
  return mtx;
}

bool RIRACamera::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  // The index alone is not enough: Owns first checks the class id bits, so index 21 of another
  // class goes to the base.
  if (RIRAAttrClass<RIRACamera>::Owns(attrID) && RIRAAttrOp::GetIndex(attrID) == ATTR_FOV) {
    mFieldOfView = op.Apply(mFieldOfView, opCode, RIRAAttrOp::ATTR_READ_WRITE);
    return true;
  }
  return RIRATransform::ApplyAttrOp(attrID, op, opCode);
}

void RIRACamera::RegisterLuaClass(RIRALuaState& state) {
  RIRATransform::RegisterLuaClass(state);
  // Scripts get the packed id with its class bits, not the bare index.
  state.SetConstants({{"ATTR_FOV", AttrID(ATTR_FOV)}});
}

void RIRACamera::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATransform::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getFarPlane", _getFarPlane},
    {"getFieldOfView", _getFieldOfView},
    {"getFocalLength", _getFocalLength},
    {"getNearPlane", _getNearPlane},
    {"setFarPlane", _setFarPlane},
    {"setFieldOfView", _setFieldOfView},
    {"setNearPlane", _setNearPlane},
    {"setOrtho", _setOrtho},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRACamera* CheckSelf(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRACamera>(1, true);
}

// Shared body for the plain getters: it checks self, calls the member getter and pushes its one
// result.
int PushValue(lua_State* L, float (RIRACamera::*get)() const) {
  RIRALuaState state(L);
  RIRACamera* self = CheckSelf(state, "U");
  if (!self) return 0;
  state.Push((self->*get)());
  return 1;
}

}  // namespace

int RIRACamera::_getFarPlane(lua_State* L) {
  return PushValue(L, &RIRACamera::GetFarPlane);
}

int RIRACamera::_getFieldOfView(lua_State* L) {
  return PushValue(L, &RIRACamera::GetFieldOfView);
}

int RIRACamera::_getFocalLength(lua_State* L) {
  RIRALuaState state(L);
  RIRACamera* self = CheckSelf(state, "UN");
  if (!self) return 0;
  state.Push(self->GetFocalLength(state.GetValue<float>(2, 0.0f)));
  return 1;
}

int RIRACamera::_getNearPlane(lua_State* L) {
  return PushValue(L, &RIRACamera::GetNearPlane);
}

int RIRACamera::_setFarPlane(lua_State* L) {
  RIRALuaState state(L);
  RIRACamera* self = CheckSelf(state, "U");
  if (!self) return 0;
  // A missing argument restores 10000, the field's initial value.
  self->mFarPlane = state.GetValue<float>(2, 10000.0f);
  return 0;
}

int RIRACamera::_setFieldOfView(lua_State* L) {
  RIRALuaState state(L);
  RIRACamera* self = CheckSelf(state, "U");
  if (!self) return 0;
  self->mFieldOfView = state.GetValue<float>(2, 60.0f);
  return 0;
}

int RIRACamera::_setNearPlane(lua_State* L) {
  RIRALuaState state(L);
  RIRACamera* self = CheckSelf(state, "U");
  if (!self) return 0;
  self->mNearPlane = state.GetValue<float>(2, 1.0f);
  return 0;
}

int RIRACamera::_setOrtho(lua_State* L) {
  RIRALuaState state(L);
  RIRACamera* self = CheckSelf(state, "U");
  if (!self) return 0;
  // Called with no second argument, this turns orthographic mode on.
  self->mOrtho = state.GetValue<bool>(2, true);
  return 0;
}
