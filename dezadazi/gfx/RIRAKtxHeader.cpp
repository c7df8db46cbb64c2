/*
 * Checks the identifier and the byte-order word of a KTX header. It reads the width and height as
 * 32-bit words at offsets 36 and 40, and totals the stream length as the header, the key/value
 * bytes and one block of 4x4 blocks per level. Each level carries a 4-byte size word and 8 bytes
 * per block for each element.
 */
#include "RIRAKtxHeader.h"

#include "RIRATextureData.h"

#include <algorithm>
#include <cstring>

using namespace RIRATextureSizes;

namespace {

const uint8_t kIdentifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};

}  // namespace

bool RIRAKtxHeader::IsKtx(const void* bytes, size_t size) {
  // The size check comes first, so every later read up to offset 60 stays inside the 64-byte
  // header.
  if (!bytes || size < SIZE || std::memcmp(bytes, kIdentifier, sizeof(kIdentifier)) != 0) return false;
  // The byte-order word must read back as ENDIANNESS in this machine's order, so a file written in
  // the other order is refused.
  return ReadU32(static_cast<const uint8_t*>(bytes) + 12) == ENDIANNESS;
}

bool RIRAKtxHeader::GetSize(const void* bytes, size_t size, uint32_t& width, uint32_t& height) {
  if (!IsKtx(bytes, size)) return false;
  const uint8_t* header = static_cast<const uint8_t*>(bytes);
  width = ReadU32(header + 36);
  height = ReadU32(header + 40);
  return true;
}

uint64_t RIRAKtxHeader::GetStreamSize(const void* bytes, size_t size) {
  if (!IsKtx(bytes, size)) return 0;
  const uint8_t* header = static_cast<const uint8_t*>(bytes);
  uint32_t width = ReadU32(header + 36);
  // A zero height, element count or level count counts as 1.
  uint32_t height = std::max(ReadU32(header + 40), 1u);
  uint64_t elements = std::max(ReadU32(header + 48), 1u);
  uint32_t levels = std::max(ReadU32(header + 56), 1u);
  if (!width || levels > MaxLevels(width, height)) return 0;
  uint64_t total = SIZE + static_cast<uint64_t>(ReadU32(header + 60));
  for (uint32_t k = 0; k < levels; ++k) {
    // Sides round up to whole blocks. A 10x6 level gives 3*2 = 6 blocks, which adds 4 + 48 = 52
    // bytes for one element.
    uint64_t blocks = static_cast<uint64_t>((LevelSide(width, k) + 3) / 4) * ((LevelSide(height, k) + 3) / 4);
    total += 4 + blocks * 8 * elements;
  }
  return total;
}
