/*
 * Turns a dynamic mesh's visible subsets into draw calls. Prepare, run by a pool job or by Draw
 * itself, culls by mesh bounds, sorts subsets by depth, may regroup them into runs of one state,
 * and copies their indices into one array; mPrepared and mJobPending order this work against the
 * main thread. Draw uploads that array to a GL element buffer, and BatchWalker walks the list,
 * changing texture, material, world matrix, bones and lighting uniforms only between batches.
 * Meshes with more skin joints than the shader holds are copied into a shared re-index buffer
 * whose joint palette is rebuilt batch by batch.
 */
#include "KXAnimController.h"
#include "KXDynamicMesh.h"
#include "KXRigData.h"
#include "KXVyl.h"
#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRALayer.h"
#include "RIRAMaterial.h"
#include "RIRAPartition.h"
#include "RIRARenderState.h"
#include "RIRAShader.h"
#include "RIRATexture.h"
#include "RIRAVertexBuffer.h"
#include "RIRAVertexFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Skinned vertices: position and texture coordinates, two joint indices as
// floats, then their two weights.
constexpr uint32_t kVertexFloats = 9;
// 36 bytes per vertex; BeginReindex refuses any other size. Joint indices sit at floats 5 and 6,
// and their weights at 7 and 8.
constexpr uint32_t kVertexSize = kVertexFloats * 4;
constexpr uint32_t kJointFloat = 5;
constexpr uint32_t kWeightFloat = 7;
// Marks a skin joint that has not yet been given a palette slot.
constexpr uint16_t kNotInPalette = 0xffff;

// Starts inverted, so an empty rect is disjoint from any real one and its first Grow takes the
// other rect's extent. Example: an empty blocker's mXMax of -100000 lies below the mXMin of
// realistic subsets.
struct Rect {
  float mXMin = 100000.0f;
  float mXMax = -100000.0f;
  float mYMin = 100000.0f;
  float mYMax = -100000.0f;

  void Grow(const Rect& other) {
    mXMin = std::min(mXMin, other.mXMin);
    mXMax = std::max(mXMax, other.mXMax);
    mYMin = std::min(mYMin, other.mYMin);
    mYMax = std::max(mYMax, other.mYMax);
  }
  bool IsDisjoint(const Rect& other) const {
    return mXMax < other.mXMin || mXMin > other.mXMax || mYMax < other.mYMin || mYMin > other.mYMax;
  }
};

// Only the x and y of the subset's world corners are used; min and max are reordered because a
// transform may swap the corners.
Rect RectOf(const KXDynamicMesh::Subset& subset) {
  Rect rect;
  rect.mXMin = std::min(subset.mMin[0], subset.mMax[0]);
  rect.mXMax = std::max(subset.mMin[0], subset.mMax[0]);
  rect.mYMin = std::min(subset.mMin[1], subset.mMax[1]);
  rect.mYMax = std::max(subset.mMin[1], subset.mMax[1]);
  return rect;
}

// Subsets can share a batch only with the same mesh, texture and material.
bool SameState(const KXDynamicMesh::Subset& a, const KXDynamicMesh::Subset& b) {
  return a.mOwner == b.mOwner && a.mTexture.Get() == b.mTexture.Get() && a.mMaterial.Get() == b.mMaterial.Get();
}

}  // namespace

KXDynamicMeshReindexState::~KXDynamicMeshReindexState() {
  if (mBuffer) mBuffer->Release();
}

KXDynamicMesh::DrawContext::~DrawContext() {
  FreeIndices(true);
}

// Without deleteBuffer the GL name is simply forgotten rather than queued for deletion, as on
// invalidation. Setting mIndicesChanged forces a fresh upload at the next draw.
void KXDynamicMesh::DrawContext::FreeIndices(bool deleteBuffer) {
  mIndices.clear();
  mIndices.shrink_to_fit();
  if (deleteBuffer && mIndexBuffer) {
    if (RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>()) {
      device->PushDeleter(RIRAGfxDevice::DELETE_BUFFER, mIndexBuffer);
    }
  }
  mIndexBuffer = 0;
  mIndicesChanged = true;
}

void KXDynamicMesh::DrawContext::Request() {
  mPrepared.store(false, std::memory_order_release);
}

// Meshes drawn through an owner are skipped, since their subsets are prepared within the owner's
// list. The release store pairs with the acquire in WaitForJob, so the main thread sees the
// finished preparation.
void KXDynamicMesh::DrawContext::PrepareJob(void* data) {
  DrawContext& self = *static_cast<DrawContext*>(data);
  if (self.mOwner.IsVisible() && self.mOwnerCount.load() == 0) self.Prepare();
  self.mJobPending.store(false, std::memory_order_release);
}

