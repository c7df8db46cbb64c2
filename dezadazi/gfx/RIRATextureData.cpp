/*
 * Decodes texture container files into uploadable mip levels and answers header-only questions
 * about them. Sniff decides the container, and GetSize, GetStreamSize and Decode each sniff again
 * and hand the bytes to that container's header reader, which fills this object's fields as a
 * friend. Reset and Fail leave a failed decode with no levels or bytes, Fail keeping container,
 * format and size readable. The RIRATextureSizes helpers give the readers level byte counts, chain
 * lengths, little-endian reads and exact inflation.
 */
#include "RIRATextureData.h"

#include "RIRADdsHeader.h"
#include "RIRAKtxHeader.h"
#include "RIRAPvrHeader.h"
#include "RIRATexHeader.h"

#include <GL/glew.h>
#include <zlib.h>

#include <algorithm>

namespace RIRATextureSizes {

// Zero sides count as 1 and block formats round up to whole 4 x 4 blocks, so a 5 x 3 level is 2
// blocks or 16 bytes in DXT1 and 45 bytes in RGB; unknown formats give 0, and 64 bits keep 65535 x
// 65535 x 4 from overflowing.
uint64_t LevelBytes(uint32_t format, uint32_t width, uint32_t height) {
  uint64_t w = std::max(width, 1u);
  uint64_t h = std::max(height, 1u);
  uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
  switch (format) {
    case RIRATextureData::FORMAT_RGB:
    case RIRATextureData::FORMAT_BGR: return w * h * 3;
    case RIRATextureData::FORMAT_RGBA:
    case RIRATextureData::FORMAT_BGRA:
    case RIRATextureData::FORMAT_BGRX: return w * h * 4;
    case RIRATextureData::FORMAT_BGR5A1:
    case RIRATextureData::FORMAT_RGB565: return w * h * 2;
    case RIRATextureData::FORMAT_DXT1: return blocks * 8;
    case RIRATextureData::FORMAT_DXT3:
    case RIRATextureData::FORMAT_DXT5: return blocks * 16;
    default: return 0;
  }
}

uint32_t MaxLevels(uint32_t width, uint32_t height) {
  uint32_t side = std::max(width, height);
  uint32_t levels = 0;
  // Counts the bits of the larger side: 300 x 200 gives 9 levels, 300 down to 1; 0 x 0 gives 0.
  for (; side; side >>= 1) ++levels;
  return levels;
}

uint32_t LevelSide(uint32_t side, uint32_t level) {
  // Shifts of 32 or more are out of range for a 32-bit value, so such levels are 1; side 300 is 18
  // at level 4 and 1 at level 10.
  return level < 32 ? std::max(side >> level, 1u) : 1u;
}

uint32_t ReadU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t ReadU16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Window bits of -15 take a raw deflate stream without a zlib header, and the single Z_FINISH call
// succeeds only when the stream ends having made exactly outSize bytes, so data that runs short or
// past out fails.
bool InflateExactly(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(inSize);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(outSize);
  int result = inflate(&stream, Z_FINISH);
  bool exact = result == Z_STREAM_END && stream.total_out == outSize;
  inflateEnd(&stream);
  return exact;
}

}  // namespace RIRATextureSizes

uint32_t RIRATextureData::Sniff(const void* bytes, size_t size) {
  if (RIRATexHeader::IsTex(bytes, size)) return CONTAINER_TEX;
  if (RIRADdsHeader::IsDds(bytes, size)) return CONTAINER_DDS;
  if (RIRAPvrHeader::IsPvr(bytes, size)) return CONTAINER_PVR;
  if (RIRAKtxHeader::IsKtx(bytes, size)) return CONTAINER_KTX;
  return CONTAINER_NONE;
}

bool RIRATextureData::GetSize(const void* bytes, size_t size, uint32_t& width, uint32_t& height) {
  switch (Sniff(bytes, size)) {
    case CONTAINER_TEX: {
      RIRATexHeader header;
      // For TEX the sniff alone decides success; width and height are whatever the header read
      // leaves.
      header.Read(bytes, size);
      width = header.mWidth;
      height = header.mHeight;
      return true;
    }
    case CONTAINER_DDS: return RIRADdsHeader::GetSize(bytes, size, width, height);
    case CONTAINER_PVR: return RIRAPvrHeader::GetSize(bytes, size, width, height);
    case CONTAINER_KTX: return RIRAKtxHeader::GetSize(bytes, size, width, height);
    default: return false;
  }
}

