#ifndef SIMPLEMEMPOOL_H
#define SIMPLEMEMPOOL_H

// A project's block allocator. Loading a project makes thousands of small
// objects whose numbers the project file announces; the pool takes two blocks
// of kit memory sized by those numbers (one for objects, one for name bytes)
// and hands out pieces by moving a cursor. Pieces are never returned one by
// one: both blocks go back with the pool.
//
// Kinds without a capacity are served by kit memory, so callers free every
// piece through Free, which ignores pieces of the blocks.

#include "SKTypes.h"

#include <cstddef>
#include <cstdint>

class SimpleMemPool {
 public:
  enum Kind : int {
    KIND_NONE = 0,
    KIND_BYTES = 1,  // names and texts; its capacity is a byte count
    KIND_PROJECT = 2,
    KIND_EVENT = 3,
    KIND_POINTER = 4,  // pointer arrays
    KIND_EVENT_SOUND = 5,
    KIND_SOUNDDEF_REF = 6,
    KIND_LAYER = 7,
    KIND_ENVELOPE_LINK = 8,
    KIND_ENVELOPE = 9,
    KIND_PARAMETER = 10,
    KIND_PARAMETER_DEF = 11,
    KIND_TEMPLATE = 12,
    KIND_RUNTIME = 13,
    KIND_IMPL_COMPLEX = 14,
    KIND_IMPL_SIMPLE = 15,
    KIND_GUID = 16,
    KIND_COUNT = 17,
  };

  struct KindCount {
    uint32_t capacity = 0;
    uint32_t used = 0;
  };

  // A pool in kit memory over the loader's table of counts and the size of
  // one object of every kind (the table must outlive the pool). Null when
  // memory runs out (*result 43).
  static SimpleMemPool* Create(KindCount* counts, const size_t elementSizes[KIND_COUNT], SKResult* result);

  virtual void* Alloc(size_t elementSize, int kind);
  virtual void* AllocArray(size_t elementSize, int count, int kind);
  virtual void Free(void* piece);
  // Returns both blocks and the pool itself to kit memory.
  virtual void Release();
  virtual bool IsPooled(int kind) const;

  bool Owns(const void* piece) const;

 private:
  struct Block {
    unsigned char* base = nullptr;
    size_t size = 0;
    size_t cursor = 0;
    void* Take(size_t bytes);
    bool Holds(const void* piece) const;
  };

  SimpleMemPool() = default;
  virtual ~SimpleMemPool() = default;
  SKResult Init(KindCount* counts, const size_t elementSizes[KIND_COUNT]);

  KindCount* mCounts = nullptr;
  Block mObjects;
  Block mBytes;
};

// Rounds object pieces up so that every piece can hold pointers and doubles.
constexpr size_t SimpleMemPoolAlign(size_t bytes) { return (bytes + 7) & ~static_cast<size_t>(7); }

#endif
