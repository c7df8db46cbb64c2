/*
 * Runs a heap inside one caller-supplied region. A Control record at the start holds the free
 * lists and bitmaps, and the rest is a chain of blocks ended by a zero-size sentinel. Each block's
 * size word carries flags for whether it and its physical predecessor are free. Allocation maps
 * the request to a class, takes a free block of a large enough class, splits off the surplus and
 * marks the block used; release marks it free, merges it with free neighbours and files it.
 * Merging keeps two free blocks from lying side by side, which tlsf_check_heap verifies.
 */
#include "zl_tlsf.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Two-level segregated fit: free blocks are filed in 24 x 32 size classes found
// through two bitmaps, so allocation and release take constant time.
namespace {

constexpr size_t kAlign = sizeof(void*);
constexpr int kSLLog2 = 5;
constexpr int kSLCount = 1 << kSLLog2;
constexpr int kFLCount = 24;
constexpr int kFLShift = 7;  // sizes below 1 << 7 map linearly into first level 0
constexpr size_t kSmallBlock = size_t(1) << kFLShift;
// Refusing 1 << 30 bytes or more keeps the top bit at 29 or below, so the first level stays under
// 24.
constexpr size_t kMaxBlock = size_t(1) << 30;

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;

// A block's only header is mSize, because mPrevPhys lies in the last word of the previous block's
// payload; a block of size S spans S bytes plus one size word.
struct Block {
  Block* mPrevPhys;  // meaningful only while the previous block is free
  size_t mSize;      // usable bytes, with the two flag bits
  Block* mNextFree;  // the links occupy the payload of a free block
  Block* mPrevFree;
};

constexpr size_t kHeaderOverhead = sizeof(size_t);
constexpr size_t kStartOffset = offsetof(Block, mSize) + sizeof(size_t);
// The smallest payload holds the two free links plus the next block's mPrevPhys.
constexpr size_t kMinBlock = sizeof(Block) - sizeof(Block*);

struct Control {
  // mNull is the common end of every free list: an empty list's head points at it, and Insert and
  // Remove write its links freely.
  Block mNull;
  uint32_t mFLBitmap;
  uint32_t mSLBitmap[kFLCount];
  Block* mBlocks[kFLCount][kSLCount];
};

constexpr size_t kPoolOverhead = sizeof(Control) + 2 * kHeaderOverhead;

int HighestBit(size_t value) {
  return 63 - __builtin_clzll(static_cast<unsigned long long>(value));
}

int LowestBit(uint32_t value) {
  return __builtin_ctz(value);
}

size_t SizeOf(const Block* block) { return block->mSize & ~(kFreeBit | kPrevFreeBit); }
bool IsFree(const Block* block) { return block->mSize & kFreeBit; }
bool IsPrevFree(const Block* block) { return block->mSize & kPrevFreeBit; }
void SetSize(Block* block, size_t size) { block->mSize = size | (block->mSize & (kFreeBit | kPrevFreeBit)); }
void SetFlag(Block* block, size_t bit, bool on) { block->mSize = on ? (block->mSize | bit) : (block->mSize & ~bit); }

void* ToPtr(Block* block) { return reinterpret_cast<char*>(block) + kStartOffset; }
Block* FromPtr(void* ptr) { return reinterpret_cast<Block*>(static_cast<char*>(ptr) - kStartOffset); }
Block* Offset(void* ptr, std::ptrdiff_t bytes) { return reinterpret_cast<Block*>(static_cast<char*>(ptr) + bytes); }

Block* NextPhys(Block* block) {
  return Offset(ToPtr(block), static_cast<std::ptrdiff_t>(SizeOf(block) - kHeaderOverhead));
}

Block* LinkNext(Block* block) {
  Block* next = NextPhys(block);
  next->mPrevPhys = block;
  return next;
}

void MarkFree(Block* block) {
  Block* next = LinkNext(block);
  SetFlag(next, kPrevFreeBit, true);
  SetFlag(block, kFreeBit, true);
}

void MarkUsed(Block* block) {
  SetFlag(NextPhys(block), kPrevFreeBit, false);
  SetFlag(block, kFreeBit, false);
}

size_t AlignUp(size_t x) { return (x + kAlign - 1) & ~(kAlign - 1); }
size_t AlignDown(size_t x) { return x & ~(kAlign - 1); }

size_t AdjustRequest(size_t size) {
  if (size == 0 || size >= kMaxBlock) return 0;
  size_t aligned = AlignUp(size);
  return aligned < kMinBlock ? kMinBlock : aligned;
}

// Small sizes fall in level 0 with classes 4 bytes wide. Larger sizes take the first level from
// the top bit and the second from the next five bits: 1000 has top bit 9, so fl is 3, and 1000 >>
// 4 = 62, less 32, gives sl 30, the class for 992 to 1007.
void MappingInsert(size_t size, int& fl, int& sl) {
  if (size < kSmallBlock) {
    fl = 0;
    sl = static_cast<int>(size / (kSmallBlock / kSLCount));
  } else {
    int f = HighestBit(size);
    sl = static_cast<int>(size >> (f - kSLLog2)) ^ kSLCount;
    fl = f - (kFLShift - 1);
  }
}

void MappingSearch(size_t size, int& fl, int& sl) {
  // Rounds up to the next class boundary so that every block in the class found is big enough:
  // 1000 becomes 1015, class (3, 31), whose blocks hold 1008 bytes or more.
  if (size >= kSLCount) size += (size_t(1) << (HighestBit(size) - kSLLog2)) - 1;
  MappingInsert(size, fl, sl);
}

class Pool {
 public:
  explicit Pool(Control* control) : mC(control) {}

