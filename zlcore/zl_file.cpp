/*
 * Provides C-style stdio calls over heap-allocated ZLFILE objects, and forwards path operations to
 * the ZLFileSystem singleton. zl_init must run first: it sets up the heap and the file system,
 * then wraps the C runtime's stderr, stdin and stdout as zl_stderr, zl_stdin and zl_stdout.
 * zl_cleanup releases them. Each open call creates a new ZLFILE that the matching close or pclose
 * deletes. Most calls given a null file return a neutral value, such as 0, -1 or null, instead of
 * failing.
 */
#include "ZLFile.h"
#include "ZLFileSystem.h"
#include "zl_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

ZLFILE* zl_stderr = nullptr;
ZLFILE* zl_stdin = nullptr;
ZLFILE* zl_stdout = nullptr;

namespace {

// Wraps an existing C stream that is already open, without opening anything.
ZLFILE* AdoptStream(FILE* stream) {
  auto* file = new ZLFILE;
  file->SetFile(stream);
  return file;
}

// Detaches the C stream before the delete, so the runtime's stream is not attached when the object
// is destroyed. Nulling the pointer makes a second cleanup do nothing.
void ReleaseStream(ZLFILE*& file) {
  if (!file) return;
  file->SetFile(nullptr);
  delete file;
  file = nullptr;
}

// The opener returns 0 on success. On any other result the half-made object is deleted and the
// caller gets null.
template <typename Opener>
ZLFILE* OpenNew(Opener open) {
  auto* file = new ZLFILE;
  if (open(*file) == 0) return file;
  delete file;
  return nullptr;
}

bool IsStandardStream(ZLFILE* file) {
  return file == zl_stderr || file == zl_stdin || file == zl_stdout;
}

}  // namespace

extern "C" {

void zl_init(void) {
  zl_heap_init();
  ZLFileSystem::Get().Init();
  zl_stderr = AdoptStream(stderr);
  zl_stdin = AdoptStream(stdin);
  zl_stdout = AdoptStream(stdout);
}

void zl_cleanup(void) {
  ZLFileSystem::Get().Cleanup();
  ReleaseStream(zl_stderr);
  ReleaseStream(zl_stdin);
  ReleaseStream(zl_stdout);
}

ZLFILE* zl_fopen(const char* path, const char* mode) {
  return OpenNew([&](ZLFile& f) { return f.Open(path, mode); });
}

ZLFILE* zl_fopen_private(const char* path) {
  // O_EXCL makes the open fail if the path already exists, and mode 0600 gives access to the owner
  // only.
  int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return nullptr;
  FILE* stream = fdopen(descriptor, "wb");
  // If fdopen fails, the descriptor is closed here, because no stream owns it yet.
  if (!stream) {
    close(descriptor);
    return nullptr;
  }
  return AdoptStream(stream);
}

int zl_fopen_s(ZLFILE** file, const char* path, const char* mode) {
  // errno is cleared first, so a stale value is never reported. If the open fails without setting
  // errno, ENOENT is returned.
  errno = 0;
  *file = zl_fopen(path, mode);
  return *file ? 0 : (errno ? errno : ENOENT);
}

ZLFILE* zl_freopen(const char* path, const char* mode, ZLFILE* file) {
  if (!file) return nullptr;
  if (file->Reopen(path, mode) == 0) return file;
  // As with the C runtime, a failed reopen leaves nothing for the caller to close.
  if (!IsStandardStream(file)) delete file;
  return nullptr;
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
  // Without a buffer, the name goes into this static array, which every such call shares. A
  // caller's buffer must hold 17 bytes: 16 characters plus the terminator.
  static char sName[64];
  char* name = buffer ? buffer : sName;
  std::strcpy(name, "/tmp/rira_XXXXXX");
  // mkstemp fills in the X's and creates the file. The descriptor is closed, but the file stays on
  // disk under the returned name.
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
  va_list args;
  va_start(args, format);
  int result = zl_vfscanf(file, format, args);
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

int64_t zl_fentry_size(ZLFILE* file) {
  return file ? file->GetEntrySize() : -1;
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
  // Writes straight to the C runtime's stdout and skips zl_stdout.
  int result = std::vprintf(format, args);
  va_end(args);
  return result;
}

int zl_vprintf_file(ZLFILE* file, const char* format, va_list args) {
  // A null file falls back to the C runtime's stdout.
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
  return ZLFileSystem::Get().RemoveFile(path);
}

int zl_rename(const char* oldname, const char* newname) {
  return ZLFileSystem::Get().RenamePath(oldname, newname);
}

int zl_stat(const char* path, ZLStat* stat) {
  return stat ? ZLFileSystem::Get().Stat(path, *stat) : -1;
}

int zl_chdir(const char* path) {
  return ZLFileSystem::Get().ChangeDir(path);
}

char* zl_getcwd(char* buffer, size_t size) {
  std::string working = ZLFileSystem::Get().GetWorkingPath();
  // The path and its terminator must fit: a two-character path such as "/a" needs a size of at
  // least 3.
  if (!buffer || working.size() >= size) return nullptr;
  std::memcpy(buffer, working.c_str(), working.size() + 1);
  return buffer;
}

int zl_mkdir(const char* path) {
  return ZLFileSystem::Get().MakeDir(path);
}

int zl_rmdir(const char* path) {
  return ZLFileSystem::Get().RemoveDir(path);
}

int zl_affirm_path(const char* path) {
  return ZLFileSystem::Get().AffirmPath(path);
}

int zl_mount_virtual(const char* path, const char* archive) {
  return ZLFileSystem::Get().MountVirtual(path, archive, false);
}

}  // extern "C"
