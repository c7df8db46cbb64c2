/*
 * Draws a layer. It sets the graphics device up from the layer's viewport, camera and optional
 * frame buffer, gathers the visible props from the layer's partition, sorts them, and draws them
 * in order. The view and projection helpers that drive the device also feed the window-to-world
 * conversions the Lua bindings expose. Props enter and leave through InsertProp and RemoveProp,
 * which create the partition on first use. Each Lua binding checks its first argument through Self
 * and returns no results when that check fails.
 */
#include "RIRALayer.h"

#include "RIRACamera.h"
#include "RIRADraw.h"
#include "RIRAFrameBuffer.h"
#include "RIRAGfxDevice.h"
#include "RIRAPartition.h"
#include "RIRAPartitionResultBuffer.h"
#include "RIRAViewport.h"

#include <algorithm>
#include <cmath>

namespace {

// The query mask the layer gives itself and the mask it gathers with are the same, so a layer that
// sits in another layer's partition is found by that layer's own gather.
constexpr uint32_t kGatherMask = 3;

// Every place that needs the viewport's rectangle goes through this helper.
USRect ViewportRect(const RIRAViewport& viewport) {
  return viewport.GetRect();
}

}  // namespace

RIRALayer::RIRALayer() {
  RTTI_BEGIN(RIRALayer)
    RTTI_EXTEND(RIRAProp)
  RTTI_END
  SetQueryMask(kGatherMask);
}

RIRALayer::~RIRALayer() {
  // Drops all four references so none outlives the layer.
  mCamera.Set(*this, nullptr);
  mViewport.Set(*this, nullptr);
  mPartition.Set(*this, nullptr);
  mFrameBuffer.Set(*this, nullptr);
}

void RIRALayer::SetCamera(RIRACamera* camera) {
  mCamera.Set(*this, camera);
}

void RIRALayer::SetViewport(RIRAViewport* viewport) {
  mViewport.Set(*this, viewport);
}

void RIRALayer::SetPartition(RIRAPartition* partition) {
  mPartition.Set(*this, partition);
}

void RIRALayer::SetFlag(uint16_t flag, bool on) {
  // Sets or clears only the given bits. For example, flags 0x01 with SetFlag(0x02, true) become
  // 0x03, and flags 0x03 with SetFlag(0x01, false) become 0x02.
  mLayerFlags = on ? static_cast<uint16_t>(mLayerFlags | flag) : static_cast<uint16_t>(mLayerFlags & ~flag);
}

void RIRALayer::Render() {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->ResetToScreenSpace();
  device->SetTintEnabled((mLayerFlags & FLAGS_GLOBAL_TINT) != 0);
  // Draw ignores its sub-primitive ID, so -1 here only fills the argument.
  Draw(-1);
}

uint32_t RIRALayer::GetPropBounds(USBox& bounds) {
  RIRAViewport* viewport = mViewport.Get();
  // Without a viewport the layer has no extent.
  if (!viewport) return BOUNDS_EMPTY;
  USRect rect = ViewportRect(*viewport);
  // The viewport rectangle becomes a flat box at z = 0.
  bounds.mMin.Init(rect.mXMin, rect.mYMin, 0.0f);
  bounds.mMax.Init(rect.mXMax, rect.mYMax, 0.0f);
  return BOUNDS_OK;
}