void KXDynamicMesh::DrawContext::WaitForJob() const {
  while (mJobPending.load(std::memory_order_acquire)) std::this_thread::yield();
}

void KXDynamicMesh::DrawContext::Prepare() {
  // Returns early until Request clears mPrepared.
  if (mPrepared.load(std::memory_order_acquire)) return;
  KXDynamicMesh& mesh = mOwner;
  // Held while external meshes are scanned and their cull states written; RebuildVisibleSubsets
  // takes the same lock again, which is why it is recursive.
  std::unique_lock<std::recursive_mutex> lock(ExternalMeshMutex(), std::defer_lock);
  if (!mesh.mExternalMeshes.empty()) lock.lock();
  RIRAProp* owner = mesh.GetOwner();
  RIRALayer* layer = owner ? owner->AsType<RIRALayer>() : nullptr;
  // A mesh not owned by a layer is culled against the identity matrix.
  if (layer) {
    mViewProj = layer->GetViewProjMtx();
  } else {
    mViewProj.Ident();
  }
  // Culled against the model bounds left by the last rebuild; when they fall outside the view, the
  // list and indices of the previous preparation are kept.
  if (RIRAPartition::BoxInViewProj(mesh.mModelBounds, mViewProj)) {
    mesh.RebuildVisibleSubsets();
    uint32_t total = mesh.mVisibleSubsetsIndexCount;
    mCandidates.clear();
    if (mesh.mExternalMeshes.empty()) {
      mCandidates = mesh.mVisibleSubsets;
      mesh.mCullState = 1;
    } else {
      // Each frame's draw tests each external mesh afresh.
      for (KXDynamicMesh* external : mesh.mExternalMeshes) external->mCullState = -1;
      mesh.mCullState = -1;
      for (Subset* subset : mesh.mVisibleSubsets) {
        KXDynamicMesh* subsetOwner = subset->mOwner;
        // Each subset's owning mesh is tested once per preparation and the result cached in
        // mCullState; a mesh without valid bounds stays at -1, and its subsets are dropped.
        if (subsetOwner->mCullState == -1 && subsetOwner->mBoundsValid) {
          subsetOwner->mCullState = RIRAPartition::BoxInViewProj(subsetOwner->mModelBounds, mViewProj) ? 1 : 0;
        }
        if (subsetOwner->mCullState == 1) mCandidates.push_back(subset);
      }
    }
    bool changed = BuildDrawList();
    // The array grows to one and a half times the need, for example room for 900 when 600 indices
    // are needed, and growth alone forces the copy.
    if (mIndices.size() < total) {
      changed = true;
      mIndices.resize(total + total / 2);
    }
    if (changed) {
      uint32_t count = 0;
      for (const Subset* subset : *mDrawList) {
        const USLeanArray<uint16_t>& indices = subset->mDef->mIndices;
        // Copying stops at the first subset that would overflow the array, and mIndexCount counts
        // only what was copied.
        if (count + indices.Size() > mIndices.size()) break;
        std::copy(indices.Data(), indices.Data() + indices.Size(), mIndices.begin() + count);
        count += indices.Size();
      }
      mIndexCount = count;
      mIndicesChanged = true;
    }
  }
  mPrepared.store(true, std::memory_order_release);
}

// True when the order differs from the previous preparation's.
bool KXDynamicMesh::DrawContext::BuildDrawList() {
  // The order counts as changed when the count differs or any position holds a different subset
  // than last time. The stable sort keeps equal keys in their scan order.
  size_t n = mCandidates.size();
  bool changed = n != mSorted.size();
  // The previous order is saved before the swap, because mSorted then becomes this preparation's
  // list.
  mPreviousOrder.assign(mSorted.begin(), mSorted.end());
  std::stable_sort(mCandidates.begin(), mCandidates.end(),
                   [](const Subset* a, const Subset* b) { return a->mSortKey < b->mSortKey; });
  for (size_t i = 0; i < n && !changed; ++i) changed = mCandidates[i] != mPreviousOrder[i];
  mSorted.swap(mCandidates);
  mCandidates.clear();
  if (!changed) return false;
  // Fewer than four subsets, or optimization turned off, are drawn in plain sorted order.
  if (n < 4 || !mOptimize) {
    mDrawList = &mSorted;
  } else {
    Optimize();
    mDrawList = &mOptimized;
  }
  return true;
}

