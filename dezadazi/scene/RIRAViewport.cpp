/*
 * Holds a viewport rectangle with a world-unit scale, an offset and a rotation, and builds the
 * matrices between world, normalized and window coordinates. GetProjMtx maps view space to
 * normalized coordinates, and GetNormToWndMtx maps those onto the rectangle. GetWorldToWndMtx
 * chains the view matrix with both, and the window-to-world chain runs the same steps backwards.
 * Lua calls set the scale, offset, rotation and rectangle.
 */
#include "RIRAViewport.h"

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;

USMatrix4x4 Scaling(float x, float y, float z) {
  USMatrix4x4 mtx;
  mtx.Scale(x, y, z);
  return mtx;
}

USMatrix4x4 Translation(float x, float y) {
  USMatrix4x4 mtx;
  mtx.Translate(x, y, 0.0f);
  return mtx;
}

USMatrix4x4 RotationZ(float radians) {
  USMatrix4x4 mtx;
  mtx.RotateZ(radians);
  return mtx;
}

}  // namespace

RIRAViewport::RIRAViewport() : USRect{0.0f, 1.0f, 0.0f, 1.0f} {
  RTTI_BEGIN(RIRAViewport)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

float RIRAViewport::GetAspect() const {
  return GetWidth() / GetHeight();
}

void RIRAViewport::SetScale(float x, float y) {
  // A zero on an axis means no units were given for it; GetScale and GetUnits then derive that
  // axis from the other one.
  mXScale = x != 0.0f;
  mYScale = y != 0.0f;
  mScale.Init(x, y);
}

void RIRAViewport::SetOffset(float x, float y) {
  mOffset.Init(x, y);
}

USVec2D RIRAViewport::GetScale() const {
  USVec2D scale;
  if (mXScale && mYScale) {
    scale.Init(GetWidth() / mScale.mX, GetHeight() / mScale.mY);
  } else if (mXScale || mYScale) {
    // Example: a 640 by 480 viewport with setScale(320, 0) gets 2 on both axes, so pixels stay
    // square and the height spans 240 units.
    const float both = mXScale ? GetWidth() / mScale.mX : GetHeight() / mScale.mY;
    scale.Init(both, both);
  } else {
    scale.Init(1.0f, 1.0f);
  }
  return scale;
}

USVec2D RIRAViewport::GetUnits() const {
  USVec2D units;
  if (mXScale && mYScale) {
    units = mScale;
  } else if (mXScale || mYScale) {
    // Only the given value is repeated, so the example above reports units (320, 320) rather than
    // the 240 spanned vertically.
    const float both = mXScale ? mScale.mX : mScale.mY;
    units.Init(both, both);
  } else {
    units.Init(1.0f, 1.0f);
  }
  return units;
}

USMatrix4x4 RIRAViewport::GetProjMtx() const {
  const USVec2D scale = GetScale();
  USMatrix4x4 mtx = RotationZ(-mRotation * DEG_TO_RAD);
  // Append applies each step after the previous one: rotate, then scale, then offset in normalized
  // units. With width 640 and scale 2, x is multiplied by 2 / 640 * 2 = 1/160, so world x 160
  // reaches the right edge at 1; z is negated.
  mtx.Append(Scaling(2.0f / GetWidth() * scale.mX, 2.0f / GetHeight() * scale.mY, -1.0f));
  mtx.Append(Translation(mOffset.mX, mOffset.mY));
  return mtx;
}

USMatrix4x4 RIRAViewport::GetInvProjMtx() const {
  const USVec2D scale = GetScale();
  // The same steps are inverted and applied in reverse order.
  USMatrix4x4 mtx = Translation(-mOffset.mX, -mOffset.mY);
  mtx.Append(Scaling(1.0f / (2.0f / GetWidth() * scale.mX), 1.0f / (2.0f / GetHeight() * scale.mY), -1.0f));
  mtx.Append(RotationZ(mRotation * DEG_TO_RAD));
  return mtx;
}

USMatrix4x4 RIRAViewport::GetNormToWndMtx() const {
  const float halfWidth = GetWidth() * 0.5f;
  const float halfHeight = GetHeight() * 0.5f;
  // y is negated so that normalized +1 lands on mYMin: (-1, 1) maps to (mXMin, mYMin), and (1, -1)
  // maps to the opposite corner.
  USMatrix4x4 mtx = Scaling(halfWidth, -halfHeight, 1.0f);
  mtx.Append(Translation(mXMin + halfWidth, mYMin + halfHeight));
  return mtx;
}

USMatrix4x4 RIRAViewport::GetWndToNormMtx() const {
  const float halfWidth = GetWidth() * 0.5f;
  const float halfHeight = GetHeight() * 0.5f;
  USMatrix4x4 mtx = Translation(-halfWidth - mXMin, -halfHeight - mYMin);
  mtx.Append(Scaling(1.0f / halfWidth, -1.0f / halfHeight, 1.0f));
  return mtx;
}

USMatrix4x4 RIRAViewport::GetWorldToWndMtx(const USMatrix4x4& view) const {
  USMatrix4x4 mtx = view;
  mtx.Append(GetProjMtx());
  mtx.Append(GetNormToWndMtx());
  return mtx;
}

USMatrix4x4 RIRAViewport::GetWndToWorldMtx(const USMatrix4x4& view) const {
  USMatrix4x4 mtx = GetWndToNormMtx();
  mtx.Append(GetInvProjMtx());
  USMatrix4x4 inverse;
  inverse.Inverse(view);
  // The view matrix is inverted again on every call.
  mtx.Append(inverse);
  return mtx;
}

void RIRAViewport::RegisterLuaFuncs(RIRALuaState& state) {
  static const luaL_Reg kFunctions[] = {
    {"setOffset", _setOffset},
    {"setRotation", _setRotation},
    {"setScale", _setScale},
    {"setSize", _setSize},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAViewport::_setOffset(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNN")) return 0;
  RIRAViewport* self = state.GetLuaObject<RIRAViewport>(1, true);
  if (!self) return 0;
  self->SetOffset(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f));
  return 0;
}

int RIRAViewport::_setRotation(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAViewport* self = state.GetLuaObject<RIRAViewport>(1, true);
  if (!self) return 0;
  self->SetRotation(state.GetValue<float>(2, 0.0f));
  return 0;
}

// Checked whatever the type-check switch says: a wrong call must not size
// the viewport.
int RIRAViewport::_setScale(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckLuaParams(1, "UNN", true)) return 0;
  RIRAViewport* self = state.GetLuaObject<RIRAViewport>(1, true);
  if (!self) return 0;
  self->SetScale(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f));
  return 0;
}

int RIRAViewport::_setSize(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckLuaParams(1, "UNN", true)) return 0;
  RIRAViewport* self = state.GetLuaObject<RIRAViewport>(1, true);
  if (!self) return 0;
  // When arguments 4 and 5 are numbers, all four values go to Init as given. Otherwise the two
  // values are a size from the origin, so setSize(640, 480) becomes Init(0, 0, 640, 480).
  if (state.CheckLuaParams(4, "NN", false)) {
    self->Init(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
               state.GetValue<float>(5, 0.0f));
  } else {
    self->Init(0.0f, 0.0f, state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f));
  }
  return 0;
}
