/*
 * Checks the allocation front end and the TLSF pool it can be switched to. With no pool installed,
 * zl_malloc, zl_calloc and zl_realloc are served from the heap. PoolFixture gives each test a
 * fresh 8 MiB pool, which is destroyed in TearDown. CountBlocks walks a pool's block list to prove
 * that frees merge neighbours back into one block. The last test installs the pool globally and
 * removes it again before any assertion can return early.
 */
#include "zl_tlsf.h"
#include "zl_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ZLAlloc, HeapPathServesEveryCallWithoutAPool) {
  // Requires that no earlier test left a pool installed; otherwise these calls would go to TLSF,
  // where a size of 0 yields null.
  ASSERT_EQ(zl_tlsf_get_pool(), nullptr);
  void* zero = zl_malloc(0);
  void* other = zl_malloc(0);
  EXPECT_NE(zero, nullptr);
  // On the heap path, zero-byte requests still get distinct non-null pointers.
  EXPECT_NE(zero, other);
  zl_free(zero);
  zl_free(other);

  auto* block = static_cast<unsigned char*>(zl_calloc(16, 4));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  std::memset(block, 7, 64);
  // Growing from 64 to 4096 bytes may move the block, but the first 64 bytes must carry over.
  block = static_cast<unsigned char*>(zl_realloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[63], 7);
  zl_free(block);
}

TEST(ZLAlloc, FreeAndDeleteAcceptNull) {
  zl_free(nullptr);
  int* nothing = nullptr;
  delete nothing;
  SUCCEED();
}

}  // namespace

namespace {

struct PoolFixture : ::testing::Test {
  // 8 << 20 is 8388608 bytes, enough for the 512 KiB move below but not the 16 MiB request.
  static constexpr size_t kBytes = 8 << 20;
  void SetUp() override { pool = zl_tlsf_create_pool(kBytes); }
  void TearDown() override { zl_tlsf_destroy_pool(pool); }
  tlsf_t handle() const { return pool->mHandle; }
  ZL_TLSF_POOL* pool = nullptr;
};

// Returns the number of blocks in the pool and, when asked, stores how many of them are free; a
// fully freed pool reads 1.
size_t CountBlocks(tlsf_t tlsf, int* freeBlocks = nullptr) {
  struct Tally { size_t all = 0; int free = 0; } tally;
  tlsf_walk_heap(tlsf, [](void*, size_t, int used, void* user) {
    auto* t = static_cast<Tally*>(user);
    ++t->all;
    if (!used) ++t->free;
  }, &tally);
  if (freeBlocks) *freeBlocks = tally.free;
  return tally.all;
}

TEST(ZLTlsf, PoolSizeLimits) {
  // Smallest size tlsf_create accepts: its bookkeeping overhead plus room for three pointers.
  size_t smallest = tlsf_overhead() + 3 * sizeof(void*);
  std::vector<char> memory(smallest);
  testing::internal::CaptureStdout();
  EXPECT_EQ(tlsf_create(memory.data(), smallest - 1), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("tlsf_create: Pool size must be between"), std::string::npos);
  tlsf_t tlsf = tlsf_create(memory.data(), smallest);
  ASSERT_NE(tlsf, nullptr);
  int freeBlocks = 0;
  EXPECT_EQ(CountBlocks(tlsf, &freeBlocks), 1u);
  EXPECT_EQ(freeBlocks, 1);
  EXPECT_EQ(tlsf_check_heap(tlsf), 0);
}

TEST_F(PoolFixture, ZeroAndReallocEdges) {
  EXPECT_EQ(tlsf_malloc(handle(), 0), nullptr);
  void* block = tlsf_realloc(handle(), nullptr, 40);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(tlsf_block_size(block), 40u);
  // Reallocating to 0 frees the block and returns null; the count of 1 shows it merged back with
  // the rest of the pool.
  EXPECT_EQ(tlsf_realloc(handle(), block, 0), nullptr);
  EXPECT_EQ(CountBlocks(handle()), 1u);
  EXPECT_EQ(tlsf_block_size(nullptr), 0u);
}

TEST_F(PoolFixture, MixedTrafficKeepsThePoolConsistentAndCoalesces) {
  std::vector<void*> blocks;
  unsigned seed = 7;
  for (int round = 0; round < 2000; ++round) {
    // Fixed seed and linear congruential step, so every run replays the same 2000 operations.
    seed = seed * 1103515245u + 12345u;
    // Takes bits from 8 upward, giving sizes from 1 to 3000 bytes.
    size_t size = 1 + (seed >> 8) % 3000;
    // About two rounds in three allocate, and a round always allocates when nothing is held; one
    // allocation in five is 64-byte aligned.
    if (blocks.empty() || seed % 3) {
      void* block = (seed % 5 == 0) ? tlsf_memalign(handle(), 64, size) : tlsf_malloc(handle(), size);
      ASSERT_NE(block, nullptr);
      if (seed % 5 == 0) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
      }
      std::memset(block, 0xAB, size);
      blocks.push_back(block);
    } else {
      size_t index = seed % blocks.size();
      if (seed % 7 == 0) {
        blocks[index] = tlsf_realloc(handle(), blocks[index], size);
        ASSERT_NE(blocks[index], nullptr);
      } else {
        tlsf_free(handle(), blocks[index]);
        blocks.erase(blocks.begin() + static_cast<long>(index));
      }
    }
    // Checking after each round pins a corruption to the operation that caused it.
    ASSERT_EQ(tlsf_check_heap(handle()), 0) << "round " << round;
  }
  for (void* block : blocks) tlsf_free(handle(), block);
  EXPECT_EQ(CountBlocks(handle()), 1u);
}

TEST_F(PoolFixture, ReallocGrowsInPlaceIntoAFreeNeighbourAndKeepsContent) {
  auto* first = static_cast<char*>(tlsf_malloc(handle(), 64));
  std::memcpy(first, "payload", 8);
  void* grown = tlsf_realloc(handle(), first, 4096);
  // The block right after the first allocation is still free, so realloc extends it without
  // moving.
  EXPECT_EQ(grown, first);
  EXPECT_STREQ(first, "payload");
  // Placing a block after the grown one forces the next, larger realloc to move and copy.
  void* blocker = tlsf_malloc(handle(), 64);
  void* moved = tlsf_realloc(handle(), first, 1 << 19);
  ASSERT_NE(moved, nullptr);
  EXPECT_STREQ(static_cast<char*>(moved), "payload");
  // 16 MiB exceeds the whole pool, so realloc returns null, and moved must stay valid for the free
  // below.
  EXPECT_EQ(tlsf_realloc(handle(), moved, 16 << 20), nullptr);
  tlsf_free(handle(), moved);
  tlsf_free(handle(), blocker);
  EXPECT_EQ(tlsf_check_heap(handle()), 0);
}

TEST_F(PoolFixture, InstalledPoolServesTheFrontEnd) {
  zl_tlsf_set_pool(pool);
  auto* zeros = static_cast<unsigned char*>(zl_calloc(8, 8));
  EXPECT_EQ(zl_malloc(0), nullptr);
  // Uninstalls before the ASSERT, so a failure cannot leave the global pointing at a pool that
  // TearDown destroys.
  zl_tlsf_set_pool(nullptr);
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(zeros[i], 0);
  // Freeing through the pool's handle shows that the calloc block came from the pool.
  tlsf_free(handle(), zeros);
}

}  // namespace
