#ifndef USSTRING_H
#define USSTRING_H

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// The engine's string value: a byte string with formatting, conversion and
// encoding helpers.
class USString : public std::string {
 public:
  using std::string::string;
  USString() = default;
  USString(const std::string& text) : std::string(text) {}
  USString(int value, int base);
  explicit USString(double value);

#if defined(__GNUC__)
  __attribute__((format(printf, 2, 3)))
#endif
  void Write(const char* format, ...);
  void WriteV(const char* format, va_list args);

  int ToInt() const;
  float ToFloat() const;
  double ToReal() const;

  void ToLower();
  void ToUpper();
  void ReplaceChar(char from, char to);

  // Positions past the end are clamped, so a range outside the text gives the empty string.
  USString Substring(uint32_t start, uint32_t end) const;
  USString Tail(uint32_t start) const;
  USString Head(uint32_t count) const;

  void Tokenize(std::vector<USString>& out, const USString& delimiters) const;

  void HexEncode(const void* data, uint32_t size);
  void Base64Encode(const void* data, uint32_t size);
  // Decodes the text into at most size bytes of buffer; returns the bytes decoded.
  uint32_t Base64Decode(void* buffer, uint32_t size) const;
};

#endif
