/*
 * Keeps intrusive lists of Lua tags, sync timers, sync animations, animation controllers and
 * dynamic meshes, and drives them from the simulation-step and before-render callbacks. Each step
 * first waits for the previous frame's mesh jobs. Unless gameplay is paused, it then steps the
 * timers before the animations and runs one pool job per controller between serial PreStep and
 * PostStep passes. Before rendering, joints are updated on the calling thread and a draw-list job
 * is queued for each mesh. The file also holds the fullscreen display-mode list and its selection,
 * the script functions, and the builder of interaction highlight band geometry.
 */
#include "KXVyl.h"

#include "KXAnimController.h"
#include "KXDynamicMesh.h"
#include "KXFileRedirect.h"
#include "KXLuaTag.h"
#include "KXSyncTimer.h"
#include "RIRAAction.h"
#include "RIRAIndexBuffer.h"
#include "RIRARenderMgr.h"
#include "RIRASim.h"
#include "RIRATextureBase.h"
#include "RIRAVertexBuffer.h"
#include "RIRAVertexFormat.h"
#include "zl_system.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Returns the number of values pushed, ready to be returned to Lua.
int PushModeSize(RIRALuaState& state, const KXDisplayMode& mode) {
  state.Push(static_cast<int>(mode.mWidth));
  state.Push(static_cast<int>(mode.mHeight));
  return 2;
}

bool IsSize(const KXDisplayMode& mode, int width, int height) {
  return mode.mWidth == width && mode.mHeight == height;
}

}  // namespace

// The callbacks are registered only if the sim and render manager already exist when this is
// constructed.
KXVyl::KXVyl() {
  RTTI_BEGIN(KXVyl)
    RTTI_EXTEND(RIRAGlobalEventSource)
  RTTI_END
  if (RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>()) sim->AddStepCallback(true, OnSimStep, this);
  if (RIRARenderMgr* render = RIRAGlobals::GetPtr<RIRARenderMgr>()) {
    render->AddRenderCallback(true, OnBeforeRender, this);
  }
}

// The listed objects stay alive, unlisted.
KXVyl::~KXVyl() {
  // Waits first, so that no queued mesh job is still reading a draw context when the callbacks and
  // lists go away.
  WaitForMeshJobs();
  if (RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>()) sim->RemoveStepCallback(true, OnSimStep);
  if (RIRARenderMgr* render = RIRAGlobals::GetPtr<RIRARenderMgr>()) render->RemoveRenderCallback(true, OnBeforeRender);
  for (USLeanList* list : {&mLuaTags, &mSyncAnims, &mSyncTimers, &mDynamicMeshes, &mAnimControllers}) list->Clear();
}

// The lists hold each object's own link, so adding and removing allocate nothing.
void KXVyl::AddLuaTag(KXLuaTag* tag) {
  mLuaTags.PushBack(tag->mListLink);
}

void KXVyl::RemoveLuaTag(KXLuaTag* tag) {
  mLuaTags.Remove(tag->mListLink);
}

void KXVyl::AddSyncAnim(KXSyncAnim* anim) {
  mSyncAnims.PushBack(anim->mListLink);
}

void KXVyl::RemoveSyncAnim(KXSyncAnim* anim) {
  mSyncAnims.Remove(anim->mListLink);
}

void KXVyl::AddSyncTimer(KXSyncTimer* timer) {
  mSyncTimers.PushBack(timer->mListLink);
}

void KXVyl::RemoveSyncTimer(KXSyncTimer* timer) {
  mSyncTimers.Remove(timer->mListLink);
}

void KXVyl::AddAnimController(KXAnimController* controller) {
  mAnimControllers.PushBack(controller->mListLink);
}

void KXVyl::RemoveAnimController(KXAnimController* controller) {
  mAnimControllers.Remove(controller->mListLink);
}

void KXVyl::AddDynamicMesh(KXDynamicMesh* mesh) {
  mDynamicMeshes.PushBack(mesh->mListLink);
}

void KXVyl::RemoveDynamicMesh(KXDynamicMesh* mesh) {
  mDynamicMeshes.Remove(mesh->mListLink);
}

namespace {

// Walks the list from its head and casts each link's data to T, so every object in the list must
// be a T.
template <typename T, typename Visit>
void ForEach(USLeanList& list, Visit visit) {
  for (USLeanLink* link = list.mHead; link; link = link->mNext) visit(*static_cast<T*>(link->mData));
}

}  // namespace

