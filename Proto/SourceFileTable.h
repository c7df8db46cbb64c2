#ifndef SOURCEFILETABLE_H
#define SOURCEFILETABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Maps source names (chunk names less their "@", and the paths clients send) to
// small file ids. Every name resolves once to its full path, and all names with
// the same full path share one id, so the debug hook compares two integers.
class SourceFileTable {
 public:
  SourceFileTable();

  int32_t InternPath(const char* name);

  size_t GetEntryCount() const { return mCount; }
  size_t GetBucketCount() const { return mBuckets.size(); }
  const char* GetFullPath(int32_t id) const { return &mPool[static_cast<size_t>(id)]; }

 private:
  struct Entry {
    int32_t mHash;
    int32_t mNext;
    int32_t mName;  // pool offset of the name, -1 for a full-path entry
    int32_t mId;
  };

  static int32_t Hash(const char* text);
  int32_t& Bucket(int32_t hash) { return mBuckets[static_cast<uint32_t>(hash) & (mBuckets.size() - 1)]; }
  int32_t FindName(int32_t hash, const char* name);
  int32_t FindFullPath(int32_t hash, const char* path);
  int32_t AppendToPool(const char* text);
  void AddEntry(int32_t hash, int32_t name, int32_t id);
  void Grow();

  std::vector<int32_t> mBuckets;
  std::vector<Entry> mEntries;
  size_t mCount = 0;
  std::vector<char> mPool;
};

#endif
