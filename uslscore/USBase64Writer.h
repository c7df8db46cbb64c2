#ifndef USBASE64WRITER_H
#define USBASE64WRITER_H

#include "USBase64Cipher.h"
#include "USStreamWriter.h"

// Encodes what is written as base64 text without line breaks; Close writes the padded last group.
class USBase64Writer : public USStreamWriter {
 public:
  USBase64Writer() = default;
  USBase64Writer(const USBase64Writer&) = delete;
  USBase64Writer& operator=(const USBase64Writer&) = delete;
  ~USBase64Writer() override;

  uint32_t GetCaps() override { return mStream ? CAN_WRITE : 0; }
  uint32_t GetCursor() override { return mCursor; }
  uint32_t GetLength() override { return mCursor; }
  bool IsAtEnd() override { return true; }
  uint32_t WriteBytes(const void* buffer, uint32_t size) override;

  void Close() override;
  bool Open(USStream& stream) override;

 private:
  USStream* mStream = nullptr;
  uint32_t mCursor = 0;
  USBase64Cipher mCipher;
  uint8_t mGroup[3] = {};
};

#endif
