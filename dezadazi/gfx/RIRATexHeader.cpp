/*
 * Reads and writes the 32-byte TEX header and turns a whole TEX file into texture data. Decode
 * first checks that the two part sizes agree with the levels that the format and dimensions imply.
 * It then calls Decompress, which builds one block laid out like the file but with both parts raw,
 * and rewrites that block's header so each part's stored size equals its raw size. Decode then
 * records, for each level it keeps, the level's offset into that block. Read must come before any
 * of the size checks, since the checks use the header's fields.
 */
#include "RIRATexHeader.h"

#include <cstring>

using namespace RIRATextureSizes;

namespace {

const char kMagic[4] = {'T', 'E', 'X', ' '};

void WriteU32(uint8_t* bytes, uint32_t value) {
  // Stores the low byte first; 0x01020304 becomes the bytes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Deflate makes at most about 1032 bytes of each byte it reads: a part that
// claims more is refused before anything is allocated for it.
bool CanInflateTo(const RIRATexHeader::PartSize& part) {
  // A raw part, with both sizes equal, always passes. The 64-bit product keeps a large compressed
  // size from wrapping: a compressed size of 100 allows up to 103264 bytes.
  return part.IsRaw() || static_cast<uint64_t>(part.mUncompressedSize) <= part.mCompressedSize * 1032ull + 64;
}

// Copies a part into place, inflating it when it is stored deflated.
bool UnpackPart(const uint8_t* stored, const RIRATexHeader::PartSize& part, uint8_t* out) {
  if (part.IsRaw()) {
    // An empty part copies nothing.
    if (part.mUncompressedSize) std::memcpy(out, stored, part.mUncompressedSize);
    return true;
  }
  return InflateExactly(stored, part.mCompressedSize, out, part.mUncompressedSize);
}

}  // namespace

bool RIRATexHeader::IsTex(const void* bytes, size_t size) {
  // Only the magic is compared, and only after the length check guarantees SIZE bytes are there to
  // read.
  return bytes && size >= SIZE && std::memcmp(bytes, kMagic, sizeof(kMagic)) == 0;
}

bool RIRATexHeader::Read(const void* bytes, size_t size) {
  if (!IsTex(bytes, size)) return false;
  const uint8_t* header = static_cast<const uint8_t*>(bytes);
  mWidth = ReadU16(header + 4);
  mHeight = ReadU16(header + 6);
  // Bytes 10, 11 and 28 to 31 are not read; Write stores them as zero.
  mNumMipMaps = header[8];
  mFormat = header[9];
  mLowMipsSize = {ReadU32(header + 12), ReadU32(header + 16)};
  mHighMipSize = {ReadU32(header + 20), ReadU32(header + 24)};
  return true;
}

void RIRATexHeader::Write(uint8_t* bytes) const {
  // Zeroing the whole header first leaves every unused byte as 0 in any written header.
  std::memset(bytes, 0, SIZE);
  std::memcpy(bytes, kMagic, sizeof(kMagic));
  bytes[4] = static_cast<uint8_t>(mWidth);
  bytes[5] = static_cast<uint8_t>(mWidth >> 8);
  bytes[6] = static_cast<uint8_t>(mHeight);
  bytes[7] = static_cast<uint8_t>(mHeight >> 8);
  bytes[8] = mNumMipMaps;
  bytes[9] = mFormat;
  WriteU32(bytes + 12, mLowMipsSize.mCompressedSize);
  WriteU32(bytes + 16, mLowMipsSize.mUncompressedSize);
  WriteU32(bytes + 20, mHighMipSize.mCompressedSize);
  WriteU32(bytes + 24, mHighMipSize.mUncompressedSize);
}

uint64_t RIRATexHeader::GetFileSize() const {
  // Summed in 64 bits, so two part sizes near the 32-bit limit cannot wrap.
  return SIZE + static_cast<uint64_t>(mLowMipsSize.mCompressedSize) + mHighMipSize.mCompressedSize;
}

bool RIRATexHeader::Decompress(const void* bytes, size_t size, std::vector<uint8_t>& raw, std::string& error) {
  RIRATexHeader header;
  if (!header.Read(bytes, size)) {
    error = "not a TEX file";
    return false;
  }
  // The parts lie back to back after the header, so this check keeps both the low and high
  // pointers and their stored bytes inside the input. Bytes past the parts are ignored.
  if (header.GetFileSize() > size) {
    error = "TEX file cut short";
    return false;
  }
  // This check runs before the resize, so a small file claiming huge raw sizes is refused before
  // anything is allocated.
  if (!CanInflateTo(header.mLowMipsSize) || !CanInflateTo(header.mHighMipSize)) {
    error = "TEX part does not inflate to its stated size";
    return false;
  }
  const uint8_t* low = static_cast<const uint8_t*>(bytes) + SIZE;
  const uint8_t* high = low + header.mLowMipsSize.mCompressedSize;
  size_t lowSize = header.mLowMipsSize.mUncompressedSize;
  // The block is the header, then the raw low part, then the raw high part.
  raw.resize(SIZE + lowSize + header.mHighMipSize.mUncompressedSize);
  if (!UnpackPart(low, header.mLowMipsSize, raw.data() + SIZE) ||
      !UnpackPart(high, header.mHighMipSize, raw.data() + SIZE + lowSize)) {
    error = "TEX part does not inflate to its stated size";
    return false;
  }
  // With both sizes equal, IsRaw holds for both parts in the written header, so decoding the block
  // again copies the parts instead of inflating them.
  header.mLowMipsSize.mCompressedSize = header.mLowMipsSize.mUncompressedSize;
  header.mHighMipSize.mCompressedSize = header.mHighMipSize.mUncompressedSize;
  header.Write(raw.data());
  return true;
}

uint32_t RIRATexHeader::GetTextureFormat() const {
  switch (mFormat) {
    case FORMAT_RGB: return RIRATextureData::FORMAT_RGB;
    case FORMAT_RGBA: return RIRATextureData::FORMAT_RGBA;
    case FORMAT_DXT1: return RIRATextureData::FORMAT_DXT1;
    case FORMAT_DXT3: return RIRATextureData::FORMAT_DXT3;
    case FORMAT_DXT5: return RIRATextureData::FORMAT_DXT5;
    default: return RIRATextureData::FORMAT_NONE;
  }
}

// The parts must hold exactly their levels: level 0 alone in the high part
// (or nothing, for a file of the low levels only), the rest in the low part.
bool RIRATexHeader::Decode(const void* bytes, size_t size, RIRATextureData& data) {
  // The container kind is set before any failure, so a failed result still names TEX alongside its
  // reason.
  data.Reset();
  data.mContainer = RIRATextureData::CONTAINER_TEX;
  RIRATexHeader header;
  if (!header.Read(bytes, size)) return data.Fail("not a TEX file");
  data.mFormat = header.GetTextureFormat();
  data.mWidth = header.mWidth;
  data.mHeight = header.mHeight;
  if (data.mFormat == RIRATextureData::FORMAT_NONE) return data.Fail("unsupported pixel format");
  if (!header.mWidth || !header.mHeight) return data.Fail("TEX texture without pixels");
  if (!header.mNumMipMaps) return data.Fail("TEX texture without levels");
  if (header.mNumMipMaps > MaxLevels(header.mWidth, header.mHeight)) return data.Fail("too many mip levels");

  uint64_t levelZero = LevelBytes(data.mFormat, header.mWidth, header.mHeight);
  uint64_t lowLevels = 0;
  for (uint32_t k = 1; k < header.mNumMipMaps; ++k) {
    lowLevels += LevelBytes(data.mFormat, LevelSide(header.mWidth, k), LevelSide(header.mHeight, k));
  }
  // A high part of size 0 means the file carries only levels 1 and up, as ReadTexFile writes it
  // when it skips level 0.
  bool hasLevelZero = header.mHighMipSize.mUncompressedSize != 0;
  if (header.mLowMipsSize.mUncompressedSize != lowLevels ||
      (hasLevelZero && header.mHighMipSize.mUncompressedSize != levelZero)) {
    return data.Fail("TEX part sizes do not match its levels");
  }
  // Level offsets and sizes are 32-bit, so this bound makes the casts below exact.
  if (SIZE + lowLevels + (hasLevelZero ? levelZero : 0) > UINT32_MAX) return data.Fail("TEX texture too large");
  if (!hasLevelZero && header.mNumMipMaps == 1) return data.Fail("TEX texture without levels");
  // Decompress writes its reason into data.mError itself, so returning false here keeps that
  // reason.
  if (!Decompress(bytes, size, data.mBytes, data.mError)) return false;

  // Level 0 follows the low levels in the block.
  data.mFirstLevel = hasLevelZero ? 0 : 1;
  uint32_t offset = static_cast<uint32_t>(SIZE);
  uint32_t levelZeroOffset = static_cast<uint32_t>(SIZE + lowLevels);
  for (uint32_t k = data.mFirstLevel; k < header.mNumMipMaps; ++k) {
    RIRATextureDataLevel level;
    level.mWidth = LevelSide(header.mWidth, k);
    level.mHeight = LevelSide(header.mHeight, k);
    level.mSize = static_cast<uint32_t>(LevelBytes(data.mFormat, level.mWidth, level.mHeight));
    level.mOffset = k == 0 ? levelZeroOffset : offset;
    // Only the low levels move the offset. If levels 1 and 2 take 64 and 16 bytes, they sit at 32
    // and 96, and level 0 sits at 112.
    if (k > 0) offset += level.mSize;
    data.mLevels.push_back(level);
  }
  return true;
}
