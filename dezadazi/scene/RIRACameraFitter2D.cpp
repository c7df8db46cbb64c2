/*
 * Moves a camera transform so that a set of anchor rectangles fits inside a viewport, optionally
 * kept within bounds. Each action step schedules the fitter downstream of every anchor. Its
 * dependency update then runs UpdateFit, which turns the union of the anchors into mFitLoc and
 * mFitScale. Next, ApplyBounds turns those into mTargetLoc and mTargetScale, and the camera is
 * eased toward the target. Scripts can instead set the fit location or scale directly, which
 * clears anchor fitting. Anchors are retained while in the set and released on removal, Clear or
 * destruction.
 */
#include "RIRACameraFitter2D.h"

#include "RIRACameraAnchor2D.h"
#include "RIRATransform.h"
#include "RIRAViewport.h"
#include "USDistance.h"
#include "USMatrix4x4.h"

#include <algorithm>

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;

// Both edges of one axis moved outwards until the axis is at least min long.
void GrowToMin(float min, float& low, float& high) {
  const float size = high - low;
  if (min <= size) return;
  const float grow = (min - size) * 0.5f;
  low -= grow;
  high += grow;
}

}  // namespace

RIRACameraFitter2D::RIRACameraFitter2D() {
  RTTI_BEGIN(RIRACameraFitter2D)
    RTTI_EXTEND(RIRAAction)
    RTTI_EXTEND(RIRANode)
  RTTI_END
}

RIRACameraFitter2D::~RIRACameraFitter2D() {
  // Releases the anchors this fitter retained.
  Clear();
}

void RIRACameraFitter2D::InsertAnchor(RIRACameraAnchor2D& anchor) {
  // The insert reports a new entry only once, so inserting the same anchor twice retains it once.
  if (mAnchors.insert(&anchor).second) LuaRetain(&anchor);
}

void RIRACameraFitter2D::RemoveAnchor(RIRACameraAnchor2D& anchor) {
  if (mAnchors.erase(&anchor) != 0) LuaRelease(&anchor);
}

void RIRACameraFitter2D::Clear() {
  std::set<RIRACameraAnchor2D*> anchors;
  // The set is emptied before any release runs, so no release sees a partly cleared set.
  anchors.swap(mAnchors);
  for (RIRACameraAnchor2D* anchor : anchors) LuaRelease(anchor);
  // Clearing also drops the camera and viewport, so the clearAnchors script call unsets both.
  SetCamera(nullptr);
  SetViewport(nullptr);
}

float RIRACameraFitter2D::GetFitDistance() const {
  const RIRATransform* camera = mCamera.Get();
  if (!camera) return 0.0f;
  USVec3D current = camera->GetLoc();
  // Scale stands in as the z axis: a camera at (0, 0) with scale 1 and a target at (3, 0) with
  // scale 5 are 5 apart.
  current.mZ = camera->GetScl().mX;
  USVec3D target = mTargetLoc;
  target.mZ = mTargetScale;
  return USDistance::PointToPoint3D(current, target);
}

USAffine3D RIRACameraFitter2D::GetTargetMtx() const {
  USAffine3D mtx;
  mtx.ScaleRotateTranslate(mTargetScale, mTargetScale, 1.0f, 0.0f, 0.0f, 0.0f, mTargetLoc.mX, mTargetLoc.mY, 0.0f);
  return mtx;
}

void RIRACameraFitter2D::SnapToTargetLoc(RIRATransform& camera) const {
  // Unlike the eased step, this also writes the target's z.
  camera.SetLoc(mTargetLoc.mX, mTargetLoc.mY, mTargetLoc.mZ);
  camera.ScheduleUpdate();
}

void RIRACameraFitter2D::SnapToTargetScale(RIRATransform& camera) const {
  camera.SetScl(mTargetScale, mTargetScale, 1.0f);
  camera.ScheduleUpdate();
}

// Anchors moved this step are brought up to date before the fitter reads them.
void RIRACameraFitter2D::OnUpdate(float) {
  ScheduleUpdate();
  for (RIRACameraAnchor2D* anchor : mAnchors) anchor->InsertUpstream(*this);
}

