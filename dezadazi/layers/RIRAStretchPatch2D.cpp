/*
 * Draws a nine-patch-style panel as a grid of quads from row and column spans. Each span has a
 * share of the rect and a flag that says whether it stretches. DrawIndex measures the world
 * transform's scale, takes it out of the transform and passes it to DrawStretch. DrawStretch gives
 * fixed spans their native size and puts the remaining room into the stretching ones, then
 * restores the transform. UpdateParams caches the summed fixed and stretching shares. Every Lua
 * setter that changes spans raises mNeedsUpdate, so the sums are recomputed lazily on the next
 * draw.
 */
#include "RIRAStretchPatch2D.h"

#include "RIRAGfxDevice.h"
#include "RIRAGfxQuadDeck2D.h"
#include "RIRALogMessages.h"
#include "USMatrix4x4.h"

#include <cmath>

using namespace RIRAQuadDeck;

namespace {

USRect DefaultUVRect() {
  USRect rect;
  // yMin is 1 and yMax is 0, so the default v runs downward as rows go up in y.
  rect.Init(0.0f, 1.0f, 1.0f, 0.0f);
  return rect;
}

// The scales of the fixed and of the stretching spans along one axis. A
// patch stretched wider than its rect gives all the extra room to the
// stretching spans; without any, or without a native size to measure by,
// every span scales alike so that nothing grows infinite.
void SpanScales(float native, float stretch, float fixed, float flexible, float& fixedScale, float& flexScale) {
  float size = native * stretch;
  // Example: native 100 and stretch 2 with stretching share 0.5 and fixed share 0.5. Fixed spans
  // keep scale 1 (50 units), and stretching spans get (200 - 50) / (100 * 0.5) = 3, which is 150
  // units, for 200 in all. When shrinking (stretch 0.5), both scales are 0.5.
  fixedScale = flexScale = native > 0.0f ? size / native : 1.0f;
  if (size > native && flexible > 0.0f) {
    fixedScale = 1.0f;
    flexScale = (size - fixed * native) / (native * flexible);
  }
}

// The length of one axis of the matrix; a flattened axis keeps its factor,
// so that taking the scale out never divides by 0.
float AxisLength(const USMatrix4x4& mtx, int axis) {
  // Row axis of the 4x4 array; only its first three entries count.
  const float* row = &mtx.m[axis * 4];
  return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
}

float Inverse(float length) {
  return length > 0.0f ? 1.0f / length : 1.0f;
}

}  // namespace

RIRAStretchPatch2D::RIRAStretchPatch2D() {
  RTTI_BEGIN(RIRAStretchPatch2D)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  mContentMask = 1;
}

void RIRAStretchPatch2D::UpdateParams() {
  if (!mNeedsUpdate) return;
  mXFix = mXFlex = mYFix = mYFlex = 0.0f;
  // Each span's share adds to the stretching or the fixed sum of its axis.
  for (uint32_t i = 0; i < mRows.Size(); ++i) (mRows[i].mCanStretch ? mYFlex : mYFix) += mRows[i].mPercent;
  for (uint32_t i = 0; i < mCols.Size(); ++i) (mCols[i].mCanStretch ? mXFlex : mXFix) += mCols[i].mPercent;
  mNeedsUpdate = false;
}

// The flip bits reach this deck only as the scale, which it ignores: a
// mirrored world transform still mirrors the patch, as only the lengths of
// the matrix's axes come out.
void RIRAStretchPatch2D::DrawIndex(uint32_t index, float, float, float, float, float, float) {
  RIRAGfxDevice& device = PrepareDevice();
  USMatrix4x4 world = device.GetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM);
  float stretch[3];
  // The z length is measured only so that the z axis is unscaled too; it is not passed on.
  for (int axis = 0; axis < 3; ++axis) stretch[axis] = AxisLength(world, axis);
  USMatrix4x4 unscale;
  unscale.Scale(Inverse(stretch[0]), Inverse(stretch[1]), Inverse(stretch[2]));
  USMatrix4x4 unscaled;
  unscaled.Multiply(unscale, world);
  // The grid is drawn in unscaled space, where DrawStretch reapplies the stretch to positions
  // itself.
  device.SetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM, unscaled);
  UpdateParams();
  DrawStretch(index, stretch[0], stretch[1]);
  // Restores the original world transform so that later draws see it unchanged.
  device.SetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM, world);
}

