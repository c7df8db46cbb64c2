#ifndef RIRATEXTURECONTAINER_H
#define RIRATEXTURECONTAINER_H

#include <cstddef>
#include <cstdint>
#include <vector>

// One mip level as GL takes it.
struct RIRATextureLevel {
  const uint8_t* mBytes = nullptr;
  uint32_t mSize = 0;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
};

// What a container reader finds in a block of bytes: the levels to upload,
// largest first, pointing into the decoded block held here. Compressed
// levels go to GL with their internal format alone, the others with format
// and type as well.
struct RIRATextureLevels {
  std::vector<uint8_t> mBytes;
  bool mCompressed = false;
  uint32_t mInternalFormat = 0;
  uint32_t mFormat = 0;
  uint32_t mType = 0;
  std::vector<RIRATextureLevel> mLevels;
};

// The texture containers besides images. Textures hold a container's bytes
// until their GL texture is made and ask these functions what the bytes are;
// the format readers sit behind them.
namespace RIRATextureContainer {

// Container kinds, the values of the texture's compression constants.
enum : uint32_t { KIND_NONE, KIND_TEX, KIND_PVR, KIND_DDS, KIND_KTX };

// The kind of a block; no block is both of two kinds.
uint32_t Recognise(const uint8_t* bytes, size_t size);
// Level 0's size from the header of a recognised block.
bool GetSize(uint32_t kind, const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height);
// The bytes a container whose header begins the block takes in a stream, and
// its kind; 0 when the header is no container's or too short to tell.
size_t GetStreamSize(const uint8_t* header, size_t size, uint32_t& kind);
// A block whose parts are deflated, inflated into out; false when there was
// nothing to inflate or the block breaks the format.
bool Decompress(uint32_t kind, const uint8_t* bytes, size_t size, std::vector<uint8_t>& out);
// The levels to upload with the top lod levels skipped; false for a block
// that breaks the format and for the kinds that are only recognised.
bool GetLevels(uint32_t kind, const uint8_t* bytes, size_t size, uint32_t lod, RIRATextureLevels& levels);

}  // namespace RIRATextureContainer

#endif
