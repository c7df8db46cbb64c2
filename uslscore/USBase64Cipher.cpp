/*
 * Base64 for a single four-character group. The constructor fills byte-indexed lookup tables.
 * Encode packs up to three bytes into 24 bits and cuts them into 6-bit digits, and Decode reverses
 * that. IsGroupValid screens a group before the reader decodes it.
 */
#include "USBase64Cipher.h"

#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

USBase64Cipher::USBase64Cipher() {
  // The tables are zeroed first, so any byte outside the alphabet maps to value 0 and is not
  // counted as a digit.
  std::memset(mReverse, 0, sizeof(mReverse));
  std::memset(mIsDigit, 0, sizeof(mIsDigit));
  for (uint8_t i = 0; i < 64; ++i) {
    mReverse[static_cast<uint8_t>(kAlphabet[i])] = i;
    mIsDigit[static_cast<uint8_t>(kAlphabet[i])] = true;
  }
}

void USBase64Cipher::Encode(const uint8_t* bytes, uint32_t count, char* text) const {
  uint32_t value = bytes[0] << 16;
  if (count > 1) value |= bytes[1] << 8;
  if (count > 2) value |= bytes[2];
  for (uint32_t i = 0; i < 4; ++i) {
    // Digit i takes bits 18-6i, and the test i <= count keeps count+1 digits. For example, the
    // single byte 0x4D gives digits 19 and 16, which encode as "TQ==".
    text[i] = i <= count ? kAlphabet[(value >> (18 - 6 * i)) & 0x3F] : '=';
  }
}

uint32_t USBase64Cipher::Decode(const char* text, uint8_t* bytes) const {
  bytes[0] = bytes[1] = bytes[2] = 0;
  // A leading '=' means the group holds no bytes; this is how the reader's all-padding default
  // decodes.
  if (text[0] == '=') return 0;
  const uint8_t* digit = reinterpret_cast<const uint8_t*>(text);
  bytes[0] = static_cast<uint8_t>((mReverse[digit[0]] << 2) | (mReverse[digit[1]] >> 4));
  if (text[2] == '=') return 1;
  bytes[1] = static_cast<uint8_t>((mReverse[digit[1]] << 4) | (mReverse[digit[2]] >> 2));
  if (text[3] == '=') return 2;
  bytes[2] = static_cast<uint8_t>((mReverse[digit[2]] << 6) | mReverse[digit[3]]);
  return 3;
}

bool USBase64Cipher::IsGroupValid(const char* text, uint32_t count) const {
  const uint8_t* digit = reinterpret_cast<const uint8_t*>(text);
  uint32_t digits = 0;
  while (digits < count && mIsDigit[digit[digits]]) ++digits;
  for (uint32_t i = digits; i < count; ++i) {
    if (text[i] != '=') return false;
  }
  // One digit carries only 6 bits, less than a byte, so a group needs at least two digits: "TQ="
  // passes and "T===" fails.
  return digits >= 2;
}
