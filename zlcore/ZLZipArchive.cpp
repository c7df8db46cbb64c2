/*
 * Reads a zip central directory, or a packed variant with its own signatures and scrambled names,
 * into a tree of folders and file entries. OpenArchive finds the end record, ReadEntries reads
 * each central record, and AddEntry splits its name and creates the folders through AffirmSubDir.
 * mDirs owns every folder, keyed by parent and lower-case name, while mChildDirs and mChildFiles
 * only link the tree; each folder frees its own files. LookupDir and LookupFile then walk the tree
 * ignoring ASCII case.
 */
#include "ZLZipArchive.h"

#include "ZLPathCase.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

namespace {

const long kEndSearchWindow = 256;
// Stepping back 4 bytes less than the window leaves an overlap of 4, so a signature that straddles
// two windows lies whole in one of them.
const long kEndSearchStep = kEndSearchWindow - 4;

// Reads the little-endian fields of one record in order.
class RecordReader {
 public:
  explicit RecordReader(const uint8_t* bytes) : mBytes(bytes) {}

  template <typename T>
  void operator()(T& value) {
    value = 0;
    // Byte i fills bits 8*i upward: bytes 34 12 read into a uint16_t give 0x1234.
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(mBytes[mAt++]) << (8 * i));
  }

 private:
  const uint8_t* mBytes;
  size_t mAt = 0;
};

// Writes the little-endian fields of one record in order.
class RecordWriter {
 public:
  explicit RecordWriter(uint8_t* bytes) : mBytes(bytes) {}

  template <typename T>
  void operator()(T value) {
    for (size_t i = 0; i < sizeof(T); ++i) mBytes[mAt++] = static_cast<uint8_t>(value >> (8 * i));
  }

 private:
  uint8_t* mBytes;
  size_t mAt = 0;
};

template <typename Record>
bool ReadRecord(Record& record, FILE* file) {
  uint8_t bytes[Record::SIZE];
  if (std::fread(bytes, 1, Record::SIZE, file) != Record::SIZE) return false;
  RecordReader in(bytes);
  Record::VisitFields(record, in);
  return true;
}

template <typename Record>
bool WriteRecord(const Record& record, FILE* file) {
  uint8_t bytes[Record::SIZE];
  RecordWriter out(bytes);
  Record::VisitFields(record, out);
  return std::fwrite(bytes, 1, Record::SIZE, file) == Record::SIZE;
}