void KXVyl::PrintLuaTags() const {
  for (USLeanLink* link = mLuaTags.mHead; link; link = link->mNext) {
    zl_printf("LuaTag: %s\n", static_cast<KXLuaTag*>(link->mData)->GetName());
  }
}

// Timers step before animations, so each animation reads its timer's time after this step.
void KXVyl::StepSyncObjects(float step) {
  ForEach<KXSyncTimer>(mSyncTimers, [step](KXSyncTimer& timer) { timer.Step(step); });
  ForEach<KXSyncAnim>(mSyncAnims, [step](KXSyncAnim& anim) { anim.Step(step); });
}

// PreStep runs for every controller before any job starts, and PostStep runs only after every job
// has signalled.
void KXVyl::StepControllers(USThreadPool& pool, float step) {
  ForEach<KXAnimController>(mAnimControllers, [&](KXAnimController& controller) { controller.PreStep(step); });
  // Sized before the first push: the jobs hold pointers into it.
  mControllerJobs.clear();
  mControllerJobs.reserve(mAnimControllers.mCount);
  ForEach<KXAnimController>(mAnimControllers, [&](KXAnimController& controller) {
    mControllerJobs.push_back(ControllerJob{this, &controller});
  });
  for (ControllerJob& job : mControllerJobs) {
    // The task is a captureless lambda; it reaches the controller and the semaphore through the
    // job record it is handed.
    pool.PushTask(
      [](USThreadPool*, void* data) {
        auto* job = static_cast<ControllerJob*>(data);
        job->mController->UpdateJob();
        job->mVyl->mJobSemaphore.Signal();
      },
      &job);
  }
  // Waits once per pushed job, matching the single Signal each job sends.
  for (size_t i = 0; i < mControllerJobs.size(); ++i) mJobSemaphore.Wait();
  ForEach<KXAnimController>(mAnimControllers, [](KXAnimController& controller) { controller.PostStep(); });
}

void KXVyl::WaitForMeshJobs() {
  ForEach<KXDynamicMesh>(mDynamicMeshes, [](KXDynamicMesh& mesh) { mesh.GetDrawContext().WaitForJob(); });
}

// The joints are brought up to date here, so that the jobs only read them.
void KXVyl::PrepareMeshes(USThreadPool& pool) {
  ForEach<KXAnimController>(mAnimControllers, [](KXAnimController& controller) { controller.UpdateJoints(true); });
  ForEach<KXDynamicMesh>(mDynamicMeshes, [&](KXDynamicMesh& mesh) {
    mesh.RefreshBounds();
    KXDynamicMesh::DrawContext& context = mesh.GetDrawContext();
    // Marks the job pending before it is queued, so the flag is already set when any worker can
    // pick the job up.
    context.mJobPending.store(true, std::memory_order_release);
    pool.PushTask([](USThreadPool*, void* data) { KXDynamicMesh::DrawContext::PrepareJob(data); }, &context);
  });
}

// Gameplay pauses hold the characters; the simulation itself goes on stepping.
// The draw-list jobs of the last frame read the joints that this step writes.
void KXVyl::Step(USThreadPool& pool, float step) {
  WaitForMeshJobs();
  // While paused, sync timers, sync animations and controllers all keep still, but the wait above
  // still runs.
  if (RIRAAction::IsTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY)) return;
  StepSyncObjects(step);
  StepControllers(pool, step);
}

void KXVyl::OnSimStep(void* self) {
  KXVyl* vyl = static_cast<KXVyl*>(self);
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  // The sim's last step span, narrowed to float, is the step length.
  if (sim) vyl->Step(sim->GetThreadPool(), static_cast<float>(sim->GetLastStepSpan()));
}

void KXVyl::OnBeforeRender(void* self) {
  KXVyl* vyl = static_cast<KXVyl*>(self);
  if (RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>()) vyl->PrepareMeshes(sim->GetThreadPool());
}

KXDynamicMeshReindexState* KXVyl::AffirmReindexState() {
  // Created on first use and owned from then on.
  if (!mReindexState) mReindexState.reset(new KXDynamicMeshReindexState());
  return mReindexState.get();
}

void KXVyl::ClearReindexBuffer() {
  // Does nothing until both the state and its buffer exist.
  if (mReindexState && mReindexState->mBuffer) mReindexState->mBuffer->Clear();
}

