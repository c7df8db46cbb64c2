#ifndef USDEFLATEREADER_H
#define USDEFLATEREADER_H

#include "USStreamReader.h"

#include <zlib.h>

// Inflates deflate data from another stream. It is seekable at the price of
// re-inflating: only the last two 2048-byte blocks are kept.
class USDeflateReader : public USStreamReader {
 public:
  static constexpr int DEFAULT_WBITS = -15;
  static constexpr uint32_t BLOCK_SIZE = 2048;

  USDeflateReader() = default;
  USDeflateReader(const USDeflateReader&) = delete;
  USDeflateReader& operator=(const USDeflateReader&) = delete;
  ~USDeflateReader() override;

  uint32_t GetLength() override;
  bool IsAtEnd() override;
  uint32_t ReadBytes(void* buffer, uint32_t size) override;
  int32_t SetCursor(uint32_t offset) override;

  void Close() override;
  bool Open(USStream& stream) override;

  void SetWindowBits(int windowBits) { mWindowBits = windowBits; }

 private:
  struct Block {
    int32_t mID = -1;
    uint32_t mBase = 0;
    uint32_t mSize = 0;
    uint8_t* mData = nullptr;
  };

  void AffirmBlock(int32_t id);
  void FillBlock(Block& block);
  void SetBlock(Block& block, int32_t id);
  uint32_t InflateChunk(uint8_t* out, uint32_t size);
  bool Restart();

  uint32_t mInflatedSize = 0;
  uint32_t mFurthest = 0;
  z_stream mZStream = {};
  int mWindowBits = DEFAULT_WBITS;
  // Set once inflate has finished or failed: no further input is read.
  bool mEnded = false;
  uint8_t* mInputChunk = nullptr;
  uint8_t* mCache = nullptr;
  Block mBlocks[2];
  int32_t mNextBlock = 0;
};

#endif