uint32_t PeekU32(const uint8_t* bytes) {
  // The top byte is widened to uint32_t before the shift by 24 so it never lands in an int's sign
  // bit.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

bool IsEndSignature(uint32_t signature) {
  return signature == ZIP_END_SIGNATURE || signature == PACK_END_SIGNATURE;
}

bool IsCentralSignature(uint32_t signature) {
  return signature == ZIP_CENTRAL_SIGNATURE || signature == PACK_CENTRAL_SIGNATURE;
}

template <typename T>
void DeleteList(T* head) {
  while (head) {
    T* next = head->mNext;
    delete head;
    head = next;
  }
}

std::string LowerCase(const char* name, size_t length) {
  std::string lower(name, length);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Splits an entry name into its components, dropping empty and "." ones and
// resolving "..", so that no entry names a place outside the archive's tree.
// A name that climbs above the root is refused. `isFolder` tells whether the
// last component names a folder rather than a file.
bool SplitEntryName(const char* name, std::vector<std::string>& components, bool& isFolder) {
  components.clear();
  isFolder = true;
  for (const char* start = name;; ++start) {
    const char* end = std::strchr(start, '/');
    size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    std::string component(start, length);
    if (component.empty() || component == ".") {
      isFolder = true;
    } else if (component == "..") {
      if (components.empty()) return false;
      components.pop_back();
      isFolder = true;
    } else {
      components.push_back(std::move(component));
      isFolder = false;
    }
    if (!end) return true;
    start = end;
  }
}

}  // namespace

bool ZLZipArchiveHeader::Read(FILE* file) {
  return ReadRecord(*this, file);
}

bool ZLZipArchiveHeader::Write(FILE* file) const {
  return WriteRecord(*this, file);
}

bool ZLZipEntryHeader::Read(FILE* file) {
  return ReadRecord(*this, file);
}

bool ZLZipEntryHeader::Write(FILE* file) const {
  return WriteRecord(*this, file);
}

bool ZLFileHeader::Read(FILE* file) {
  return ReadRecord(*this, file);
}

bool ZLFileHeader::Write(FILE* file) const {
  return WriteRecord(*this, file);
}

ZLZipFileDir::~ZLZipFileDir() {
  // Only files are freed here; child folders belong to the archive's mDirs.
  DeleteList(mChildFiles);
}

ZLZipFileEntry* ZLZipFileDir::AddEntry(const ZLZipEntryHeader& header, const std::string& name) {
  auto* entry = new ZLZipFileEntry;
  entry->mName = name;
  entry->mFileHeaderAddr = header.mFileHeaderAddr;
  entry->mCrc32 = header.mCrc32;
  entry->mCompression = header.mCompression;
  entry->mCompressedSize = header.mCompressedSize;
  entry->mUncompressedSize = header.mUncompressedSize;
  entry->mNext = mChildFiles;
  mChildFiles = entry;
  return entry;
}

// Scans backward from the end, so the signature nearest the end is taken. For a 1000-byte file the
// windows start at 744, 492, 240 and 0, and the search fails once the window at 0 holds none.
bool ZLZipArchive::FindEndRecord(FILE* file, ZLZipArchiveHeader& header) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  long length = std::ftell(file);
  if (length < static_cast<long>(ZLZipArchiveHeader::SIZE)) return false;

  // Overlapping windows walk back to the first byte, so a long comment in a small file is no obstacle.
  uint8_t window[kEndSearchWindow];
  long start = length > kEndSearchWindow ? length - kEndSearchWindow : 0;
  for (;;) {
    long size = length - start < kEndSearchWindow ? length - start : kEndSearchWindow;
    if (std::fseek(file, start, SEEK_SET) != 0 || std::fread(window, 1, size, file) != static_cast<size_t>(size)) {
      return false;
    }
    for (long at = size - 4; at >= 0; --at) {
      long position = start + at;
      if (!IsEndSignature(PeekU32(window + at))) continue;
      // A signature too near the end to be followed by a full record is passed over.
      if (position + static_cast<long>(ZLZipArchiveHeader::SIZE) > length) continue;
      return std::fseek(file, position, SEEK_SET) == 0 && header.Read(file);
    }
    if (start == 0) return false;
    start = start > kEndSearchStep ? start - kEndSearchStep : 0;
  }
}

// XOR, so applying it twice restores the name. The key is the low byte of fileHeaderAddr when its
// top bit is set, such as 0xB4 for 0x12B4; otherwise PACK_NAME_KEY is used.
void ZLZipArchive::ScrambleNames(char* name, size_t length, uint32_t fileHeaderAddr) {
  uint8_t low = static_cast<uint8_t>(fileHeaderAddr);
  uint8_t key = (low & 0x80) ? low : PACK_NAME_KEY;
  for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>(name[i] ^ key);
}

