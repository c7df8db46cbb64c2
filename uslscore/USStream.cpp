/*
 * Gives the byte stream base class its shared helpers: seeking, peeking, formatted printing,
 * booleans, length-prefixed and fixed-size strings, delimited tokens, and copying from another
 * stream. Each is built on ReadBytes, WriteBytes, SetCursor, GetCursor, GetLength and GetCaps,
 * which derived streams supply; the base versions here read and write nothing and refuse to move
 * the cursor. Capability bits from GetCaps gate most helpers before any bytes move.
 */
#include "USStream.h"

#include "USMemStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Block size for stream-to-stream copies, held on the stack.
const uint32_t kCopyBlock = 1024;

}  // namespace

// Defaults for streams without the capability: nothing is read, nothing is written, and the cursor
// is not set.
uint32_t USStream::ReadBytes(void*, uint32_t) {
  return 0;
}

int32_t USStream::SetCursor(uint32_t) {
  return -1;
}

uint32_t USStream::WriteBytes(const void*, uint32_t) {
  return 0;
}

int32_t USStream::Seek(int32_t offset, int origin) {
  if (!(GetCaps() & CAN_SEEK)) return -1;
  uint32_t cursor = GetCursor();
  uint32_t length = GetLength();
  uint32_t target = 0;
  switch (origin) {
    case SEEK_SET: target = static_cast<uint32_t>(offset); break;
    // Offsets are cast to unsigned and added with wrap-around, so a cursor of 10 with an offset of
    // -4 gives 6.
    case SEEK_CUR: target = cursor + static_cast<uint32_t>(offset); break;
    case SEEK_END:
      if (length == UNKNOWN_SIZE) return -1;
      target = length + static_cast<uint32_t>(offset);
      break;
    // Any other origin leaves the target at 0.
    default: break;
  }
  // Moving back or staying put is always passed on. Moving forward needs a known length and stops
  // at it, so a target equal to the length is allowed.
  if (target > cursor && (length == UNKNOWN_SIZE || target > length)) return -1;
  return SetCursor(target);
}

uint32_t USStream::PeekBytes(void* buffer, uint32_t size) {
  uint32_t caps = GetCaps();
  if (!(caps & (CAN_READ | CAN_SEEK))) return 0;
  uint32_t cursor = GetCursor();
  uint32_t read = ReadBytes(buffer, size);
  // Only a seekable stream gets its cursor back; otherwise the peeked bytes are consumed.
  if (caps & CAN_SEEK) Seek(static_cast<int32_t>(cursor), SEEK_SET);
  return read;
}

uint32_t USStream::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  uint32_t written = PrintV(format, args);
  va_end(args);
  return written;
}

uint32_t USStream::PrintV(const char* format, va_list args) {
  if (!(GetCaps() & CAN_WRITE)) return 0;
  char stackBuffer[1024];
  va_list copy;
  // vsnprintf consumes the list it is given, so each pass gets its own copy and args stays usable
  // for the second pass.
  va_copy(copy, args);
  int length = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, copy);
  va_end(copy);
  // A negative result from a format error, or empty output, writes nothing.
  if (length <= 0) return 0;
  // The returned length excludes the terminator, so a length below 1024 fits on the stack; a
  // 1500-character result goes to a 1501-byte heap buffer.
  if (static_cast<size_t>(length) < sizeof(stackBuffer)) return WriteBytes(stackBuffer, static_cast<uint32_t>(length));

  std::vector<char> heapBuffer(static_cast<size_t>(length) + 1);
  va_copy(copy, args);
  std::vsnprintf(heapBuffer.data(), heapBuffer.size(), format, copy);
  va_end(copy);
  return WriteBytes(heapBuffer.data(), static_cast<uint32_t>(length));
}

bool USStream::ReadBool(bool value) {
  uint8_t byte;
  // value is returned when no byte could be read.
  return ReadBytes(&byte, 1) == 1 ? byte != 0 : value;
}

