/*
 * Skins a mesh to a hierarchy of transforms. Joints follow transforms and may name an earlier
 * joint as parent, and skin joints point at joints and carry an inverse bind pose. The calls must
 * come in this order: ReserveJoints, SetJoint, ReserveSkinJoints, SetSkinJoint, then PrepareSkin.
 * Either reserve drops the skin matrices, so no bones are sent until PrepareSkin runs again. At
 * each draw the skin matrices are rebuilt from the joints' current world transforms relative to
 * joint 0 and handed to the shader as bones. After the base mesh draws, each visible subset draws
 * with its own index buffer and texture state.
 */
#include "RIRASkinnedMesh.h"

#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRAShader.h"
#include "RIRAShaderMgr.h"
#include "RIRAShaderUniform.h"
#include "RIRATexture.h"
#include "RIRATransform.h"

#include <algorithm>

namespace {

// Transform rotations are read in degrees and scaled by this before building the bind pose.
constexpr float kDegreesToRadians = 0.01745329238474369f;

USAffine3D Identity() {
  USAffine3D affine;
  affine.Ident();
  return affine;
}

}  // namespace

RIRASkinnedMesh::RIRASkinnedMesh() {
  RTTI_BEGIN(RIRASkinnedMesh)
    RTTI_EXTEND(RIRAMesh)
  RTTI_END
  mDefaultShaderID = RIRAShaderMgr::SKINNED_MESH_SHADER;
}

RIRASkinnedMesh::~RIRASkinnedMesh() {
  ReleaseJoints();
  ReleaseSubsets();
}

void RIRASkinnedMesh::ReleaseJoints() {
  // Each joint's transform link is cleared through its setter before the array is freed, and the
  // same is done for subsets below.
  for (uint32_t i = 0; i < mJointCount; ++i) mJoints[i].mTransform.Set(*this, nullptr);
  mJoints.reset();
  mJointCount = 0;
}

void RIRASkinnedMesh::ReleaseSubsets() {
  for (uint32_t i = 0; i < mSubsetCount; ++i) {
    mSubsets[i].mIndexBuffer.Set(*this, nullptr);
    mSubsets[i].mTexture.Set(*this, nullptr);
  }
  mSubsets.reset();
  mSubsetCount = 0;
}

// Replaces all joints. Every bind starts at identity, and the skin matrices are dropped until
// PrepareSkin.
void RIRASkinnedMesh::ReserveJoints(uint32_t count) {
  ReleaseJoints();
  mJoints = std::make_unique<Joint[]>(count);
  mJointCount = count;
  for (uint32_t i = 0; i < count; ++i) mJoints[i].mBind = Identity();
  mSkinMatrices.reset();
}

// Linear search that returns the first joint following the transform, or -1 for null or for a
// transform no joint follows.
int32_t RIRASkinnedMesh::FindJoint(RIRATransform* transform) const {
  if (!transform) return -1;
  for (uint32_t i = 0; i < mJointCount; ++i) {
    if (mJoints[i].mTransform.Get() == transform) return static_cast<int32_t>(i);
  }
  return -1;
}

void RIRASkinnedMesh::SetJoint(uint32_t joint, RIRATransform* transform, RIRATransform* parent) {
  if (joint >= mJointCount || !transform) return;
  Joint& entry = mJoints[joint];
  entry.mTransform.Set(*this, transform);
  // The parent must already have been set on some joint; otherwise it becomes -1 and the joint is
  // treated as a root.
  entry.mParent = FindJoint(parent);
  entry.mBind = Identity();
}

void RIRASkinnedMesh::ReserveSkinJoints(uint32_t count) {
  // Replaces all skin joints and drops the skin matrices, just as ReserveJoints does.
  mSkinJoints = std::make_unique<SkinJoint[]>(count);
  mSkinJointCount = count;
  for (uint32_t i = 0; i < count; ++i) mSkinJoints[i].mInverseBind = Identity();
  mSkinMatrices.reset();
}

bool RIRASkinnedMesh::SetSkinJoint(uint32_t skinJoint, RIRATransform* transform) {
  if (skinJoint >= mSkinJointCount || !transform) return false;
  // The transform must already be a joint, so SetJoint has to come first.
  const int32_t joint = FindJoint(transform);
  if (joint < 0) {
    RIRALogPrintf("RIRASkinnedMesh: skin joint %u names a transform no joint follows\n", skinJoint + 1);
    return false;
  }
  mSkinJoints[skinJoint].mJoint = joint;
  mSkinJoints[skinJoint].mInverseBind = Identity();
  return true;
}

// A usable joint has an index in range and still has a transform.
bool RIRASkinnedMesh::IsUsableJoint(int32_t joint) const {
  return joint >= 0 && static_cast<uint32_t>(joint) < mJointCount && mJoints[joint].mTransform.Get();
}

void RIRASkinnedMesh::ReserveSubsets(uint32_t count) {
  ReleaseSubsets();
  mSubsets = std::make_unique<Subset[]>(count);
  mSubsetCount = count;
}

