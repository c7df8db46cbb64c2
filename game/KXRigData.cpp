/*
 * Parses a rig container: a joint hierarchy followed by meshes, each with optional skin joints,
 * index subsets, a vertex attribute list and raw vertex bytes. ReadFile reads the container and
 * checks its size, then ParseRigData walks the joints and then the meshes, checking each count
 * against the bytes left and each index against joints or vertices already read. Adopt, called
 * after parsing, turns each mesh's vertex bytes into a retained vertex buffer and frees the parsed
 * copy.
 */
#include "KXRigData.h"

#include "RIRAVertexBuffer.h"
#include "RIRAVertexFormatMgr.h"

namespace {

// Name, visible byte, reserved, dominant joint, sort offset, bounds, index count.
constexpr uint64_t kMinSubsetBytes = 2 + 1 + 2 + 2 + 4 + 24 + 2;

void ReadFloats(USStream& stream, float* values, uint32_t count, float fallback) {
  for (uint32_t i = 0; i < count; ++i) values[i] = KXReadField<float>(stream, fallback);
}

USHashedString ReadName(USStream& stream) {
  char buffer[256];
  stream.ReadString(buffer, sizeof(buffer));
  return USHashedString(buffer);
}

// An array whose bytes are not all in the payload is refused before it is allocated.
bool ReadU16Array(USStream& stream, uint32_t count, USLeanArray<uint16_t>& out) {
  // count is widened before doubling, so e.g. count 1000 needs 2000 bytes left, and a huge count
  // cannot wrap.
  if (static_cast<uint64_t>(count) * 2 > KXRemainingBytes(stream) || !out.Init(count)) return false;
  return stream.ReadBytes(out.Data(), count * 2) == count * 2;
}

}  // namespace

KXRigMesh::~KXRigMesh() {
  if (mVertexBuffer) mVertexBuffer->Release();
}

KXRigData::KXRigData() {
  RTTI_BEGIN(KXRigData)
    RTTI_EXTEND(KXGameData)
  RTTI_END
}

KXRigData::~KXRigData() = default;

const KXRigJoint* KXRigData::GetJoint(uint16_t index) const {
  return index < mJoints.Size() ? &mJoints[index] : nullptr;
}

const KXRigMesh* KXRigData::GetMesh(uint16_t index) const {
  return index < mMeshes.Size() ? &mMeshes[index] : nullptr;
}

// Joints may end early (short reads give defaults); each parent must come
// before its child.
bool KXRigData::ParseRigData(USStream& stream) {
  uint16_t jointCount = KXReadField<uint16_t>(stream);
  if (!mJoints.Init(jointCount)) return false;
  for (uint32_t i = 0; i < jointCount; ++i) {
    KXRigJoint& joint = mJoints[i];
    joint.mName = ReadName(stream);
    ReadFloats(stream, joint.mLocation, 3, 0.0f);
    ReadFloats(stream, joint.mRotation, 3, 0.0f);
    ReadFloats(stream, joint.mScale, 3, 1.0f);
    joint.mParent = KXReadField<uint16_t>(stream, KXRigJoint::kNoParent);
    // Joint i may name only a parent in 0..i-1, e.g. joint 3 may name 0, 1 or 2, which rules out
    // cycles and self-parenting.
    if (joint.mParent != KXRigJoint::kNoParent && joint.mParent >= i) return false;
  }
  uint8_t meshCount = KXReadField<uint8_t>(stream);
  if (!mMeshes.Init(meshCount)) return false;
  for (uint32_t i = 0; i < meshCount; ++i) {
    if (!ParseMesh(stream, mMeshes[i])) return false;
  }
  return true;
}

