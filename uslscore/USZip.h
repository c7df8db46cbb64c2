#ifndef USZIP_H
#define USZIP_H

#include "USLeanArray.h"
#include "USStream.h"

#include <cstdint>

// Raw deflate and inflate of whole streams and buffers; results are zlib codes.
class USZip {
 public:
  static constexpr int DEFAULT_WBITS = -15;
  static constexpr int MEMORY_LEVEL = 7;

  static int Deflate(USStream& source, USStream& destination, int level);
  static int Inflate(USStream& source, USStream& destination);
  static int DeflateBuffer(const void* data, uint32_t size, USLeanArray<uint8_t>& out, int level);
  static int InflateBuffer(const void* data, uint32_t size, USLeanArray<uint8_t>& out);
  static const char* GetErrorString(int code);
};

#endif