void KXVyl::RegisterLuaClass(RIRALuaState& state) {
  RIRAGlobalEventSource::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"clearFileCaches", _clearFileCaches},
    {"setLanguageCode", _setLanguageCode},
    {"exitGame", _exitGame},
    {"enableConstraintAspectRatio", _enableConstraintAspectRatio},
    {"getFullscreenDisplayModeCount", _getFullscreenDisplayModeCount},
    {"getFullscreenDisplayMode", _getFullscreenDisplayMode},
    {"getCurrentFullscreenDisplayMode", _getCurrentFullscreenDisplayMode},
    {"setCurrentFullscreenDisplayMode", _setCurrentFullscreenDisplayMode},
    {"getFullscreenState", _getFullscreenState},
    {"setFullscreenState", _setFullscreenState},
    {"enableGamePauseBehavior", _enableGamePauseBehavior},
    {"fillInteractionHighlightBuffers", _fillInteractionHighlightBuffers},
    {"setTextureLod", _setTextureLod},
    {"texDbg_ToggleMipMapping", _texDbg_ToggleMipMapping},
    {"texDbg_ToggleFiltering", _texDbg_ToggleFiltering},
    {"texDbg_IncBaseMipLevel", _texDbg_IncBaseMipLevel},
    {"texDbg_DecBaseMipLevel", _texDbg_DecBaseMipLevel},
    {"printLuaTags", _printLuaTags},
    {nullptr, nullptr},
  };
  // Registers the functions into the table on top of the Lua stack.
  luaL_register(state, nullptr, kFunctions);
}

// The selection survives a new list when a mode of the same size is still in it;
// otherwise the last mode flagged as the desktop's is selected.
void KXVyl::SetFullscreenDisplayModes(const KXDisplayMode* modes, uint32_t count) {
  KXDisplayMode selected;
  // The old selection is read before Init replaces the list.
  bool hadSelection = GetCurrentFullscreenDisplayMode(selected);
  mDisplayModes.Init(count);
  // A value equal to count marks no match yet. With an empty list it also means no selection at
  // all.
  mCurrentDisplayMode = count;
  uint32_t desktop = 0;
  for (uint32_t i = 0; i < count; ++i) {
    mDisplayModes[i] = modes[i];
    if (modes[i].mDesktop) desktop = i;
    // When several modes match the old size, the last one wins. Example: with 1280x720 selected
    // and a new list {800x600, 1280x720, 1920x1080 flagged desktop}, index 1 is kept.
    if (hadSelection && IsSize(modes[i], selected.mWidth, selected.mHeight)) mCurrentDisplayMode = i;
  }
  // Without a desktop flag, desktop stays 0, so the first mode is chosen.
  if (mCurrentDisplayMode >= count) mCurrentDisplayMode = desktop;
}

void KXVyl::AffirmDisplayModes() {
  // The reader is cleared before it is called, so it runs only once. A reader that installs
  // another reader while running keeps that new one.
  DisplayModeReader reader = mDisplayModeReader;
  mDisplayModeReader = nullptr;
  if (reader) reader();
}

bool KXVyl::GetCurrentFullscreenDisplayMode(KXDisplayMode& mode) const {
  // On failure the mode is left at its default value.
  mode = KXDisplayMode();
  if (mCurrentDisplayMode >= mDisplayModes.Size()) return false;
  mode = mDisplayModes[mCurrentDisplayMode];
  return true;
}

bool KXVyl::GetDesktopDisplayMode(KXDisplayMode& mode) const {
  mode = KXDisplayMode();
  for (uint32_t i = 0; i < mDisplayModes.Size(); ++i) {
    // Takes the first mode flagged as desktop, whereas SetFullscreenDisplayModes takes the last.
    if (mDisplayModes[i].mDesktop) {
      mode = mDisplayModes[i];
      return true;
    }
  }
  return false;
}

// The nearest listed mode no larger in either direction, never the size asked for itself.
bool KXVyl::FindSmallerDisplayMode(KXDisplayMode& mode, uint16_t width, uint16_t height) const {
  int best = -1;
  int bestDistance = 0;
  for (uint32_t i = 0; i < mDisplayModes.Size(); ++i) {
    const KXDisplayMode& candidate = mDisplayModes[i];
    if (candidate.mWidth > width || candidate.mHeight > height) continue;
    // Sum of the width and height gaps; on a tie the earlier mode is kept. Example: for 1920x1080,
    // 1600x900 scores 500 and 1280x1024 scores 696, so 1600x900 is chosen.
    int distance = std::abs(candidate.mHeight - height) + std::abs(candidate.mWidth - width);
    if (distance == 0 || (best >= 0 && distance >= bestDistance)) continue;
    best = static_cast<int>(i);
    bestDistance = distance;
  }
  if (best < 0) return false;
  mode = mDisplayModes[static_cast<uint32_t>(best)];
  return true;
}