void RIRAStretchPatch2D::DrawStretch(uint32_t index, float xStretch, float yStretch) {
  // Items cycle through the UV rects from index 1: with three rects, index 5 gives (5 - 1) % 3 =
  // 1, the second rect.
  USRect uv = mUVRects.Size() ? mUVRects[(index - 1) % mUVRects.Size()] : DefaultUVRect();
  float nativeWidth = std::fabs(mRect.mXMax - mRect.mXMin);
  float nativeHeight = std::fabs(mRect.mYMax - mRect.mYMin);
  float xFixScale, xFlexScale, yFixScale, yFlexScale;
  SpanScales(nativeWidth, xStretch, mXFix, mXFlex, xFixScale, xFlexScale);
  SpanScales(nativeHeight, yStretch, mYFix, mYFlex, yFixScale, yFlexScale);
  float uvWidth = uv.mXMax - uv.mXMin;
  float uvHeight = uv.mYMax - uv.mYMin;

  RIRAQuadBrush brush;
  // The rect's origin is multiplied by the stretch because the vertex transform no longer carries
  // the scale.
  float y = yStretch * mRect.mYMin;
  float v = uv.mYMin;
  for (uint32_t row = 0; row < mRows.Size(); ++row) {
    const Span& rowSpan = mRows[row];
    // With no rows or no columns, nothing is drawn. Shares that do not sum to 1 leave the patch
    // smaller or larger than the rect.
    float rowHeight = rowSpan.mPercent * nativeHeight * (rowSpan.mCanStretch ? yFlexScale : yFixScale);
    // The texture coordinates follow the share alone and never the stretch, so a fixed span's
    // image is never distorted.
    float rowUV = rowSpan.mPercent * uvHeight;
    float x = xStretch * mRect.mXMin;
    float u = uv.mXMin;
    for (uint32_t col = 0; col < mCols.Size(); ++col) {
      const Span& colSpan = mCols[col];
      float colWidth = colSpan.mPercent * nativeWidth * (colSpan.mCanStretch ? xFlexScale : xFixScale);
      float colUV = colSpan.mPercent * uvWidth;
      brush.SetVertQuad(RectQuad(x, y, x + colWidth, y + rowHeight));
      brush.SetUVQuad(RectQuad(u, v, u + colUV, v + rowUV));
      brush.Draw();
      x += colWidth;
      u += colUV;
    }
    y += rowHeight;
    v += rowUV;
  }
}

USBox RIRAStretchPatch2D::GetItemBounds(uint32_t) {
  return FlatBox(mRect);
}

void RIRAStretchPatch2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserveColumns", _reserveColumns},
    {"reserveRows", _reserveRows},
    {"reserveUVRects", _reserveUVRects},
    {"setColumn", _setColumn},
    {"setRect", _setRect},
    {"setRow", _setRow},
    {"setUVRect", _setUVRect},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAStretchPatch2D* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAStretchPatch2D>(1, true);
}

// The span at a 1-based Lua index, or null after the index error is logged.
RIRAStretchPatch2D::Span* CheckedSpan(RIRALuaState& state, USLeanArray<RIRAStretchPatch2D::Span>& spans) {
  // Lua's 1-based index from argument 2 (default 1) becomes a 0-based position.
  uint32_t position = state.GetValue<uint32_t>(2, 1) - 1;
  if (!RIRALogMessages::CheckIndexPlusOne(position, spans.Size(), state)) return nullptr;
  return &spans[position];
}

void SetSpan(RIRALuaState& state, RIRAStretchPatch2D::Span* span) {
  if (!span) return;
  span->mPercent = state.GetValue<float>(3, 0.0f);
  span->mCanStretch = state.GetValue<bool>(4, false);
}

}  // namespace

int RIRAStretchPatch2D::_reserveColumns(lua_State* L) {
  RIRALuaState state(L);
  RIRAStretchPatch2D* self = Self(state, "UN");
  if (!self) return 0;
  // Replaces the column array. The sums must then be recomputed.
  self->mCols.Init(state.GetValue<uint32_t>(2, 0));
  self->mNeedsUpdate = true;
  return 0;
}

int RIRAStretchPatch2D::_reserveRows(lua_State* L) {
  RIRALuaState state(L);
  RIRAStretchPatch2D* self = Self(state, "UN");
  if (!self) return 0;
  self->mRows.Init(state.GetValue<uint32_t>(2, 0));
  self->mNeedsUpdate = true;
  return 0;
}

int RIRAStretchPatch2D::_reserveUVRects(lua_State* L) {
  RIRALuaState state(L);
  RIRAStretchPatch2D* self = Self(state, "UN");
  if (!self) return 0;
  self->mUVRects.Init(state.GetValue<uint32_t>(2, 0));
  // Each slot gets the default rect, so unset UV rects sample the full 0 to 1 range.
  for (uint32_t i = 0; i < self->mUVRects.Size(); ++i) self->mUVRects[i] = DefaultUVRect();
  return 0;
}

int RIRAStretchPatch2D::_setColumn(lua_State* L) {
  RIRALuaState state(L);
  RIRAStretchPatch2D* self = Self(state, "UNNB");
  if (!self) return 0;
  SetSpan(state, CheckedSpan(state, self->mCols));
  // The flag is raised even when the index check fails; that only forces a harmless recount.
  self->mNeedsUpdate = true;
  return 0;
}

int RIRAStretchPatch2D::_setRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAStretchPatch2D* self = Self(state, "UNNNN");
  if (!self) return 0;
  self->mRect.Init(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
                   state.GetValue<float>(5, 0.0f));
  // GetItemBounds returns mRect, so cached bounds become stale.
  self->SetBoundsDirty();
  return 0;
}

int RIRAStretchPatch2D::_setRow(lua_State* L) {
  RIRALuaState state(L);
  RIRAStretchPatch2D* self = Self(state, "UNNB");
  if (!self) return 0;
  SetSpan(state, CheckedSpan(state, self->mRows));
  self->mNeedsUpdate = true;
  return 0;
}

int RIRAStretchPatch2D::_setUVRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAStretchPatch2D* self = Self(state, "UNNNNN");
  if (!self) return 0;
  uint32_t position = state.GetValue<uint32_t>(2, 1) - 1;
  // Setting a UV rect leaves mNeedsUpdate alone because UVs do not enter the span sums.
  if (!RIRALogMessages::CheckIndexPlusOne(position, self->mUVRects.Size(), state)) return 0;
  self->mUVRects[position].Init(state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
                                state.GetValue<float>(5, 0.0f), state.GetValue<float>(6, 0.0f));
  return 0;
}