// The order matters: the device state is reset before the transforms are set, and UpdateViewVolume
// runs only after the view and projection are in place, because the gather below culls against
// that volume.
void RIRALayer::Draw(int32_t) {
  RIRAViewport* viewport = mViewport.Get();
  if (!viewport) return;
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // What earlier renderables left pending is theirs to draw, not ours to drop.
  device->FlushBuffer();
  // Debug mode stays in force for this layer's draw and is switched off again at the end.
  device->SetDebugDrawMode(mDebugMode);
  device->ResetGfxState();
  device->SetFrameBuffer(mFrameBuffer.Get());

  USRect rect = ViewportRect(*viewport);
  // An on-screen layer's viewport is moved by the layer's own local-to-world matrix; a layer
  // drawing into a frame buffer uses the raw viewport rectangle.
  if (!mFrameBuffer.Get()) {
    USMatrix4x4 mtx;
    mtx.InitAffine(GetLocalToWorldMtx());
    mtx.TransformRect(rect);
  }
  device->SetViewport(rect);
  device->ResetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM);
  device->SetVertexTransform(RIRAGfxDevice::VTX_VIEW_TRANSFORM, GetViewMtx());
  device->SetVertexTransform(RIRAGfxDevice::VTX_PROJ_TRANSFORM, GetProjMtx());
  device->SetBillboardMtx(GetBillboardMtx());
  device->UpdateViewVolume();

  if (RIRAPartition* partition = mPartition.Get()) {
    RIRAPartitionResultBuffer& buffer = RIRAPartitionResultMgr::Get()->GetBuffer();
    const USBox& viewBox = device->GetViewVolume().mAABB;
    // With the 2D cull flag set, only the view volume's bounding box is tested; otherwise the
    // view-times-projection matrix is used as well.
    uint32_t total = (mLayerFlags & FLAGS_PARTITION_CULL_2D)
                       ? partition->GatherBox(buffer, nullptr, viewBox, kGatherMask)
                       : partition->GatherBoxViewProj(buffer, nullptr, viewBox, device->GetViewTimesProj(), kGatherMask);
    if (total) {
      // Sort keys must be generated from the sort mode and the four scale values before Sort can
      // order the results.
      buffer.GenerateKeys(mSortMode, mSortScale[0], mSortScale[1], mSortScale[2], mSortScale[3]);
      uint32_t count = buffer.Sort(mSortMode);
      // The layer's final color becomes the ambient color for every prop drawn below.
      device->SetAmbientColor(GetFinalColor());
      DrawProps(buffer, count);
      // Debug lines go after the props so they draw on top.
      if (mShowDebugLines) DrawPropsDebug(buffer, count);
    }
  }
  // Pushes out whatever this layer's props left batched, before debug drawing is turned off.
  device->FlushBuffer();
  device->SetDebugDrawMode(RIRAGfxDevice::DBG_DISABLED);
}

void RIRALayer::DrawProps(RIRAPartitionResultBuffer& buffer, uint32_t count) {
  const RIRAPartitionResult* results = buffer.GetSortedResults();
  // Draws in sorted order, handing each prop the sub-primitive it was gathered with.
  for (uint32_t i = 0; i < count; ++i) results[i].mProp->Draw(results[i].mSubPrimID);
}

void RIRALayer::DrawPropsDebug(RIRAPartitionResultBuffer& buffer, uint32_t count) {
  // Debug lines use plain white ambient color and RIRADraw's own binding, not the props' state.
  RIRAGfxDevice::Get()->SetAmbientColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
  RIRADraw::Bind();
  const RIRAPartitionResult* results = buffer.GetSortedResults();
  for (uint32_t i = 0; i < count; ++i) results[i].mProp->DrawDebug(results[i].mSubPrimID);
}

// Identity when there is no camera.
USMatrix4x4 RIRALayer::GetViewMtx() const {
  USMatrix4x4 view;
  view.Ident();
  if (RIRACamera* camera = mCamera.Get()) {
    view = camera->GetViewMtx();
    // Elements 12, 13 and 14 of the camera's view matrix are scaled by parallax x, y and z. The
    // default of 1, 1, 1 leaves them unchanged, and 0 zeroes them.
    view.m[12] *= mParallax.mX;
    view.m[13] *= mParallax.mY;
    view.m[14] *= mParallax.mZ;
  }
  return view;
}

USMatrix4x4 RIRALayer::GetProjMtx() const {
  RIRAViewport* viewport = mViewport.Get();
  RIRACamera* camera = mCamera.Get();
  USMatrix4x4 proj;
  proj.Ident();
  // No viewport gives identity. With a camera, the camera builds the projection for the viewport;
  // without one, the viewport's own projection is used.
  if (viewport) proj = camera ? camera->GetProjMtx(*viewport) : viewport->GetProjMtx();
  return proj;
}

USMatrix4x4 RIRALayer::GetBillboardMtx() const {
  USMatrix4x4 billboard;
  billboard.Ident();
  if (RIRACamera* camera = mCamera.Get()) billboard = camera->GetBillboardMtx();
  return billboard;
}

USMatrix4x4 RIRALayer::GetViewProjMtx() const {
  USMatrix4x4 mtx = GetViewMtx();
  mtx.Append(GetProjMtx());
  return mtx;
}

