/*
 * Decoded byte n lives in group n / 3, whose four characters start at mBase + 4 * group in the
 * stream. One group at a time is decoded into mCache. An invalid group sets mFailed for the caller
 * to check, and the stream is only pointed to, never closed.
 */
#include "USBase64Reader.h"

#include <algorithm>
#include <cstdio>

USBase64Reader::~USBase64Reader() {
  Close();
}

bool USBase64Reader::Open(USStream& stream) {
  Close();
  mStream = &stream;
  mBase = stream.GetCursor();
  mFailed = false;
  return true;
}

void USBase64Reader::Close() {
  mStream = nullptr;
  mBase = 0;
  mCursor = 0;
  // The value -1 marks that no group is cached, so the next read loads a group even when it is
  // group 0.
  mCachedGroup = -1;
  mCachedBytes = 0;
}

// The cursor is not bounded because the length is unknown; a cursor past the text simply reads
// nothing.
int32_t USBase64Reader::SetCursor(uint32_t offset) {
  mCursor = offset;
  return 0;
}

void USBase64Reader::LoadGroup(int32_t group) {
  mCachedGroup = group;
  // The buffer starts as padding, so a short or failed read decodes to fewer bytes or none.
  // Reading zero characters marks the end of the text, not a failure.
  char text[4] = {'=', '=', '=', '='};
  // A group beyond the text decodes to nothing rather than to whatever lies at the old cursor.
  if (mStream->Seek(static_cast<int32_t>(mBase + 4 * static_cast<uint32_t>(group)), SEEK_SET) == 0) {
    uint32_t read = mStream->ReadBytes(text, 4);
    if (read && !mCipher.IsGroupValid(text, read)) mFailed = true;
  }
  mCachedBytes = mCipher.Decode(text, mCache);
}

uint32_t USBase64Reader::ReadBytes(void* buffer, uint32_t size) {
  if (!mStream) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t copied = 0;
  while (copied < size) {
    int32_t group = static_cast<int32_t>(mCursor / 3);
    if (group != mCachedGroup) LoadGroup(group);
    uint32_t position = mCursor % 3;
    // Example: with full groups, cursor 4 and size 5 take 2 bytes from group 1, then 3 from group
    // 2. A group with fewer than three bytes is the last one, so the loop stops there, including
    // when count is 0.
    uint32_t count = position < mCachedBytes ? std::min({3 - position, size - copied, mCachedBytes - position}) : 0;
    std::copy(mCache + position, mCache + position + count, out + copied);
    copied += count;
    mCursor += count;
    if (mCachedBytes < 3) break;
  }
  return copied;
}
