#ifndef RIRAKTXHEADER_H
#define RIRAKTXHEADER_H

#include <cstddef>
#include <cstdint>

// A KTX 1.1 texture file in the machine's byte order: recognised, sized and
// measured as ETC1 data, never decoded. Its key/value data is passed over.
class RIRAKtxHeader {
 public:
  static constexpr size_t SIZE = 64;
  static constexpr uint32_t ENDIANNESS = 0x04030201;

  static bool IsKtx(const void* bytes, size_t size);
  static bool GetSize(const void* bytes, size_t size, uint32_t& width, uint32_t& height);
  // The header, the key/value data and every level with its size word;
  // 0 for a header whose levels do not fit its size.
  static uint64_t GetStreamSize(const void* bytes, size_t size);
};

#endif
