/*
 * Wraps one open file as either a C runtime FILE on disk or a read stream over an archive entry;
 * mIsArchiveEntry says which one is live, and every method branches on it. Open chooses by whether
 * the absolute path lies under a mount, and read modes first pass through RedirectPath. On an
 * archive entry, writes, prints, flushes and buffer calls do nothing and report failure or zero,
 * while reads, seeks, and end or error checks go to the stream. Close releases whichever is held,
 * and the destructor calls it.
 */
#include "ZLFile.h"

#include "ZLFileSystem.h"
#include "ZLPathCase.h"
#include "ZLZipStream.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/types.h>

ZLFile::~ZLFile() {
  Close();
}

int ZLFile::Open(const char* path, const char* mode) {
  ZLFileSystem& fs = ZLFileSystem::Get();
  // This holds the redirected text so that path stays valid until the open below; mode must be
  // non-empty, since its first character is read.
  std::string redirected;
  if (mode[0] == 'r' && fs.RedirectPath(path, redirected)) path = redirected.c_str();

  std::string absolute = fs.GetAbsoluteFilePath(path);
  ZLVirtualPath* mount = fs.FindBestVirtualPath(absolute.c_str());
  if (!mount) {
    mFile = ZLOpenDiskFile(absolute.c_str(), mode);
    return mFile ? 0 : -1;
  }
  // An archive entry is read-only and never falls back to the disk.
  if (mode[0] != 'r') {
    errno = EROFS;
    return -1;
  }
  mStream = ZLZipStream::Open(*mount->GetArchive(), mount->GetLocalPath(absolute.c_str()));
  if (!mStream) {
    errno = ENOENT;
    return -1;
  }
  mIsArchiveEntry = true;
  return 0;
}

int ZLFile::Reopen(const char* path, const char* mode) {
  // An archive entry or an unopened object is closed and opened afresh through Open, with its
  // mount lookup.
  if (mIsArchiveEntry || !mFile) {
    Close();
    return Open(path, mode);
  }
  std::string redirected;
  if (mode[0] == 'r' && ZLFileSystem::Get().RedirectPath(path, redirected)) path = redirected.c_str();
  // Standard streams are reopened in place so the process's stdin, stdout and stderr follow the
  // new path; if freopen fails, mFile becomes null.
  if (mFile == stdin || mFile == stdout || mFile == stderr) {
    mFile = std::freopen(path, mode, mFile);
    return mFile ? 0 : -1;
  }
  // Close and open anew: a failed freopen would strand the C runtime's FILE record.
  std::fclose(mFile);
  // Here the path is opened as given, without the absolute-path and mount lookup that Open makes.
  mFile = ZLOpenDiskFile(path, mode);
  return mFile ? 0 : -1;
}

int ZLFile::Close() {
  if (mIsArchiveEntry) {
    // The stream belongs to this object and is freed here; mFile is not touched on this path.
    delete mStream;
    mStream = nullptr;
    mIsArchiveEntry = false;
    return 0;
  }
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
  // This returns -1 for an archive entry or when nothing is open; otherwise it returns the status
  // pclose gives.
  if (mIsArchiveEntry || !mFile) return -1;
  int status = pclose(mFile);
  mFile = nullptr;
  return status;
}

int ZLFile::OpenTemp() {
  mFile = std::tmpfile();
  return mFile ? 0 : -1;
}

void ZLFile::SetFile(FILE* file) {
  // The previous FILE is flushed but not closed, and the new one becomes the one Close will
  // fclose.
  if (mIsArchiveEntry) Close();
  if (mFile) std::fflush(mFile);
  mFile = file;
}

size_t ZLFile::Read(void* buffer, size_t size, size_t count) {
  if (!mIsArchiveEntry) return mFile ? std::fread(buffer, size, count, mFile) : 0;
  // A zero item size returns early, which also keeps the division below from dividing by zero.
  if (size == 0) return 0;
  // The stream counts bytes, so the total is turned back into whole items: for 3 items of 4 bytes
  // where the stream gives 10 bytes, 10 / 4 returns 2.
  return mStream->Read(buffer, size * count) / size;
}

