#ifndef KXDYNAMICMESH_H
#define KXDYNAMICMESH_H

#include "KXLightProbe.h"
#include "RIRAAction.h"
#include "RIRAGfxResource.h"
#include "RIRAProp.h"
#include "USAffine3D.h"
#include "USBox.h"
#include "USHashedString.h"
#include "USLeanList.h"
#include "USMatrix4x4.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class KXAnimController;
class KXRigData;
struct KXRigMesh;
struct KXRigSubsetDef;
class RIRAMaterial;
class RIRAShader;
class RIRATexture;
class RIRAVertexBuffer;

// Shared by the draws of every dynamic mesh (main thread only): the CPU-side
// vertex buffer and joint palette through which meshes with more skin joints
// than the shader holds are drawn, re-indexed batch by batch.
struct KXDynamicMeshReindexState {
  static constexpr uint32_t kPaletteSize = 50;

  KXDynamicMeshReindexState() = default;
  KXDynamicMeshReindexState(const KXDynamicMeshReindexState&) = delete;
  KXDynamicMeshReindexState& operator=(const KXDynamicMeshReindexState&) = delete;
  ~KXDynamicMeshReindexState();

  RIRAVertexBuffer* mBuffer = nullptr;
  std::vector<uint32_t> mCopied;
  std::vector<uint16_t> mMap;
  USAffine3D mPalette[kPaletteSize];
  uint32_t mPaletteCount = 0;
  bool mActive = false;
};

// The drawable body of an animated character: one mesh of a rig, drawn as
// subsets with their own texture and material, posed by a controller's joints
// and lit by the light environment. Before each render its draw list is
// prepared on the thread pool; the draw then walks the list in batches.
class KXDynamicMesh : public virtual RIRAProp, public virtual RIRAAction, public virtual RIRAGfxResource {
  RIRA_LUA_FACTORY(KXDynamicMesh)

 public:
  // The shader's bone array; meshes with more skin joints are re-indexed per batch.
  static constexpr uint32_t kMaxBones = 50;
  static constexpr uint32_t kFlagReflectable = 0x10;
  static constexpr uint32_t kFlagReflection = 0x20;

  struct Subset {
    KXDynamicMesh* mOwner = nullptr;
    RIRALuaSharedPtr<RIRATexture> mTexture;
    RIRALuaSharedPtr<RIRAMaterial> mMaterial;
    bool mVisible = false;
    const KXRigSubsetDef* mDef = nullptr;
    bool mSkinned = false;
    float mMin[3] = {};
    float mMax[3] = {};
    float mSortKey = 0.0f;
  };

  struct SkinJoint {
    int32_t mJoint = -1;
    USAffine3D mInverseBind;
  };

  // The per-frame draw list: the visible subsets of the mesh and of its
  // external meshes, culled, sorted by depth, regrouped into runs of one
  // state, with their indices in one array.
  class DrawContext {
   public:
    explicit DrawContext(KXDynamicMesh& owner) : mOwner(owner) {}
    ~DrawContext();

    // The next preparation starts afresh.
    void Request();
    void Prepare();
    // The pool job: prepares visible meshes that are not drawn through another.
    static void PrepareJob(void* data);
    // Main thread: until the pushed job has finished with the mesh.
    void WaitForJob() const;
    void Draw();
    void FreeIndices(bool deleteBuffer);

    KXDynamicMesh& mOwner;
    std::atomic<uint32_t> mOwnerCount{0};
    bool mOptimize = true;
    std::atomic<bool> mPrepared{false};
    std::atomic<bool> mJobPending{false};
    USMatrix4x4 mViewProj;
    std::vector<Subset*> mCandidates;
    std::vector<Subset*> mSorted;
    std::vector<Subset*> mOptimized;
    std::vector<Subset*>* mDrawList = &mSorted;
    std::vector<Subset*> mPreviousOrder;
    uint32_t mIndexBuffer = 0;
    std::vector<uint16_t> mIndices;
    uint32_t mIndexCount = 0;
    bool mIndicesChanged = true;
    // Index uploads and draw calls so far, for whoever measures a scene.
    uint32_t mUploadCount = 0;
    uint32_t mDrawCallCount = 0;

   private:
    bool BuildDrawList();
    void Optimize();
    void DrawBatches();
  };

  // Lighting uniforms, computed at most once a frame.
  struct Uniforms {
    float mLocalCenter[2] = {};
    float mGradientTop[4] = {};
    float mGradientBottom[4] = {};
    bool mGradientNeeded = false;
    float mRimDirection[4] = {};
    float mRimColor[3] = {};
    bool mRimOn = false;
    bool mRimDirectional = false;
  };

  KXDynamicMesh();
  ~KXDynamicMesh() override;

