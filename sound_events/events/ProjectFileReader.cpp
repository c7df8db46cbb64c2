/*
 * Reads little-endian integers, floats, raw bytes and counted strings from a project file through
 * the kit's SKFile. Every read and skip is first compared against Remaining(), the distance from
 * the file position to the current limit. Counted strings are allocated either from a
 * SimpleMemPool or from kit memory, and FreeProjectString must be given the same pool to release
 * them. PushLimit narrows the limit for a chunk and returns the old limit, which the caller passes
 * back to PopLimit.
 */
#include "ProjectFileReader.h"

#include "SKMemory.h"
#include "SimpleMemPool.h"

#include <cstring>

SKResult ProjectFileReader::ReadBytes(void* buffer, uint32_t size) {
  // The size is refused before any read, so the file position does not move.
  if (size > Remaining()) return SK_ERR_FILE_BAD;
  uint32_t got = 0;
  SKResult result = mFile->Read(buffer, size, &got);
  // End of file and a short read are both reported as a bad file, not as SK_ERR_FILE_EOF.
  if (result == SK_ERR_FILE_EOF || (result == SK_OK && got != size)) return SK_ERR_FILE_BAD;
  return result;
}

SKResult ProjectFileReader::ReadU32(uint32_t* value) {
  unsigned char bytes[4];
  SKResult result = ReadBytes(bytes, 4);
  if (result != SK_OK) return result;
  *value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return SK_OK;
}

SKResult ProjectFileReader::ReadS32(int32_t* value) {
  uint32_t bits;
  SKResult result = ReadU32(&bits);
  if (result == SK_OK) *value = static_cast<int32_t>(bits);
  return result;
}

SKResult ProjectFileReader::ReadU16(uint16_t* value) {
  unsigned char bytes[2];
  SKResult result = ReadBytes(bytes, 2);
  if (result == SK_OK) *value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return result;
}

SKResult ProjectFileReader::ReadF32(float* value) {
  uint32_t bits;
  SKResult result = ReadU32(&bits);
  // The float takes the integer's bit pattern unchanged.
  if (result == SK_OK) std::memcpy(value, &bits, 4);
  return result;
}

SKResult ProjectFileReader::Skip(uint32_t size) {
  if (size > Remaining()) return SK_ERR_FILE_BAD;
  return mFile->Skip(size) == SK_OK ? SK_OK : SK_ERR_FILE_BAD;
}

SKResult ProjectFileReader::Seek(uint32_t position) {
  // A seek may land exactly on the limit (leaving nothing to read), but never past it.
  if (position > mLimit) return SK_ERR_FILE_BAD;
  return mFile->Seek(position) == SK_OK ? SK_OK : SK_ERR_FILE_BAD;
}

SKResult ProjectFileReader::ReadCountedString(SimpleMemPool* pool, char** text, uint32_t maxLength) {
  *text = nullptr;
  uint32_t length;
  SKResult result = ReadU32(&length);
  if (result != SK_OK) return result;
  // The length is checked against what is left before allocating, so a huge count cannot force a
  // large allocation.
  if (length > maxLength || length > Remaining()) return SK_ERR_FILE_BAD;
  // The length counts the NUL, so the text takes exactly its bytes; a text
  // without its NUL loses its last character rather than run past its end.
  uint32_t bytes = length ? length : 1;
  char* copy = static_cast<char*>(pool ? pool->AllocArray(1, static_cast<int>(bytes), SimpleMemPool::KIND_BYTES)
                                       : SKAlloc(bytes));
  if (!copy) return SK_ERR_MEMORY;
  result = ReadBytes(copy, length);
  if (result != SK_OK) {
    FreeProjectString(pool, copy);
    return result;
  }
  // Example: length 4 holding "abc\0" gives copy[3] = NUL. Length 0 allocates one byte, reads
  // nothing and yields an empty text.
  copy[bytes - 1] = '\0';
  *text = copy;
  return SK_OK;
}

SKResult ProjectFileReader::SkipCountedString(uint32_t maxLength) {
  uint32_t length;
  SKResult result = ReadU32(&length);
  if (result != SK_OK) return result;
  if (length > maxLength) return SK_ERR_FILE_BAD;
  return Skip(length);
}

SKResult ProjectFileReader::CheckCount(uint32_t count, uint32_t minBytes) const {
  // The product is taken in 64 bits so it cannot wrap. For example, 0x40000000 records of 8 bytes
  // would wrap to 0 in 32 bits.
  return static_cast<uint64_t>(count) * minBytes > Remaining() ? SK_ERR_FILE_BAD : SK_OK;
}

uint32_t ProjectFileReader::PushLimit(uint32_t limit) {
  uint32_t old = mLimit;
  // A larger limit is ignored. The old limit is always returned for PopLimit.
  if (limit < mLimit) mLimit = limit;
  return old;
}

void FreeProjectString(SimpleMemPool* pool, char* text) {
  if (pool)
    pool->Free(text);
  else
    SKFree(text);
}
