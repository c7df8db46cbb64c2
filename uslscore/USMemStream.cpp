/*
 * Keeps stream bytes either in a caller's guest buffer or in a table of equal-size allocated
 * chunks. While mGuestBuffer is set, reads and writes go straight to it, and once Reserve needs
 * more than it holds, the content moves into chunks. CopyChunks serves reads and writes alike in
 * chunk mode.
 */
#include "USMemStream.h"

#include "zl_assert.h"
#include "zl_util.h"

#include <algorithm>
#include <cstring>

USMemStream::~USMemStream() {
  FreeChunks();
}

void USMemStream::FreeChunks() {
  for (uint32_t i = 0; i < mTotalChunks; ++i) zl_free(mChunks[i]);
  zl_free(mChunks);
  mChunks = nullptr;
  mTotalChunks = 0;
}

void USMemStream::Clear() {
  // This only forgets the guest buffer; its memory is the caller's and is not freed here.
  FreeChunks();
  mGuestBuffer = nullptr;
  mGuestBufferSize = 0;
  mCursor = 0;
  mLength = 0;
}

void USMemStream::SetChunkSize(uint32_t chunkSize) {
  ZL_ASSERT_MSG(chunkSize, "chunkSize");
  // Chunk indices depend on the chunk size, so the existing content is dropped first.
  Clear();
  mChunkSize = chunkSize;
}

void USMemStream::SetGuestBuffer(void* buffer, uint32_t size) {
  if (size < mLength) {
    mGuestBuffer = nullptr;
    mGuestBufferSize = 0;
    return;
  }
  // ReadBytes copies from the cursor to the end into the start of the buffer, and leaves the
  // cursor at the end.
  ReadBytes(buffer, mLength);
  FreeChunks();
  mGuestBuffer = buffer;
  mGuestBufferSize = size;
}

// Copies between a flat buffer and the chunks, splitting at chunk borders.
void USMemStream::CopyChunks(uint8_t* bytes, uint32_t from, uint32_t size, bool toChunks) {
  uint32_t end = from + size;
  while (from < end) {
    uint32_t chunk = from / mChunkSize;
    uint32_t offset = from % mChunkSize;
    // Example with 2048-byte chunks: from 2000, size 100 copies 48 bytes to the end of chunk 0,
    // then 52 to the start of chunk 1.
    uint32_t count = std::min(mChunkSize - offset, end - from);
    if (toChunks) {
      std::memcpy(mChunks[chunk] + offset, bytes, count);
    } else {
      std::memcpy(bytes, mChunks[chunk] + offset, count);
    }
    bytes += count;
    from += count;
  }
}

void USMemStream::Reserve(uint32_t length) {
  if (length <= mLength || length <= mGuestBufferSize) return;

  // Guest mode ends before growing, so that later reads and writes use the chunks.
  void* guest = mGuestBuffer;
  mGuestBuffer = nullptr;
  mGuestBufferSize = 0;

  // One more than the quotient, so 2048 bytes in 2048-byte chunks takes 2 chunks; existing chunk
  // pointers are carried into the larger table and only the new slots get fresh chunks.
  uint32_t needed = length / mChunkSize + 1;
  if (needed > mTotalChunks) {
    auto** table = static_cast<uint8_t**>(zl_malloc(needed * sizeof(uint8_t*)));
    if (mTotalChunks) std::memcpy(table, mChunks, mTotalChunks * sizeof(uint8_t*));
    for (uint32_t i = mTotalChunks; i < needed; ++i) table[i] = static_cast<uint8_t*>(zl_malloc(mChunkSize));
    zl_free(mChunks);
    mChunks = table;
    mTotalChunks = needed;
  }
  // Outgrowing a guest buffer carries its content over into the chunks.
  if (guest) CopyChunks(static_cast<uint8_t*>(guest), 0, mLength, true);
}

uint32_t USMemStream::ReadBytes(void* buffer, uint32_t size) {
  if (mCursor >= mLength) return 0;
  size = std::min(size, mLength - mCursor);
  if (size == 0) return 0;
  if (mGuestBuffer) {
    std::memcpy(buffer, static_cast<uint8_t*>(mGuestBuffer) + mCursor, size);
  } else {
    ZL_ASSERT_MSG(mChunks, "this->mChunks");
    CopyChunks(static_cast<uint8_t*>(buffer), mCursor, size, false);
  }
  mCursor += size;
  return size;
}

int32_t USMemStream::SetCursor(uint32_t offset) {
  // Not clamped: past the length, reads return 0, and a write there leaves the gap bytes
  // unwritten.
  mCursor = offset;
  return 0;
}

uint32_t USMemStream::WriteBytes(const void* buffer, uint32_t size) {
  if (size == 0) return 0;
  // Reserve comes first, so that every chunk that cursor + size reaches exists before the copy.
  Reserve(mCursor + size);
  if (mGuestBuffer) {
    std::memcpy(static_cast<uint8_t*>(mGuestBuffer) + mCursor, buffer, size);
  } else {
    CopyChunks(static_cast<uint8_t*>(const_cast<void*>(buffer)), mCursor, size, true);
  }
  mCursor += size;
  mLength = std::max(mLength, mCursor);
  return size;
}