// Chains view and projection, then the viewport's normalized-to-window matrix, then the layer's
// local-to-world matrix. Without a viewport, only the local matrix is returned.
USMatrix4x4 RIRALayer::GetWorldToWndMtx() const {
  USMatrix4x4 local;
  local.InitAffine(GetLocalToWorldMtx());
  RIRAViewport* viewport = mViewport.Get();
  if (!viewport) return local;
  USMatrix4x4 mtx = GetViewProjMtx();
  mtx.Append(viewport->GetNormToWndMtx());
  mtx.Append(local);
  return mtx;
}

USMatrix4x4 RIRALayer::GetWndToWorldMtx() const {
  USMatrix4x4 inverse;
  // Window-to-world is the exact inverse of the chain in GetWorldToWndMtx.
  inverse.Inverse(GetWorldToWndMtx());
  return inverse;
}

// Creates the partition the first time a prop needs one; later calls return the same partition.
RIRAPartition* RIRALayer::AffirmPartition() {
  if (!mPartition.Get()) {
    RIRAPartition* partition = new RIRAPartition();
    mPartition.Set(*this, partition);
  }
  return mPartition.Get();
}

void RIRALayer::InsertProp(RIRAProp& prop) {
  // A layer is never inserted into itself.
  if (&prop == static_cast<RIRAProp*>(this)) return;
  prop.SetOwner(this);
  AffirmPartition()->InsertProp(prop);
  // The update is scheduled after insertion so the prop's new owner and partition take effect.
  prop.ScheduleUpdate();
}

void RIRALayer::RemoveProp(RIRAProp& prop) {
  if (&prop == static_cast<RIRAProp*>(this)) return;
  // The owner is cleared even when there is no partition, but an update is scheduled only when a
  // partition held the prop.
  prop.SetOwner(nullptr);
  if (RIRAPartition* partition = mPartition.Get()) {
    partition->RemoveProp(prop);
    prop.ScheduleUpdate();
  }
}

void RIRALayer::RegisterLuaClass(RIRALuaState& state) {
  RIRAProp::RegisterLuaClass(state);
  // Each descending mode is its ascending mode with the SORT_DESCENDING bit ORed in. For example,
  // SORT_X_DESCENDING is 3 | 0x80000000 = 0x80000003.
  state.SetConstants({
    {"SORT_NONE", SORT_NONE},
    {"SORT_ISO", SORT_ISO},
    {"SORT_PRIORITY_ASCENDING", SORT_PRIORITY_ASCENDING},
    {"SORT_PRIORITY_DESCENDING", SORT_PRIORITY_ASCENDING | SORT_DESCENDING},
    {"SORT_X_ASCENDING", SORT_X_ASCENDING},
    {"SORT_X_DESCENDING", SORT_X_ASCENDING | SORT_DESCENDING},
    {"SORT_Y_ASCENDING", SORT_Y_ASCENDING},
    {"SORT_Y_DESCENDING", SORT_Y_ASCENDING | SORT_DESCENDING},
    {"SORT_Z_ASCENDING", SORT_Z_ASCENDING},
    {"SORT_Z_DESCENDING", SORT_Z_ASCENDING | SORT_DESCENDING},
    {"SORT_VECTOR_ASCENDING", SORT_VECTOR_ASCENDING},
    {"SORT_VECTOR_DESCENDING", SORT_VECTOR_ASCENDING | SORT_DESCENDING},
  });
}

// setBox2DWorld, setCpSpace and setDebugName map to _setIgnored, so scripts can call them but they
// have no effect.
void RIRALayer::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAProp::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"clear", _clear},
    {"enableGlobalTintColor", _enableGlobalTintColor},
    {"getFitting", _getFitting},
    {"getPartition", _getPartition},
    {"getSortMode", _getSortMode},
    {"getSortScale", _getSortScale},
    {"insertProp", _insertProp},
    {"removeProp", _removeProp},
    {"setBox2DWorld", _setIgnored},
    {"setCpSpace", _setIgnored},
    {"setCamera", _setCamera},
    {"setFrameBuffer", _setFrameBuffer},
    {"setParallax", _setParallax},
    {"setPartition", _setPartition},
    {"setPartitionCull2D", _setPartitionCull2D},
    {"setSortMode", _setSortMode},
    {"setSortScale", _setSortScale},
    {"setViewport", _setViewport},
    {"showDebugLines", _showDebugLines},
    {"wndToWorld", _wndToWorld},
    {"worldToWnd", _worldToWnd},
    {"setDebugMode", _setDebugMode},
    {"getDebugMode", _getDebugMode},
    {"setDebugName", _setIgnored},
    {nullptr, nullptr},
  };
  // A null library name registers the functions into the table on top of the stack.
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// Returns null when argument 1 fails the signature check; each binding then returns without
// pushing anything.
RIRALayer* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRALayer>(1, true);
}

