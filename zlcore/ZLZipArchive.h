#ifndef ZLZIPARCHIVE_H
#define ZLZIPARCHIVE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

// Signatures of the three records, as little-endian 32-bit values. The packed
// variant changes only the signatures and scrambles the stored names.
enum : uint32_t {
  ZIP_END_SIGNATURE = 0x06054b50,
  PACK_END_SIGNATURE = 0x4b434150,  // "PACK"
  ZIP_CENTRAL_SIGNATURE = 0x02014b50,
  PACK_CENTRAL_SIGNATURE = 0x02010304,
  ZIP_LOCAL_SIGNATURE = 0x04034b50,
  PACK_LOCAL_SIGNATURE = 0x04030201,
};

// Scrambling key of packed names whose local-header offset has a low byte below 0x80.
constexpr uint8_t PACK_NAME_KEY = 0xA7;

// The end record that closes the central directory.
struct ZLZipArchiveHeader {
  static constexpr size_t SIZE = 22;

  uint32_t mSignature = 0;
  uint16_t mDiskNumber = 0;
  uint16_t mStartDisk = 0;
  uint16_t mTotalDiskEntries = 0;
  uint16_t mTotalEntries = 0;
  uint32_t mCDSize = 0;
  uint32_t mCDAddr = 0;
  uint16_t mCommentLength = 0;

  // Every field in file order, for reading and writing alike.
  template <typename Self, typename Visitor>
  static void VisitFields(Self& self, Visitor& visit) {
    visit(self.mSignature);
    visit(self.mDiskNumber);
    visit(self.mStartDisk);
    visit(self.mTotalDiskEntries);
    visit(self.mTotalEntries);
    visit(self.mCDSize);
    visit(self.mCDAddr);
    visit(self.mCommentLength);
  }

  bool Read(FILE* file);
  bool Write(FILE* file) const;
};

// One record of the central directory, followed on file by name, extra field and comment.
struct ZLZipEntryHeader {
  static constexpr size_t SIZE = 46;

  uint32_t mSignature = 0;
  uint16_t mVersionMadeBy = 0;
  uint16_t mVersionNeeded = 0;
  uint16_t mFlag = 0;
  uint16_t mCompression = 0;
  uint16_t mLastModTime = 0;
  uint16_t mLastModDate = 0;
  uint32_t mCrc32 = 0;
  uint32_t mCompressedSize = 0;
  uint32_t mUncompressedSize = 0;
  uint16_t mNameLength = 0;
  uint16_t mExtraFieldLength = 0;
  uint16_t mCommentLength = 0;
  uint16_t mDiskNumber = 0;
  uint16_t mInternalAttributes = 0;
  uint32_t mExternalAttributes = 0;
  uint32_t mFileHeaderAddr = 0;

  // Every field in file order, for reading and writing alike.
  template <typename Self, typename Visitor>
  static void VisitFields(Self& self, Visitor& visit) {
    visit(self.mSignature);
    visit(self.mVersionMadeBy);
    visit(self.mVersionNeeded);
    visit(self.mFlag);
    visit(self.mCompression);
    visit(self.mLastModTime);
    visit(self.mLastModDate);
    visit(self.mCrc32);
    visit(self.mCompressedSize);
    visit(self.mUncompressedSize);
    visit(self.mNameLength);
    visit(self.mExtraFieldLength);
    visit(self.mCommentLength);
    visit(self.mDiskNumber);
    visit(self.mInternalAttributes);
    visit(self.mExternalAttributes);
    visit(self.mFileHeaderAddr);
  }

  bool Read(FILE* file);
  bool Write(FILE* file) const;
};

// The header in front of each entry's data, followed on file by name and extra field.
struct ZLFileHeader {
  static constexpr size_t SIZE = 30;

