/*
 * Cursor-based copying against a caller's buffer. Reads stop at the length, and writes stop at the
 * capacity and push the length up to the cursor.
 */
#include "USByteStream.h"

#include <algorithm>
#include <cstring>

void USByteStream::SetBuffer(void* buffer, uint32_t capacity, uint32_t length) {
  mData = buffer;
  mCapacity = capacity;
  mLength = length;
  mCursor = 0;
}

// Empty transfers stop before memcpy: an empty buffer may be null.
uint32_t USByteStream::ReadBytes(void* buffer, uint32_t size) {
  if (size == 0 || mCursor >= mLength) return 0;
  // For example, with length 10 and cursor 7, a request for 5 bytes reads 3.
  size = std::min(size, mLength - mCursor);
  std::memcpy(buffer, static_cast<const uint8_t*>(mData) + mCursor, size);
  mCursor += size;
  return size;
}

int32_t USByteStream::SetCursor(uint32_t offset) {
  // Any offset is accepted; an out-of-range offset just makes reads and writes return 0.
  mCursor = offset;
  return 0;
}

uint32_t USByteStream::WriteBytes(const void* buffer, uint32_t size) {
  if (size == 0 || mCursor >= mCapacity) return 0;
  size = std::min(size, mCapacity - mCursor);
  std::memcpy(static_cast<uint8_t*>(mData) + mCursor, buffer, size);
  mCursor += size;
  mLength = std::max(mLength, mCursor);
  return size;
}