// Without a mode of that size the last mode stays selected.
void KXVyl::SelectFullscreenDisplayMode(int width, int height) {
  // A zero size leaves the selection unchanged.
  if (width == 0 || height == 0) return;
  uint32_t count = mDisplayModes.Size();
  // With an empty list this gives 0, which still reads as no selection.
  mCurrentDisplayMode = count ? count - 1 : 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (IsSize(mDisplayModes[i], width, height)) {
      mCurrentDisplayMode = i;
      return;
    }
  }
}

int KXVyl::_clearFileCaches(lua_State*) {
  ClearFileCaches();
  return 0;
}

// A number is taken as its text; anything else but a string clears the language.
int KXVyl::_setLanguageCode(lua_State* L) {
  SetLanguageCode(lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr);
  return 0;
}

// Ends at once, without finalising the engine; what scripts printed is kept.
int KXVyl::_exitGame(lua_State*) {
  std::fflush(nullptr);
  zl_exit_now(0);
}

int KXVyl::_enableConstraintAspectRatio(lua_State* L) {
  RIRALuaState state(L);
  KXVyl* vyl = Get();
  // Missing arguments give 0 for either bound.
  vyl->mAspectMin = state.GetValue<int>(1, 0);
  vyl->mAspectMax = state.GetValue<int>(2, 0);
  return 0;
}

int KXVyl::_getFullscreenDisplayModeCount(lua_State* L) {
  // Makes sure the list has been read before it is counted.
  Get()->AffirmDisplayModes();
  RIRALuaState(L).Push(Get()->GetDisplayModeCount());
  return 1;
}

int KXVyl::_getFullscreenDisplayMode(lua_State* L) {
  RIRALuaState state(L);
  KXVyl* vyl = Get();
  vyl->AffirmDisplayModes();
  // Script indices start at 1, and 1 is the default; an index out of range returns nothing.
  uint32_t index = state.GetValue<uint32_t>(1, 1);
  if (index == 0 || index > vyl->GetDisplayModeCount()) return 0;
  return PushModeSize(state, vyl->GetDisplayMode(index - 1));
}

int KXVyl::_getCurrentFullscreenDisplayMode(lua_State* L) {
  RIRALuaState state(L);
  KXDisplayMode mode;
  Get()->AffirmDisplayModes();
  if (!Get()->GetCurrentFullscreenDisplayMode(mode)) return 0;
  return PushModeSize(state, mode);
}

int KXVyl::_setCurrentFullscreenDisplayMode(lua_State* L) {
  RIRALuaState state(L);
  Get()->AffirmDisplayModes();
  // Missing sizes default to 0, which SelectFullscreenDisplayMode ignores.
  Get()->SelectFullscreenDisplayMode(state.GetValue<int>(1, 0), state.GetValue<int>(2, 0));
  return 0;
}

int KXVyl::_getFullscreenState(lua_State* L) {
  RIRALuaState(L).Push(Get()->mFullscreen);
  return 1;
}

int KXVyl::_setFullscreenState(lua_State* L) {
  // Called without an argument, this turns fullscreen on.
  Get()->mFullscreen = RIRALuaState(L).GetValue<bool>(1, true);
  return 0;
}

int KXVyl::_enableGamePauseBehavior(lua_State* L) {
  Get()->mGamePauseBehavior = RIRALuaState(L).GetValue<bool>(1, true);
  return 0;
}

int KXVyl::_setTextureLod(lua_State* L) {
  RIRATextureBase::SetLod(RIRALuaState(L).GetValue<uint32_t>(1, 0));
  return 0;
}

int KXVyl::_texDbg_ToggleMipMapping(lua_State*) {
  RIRATextureBase::SetDebugMipmapping(!RIRATextureBase::GetDebugMipmapping());
  return 0;
}

int KXVyl::_texDbg_ToggleFiltering(lua_State*) {
  RIRATextureBase::SetDebugFiltering(!RIRATextureBase::GetDebugFiltering());
  return 0;
}

