/*
 * Keeps value pointers in a fixed slot array, placed by the key's hash and probed linearly with
 * wraparound. Init sets the callbacks and the size before any Insert or Find, and MoveInto or
 * Destroy hands the array on or frees it.
 */
#include "BucketHash.h"

#include "SKMemory.h"

#include <cstring>

SKResult BucketHash::Init(uint32_t count, Compare compare, Hash hash) {
  Destroy();
  mCompare = compare;
  mHash = hash;
  if (count == 0) return SK_OK;
  // 10/7 of the count in single precision, truncated.
  uint32_t size = static_cast<uint32_t>(static_cast<float>(count) * 1.4285715f);
  mTable = static_cast<void**>(SKCalloc(sizeof(void*) * size));
  if (!mTable) return SK_ERR_MEMORY;
  mSize = size;
  return SK_OK;
}

SKResult BucketHash::Insert(const void* key, void* value) {
  if (!mTable) return SK_ERR_INTERNAL;
  uint32_t start = mHash(key) % mSize;
  uint32_t slot = start;
  // Insert does not look for an equal key; it takes the first free slot from start.
  while (mTable[slot]) {
    slot = (slot + 1) % mSize;
    if (slot == start) return SK_ERR_INTERNAL;
  }
  mTable[slot] = value;
  return SK_OK;
}

void* BucketHash::Find(const void* key) const {
  if (!mTable) return nullptr;
  uint32_t start = mHash(key) % mSize;
  uint32_t slot = start;
  while (mTable[slot]) {
    if (mCompare(key, mTable[slot])) return mTable[slot];
    slot = (slot + 1) % mSize;
    if (slot == start) return nullptr;
  }
  return nullptr;
}

int BucketHash::SlotOf(const void* value) const {
  for (uint32_t i = 0; i < mSize; ++i) {
    if (mTable[i] == value) return static_cast<int>(i);
  }
  return -1;
}

void BucketHash::MoveInto(BucketHash& target) {
  target.Destroy();
  target.mTable = mTable;
  target.mSize = mSize;
  target.mCompare = mCompare;
  target.mHash = mHash;
  mTable = nullptr;
  mSize = 0;
}

void BucketHash::Destroy() {
  SKFree(mTable);
  mTable = nullptr;
  mSize = 0;
}

uint32_t BucketHash::HashFirstWord(const void* key) {
  uint32_t id;
  // memcpy reads the leading four bytes without needing the key to be aligned.
  std::memcpy(&id, key, sizeof(id));
  return id;
}

bool BucketHash::CompareFirstWord(const void* key, const void* value) {
  return HashFirstWord(key) == HashFirstWord(value);
}
