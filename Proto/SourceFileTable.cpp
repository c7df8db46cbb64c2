/*
 * Maps source names to integer ids using a chained hash table over a growable entry array, with
 * every string stored NUL-terminated in one char pool. An id is the pool offset of a full path, so
 * GetFullPath reads it directly. A name is stored as one full-path entry (mName -1) plus one name
 * entry carrying the same id. Lookups by name skip full-path entries, and lookups by path compare
 * against the text at each entry's id. The bucket count equals the entry capacity and stays a
 * power of two, so Bucket can mask the hash.
 */
#include "SourceFileTable.h"

#include "ZLFileSystem.h"

#include <cstring>
#include <string>

namespace {
// A power of two, as the mask in Bucket requires; doubling in Grow keeps it one.
const size_t kInitialSize = 64;
}

// -1 marks an empty bucket; entries are preallocated, and mCount says how many are in use.
SourceFileTable::SourceFileTable() : mBuckets(kInitialSize, -1), mEntries(kInitialSize) {}

// djb2 over the bytes taken as signed, wrapping at 32 bits.
int32_t SourceFileTable::Hash(const char* text) {
  uint32_t hash = 5381;
  // For "a": 5381 × 33 + 97 = 177670.
  for (const char* c = text; *c; ++c) hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
  return static_cast<int32_t>(hash);
}

int32_t SourceFileTable::FindName(int32_t hash, const char* name) {
  for (int32_t i = Bucket(hash); i >= 0; i = mEntries[i].mNext) {
    const Entry& entry = mEntries[i];
    // The mName check skips full-path entries, whose -1 would otherwise index the pool out of
    // range.
    if (entry.mHash == hash && entry.mName >= 0 && std::strcmp(&mPool[entry.mName], name) == 0) return entry.mId;
  }
  return -1;
}

int32_t SourceFileTable::FindFullPath(int32_t hash, const char* path) {
  for (int32_t i = Bucket(hash); i >= 0; i = mEntries[i].mNext) {
    const Entry& entry = mEntries[i];
    if (entry.mHash == hash && std::strcmp(&mPool[entry.mId], path) == 0) return entry.mId;
  }
  return -1;
}

// For example, the first "a.lua" on an empty table adds a full-path entry and a name entry, and
// its id is the offset of the full path. Calling it again returns through FindName with no new
// entry.
int32_t SourceFileTable::InternPath(const char* name) {
  const int32_t hash = Hash(name);
  int32_t id = FindName(hash, name);
  if (id >= 0) return id;

  // The engine's working folder stands for the process's current directory:
  // scripts are loaded relative to it.
  const std::string fullPath = ZLFileSystem::Get().GetAbsoluteFilePath(name);
  const int32_t fullHash = Hash(fullPath.c_str());
  id = FindFullPath(fullHash, fullPath.c_str());
  // A different name for an already stored full path reuses that entry and its id.
  if (id < 0) {
    id = AppendToPool(fullPath.c_str());
    AddEntry(fullHash, -1, id);
  }
  // The name entry is added even when the name equals the full path.
  AddEntry(hash, AppendToPool(name), id);
  return id;
}

int32_t SourceFileTable::AppendToPool(const char* text) {
  const int32_t offset = static_cast<int32_t>(mPool.size());
  // Copies the terminating NUL as well. Inserting may reallocate the pool, which invalidates
  // pointers returned earlier by GetFullPath.
  mPool.insert(mPool.end(), text, text + std::strlen(text) + 1);
  return offset;
}

void SourceFileTable::AddEntry(int32_t hash, int32_t name, int32_t id) {
  // Grow must run before the bucket reference is taken, because it reassigns the bucket array.
  if (mCount == mEntries.size()) Grow();
  int32_t& head = Bucket(hash);
  // The new entry is linked at the head of its chain.
  mEntries[mCount] = Entry{hash, head, name, id};
  head = static_cast<int32_t>(mCount);
  ++mCount;
}

// For example, adding the 65th entry doubles entries and buckets from 64 to 128 and re-links every
// used entry into the rebuilt chains. Pool offsets, and so ids, are unchanged.
void SourceFileTable::Grow() {
  const size_t size = mEntries.size() * 2;
  mEntries.resize(size);
  mBuckets.assign(size, -1);
  for (size_t i = 0; i < mCount; ++i) {
    int32_t& head = Bucket(mEntries[i].mHash);
    mEntries[i].mNext = head;
    head = static_cast<int32_t>(i);
  }
}
