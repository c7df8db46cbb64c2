/*
 * Keeps the state of one animated mesh prop: the rig mesh and each subset's texture, material and
 * visibility, the skin joints with their inverse bind matrices, the visible subset list with its
 * model bounds, and the sampled lighting. SetRigData and SetAnimController bind the data. OnUpdate
 * and RefreshBounds mark the visible list dirty and publish bounds, and RebuildVisibleSubsets
 * recomputes skin matrices and scans the subsets of this mesh and of its external meshes. Calls
 * that replace the rig, controller, subsets or external meshes first wait for any pool job
 * preparing the draw context. Lua bindings that take a subset or mesh index count from 1.
 */
#include "KXDynamicMesh.h"

#include "KXAnimController.h"
#include "KXLightEnvironment.h"
#include "KXRigData.h"
#include "KXVyl.h"
#include "RIRAMaterial.h"
#include "RIRATexture.h"
#include "RIRAVertexBuffer.h"

#include <algorithm>
#include <cmath>

namespace {

// Applies the affine transform to a three-float point; ScanSubsets uses it to carry a subset's
// rest bounds corners into world space by its joint's world matrix.
void TransformPoint(const USAffine3D& m, const float* in, float* out) {
  USVec3D point{in[0], in[1], in[2]};
  m.Transform(point);
  out[0] = point.mX;
  out[1] = point.mY;
  out[2] = point.mZ;
}

// A degenerate box at the origin, used as the reset value and as the bounds published for a mesh
// drawn through an owner.
USBox ZeroBox() {
  USBox box;
  box.Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  return box;
}

void GrowBox(USBox& box, const float* point) {
  box.GrowByPoint(USVec3D{point[0], point[1], point[2]});
}

}  // namespace

// The draw context keeps a reference back to this mesh. The mesh registers with the global KXVyl
// when one exists, and the destructor undoes that registration.
KXDynamicMesh::KXDynamicMesh() : mName("<unnamed>"), mDrawContext(new DrawContext(*this)) {
  RTTI_BEGIN(KXDynamicMesh)
    RTTI_EXTEND(RIRAProp)
    RTTI_EXTEND(RIRAAction)
    RTTI_EXTEND(RIRAGfxResource)
  RTTI_END
  mModelBounds = ZeroBox();
  SetFlag(FLAGS_REFLECTABLE, true);
  // Drawn without a deck, yet gathered by layers like a prop whose deck holds everything.
  SetQueryMask(0xffffffff);
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->AddDynamicMesh(this);
}

// The pool job is awaited first, so that no preparation runs on this mesh while it is unregistered
// and its subsets are released. Each external mesh gives back the owner count it took in
// AddExternalMesh; once no owner lists it, it publishes bounds and draws on its own again.
KXDynamicMesh::~KXDynamicMesh() {
  mDrawContext->WaitForJob();
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->RemoveDynamicMesh(this);
  if (mRigData) LuaRelease(mRigData);
  if (mAnimController) LuaRelease(mAnimController);
  ReleaseSubsets();
  for (KXDynamicMesh* mesh : mExternalMeshes) {
    mesh->mDrawContext->mOwnerCount.fetch_sub(1);
    LuaRelease(mesh);
  }
  mDrawContext.reset();
}

// Texture and material are set to null through this mesh before the array is freed, so the
// references the subsets held are given up first.
void KXDynamicMesh::ReleaseSubsets() {
  for (uint32_t i = 0; i < mSubsetCount; ++i) {
    mSubsets[i].mTexture.Set(*this, nullptr);
    mSubsets[i].mMaterial.Set(*this, nullptr);
  }
  mSubsets.reset();
  mSubsetCount = 0;
}

// A skinned mesh reads the controller's joints at its skin joints' indices, so
// every one of them must exist before the mesh is bound.
bool KXDynamicMesh::BindSkin(const KXRigMesh& mesh) {
  // A skinned mesh cannot be bound without a controller. Example: a controller with 40 joints
  // rejects a mesh whose skin joints include index 40 or higher.
  if (!mAnimController) return false;
  uint32_t joints = mAnimController->GetJointCount();
  for (uint32_t i = 0; i < mesh.mSkinJoints.Size(); ++i) {
    if (mesh.mSkinJoints[i] >= joints) return false;
  }
  return true;
}

