#include "USLexStream.h"

#include "zl_assert.h"

#include <cstdio>

uint32_t USLexStream::GetCaps() {
  return this->mStream ? CAN_READ | CAN_SEEK : 0;
}

uint32_t USLexStream::GetCursor() {
  ZL_ASSERT(this->mStream);
  return this->mStream->GetCursor();
}

uint32_t USLexStream::GetLength() {
  ZL_ASSERT(this->mStream);
  return this->mStream->GetLength();
}

uint32_t USLexStream::ReadBytes(void* buffer, uint32_t size) {
  ZL_ASSERT(this->mStream);
  uint32_t length = this->mStream->GetLength();
  if (length != 0xFFFFFFFF) {
    uint32_t cursor = this->mStream->GetCursor();
    uint32_t remaining = cursor < length ? length - cursor : 0;
    if (size > remaining) size = remaining;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = ReadByte();
  return size;
}

int32_t USLexStream::SetCursor(uint32_t offset) {
  ZL_ASSERT(this->mStream);
  // Stepping stops where the input does not move, so an offset past its end
  // or before its start cannot loop forever.
  for (;;) {
    uint32_t cursor = this->mStream->GetCursor();
    if (cursor == offset) break;
    if (cursor < offset) {
      ReadByte();
    } else {
      UnreadByte();
    }
    if (this->mStream->GetCursor() == cursor) break;
  }
  return 0;
}

uint8_t USLexStream::ReadByte() {
  ZL_ASSERT(this->mStream);
  uint8_t byte = 0;
  if (this->mStream->ReadBytes(&byte, 1) != 1) byte = 0;
  if (byte == '\n') ++this->mLine;
  return byte;
}

uint8_t USLexStream::UnreadByte() {
  ZL_ASSERT(this->mStream);
  // At the start there is nothing to step back over, and no line to uncount.
  if (this->mStream->Seek(-1, SEEK_CUR) != 0) return 0;
  uint8_t byte = 0;
  if (this->mStream->ReadBytes(&byte, 1) != 1) byte = 0;
  this->mStream->Seek(-1, SEEK_CUR);
  if (byte == '\n') --this->mLine;
  return byte;
}
