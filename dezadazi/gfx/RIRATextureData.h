#ifndef RIRATEXTUREDATA_H
#define RIRATEXTUREDATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One mip level of a decoded container: its GL size (at least 1 x 1) and
// where its bytes lie in the decoded block. The block is the file with its
// deflated parts inflated, so for a file without such parts the offsets
// also point into the file itself.
struct RIRATextureDataLevel {
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mOffset = 0;
  uint32_t mSize = 0;
};

// GL's names for a pixel layout: glTexImage2D takes all three, the
// compressed uploads only the internal format.
struct RIRATextureGLLayout {
  uint32_t mFormat = 0;
  uint32_t mType = 0;
  uint32_t mInternalFormat = 0;
  bool mCompressed = false;
};

// A texture container file (TEX, DDS, PVR, KTX) decoded from its bytes into
// levels ready to upload: format, sizes and raw level data, deflated parts
// inflated. Every check is made on the bytes; nothing in a file can stop
// the program, a bad file only fails to decode and says why.
class RIRATextureData {
 public:
  enum Container : uint32_t { CONTAINER_NONE, CONTAINER_TEX, CONTAINER_DDS, CONTAINER_PVR, CONTAINER_KTX };
  enum Format : uint32_t {
    FORMAT_NONE,
    FORMAT_RGB,       // 3 bytes R, G, B
    FORMAT_RGBA,      // 4 bytes R, G, B, A
    FORMAT_BGR,       // 3 bytes B, G, R
    FORMAT_BGRA,      // 4 bytes B, G, R, A
    FORMAT_BGRX,      // 4 bytes B, G, R and one unused
    FORMAT_BGR5A1,    // 16 bits: A1 R5 G5 B5 from the top bit
    FORMAT_RGB565,    // 16 bits: R5 G6 B5 from the top bit
    FORMAT_DXT1,
    FORMAT_DXT3,
    FORMAT_DXT5,
  };

  // The container the bytes start with, or none.
  static uint32_t Sniff(const void* bytes, size_t size);
  // Level 0's width and height as the header gives them; false when the
  // bytes are no container.
  static bool GetSize(const void* bytes, size_t size, uint32_t& width, uint32_t& height);
  // The whole file's length, from its header alone: what a reader of a
  // stream takes for the texture. 0 when the header is no container or
  // describes no sensible file.
  static uint64_t GetStreamSize(const void* bytes, size_t size);
  static RIRATextureGLLayout GetGLLayout(uint32_t format);
  static const char* GetFormatName(uint32_t format);

  // False, with the reason in GetError, for bytes that are no container, are
  // cut short, break the container's rules or hold a format that cannot be
  // uploaded (PVR and KTX data is recognised but never decodes).
  bool Decode(const void* bytes, size_t size);

  // How many of the largest levels a texture LOD leaves out: the smallest
  // level is always kept, and a chain without level 0 starts at level 1.
  uint32_t GetSkippedLevels(uint32_t lod) const;
  const uint8_t* GetLevelData(const RIRATextureDataLevel& level) const { return mBytes.data() + level.mOffset; }
  // The bytes of all levels together.
  uint64_t GetDataSize() const;

  uint32_t mContainer = CONTAINER_NONE;
  uint32_t mFormat = FORMAT_NONE;
  // Level 0's size as the header gives it, also when level 0 is absent.
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  // The chain index of mLevels[0]: 1 when the file holds only the low levels.
  uint32_t mFirstLevel = 0;
  std::vector<RIRATextureDataLevel> mLevels;
  // The decoded block: the file, header included, with every part raw.
  std::vector<uint8_t> mBytes;

  const std::string& GetError() const { return mError; }

 private:
  friend class RIRATexHeader;
  friend class RIRADdsHeader;
  friend class RIRAPvrHeader;
  friend class RIRAKtxHeader;

  void Reset();
  bool Fail(const char* reason);

  std::string mError;
};

// The helpers the container readers share.
namespace RIRATextureSizes {
// Bytes of a w x h level (GL sizes, at least 1) in the format; block formats
// take whole 4 x 4 blocks.
uint64_t LevelBytes(uint32_t format, uint32_t width, uint32_t height);
// floor(log2(max(w, h))) + 1: the most levels a w x h chain can have.
uint32_t MaxLevels(uint32_t width, uint32_t height);
uint32_t LevelSide(uint32_t side, uint32_t level);
uint32_t ReadU32(const uint8_t* bytes);
uint16_t ReadU16(const uint8_t* bytes);
// Inflates a raw deflate stream that must end having made exactly outSize
// bytes; no more is ever written.
bool InflateExactly(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);
}  // namespace RIRATextureSizes

#endif
