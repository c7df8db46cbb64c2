/*
 * Tests SimpleMemPool, which hands out pieces per kind from a fixed capacity per kind. Kinds given
 * no capacity fall back to kit memory. Pooled pieces come from a cursor that only moves forward.
 * The element alignment differs between pointer-kind and byte-kind pieces.
 */
#include "SKMemory.h"
#include "SimpleMemPool.h"

#include <gtest/gtest.h>

namespace {

struct PoolFixture {
  SimpleMemPool::KindCount counts[SimpleMemPool::KIND_COUNT];
  size_t sizes[SimpleMemPool::KIND_COUNT] = {};
  SimpleMemPool* pool = nullptr;

  // Every kind is given an element size of 24. Only the listed kinds get a capacity, and Create
  // may return null, which each test checks or relies on.
  PoolFixture(std::initializer_list<std::pair<int, uint32_t>> capacities) {
    for (int kind = 0; kind < SimpleMemPool::KIND_COUNT; ++kind) sizes[kind] = 24;
    for (auto& [kind, capacity] : capacities) counts[kind].capacity = capacity;
    SKResult result;
    pool = SimpleMemPool::Create(counts, sizes, &result);
  }
  ~PoolFixture() {
    if (pool) pool->Release();
  }
};

TEST(SimpleMemPoolTest, AKindGivesNoMoreThanItsCapacityEvenWithRoomLeft) {
  PoolFixture f({{SimpleMemPool::KIND_EVENT, 3}, {SimpleMemPool::KIND_LAYER, 10}});
  ASSERT_TRUE(f.pool);
  // Three events fill the event kind, so the fourth allocation fails even though the layer kind
  // still has room.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.pool->Alloc(24, SimpleMemPool::KIND_EVENT)) << i;
  EXPECT_EQ(f.pool->Alloc(24, SimpleMemPool::KIND_EVENT), nullptr);
  EXPECT_TRUE(f.pool->Alloc(24, SimpleMemPool::KIND_LAYER));
  // One layer is already taken, so an array of 10 exceeds the 9 left. A zero-length array is
  // refused as well.
  EXPECT_EQ(f.pool->AllocArray(24, 10, SimpleMemPool::KIND_LAYER), nullptr);
  EXPECT_EQ(f.pool->AllocArray(24, 0, SimpleMemPool::KIND_LAYER), nullptr);
}

TEST(SimpleMemPoolTest, KindsWithoutCapacityComeFromKitMemoryAndGoBackThere) {
  PoolFixture f({{SimpleMemPool::KIND_EVENT, 1}});
  int before = 0, during = 0, after = 0;
  SKMemoryGetStats(&before, nullptr);
  // The runtime kind has no capacity, so this comes from kit memory. The kit's current total rises
  // by at least 100 bytes and falls back exactly after Free.
  void* piece = f.pool->Alloc(100, SimpleMemPool::KIND_RUNTIME);
  ASSERT_TRUE(piece);
  EXPECT_FALSE(f.pool->IsPooled(SimpleMemPool::KIND_RUNTIME));
  EXPECT_FALSE(f.pool->Owns(piece));
  SKMemoryGetStats(&during, nullptr);
  EXPECT_GE(during - before, 100);
  f.pool->Free(piece);
  SKMemoryGetStats(&after, nullptr);
  EXPECT_EQ(after, before);
}

TEST(SimpleMemPoolTest, FreeingAPooledPieceLeavesTheCursorWhereItWas) {
  PoolFixture f({{SimpleMemPool::KIND_EVENT, 3}});
  auto* first = static_cast<char*>(f.pool->Alloc(24, SimpleMemPool::KIND_EVENT));
  auto* second = static_cast<char*>(f.pool->Alloc(24, SimpleMemPool::KIND_EVENT));
  f.pool->Free(second);
  auto* third = static_cast<char*>(f.pool->Alloc(24, SimpleMemPool::KIND_EVENT));
  // Freeing the second piece does not rewind the cursor, so the third piece lands 24 bytes past
  // the second rather than reusing it.
  EXPECT_EQ(second - first, 24);
  EXPECT_EQ(third - second, 24);
}

TEST(SimpleMemPoolTest, ObjectPiecesAreAlignedAndNameBytesArePacked) {
  PoolFixture f({{SimpleMemPool::KIND_POINTER, 8}, {SimpleMemPool::KIND_BYTES, 10}});
  auto* a = static_cast<char*>(f.pool->AllocArray(3, 1, SimpleMemPool::KIND_POINTER));
  auto* b = static_cast<char*>(f.pool->AllocArray(3, 1, SimpleMemPool::KIND_POINTER));
  // Two 3-byte pointer-kind pieces sit 8 bytes apart, so each piece starts on an 8-byte boundary.
  EXPECT_EQ(b - a, 8);
  auto* c = static_cast<char*>(f.pool->AllocArray(1, 3, SimpleMemPool::KIND_BYTES));
  auto* d = static_cast<char*>(f.pool->AllocArray(1, 7, SimpleMemPool::KIND_BYTES));
  // Byte-kind pieces are packed with no padding. 3 + 7 bytes fill the capacity of 10 exactly, so
  // one more byte fails.
  EXPECT_EQ(d - c, 3);
  EXPECT_EQ(f.pool->AllocArray(1, 1, SimpleMemPool::KIND_BYTES), nullptr);
}

TEST(SimpleMemPoolTest, WithoutByteCapacityNamesComeFromKitMemory) {
  PoolFixture f({{SimpleMemPool::KIND_EVENT, 1}});
  // With no byte capacity, the name comes from kit memory, and Owns reports that the pool did not
  // supply it.
  void* name = f.pool->AllocArray(1, 16, SimpleMemPool::KIND_BYTES);
  ASSERT_TRUE(name);
  EXPECT_FALSE(f.pool->Owns(name));
  f.pool->Free(name);
}

}  // namespace
