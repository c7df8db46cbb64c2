/*
 * Declares a stream that owns one handle from the virtual file system and reports its
 * capabilities, cursor and length through the USStream interface.
 */
#ifndef USFILESTREAM_H
#define USFILESTREAM_H

#include "USStream.h"
#include "zl_util.h"

// A stream over a file of the virtual file system.
class USFileStream : public USStream {
 public:
  // Open modes; Open maps each to a C file mode, and only READ and WRITE narrow the capabilities.
  enum : uint32_t {
    READ = 0,
    READ_WRITE,
    READ_WRITE_AFFIRM,
    READ_WRITE_NEW,
    WRITE,
  };

  USFileStream() = default;
  // Copies are removed because each destructor closes the handle, so two owners would close it
  // twice.
  USFileStream(const USFileStream&) = delete;
  USFileStream& operator=(const USFileStream&) = delete;
  ~USFileStream() override;

  void Flush() override;
  // A closed stream reports no capabilities, whatever mCaps last held.
  uint32_t GetCaps() override { return mFile ? mCaps : 0; }
  uint32_t GetCursor() override;
  uint32_t GetLength() override { return mLength; }
  uint32_t ReadBytes(void* buffer, uint32_t size) override;
  int32_t SetCursor(uint32_t offset) override;
  uint32_t WriteBytes(const void* buffer, uint32_t size) override;

  bool Open(const char* name, uint32_t mode);
  bool OpenRead(const char* name) { return Open(name, READ); }
  bool OpenWrite(const char* name) { return Open(name, READ_WRITE_NEW); }
  void Close();

 private:
  ZLFILE* mFile = nullptr;
  uint32_t mLength = 0;
  uint32_t mCaps = 0;
};

#endif