int KXVyl::_texDbg_IncBaseMipLevel(lua_State*) {
  RIRATextureBase::SetDebugBaseMipLevel(RIRATextureBase::GetDebugBaseMipLevel() + 1);
  return 0;
}

int KXVyl::_texDbg_DecBaseMipLevel(lua_State*) {
  RIRATextureBase::SetDebugBaseMipLevel(RIRATextureBase::GetDebugBaseMipLevel() - 1);
  return 0;
}

int KXVyl::_printLuaTags(lua_State*) {
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->PrintLuaTags();
  return 0;
}

namespace {

constexpr float kTwoPi = 6.2831855f;

// Maps the atan2 result into 0 to 2π, so angles sort the same way all around the centre.
float PositiveAngle(float y, float x) {
  float angle = std::atan2(y, x);
  while (angle < 0.0f) angle += kTwoPi;
  return angle;
}

// A polygon corner and its angle around the band's centre; the angle is filled in only by
// PlaceRadial.
struct BandPoint {
  float mX = 0.0f;
  float mY = 0.0f;
  float mAngle = 0.0f;
};

// Selection sort by angle: the first of the strictly smallest later angles moves up.
void SortByAngle(std::vector<BandPoint>& points) {
  for (size_t j = 0; j + 1 < points.size(); ++j) {
    size_t best = j;
    for (size_t k = j + 1; k < points.size(); ++k) {
      if (points[k].mAngle < points[best].mAngle) best = k;
    }
    if (best != j) std::swap(points[j], points[best]);
  }
}

// Band positions on the polygon's radii at even angles, pulled toward the
// nearer bracketing point by 1 - smoothing.
void PlaceRadial(std::vector<BandPoint>& points, float cx, float cy, float smoothing, uint32_t subdivisions,
                 std::vector<float>& positions) {
  uint32_t n = static_cast<uint32_t>(points.size());
  for (BandPoint& point : points) {
    float dx = point.mX - cx;
    float dy = point.mY - cy;
    float length = std::sqrt(dx * dx + dy * dy);
    // A corner lying on the centre gets angle 0.
    point.mAngle = length > 0.0f ? PositiveAngle(dy / length, dx / length) : 0.0f;
  }
  SortByAngle(points);
  // Index of the closing band position, V - 1, which repeats position 0 to close the loop.
  size_t last = positions.size() / 2 - 1;
  float theta = 0.0f;
  for (uint32_t k = 0; k < n; ++k, theta += (1.0f / n) * kTwoPi) {
    uint32_t i = 0;
    while (i < n && points[i].mAngle < theta) ++i;
    // When theta lies before the first angle (i == 0) or after the last (i == n), the bracket
    // wraps to the last and first corners.
    uint32_t prev = (i > 0 && i < n) ? i - 1 : n - 1;
    uint32_t next = (i > 0 && i < n) ? i : 0;
    float a0 = points[prev].mAngle;
    float a1 = points[next].mAngle;
    if (theta < a0) a0 -= kTwoPi;
    if (a0 > a1) a1 += kTwoPi;
    // Example: corner angles 0.5, 2, 4 and 5.5 with theta 0 bracket corners 3 and 0. a0 becomes
    // 5.5 - 2π ≈ -0.78, so alpha ≈ 0.78 / 1.28 ≈ 0.61 and the nearer corner is next.
    float alpha = a1 - a0 != 0.0f ? (theta - a0) / (a1 - a0) : 0.0f;
    float p0x = points[prev].mX - cx, p0y = points[prev].mY - cy;
    float p1x = points[next].mX - cx, p1y = points[next].mY - cy;
    float r = (1.0f - alpha) * std::sqrt(p0x * p0x + p0y * p0y) + alpha * std::sqrt(p1x * p1x + p1y * p1y);
    float qx = cx + std::cos(theta) * r;
    float qy = cy + std::sin(theta) * r;
    float nx = cx + (alpha > 0.5f ? p1x : p0x);
    float ny = cy + (alpha > 0.5f ? p1y : p0y);
    // Only every s-th position is written here; the gaps are filled by the linear pass in
    // FillHighlightBand.
    size_t at = static_cast<size_t>(k) * subdivisions;
    positions[at * 2] = qx + (nx - qx) * (1.0f - smoothing);
    positions[at * 2 + 1] = qy + (ny - qy) * (1.0f - smoothing);
    if (k == 0) {
      positions[last * 2] = positions[0];
      positions[last * 2 + 1] = positions[1];
    }
  }
}

}  // namespace

