/*
 * Adds formatting, number conversion, case changes, slicing, tokenising and hex or Base64 coding
 * to the string type. Formatting appends to the existing text. Base64 work routes the bytes
 * through the Base64 stream writer or reader, over a memory or byte stream.
 */
#include "USString.h"

#include "USBase64Reader.h"
#include "USBase64Writer.h"
#include "USByteStream.h"
#include "USMemStream.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Output that fits this many bytes, terminator included, is formatted without a heap allocation.
constexpr size_t kStackFormatSize = 1024;

}  // namespace

USString::USString(int value, int base) {
  // Bases 8 and 16 print the bits as unsigned, base 16 padded to eight upper-case digits, so -1
  // gives "FFFFFFFF"; every other base prints signed decimal.
  if (base == 8)
    Write("%o", static_cast<unsigned>(value));
  else if (base == 16)
    Write("%08X", static_cast<unsigned>(value));
  else
    Write("%i", value);
}

USString::USString(double value) {
  Write("%f", value);
}

void USString::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void USString::WriteV(const char* format, va_list args) {
  char stackBuffer[kStackFormatSize];
  va_list attempt;
  // vsnprintf consumes the list it is given, so each pass works on its own copy, leaving args for
  // the second pass.
  va_copy(attempt, args);
  int length = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, attempt);
  va_end(attempt);
  // A formatting error appends nothing.
  if (length < 0) return;
  // The length excludes the terminator, so a 1024-character result needs 1025 bytes and takes the
  // heap path.
  if (static_cast<size_t>(length) < sizeof(stackBuffer)) {
    append(stackBuffer);
    return;
  }
  std::vector<char> heapBuffer(static_cast<size_t>(length) + 1);
  va_copy(attempt, args);
  std::vsnprintf(heapBuffer.data(), heapBuffer.size(), format, attempt);
  va_end(attempt);
  append(heapBuffer.data());
}

int USString::ToInt() const {
  // Text with no leading number gives 0.
  return std::atoi(c_str());
}

float USString::ToFloat() const {
  return static_cast<float>(ToReal());
}

double USString::ToReal() const {
  return std::atof(c_str());
}

void USString::ToLower() {
  for (char& c : *this) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void USString::ToUpper() {
  for (char& c : *this) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void USString::ReplaceChar(char from, char to) {
  for (char& c : *this) {
    // Stops at the first embedded NUL, leaving any later bytes unchanged.
    if (!c) return;
    if (c == from) c = to;
  }
}

USString USString::Substring(uint32_t start, uint32_t end) const {
  // The end is exclusive and substr trims it to the size: "hello" with 1 and 3 gives "el", and 1
  // and 99 gives "ello".
  if (start >= size() || end <= start) return USString();
  return USString(substr(start, end - start));
}

USString USString::Tail(uint32_t start) const {
  if (start >= size()) return USString();
  return USString(substr(start));
}

USString USString::Head(uint32_t count) const {
  return USString(substr(0, count));
}

// Runs of delimiters count as one and leading or trailing ones are skipped, so "a,,b," with ","
// appends "a" and "b" and no empty tokens; out is appended to, not cleared.
void USString::Tokenize(std::vector<USString>& out, const USString& delimiters) const {
  size_type start = find_first_not_of(delimiters);
  while (start != npos) {
    size_type stop = find_first_of(delimiters, start);
    out.push_back(USString(substr(start, stop == npos ? npos : stop - start)));
    if (stop == npos) return;
    start = find_first_not_of(delimiters, stop);
  }
}

// Replaces the text with two upper-case digits per byte, high nibble first; 0xA5 becomes "A5".
void USString::HexEncode(const void* data, uint32_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  clear();
  reserve(2 * static_cast<size_t>(size) + 1);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (uint32_t i = 0; i < size; ++i) {
    push_back(kDigits[bytes[i] >> 4]);
    push_back(kDigits[bytes[i] & 0xF]);
  }
}

void USString::Base64Encode(const void* data, uint32_t size) {
  clear();
  if (!size) return;
  USMemStream encoded;
  USBase64Writer writer;
  writer.Open(encoded);
  writer.WriteBytes(data, size);
  // Close must come before reading the length, since the writer finishes pending output only then.
  writer.Close();
  resize(encoded.GetLength());
  // The encoded text is read back from the start into the resized string.
  encoded.SetCursor(0);
  encoded.ReadBytes(&(*this)[0], static_cast<uint32_t>(length()));
}

uint32_t USString::Base64Decode(void* buffer, uint32_t size) const {
  USByteStream text;
  // Only read from: the byte stream is never written through.
  text.SetBuffer(const_cast<char*>(data()), static_cast<uint32_t>(length()), static_cast<uint32_t>(length()));
  USBase64Reader reader;
  reader.Open(text);
  uint32_t decoded = reader.ReadBytes(buffer, size);
  reader.Close();
  return decoded;
}
