#include "ZLFile.h"
#include "zl_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

struct ZLFILE : ZLFile {};

ZLFILE* zl_stderr = nullptr;
ZLFILE* zl_stdin = nullptr;
ZLFILE* zl_stdout = nullptr;

namespace {

ZLFILE* AdoptStream(FILE* stream) {
  auto* file = new ZLFILE;
  file->SetFile(stream);
  return file;
}

void ReleaseStream(ZLFILE*& file) {
  if (!file) return;
  file->SetFile(nullptr);
  delete file;
  file = nullptr;
}

template <typename Opener>
ZLFILE* OpenNew(Opener open) {
  auto* file = new ZLFILE;
  if (open(*file) == 0) return file;
  delete file;
  return nullptr;
}

}  // namespace

extern "C" {

void zl_init(void) {
  zl_stderr = AdoptStream(stderr);
  zl_stdin = AdoptStream(stdin);
  zl_stdout = AdoptStream(stdout);
}

void zl_cleanup(void) {
  ReleaseStream(zl_stderr);
  ReleaseStream(zl_stdin);
  ReleaseStream(zl_stdout);
}

ZLFILE* zl_fopen(const char* path, const char* mode) {
  return OpenNew([&](ZLFile& f) { return f.Open(path, mode); });
}

int zl_fopen_s(ZLFILE** file, const char* path, const char* mode) {
  errno = 0;
  *file = zl_fopen(path, mode);
  return *file ? 0 : (errno ? errno : ENOENT);
}

ZLFILE* zl_freopen(const char* path, const char* mode, ZLFILE* file) {
  if (!file) return nullptr;
  return file->Reopen(path, mode) == 0 ? file : nullptr;
}

int zl_fclose(ZLFILE* file) {
  if (!file) return 0;
  int result = file->Close();
  delete file;
  return result;
}

ZLFILE* zl_popen(const char* command, const char* mode) {
  return OpenNew([&](ZLFile& f) { return f.OpenProcess(command, mode); });
}

int zl_pclose(ZLFILE* file) {
  if (!file) return -1;
  int status = file->PClose();
  delete file;
  return status;
}

ZLFILE* zl_tmpfile(void) {
  return OpenNew([](ZLFile& f) { return f.OpenTemp(); });
}

char* zl_tmpnam(char* buffer) {
  static char sName[64];
  char* name = buffer ? buffer : sName;
  std::strcpy(name, "/tmp/rira_XXXXXX");
  int fd = mkstemp(name);
  if (fd == -1) return nullptr;
  close(fd);
  return name;
}

size_t zl_fread(void* buffer, size_t size, size_t count, ZLFILE* file) {
  return file ? file->Read(buffer, size, count) : 0;
}

size_t zl_fwrite(const void* buffer, size_t size, size_t count, ZLFILE* file) {
  return file ? file->Write(buffer, size, count) : 0;
}

int zl_fgetc(ZLFILE* file) {
  return file ? file->GetChar() : -1;
}

int zl_getc(ZLFILE* file) {
  return zl_fgetc(file);
}

char* zl_fgets(char* buffer, int size, ZLFILE* file) {
  return file ? file->GetString(buffer, size) : nullptr;
}

int zl_ungetc(int character, ZLFILE* file) {
  return file ? file->UnGetChar(character) : -1;
}

int zl_fputc(int character, ZLFILE* file) {
  return file ? file->PutChar(character) : -1;
}

int zl_putc(int character, ZLFILE* file) {
  return zl_fputc(character, file);
}

int zl_fputs(const char* text, ZLFILE* file) {
  return file ? file->PutString(text) : -1;
}

int zl_vfprintf(ZLFILE* file, const char* format, va_list args) {
  return file ? file->VPrintF(format, args) : -1;
}

int zl_fprintf(ZLFILE* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = zl_vfprintf(file, format, args);
  va_end(args);
  return result;
}

int zl_fscanf(ZLFILE* file, const char* format, ...) {
  if (!file) return EOF;
  va_list args;
  va_start(args, format);
  int result = file->VScanF(format, args);
  va_end(args);
  return result;
}

int zl_fseek(ZLFILE* file, long offset, int origin) {
  return file ? file->Seek(offset, origin) : -1;
}

int zl_fseek64(ZLFILE* file, int64_t offset, int origin) {
  return file ? file->Seek(offset, origin) : -1;
}

long zl_ftell(ZLFILE* file) {
  return file ? file->Tell() : -1;
}

void zl_rewind(ZLFILE* file) {
  if (file) file->Seek(0, SEEK_SET);
}

int zl_feof(ZLFILE* file) {
  return file ? file->IsEOF() : 0;
}

int zl_ferror(ZLFILE* file) {
  return file ? file->GetError() : 0;
}

void zl_clearerr(ZLFILE* file) {
  if (file) file->ClearError();
}

int zl_fflush(ZLFILE* file) {
  return file ? file->Flush() : 0;
}

int zl_fileno(ZLFILE* file) {
  return file ? file->GetFileNum() : -1;
}

void zl_setbuf(ZLFILE* file, char* buffer) {
  if (file) file->SetBuf(buffer);
}

int zl_setvbuf(ZLFILE* file, char* buffer, int mode, size_t size) {
  return file ? file->SetVBuf(buffer, mode, size) : 0;
}

int zl_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = std::vprintf(format, args);
  va_end(args);
  return result;
}

int zl_vprintf_file(ZLFILE* file, const char* format, va_list args) {
  return file ? file->VPrintF(format, args) : std::vprintf(format, args);
}

int zl_printf_file(ZLFILE* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = zl_vprintf_file(file, format, args);
  va_end(args);
  return result;
}

int zl_remove(const char* path) {
  return std::remove(path);
}

int zl_rename(const char* oldname, const char* newname) {
  return std::rename(oldname, newname);
}

}  // extern "C"
