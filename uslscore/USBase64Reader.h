#ifndef USBASE64READER_H
#define USBASE64READER_H

#include "USBase64Cipher.h"
#include "USStreamReader.h"

// Decodes base64 text read from a seekable stream of contiguous four-character
// groups. Its length is never known: callers find the end by a short read.
class USBase64Reader : public USStreamReader {
 public:
  USBase64Reader() = default;
  USBase64Reader(const USBase64Reader&) = delete;
  USBase64Reader& operator=(const USBase64Reader&) = delete;
  ~USBase64Reader() override;

  uint32_t GetLength() override { return 0; }
  bool IsAtEnd() override { return false; }
  uint32_t ReadBytes(void* buffer, uint32_t size) override;
  int32_t SetCursor(uint32_t offset) override;

  void Close() override;
  bool Open(USStream& stream) override;

 private:
  void LoadGroup(int32_t group);

  USBase64Cipher mCipher;
  uint8_t mCache[3] = {};
  int32_t mCachedGroup = -1;
  uint32_t mCachedBytes = 0;
};

#endif