  void Reset() {
    mC->mNull.mNextFree = mC->mNull.mPrevFree = &mC->mNull;
    mC->mFLBitmap = 0;
    for (int i = 0; i < kFLCount; ++i) {
      mC->mSLBitmap[i] = 0;
      for (int j = 0; j < kSLCount; ++j) mC->mBlocks[i][j] = &mC->mNull;
    }
  }

  void Insert(Block* block) {
    int fl, sl;
    MappingInsert(SizeOf(block), fl, sl);
    Block* head = mC->mBlocks[fl][sl];
    block->mNextFree = head;
    block->mPrevFree = &mC->mNull;
    head->mPrevFree = block;
    mC->mBlocks[fl][sl] = block;
    mC->mFLBitmap |= 1u << fl;
    mC->mSLBitmap[fl] |= 1u << sl;
  }

  void Remove(Block* block) {
    int fl, sl;
    MappingInsert(SizeOf(block), fl, sl);
    Block* prev = block->mPrevFree;
    Block* next = block->mNextFree;
    next->mPrevFree = prev;
    prev->mNextFree = next;
    if (mC->mBlocks[fl][sl] != block) return;
    mC->mBlocks[fl][sl] = next;
    if (next != &mC->mNull) return;
    mC->mSLBitmap[fl] &= ~(1u << sl);
    if (!mC->mSLBitmap[fl]) mC->mFLBitmap &= ~(1u << fl);
  }

  Block* FindFree(size_t size) {
    int fl, sl;
    MappingSearch(size, fl, sl);
    if (fl >= kFLCount) return nullptr;
    uint32_t slMap = mC->mSLBitmap[fl] & (~0u << sl);
    if (!slMap) {
      // With no large enough class at this level, the smallest nonempty class of the next nonempty
      // level is taken; the guard avoids a shift by 32.
      uint32_t flMap = fl + 1 < 32 ? mC->mFLBitmap & (~0u << (fl + 1)) : 0;
      if (!flMap) return nullptr;
      fl = LowestBit(flMap);
      slMap = mC->mSLBitmap[fl];
    }
    Block* block = mC->mBlocks[fl][LowestBit(slMap)];
    Remove(block);
    return block;
  }

  // Cuts the block down to size and files what is left when it can hold a block.
  void TrimFree(Block* block, size_t size) {
    // The surplus must hold a size word and a minimum block: a 96-byte block asked for 40 splits
    // into 40 and 96 - 48 = 48.
    if (SizeOf(block) < size + sizeof(Block)) return;
    Block* rest = Offset(ToPtr(block), static_cast<std::ptrdiff_t>(size - kHeaderOverhead));
    rest->mSize = 0;
    SetSize(rest, SizeOf(block) - (size + kHeaderOverhead));
    SetSize(block, size);
    MarkFree(rest);
    LinkNext(block);
    // The block is still free here; Use's MarkUsed then clears this bit.
    SetFlag(rest, kPrevFreeBit, true);
    Insert(rest);
  }