bool KXDynamicMesh::SetRigData(KXRigData* rig, uint32_t meshIndex) {
  // All checks come before the wait and before any member is touched, so a false return leaves the
  // mesh as it was.
  if (!rig || !rig->LoadSucceeded() || meshIndex >= rig->GetMeshCount()) return false;
  const KXRigMesh& mesh = *rig->GetMesh(static_cast<uint16_t>(meshIndex));
  if (mesh.mSkinned && !BindSkin(mesh)) return false;
  mDrawContext->WaitForJob();
  // The new rig is retained before the old one is released. Setting the same rig again with
  // another mesh index changes nothing here.
  if (rig != mRigData) {
    LuaRetain(rig);
    if (mRigData) LuaRelease(mRigData);
    mRigData = rig;
  }
  mRigMeshIndex = meshIndex;
  mRigMesh = &mesh;
  mVertexBuffer = mesh.mVertexBuffer;

  ReleaseSubsets();
  mSubsetCount = mesh.mSubsets.Size();
  mSubsets.reset(new Subset[mSubsetCount]);
  for (uint32_t i = 0; i < mSubsetCount; ++i) {
    Subset& subset = mSubsets[i];
    subset.mOwner = this;
    subset.mDef = &mesh.mSubsets[i];
    subset.mVisible = subset.mDef->mVisible;
    subset.mSkinned = mesh.mSkinned;
  }

  mSkinJoints.clear();
  mSkinMatrices.clear();
  mTooManySkinJoints = false;
  // Inverse bind matrices start as identity and are then taken from the controller's current pose
  // by ComputeBindData.
  if (mesh.mSkinned) {
    mSkinJoints.resize(mesh.mSkinJoints.Size());
    for (uint32_t i = 0; i < mSkinJoints.size(); ++i) {
      mSkinJoints[i].mJoint = mesh.mSkinJoints[i];
      mSkinJoints[i].mInverseBind.Ident();
    }
    ComputeBindData();
  }
  // Any nonzero value makes GetVisibleIndexCount rebuild. The draw context's lists hold pointers
  // into the subset array that was just freed, so they are emptied and the index count zeroed; the
  // next BuildDrawList then sees a changed order.
  mVisibleSubsetsDirty = 0x7fffffff;
  mDrawContext->mPreviousOrder.clear();
  mDrawContext->mSorted.clear();
  mDrawContext->mOptimized.clear();
  mDrawContext->mIndexCount = 0;
  return true;
}

// The pose at binding time is the bind pose; a joint matrix that cannot be
// inverted binds as the identity.
void KXDynamicMesh::ComputeBindData() {
  if (!mAnimController) return;
  // More than kMaxBones (50) skin joints, for example 60, marks the mesh for re-indexed drawing in
  // batches whose palettes fit the shader.
  mTooManySkinJoints = mSkinJoints.size() > kMaxBones;
  USAffine3D identity;
  identity.Ident();
  // Every skin matrix starts as identity and stays so until ComputeSkinMatrices fills it.
  mSkinMatrices.assign(mSkinJoints.size(), identity);
  for (SkinJoint& skin : mSkinJoints) {
    skin.mInverseBind.Ident();
    // A negative joint keeps the identity inverse bind.
    if (skin.mJoint < 0) continue;
    const USAffine3D* world = mAnimController->GetJointWorldMatrix(static_cast<uint32_t>(skin.mJoint));
    if (world && !skin.mInverseBind.Inverse(*world)) skin.mInverseBind.Ident();
  }
}

void KXDynamicMesh::SetAnimController(KXAnimController* controller) {
  // Setting the same controller again changes nothing and does not dirty the visible list.
  if (controller == mAnimController) return;
  mDrawContext->WaitForJob();
  if (controller) LuaRetain(controller);
  if (mAnimController) LuaRelease(mAnimController);
  mAnimController = controller;
  // Incrementing keeps the value nonzero, which is all GetVisibleIndexCount checks.
  ++mVisibleSubsetsDirty;
}

void KXDynamicMesh::SetSubsetVisible(uint32_t index, bool visible) {
  if (index < mSubsetCount) mSubsets[index].mVisible = visible;
}

