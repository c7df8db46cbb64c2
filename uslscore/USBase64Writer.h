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

  uint32_t WriteBytes(const void* buffer, uint32_t size) override;

  void Close() override;
  bool Open(USStream& stream) override;

 private:
  USBase64Cipher mCipher;
  uint8_t mGroup[3] = {};
};

#endif