void RIRASkinnedMesh::SetSubset(uint32_t subset, RIRAIndexBuffer* indexBuffer, RIRAGfxState* texture, bool visible) {
  // A missing index buffer or texture leaves the subset as it was.
  if (subset >= mSubsetCount || !indexBuffer || !texture) return;
  mSubsets[subset].mIndexBuffer.Set(*this, indexBuffer);
  mSubsets[subset].mTexture.Set(*this, texture);
  mSubsets[subset].mVisible = visible;
}

void RIRASkinnedMesh::ShowSubset(uint32_t subset, bool visible) {
  if (subset < mSubsetCount) mSubsets[subset].mVisible = visible;
}

bool RIRASkinnedMesh::IsSubsetVisible(uint32_t subset) const {
  return subset < mSubsetCount && mSubsets[subset].mVisible;
}

// The bind pose from the joints' local values down the joint list, parents
// first. A parent that does not come earlier is not followed, and a bind
// matrix that cannot be inverted leaves its skin joint at the identity;
// both are logged.
void RIRASkinnedMesh::PrepareSkin() {
  // With no joints, no skin matrices exist, so draws send no bones.
  if (mJointCount == 0) return;
  for (uint32_t i = 0; i < mJointCount; ++i) {
    Joint& joint = mJoints[i];
    RIRATransform* transform = joint.mTransform.Get();
    // A joint without a transform keeps its previous bind, and any child still multiplies by it.
    if (!transform) continue;
    const USVec3D& scale = transform->GetScl();
    const USVec3D& rotation = transform->GetRot();
    const USVec3D& location = transform->GetLoc();
    joint.mBind.ScaleRotateTranslate(scale.mX, scale.mY, scale.mZ, rotation.mX * kDegreesToRadians,
                                     rotation.mY * kDegreesToRadians, rotation.mZ * kDegreesToRadians, location.mX,
                                     location.mY, location.mZ);
    if (joint.mParent < 0) continue;
    // Only a parent at a lower index has its bind finished. For example, joint 2 with parent 0
    // uses joint 0's result, but joint 2 with parent 3 keeps its local bind.
    if (static_cast<uint32_t>(joint.mParent) >= i) {
      RIRALogPrintf("RIRASkinnedMesh: joint %u comes before its parent %d\n", i + 1, joint.mParent + 1);
      continue;
    }
    // The joint's local bind is combined with its parent's finished bind.
    joint.mBind.Multiply(joint.mBind, mJoints[joint.mParent].mBind);
  }
  // Allocated even for zero skin joints, which lets draws proceed with no bones.
  mSkinMatrices = std::make_unique<USAffine3D[]>(mSkinJointCount);
  for (uint32_t i = 0; i < mSkinJointCount; ++i) {
    mSkinMatrices[i] = Identity();
    SkinJoint& skin = mSkinJoints[i];
    skin.mInverseBind = Identity();
    // Skin joints pointing at no usable joint keep identity for both inverse and matrix.
    if (!IsUsableJoint(skin.mJoint)) continue;
    if (!skin.mInverseBind.Inverse(mJoints[skin.mJoint].mBind)) {
      RIRALogPrintf("RIRASkinnedMesh: joint %d has no inverse bind pose\n", skin.mJoint + 1);
      skin.mInverseBind = Identity();
    }
  }
}

// Relative to the root joint's transform, so that the prop drawing the mesh
// places it in the world.
void RIRASkinnedMesh::ComputeSkinMatrices() {
  // Needs PrepareSkin to have allocated the matrices and joint 0 to have a transform, since joint
  // 0 serves as the root.
  if (!mSkinMatrices || mJointCount == 0 || !mJoints[0].mTransform.Get()) return;
  const USAffine3D& rootInverse = mJoints[0].mTransform.Get()->GetWorldToLocalMtx();
  for (uint32_t i = 0; i < mSkinJointCount; ++i) {
    const SkinJoint& skin = mSkinJoints[i];
    // Skipped skin joints keep the matrix they had, the identity from PrepareSkin or the last
    // computed value.
    if (!IsUsableJoint(skin.mJoint)) continue;
    USAffine3D& matrix = mSkinMatrices[i];
    // matrix = inverse bind, then joint world, then root world-to-local.
    matrix.Multiply(skin.mInverseBind, mJoints[skin.mJoint].mTransform.Get()->GetLocalToWorldMtx());
    matrix.Multiply(matrix, rootInverse);
  }
}