bool KXDynamicMesh::IsSubsetVisible(uint32_t index) const {
  return index < mSubsetCount && mSubsets[index].mVisible;
}

// Depth-first walk over the external meshes. Example: with A listing B, B's AddExternalMesh(A) is
// refused because A reaches B; refusing such links keeps this recursion finite.
bool KXDynamicMesh::Reaches(const KXDynamicMesh* target) const {
  if (this == target) return true;
  for (const KXDynamicMesh* mesh : mExternalMeshes) {
    if (mesh->Reaches(target)) return true;
  }
  return false;
}

bool KXDynamicMesh::AddExternalMesh(KXDynamicMesh* mesh) {
  if (!mesh || mesh->Reaches(this)) return false;
  // A mesh that is already listed is refused, so the retain and the owner count are taken once per
  // pair.
  if (std::find(mExternalMeshes.begin(), mExternalMeshes.end(), mesh) != mExternalMeshes.end()) return false;
  mDrawContext->WaitForJob();
  mesh->mDrawContext->WaitForJob();
  // Both draw contexts are idle before the list and the external's owner count change. A nonzero
  // owner count makes the external publish empty bounds and skip its own jobs and draws.
  mExternalMeshes.push_back(mesh);
  LuaRetain(mesh);
  mesh->mDrawContext->mOwnerCount.fetch_add(1);
  ++mVisibleSubsetsDirty;
  return true;
}

bool KXDynamicMesh::RemoveExternalMesh(KXDynamicMesh* mesh) {
  auto found = std::find(mExternalMeshes.begin(), mExternalMeshes.end(), mesh);
  if (found == mExternalMeshes.end()) return false;
  mDrawContext->WaitForJob();
  mExternalMeshes.erase(found);
  // The count is not lowered below zero.
  uint32_t count = mesh->mDrawContext->mOwnerCount.load();
  if (count) mesh->mDrawContext->mOwnerCount.store(count - 1);
  LuaRelease(mesh);
  ++mVisibleSubsetsDirty;
  return true;
}

// Skin matrices are model space: the inverse bind matrix, then the joint's model matrix.
void KXDynamicMesh::ComputeSkinMatrices(std::vector<const KXDynamicMesh*>& visited) {
  // The visited list stops a mesh that is reached along two external paths from being computed
  // twice.
  visited.push_back(this);
  if (mAnimController) {
    mAnimController->UpdateJoints(false);
    uint32_t joints = mAnimController->GetJointCount();
    // Skin matrix i is the inverse bind of skin joint i multiplied by that joint's model matrix; a
    // skin joint the controller lacks keeps its previous matrix.
    for (size_t i = 0; i < mSkinJoints.size() && i < mSkinMatrices.size(); ++i) {
      int32_t joint = mSkinJoints[i].mJoint;
      if (joint < 0 || static_cast<uint32_t>(joint) >= joints) continue;
      mSkinMatrices[i].Multiply(mSkinJoints[i].mInverseBind, mAnimController->GetJoint(joint).mModel);
    }
  }
  for (KXDynamicMesh* mesh : mExternalMeshes) {
    if (std::find(visited.begin(), visited.end(), mesh) == visited.end()) mesh->ComputeSkinMatrices(visited);
  }
}