// Subsets of one mesh, texture and material are pulled forward into one run as
// long as no skipped subset of another state overlaps them on screen.
void KXDynamicMesh::DrawContext::Optimize() {
  // Greedy regrouping. Example: sorted A1, B, A2, with A1 and A2 in one state. B goes into the
  // blocker; if B's rect misses A1's and A2 misses B, A2 is pulled forward, giving A1, A2, B. If
  // B's rect overlaps A1's, the run stops and the next group starts at B, giving A1, B, A2.
  size_t n = mSorted.size();
  std::vector<bool> taken(n, false);
  mOptimized.clear();
  size_t next = 0;
  while (mOptimized.size() < n) {
    size_t group = next;
    while (group < n && taken[group]) ++group;
    // Past the end, the search wraps to the first subset not yet taken.
    if (group == n) {
      group = 0;
      while (taken[group]) ++group;
    }
    taken[group] = true;
    mOptimized.push_back(mSorted[group]);
    Rect groupRect = RectOf(*mSorted[group]);
    Rect blocker;
    size_t firstBlocked = n;
    next = n;
    for (size_t i = group + 1; i < n; ++i) {
      if (taken[i]) continue;
      Rect rect = RectOf(*mSorted[i]);
      if (SameState(*mSorted[i], *mSorted[group]) && rect.IsDisjoint(blocker)) {
        taken[i] = true;
        mOptimized.push_back(mSorted[i]);
        groupRect.Grow(rect);
        continue;
      }
      blocker.Grow(rect);
      if (firstBlocked == n) firstBlocked = i;
      // A subset of another state whose rect, merged into the blocker, overlaps the run so far
      // ends the run; the next run starts at the first subset that was skipped.
      if (!SameState(*mSorted[i], *mSorted[group]) && !blocker.IsDisjoint(groupRect)) {
        next = firstBlocked;
        break;
      }
    }
    if (next == n) next = 0;
  }
}

void KXDynamicMesh::Draw(int32_t) {
  // Meshes drawn through an owner are drawn in the owner's list, not here.
  if (!IsVisible() || mDrawContext->mOwnerCount.load() || !Bind()) return;
  LoadRenderSettings();
  LoadScissorRect();
  mDrawContext->Draw();
}

void KXDynamicMesh::OnDestroy() {
  // The shared re-index buffer is cleared as well, on destroy and on invalidate alike.
  mDrawContext->FreeIndices(true);
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->ClearReindexBuffer();
}

void KXDynamicMesh::OnInvalidate() {
  mDrawContext->FreeIndices(false);
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->ClearReindexBuffer();
}

void KXDynamicMesh::DrawContext::Draw() {
  if (mOwnerCount.load()) return;
  // A preparation that no job made (none was pushed, or the job skipped it) is made here.
  WaitForJob();
  Prepare();
  // An empty index array draws nothing and leaves GL state untouched.
  if (mIndexCount == 0) return;
  RIRAGfxDevice& device = *RIRAGfxDevice::Get();
  device.UnbindVertexFormat();
  // The element buffer is created on the first draw and again after FreeIndices, and a new buffer
  // needs the indices uploaded.
  if (!mIndexBuffer) {
    RIRAGL().GenBuffers(1, &mIndexBuffer);
    mIndicesChanged = true;
  }
  RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer, true);
  if (mIndicesChanged) {
    // Two bytes per 16-bit index.
    RIRARenderState::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<intptr_t>(mIndexCount) * 2, mIndices.data(),
                                GL_DYNAMIC_DRAW);
    mIndicesChanged = false;
    ++mUploadCount;
  }
  device.SetShader(nullptr, false);
  device.SetVertexMtxSpan(0, 0);
  device.SetUVTransformMode(RIRAGfxDevice::UV_STAGE_MODEL, RIRAGfxDevice::UV_STAGE_TEXTURE);
  DrawBatches();
  RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, 0);
  device.UnbindVertexFormat();
}

namespace {

// One walk over a draw list: state changes only between batches, and batches
// of re-indexed meshes split wherever their palette would overflow.
class BatchWalker {
 public:
  // Whether this is a reflection draw is read once from the mesh's flag and applies to every batch
  // of the walk.
  BatchWalker(KXDynamicMesh& mesh, const std::vector<KXDynamicMesh::Subset*>& list, uint32_t indexCount,
              uint32_t& drawCalls)
      : mMesh(mesh),
        mList(list),
        mIndexCount(indexCount),
        mDrawCalls(drawCalls),
        mDevice(*RIRAGfxDevice::Get()),
        mReflection(mesh.HasFlag(RIRAProp::FLAGS_REFLECTION)) {}

  void Walk();