int ZLZipArchive::OpenArchive(const char* filename) {
  // Opening a pipe or a device would wait for a writer that may never come.
  struct stat info;
  // Only regular files are opened; the stat and the open both use the case fallback.
  if (ZLStatDisk(filename, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  std::string resolved;
  FILE* file = ZLOpenDiskFile(filename, "rb", &resolved);
  if (!file) return -1;

  ZLZipArchiveHeader header;
  // Accepts only a single-disk archive whose counts agree and that has at least one entry.
  bool valid = FindEndRecord(file, header) && header.mDiskNumber == 0 && header.mStartDisk == 0 &&
               header.mTotalDiskEntries == header.mTotalEntries && header.mTotalEntries > 0;
  if (valid) {
    // mFilename keeps the path actually opened, which UnmountArchive and Stat compare and stat
    // later.
    mFilename = resolved;
    mPacked = header.mSignature == PACK_END_SIGNATURE;
    valid = std::fseek(file, static_cast<long>(header.mCDAddr), SEEK_SET) == 0 && ReadEntries(file, header);
  }
  std::fclose(file);
  return valid ? 0 : -1;
}

bool ZLZipArchive::ReadEntries(FILE* file, const ZLZipArchiveHeader& header) {
  std::vector<char> name(256);
  for (uint16_t i = 0; i < header.mTotalEntries; ++i) {
    ZLZipEntryHeader entry;
    if (!entry.Read(file) || !IsCentralSignature(entry.mSignature)) return false;
    // Grows to the next multiple of 256 above the name length so the terminator fits: 300 gives
    // 512.
    if (name.size() <= entry.mNameLength) name.resize((entry.mNameLength / 256 + 1) * 256);
    if (std::fread(name.data(), 1, entry.mNameLength, file) != entry.mNameLength) return false;
    name[entry.mNameLength] = 0;
    if (mPacked) ScrambleNames(name.data(), entry.mNameLength, entry.mFileHeaderAddr);
    long skip = static_cast<long>(entry.mExtraFieldLength) + entry.mCommentLength;
    // Extra field and comment are skipped so the next read starts on the next central record.
    if (skip && std::fseek(file, skip, SEEK_CUR) != 0) return false;
    AddEntry(entry, name.data());
  }
  return true;
}

// A folder entry only creates folders; a file entry first creates any missing folders on its path.
// Names that are refused or empty are dropped without error.
void ZLZipArchive::AddEntry(const ZLZipEntryHeader& header, const char* name) {
  std::vector<std::string> components;
  bool isFolder = false;
  if (!SplitEntryName(name, components, isFolder) || components.empty()) return;
  size_t folders = isFolder ? components.size() : components.size() - 1;
  ZLZipFileDir* dir = &mRoot;
  for (size_t i = 0; i < folders; ++i) dir = AffirmSubDir(dir, components[i]);
  if (!isFolder) dir->AddEntry(header, components.back());
}

size_t ZLZipArchive::DirKeyHash::operator()(const DirKey& key) const {
  // Name hash and parent address hash combined, so equal names under different parents mostly fall
  // in different buckets.
  return std::hash<std::string>()(key.mName) ^ (std::hash<const void*>()(key.mParent) * 31);
}

ZLZipFileDir* ZLZipArchive::FindSubDir(const ZLZipFileDir* parent, const char* name, size_t length) const {
  // The key uses the lower-case name, so lookups ignore ASCII case.
  auto found = mDirs.find(DirKey{parent, LowerCase(name, length)});
  return found == mDirs.end() ? nullptr : found->second.get();
}

ZLZipFileDir* ZLZipArchive::AffirmSubDir(ZLZipFileDir* parent, const std::string& name) {
  // The first spelling seen becomes mName with a trailing "/"; the map owns the folder and the
  // parent's list only links to it.
  std::unique_ptr<ZLZipFileDir>& slot = mDirs[DirKey{parent, LowerCase(name.c_str(), name.size())}];
  if (slot) return slot.get();
  slot = std::make_unique<ZLZipFileDir>();
  slot->mName = name + "/";
  slot->mNext = parent->mChildDirs;
  parent->mChildDirs = slot.get();
  return slot.get();
}

// Walks only the components before the last '/': "pak/maps/x" returns folder "maps/", while "" or
// "x" returns the root.
ZLZipFileDir* ZLZipArchive::LookupDir(const char* path) const {
  if (*path == '/') ++path;
  const ZLZipFileDir* dir = &mRoot;
  for (const char* slash = std::strchr(path, '/'); slash; slash = std::strchr(path, '/')) {
    dir = FindSubDir(dir, path, static_cast<size_t>(slash - path));
    if (!dir) return nullptr;
    path = slash + 1;
  }
  return const_cast<ZLZipFileDir*>(dir);
}

ZLZipFileEntry* ZLZipArchive::LookupFile(const char* path) const {
  size_t length = std::strlen(path);
  if (length == 0 || path[length - 1] == '/') return nullptr;
  ZLZipFileDir* dir = LookupDir(path);
  if (!dir) return nullptr;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  for (ZLZipFileEntry* entry = dir->mChildFiles; entry; entry = entry->mNext) {
    // AddEntry prepends, so among names equal ignoring case the one added last is found.
    if (strcasecmp(entry->mName.c_str(), name) == 0) return entry;
  }
  return nullptr;
}
