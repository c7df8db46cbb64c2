/*
 * Declares the chunked memory stream, which can read, write and seek.
 */
#ifndef USMEMSTREAM_H
#define USMEMSTREAM_H

#include "USStream.h"

// A growable stream over fixed-size chunks, or over a caller's buffer while it suffices.
class USMemStream : public USStream {
 public:
  // Bytes per chunk; SetChunkSize changes it and empties the stream.
  static constexpr uint32_t DEFAULT_CHUNK_SIZE = 2048;

  USMemStream() = default;
  USMemStream(const USMemStream&) = delete;
  USMemStream& operator=(const USMemStream&) = delete;
  ~USMemStream() override;

  uint32_t GetCaps() override { return CAN_READ | CAN_WRITE | CAN_SEEK; }
  uint32_t GetCursor() override { return mCursor; }
  uint32_t GetLength() override { return mLength; }
  uint32_t ReadBytes(void* buffer, uint32_t size) override;
  int32_t SetCursor(uint32_t offset) override;
  uint32_t WriteBytes(const void* buffer, uint32_t size) override;

  void Clear();
  void Reserve(uint32_t length);
  void SetChunkSize(uint32_t chunkSize);
  void SetGuestBuffer(void* buffer, uint32_t size);

 private:
  void FreeChunks();
  void CopyChunks(uint8_t* bytes, uint32_t from, uint32_t size, bool toChunks);

  // Not freed by the stream; while non-null it holds all the content.
  void* mGuestBuffer = nullptr;
  uint32_t mGuestBufferSize = 0;
  uint32_t mChunkSize = DEFAULT_CHUNK_SIZE;
  uint32_t mTotalChunks = 0;
  // mTotalChunks pointers, each to mChunkSize bytes.
  uint8_t** mChunks = nullptr;
  // May exceed mLength; WriteBytes raises mLength to it.
  uint32_t mCursor = 0;
  uint32_t mLength = 0;
};

#endif