void RIRACameraFitter2D::OnDepNodeUpdate() {
  UpdateFit();
  ApplyBounds();
  RIRATransform* camera = mCamera.Get();
  if (!camera) return;
  // The damper is clamped to 0–1 and is the share kept. Example: damper 0.75, camera x 0 and
  // target x 100 move x to 25 this update; damper 0 snaps, and damper 1 never moves.
  const float keep = std::min(std::max(mDamper, 0.0f), 1.0f);
  const float share = 1.0f - keep;
  USVec3D loc = camera->GetLoc();
  float scale = camera->GetScl().mX;
  loc.mX += (mTargetLoc.mX - loc.mX) * share;
  loc.mY += (mTargetLoc.mY - loc.mY) * share;
  scale += (mTargetScale - scale) * share;
  // Only the x scale is read, and it is set uniformly in x and y; location z is kept.
  camera->SetScl(scale, scale, 1.0f);
  camera->SetLoc(loc.mX, loc.mY, loc.mZ);
  camera->ScheduleUpdate();
}

USRect RIRACameraFitter2D::GetWorldViewRect() const {
  USMatrix4x4 view;
  view.Ident();
  // A viewport is needed here; both callers check for one first.
  USRect rect = mViewport.Get()->GetRect();
  // The view matrix passed in is identity, so no camera transform enters the result.
  mViewport.Get()->GetWndToWorldMtx(view).TransformRect(rect);
  rect.Bless();
  return rect;
}

void RIRACameraFitter2D::UpdateFit() {
  // Returning early keeps the last fit, which ApplyBounds then uses. The anchor set must be
  // non-empty for GetAnchorRect.
  if (!(mFitMode & FITTING_MODE_APPLY_ANCHORS) || mAnchors.empty() || !mViewport.Get()) return;
  mFitLoc.Init(0.0f, 0.0f, 0.0f);
  mFitScale = 1.0f;
  const USRect view = GetWorldViewRect();
  USRect fit = view;
  // fit starts as the view rectangle and is rewritten by GrowToAspect on the anchor rectangle. The
  // scale is the width ratio, so a fit 200 wide over a view 100 wide gives 2.
  GetAnchorRect().GrowToAspect(fit);
  mFitScale = fit.GetWidth() / view.GetWidth();
  const USVec2D center = fit.GetCenter();
  mFitLoc.Init(center.mX, center.mY, 0.0f);
}

USRect RIRACameraFitter2D::GetAnchorRect() const {
  auto anchor = mAnchors.begin();
  USRect rect = (*anchor)->GetRect();
  // The union of every anchor's rectangle.
  for (++anchor; anchor != mAnchors.end(); ++anchor) rect.Grow((*anchor)->GetRect());
  if (mFitMode & FITTING_MODE_APPLY_BOUNDS) mBounds.Clip(rect);
  // Growing to the minimum comes after clipping, so the result may extend past mBounds until
  // ApplyBounds constrains it.
  if (mMin > 0.0f) {
    GrowToMin(mMin, rect.mXMin, rect.mXMax);
    GrowToMin(mMin, rect.mYMin, rect.mYMax);
  }
  return rect;
}

void RIRACameraFitter2D::ApplyBounds() {
  // Without a viewport the target keeps its previous value.
  if (!mViewport.Get()) return;
  mTargetLoc = mFitLoc;
  mTargetScale = mFitScale;
  // Without bounds the target is the fit, unchanged.
  if (!(mFitMode & FITTING_MODE_APPLY_BOUNDS)) return;
  const USRect view = GetWorldViewRect();
  const float degrees = mCamera.Get() ? mCamera.Get()->GetRot().mZ : 0.0f;
  USAffine3D mtx;
  // Maps the view rectangle through the fitted scale, the camera's z rotation and the fitted
  // location, giving the world area the camera would show.
  mtx.ScaleRotateTranslate(mFitScale, mFitScale, 1.0f, 0.0f, 0.0f, degrees * DEG_TO_RAD, mFitLoc.mX, mFitLoc.mY,
                           0.0f);
  USRect seen = view;
  mtx.TransformRect(seen);
  seen.Bless();
  // The seen area is held inside the bounds at its own aspect, and the target scale and center are
  // read back from it.
  mBounds.ConstrainWithAspect(seen);
  mTargetScale = seen.GetWidth() / view.GetWidth();
  const USVec2D center = seen.GetCenter();
  mTargetLoc.Init(center.mX, center.mY, 0.0f);
}

