/*
 * Recognises a version 2 PVR header by the "PVR!" tag at byte 44 and reads its dimensions and data
 * size from fixed offsets. Every query refuses null input or input shorter than the 52-byte
 * header.
 */
#include "RIRAPvrHeader.h"

#include "RIRATextureData.h"

#include <cstring>

using namespace RIRATextureSizes;

bool RIRAPvrHeader::IsPvr(const void* bytes, size_t size) {
  return bytes && size >= SIZE && std::memcmp(static_cast<const uint8_t*>(bytes) + 44, "PVR!", 4) == 0;
}

bool RIRAPvrHeader::GetSize(const void* bytes, size_t size, uint32_t& width, uint32_t& height) {
  if (!IsPvr(bytes, size)) return false;
  const uint8_t* header = static_cast<const uint8_t*>(bytes);
  // Width is read at byte 8 and height at byte 4.
  width = ReadU32(header + 8);
  height = ReadU32(header + 4);
  return true;
}

uint64_t RIRAPvrHeader::GetStreamSize(const void* bytes, size_t size) {
  // The total is the header plus the data size stored at byte 20, so a size of 4096 gives 4148.
  return IsPvr(bytes, size) ? SIZE + static_cast<uint64_t>(ReadU32(static_cast<const uint8_t*>(bytes) + 20)) : 0;
}