bool KXRigData::ParseMesh(USStream& stream, KXRigMesh& mesh) {
  uint8_t flags = KXReadField<uint8_t>(stream);
  // Only bits 0 and 1 of the flags byte are used; the other bits are ignored.
  mesh.mFirstFlag = flags & 1;
  mesh.mSkinned = flags & 2;
  mesh.mSkinJointCount = KXReadField<uint16_t>(stream);
  if (mesh.mSkinned) {
    if (!ReadU16Array(stream, mesh.mSkinJointCount, mesh.mSkinJoints)) return false;
    for (uint32_t i = 0; i < mesh.mSkinJointCount; ++i) {
      // Each skin joint must index a joint already parsed.
      if (mesh.mSkinJoints[i] >= mJoints.Size()) return false;
    }
  }

  uint16_t subsetCount = KXReadField<uint16_t>(stream);
  // The count is widened through kMinSubsetBytes, so even 65535 subsets ask for 2424795 bytes
  // without overflow.
  if (subsetCount * kMinSubsetBytes > KXRemainingBytes(stream) || !mesh.mSubsets.Init(subsetCount)) return false;
  // Indices are checked once the vertex count is known.
  for (uint32_t i = 0; i < subsetCount; ++i) {
    if (!ParseSubset(stream, mesh, mesh.mSubsets[i])) return false;
  }

  mesh.mAttributeCount = KXReadField<uint8_t>(stream);
  // Attributes are stored as byte pairs, two per attribute.
  if (!mesh.mAttributes.Init(mesh.mAttributeCount * 2u)) return false;
  if (stream.ReadBytes(mesh.mAttributes.Data(), mesh.mAttributes.Size()) != mesh.mAttributes.Size()) return false;
  uint64_t vertexSize = 0;
  // The second byte of each pair counts 4-byte components; e.g. pairs with second bytes 3 and 2
  // give 4*3 + 4*2 = 20 bytes per vertex.
  for (uint32_t i = 0; i < mesh.mAttributeCount; ++i) vertexSize += 4u * mesh.mAttributes[i * 2 + 1];

  mesh.mVertexCount = KXReadField<uint32_t>(stream);
  // In 64 bits this cannot wrap: at most 255 attributes of 4*255 bytes each times a 32-bit count;
  // e.g. 20 bytes times 100 vertices is 2000 bytes.
  uint64_t bytes = vertexSize * mesh.mVertexCount;
  if (bytes > KXRemainingBytes(stream) || !mesh.mVertexData.Init(static_cast<uint32_t>(bytes))) return false;
  if (stream.ReadBytes(mesh.mVertexData.Data(), mesh.mVertexData.Size()) != bytes) return false;

  for (uint32_t i = 0; i < subsetCount; ++i) {
    const USLeanArray<uint16_t>& indices = mesh.mSubsets[i].mIndices;
    for (uint32_t j = 0; j < indices.Size(); ++j) {
      if (indices[j] >= mesh.mVertexCount) return false;
    }
  }
  return true;
}

bool KXRigData::ParseSubset(USStream& stream, const KXRigMesh& mesh, KXRigSubsetDef& subset) {
  subset.mName = ReadName(stream);
  subset.mVisible = KXReadField<uint8_t>(stream) == 1;
  subset.mReserved = KXReadField<uint16_t>(stream);
  subset.mDominantJointIndex = KXReadField<uint16_t>(stream);
  // A skinned mesh's dominant joint indexes its skin joint list; an unskinned mesh's indexes the
  // joints directly.
  uint32_t dominantLimit = mesh.mSkinned ? mesh.mSkinJointCount : mJoints.Size();
  if (subset.mDominantJointIndex >= dominantLimit) return false;
  subset.mSortOffset = KXReadField<float>(stream);
  ReadFloats(stream, subset.mBoundsMin, 3, 0.0f);
  ReadFloats(stream, subset.mBoundsMax, 3, 0.0f);
  // The index count is read just before its array and bounded by the bytes left.
  return ReadU16Array(stream, KXReadField<uint16_t>(stream), subset.mIndices);
}

// The whole payload must inflate to exactly its stated size.
bool KXRigData::ReadFile(const char* path) {
  USMemStream payload;
  uint32_t statedSize = 0;
  if (!ReadContainer(path, kTag, payload, statedSize) || payload.GetLength() != statedSize) return false;
  return ParseRigData(payload);
}

// Vertex buffers and shared formats are engine objects of the main thread.
bool KXRigData::Adopt() {
  for (uint32_t i = 0; i < mMeshes.Size(); ++i) {
    // Stops at the first mesh whose vertex format is refused; earlier meshes keep the buffers
    // already made.
    if (!MakeVertexBuffer(mMeshes[i])) return false;
  }
  return true;
}

bool KXRigData::MakeVertexBuffer(KXRigMesh& mesh) {
  RIRAVertexFormat* format = RIRAVertexFormatMgr::Get()->AffirmFormat(mesh.mAttributeCount, mesh.mAttributes.Data());
  if (!format) return false;
  mesh.mVertexBuffer = new RIRAVertexBuffer();
  // The mesh holds this reference, released in ~KXRigMesh.
  mesh.mVertexBuffer->Retain();
  mesh.mVertexBuffer->Reserve(mesh.mVertexData.Size());
  mesh.mVertexBuffer->SetFormat(format);
  mesh.mVertexBuffer->SetClientMemory(mesh.mSkinned && mesh.mSkinJointCount > KXRigMesh::kMaxBufferedSkinJoints);
  mesh.mVertexBuffer->WriteBytes(mesh.mVertexData.Data(), mesh.mVertexData.Size());
  mesh.mVertexBuffer->Bless();
  // Once written into the buffer, the parsed bytes are freed, leaving mVertexData empty.
  mesh.mVertexData.Clear();
  return true;
}
