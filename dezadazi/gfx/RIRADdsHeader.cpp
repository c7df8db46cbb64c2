/*
 * Reads a DDS file's header from raw bytes and turns it into a texture format, a byte length and a
 * list of mip levels. Every entry point goes through Read, which gates on IsDds. GetStreamSize
 * then measures the file from the format and the level sizes, and Decode fills a RIRATextureData
 * with a copy of the bytes and one record per level. ATC kinds can be measured but not decoded.
 */
#include "RIRADdsHeader.h"

#include <cstring>

using namespace RIRATextureSizes;

namespace {

// Packs four characters with the first in the lowest byte: for "DXT1", 'D' lands in bits 0 to 7
// and '1' in bits 24 to 31.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) | static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

}  // namespace

bool RIRADdsHeader::IsDds(const void* bytes, size_t size) {
  // Requiring SIZE bytes keeps every later read inside the buffer; the last one is at offset 104.
  if (!bytes || size < SIZE || std::memcmp(bytes, "DDS ", 4) != 0) return false;
  uint32_t flags = ReadU32(static_cast<const uint8_t*>(bytes) + 8);
  // Both the caps and the pixel-format flags must be set; either one alone fails.
  return (flags & (DDSD_CAPS | DDSD_PIXELFORMAT)) == (DDSD_CAPS | DDSD_PIXELFORMAT);
}

bool RIRADdsHeader::Read(const void* bytes, size_t size) {
  if (!IsDds(bytes, size)) return false;
  const uint8_t* header = static_cast<const uint8_t*>(bytes);
  dwFlags = ReadU32(header + 8);
  dwHeight = ReadU32(header + 12);
  dwWidth = ReadU32(header + 16);
  dwPitchOrLinearSize = ReadU32(header + 20);
  dwMipMapCount = ReadU32(header + 28);
  mPixelFlags = ReadU32(header + 80);
  mFourCC = ReadU32(header + 84);
  mRGBBitCount = ReadU32(header + 88);
  mRedMask = ReadU32(header + 92);
  mGreenMask = ReadU32(header + 96);
  mBlueMask = ReadU32(header + 100);
  mAlphaMask = ReadU32(header + 104);
  return true;
}

bool RIRADdsHeader::GetSize(const void* bytes, size_t size, uint32_t& width, uint32_t& height) {
  RIRADdsHeader header;
  if (!header.Read(bytes, size)) return false;
  width = header.dwWidth;
  height = header.dwHeight;
  return true;
}

// The colour masks must say what GL will take the bytes for; a mask set
// that reads otherwise (red in the low byte, say) is not uploaded.
uint32_t RIRADdsHeader::GetTextureFormat(bool& sizable, uint32_t& atcBlockBytes) const {
  sizable = true;
  atcBlockBytes = 0;
  bool alpha = (mPixelFlags & DDPF_ALPHAPIXELS) != 0;
  if (mPixelFlags & DDPF_FOURCC) {
    if (mFourCC == FourCC("DXT1")) return RIRATextureData::FORMAT_DXT1;
    if (mFourCC == FourCC("DXT3")) return RIRATextureData::FORMAT_DXT3;
    if (mFourCC == FourCC("DXT5")) return RIRATextureData::FORMAT_DXT5;
    if (mFourCC == FourCC("ATC ")) atcBlockBytes = 8;
    if (mFourCC == FourCC("ATCA") || mFourCC == FourCC("ATCI")) atcBlockBytes = 16;
    // ATC kinds stay FORMAT_NONE, so Decode refuses them, but they are still sizable, so
    // GetStreamSize can measure them from the block size.
    sizable = atcBlockBytes != 0;
    return RIRATextureData::FORMAT_NONE;
  }
  if (mPixelFlags & DDPF_RGB) {
    bool bgr = mRedMask == 0x00FF0000 && mGreenMask == 0x0000FF00 && mBlueMask == 0x000000FF;
    if (mRGBBitCount == 32 && bgr) return alpha ? RIRATextureData::FORMAT_BGRA : RIRATextureData::FORMAT_BGRX;
    // A 24-bit layout that claims alpha is not taken.
    if (mRGBBitCount == 24 && bgr && !alpha) return RIRATextureData::FORMAT_BGR;
    if (mRGBBitCount == 16 && alpha && mRedMask == 0x7C00 && mGreenMask == 0x03E0 && mBlueMask == 0x001F &&
        mAlphaMask == 0x8000) {
      return RIRATextureData::FORMAT_BGR5A1;
    }
    if (mRGBBitCount == 16 && !alpha && mRedMask == 0xF800 && mGreenMask == 0x07E0 && mBlueMask == 0x001F) {
      return RIRATextureData::FORMAT_RGB565;
    }
  }
  sizable = false;
  return RIRATextureData::FORMAT_NONE;
}