bool KXVyl::FillHighlightBand(RIRAVertexBuffer* vertices, RIRAIndexBuffer* indices, float innerScale, float outerScale,
                              uint32_t subdivisions, float smoothing, bool radial, const float* coords, uint32_t n) {
  // The n check also guards the read of coords[0] and coords[1] below.
  if (!vertices || !indices || n == 0) return false;
  RIRAVertexFormat* format = vertices->GetFormat();
  // Each vertex must be exactly x, y, u and v as floats.
  if (!format || format->GetVertexSize() != 4 * sizeof(float)) return false;
  // Zero subdivisions are treated as one.
  uint32_t s = subdivisions ? subdivisions : 1;
  // Two vertices per band position, each reached by a 16-bit index.
  uint64_t bandPositions = static_cast<uint64_t>(s) * n + 1;
  // The band has s positions per edge plus one closing position, for example n = 4 and s = 3 give
  // 13 positions and 26 vertices. Indices are 16-bit, so at most 65536 vertices are allowed.
  if (2 * bandPositions > 65536) return false;
  uint32_t V = static_cast<uint32_t>(bandPositions);
  smoothing = std::min(1.0f, std::max(0.0f, smoothing));

  std::vector<BandPoint> points(n);
  // The centre is the mean of the corners. In radial mode it is the average of that mean and the
  // bounding-box centre.
  float sumX = 0.0f, sumY = 0.0f;
  float minX = coords[0], maxX = coords[0], minY = coords[1], maxY = coords[1];
  for (uint32_t i = 0; i < n; ++i) {
    points[i].mX = coords[i * 2];
    points[i].mY = coords[i * 2 + 1];
    sumX += points[i].mX;
    sumY += points[i].mY;
    minX = std::min(minX, points[i].mX);
    maxX = std::max(maxX, points[i].mX);
    minY = std::min(minY, points[i].mY);
    maxY = std::max(maxY, points[i].mY);
  }
  float inverse = 1.0f / n;
  float cx = sumX * inverse;
  float cy = sumY * inverse;
  if (radial) {
    cx = ((minX + maxX) * 0.5f + cx) * 0.5f;
    cy = ((minY + maxY) * 0.5f + cy) * 0.5f;
  }

  std::vector<float> positions(static_cast<size_t>(V) * 2, 0.0f);
  if (radial) {
    PlaceRadial(points, cx, cy, smoothing, s, positions);
  } else {
    // Corners land on every s-th position, and k == n wraps back to corner 0 to close the loop.
    for (uint32_t k = 0; k <= n; ++k) {
      positions[static_cast<size_t>(k) * s * 2] = points[k % n].mX;
      positions[static_cast<size_t>(k) * s * 2 + 1] = points[k % n].mY;
    }
  }
  for (uint32_t k = 0; k < n && s > 1; ++k) {
    size_t a = static_cast<size_t>(k) * s;
    size_t b = a + s;
    float t = 1.0f / s;
    // Fills the positions between two written ones at t = m / s; for example, s = 3 puts them at
    // 1/3 and 2/3 along the edge.
    for (uint32_t m = 1; m < s; ++m, t += 1.0f / s) {
      for (int axis = 0; axis < 2; ++axis) {
        positions[(a + m) * 2 + axis] =
          positions[a * 2 + axis] + (positions[b * 2 + axis] - positions[a * 2 + axis]) * t;
      }
    }
  }

  std::vector<float> dirs(static_cast<size_t>(V) * 2), lengths(V), us(V);
  float minU = 1000.0f, maxU = -1000.0f, previousAngle = 0.0f;
  for (uint32_t j = 0; j < V; ++j) {
    float dx = positions[j * 2] - cx;
    float dy = positions[j * 2 + 1] - cy;
    float length = std::sqrt(dx * dx + dy * dy);
    float ux = length > 0.0f ? dx / length : 0.0f;
    float uy = length > 0.0f ? dy / length : 0.0f;
    dirs[j * 2] = ux;
    dirs[j * 2 + 1] = uy;
    lengths[j] = length;
    float angle = PositiveAngle(uy, ux);
    if (j == 0) {
      us[j] = angle / kTwoPi;
    } else {
      float direct = std::fabs(angle - previousAngle);
      float wrapped = std::fabs(angle + kTwoPi - previousAngle);
      // Each step adds the smaller of the direct and wrapped angle change. For example, going from
      // 6.2 to 0.1 adds about 0.18 instead of 6.1, so u only grows and does not jump at the wrap.
      us[j] = us[j - 1] + (direct < wrapped ? direct : wrapped) / kTwoPi;
    }
    previousAngle = angle;
    minU = std::min(minU, us[j]);
    maxU = std::max(maxU, us[j]);
  }
  float range = maxU - minU;
  // Rescales u to run from 0 to 1 along the band; a band with no angle change gets u = 0
  // everywhere.
  for (float& u : us) u = range > 0.0f ? (u - minU) * (1.0f / range) : 0.0f;
  // Mean of the bounding box's width and height. With full smoothing the outer edge is a circle of
  // this radius times outerScale.
  float extent = ((maxX - minX) + (maxY - minY)) / 2.0f;

  // The size is in bytes: 16 per vertex, two vertices per position.
  vertices->Reserve(16 * 2 * V);
  for (uint32_t j = 0; j < V; ++j) {
    float inner = innerScale * lengths[j];
    float outer = outerScale * (smoothing * extent + (1.0f - smoothing) * lengths[j]);
    // The inner vertex has v = 0 and the outer vertex v = 1, and both share the position's u.
    const float band[8] = {cx + dirs[j * 2] * inner, cy + dirs[j * 2 + 1] * inner, us[j], 0.0f,
                           cx + dirs[j * 2] * outer, cy + dirs[j * 2 + 1] * outer, us[j], 1.0f};
    vertices->WriteBytes(band, sizeof(band));
  }
  indices->ReserveIndices(6 * (V - 1));
  for (uint32_t j = 1; j < V; ++j) {
    uint16_t b = static_cast<uint16_t>(2 * (j - 1));
    // Two triangles join position j - 1 to position j: b and b + 1 are the earlier position's
    // inner and outer vertices, and b + 2 and b + 3 are the later one's.
    const uint16_t quad[6] = {b,
                              static_cast<uint16_t>(b + 1),
                              static_cast<uint16_t>(b + 3),
                              static_cast<uint16_t>(b + 3),
                              static_cast<uint16_t>(b + 2),
                              b};
    for (uint32_t q = 0; q < 6; ++q) indices->SetIndex(6 * (j - 1) + q, quad[q]);
  }
  return true;
}

