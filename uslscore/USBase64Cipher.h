#ifndef USBASE64CIPHER_H
#define USBASE64CIPHER_H

#include <cstdint>

// Base64 groups with the standard alphabet; characters outside it decode as zero bits.
class USBase64Cipher {
 public:
  USBase64Cipher();

  // Encodes 1 to 3 bytes into four characters, padded with "=".
  void Encode(const uint8_t* bytes, uint32_t count, char* text) const;
  // Decodes four characters; returns the number of bytes they stand for.
  uint32_t Decode(const char* text, uint8_t* bytes) const;
  // Whether count (1 to 4) characters form a group that stands for bytes: at
  // least two digits, and only "=" padding after them.
  bool IsGroupValid(const char* text, uint32_t count) const;

 private:
  uint8_t mReverse[256];
  bool mIsDigit[256];
};

#endif