uint32_t USStream::WriteBool(bool value) {
  uint8_t byte = value ? 1 : 0;
  return WriteBytes(&byte, 1);
}

uint32_t USStream::ReadString(char* buffer, uint32_t size) {
  uint8_t prefix[2];
  // The length is two bytes, little-endian; a short read of the prefix counts as length 0.
  uint32_t length = ReadBytes(prefix, 2) == 2 ? static_cast<uint32_t>(prefix[0] | (prefix[1] << 8)) : 0;
  // One byte is kept for the terminator. With prefix bytes 0x05 and 0x01 (length 261) and a size
  // of 100, 99 bytes are read and the seek skips the other 162.
  uint32_t wanted = std::min(length, size - 1);
  uint32_t read = ReadBytes(buffer, wanted);
  buffer[read] = 0;
  if (length > wanted && (GetCaps() & CAN_SEEK)) Seek(static_cast<int32_t>(length - wanted), SEEK_CUR);
  return read;
}

uint32_t USStream::WriteString(const char* text) {
  if (!(GetCaps() & CAN_WRITE)) return 0;
  // Capped so the length fits the two-byte prefix, so longer text is cut. The return counts the
  // text bytes only, not the prefix.
  uint32_t length = static_cast<uint32_t>(std::min<size_t>(std::strlen(text), 0xFFFF));
  uint8_t prefix[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  WriteBytes(prefix, 2);
  return WriteBytes(text, length);
}

std::string USStream::ReadSizedString(uint32_t size) {
  // An empty buffer has no storage to hand to the reader.
  if (size == 0) return std::string();
  std::vector<char> buffer(size);
  uint32_t read = ReadBytes(buffer.data(), size);
  const char* begin = buffer.data();
  // The field has a fixed size; the text ends at the first zero byte inside what was read.
  return std::string(begin, std::find(begin, begin + read, '\0'));
}

std::string USStream::ReadToken(const char* delimiters) {
  if (IsAtEnd()) return std::string();
  char guest[1024];
  USMemStream token;
  token.SetGuestBuffer(guest, sizeof(guest));

  bool started = false;
  for (;;) {
    char c = 0;
    // A failed read leaves c at 0, so the end of the stream ends the token the same way a zero
    // byte does.
    ReadBytes(&c, 1);
    bool delimiter = c != 0 && std::strchr(delimiters, c) != nullptr;
    // Leading delimiters are skipped. The first delimiter after the token is consumed and written
    // as its terminating zero.
    if (!started && delimiter) continue;
    started = true;
    if (delimiter) c = 0;
    token.WriteBytes(&c, 1);
    if (c == 0) break;
  }
  std::string text(token.GetLength(), '\0');
  token.Seek(0, SEEK_SET);
  token.ReadBytes(&text[0], token.GetLength());
  return text;
}

uint32_t USStream::WriteStream(USStream& source) {
  if (!(source.GetCaps() & CAN_READ) || !(GetCaps() & CAN_WRITE)) return 0;
  char block[kCopyBlock];
  uint32_t total = 0;
  for (;;) {
    uint32_t read = source.ReadBytes(block, kCopyBlock);
    uint32_t written = read ? WriteBytes(block, read) : 0;
    total += written;
    // Stops on a short read, taken as the end of the source, or on a short write; total counts the
    // bytes written.
    if (read < kCopyBlock || written < read) break;
  }
  return total;
}

uint32_t USStream::WriteStreamBytes(USStream& source, uint32_t size) {
  if (!(source.GetCaps() & CAN_READ) || !(GetCaps() & CAN_WRITE)) return 0;
  char block[kCopyBlock];
  uint32_t total = 0;
  while (size > 0) {
    uint32_t wanted = std::min(size, kCopyBlock);
    uint32_t read = source.ReadBytes(block, wanted);
    total += read ? WriteBytes(block, read) : 0;
    // size drops by the bytes read, not the bytes written, so a short write does not end the loop;
    // the returned total counts the bytes written.
    size -= read;
    if (read < wanted) break;
  }
  return total;
}