// Every entry of the polygon must be a pair of numbers; anything else leaves both buffers as they were.
int KXVyl::_fillInteractionHighlightBuffers(lua_State* L) {
  // Argument 8 is the polygon. Arguments 3 to 7 are inner scale, outer scale, subdivisions,
  // smoothing and radial mode, with their defaults below.
  RIRALuaState state(L);
  RIRAVertexBuffer* vertices = state.GetLuaObject<RIRAVertexBuffer>(1, true);
  RIRAIndexBuffer* indices = state.GetLuaObject<RIRAIndexBuffer>(2, true);
  // Returns nothing if the polygon argument is not a table.
  if (!state.IsType(8, LUA_TTABLE)) return 0;
  uint32_t n = static_cast<uint32_t>(lua_objlen(state, 8));
  std::vector<float> coords(static_cast<size_t>(n) * 2);
  for (uint32_t i = 0; i < n; ++i) {
    lua_rawgeti(state, 8, static_cast<int>(i + 1));
    bool pair = state.IsType(-1, LUA_TTABLE) && lua_objlen(state, -1) == 2;
    for (int c = 0; pair && c < 2; ++c) {
      lua_rawgeti(state, -1, c + 1);
      pair = lua_isnumber(state, -1) != 0;
      if (pair) coords[i * 2 + static_cast<size_t>(c)] = static_cast<float>(lua_tonumber(state, -1));
      // Each value read is popped, and the entry is popped before the early return, so the stack
      // ends balanced on every path.
      state.Pop(1);
    }
    state.Pop(1);
    if (!pair) return 0;
  }
  // The result is not passed back, so a rejected polygon or buffer leaves the script no sign of
  // it.
  FillHighlightBand(vertices, indices, state.GetValue<float>(3, 0.5f), state.GetValue<float>(4, 1.15f),
                    state.GetValue<uint16_t>(5, 1), state.GetValue<float>(6, 0.15f), state.GetValue<bool>(7, true),
                    coords.data(), n);
  return 0;
}