 private:
  void Flush();
  void BeginReindex(const KXDynamicMesh& mesh);
  void ReindexSubset(const KXDynamicMesh::Subset& subset);
  void CollectNewJoints(const float* vertex, uint32_t skinJoints, std::vector<uint32_t>& joints) const;
  void CopyVertex(uint16_t index, const float* source, uint32_t skinJoints, const KXDynamicMesh& mesh);
  void ComputeWorld(const KXDynamicMesh::Subset& subset);
  void SetShaderFeatures(const KXDynamicMesh::Subset& subset);

  KXDynamicMesh& mMesh;
  const std::vector<KXDynamicMesh::Subset*>& mList;
  uint32_t mIndexCount;
  uint32_t& mDrawCalls;
  RIRAGfxDevice& mDevice;
  bool mReflection;

  // State of the open batch: mStart is -1 until the first subset opens one, and the indices from
  // mStart to mEnd of the shared array are drawn at its Flush.
  KXDynamicMesh* mCurrentMesh = nullptr;
  RIRATexture* mCurrentTexture = nullptr;
  RIRAMaterial* mCurrentMaterial = nullptr;
  int32_t mRigidJoint = -1;
  int64_t mStart = -1;
  uint32_t mEnd = 0;
  bool mMaterialDirty = false;
  bool mUniformsDirty = false;
  bool mWorldDirty = false;
  bool mBonesPending = false;
  // Bones to upload: the current mesh's skin matrices, or the re-index palette while re-indexing.
  const USAffine3D* mBones = nullptr;
  uint32_t mBoneCount = 0;
  bool mRigidInBatch = false;
  bool mPreviousSkinned = false;
  USAffine3D mWorld;
  KXDynamicMeshReindexState* mReindex = nullptr;
  bool mReindexing = false;
  bool mSkipMesh = false;
};

// The list is walked in the order Prepare used to fill the index array, so each subset's indices
// follow the previous ones and every batch is one contiguous range.
void BatchWalker::Walk() {
  mWorld.Ident();
  for (KXDynamicMesh::Subset* subset : mList) {
    bool meshChanged = subset->mOwner != mCurrentMesh;
    bool textureChanged = meshChanged || subset->mTexture.Get() != mCurrentTexture;
    bool materialChanged = meshChanged || subset->mMaterial.Get() != mCurrentMaterial;
    // Rigid subsets hang from their dominant joint: another joint needs another world matrix.
    int32_t joint = subset->mSkinned ? -1 : subset->mDef->mDominantJointIndex;
    // A rigid subset on a different joint closes the batch only when the batch already holds a
    // rigid subset.
    bool jointChanged = !subset->mSkinned && joint != mRigidJoint && mRigidInBatch;
    if (meshChanged || textureChanged || materialChanged || jointChanged) {
      // The first subset opens the batch at index 0 without flushing.
      if (mStart < 0) {
        mStart = 0;
      } else {
        Flush();
      }
    }
    if (!subset->mSkinned) {
      mWorldDirty = true;
      mRigidInBatch = true;
      mRigidJoint = joint;
    }
    // Skinned subsets hang from the root of their own mesh's controller.
    if (meshChanged || (subset->mSkinned && !mPreviousSkinned)) mWorldDirty = true;
    if (meshChanged) {
      KXDynamicMesh& owner = *subset->mOwner;
      mSkipMesh = false;
      // A mesh with too many skin joints draws from the re-index buffer. Other meshes bind their
      // own vertex buffer, and a mesh without one, or whose bind fails, is skipped.
      if (owner.HasTooManySkinJoints()) {
        BeginReindex(owner);
      } else {
        mReindexing = false;
        RIRAVertexBuffer* buffer = const_cast<RIRAVertexBuffer*>(owner.GetVertexBuffer());
        mSkipMesh = !buffer || !buffer->Bind();
      }
      // Bones stay pending until a Flush uploads them; a material change marks them pending again
      // below.
      mBones = owner.GetSkinMatrices().data();
      mBoneCount = static_cast<uint32_t>(owner.GetSkinMatrices().size());
      mBonesPending = mBones && mBoneCount;
      mUniformsDirty = true;
    }
    if (materialChanged) {
      mMaterialDirty = true;
      mUniformsDirty = true;
      mBonesPending = true;
    }
    if (mWorldDirty) ComputeWorld(*subset);
    mCurrentTexture = subset->mTexture.Get();
    mCurrentMaterial = subset->mMaterial.Get();
    mCurrentMesh = subset->mOwner;
    if (textureChanged) {
      RIRAGfxState* texture = subset->mTexture.Get();
      // A material may put its own texture in place of the subset's.
      mDevice.SetTextureOrNone(mCurrentMaterial ? mCurrentMaterial->GetTexture(texture) : texture);
    }
    if (materialChanged || subset->mSkinned != mPreviousSkinned) SetShaderFeatures(*subset);
    mPreviousSkinned = subset->mSkinned;
    if (meshChanged) subset->mOwner->LoadScissorRect();
    uint32_t count = subset->mDef->mIndices.Size();
    if (mSkipMesh) {
      // Nothing of this subset is drawn: the batch closes before it and opens after it.
      Flush();
      mEnd += count;
      mStart = mEnd;
      continue;
    }
    // Skinned subsets of a re-indexed mesh advance mEnd triangle by triangle and may flush partway
    // through the subset; other subsets extend the batch by their whole index count.
    if (subset->mSkinned && mReindexing) {
      ReindexSubset(*subset);
    } else {
      mEnd += count;
    }
  }
  if (mStart >= 0) Flush();
}

// Draws the open range and resets for the next batch. While re-indexing, the re-index buffer is
// bound and its palette replaces the skin matrices as the bones.
void BatchWalker::Flush() {
  KXDynamicMesh* mesh = mCurrentMesh;
  if (mesh && mReindexing && mReindex->mBuffer) {
    mReindex->mBuffer->Bind();
    RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, mMesh.GetDrawContext().mIndexBuffer, true);
    mBones = mReindex->mPalette;
    mBoneCount = mReindex->mPaletteCount;
    mBonesPending = true;
  }
  if (mMaterialDirty && mCurrentMaterial) {
    mDevice.SetPenColor(mCurrentMaterial->GetColor(mMesh.GetFinalColor()));
    mDevice.SetGfxState(mCurrentMaterial);
  }
  mMaterialDirty = false;
  if (mWorldDirty) mDevice.SetVertexTransformAffine(RIRAGfxDevice::VTX_WORLD_TRANSFORM, mWorld);
  mWorldDirty = false;
  RIRAShader* shader = mDevice.GetShader();
  // Bones are uploaded only for batches that hold no rigid subset.
  if (!mRigidInBatch && mBonesPending && mBones && mBoneCount && shader) {
    shader->SetBones(mBones, mBoneCount);
    mBonesPending = false;
  }
  if (mUniformsDirty && mesh && shader) {
    mesh->ApplyLightingUniforms(*shader);
    mUniformsDirty = false;
  }
  mDevice.UpdateShaderGlobals(true);
  uint32_t start = static_cast<uint32_t>(std::max<int64_t>(mStart, 0));
  // The end is clamped to the copied index count, which is short when Prepare stopped copying at
  // the end of the array. The byte offset is two per index.
  uint32_t end = std::min(mEnd, mIndexCount);
  if (end > start && mDevice.CanDraw()) {
    mDevice.BeginDrawCall("KXDynamicMesh::DrawContext::DrawBatch", mMesh.GetName());
    RIRARenderState::ApplyState();
    RIRAGL().DrawElements(GL_TRIANGLES, static_cast<GLsizei>(end - start), GL_UNSIGNED_SHORT,
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * 2));
    mDevice.EndDrawCall();
    ++mDrawCalls;
  }
  mStart = mEnd;
  if (mCurrentMaterial) mCurrentMaterial->ClearForcedPermutations();
  mRigidInBatch = false;
  // Re-indexing restarts with an empty palette and a cleared copied set for the next batch.
  if (mReindexing && mesh) BeginReindex(*mesh);
}

