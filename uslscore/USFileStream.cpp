/*
 * Opens a file of the virtual file system, turning one of five modes into a C file mode and a
 * capability set, and records its length. Open first closes any earlier file; WriteBytes keeps the
 * length in step as writes pass the old end.
 */
#include "USFileStream.h"

#include "USFileUtil.h"
#include "ZLFileSystem.h"

#include <algorithm>
#include <string>

namespace {

bool AffirmDirectoryOf(const char* name) {
  return USFileUtil::AffirmPath(USFileUtil::TruncateFilename(USFileUtil::GetAbsoluteFilePath(name).c_str()).c_str());
}

}  // namespace

USFileStream::~USFileStream() {
  Close();
}

void USFileStream::Close() {
  if (mFile) zl_fclose(mFile);
  mFile = nullptr;
  mLength = 0;
}

bool USFileStream::Open(const char* name, uint32_t mode) {
  Close();
  if (!name || !*name) return false;

  const char* fileMode = nullptr;
  uint32_t caps = CAN_READ | CAN_WRITE | CAN_SEEK;
  switch (mode) {
    case READ:
      fileMode = "rb";
      caps = CAN_READ | CAN_SEEK;
      break;
    case READ_WRITE: fileMode = "rb+"; break;
    case READ_WRITE_AFFIRM:
      // An existing file keeps its contents under "rb+"; only a missing one is created with "wb+",
      // after its directory is affirmed.
      fileMode = USFileUtil::CheckFileExists(name) ? "rb+" : "wb+";
      if (fileMode[0] == 'w' && !AffirmDirectoryOf(name)) return false;
      break;
    case READ_WRITE_NEW:
      fileMode = "wb+";
      if (!AffirmDirectoryOf(name)) return false;
      break;
    case WRITE:
      // WRITE also uses "rb+", so the file must already exist.
      fileMode = "rb+";
      caps = CAN_WRITE | CAN_SEEK;
      break;
    default: return false;
  }

  mFile = zl_fopen(name, fileMode);
  if (!mFile) return false;
  mCaps = caps;

  // Taken after the open: a "wb+" open has just emptied the file.
  std::string redirected;
  if (fileMode[0] == 'r' && ZLFileSystem::Get().RedirectPath(name, redirected)) name = redirected.c_str();
  ZLStat stat;
  mLength = USFileUtil::GetFileStat(name, stat) ? stat.mSize : 0;
  return true;
}

void USFileStream::Flush() {
  zl_fflush(mFile);
}

uint32_t USFileStream::GetCursor() {
  return static_cast<uint32_t>(zl_ftell(mFile));
}

uint32_t USFileStream::ReadBytes(void* buffer, uint32_t size) {
  return static_cast<uint32_t>(zl_fread(buffer, 1, size, mFile));
}

int32_t USFileStream::SetCursor(uint32_t offset) {
  return zl_fseek64(mFile, offset, SEEK_SET);
}

uint32_t USFileStream::WriteBytes(const void* buffer, uint32_t size) {
  uint32_t written = static_cast<uint32_t>(zl_fwrite(buffer, 1, size, mFile));
  // The length only grows: with a length of 10 and the cursor at 8, writing 5 bytes gives a length
  // of 13, while writing 1 byte leaves it at 10.
  if (mFile) mLength = std::max(mLength, GetCursor());
  return written;
}