// Subsets whose dominant joint the controller lacks are left out rather than read past its joints.
uint32_t KXDynamicMesh::ScanSubsets(std::vector<Subset*>& out) {
  // Bounds are reset first, so a mesh with no controller, hidden by mMeshVisible or outside any
  // partition reports zero indices and the zero box.
  mModelBounds = ZeroBox();
  uint32_t total = 0;
  if (!mAnimController || !mMeshVisible || !GetPartition()) return 0;
  mAnimController->UpdateJoints(false);
  uint32_t joints = mAnimController->GetJointCount();
  bool first = true;
  for (uint32_t i = 0; i < mSubsetCount; ++i) {
    Subset& subset = mSubsets[i];
    // For a skinned subset the dominant index names a skin joint and is mapped here to the
    // controller joint; for a rigid subset it already names a controller joint.
    uint32_t joint = subset.mDef->mDominantJointIndex;
    if (subset.mSkinned) {
      if (joint >= mSkinJoints.size() || mSkinJoints[joint].mJoint < 0) continue;
      joint = static_cast<uint32_t>(mSkinJoints[joint].mJoint);
    }
    if (joint >= joints) continue;
    const USAffine3D& world = mAnimController->GetJoint(joint).mWorld;
    // Hidden subsets still get world corners and a sort key, which getSubsetInfo reports; only
    // visible subsets count indices, grow the bounds and enter the list.
    TransformPoint(world, subset.mDef->mBoundsMin, subset.mMin);
    TransformPoint(world, subset.mDef->mBoundsMax, subset.mMax);
    // BuildDrawList draws lower keys first. Example: corner z values of 2 and 5 with an offset of
    // -1 give a key of 4.
    subset.mSortKey = std::max(subset.mMin[2], subset.mMax[2]) + subset.mDef->mSortOffset;
    if (!subset.mVisible) continue;
    total += subset.mDef->mIndices.Size();
    // The first visible subset seeds the box at its min corner, so the zero box never stretches
    // the bounds toward the origin.
    if (first) mModelBounds.InitToPoint(USVec3D{subset.mMin[0], subset.mMin[1], subset.mMin[2]});
    first = false;
    GrowBox(mModelBounds, subset.mMin);
    GrowBox(mModelBounds, subset.mMax);
    out.push_back(&subset);
  }
  return total;
}

// Owners that draw external meshes scan one at a time, so that a mesh listed
// by two owners is never scanned by two threads at once.
std::recursive_mutex& KXDynamicMesh::ExternalMeshMutex() {
  static std::recursive_mutex sMutex;
  return sMutex;
}

void KXDynamicMesh::RebuildVisibleSubsets() {
  // The lock is taken only when this mesh draws external meshes.
  std::unique_lock<std::recursive_mutex> lock(ExternalMeshMutex(), std::defer_lock);
  if (!mExternalMeshes.empty()) lock.lock();
  std::vector<const KXDynamicMesh*> visited;
  ComputeSkinMatrices(visited);
  mVisibleSubsets.clear();
  uint32_t total = ScanSubsets(mVisibleSubsets);
  // Scanning restarts from this mesh alone. Each external listed directly is scanned once, and its
  // own mBoundsValid is set from whether it gave any indices.
  visited.assign(1, this);
  for (size_t i = 0; i < mExternalMeshes.size(); ++i) {
    KXDynamicMesh* mesh = mExternalMeshes[i];
    if (std::find(visited.begin(), visited.end(), mesh) != visited.end()) continue;
    visited.push_back(mesh);
    uint32_t count = mesh->ScanSubsets(mVisibleSubsets);
    mesh->mBoundsValid = count != 0;
    if (!count) continue;
    // An owner with no indices of its own takes the first external's bounds outright instead of
    // growing its zero box.
    if (!total) {
      mModelBounds = mesh->mModelBounds;
    } else {
      mModelBounds.GrowByBox(mesh->mModelBounds);
    }
    total += count;
  }
  mBoundsValid = total != 0;
  if (mBoundsValid) mModelBounds.Bless();
  mVisibleSubsetsIndexCount = total;
  mVisibleSubsetsDirty = 0;
}

uint32_t KXDynamicMesh::GetVisibleIndexCount() {
  if (mVisibleSubsetsDirty) RebuildVisibleSubsets();
  return mVisibleSubsetsIndexCount;
}

uint32_t KXDynamicMesh::GetPropBounds(USBox& bounds) {
  // A mesh with no visible indices reports empty bounds; otherwise the model bounds are
  // transformed by the prop's world-to-local matrix.
  if (!mBoundsValid) return BOUNDS_EMPTY;
  bounds = mModelBounds;
  bounds.Transform(GetWorldToLocalMtx());
  return BOUNDS_OK;
}

void KXDynamicMesh::RefreshBounds() {
  mDrawContext->WaitForJob();
  // A mesh drawn through an owner publishes empty bounds, because its subsets are merged into its
  // owner's bounds.
  if (mDrawContext->mOwnerCount.load()) {
    UpdateBounds(ZeroBox(), BOUNDS_EMPTY);
  } else {
    GetVisibleIndexCount();
    UpdateBounds(mModelBounds, mBoundsValid ? BOUNDS_OK : BOUNDS_EMPTY);
  }
  // The next Prepare then rebuilds the draw list instead of returning early.
  mDrawContext->Request();
}