void BatchWalker::BeginReindex(const KXDynamicMesh& mesh) {
  // The state and its buffer come from KXVyl, so every mesh that re-indexes reuses one buffer.
  mReindex = KXVyl::Get()->AffirmReindexState();
  const RIRAVertexBuffer* source = mesh.GetVertexBuffer();
  RIRAVertexFormat* format = source ? source->GetFormat() : nullptr;
  // A layout other than the skinned one cannot be re-indexed: the mesh is not drawn.
  if (!format || format->GetVertexSize() != kVertexSize) {
    mReindexing = false;
    mSkipMesh = true;
    return;
  }
  uint32_t vertexCount = source->GetVertexCount();
  RIRAVertexBuffer*& buffer = mReindex->mBuffer;
  uint32_t capacity = buffer && buffer->GetFormat() ? buffer->GetLength() / buffer->GetFormat()->GetVertexSize() : 0;
  // The buffer is recreated when it is missing, too small or in another format. Example: 1000
  // vertices give room for 1500, and a copied set of (1500 + 31) / 32 = 47 words, which is 1504
  // bits.
  if (!buffer || capacity < vertexCount || buffer->GetFormat() != format) {
    if (buffer) buffer->Release();
    buffer = new RIRAVertexBuffer();
    buffer->Retain();
    buffer->SetClientMemory(true);
    buffer->SetFormat(format);
    capacity = vertexCount + vertexCount / 2;
    buffer->Reserve(capacity * kVertexSize);
    std::vector<uint8_t> zeros(capacity * kVertexSize, 0);
    buffer->WriteBytes(zeros.data(), static_cast<uint32_t>(zeros.size()));
    mReindex->mCopied.assign((capacity + 31) / 32, 0);
  }
  std::fill(mReindex->mCopied.begin(), mReindex->mCopied.end(), 0);
  uint32_t skinJoints = static_cast<uint32_t>(mesh.GetSkinMatrices().size());
  // The joint-to-slot map grows to 1.5 times the skin joint count when it is too short, and is
  // reset to kNotInPalette.
  if (mReindex->mMap.size() < skinJoints) mReindex->mMap.resize(skinJoints + skinJoints / 2);
  std::fill(mReindex->mMap.begin(), mReindex->mMap.end(), kNotInPalette);
  mReindex->mPaletteCount = 0;
  mReindexing = true;
}