  uint32_t mSignature = 0;
  uint16_t mVersionNeeded = 0;
  uint16_t mFlag = 0;
  uint16_t mCompression = 0;
  uint16_t mLastModTime = 0;
  uint16_t mLastModDate = 0;
  uint32_t mCrc32 = 0;
  uint32_t mCompressedSize = 0;
  uint32_t mUncompressedSize = 0;
  uint16_t mNameLength = 0;
  uint16_t mExtraFieldLength = 0;

  // Every field in file order, for reading and writing alike.
  template <typename Self, typename Visitor>
  static void VisitFields(Self& self, Visitor& visit) {
    visit(self.mSignature);
    visit(self.mVersionNeeded);
    visit(self.mFlag);
    visit(self.mCompression);
    visit(self.mLastModTime);
    visit(self.mLastModDate);
    visit(self.mCrc32);
    visit(self.mCompressedSize);
    visit(self.mUncompressedSize);
    visit(self.mNameLength);
    visit(self.mExtraFieldLength);
  }

  bool Read(FILE* file);
  bool Write(FILE* file) const;
};

struct ZLZipFileEntry {
  std::string mName;
  uint32_t mFileHeaderAddr = 0;
  uint32_t mCrc32 = 0;
  uint16_t mCompression = 0;
  uint32_t mCompressedSize = 0;
  uint32_t mUncompressedSize = 0;
  ZLZipFileEntry* mNext = nullptr;
};

// A folder of the archive. It owns its files; the archive owns every folder.
struct ZLZipFileDir {
  ZLZipFileDir() = default;
  ZLZipFileDir(const ZLZipFileDir&) = delete;
  ZLZipFileDir& operator=(const ZLZipFileDir&) = delete;
  ~ZLZipFileDir();

  ZLZipFileEntry* AddEntry(const ZLZipEntryHeader& header, const std::string& name);

  std::string mName;  // ends with "/", empty for the root
  ZLZipFileDir* mNext = nullptr;
  ZLZipFileDir* mChildDirs = nullptr;
  ZLZipFileEntry* mChildFiles = nullptr;
};

// The directory of a zip or packed archive as a tree with case-insensitive lookup.
class ZLZipArchive {
 public:
  ZLZipArchive() = default;
  ZLZipArchive(const ZLZipArchive&) = delete;
  ZLZipArchive& operator=(const ZLZipArchive&) = delete;

  int OpenArchive(const char* filename);
  // The folder holding the path's last component ("a/b/" and "a/b/c" are both in "a/b/").
  ZLZipFileDir* LookupDir(const char* path) const;
  ZLZipFileEntry* LookupFile(const char* path) const;

  const std::string& GetFilename() const { return mFilename; }
  const ZLZipFileDir& GetRoot() const { return mRoot; }
  bool IsPacked() const { return mPacked; }

  // Its own inverse: the writer of packed archives scrambles with the same call.
  static void ScrambleNames(char* name, size_t length, uint32_t fileHeaderAddr);
  static bool FindEndRecord(FILE* file, ZLZipArchiveHeader& header);

 private:
  bool ReadEntries(FILE* file, const ZLZipArchiveHeader& header);
  void AddEntry(const ZLZipEntryHeader& header, const char* name);
  ZLZipFileDir* AffirmSubDir(ZLZipFileDir* parent, const std::string& name);
  ZLZipFileDir* FindSubDir(const ZLZipFileDir* parent, const char* name, size_t length) const;

  // Folders by parent and name ignoring case, so that mounting stays linear in the folder count.
  struct DirKey {
    const ZLZipFileDir* mParent;
    std::string mName;
    bool operator==(const DirKey& other) const { return mParent == other.mParent && mName == other.mName; }
  };
  struct DirKeyHash {
    size_t operator()(const DirKey& key) const;
  };

  std::string mFilename;
  ZLZipFileDir mRoot;
  std::unordered_map<DirKey, std::unique_ptr<ZLZipFileDir>, DirKeyHash> mDirs;
  bool mPacked = false;
};

#endif