// Unlike RefreshBounds, this does not request a new preparation. The visible list, cull state,
// lighting samples and uniforms are all marked stale, so the next frame recomputes each of them at
// most once.
void KXDynamicMesh::OnUpdate(float) {
  mDrawContext->WaitForJob();
  if (mDrawContext->mOwnerCount.load()) {
    UpdateBounds(ZeroBox(), BOUNDS_EMPTY);
  } else {
    GetVisibleIndexCount();
    UpdateBounds(mModelBounds, mBoundsValid ? BOUNDS_OK : BOUNDS_EMPTY);
  }
  ++mVisibleSubsetsDirty;
  mCullState = -1;
  mLightStateValid = false;
  mTargetLightStateValid = false;
  mUniformsValid = false;
}

// Each state is sampled at most once a frame; without a layer or a sample it is the default set.
void KXDynamicMesh::SampleLighting() {
  KXLightEnvironment* environment = RIRAGlobals::GetPtr<KXLightEnvironment>();
  USVec3D pivot{mEntityPivot[0], mEntityPivot[1], mEntityPivot[2]};
  // A target layer counts only with a nonempty name and a weight above 0.00001;
  // setTargetLightLayerName zeroes the weight when no name string is given.
  bool hasTarget = mTargetLightLayerName.GetText()[0] && mTargetLightWeight > 0.00001f;
  // The target is sampled first because the main state blends toward it.
  if (!mTargetLightStateValid) {
    if (!hasTarget || !environment || !environment->Sample(mTargetLightLayerName, pivot, mTargetLightState)) {
      mTargetLightState.SetDefaults();
    }
    mTargetLightStateValid = true;
  }
  if (!mLightStateValid) {
    KXLightAttributeSet sample;
    if (!mLightLayerName.GetText()[0] || !environment || !environment->Sample(mLightLayerName, pivot, sample)) {
      mLightState.SetDefaults();
    } else if (hasTarget) {
      // The main sample is blended toward the target by mTargetLightWeight.
      mLightState.Blend(sample, mTargetLightState, mTargetLightWeight);
    } else {
      mLightState = sample;
    }
    mLightStateValid = true;
  }
}

const KXLightAttributeSet& KXDynamicMesh::GetLightState() {
  SampleLighting();
  return mLightState;
}

bool KXDynamicMesh::GetJointMatrix(uint32_t joint, USAffine3D& matrix) const {
  const USAffine3D* world = mAnimController ? mAnimController->GetJointWorldMatrix(joint) : nullptr;
  if (!world) return false;
  matrix = *world;
  return true;
}

// ---- Lua

void KXDynamicMesh::RegisterLuaClass(RIRALuaState& state) {
  RIRAProp::RegisterLuaClass(state);
  RIRAAction::RegisterLuaClass(state);
}

void KXDynamicMesh::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAProp::RegisterLuaFuncs(state);
  RIRAAction::RegisterLuaFuncs(state);
  RIRAGfxResource::RegisterLuaFuncs(state);
  // Method names as seen from Lua; the table ends with the null pair that luaL_register expects.
  static const luaL_Reg kMethods[] = {
    {"setName", _setName},
    {"setAnimController", _setAnimController},
    {"setRigData", _setRigData},
    {"setSubsetAppearance", _setSubsetAppearance},
    {"showSubset", _showSubset},
    {"isSubsetVisible", _isSubsetVisible},
    {"setReflectable", _setReflectable},
    {"addExternalMesh", _addExternalMesh},
    {"removeExternalMesh", _removeExternalMesh},
    {"getSubsetIndex", _getSubsetIndex},
    {"getSubsetInfo", _getSubsetInfo},
    {"getBounds", _getBounds},
    {"getWorldBounds", _getWorldBounds},
    {"setLightLayerName", _setLightLayerName},
    {"setTargetLightLayerName", _setTargetLightLayerName},
    {"setEntityPivot", _setEntityPivot},
    {"setReflectionOffset", _setReflectionOffset},
    {"enableSubsetOptimization", _enableSubsetOptimization},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kMethods);
}