void RIRACameraFitter2D::RegisterLuaClass(RIRALuaState& state) {
  RIRAAction::RegisterLuaClass(state);
  RIRANode::RegisterLuaClass(state);
  state.SetConstants({
    {"FITTING_MODE_SEEK_LOC", FITTING_MODE_SEEK_LOC},
    {"FITTING_MODE_SEEK_SCALE", FITTING_MODE_SEEK_SCALE},
    {"FITTING_MODE_APPLY_ANCHORS", FITTING_MODE_APPLY_ANCHORS},
    {"FITTING_MODE_APPLY_BOUNDS", FITTING_MODE_APPLY_BOUNDS},
    {"FITTING_MODE_DEFAULT", FITTING_MODE_DEFAULT},
    {"FITTING_MODE_MASK", FITTING_MODE_MASK},
  });
}

void RIRACameraFitter2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAAction::RegisterLuaFuncs(state);
  RIRANode::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"clearAnchors", _clearAnchors},
    {"clearFitMode", _clearFitMode},
    {"getFitDistance", _getFitDistance},
    {"getFitLoc", _getFitLoc},
    {"getFitMode", _getFitMode},
    {"getFitScale", _getFitScale},
    {"getTargetLoc", _getTargetLoc},
    {"getTargetScale", _getTargetScale},
    {"insertAnchor", _insertAnchor},
    {"removeAnchor", _removeAnchor},
    {"setBounds", _setBounds},
    {"setCamera", _setCamera},
    {"setDamper", _setDamper},
    {"setFitLoc", _setFitLoc},
    {"setFitMode", _setFitMode},
    {"setFitScale", _setFitScale},
    {"setMin", _setMin},
    {"setViewport", _setViewport},
    {"snapToTarget", _snapToTarget},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRACameraFitter2D* CheckSelf(RIRALuaState& state, const char* signature = "U") {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRACameraFitter2D>(1, true);
}

}  // namespace

int RIRACameraFitter2D::_clearAnchors(lua_State* L) {
  RIRALuaState state(L);
  if (RIRACameraFitter2D* self = CheckSelf(state)) self->Clear();
  return 0;
}

int RIRACameraFitter2D::_clearFitMode(lua_State* L) {
  RIRALuaState state(L);
  if (RIRACameraFitter2D* self = CheckSelf(state)) {
    // With no mask given, every mode bit is cleared.
    self->mFitMode &= ~state.GetValue<uint32_t>(2, FITTING_MODE_MASK);
  }
  return 0;
}

int RIRACameraFitter2D::_getFitDistance(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  state.Push(self->GetFitDistance());
  return 1;
}

int RIRACameraFitter2D::_getFitLoc(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  state.Push(self->mFitLoc.mX);
  state.Push(self->mFitLoc.mY);
  return 2;
}

int RIRACameraFitter2D::_getFitMode(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  state.Push(self->mFitMode);
  return 1;
}

int RIRACameraFitter2D::_getFitScale(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  state.Push(self->mFitScale);
  return 1;
}

int RIRACameraFitter2D::_getTargetLoc(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  state.Push(self->mTargetLoc.mX);
  state.Push(self->mTargetLoc.mY);
  return 2;
}

int RIRACameraFitter2D::_getTargetScale(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  state.Push(self->mTargetScale);
  return 1;
}

int RIRACameraFitter2D::_insertAnchor(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state, "UU");
  if (!self) return 0;
  // When argument 2 yields no anchor, nothing changes.
  if (RIRACameraAnchor2D* anchor = state.GetLuaObject<RIRACameraAnchor2D>(2, true)) self->InsertAnchor(*anchor);
  return 0;
}

int RIRACameraFitter2D::_removeAnchor(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state, "UU");
  if (!self) return 0;
  if (RIRACameraAnchor2D* anchor = state.GetLuaObject<RIRACameraAnchor2D>(2, true)) self->RemoveAnchor(*anchor);
  return 0;
}

