#ifndef RIRASKINNEDMESH_H
#define RIRASKINNEDMESH_H

#include "RIRAMesh.h"
#include "USAffine3D.h"

#include <cstdint>
#include <memory>

class RIRATransform;

// A mesh deformed on the GPU by bone matrices. A skeleton of joints, each
// following a transform and naming its parent joint; skin joints map the bone
// slots of the vertices onto joints. prepareSkin takes the current pose as the
// bind pose; each draw hands the shader one matrix per skin joint, relative to
// the root joint's transform. Subsets draw parts of the mesh with their own
// index buffer and texture.
class RIRASkinnedMesh : public RIRAMesh {
  RIRA_LUA_FACTORY(RIRASkinnedMesh)

 public:
  struct Joint {
    RIRALuaSharedPtr<RIRATransform> mTransform;
    int32_t mParent = -1;
    USAffine3D mBind;
  };
  struct SkinJoint {
    int32_t mJoint = -1;
    USAffine3D mInverseBind;
  };
  struct Subset {
    RIRALuaSharedPtr<RIRAIndexBuffer> mIndexBuffer;
    RIRALuaSharedPtr<RIRAGfxState> mTexture;
    bool mVisible = true;
  };

  RIRASkinnedMesh();
  ~RIRASkinnedMesh() override;

  void ReserveJoints(uint32_t count);
  void SetJoint(uint32_t joint, RIRATransform* transform, RIRATransform* parent);
  void ReserveSkinJoints(uint32_t count);
  // False, changing nothing, for a transform that no joint follows.
  bool SetSkinJoint(uint32_t skinJoint, RIRATransform* transform);
  void ReserveSubsets(uint32_t count);
  void SetSubset(uint32_t subset, RIRAIndexBuffer* indexBuffer, RIRAGfxState* texture, bool visible);
  void ShowSubset(uint32_t subset, bool visible);
  bool IsSubsetVisible(uint32_t subset) const;
  void PrepareSkin();
  void ComputeSkinMatrices();

  uint32_t GetJointCount() const { return mJointCount; }
  uint32_t GetSkinJointCount() const { return mSkinJointCount; }
  const Joint& GetJoint(uint32_t joint) const { return mJoints[joint]; }
  const SkinJoint& GetSkinJoint(uint32_t skinJoint) const { return mSkinJoints[skinJoint]; }
  // Null until prepareSkin, and again after either reserve.
  const USAffine3D* GetSkinMatrices() const { return mSkinMatrices.get(); }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  void OnDrawIndexed(RIRAGfxDevice& device, uint32_t index) override;

 private:
  int32_t FindJoint(RIRATransform* transform) const;
  void ReleaseJoints();
  void ReleaseSubsets();
  // A joint number the skin can follow: one of the joints, with a transform.
  bool IsUsableJoint(int32_t joint) const;

  static int _isSubsetVisible(lua_State* L);
  static int _prepareSkin(lua_State* L);
  static int _reserveJoints(lua_State* L);
  static int _reserveSkinJoints(lua_State* L);
  static int _reserveSubsets(lua_State* L);
  static int _setJoint(lua_State* L);
  static int _setSkinJoint(lua_State* L);
  static int _setSubset(lua_State* L);
  static int _showSubset(lua_State* L);

  std::unique_ptr<Joint[]> mJoints;
  uint32_t mJointCount = 0;
  std::unique_ptr<SkinJoint[]> mSkinJoints;
  uint32_t mSkinJointCount = 0;
  std::unique_ptr<USAffine3D[]> mSkinMatrices;
  std::unique_ptr<Subset[]> mSubsets;
  uint32_t mSubsetCount = 0;
};

#endif