// (x, y, z, 1) through the matrix, divided by w.
USVec3D ProjectPoint(const USMatrix4x4& mtx, float x, float y, float z) {
  float vec[4] = {x, y, z, 1.0f};
  mtx.Transform(vec);
  USVec3D point;
  point.Init(vec[0] / vec[3], vec[1] / vec[3], vec[2] / vec[3]);
  return point;
}

}  // namespace

int RIRALayer::_clear(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "U");
  // Clearing a layer that has no partition does nothing.
  if (self && self->mPartition.Get()) self->mPartition.Get()->Clear();
  return 0;
}

int RIRALayer::_enableGlobalTintColor(lua_State* L) {
  RIRALuaState state(L);
  // Called with no flag argument, this enables the global tint.
  if (RIRALayer* self = Self(state, "U")) self->SetFlag(FLAGS_GLOBAL_TINT, state.GetValue<bool>(2, true));
  return 0;
}

int RIRALayer::_getDebugMode(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mDebugMode);
  return 1;
}

int RIRALayer::_getFitting(lua_State* L) {
  RIRALuaState state(L);
  // Arguments 2 to 5 give the rectangle to fit. The optional paddings in arguments 6 and 7 default
  // to 0.
  RIRALayer* self = Self(state, "UNNNN");
  if (!self) return 0;
  USRect rect;
  rect.Init(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
            state.GetValue<float>(5, 0.0f));
  rect.Bless();
  float hPad = state.GetValue<float>(6, 0.0f);
  float vPad = state.GetValue<float>(7, 0.0f);
  // The center of the rectangle is always returned, whether or not a fit is computed.
  state.Push((rect.mXMin + rect.mXMax) * 0.5f);
  state.Push((rect.mYMin + rect.mYMax) * 0.5f);
  // Stays 1 unless the layer has both a camera and a viewport.
  float fitting = 1.0f;
  RIRAViewport* viewport = self->mViewport.Get();
  if (self->mCamera.Get() && viewport) {
    USRect view = viewport->GetRect();
    float width = std::fabs(view.mXMax - view.mXMin) - 2.0f * hPad;
    float height = std::fabs(view.mYMax - view.mYMin) - 2.0f * vPad;
    // The smaller axis ratio wins. For example, a 320 by 480 view with hPad 10 leaves 300 by 480;
    // a 100 by 200 rectangle gives ratios 3 and 2.4, so the fitting is 2.4.
    fitting = std::min(width / std::fabs(rect.mXMax - rect.mXMin), height / std::fabs(rect.mYMax - rect.mYMin));
  }
  state.Push(fitting);
  return 3;
}

int RIRALayer::_getPartition(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "U");
  // Returns nothing when no partition has been created yet.
  if (!self || !self->mPartition.Get()) return 0;
  state.Push(static_cast<RIRALuaObject*>(self->mPartition.Get()));
  return 1;
}

int RIRALayer::_getSortMode(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mSortMode);
  return 1;
}

int RIRALayer::_getSortScale(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mSortScale[0]);
  state.Push(self->mSortScale[1]);
  state.Push(self->mSortScale[3]);
  return 3;
}

int RIRALayer::_insertProp(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "UU");
  // The prop is looked up only once self is known; if argument 2 is not a prop, nothing happens.
  RIRAProp* prop = self ? state.GetLuaObject<RIRAProp>(2, true) : nullptr;
  if (prop) self->InsertProp(*prop);
  return 0;
}

int RIRALayer::_removeProp(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "UU");
  RIRAProp* prop = self ? state.GetLuaObject<RIRAProp>(2, true) : nullptr;
  if (prop) self->RemoveProp(*prop);
  return 0;
}

int RIRALayer::_setCamera(lua_State* L) {
  RIRALuaState state(L);
  // The camera pointer goes to SetCamera without a null check, unlike _insertProp, which checks
  // the prop.
  if (RIRALayer* self = Self(state, "U")) self->SetCamera(state.GetLuaObject<RIRACamera>(2, true));
  return 0;
}

int RIRALayer::_setDebugMode(lua_State* L) {
  RIRALuaState state(L);
  if (RIRALayer* self = Self(state, "UN")) {
    // The value is narrowed to 16 bits. With no argument it falls back to DBG_DISABLED.
    self->mDebugMode = static_cast<uint16_t>(state.GetValue<uint32_t>(2, RIRAGfxDevice::DBG_DISABLED));
  }
  return 0;
}