namespace {

// Null when the arguments fail the signature check, in which case each binding returns without
// results.
KXDynamicMesh* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<KXDynamicMesh>(1, true);
}

// Pushes min x, y, z and then max x, y, z, and returns the six as the Lua result count.
int PushBox(RIRALuaState& state, const USBox& box) {
  for (float value : {box.mMin.mX, box.mMin.mY, box.mMin.mZ, box.mMax.mX, box.mMax.mY, box.mMax.mZ}) {
    state.Push(value);
  }
  return 6;
}

// A non-string argument, including a missing one, becomes an empty name.
USHashedString NameAt(RIRALuaState& state, int index) {
  return USHashedString(state.IsType(index, LUA_TSTRING) ? lua_tostring(state, index) : "");
}

}  // namespace

int KXDynamicMesh::_setName(lua_State* L) {
  RIRALuaState state(L);
  if (KXDynamicMesh* self = Self(state, "U")) self->mName = NameAt(state, 2);
  return 0;
}

int KXDynamicMesh::_setAnimController(lua_State* L) {
  RIRALuaState state(L);
  if (KXDynamicMesh* self = Self(state, "U")) {
    self->SetAnimController(state.GetLuaObject<KXAnimController>(2, true));
  }
  return 0;
}

int KXDynamicMesh::_setRigData(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "UU");
  if (!self) return 0;
  // Lua counts meshes from 1. The default 1 selects mesh 0, and 0 wraps to 0xffffffff, which
  // SetRigData rejects.
  self->SetRigData(state.GetLuaObject<KXRigData>(2, true), state.GetValue<uint32_t>(3, 1) - 1);
  return 0;
}

// {texture, material} per subset; an entry of another length takes the prop's own material.
int KXDynamicMesh::_setSubsetAppearance(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "UT");
  if (!self) return 0;
  self->mDrawContext->WaitForJob();
  // The table length is masked to 16 bits. Entries past the subset count are ignored, and entries
  // that are not tables leave their subset unchanged.
  uint32_t count = static_cast<uint32_t>(lua_objlen(state, 2)) & 0xffff;
  for (uint32_t i = 0; i < count && i < self->mSubsetCount; ++i) {
    lua_rawgeti(state, 2, static_cast<int>(i + 1));
    if (state.IsType(-1, LUA_TTABLE)) {
      Subset& subset = self->mSubsets[i];
      lua_rawgeti(state, -1, 1);
      // Slot 1 of the entry is the texture.
      subset.mTexture.Set(*self, state.GetLuaObject<RIRATexture>(-1, true));
      state.Pop(1);
      RIRAMaterial* material = self->GetMaterial();
      if (lua_objlen(state, -1) == 2) {
        lua_rawgeti(state, -1, 2);
        material = state.GetLuaObject<RIRAMaterial>(-1, true);
        state.Pop(1);
      }
      subset.mMaterial.Set(*self, material);
    }
    state.Pop(1);
  }
  return 0;
}

int KXDynamicMesh::_showSubset(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "UN");
  if (!self) return 0;
  // Subsets count from 1; a missing index wraps to 0xffffffff and the call is ignored by the
  // bounds check.
  self->SetSubsetVisible(state.GetValue<uint32_t>(2, 0) - 1, state.GetValue<bool>(3, true));
  return 0;
}

int KXDynamicMesh::_isSubsetVisible(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "UN");
  if (!self) return 0;
  state.Push(self->IsSubsetVisible(state.GetValue<uint32_t>(2, 0) - 1));
  return 1;
}

int KXDynamicMesh::_setReflectable(lua_State* L) {
  RIRALuaState state(L);
  if (KXDynamicMesh* self = Self(state, "U")) self->SetFlag(FLAGS_REFLECTABLE, state.GetValue<bool>(2, true));
  return 0;
}

int KXDynamicMesh::_addExternalMesh(lua_State* L) {
  RIRALuaState state(L);
  if (KXDynamicMesh* self = Self(state, "UU")) self->AddExternalMesh(state.GetLuaObject<KXDynamicMesh>(2, true));
  return 0;
}

int KXDynamicMesh::_removeExternalMesh(lua_State* L) {
  RIRALuaState state(L);
  if (KXDynamicMesh* self = Self(state, "UU")) {
    self->RemoveExternalMesh(state.GetLuaObject<KXDynamicMesh>(2, true));
  }
  return 0;
}

