#ifndef RIRATEXHEADER_H
#define RIRATEXHEADER_H

#include "RIRATextureData.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The header of the engine's own texture file, "TEX ": the small levels in
// one part, level 0 in the part after it, so that a reader skipping level 0
// stops early. Either part may be raw deflated; an absent part has sizes 0.
class RIRATexHeader {
 public:
  static constexpr size_t SIZE = 32;
  enum : uint8_t { FORMAT_RGB = 1, FORMAT_RGBA, FORMAT_DXT1, FORMAT_DXT3, FORMAT_DXT5 };

  struct PartSize {
    uint32_t mCompressedSize = 0;
    uint32_t mUncompressedSize = 0;
    bool IsRaw() const { return mCompressedSize == mUncompressedSize; }
  };

  uint16_t mWidth = 0;
  uint16_t mHeight = 0;
  uint8_t mNumMipMaps = 0;
  uint8_t mFormat = 0;
  PartSize mLowMipsSize;
  PartSize mHighMipSize;

  static bool IsTex(const void* bytes, size_t size);
  // False for bytes that are no TEX header.
  bool Read(const void* bytes, size_t size);
  void Write(uint8_t* bytes) const;
  // The header and both parts as stored.
  uint64_t GetFileSize() const;

  // The block with both parts raw. False, with the reason, when a part lies
  // past the end or does not inflate to exactly its stated size.
  static bool Decompress(const void* bytes, size_t size, std::vector<uint8_t>& raw, std::string& error);
  static bool Decode(const void* bytes, size_t size, RIRATextureData& data);

 private:
  uint32_t GetTextureFormat() const;
};

#endif