uint64_t RIRATextureData::GetStreamSize(const void* bytes, size_t size) {
  switch (Sniff(bytes, size)) {
    case CONTAINER_TEX: {
      RIRATexHeader header;
      header.Read(bytes, size);
      return header.GetFileSize();
    }
    case CONTAINER_DDS: return RIRADdsHeader::GetStreamSize(bytes, size);
    case CONTAINER_PVR: return RIRAPvrHeader::GetStreamSize(bytes, size);
    case CONTAINER_KTX: return RIRAKtxHeader::GetStreamSize(bytes, size);
    default: return 0;
  }
}

RIRATextureGLLayout RIRATextureData::GetGLLayout(uint32_t format) {
  switch (format) {
    case FORMAT_RGB: return {GL_RGB, GL_UNSIGNED_BYTE, GL_RGB8, false};
    case FORMAT_RGBA: return {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8, false};
    case FORMAT_BGR: return {GL_BGR, GL_UNSIGNED_BYTE, GL_RGB8, false};
    case FORMAT_BGRA: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA8, false};
    // BGRX uploads its four bytes as BGRA into an RGB8 texture, so GL drops the unused byte.
    case FORMAT_BGRX: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_RGB8, false};
    case FORMAT_BGR5A1: return {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RGB5_A1, false};
    case FORMAT_RGB565: return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB565, false};
    case FORMAT_DXT1: return {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, true};
    case FORMAT_DXT3: return {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, true};
    case FORMAT_DXT5: return {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, true};
    default: return {};
  }
}

const char* RIRATextureData::GetFormatName(uint32_t format) {
  // The names are indexed by Format and must follow its order.
  static const char* const kNames[] = {"none", "RGB",    "RGBA",   "BGR",  "BGRA", "BGRX",
                                       "BGR5A1", "RGB565", "DXT1", "DXT3", "DXT5"};
  return format < sizeof(kNames) / sizeof(kNames[0]) ? kNames[format] : "none";
}

bool RIRATextureData::Decode(const void* bytes, size_t size) {
  switch (Sniff(bytes, size)) {
    case CONTAINER_TEX: return RIRATexHeader::Decode(bytes, size, *this);
    case CONTAINER_DDS: return RIRADdsHeader::Decode(bytes, size, *this);
    case CONTAINER_PVR:
      Reset();
      mContainer = CONTAINER_PVR;
      GetSize(bytes, size, mWidth, mHeight);
      // PVR keeps its container and header size so a caller can report what the file was, then
      // fails; KTX below does the same.
      return Fail("PVR textures are not supported");
    case CONTAINER_KTX:
      Reset();
      mContainer = CONTAINER_KTX;
      GetSize(bytes, size, mWidth, mHeight);
      return Fail("KTX textures are not supported");
    default: Reset(); return Fail("not a texture container");
  }
}

uint32_t RIRATextureData::GetSkippedLevels(uint32_t lod) const {
  uint32_t count = static_cast<uint32_t>(mLevels.size());
  // With lod 2, mFirstLevel 1 and 5 levels, 1 level is skipped; lod 10 skips 4 and keeps the
  // smallest; no levels skips none.
  uint32_t wanted = lod > mFirstLevel ? lod - mFirstLevel : 0;
  return count == 0 ? 0 : std::min(wanted, count - 1);
}

uint64_t RIRATextureData::GetDataSize() const {
  uint64_t total = 0;
  for (const RIRATextureDataLevel& level : mLevels) total += level.mSize;
  return total;
}

void RIRATextureData::Reset() {
  mContainer = CONTAINER_NONE;
  mFormat = FORMAT_NONE;
  mWidth = mHeight = mFirstLevel = 0;
  mLevels.clear();
  mBytes.clear();
  mError.clear();
}

bool RIRATextureData::Fail(const char* reason) {
  mLevels.clear();
  mBytes.clear();
  // Container, format and sizes are kept; the false result lets a reader return Fail(...)
  // directly.
  mError = reason;
  return false;
}