  void TrimUsed(Block* block, size_t size) {
    if (SizeOf(block) < size + sizeof(Block)) return;
    Block* rest = Offset(ToPtr(block), static_cast<std::ptrdiff_t>(size - kHeaderOverhead));
    rest->mSize = 0;
    SetSize(rest, SizeOf(block) - (size + kHeaderOverhead));
    SetSize(block, size);
    MarkFree(rest);
    LinkNext(block);
    // The block stays in use, so the bit is off, and rest merges with a free successor before it
    // is filed.
    SetFlag(rest, kPrevFreeBit, false);
    Insert(MergeNext(rest));
  }

  Block* MergePrev(Block* block) {
    if (!IsPrevFree(block)) return block;
    Block* prev = block->mPrevPhys;
    Remove(prev);
    return Absorb(prev, block);
  }

  Block* MergeNext(Block* block) {
    Block* next = NextPhys(block);
    if (!IsFree(next)) return block;
    Remove(next);
    return Absorb(block, next);
  }

  void* Use(Block* block, size_t size) {
    if (!block) return nullptr;
    TrimFree(block, size);
    MarkUsed(block);
    return ToPtr(block);
  }

 private:
  static Block* Absorb(Block* block, Block* next) {
    // The absorbed block's size word becomes payload, and the following block's mPrevPhys is
    // pointed back at block, which keeps its own flags.
    SetSize(block, SizeOf(block) + SizeOf(next) + kHeaderOverhead);
    LinkNext(block);
    return block;
  }

  Control* mC;
};

Control* AsControl(tlsf_t tlsf) { return static_cast<Control*>(tlsf); }

Block* FirstBlock(tlsf_t tlsf) {
  return Offset(static_cast<char*>(tlsf) + sizeof(Control), -static_cast<std::ptrdiff_t>(kHeaderOverhead));
}

void PrintBlock(void* ptr, size_t size, int used, void*) {
  std::printf("\t%p %s size: %zx (%p)\n", ptr, used ? "used" : "free", size,
              static_cast<void*>(FromPtr(ptr)));
}

}  // namespace

extern "C" {

tlsf_t tlsf_create(void* memory, size_t bytes) {
  // Usable bytes are what remain after Control and two size words, rounded down to the alignment.
  size_t usable = bytes > kPoolOverhead ? AlignDown(bytes - kPoolOverhead) : 0;
  if (usable < kMinBlock || usable > kMaxBlock) {
    std::printf("tlsf_create: Pool size must be between %u and %u bytes.\n",
                static_cast<unsigned>(kPoolOverhead + kMinBlock),
                static_cast<unsigned>(kPoolOverhead + kMaxBlock));
    return nullptr;
  }
  Pool pool(AsControl(memory));
  pool.Reset();
  Block* block = FirstBlock(memory);
  block->mSize = usable;
  SetFlag(block, kFreeBit, true);
  pool.Insert(block);
  Block* sentinel = LinkNext(block);
  // The sentinel's size 0 ends every heap walk, and since it is never free, merging stops there;
  // its flag records that the one block before it is free.
  sentinel->mSize = kPrevFreeBit;
  return memory;
}

void tlsf_destroy(tlsf_t) {}

void* tlsf_malloc(tlsf_t tlsf, size_t bytes) {
  size_t size = AdjustRequest(bytes);
  if (!size) return nullptr;
  Pool pool(AsControl(tlsf));
  return pool.Use(pool.FindFree(size), size);
}

void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes) {
  if (align <= kAlign) return tlsf_malloc(tlsf, bytes);
  size_t size = AdjustRequest(bytes);
  if (!size) return nullptr;
  Pool pool(AsControl(tlsf));
  // Asks for room for the size, a whole alignment step and a leading block to cut off.
  Block* block = pool.FindFree(size + align + sizeof(Block));
  if (!block) return nullptr;
  char* ptr = static_cast<char*>(ToPtr(block));
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(ptr) + align - 1) & ~(uintptr_t(align) - 1);
  size_t gap = aligned - reinterpret_cast<uintptr_t>(ptr);
  // A nonzero gap too small to hold a free block is widened by whole alignment steps: with align
  // 64, a gap of 16 grows to 80.
  if (gap && gap < sizeof(Block)) gap += align * ((sizeof(Block) - gap + align - 1) / align);
  if (gap) {
    Block* rest = Offset(ptr, static_cast<std::ptrdiff_t>(gap - kStartOffset));
    rest->mSize = 0;
    SetSize(rest, SizeOf(block) - gap);
    SetSize(block, gap - kHeaderOverhead);
    MarkFree(block);
    LinkNext(block);
    SetFlag(rest, kPrevFreeBit, true);
    pool.Insert(block);
    block = rest;
  }
  return pool.Use(block, size);
}