int RIRACameraFitter2D::_setBounds(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  bool numbers = true;
  // All four of arguments 2 to 5 must be numbers. Otherwise bounds are switched off and mBounds is
  // left as it was.
  for (int arg = 2; arg <= 5; ++arg) numbers = numbers && state.IsType(arg, LUA_TNUMBER);
  if (numbers) {
    // Arguments 2 to 5 fill the rectangle in the order 2, 4, 3, 5, as in the anchor's setRect.
    self->mBounds = {state.GetValue<float>(2, 0.0f), state.GetValue<float>(4, 0.0f), state.GetValue<float>(3, 0.0f),
                     state.GetValue<float>(5, 0.0f)};
    self->mFitMode |= FITTING_MODE_APPLY_BOUNDS;
  } else {
    self->mFitMode &= ~FITTING_MODE_APPLY_BOUNDS;
  }
  return 0;
}

int RIRACameraFitter2D::_setCamera(lua_State* L) {
  RIRALuaState state(L);
  if (RIRACameraFitter2D* self = CheckSelf(state)) self->SetCamera(state.GetLuaObject<RIRATransform>(2, true));
  return 0;
}

int RIRACameraFitter2D::_setDamper(lua_State* L) {
  RIRALuaState state(L);
  // The default 0 keeps nothing, so the camera jumps straight to the target.
  if (RIRACameraFitter2D* self = CheckSelf(state)) self->mDamper = state.GetValue<float>(2, 0.0f);
  return 0;
}

int RIRACameraFitter2D::_setFitLoc(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  self->mFitLoc.mX = state.GetValue<float>(2, 0.0f);
  self->mFitLoc.mY = state.GetValue<float>(3, 0.0f);
  // A location set by script stops anchor fitting until FITTING_MODE_APPLY_ANCHORS is set again.
  self->mFitMode &= ~FITTING_MODE_APPLY_ANCHORS;
  // Without a viewport, ApplyBounds leaves the target unchanged, so the optional snap moves to the
  // earlier target.
  self->ApplyBounds();
  RIRATransform* camera = self->mCamera.Get();
  if (state.GetValue<bool>(4, false) && camera) self->SnapToTargetLoc(*camera);
  return 0;
}

int RIRACameraFitter2D::_setFitMode(lua_State* L) {
  RIRALuaState state(L);
  if (RIRACameraFitter2D* self = CheckSelf(state)) {
    // Bits are only added here; clearFitMode removes them.
    self->mFitMode |= state.GetValue<uint32_t>(2, FITTING_MODE_DEFAULT);
  }
  return 0;
}

int RIRACameraFitter2D::_setFitScale(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  self->mFitScale = state.GetValue<float>(2, 1.0f);
  self->mFitMode &= ~FITTING_MODE_APPLY_ANCHORS;
  self->ApplyBounds();
  RIRATransform* camera = self->mCamera.Get();
  if (state.GetValue<bool>(3, false) && camera) self->SnapToTargetScale(*camera);
  return 0;
}

int RIRACameraFitter2D::_setMin(lua_State* L) {
  RIRALuaState state(L);
  // Zero or less turns the minimum size off.
  if (RIRACameraFitter2D* self = CheckSelf(state)) self->mMin = state.GetValue<float>(2, 0.0f);
  return 0;
}

int RIRACameraFitter2D::_setViewport(lua_State* L) {
  RIRALuaState state(L);
  if (RIRACameraFitter2D* self = CheckSelf(state)) self->SetViewport(state.GetLuaObject<RIRAViewport>(2, true));
  return 0;
}

int RIRACameraFitter2D::_snapToTarget(lua_State* L) {
  RIRALuaState state(L);
  RIRACameraFitter2D* self = CheckSelf(state);
  if (!self) return 0;
  RIRATransform* camera = state.GetLuaObject<RIRATransform>(2, true);
  // A transform given in argument 2 takes precedence over the fitter's camera.
  if (!camera) camera = self->mCamera.Get();
  if (!camera) return 0;
  self->SnapToTargetLoc(*camera);
  self->SnapToTargetScale(*camera);
  return 0;
}
