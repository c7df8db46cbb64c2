#ifndef USDEFLATEWRITER_H
#define USDEFLATEWRITER_H

#include "USStreamWriter.h"

#include <zlib.h>

// Deflates what is written into another stream; Close finishes the deflate data.
class USDeflateWriter : public USStreamWriter {
 public:
  static constexpr int DEFAULT_LEVEL = 9;
  static constexpr int DEFAULT_WBITS = -15;

  USDeflateWriter() = default;
  USDeflateWriter(const USDeflateWriter&) = delete;
  USDeflateWriter& operator=(const USDeflateWriter&) = delete;
  ~USDeflateWriter() override;

  uint32_t GetCaps() override { return mStream ? CAN_WRITE : 0; }
  uint32_t GetCursor() override { return mCursor; }
  uint32_t GetLength() override { return mCursor; }
  bool IsAtEnd() override { return true; }
  uint32_t WriteBytes(const void* buffer, uint32_t size) override;

  void Close() override;
  bool Open(USStream& stream) override;

  void SetCompressionLevel(int level) { mCompressionLevel = level; }
  void SetWindowBits(int windowBits) { mWindowBits = windowBits; }

 private:
  uint32_t Deflate(const void* data, uint32_t size, int flush);

  USStream* mStream = nullptr;
  uint32_t mCursor = 0;
  z_stream mZStream = {};
  int mCompressionLevel = DEFAULT_LEVEL;
  int mWindowBits = DEFAULT_WBITS;
};

#endif
