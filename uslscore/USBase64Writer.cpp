/*
 * Bytes gather in mGroup at position mCursor % 3, and each full group goes out as four characters.
 * Close writes the pending partial group with padding.
 */
#include "USBase64Writer.h"

#include <algorithm>

USBase64Writer::~USBase64Writer() {
  Close();
}

bool USBase64Writer::Open(USStream& stream) {
  // Any group still pending from an earlier Open is flushed to that earlier stream.
  Close();
  mStream = &stream;
  mCursor = 0;
  return true;
}

void USBase64Writer::Close() {
  if (!mStream) return;
  // Example: after 5 bytes have been written, 2 remain, and they are encoded as three digits
  // followed by one '='.
  uint32_t pending = mCursor % 3;
  if (pending) {
    char text[4];
    mCipher.Encode(mGroup, pending, text);
    mStream->WriteBytes(text, 4);
  }
  mCursor = 0;
  mStream = nullptr;
}

uint32_t USBase64Writer::WriteBytes(const void* buffer, uint32_t size) {
  if (size == 0 || !mStream) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t counted = 0;
  while (counted < size) {
    uint32_t position = mCursor % 3;
    uint32_t count = std::min(3 - position, size - counted);
    std::copy(bytes + counted, bytes + counted + count, mGroup + position);
    if (position + count == 3) {
      char text[4];
      mCipher.Encode(mGroup, 3, text);
      // A short write stops the loop before the cursor and count advance, so the returned count
      // tells the caller those bytes were not accepted.
      if (mStream->WriteBytes(text, 4) < 4) break;
    }
    mCursor += count;
    counted += count;
  }
  return counted;
}