// Uncompressed levels by their real size, block levels in whole blocks.
uint64_t RIRADdsHeader::GetLevelsSize(uint32_t format, uint32_t atcBlockBytes) const {
  uint64_t total = 0;
  for (uint32_t k = 0; k < GetLevelCount(); ++k) {
    uint32_t w = LevelSide(dwWidth, k);
    uint32_t h = LevelSide(dwHeight, k);
    // Block levels are rounded up to whole blocks. For example, a 5 by 3 ATCA level is 2 blocks
    // across times 1 down times 16 bytes, which gives 32.
    total += atcBlockBytes ? static_cast<uint64_t>((w + 3) / 4) * ((h + 3) / 4) * atcBlockBytes
                           : LevelBytes(format, w, h);
  }
  return total;
}

// 0 for chains longer than their size allows: such a header describes no file.
uint64_t RIRADdsHeader::GetStreamSize(const void* bytes, size_t size) {
  RIRADdsHeader header;
  // A zero width or height describes no pixels and measures as 0, like a header that does not
  // read.
  if (!header.Read(bytes, size) || !header.dwWidth || !header.dwHeight) return 0;
  if (header.GetLevelCount() > MaxLevels(header.dwWidth, header.dwHeight)) return 0;
  bool sizable = false;
  uint32_t atcBlockBytes = 0;
  uint32_t format = header.GetTextureFormat(sizable, atcBlockBytes);
  return sizable ? SIZE + header.GetLevelsSize(format, atcBlockBytes) : 0;
}

bool RIRADdsHeader::Decode(const void* bytes, size_t size, RIRATextureData& data) {
  // Reset comes first so that a failed decode still leaves the data cleared and marked as a DDS
  // container.
  data.Reset();
  data.mContainer = RIRATextureData::CONTAINER_DDS;
  RIRADdsHeader header;
  if (!header.Read(bytes, size)) return data.Fail("not a DDS file");
  data.mWidth = header.dwWidth;
  data.mHeight = header.dwHeight;
  bool sizable = false;
  uint32_t atcBlockBytes = 0;
  data.mFormat = header.GetTextureFormat(sizable, atcBlockBytes);
  if (data.mFormat == RIRATextureData::FORMAT_NONE) return data.Fail("unsupported DDS pixel format");
  if (!header.dwWidth || !header.dwHeight) return data.Fail("DDS texture without pixels");
  uint32_t count = header.GetLevelCount();
  if (count > MaxLevels(header.dwWidth, header.dwHeight)) return data.Fail("too many mip levels");
  uint64_t levelsSize = header.GetLevelsSize(data.mFormat, 0);
  // Both checks use the 64-bit sum. The first refuses a file shorter than its levels, and the
  // second refuses a texture whose offsets could not fit the 32-bit level fields.
  if (SIZE + levelsSize > size) return data.Fail("DDS file cut short");
  if (SIZE + levelsSize > UINT32_MAX) return data.Fail("DDS texture too large");

  const uint8_t* file = static_cast<const uint8_t*>(bytes);
  // Only the header and the levels are copied; trailing bytes are dropped.
  data.mBytes.assign(file, file + SIZE + levelsSize);
  // Offsets count from the file start, so the first level begins right after the header; the size
  // check above keeps the running sum from wrapping.
  uint32_t offset = static_cast<uint32_t>(SIZE);
  for (uint32_t k = 0; k < count; ++k) {
    RIRATextureDataLevel level;
    level.mWidth = LevelSide(header.dwWidth, k);
    level.mHeight = LevelSide(header.dwHeight, k);
    level.mSize = static_cast<uint32_t>(LevelBytes(data.mFormat, level.mWidth, level.mHeight));
    level.mOffset = offset;
    offset += level.mSize;
    data.mLevels.push_back(level);
  }
  return true;
}
