#ifndef RIRAPVRHEADER_H
#define RIRAPVRHEADER_H

#include <cstddef>
#include <cstdint>

// A version 2 PVR texture file: recognised, sized and measured, never
// decoded (the GL here offers none of its formats).
class RIRAPvrHeader {
 public:
  static constexpr size_t SIZE = 52;

  static bool IsPvr(const void* bytes, size_t size);
  static bool GetSize(const void* bytes, size_t size, uint32_t& width, uint32_t& height);
  static uint64_t GetStreamSize(const void* bytes, size_t size);
};

#endif
