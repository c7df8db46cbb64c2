#ifndef PROJECTFILEREADER_H
#define PROJECTFILEREADER_H

// Little-endian reads of a project file through the kit's file layer, each
// checked against a limit: the end of the chunk being read, or of the file.
// A read that would cross the limit is refused with SK_ERR_FILE_BAD and reads
// nothing, so no count, length or offset in a file can make a reader leave
// its chunk.

#include "SKFile.h"
#include "SKTypes.h"

#include <cstdint>

class SimpleMemPool;

class ProjectFileReader {
 public:
  ProjectFileReader(SKFile* file, uint32_t limit) : mFile(file), mLimit(limit) {}

  SKResult ReadU32(uint32_t* value);
  SKResult ReadS32(int32_t* value);
  SKResult ReadU16(uint16_t* value);
  SKResult ReadF32(float* value);
  SKResult ReadBytes(void* buffer, uint32_t size);
  SKResult Skip(uint32_t size);
  SKResult Seek(uint32_t position);

  // A u32 length (the terminating NUL included) and that many bytes, into a
  // NUL-terminated text from the pool (kind 1) or kit memory. Lengths above
  // maxLength are refused with SK_ERR_FILE_BAD.
  SKResult ReadCountedString(SimpleMemPool* pool, char** text, uint32_t maxLength = kMaxString);
  // Passes over a counted string of at most maxLength bytes.
  SKResult SkipCountedString(uint32_t maxLength = kMaxString);
  // Refuses a count of records that cannot fit in what is left of the limit
  // when each takes at least minBytes.
  SKResult CheckCount(uint32_t count, uint32_t minBytes) const;

  uint32_t Tell() const { return mFile->Tell(); }
  uint32_t Limit() const { return mLimit; }
  uint32_t Remaining() const { return mLimit > Tell() ? mLimit - Tell() : 0; }
  // Narrows the limit (never widens it past the current one); returns the old one.
  uint32_t PushLimit(uint32_t limit);
  void PopLimit(uint32_t limit) { mLimit = limit; }
  SKFile* File() const { return mFile; }

  static constexpr uint32_t kMaxString = 0x10000;

 private:
  SKFile* mFile;
  uint32_t mLimit;
};

// Frees a text from ReadCountedString.
void FreeProjectString(SimpleMemPool* pool, char* text);

#endif