int KXDynamicMesh::_getSubsetIndex(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "US");
  if (!self) return 0;
  USHashedString name = NameAt(state, 2);
  // Linear search by hashed name; nothing is returned when no subset matches.
  for (uint32_t i = 0; i < self->mSubsetCount; ++i) {
    if (self->mSubsets[i].mDef->mName == name) {
      state.Push(i);
      return 1;
    }
  }
  return 0;
}

int KXDynamicMesh::_getSubsetInfo(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "UN");
  if (!self) return 0;
  self->mDrawContext->WaitForJob();
  // The results are visibility, the subset's world min and max corners, and a placeholder string:
  // eight in all.
  Subset* subset = self->GetSubset(state.GetValue<uint32_t>(2, 0) - 1);
  if (!subset) return 0;
  state.Push(subset->mVisible);
  USBox box;
  box.mMin = USVec3D{subset->mMin[0], subset->mMin[1], subset->mMin[2]};
  box.mMax = USVec3D{subset->mMax[0], subset->mMax[1], subset->mMax[2]};
  box.Bless();
  PushBox(state, box);
  state.Push("<N/A>");
  return 8;
}

int KXDynamicMesh::_getBounds(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "U");
  if (!self) return 0;
  self->mDrawContext->WaitForJob();
  // A mesh drawn through an owner returns nothing.
  if (self->mDrawContext->mOwnerCount.load()) return 0;
  return PushBox(state, self->mModelBounds);
}

// The rig mesh's own bounds under the root transform need a controller; without
// one they are answered in model space.
int KXDynamicMesh::_getWorldBounds(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "U");
  if (!self) return 0;
  self->mDrawContext->WaitForJob();
  // The second argument defaults to true, which gives the model bounds; false asks for the vertex
  // buffer's bounds.
  if (state.GetValue<bool>(2, true) || !self->mVertexBuffer) return PushBox(state, self->mModelBounds);
  USBox box = self->mVertexBuffer->GetBounds();
  if (self->mAnimController) {
    USAffine3D localToWorld;
    USAffine3D worldToLocal;
    self->mAnimController->GetRootMatrices(localToWorld, worldToLocal);
    box.Transform(localToWorld);
  }
  return PushBox(state, box);
}

int KXDynamicMesh::_setLightLayerName(lua_State* L) {
  RIRALuaState state(L);
  if (KXDynamicMesh* self = Self(state, "U")) self->mLightLayerName = NameAt(state, 2);
  return 0;
}

int KXDynamicMesh::_setTargetLightLayerName(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "U");
  if (!self) return 0;
  bool named = state.IsType(2, LUA_TSTRING);
  self->mTargetLightLayerName = NameAt(state, 2);
  // Without a name string the weight is zero, which SampleLighting treats as having no target.
  self->mTargetLightWeight = named ? state.GetValue<float>(3, 0.0f) : 0.0f;
  return 0;
}

int KXDynamicMesh::_setEntityPivot(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "U");
  if (!self) return 0;
  // Missing coordinates default to 0.
  for (int i = 0; i < 3; ++i) self->mEntityPivot[i] = state.GetValue<float>(2 + i, 0.0f);
  return 0;
}

int KXDynamicMesh::_setReflectionOffset(lua_State* L) {
  RIRALuaState state(L);
  KXDynamicMesh* self = Self(state, "U");
  if (!self) return 0;
  // A number sets a fixed offset; anything else sets the transform, which ApplyReflection uses
  // instead of the number whenever it is set.
  if (state.IsType(2, LUA_TNUMBER)) {
    self->mReflectionOffset = state.GetValue<float>(2, 0.0f);
  } else {
    self->mReflectionOffsetTransform.Set(state.GetLuaObject<RIRATransform>(2, false));
  }
  return 0;
}

int KXDynamicMesh::_enableSubsetOptimization(lua_State* L) {
  RIRALuaState state(L);
  // The flag is read by the next BuildDrawList that finds a changed order.
  if (KXDynamicMesh* self = Self(state, "U")) self->mDrawContext->mOptimize = state.GetValue<bool>(2, true);
  return 0;
}
