/*
 * Declares a read, write and seek stream over a caller-supplied buffer, bounded by a separate
 * length and capacity.
 */
#ifndef USBYTESTREAM_H
#define USBYTESTREAM_H

#include "USStream.h"

// A stream over a buffer its caller owns; it never allocates or frees it.
class USByteStream : public USStream {
 public:
  // Reports no capabilities until a non-null buffer is set.
  uint32_t GetCaps() override { return mData ? CAN_READ | CAN_WRITE | CAN_SEEK : 0; }
  uint32_t GetCursor() override { return mCursor; }
  uint32_t GetLength() override { return mLength; }
  uint32_t ReadBytes(void* buffer, uint32_t size) override;
  int32_t SetCursor(uint32_t offset) override;
  uint32_t WriteBytes(const void* buffer, uint32_t size) override;

  void SetBuffer(void* buffer, uint32_t capacity, uint32_t length);
  // The new length is not checked against the capacity.
  void SetLength(uint32_t length) { mLength = length; }
  uint32_t GetCapacity() const { return mCapacity; }

 private:
  void* mData = nullptr;
  uint32_t mCursor = 0;
  uint32_t mLength = 0;
  uint32_t mCapacity = 0;
};

#endif