  // False, changing nothing, for a rig not loaded, a mesh index beyond it, or
  // a skinned mesh whose joints the controller cannot supply.
  bool SetRigData(KXRigData* rig, uint32_t meshIndex);
  void SetAnimController(KXAnimController* controller);
  KXAnimController* GetAnimController() const { return mAnimController; }
  uint32_t GetNumSubsets() const { return mSubsetCount; }
  Subset* GetSubset(uint32_t index) { return index < mSubsetCount ? &mSubsets[index] : nullptr; }
  void SetSubsetVisible(uint32_t index, bool visible);
  bool IsSubsetVisible(uint32_t index) const;
  // False for the mesh itself or one whose external meshes reach this one.
  bool AddExternalMesh(KXDynamicMesh* mesh);
  bool RemoveExternalMesh(KXDynamicMesh* mesh);
  void RefreshBounds();
  const KXLightAttributeSet& GetLightState();
  // The entity pivot: where the character stands, in world space.
  const float* GetEntityPivot() const { return mEntityPivot; }
  // The joint's world matrix; false without a controller or for a joint it does not have.
  bool GetJointMatrix(uint32_t joint, USAffine3D& matrix) const;
  const USBox& GetModelBounds() const { return mModelBounds; }
  bool AreBoundsValid() const { return mBoundsValid; }
  uint32_t GetVisibleIndexCount();
  const char* GetName() const { return mName.GetText(); }
  DrawContext& GetDrawContext() { return *mDrawContext; }
  bool HasTooManySkinJoints() const { return mTooManySkinJoints; }
  bool IsSkinned() const { return mRigMesh && mSkinJoints.size() && mSubsetCount && mSubsets[0].mSkinned; }
  const std::vector<USAffine3D>& GetSkinMatrices() const { return mSkinMatrices; }
  const RIRAVertexBuffer* GetVertexBuffer() const { return mVertexBuffer; }
  const std::vector<Subset*>& GetVisibleSubsets() const { return mVisibleSubsets; }
  void ComputeUniforms();
  const Uniforms& GetUniforms() const { return mUniforms; }
  void ApplyLightingUniforms(RIRAShader& shader);
  void ApplyReflection(USAffine3D& world) const;
  void ApplyRoll(USAffine3D& world) const;

  uint32_t GetPropBounds(USBox& bounds) override;
  void Draw(int32_t subPrimID) override;
  void OnUpdate(float step) override;
  bool IsDone() override { return false; }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

  USLeanLink mListLink{this};
  // Written by the controller's visibility tracks.
  bool mMeshVisible = true;

 protected:
  bool LoadGfxState() override { return false; }
  bool IsRenewable() override { return true; }
  void OnBind() override {}
  void OnClear() override {}
  void OnCreate() override {}
  void OnDestroy() override;
  void OnInvalidate() override;
  bool OnLoad() override { return true; }
  bool IsValid() override { return true; }

 private:
  friend class DrawContext;

  void ReleaseSubsets();
  bool BindSkin(const KXRigMesh& mesh);
  void ComputeBindData();
  void ComputeSkinMatrices(std::vector<const KXDynamicMesh*>& visited);
  static std::recursive_mutex& ExternalMeshMutex();
  void RebuildVisibleSubsets();
  uint32_t ScanSubsets(std::vector<Subset*>& out);
  bool Reaches(const KXDynamicMesh* target) const;
  void SampleLighting();

  static int _addExternalMesh(lua_State* L);
  static int _enableSubsetOptimization(lua_State* L);
  static int _getBounds(lua_State* L);
  static int _getSubsetIndex(lua_State* L);
  static int _getSubsetInfo(lua_State* L);
  static int _getWorldBounds(lua_State* L);
  static int _isSubsetVisible(lua_State* L);
  static int _removeExternalMesh(lua_State* L);
  static int _setAnimController(lua_State* L);
  static int _setEntityPivot(lua_State* L);
  static int _setLightLayerName(lua_State* L);
  static int _setName(lua_State* L);
  static int _setReflectable(lua_State* L);
  static int _setReflectionOffset(lua_State* L);
  static int _setRigData(lua_State* L);
  static int _setSubsetAppearance(lua_State* L);
  static int _setTargetLightLayerName(lua_State* L);
  static int _showSubset(lua_State* L);

  USHashedString mName;
  KXRigData* mRigData = nullptr;
  const KXRigMesh* mRigMesh = nullptr;
  uint32_t mRigMeshIndex = 0;
  RIRAVertexBuffer* mVertexBuffer = nullptr;
  std::unique_ptr<Subset[]> mSubsets;
  uint32_t mSubsetCount = 0;
  KXAnimController* mAnimController = nullptr;
  std::vector<SkinJoint> mSkinJoints;
  std::vector<USAffine3D> mSkinMatrices;
  bool mTooManySkinJoints = false;
  USBox mModelBounds;
  bool mBoundsValid = false;
  std::vector<KXDynamicMesh*> mExternalMeshes;
  std::vector<Subset*> mVisibleSubsets;
  uint32_t mVisibleSubsetsIndexCount = 0xffffffff;
  uint32_t mVisibleSubsetsDirty = 0x7fffffff;
  float mEntityPivot[3] = {};
  USHashedString mLightLayerName;
  KXLightAttributeSet mLightState;
  bool mLightStateValid = false;
  USHashedString mTargetLightLayerName;
  float mTargetLightWeight = 0.0f;
  KXLightAttributeSet mTargetLightState;
  bool mTargetLightStateValid = false;
  float mReflectionOffset = 0.0f;
  RIRAWeakPtr<RIRATransform> mReflectionOffsetTransform;
  std::unique_ptr<DrawContext> mDrawContext;
  int32_t mCullState = -1;

  bool mUniformsValid = false;
  Uniforms mUniforms;
};

#endif