// Weighted joints of a vertex that are not yet in the palette nor among those already counted.
void BatchWalker::CollectNewJoints(const float* vertex, uint32_t skinJoints, std::vector<uint32_t>& joints) const {
  // Only slots with a positive weight and a joint inside the skin joints count, and a joint shared
  // by corners is counted once, so the flush test sees the real growth of the palette.
  for (uint32_t slot = 0; slot < 2; ++slot) {
    if (vertex[kWeightFloat + slot] <= 0.0f) continue;
    int32_t joint = static_cast<int32_t>(vertex[kJointFloat + slot]);
    if (joint < 0 || static_cast<uint32_t>(joint) >= skinJoints) continue;
    uint32_t index = static_cast<uint32_t>(joint);
    if (mReindex->mMap[index] != kNotInPalette) continue;
    if (std::find(joints.begin(), joints.end(), index) == joints.end()) joints.push_back(index);
  }
}

void BatchWalker::CopyVertex(uint16_t index, const float* source, uint32_t skinJoints, const KXDynamicMesh& mesh) {
  uint32_t& word = mReindex->mCopied[index / 32];
  uint32_t bit = 1u << (index % 32);
  // A vertex already copied in this batch is left alone, since its joint floats already hold
  // palette slots.
  if (word & bit) return;
  word |= bit;
  float* target = reinterpret_cast<float*>(const_cast<uint8_t*>(mReindex->mBuffer->GetData())) + index * kVertexFloats;
  std::memcpy(target, source, kVertexSize);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    int32_t joint = static_cast<int32_t>(source[kJointFloat + slot]);
    bool usable = source[kWeightFloat + slot] > 0.0f && joint >= 0 && static_cast<uint32_t>(joint) < skinJoints;
    // A slot with a positive weight but an out-of-range joint gets weight 0 so it contributes
    // nothing; a non-positive weight is kept as it is.
    if (!usable) {
      target[kJointFloat + slot] = 0.0f;
      target[kWeightFloat + slot] = source[kWeightFloat + slot] > 0.0f ? 0.0f : source[kWeightFloat + slot];
      continue;
    }
    uint16_t& paletteSlot = mReindex->mMap[static_cast<uint32_t>(joint)];
    // Example: skin joint 73, first seen when the palette holds 4 entries, gets slot 4; palette
    // entry 4 becomes skin matrix 73, and the copied vertex's joint float reads 4.
    if (paletteSlot == kNotInPalette) {
      paletteSlot = static_cast<uint16_t>(mReindex->mPaletteCount);
      mReindex->mPalette[mReindex->mPaletteCount++] = mesh.GetSkinMatrices()[static_cast<uint32_t>(joint)];
    }
    target[kJointFloat + slot] = static_cast<float>(paletteSlot);
  }
}

// Triangle by triangle, so that a batch closes before its palette would pass the shader's bones.
void BatchWalker::ReindexSubset(const KXDynamicMesh::Subset& subset) {
  const KXDynamicMesh& mesh = *subset.mOwner;
  const float* vertices = reinterpret_cast<const float*>(mesh.GetVertexBuffer()->GetData());
  uint32_t vertexCount = mesh.GetVertexBuffer()->GetVertexCount();
  uint32_t skinJoints = static_cast<uint32_t>(mesh.GetSkinMatrices().size());
  const USLeanArray<uint16_t>& indices = subset.mDef->mIndices;
  std::vector<uint32_t> newJoints;
  for (uint32_t i = 0; i < indices.Size(); i += 3) {
    // A trailing group of fewer than three indices is handled as it is.
    uint32_t corners = std::min<uint32_t>(3, indices.Size() - i);
    newJoints.clear();
    for (uint32_t c = 0; c < corners; ++c) {
      uint16_t index = indices[i + c];
      // Indices past the vertex count are counted into the batch but neither scanned nor copied.
      if (index < vertexCount) CollectNewJoints(vertices + index * kVertexFloats, skinJoints, newJoints);
    }
    // Example: with 49 palette entries, a triangle that brings 2 new joints would reach 51, so the
    // batch flushes and the triangle starts a fresh palette.
    if (mReindex->mPaletteCount + newJoints.size() > KXDynamicMeshReindexState::kPaletteSize) Flush();
    for (uint32_t c = 0; c < corners; ++c) {
      uint16_t index = indices[i + c];
      if (index < vertexCount) CopyVertex(index, vertices + index * kVertexFloats, skinJoints, mesh);
    }
    mEnd += corners;
  }
}