// The shader holds at most MAX_BONES matrices: the skin joints past them are
// left out, with a log line.
void RIRASkinnedMesh::OnDrawIndexed(RIRAGfxDevice& device, uint32_t index) {
  ComputeSkinMatrices();
  RIRAShader* shader = device.GetShader();
  if (mSkinMatrices && shader) {
    // For example, 60 skin joints send the first 50 matrices.
    uint32_t count = mSkinJointCount;
    if (count > RIRAShaderUniform::MAX_BONES) {
      RIRALogPrintf("RIRASkinnedMesh: %u skin joints cut to %u\n", count, RIRAShaderUniform::MAX_BONES);
      count = RIRAShaderUniform::MAX_BONES;
    }
    shader->SetBones(mSkinMatrices.get(), count);
  }
  // The base mesh draws first; the subsets follow with their own index buffers and texture states.
  RIRAMesh::OnDrawIndexed(device, index);
  for (uint32_t i = 0; i < mSubsetCount; ++i) {
    Subset& subset = mSubsets[i];
    RIRAIndexBuffer* indices = subset.mIndexBuffer.Get();
    // Subsets that are hidden, incomplete or whose index buffer fails to bind are skipped.
    if (!subset.mVisible || !indices || !subset.mTexture.Get() || !indices->Bind()) continue;
    device.SetGfxState(subset.mTexture.Get());
    // Each subset draws all its indices from offset 0.
    DrawElements(device, indices->GetIndexCount(), 0, "RIRASkinnedMesh::OnDrawIndexed");
  }
}

void RIRASkinnedMesh::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAMesh::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"isSubsetVisible", _isSubsetVisible},
    {"prepareSkin", _prepareSkin},
    {"reserveJoints", _reserveJoints},
    {"reserveSkinJoints", _reserveSkinJoints},
    {"reserveSubsets", _reserveSubsets},
    {"setJoint", _setJoint},
    {"setSkinJoint", _setSkinJoint},
    {"setSubset", _setSubset},
    {"showSubset", _showSubset},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRASkinnedMesh* Self(RIRALuaState& state, const char* signature) {
  // Checks the argument signature first; then argument 1 must be a skinned mesh.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRASkinnedMesh>(1, true);
}

// Lua numbers count from 1; 0 and below name nothing.
uint32_t Number(RIRALuaState& state, int index) {
  // A 0 or missing number wraps to 0xFFFFFFFF, which every index check rejects. For example, Lua 1
  // becomes index 0.
  return state.GetValue<uint32_t>(index, 0) - 1;
}

}  // namespace

int RIRASkinnedMesh::_isSubsetVisible(lua_State* L) {
  RIRALuaState state(L);
  RIRASkinnedMesh* self = Self(state, "UN");
  if (!self) return 0;
  state.Push(self->IsSubsetVisible(Number(state, 2)));
  return 1;
}

int RIRASkinnedMesh::_prepareSkin(lua_State* L) {
  RIRALuaState state(L);
  if (RIRASkinnedMesh* self = Self(state, "U")) self->PrepareSkin();
  return 0;
}

int RIRASkinnedMesh::_reserveJoints(lua_State* L) {
  RIRALuaState state(L);
  // Counts are taken as they are, not shifted like the 1-based indices.
  if (RIRASkinnedMesh* self = Self(state, "UN")) self->ReserveJoints(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRASkinnedMesh::_reserveSkinJoints(lua_State* L) {
  RIRALuaState state(L);
  if (RIRASkinnedMesh* self = Self(state, "UN")) self->ReserveSkinJoints(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRASkinnedMesh::_reserveSubsets(lua_State* L) {
  RIRALuaState state(L);
  if (RIRASkinnedMesh* self = Self(state, "UN")) self->ReserveSubsets(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRASkinnedMesh::_setJoint(lua_State* L) {
  RIRALuaState state(L);
  RIRASkinnedMesh* self = Self(state, "UNU");
  if (!self) return 0;
  // The parent (argument 4) is optional; none or an unknown transform makes the joint a root.
  self->SetJoint(Number(state, 2), state.GetLuaObject<RIRATransform>(3, true),
                 state.GetLuaObject<RIRATransform>(4, false));
  return 0;
}

int RIRASkinnedMesh::_setSkinJoint(lua_State* L) {
  RIRALuaState state(L);
  RIRASkinnedMesh* self = Self(state, "UNU");
  if (self) self->SetSkinJoint(Number(state, 2), state.GetLuaObject<RIRATransform>(3, true));
  return 0;
}

int RIRASkinnedMesh::_setSubset(lua_State* L) {
  RIRALuaState state(L);
  RIRASkinnedMesh* self = Self(state, "UNUU");
  if (!self) return 0;
  // Visibility defaults to true when argument 5 is absent.
  self->SetSubset(Number(state, 2), state.GetLuaObject<RIRAIndexBuffer>(3, true), RIRATexture::AffirmTexture(state, 4),
                  state.GetValue<bool>(5, true));
  return 0;
}

int RIRASkinnedMesh::_showSubset(lua_State* L) {
  RIRALuaState state(L);
  // Omitting the flag shows the subset.
  if (RIRASkinnedMesh* self = Self(state, "UN")) self->ShowSubset(Number(state, 2), state.GetValue<bool>(3, true));
  return 0;
}
