#ifndef ZLZIPSTREAM_H
#define ZLZIPSTREAM_H

#include "ZLZipArchive.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>

// A read stream over one archive entry. Stored entries are read straight from
// the archive; small deflated ones are inflated whole at open; larger ones
// inflate block by block into two cached blocks, unless the first read asks
// for the whole entry: that one inflates in one call, straight into the
// caller's buffer.
class ZLZipStream {
 public:
  static constexpr uint32_t BLOCK_SIZE = 2048;
  // Smaller input pieces cost inflate a fifth of its speed on large entries.
  static constexpr uint32_t INPUT_SIZE = 32768;
  static constexpr uint32_t WHOLE_LIMIT = 8192;
  static constexpr int MAX_PUSHBACK = 32;

  ZLZipStream(const ZLZipStream&) = delete;
  ZLZipStream& operator=(const ZLZipStream&) = delete;
  ~ZLZipStream();

  static ZLZipStream* Open(const ZLZipArchive& archive, const char* entryname);

  size_t Read(void* buffer, size_t size);
  int Seek(int64_t offset, int origin);
  int64_t Tell() const { return mCursor; }
  bool IsAtEnd() const { return mCursor >= mEntry.mUncompressedSize; }
  int UnGetChar(char c);
  void Close();

  uint32_t GetLength() const { return mEntry.mUncompressedSize; }
  // Set once the deflate data turned out corrupt: reads came back short.
  bool HasError() const { return mError; }

 private:
  enum Mode { DIRECT, WHOLE, STREAMING };

  struct CacheSlot {
    int32_t mBlockID = -1;
    uint32_t mBase = 0;
    uint32_t mSize = 0;
    uint8_t* mData = nullptr;
  };

  ZLZipStream() = default;

  bool OpenData(const ZLZipArchive& archive);
  bool OpenWhole();
  bool OpenStreaming();
  bool StartInflater();
  bool RestartInflater();
  uint32_t InflatePass(uint8_t* out, uint32_t size);
  void AffirmBlock(int32_t block);
  size_t ReadDirect(void* buffer, size_t size);
  size_t ReadPushedBack(uint8_t*& out, size_t& size);
  size_t ReadCached(uint8_t* out, size_t size);
  bool CanInflateDirect(size_t size) const;
  size_t InflateDirect(uint8_t* out, size_t size);
  bool CanInflateWhole(size_t size) const;
  bool InflateWhole(uint8_t* out);

  FILE* mFile = nullptr;
  ZLZipFileEntry mEntry;
  long mDataOffset = 0;
  uint32_t mCompressedConsumed = 0;
  uint32_t mCursor = 0;
  z_stream mInflater = {};
  bool mInflating = false;
  Mode mMode = DIRECT;
  bool mError = false;

  uint8_t* mBuffer = nullptr;
  uint8_t* mInput = nullptr;
  uint32_t mInputLength = 0;
  CacheSlot mSlots[2];
  int32_t mLastInflatedBlock = -1;

  char mPushback[MAX_PUSHBACK];
  int mPushbackCount = 0;
};

#endif
