// The texture's view of the container readers: their containers as the
// texture's compression kinds, and their decoded levels as GL uploads.
#include "RIRATextureContainer.h"

#include "RIRATextureData.h"

#include <algorithm>
#include <cstdint>

namespace {

// Translates the reader's container numbers into the kind constants; the two enums order DDS and
// PVR differently (CONTAINER_DDS is 2, and so is KIND_PVR), so a plain cast would swap them.
uint32_t KindOf(uint32_t container) {
  switch (container) {
    case RIRATextureData::CONTAINER_TEX:
      return RIRATextureContainer::KIND_TEX;
    case RIRATextureData::CONTAINER_PVR:
      return RIRATextureContainer::KIND_PVR;
    case RIRATextureData::CONTAINER_DDS:
      return RIRATextureContainer::KIND_DDS;
    case RIRATextureData::CONTAINER_KTX:
      return RIRATextureContainer::KIND_KTX;
    default:
      return RIRATextureContainer::KIND_NONE;
  }
}

}  // namespace

namespace RIRATextureContainer {

uint32_t Recognise(const uint8_t* bytes, size_t size) {
  // A null block is KIND_NONE without being sniffed.
  return bytes ? KindOf(RIRATextureData::Sniff(bytes, size)) : KIND_NONE;
}

bool GetSize(uint32_t kind, const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height) {
  // KIND_NONE, or a kind that does not match what the bytes are, gives false before any header is
  // read.
  return kind != KIND_NONE && Recognise(bytes, size) == kind && RIRATextureData::GetSize(bytes, size, width, height);
}

size_t GetStreamSize(const uint8_t* header, size_t size, uint32_t& kind) {
  kind = Recognise(header, size);
  const uint64_t streamSize = kind == KIND_NONE ? 0 : RIRATextureData::GetStreamSize(header, size);
  // A zero or over-32-bit stream size turns the answer into KIND_NONE with 0, so the caller sees
  // one consistent miss; a header claiming 5 GB reads as no container.
  if (streamSize == 0 || streamSize > UINT32_MAX) kind = KIND_NONE;
  return kind == KIND_NONE ? 0 : static_cast<size_t>(streamSize);
}

bool Decompress(uint32_t kind, const uint8_t* bytes, size_t size, std::vector<uint8_t>& out) {
  if (kind != KIND_TEX) return false;
  RIRATextureData data;
  if (!data.Decode(bytes, size)) return false;
  // A decoded block equal byte for byte to its input had nothing deflated, so out is left as it
  // was.
  if (data.mBytes.size() == size && std::equal(data.mBytes.begin(), data.mBytes.end(), bytes)) return false;
  out.swap(data.mBytes);
  return true;
}

bool GetLevels(uint32_t kind, const uint8_t* bytes, size_t size, uint32_t lod, RIRATextureLevels& levels) {
  RIRATextureData data;
  if (Recognise(bytes, size) != kind || !data.Decode(bytes, size) || data.mLevels.empty()) return false;
  const RIRATextureGLLayout layout = RIRATextureData::GetGLLayout(data.mFormat);
  levels.mCompressed = layout.mCompressed;
  levels.mInternalFormat = layout.mInternalFormat;
  levels.mFormat = layout.mFormat;
  levels.mType = layout.mType;
  // The block is swapped in before the pointers are taken, because each level points into
  // levels.mBytes; a copy of levels would keep pointing into this one's block.
  levels.mBytes.swap(data.mBytes);
  levels.mLevels.clear();
  for (size_t i = data.GetSkippedLevels(lod); i < data.mLevels.size(); ++i) {
    const RIRATextureDataLevel& level = data.mLevels[i];
    levels.mLevels.push_back({levels.mBytes.data() + level.mOffset, level.mSize, level.mWidth, level.mHeight});
  }
  return !levels.mLevels.empty();
}

}  // namespace RIRATextureContainer