// Rigid subsets follow their dominant joint, skinned ones the root; reflections
// mirror in y about the reflection height, and a rolled mesh turns about its middle.
void BatchWalker::ComputeWorld(const KXDynamicMesh::Subset& subset) {
  KXAnimController* controller = subset.mOwner->GetAnimController();
  // Without a controller the world stays identity before reflection and roll.
  mWorld.Ident();
  if (controller) {
    if (!subset.mSkinned) {
      if (const USAffine3D* joint = controller->GetJointWorldMatrix(subset.mDef->mDominantJointIndex)) mWorld = *joint;
    } else {
      USAffine3D worldToLocal;
      controller->GetRootMatrices(mWorld, worldToLocal);
    }
  }
  KXDynamicMesh& mesh = *subset.mOwner;
  if (mReflection) mesh.ApplyReflection(mWorld);
  mesh.ApplyRoll(mWorld);
}

// Forced on the material, so that its next bind selects the program; every batch clears them again.
void BatchWalker::SetShaderFeatures(const KXDynamicMesh::Subset& subset) {
  RIRAMaterial* material = subset.mMaterial.Get();
  // Uniforms are computed even without a material, because the permutation choices below and the
  // lighting uniforms read them.
  subset.mOwner->ComputeUniforms();
  if (!material) return;
  static const USHashedString kSkinned("g_bSkinned");
  static const USHashedString kReflection("g_bReflection");
  static const USHashedString kGradient("g_bGradientLighting");
  static const USHashedString kRim("g_bRimLighting");
  static const USHashedString kNonDirectionalRim("g_bNonDirectionalRimLighting");
  const KXDynamicMesh::Uniforms& uniforms = subset.mOwner->GetUniforms();
  if (subset.mSkinned) material->ForcePermutationFlag(kSkinned, true);
  if (mReflection) material->ForcePermutationFlag(kReflection, true);
  if (!uniforms.mGradientNeeded) material->ForcePermutationFlag(kGradient, false);
  if (!uniforms.mRimOn) {
    material->ForcePermutationFlag(kRim, false);
  } else if (!uniforms.mRimDirectional) {
    material->ForcePermutationFlag(kNonDirectionalRim, false);
  }
  mMaterialDirty = true;
}

}  // namespace

void KXDynamicMesh::DrawContext::DrawBatches() {
  BatchWalker walker(mOwner, *mDrawList, mIndexCount, mDrawCallCount);
  walker.Walk();
}

void KXDynamicMesh::ApplyReflection(USAffine3D& world) const {
  float offset = mReflectionOffset;
  if (RIRATransform* transform = mReflectionOffsetTransform.Get()) {
    // With a reflection transform, the offset is twice the gap between its m[10] and the world's,
    // replacing mReflectionOffset; it is added after the mirror.
    offset = 2.0f * (transform->GetLocalToWorldMtx().m[10] - world.m[10]);
  }
  USAffine3D mirror;
  mirror.Ident();
  mirror.m[4] = -1.0f;
  world.Multiply(mirror, world);
  world.m[10] += offset;
}

// The z rotation is taken as radians, as the game's scripts give it.
void KXDynamicMesh::ApplyRoll(USAffine3D& world) const {
  const USVec3D& rotation = GetRot();
  if (rotation.mX == 0.0f && rotation.mY == 0.0f && rotation.mZ == 0.0f) return;
  // The shift t is half the height of the model bounds divided by the length of elements m[3] to
  // m[5]; a zero length leaves the world unchanged. Example: a height of 4 and a length of 2 give
  // t = 1, so the matrix shifts m[10] by -1, rolls about z, then shifts back.
  float axisLength = std::sqrt(world.m[3] * world.m[3] + world.m[4] * world.m[4] + world.m[5] * world.m[5]);
  if (axisLength == 0.0f) return;
  float t = std::fabs(mModelBounds.mMax.mY - mModelBounds.mMin.mY) * 0.5f / axisLength;
  USAffine3D roll;
  roll.ScaleRotateTranslate(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, rotation.mZ, 0.0f, 0.0f, 0.0f);
  USAffine3D down;
  down.Ident();
  down.m[10] = -t;
  USAffine3D up;
  up.Ident();
  up.m[10] = t;
  USAffine3D result;
  result.Multiply(down, roll);
  result.Multiply(result, up);
  world.Multiply(result, world);
}

