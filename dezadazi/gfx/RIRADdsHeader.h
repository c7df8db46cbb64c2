#ifndef RIRADDSHEADER_H
#define RIRADDSHEADER_H

#include "RIRATextureData.h"

#include <cstddef>
#include <cstdint>

// The fields of a DDS file's 128-byte header that the engine reads.
class RIRADdsHeader {
 public:
  static constexpr size_t SIZE = 128;
  enum : uint32_t { DDSD_CAPS = 0x1, DDSD_PIXELFORMAT = 0x1000, DDSD_LINEARSIZE = 0x80000 };
  enum : uint32_t { DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40 };

  uint32_t dwFlags = 0;
  uint32_t dwHeight = 0;
  uint32_t dwWidth = 0;
  uint32_t dwPitchOrLinearSize = 0;
  uint32_t dwMipMapCount = 0;
  uint32_t mPixelFlags = 0;
  uint32_t mFourCC = 0;
  uint32_t mRGBBitCount = 0;
  uint32_t mRedMask = 0;
  uint32_t mGreenMask = 0;
  uint32_t mBlueMask = 0;
  uint32_t mAlphaMask = 0;

  static bool IsDds(const void* bytes, size_t size);
  bool Read(const void* bytes, size_t size);
  static bool GetSize(const void* bytes, size_t size, uint32_t& width, uint32_t& height);
  static uint64_t GetStreamSize(const void* bytes, size_t size);
  static bool Decode(const void* bytes, size_t size, RIRATextureData& data);

 private:
  // The levels stored: a count of 0 means one, as the files without
  // mipmaps say.
  uint32_t GetLevelCount() const { return dwMipMapCount ? dwMipMapCount : 1; }
  // FORMAT_NONE for layouts that are not uploaded; sizable tells whether
  // the file's length is still known (the ATC kinds).
  uint32_t GetTextureFormat(bool& sizable, uint32_t& atcBlockBytes) const;
  uint64_t GetLevelsSize(uint32_t format, uint32_t atcBlockBytes) const;
};

#endif
