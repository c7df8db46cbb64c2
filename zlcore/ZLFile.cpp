#include "ZLFile.h"

#include <cstdlib>
#include <unistd.h>

ZLFile::~ZLFile() {
  Close();
}

int ZLFile::Open(const char* path, const char* mode) {
  mFile = std::fopen(path, mode);
  return mFile ? 0 : -1;
}

int ZLFile::Reopen(const char* path, const char* mode) {
  mFile = std::freopen(path, mode, mFile);
  return mFile ? 0 : -1;
}

int ZLFile::Close() {
  if (!mFile) return 0;
  int result = std::fclose(mFile);
  mFile = nullptr;
  return result;
}

int ZLFile::OpenProcess(const char* command, const char* mode) {
  mFile = popen(command, mode);
  return mFile ? 0 : -1;
}

int ZLFile::PClose() {
  if (!mFile) return -1;
  int status = pclose(mFile);
  mFile = nullptr;
  return status;
}

int ZLFile::OpenTemp() {
  mFile = std::tmpfile();
  return mFile ? 0 : -1;
}

void ZLFile::SetFile(FILE* file) {
  if (mFile) std::fflush(mFile);
  mFile = file;
}

size_t ZLFile::Read(void* buffer, size_t size, size_t count) {
  return std::fread(buffer, size, count, mFile);
}

size_t ZLFile::Write(const void* buffer, size_t size, size_t count) {
  return std::fwrite(buffer, size, count, mFile);
}

int ZLFile::GetChar() {
  return std::fgetc(mFile);
}

char* ZLFile::GetString(char* buffer, int size) {
  return std::fgets(buffer, size, mFile);
}

int ZLFile::UnGetChar(int character) {
  return std::ungetc(character, mFile);
}

int ZLFile::PutChar(int character) {
  return std::fputc(character, mFile);
}

int ZLFile::PutString(const char* text) {
  return std::fputs(text, mFile);
}

int ZLFile::VPrintF(const char* format, va_list args) {
  return std::vfprintf(mFile, format, args);
}

int ZLFile::VScanF(const char* format, va_list args) {
  return std::vfscanf(mFile, format, args);
}

int ZLFile::Seek(long long offset, int origin) {
  return fseeko(mFile, static_cast<off_t>(offset), origin);
}

long ZLFile::Tell() {
  return std::ftell(mFile);
}

int ZLFile::IsEOF() {
  return std::feof(mFile);
}

int ZLFile::GetError() {
  return std::ferror(mFile);
}

void ZLFile::ClearError() {
  std::clearerr(mFile);
}

int ZLFile::Flush() {
  return std::fflush(mFile);
}

int ZLFile::GetFileNum() {
  return fileno(mFile);
}

void ZLFile::SetBuf(char* buffer) {
  std::setbuf(mFile, buffer);
}

int ZLFile::SetVBuf(char* buffer, int mode, size_t size) {
  return std::setvbuf(mFile, buffer, mode, size);
}
