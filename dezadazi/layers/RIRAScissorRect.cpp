/*
 * Gives a scissor rectangle its screen bounds. The local rectangle goes through the transform's
 * local-to-world matrix and then a caller's matrix, and the bounding box of its corners is taken.
 * A parent rectangle, found the same way, then clips that box. SetParent keeps the chain of
 * parents free of cycles, which the recursive clip relies on to end.
 */
#include "RIRAScissorRect.h"

#include <algorithm>

namespace {

float Clamp(float value, float low, float high) {
  return std::max(low, std::min(value, high));
}

}  // namespace

RIRAScissorRect::RIRAScissorRect() {
  RTTI_BEGIN(RIRAScissorRect)
    RTTI_EXTEND(RIRATransform)
  RTTI_END
}

RIRAScissorRect::~RIRAScissorRect() {
  mParent.Set(*this, nullptr);
}

bool RIRAScissorRect::SetParent(RIRAScissorRect* parent) {
  // Walks up from the proposed parent; meeting this rectangle means a cycle. A null parent is
  // always accepted.
  for (RIRAScissorRect* ancestor = parent; ancestor; ancestor = ancestor->GetParent()) {
    if (ancestor == this) return false;
  }
  mParent.Set(*this, parent);
  return true;
}

USRect RIRAScissorRect::GetScissorRect(const USMatrix4x4& mtx) {
  USMatrix4x4 full;
  full.InitAffine(GetLocalToWorldMtx());
  full.Append(mtx);
  const float corners[4][2] = {
    {mRect.mXMin, mRect.mYMin},
    {mRect.mXMin, mRect.mYMax},
    {mRect.mXMax, mRect.mYMax},
    {mRect.mXMax, mRect.mYMin},
  };
  USRect result = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    USVec3D point;
    point.Init(corners[i][0], corners[i][1], 0.0f);
    full.Project(point);
    USVec2D flat = {point.mX, point.mY};
    // The first projected corner seeds the box and the others grow it, so the result is ordered
    // even when mRect is not, and a rotated rectangle gets its enclosing box.
    if (i == 0) {
      result = {flat.mX, flat.mX, flat.mY, flat.mY};
    } else {
      result.GrowByPoint(flat);
    }
  }
  if (RIRAScissorRect* parent = mParent.Get()) {
    USRect clip = parent->GetScissorRect(mtx);
    // Each edge is clamped into the parent's box, so a rectangle lying wholly outside collapses
    // onto the parent's nearest edge with zero width or height.
    result.mXMin = Clamp(result.mXMin, clip.mXMin, clip.mXMax);
    result.mXMax = Clamp(result.mXMax, clip.mXMin, clip.mXMax);
    result.mYMin = Clamp(result.mYMin, clip.mYMin, clip.mYMax);
    result.mYMax = Clamp(result.mYMax, clip.mYMin, clip.mYMax);
  }
  return result;
}

void RIRAScissorRect::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATransform::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getRect", _getRect},
    {"setRect", _setRect},
    {"setScissorRect", _setScissorRect},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAScissorRect* Self(RIRALuaState& state) {
  if (!state.CheckParams(1, "U")) return nullptr;
  return state.GetLuaObject<RIRAScissorRect>(1, true);
}

}  // namespace

int RIRAScissorRect::_getRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAScissorRect* self = Self(state);
  if (!self) return 0;
  state.Push(self->mRect.mXMin);
  state.Push(self->mRect.mYMin);
  state.Push(self->mRect.mXMax);
  state.Push(self->mRect.mYMax);
  return 4;
}

// Stored as given, unordered.
int RIRAScissorRect::_setRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAScissorRect* self = Self(state);
  if (!self) return 0;
  // Lua passes xMin, yMin, xMax, yMax, while the aggregate lists both x bounds before the y
  // bounds, hence arguments 2, 4, 3, 5.
  self->mRect = {state.GetValue<float>(2, 0.0f), state.GetValue<float>(4, 0.0f), state.GetValue<float>(3, 0.0f),
                 state.GetValue<float>(5, 0.0f)};
  return 0;
}

// A parent that would make the rectangle its own ancestor is refused,
// leaving the parent as it was.
int RIRAScissorRect::_setScissorRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAScissorRect* self = Self(state);
  if (self) self->SetParent(state.GetLuaObject<RIRAScissorRect>(2, true));
  return 0;
}
