#ifndef ZLFILE_H
#define ZLFILE_H

#include "zl_util.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

class ZLZipStream;

// A file handle of the platform layer: an ordinary C runtime file, or a
// read-only entry of an archive mounted in the virtual file system.
class ZLFile {
 public:
  ZLFile() = default;
  ~ZLFile();
  ZLFile(const ZLFile&) = delete;
  ZLFile& operator=(const ZLFile&) = delete;

  int Open(const char* path, const char* mode);
  int Reopen(const char* path, const char* mode);
  int Close();
  int OpenProcess(const char* command, const char* mode);
  int PClose();
  int OpenTemp();
  void SetFile(FILE* file);

  size_t Read(void* buffer, size_t size, size_t count);
  size_t Write(const void* buffer, size_t size, size_t count);
  int GetChar();
  char* GetString(char* buffer, int size);
  int UnGetChar(int character);
  int PutChar(int character);
  int PutString(const char* text);
  int VPrintF(const char* format, va_list args);
  int Seek(int64_t offset, int origin);
  long Tell();
  int IsEOF();
  int GetError();
  void ClearError();
  int Flush();
  int GetFileNum();
  void SetBuf(char* buffer);
  int SetVBuf(char* buffer, int mode, size_t size);

  bool IsArchiveEntry() const { return mIsArchiveEntry; }
  int64_t GetEntrySize() const;

 private:
  char* GetEntryString(char* buffer, int size);

  bool mIsArchiveEntry = false;
  FILE* mFile = nullptr;
  ZLZipStream* mStream = nullptr;
};

// The C interface's handle is the class itself.
struct ZLFILE : ZLFile {};

#endif
