// Recognition and headers of the texture containers. The readers of each
// format's levels plug in behind Decompress and GetLevels; until a format
// has one, its files are recognised and sized but not uploaded.
#include "RIRATextureContainer.h"

#include <cstring>

namespace {

constexpr size_t kTexHeaderSize = 32;
constexpr size_t kPvrHeaderSize = 52;
constexpr size_t kDdsHeaderSize = 128;
constexpr size_t kKtxHeaderSize = 64;
constexpr uint32_t kDdsCapsAndPixelFormat = 0x1 | 0x1000;
const uint8_t kKtxIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t ReadU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t ReadU16(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

bool IsTex(const uint8_t* bytes, size_t size) {
  return size >= kTexHeaderSize && std::memcmp(bytes, "TEX ", 4) == 0;
}

bool IsPvr(const uint8_t* bytes, size_t size) {
  return size >= kPvrHeaderSize && std::memcmp(bytes + 44, "PVR!", 4) == 0;
}

bool IsDds(const uint8_t* bytes, size_t size) {
  return size >= kDdsHeaderSize && std::memcmp(bytes, "DDS ", 4) == 0 &&
         (ReadU32(bytes + 8) & kDdsCapsAndPixelFormat) == kDdsCapsAndPixelFormat;
}

bool IsKtx(const uint8_t* bytes, size_t size) {
  return size >= kKtxHeaderSize && std::memcmp(bytes, kKtxIdentifier, sizeof(kKtxIdentifier)) == 0 &&
         ReadU32(bytes + 12) == 0x04030201;
}

}  // namespace

namespace RIRATextureContainer {

uint32_t Recognise(const uint8_t* bytes, size_t size, bool ddsBeforePvr) {
  if (!bytes) return KIND_NONE;
  if (IsTex(bytes, size)) return KIND_TEX;
  if (ddsBeforePvr && IsDds(bytes, size)) return KIND_DDS;
  if (IsPvr(bytes, size)) return KIND_PVR;
  if (IsDds(bytes, size)) return KIND_DDS;
  if (IsKtx(bytes, size)) return KIND_KTX;
  return KIND_NONE;
}

bool GetSize(uint32_t kind, const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height) {
  if (Recognise(bytes, size, kind == KIND_DDS) != kind) return false;
  switch (kind) {
    case KIND_TEX:
      width = ReadU16(bytes + 4);
      height = ReadU16(bytes + 6);
      return true;
    case KIND_PVR:
      width = ReadU32(bytes + 8);
      height = ReadU32(bytes + 4);
      return true;
    case KIND_DDS:
      width = ReadU32(bytes + 16);
      height = ReadU32(bytes + 12);
      return true;
    case KIND_KTX:
      width = ReadU32(bytes + 36);
      height = ReadU32(bytes + 40);
      return true;
    default:
      return false;
  }
}

size_t GetStreamSize(const uint8_t* header, size_t size, uint32_t& kind) {
  kind = Recognise(header, size, false);
  switch (kind) {
    case KIND_TEX: {
      const uint32_t low = ReadU32(header + 12);
      const uint32_t total = low + ReadU32(header + 20);
      return kTexHeaderSize + (total < low ? low : total);
    }
    case KIND_PVR:
      return kPvrHeaderSize + ReadU32(header + 20);
    default:
      kind = KIND_NONE;
      return 0;
  }
}

bool Decompress(uint32_t, const uint8_t*, size_t, std::vector<uint8_t>&) {
  return false;
}

bool GetLevels(uint32_t, const uint8_t*, size_t, uint32_t, RIRATextureLevels&) {
  return false;
}

}  // namespace RIRATextureContainer
