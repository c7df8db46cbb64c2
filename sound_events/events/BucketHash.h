#ifndef BUCKETHASH_H
#define BUCKETHASH_H

// An open-addressing table of value pointers found by key through two
// callbacks. Empty slots hold null, so a null value can never be found.
// Sized once at init for the number of entries it will hold (10/7 of it);
// an insert into a full table is refused with SK_ERR_INTERNAL.

#include "SKTypes.h"

#include <cstdint>

class BucketHash {
 public:
  typedef bool (*Compare)(const void* key, const void* value);
  typedef uint32_t (*Hash)(const void* key);

  BucketHash() = default;
  ~BucketHash() { Destroy(); }
  BucketHash(const BucketHash&) = delete;
  BucketHash& operator=(const BucketHash&) = delete;

  SKResult Init(uint32_t count, Compare compare, Hash hash);
  SKResult Insert(const void* key, void* value);
  void* Find(const void* key) const;
  // The target takes this table; this one is left without.
  void MoveInto(BucketHash& target);
  void Destroy();

  uint32_t Size() const { return mSize; }
  // The slot a value sits in, -1 when absent.
  int SlotOf(const void* value) const;

  // Keys whose first word is the id, against values whose first word is the id.
  static uint32_t HashFirstWord(const void* key);
  static bool CompareFirstWord(const void* key, const void* value);

 private:
  void** mTable = nullptr;
  uint32_t mSize = 0;
  Compare mCompare = nullptr;
  Hash mHash = nullptr;
};

#endif