void tlsf_free(tlsf_t tlsf, void* ptr) {
  if (!ptr) return;
  Pool pool(AsControl(tlsf));
  Block* block = FromPtr(ptr);
  // Marking comes first so the successor's previous-free bit is set; both neighbours are then
  // merged before filing.
  MarkFree(block);
  block = pool.MergeNext(pool.MergePrev(block));
  pool.Insert(block);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size) {
  if (!ptr) return tlsf_malloc(tlsf, size);
  if (size == 0) {
    tlsf_free(tlsf, ptr);
    return nullptr;
  }
  size_t adjusted = AdjustRequest(size);
  if (!adjusted) return nullptr;
  Block* block = FromPtr(ptr);
  Block* next = NextPhys(block);
  size_t current = SizeOf(block);
  size_t combined = current + SizeOf(next) + kHeaderOverhead;
  // Grows in place only when the next block is free and both together reach the new size.
  // Otherwise the data moves, copying the smaller of the old payload and the new size; when that
  // allocation fails, null is returned and the old block is left as it was.
  if (adjusted > current && (!IsFree(next) || adjusted > combined)) {
    void* moved = tlsf_malloc(tlsf, size);
    if (!moved) return nullptr;
    std::memcpy(moved, ptr, current < size ? current : size);
    tlsf_free(tlsf, ptr);
    return moved;
  }
  Pool pool(AsControl(tlsf));
  if (adjusted > current) {
    pool.MergeNext(block);
    // Marking used again clears the previous-free bit that the new successor still carries from
    // the absorbed block.
    MarkUsed(block);
  }
  // Also handles shrinking: any surplus large enough for a block goes back to the free lists.
  pool.TrimUsed(block, adjusted);
  return ptr;
}

size_t tlsf_block_size(void* ptr) {
  return ptr ? SizeOf(FromPtr(ptr)) : 0;
}

size_t tlsf_overhead(void) {
  return kPoolOverhead;
}

void tlsf_walk_heap(tlsf_t tlsf, tlsf_walker walker, void* user) {
  if (!walker) walker = PrintBlock;
  for (Block* block = FirstBlock(tlsf); SizeOf(block) != 0; block = NextPhys(block)) {
    walker(ToPtr(block), SizeOf(block), !IsFree(block), user);
  }
}

int tlsf_check_heap(tlsf_t tlsf) {
  // Each inconsistency subtracts one, so 0 means the physical chain and the free lists agree.
  int failures = 0;
  bool prevFree = false;
  for (Block* block = FirstBlock(tlsf); SizeOf(block) != 0; block = NextPhys(block)) {
    if (IsPrevFree(block) != prevFree) --failures;
    if (IsFree(block) && prevFree) --failures;
    prevFree = IsFree(block);
  }
  Control* control = AsControl(tlsf);
  for (int fl = 0; fl < kFLCount; ++fl) {
    for (int sl = 0; sl < kSLCount; ++sl) {
      bool listed = control->mSLBitmap[fl] & (1u << sl);
      if (listed != (control->mBlocks[fl][sl] != &control->mNull)) --failures;
      for (Block* block = control->mBlocks[fl][sl]; block != &control->mNull; block = block->mNextFree) {
        int bfl, bsl;
        MappingInsert(SizeOf(block), bfl, bsl);
        if (!IsFree(block) || bfl != fl || bsl != sl) --failures;
      }
    }
  }
  return failures;
}

}  // extern "C"
