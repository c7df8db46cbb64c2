#ifndef KXRIGDATA_H
#define KXRIGDATA_H

#include "KXGameData.h"
#include "USHashedString.h"
#include "USLeanArray.h"

#include <cstdint>

class RIRAVertexBuffer;

struct KXRigJoint {
  static constexpr uint16_t kNoParent = 0xFFFF;

  USHashedString mName;
  float mLocation[3] = {};
  float mRotation[3] = {};
  float mScale[3] = {1.0f, 1.0f, 1.0f};
  uint16_t mParent = kNoParent;
};

struct KXRigSubsetDef {
  USHashedString mName;
  bool mVisible = false;
  uint16_t mReserved = 0;
  // A palette slot of a skinned mesh, else a joint index.
  uint16_t mDominantJointIndex = 0;
  float mSortOffset = 0.0f;
  float mBoundsMin[3] = {};
  float mBoundsMax[3] = {};
  USLeanArray<uint16_t> mIndices;
};

struct KXRigMesh {
  // Client memory above this many palette joints.
  static constexpr uint32_t kMaxBufferedSkinJoints = 50;

  KXRigMesh() = default;
  KXRigMesh(const KXRigMesh&) = delete;
  KXRigMesh& operator=(const KXRigMesh&) = delete;
  ~KXRigMesh();

  bool mFirstFlag = false;
  bool mSkinned = false;
  uint16_t mSkinJointCount = 0;
  USLeanArray<uint16_t> mSkinJoints;
  USLeanArray<KXRigSubsetDef> mSubsets;
  // Pairs of bytes {use, component count}.
  USLeanArray<uint8_t> mAttributes;
  uint8_t mAttributeCount = 0;
  uint32_t mVertexCount = 0;
  // Held from the read until the vertex buffer takes it on the main thread.
  USLeanArray<uint8_t> mVertexData;
  RIRAVertexBuffer* mVertexBuffer = nullptr;
};

// A character's rig read from a "RIG " file: joints and meshes with their
// subsets and vertex buffers. Every count and index is checked at load.
class KXRigData : public KXGameData {
  RIRA_LUA_FACTORY(KXRigData)

 public:
  static constexpr uint32_t kTag = 0x20474952;

  KXRigData();
  ~KXRigData() override;

  const KXRigJoint* GetJoint(uint16_t index) const;
  const KXRigMesh* GetMesh(uint16_t index) const;
  uint16_t GetJointCount() const { return static_cast<uint16_t>(mJoints.Size()); }
  uint16_t GetMeshCount() const { return static_cast<uint16_t>(mMeshes.Size()); }

  // Reads a payload into the rig's records; false for an unsound one.
  bool ParseRigData(USStream& stream);

 protected:
  bool ReadFile(const char* path) override;
  bool NeedsAdoption() const override { return true; }
  bool Adopt() override;

 private:
  bool ParseMesh(USStream& stream, KXRigMesh& mesh);
  bool ParseSubset(USStream& stream, const KXRigMesh& mesh, KXRigSubsetDef& subset);
  bool MakeVertexBuffer(KXRigMesh& mesh);

  USLeanArray<KXRigJoint> mJoints;
  USLeanArray<KXRigMesh> mMeshes;
};

#endif