int RIRALayer::_setFrameBuffer(lua_State* L) {
  RIRALuaState state(L);
  // Sets the frame buffer directly, without a setter. From the next draw on, IsOffscreen reports
  // true and the viewport is no longer moved by the layer matrix.
  if (RIRALayer* self = Self(state, "UU")) self->mFrameBuffer.Set(*self, state.GetLuaObject<RIRAFrameBuffer>(2, true));
  return 0;
}

int RIRALayer::_setIgnored(lua_State*) {
  return 0;
}

int RIRALayer::_setParallax(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "U");
  if (!self) return 0;
  // Each missing axis defaults to 1, which leaves that axis of the camera view unscaled.
  self->mParallax.Init(state.GetValue<float>(2, 1.0f), state.GetValue<float>(3, 1.0f), state.GetValue<float>(4, 1.0f));
  return 0;
}

int RIRALayer::_setPartition(lua_State* L) {
  RIRALuaState state(L);
  if (RIRALayer* self = Self(state, "UU")) self->SetPartition(state.GetLuaObject<RIRAPartition>(2, true));
  return 0;
}

int RIRALayer::_setPartitionCull2D(lua_State* L) {
  RIRALuaState state(L);
  // Called with no flag argument, this turns 2D culling off, back to the view-projection test.
  if (RIRALayer* self = Self(state, "U")) self->SetFlag(FLAGS_PARTITION_CULL_2D, state.GetValue<bool>(2, false));
  return 0;
}

int RIRALayer::_setSortMode(lua_State* L) {
  RIRALuaState state(L);
  // With no argument, the mode resets to SORT_PRIORITY_ASCENDING.
  if (RIRALayer* self = Self(state, "U")) self->mSortMode = state.GetValue<uint32_t>(2, SORT_PRIORITY_ASCENDING);
  return 0;
}

int RIRALayer::_setSortScale(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "U");
  if (!self) return 0;
  // The defaults 0, 0, 0, 1 match the member's initial values.
  self->mSortScale[0] = state.GetValue<float>(2, 0.0f);
  self->mSortScale[1] = state.GetValue<float>(3, 0.0f);
  self->mSortScale[2] = state.GetValue<float>(4, 0.0f);
  self->mSortScale[3] = state.GetValue<float>(5, 1.0f);
  return 0;
}

int RIRALayer::_setViewport(lua_State* L) {
  RIRALuaState state(L);
  if (RIRALayer* self = Self(state, "UU")) self->SetViewport(state.GetLuaObject<RIRAViewport>(2, true));
  return 0;
}

int RIRALayer::_showDebugLines(lua_State* L) {
  RIRALuaState state(L);
  if (RIRALayer* self = Self(state, "U")) self->mShowDebugLines = state.GetValue<bool>(2, true);
  return 0;
}

int RIRALayer::_worldToWnd(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "UNN");
  if (!self) return 0;
  // The z value in argument 4 is optional and defaults to 0, though the signature checks only x
  // and y.
  USVec3D point = ProjectPoint(self->GetWorldToWndMtx(), state.GetValue<float>(2, 0.0f),
                               state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f));
  state.Push(point.mX);
  state.Push(point.mY);
  state.Push(point.mZ);
  return 3;
}

// A point and the unit direction into the window there.
int RIRALayer::_wndToWorld(lua_State* L) {
  RIRALuaState state(L);
  RIRALayer* self = Self(state, "UNN");
  if (!self) return 0;
  float x = state.GetValue<float>(2, 0.0f);
  float y = state.GetValue<float>(3, 0.0f);
  float z = state.GetValue<float>(4, 0.0f);
  USMatrix4x4 inverse = self->GetWndToWorldMtx();
  USVec3D p = ProjectPoint(inverse, x, y, z);
  // A second point 0.1 further in window z gives the direction; their difference is normalized.
  USVec3D q = ProjectPoint(inverse, x, y, static_cast<float>(z + 0.1f));
  q.Sub(p);
  float length = q.Length();
  // If both points coincide, the direction is left as a zero vector.
  if (length != 0.0f) q.Scale(1.0f / length);
  for (float value : {p.mX, p.mY, p.mZ, q.mX, q.mY, q.mZ}) state.Push(value);
  return 6;
}