void KXDynamicMesh::ComputeUniforms() {
  // Computed once, until OnUpdate clears mUniformsValid.
  if (mUniformsValid) return;
  SampleLighting();
  if (mVertexBuffer) {
    USVec3D center = mVertexBuffer->GetBounds().GetCenter();
    mUniforms.mLocalCenter[0] = center.mX;
    mUniforms.mLocalCenter[1] = center.mY;
  }
  const auto& set = mLightState.mValues;
  const float* tint = set[KXLightProbe::VAT_TINTCOLOR];
  const float* gradient = set[KXLightProbe::VAT_GRADIENT_WIDTH_OFFSET];
  const float* top = set[KXLightProbe::VAT_GRADIENT_COLOR_TOP];
  const float* bottom = set[KXLightProbe::VAT_GRADIENT_COLOR_BOTTOM];
  const float* direction = set[KXLightProbe::VAT_RIM_DIRECTION_INTENSITY_DIRECTIONALITY];
  const float* rim = set[KXLightProbe::VAT_RIM_COLOR_COMPOSITING];
  RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>();
  USColorVec c = device ? device->GetColorOverride() : USColorVec(1.0f, 1.0f, 1.0f, 1.0f);
  const float override[3] = {c.mR, c.mG, c.mB};
  float deviation = 0.0f;
  // Gradient colors are the probe color times the tint times the device color override. Their
  // summed distance from 1 over the six channels decides whether gradient lighting is needed: all
  // ones give 0, and SetShaderFeatures then forces that permutation off.
  for (int i = 0; i < 3; ++i) {
    mUniforms.mGradientTop[i] = top[i] * tint[i] * override[i];
    mUniforms.mGradientBottom[i] = bottom[i] * tint[i] * override[i];
    deviation += std::fabs(mUniforms.mGradientTop[i] - 1.0f) + std::fabs(mUniforms.mGradientBottom[i] - 1.0f);
    // The rim color is scaled by direction[2].
    mUniforms.mRimColor[i] = rim[i] * override[i] * direction[2];
  }
  mUniforms.mGradientTop[3] = gradient[0];
  mUniforms.mGradientBottom[3] = gradient[1];
  mUniforms.mGradientNeeded = deviation <= -0.00001f || deviation >= 0.00001f;
  // The x and y of the rim direction are normalized: (3, 4) becomes (0.6, 0.8), and a zero vector
  // stays zero.
  float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
  float inverse = length > 0.0f ? 1.0f / length : 0.0f;
  mUniforms.mRimDirection[0] = direction[0] * inverse;
  mUniforms.mRimDirection[1] = direction[1] * inverse;
  mUniforms.mRimDirection[2] = rim[3];
  mUniforms.mRimDirection[3] = direction[3];
  const float* rc = mUniforms.mRimColor;
  // Rim lighting is on when the squared rim color exceeds 0.00001, and directional when
  // direction[3] does.
  mUniforms.mRimOn = rc[0] * rc[0] + rc[1] * rc[1] + rc[2] * rc[2] > 0.00001f;
  mUniforms.mRimDirectional = direction[3] > 0.00001f;
  mUniformsValid = true;
}

void KXDynamicMesh::ApplyLightingUniforms(RIRAShader& shader) {
  ComputeUniforms();
  shader.SetUniformVec2("g_vLocalCenter", mUniforms.mLocalCenter, true);
  shader.SetUniformVec2("g_vEntityPivot", mEntityPivot, true);
  shader.SetUniformVec4("g_vGradientLightColorTopWidth", mUniforms.mGradientTop, true);
  shader.SetUniformVec4("g_vGradientLightColorBottomOffset", mUniforms.mGradientBottom, true);
  // Rim uniforms are set only when rim lighting is on, matching the permutation that
  // SetShaderFeatures forces off otherwise.
  if (!mUniforms.mRimOn) return;
  shader.SetUniformVec4("g_vRimLightDirectionCompositingDirectionality", mUniforms.mRimDirection, true);
  shader.SetUniformVec3("g_vRimLightColor", mUniforms.mRimColor, true);
}
