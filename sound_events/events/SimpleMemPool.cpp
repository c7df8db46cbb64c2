/*
 * Serves a project's objects and name bytes from two kit-memory blocks sized in Init from the
 * loader's counts table, cutting pieces off each block by moving its cursor. AllocArray checks the
 * element count left for the kind before cutting. Kinds with no capacity go straight to SKAlloc.
 * Free ignores pieces inside either block and frees the rest, and Release hands both blocks and
 * the pool back together.
 */
#include "SimpleMemPool.h"

#include "SKMemory.h"

#include <new>

void* SimpleMemPool::Block::Take(size_t bytes) {
  // Comparing against size - cursor cannot overflow, since cursor never passes size: with size 64
  // and cursor 56, a request for 16 bytes fails because 16 > 8.
  if (!bytes || !base || bytes > size - cursor) return nullptr;
  void* piece = base + cursor;
  cursor += bytes;
  return piece;
}

bool SimpleMemPool::Block::Holds(const void* piece) const {
  const unsigned char* p = static_cast<const unsigned char*>(piece);
  return base && p >= base && p < base + size;
}

SimpleMemPool* SimpleMemPool::Create(KindCount* counts, const size_t elementSizes[KIND_COUNT], SKResult* result) {
  void* memory = SKAlloc(sizeof(SimpleMemPool));
  if (!memory) {
    *result = SK_ERR_MEMORY;
    return nullptr;
  }
  // The pool lives in SKAlloc memory, so it is built in place here and must be torn down with
  // Release, not delete.
  SimpleMemPool* pool = new (memory) SimpleMemPool();
  *result = pool->Init(counts, elementSizes);
  if (*result != SK_OK) {
    // Release returns whichever block Init had already taken.
    pool->Release();
    return nullptr;
  }
  return pool;
}

SKResult SimpleMemPool::Init(KindCount* counts, const size_t elementSizes[KIND_COUNT]) {
  mCounts = counts;
  size_t objectBytes = 0;
  for (int kind = 0; kind < KIND_COUNT; ++kind) {
    if (kind == KIND_BYTES) continue;
    // Each object kind reserves its aligned element size times its capacity, so a 12-byte kind
    // with capacity 3 reserves 16 * 3 = 48 bytes.
    objectBytes += SimpleMemPoolAlign(elementSizes[kind]) * counts[kind].capacity;
  }
  if (objectBytes) {
    mObjects.base = static_cast<unsigned char*>(SKAlloc(objectBytes));
    if (!mObjects.base) return SK_ERR_MEMORY;
    mObjects.size = objectBytes;
  }
  if (counts[KIND_BYTES].capacity) {
    mBytes.base = static_cast<unsigned char*>(SKAlloc(counts[KIND_BYTES].capacity));
    if (!mBytes.base) return SK_ERR_MEMORY;
    mBytes.size = counts[KIND_BYTES].capacity;
  }
  return SK_OK;
}

bool SimpleMemPool::IsPooled(int kind) const {
  return kind >= 0 && kind < KIND_COUNT && mCounts && mCounts[kind].capacity > 0;
}

bool SimpleMemPool::Owns(const void* piece) const { return mObjects.Holds(piece) || mBytes.Holds(piece); }

void* SimpleMemPool::Alloc(size_t elementSize, int kind) { return AllocArray(elementSize, 1, kind); }

void* SimpleMemPool::AllocArray(size_t elementSize, int count, int kind) {
  if (!mCounts || count <= 0) return nullptr;
  if (!IsPooled(kind)) return SKAlloc(elementSize * static_cast<size_t>(count));
  KindCount& entry = mCounts[kind];
  // Capacity and use are counted in elements, and the check comes first, so a full kind returns
  // null without moving the cursor.
  if (entry.capacity - entry.used < static_cast<uint32_t>(count)) return nullptr;
  void* piece = kind == KIND_BYTES ? mBytes.Take(elementSize * count)
                                   : mObjects.Take(SimpleMemPoolAlign(elementSize * count));
  if (piece) entry.used += static_cast<uint32_t>(count);
  return piece;
}

void SimpleMemPool::Free(void* piece) {
  if (!piece || Owns(piece)) return;
  SKFree(piece);
}

void SimpleMemPool::Release() {
  SKFree(mObjects.base);
  SKFree(mBytes.base);
  // The destructor is called explicitly because placement new built the object, and this is freed
  // last.
  this->~SimpleMemPool();
  SKFree(this);
}
