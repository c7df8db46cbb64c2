/*
 * Hands out handles for records and checks them on the way back. Released slots go on a free list
 * threaded through mNextFree, and each slot's mState holds its generation plus a free bit.
 */
#include "HandleFactory.h"

#include "zl_assert.h"

#include <cstddef>

FactoryHandle HandleFactory::Allocate(void* record) {
  ZL_ASSERT_MSG(record, "record");
  ++mNumAllocated;
  FactoryHandle handle;
  handle.mFactory = this;
  if (mFreeHead == -1) {
    handle.mIndex = static_cast<uint32_t>(mEntries.size());
    handle.mGeneration = 0;
    mEntries.push_back(Entry{record, -1, 0});
    return handle;
  }
  Entry& entry = mEntries[static_cast<size_t>(mFreeHead)];
  ZL_ASSERT_MSG(entry.mState & kFreeBit, "entry.IsFree()");
  handle.mIndex = static_cast<uint32_t>(mFreeHead);
  entry.mState &= ~kFreeBit;
  mFreeHead = entry.mNextFree;
  entry.mRecord = record;
  entry.mNextFree = -1;
  handle.mGeneration = entry.mState;
  return handle;
}

void HandleFactory::Release(const FactoryHandle& handle) {
  if (!handle.mFactory) return;
  ZL_ASSERT_MSG(handle.mFactory == this, "handle.mFactory == this");
  if (handle.mIndex >= mEntries.size()) return;
  Entry& entry = mEntries[handle.mIndex];
  if ((entry.mState & ~kFreeBit) != handle.mGeneration || (entry.mState & kFreeBit)) return;
  ZL_ASSERT_MSG(mNumAllocated > 0, "mNumAllocated > 0");
  // Bumping the generation on release makes every older handle to the slot miss in Resolve. The
  // mask keeps the counter below kFreeBit, so generation 0x7FFFFFFF wraps to 0.
  entry.mState = ((entry.mState + 1) & ~kFreeBit) | kFreeBit;
  entry.mRecord = nullptr;
  entry.mNextFree = mFreeHead;
  mFreeHead = static_cast<int32_t>(handle.mIndex);
  --mNumAllocated;
}

void* HandleFactory::Resolve(const FactoryHandle& handle) const {
  if (!handle.mFactory || handle.mIndex >= mEntries.size()) return nullptr;
  const Entry& entry = mEntries[handle.mIndex];
  // A freed slot has kFreeBit set, so it never matches a generation Allocate handed out.
  return entry.mState == handle.mGeneration ? entry.mRecord : nullptr;
}
