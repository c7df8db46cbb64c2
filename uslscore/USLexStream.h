#ifndef USLEXSTREAM_H
#define USLEXSTREAM_H

#include "USStream.h"

#include <cstdint>

// The parser's view of its input: a stream over another stream that counts
// lines as the cursor moves, backwards as well as forwards.
class USLexStream : public USStream {
 public:
  void SetStream(USStream* stream) { this->mStream = stream; }
  uint32_t GetLine() const { return this->mLine; }

  uint32_t GetCaps() override;
  uint32_t GetCursor() override;
  uint32_t GetLength() override;
  uint32_t ReadBytes(void* buffer, uint32_t size) override;
  int32_t SetCursor(uint32_t offset) override;

  uint8_t ReadByte();
  uint8_t UnreadByte();

 private:
  USStream* mStream = nullptr;
  uint32_t mLine = 1;
};

#endif
