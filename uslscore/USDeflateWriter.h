/*
 * Declares a stream that deflates what is written to it into another stream, using level 9 and raw
 * deflate (negative window bits) by default. Open passes the current level and window bits to
 * deflateInit2, so the setters take effect at the next Open.
 */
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

  uint32_t WriteBytes(const void* buffer, uint32_t size) override;

  void Close() override;
  bool Open(USStream& stream) override;

  void SetCompressionLevel(int level) { mCompressionLevel = level; }
  void SetWindowBits(int windowBits) { mWindowBits = windowBits; }

 private:
  // Returns how many of the size input bytes deflate consumed.
  uint32_t Deflate(const void* data, uint32_t size, int flush);

  z_stream mZStream = {};
  int mCompressionLevel = DEFAULT_LEVEL;
  int mWindowBits = DEFAULT_WBITS;
};

#endif