size_t ZLFile::Write(const void* buffer, size_t size, size_t count) {
  if (mIsArchiveEntry || !mFile) return 0;
  return std::fwrite(buffer, size, count, mFile);
}

int ZLFile::GetChar() {
  if (!mIsArchiveEntry) return mFile ? std::fgetc(mFile) : EOF;
  unsigned char c;
  return mStream->Read(&c, 1) == 1 ? c : EOF;
}

char* ZLFile::GetString(char* buffer, int size) {
  if (mIsArchiveEntry) return GetEntryString(buffer, size);
  return mFile ? std::fgets(buffer, size, mFile) : nullptr;
}

// This acts like fgets for archive entries: it stores at most size - 1 characters, keeps a newline
// and stops after it, and always terminates the buffer. A zero byte ends the line without being
// stored. With size 4 and "abcdef" left, it stores "abc"; it returns null only when nothing was
// stored.
char* ZLFile::GetEntryString(char* buffer, int size) {
  if (size <= 1) return nullptr;
  int stored = 0;
  while (stored < size - 1) {
    int c = GetChar();
    if (c == EOF || c == 0) break;
    buffer[stored++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[stored] = 0;
  return stored ? buffer : nullptr;
}

int ZLFile::UnGetChar(int character) {
  // Pushing back the end marker is refused, as the C runtime does: it would read back as 0xFF.
  if (character == EOF) return EOF;
  if (!mIsArchiveEntry) return mFile ? std::ungetc(character, mFile) : EOF;
  // The stream takes the character narrowed to char; success returns the character, as ungetc
  // does.
  return mStream->UnGetChar(static_cast<char>(character)) == 0 ? character : EOF;
}

int ZLFile::PutChar(int character) {
  if (mIsArchiveEntry || !mFile) return EOF;
  return std::fputc(character, mFile);
}

int ZLFile::PutString(const char* text) {
  if (mIsArchiveEntry || !mFile) return EOF;
  return std::fputs(text, mFile);
}

int ZLFile::VPrintF(const char* format, va_list args) {
  if (mIsArchiveEntry || !mFile) return -1;
  return std::vfprintf(mFile, format, args);
}

int ZLFile::Seek(int64_t offset, int origin) {
  if (mIsArchiveEntry) return mStream->Seek(offset, origin);
  // fseeko takes an off_t, so offsets beyond the range of long reach the disk file.
  return mFile ? fseeko(mFile, static_cast<off_t>(offset), origin) : -1;
}

int64_t ZLFile::GetEntrySize() const {
  // -1 marks a disk file, for which no size is known here.
  return mIsArchiveEntry ? static_cast<int64_t>(mStream->GetLength()) : -1;
}

long ZLFile::Tell() {
  if (mIsArchiveEntry) return static_cast<long>(mStream->Tell());
  return mFile ? static_cast<long>(ftello(mFile)) : -1;
}

int ZLFile::IsEOF() {
  if (mIsArchiveEntry) return mStream->IsAtEnd() ? 1 : 0;
  return mFile ? std::feof(mFile) : 0;
}

int ZLFile::GetError() {
  // A corrupt deflate stream is reported rather than passed off as a short file.
  if (mIsArchiveEntry) return mStream->HasError() ? 1 : 0;
  return mFile ? std::ferror(mFile) : 0;
}

void ZLFile::ClearError() {
  if (!mIsArchiveEntry && mFile) std::clearerr(mFile);
}

int ZLFile::Flush() {
  if (mIsArchiveEntry || !mFile) return 0;
  return std::fflush(mFile);
}

int ZLFile::GetFileNum() {
  // An archive entry has no descriptor, so it gets -1.
  if (mIsArchiveEntry || !mFile) return -1;
  return fileno(mFile);
}

void ZLFile::SetBuf(char* buffer) {
  if (!mIsArchiveEntry && mFile) std::setbuf(mFile, buffer);
}

int ZLFile::SetVBuf(char* buffer, int mode, size_t size) {
  if (mIsArchiveEntry || !mFile) return 0;
  return std::setvbuf(mFile, buffer, mode, size);
}
