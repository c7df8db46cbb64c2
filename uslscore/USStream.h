/*
 * An abstract byte stream: subclasses supply GetCaps and GetCursor and override the virtual reads,
 * writes and seeks they support, while the non-virtual helpers (peeking, printing, strings,
 * tokens, copying from another stream) sit on top of those calls. GetCaps reports which of the
 * CAN_ flags apply.
 */
#ifndef USSTREAM_H
#define USSTREAM_H

#include <cstdarg>
#include <cstdint>
#include <string>

// A cursor over bytes that may be readable, writable and seekable. Multi-byte
// values are little-endian.
class USStream {
 public:
  // The capability values are separate bits, so GetCaps can combine them, as in CAN_READ |
  // CAN_SEEK.
  static constexpr uint32_t CAN_READ = 0x01;
  static constexpr uint32_t CAN_WRITE = 0x02;
  static constexpr uint32_t CAN_SEEK = 0x04;

  static constexpr uint32_t UNKNOWN_SIZE = 0xFFFFFFFF;

  virtual void Flush() {}
  virtual uint32_t GetCaps() = 0;
  virtual uint32_t GetCursor() = 0;
  virtual uint32_t GetLength() { return UNKNOWN_SIZE; }
  // With the default length of UNKNOWN_SIZE, this is true only when the cursor itself equals
  // 0xFFFFFFFF, so unsized streams must override it to ever report an end.
  virtual bool IsAtEnd() { return GetLength() == GetCursor(); }
  virtual uint32_t ReadBytes(void* buffer, uint32_t size);
  virtual int32_t SetCursor(uint32_t offset);
  virtual ~USStream() = default;
  virtual uint32_t WriteBytes(const void* buffer, uint32_t size);

  int32_t Seek(int32_t offset, int origin);
  uint32_t PeekBytes(void* buffer, uint32_t size);
  uint32_t Print(const char* format, ...);
  uint32_t PrintV(const char* format, va_list args);
  bool ReadBool(bool value);
  uint32_t WriteBool(bool value);
  uint32_t ReadString(char* buffer, uint32_t size);
  uint32_t WriteString(const char* text);
  std::string ReadSizedString(uint32_t size);
  std::string ReadToken(const char* delimiters);
  uint32_t WriteStream(USStream& source);
  uint32_t WriteStreamBytes(USStream& source, uint32_t size);
};

#endif
