/*
 * Hands out handles that name pointers and later find them again. Entries sit in one array, and
 * freed entries are chained into a free list through the same union that otherwise holds the
 * pointer. Each entry's generation goes up by one on every free, and its top bit marks the entry
 * as free. A lookup succeeds only while the handle's generation still equals its entry's, so a
 * freed or reused slot finds nothing.
 */
#include "FxHandleFactory.h"

namespace fx {

Handle HandleFactory::Alloc(void* pPointer) {
  ZL_ASSERT_MSG(pPointer != nullptr, "pPointer != NULL");
  ++m_uNumAllocated;
  // With no free entry, a new one is appended at the end with generation 0.
  if (m_freeHead < 0) {
    Entry entry;
    entry.m_pointer = pPointer;
    entry.m_generation = 0;
    m_entries.Append(entry);
    return {this, static_cast<int32_t>(m_entries.Size() - 1), 0};
  }
  int32_t index = m_freeHead;
  Entry& rEntry = m_entries[static_cast<uint32_t>(index)];
  ZL_ASSERT(rEntry.IsFree());
  // Pop the head of the free list. Clearing the free bit gives the generation that the new handle
  // carries.
  m_freeHead = rEntry.m_nextFree;
  rEntry.m_generation &= ~kFreeBit;
  rEntry.m_pointer = pPointer;
  return {this, index, static_cast<int32_t>(rEntry.m_generation)};
}

void HandleFactory::Free(const Handle& hHandle) {
  if (hHandle.IsNull()) return;
  ZL_ASSERT(hHandle.m_pFactory == this);
  // Indices outside the array are ignored instead of asserting.
  if (hHandle.m_index < 0 || static_cast<uint32_t>(hHandle.m_index) >= m_entries.Size()) return;
  Entry& entry = m_entries[static_cast<uint32_t>(hHandle.m_index)];
  // A stale handle, or one already freed, does not match and frees nothing. This makes a second
  // Free of the same handle harmless.
  if (entry.m_generation != static_cast<uint32_t>(hHandle.m_generation)) return;
  // Add one within the low 31 bits, then set the free bit. For example 0 becomes 0x80000001, and a
  // later Alloc hands out 1. 0x7FFFFFFF wraps back to 0.
  entry.m_generation = ((entry.m_generation + 1) & ~kFreeBit) | kFreeBit;
  entry.m_nextFree = m_freeHead;
  m_freeHead = hHandle.m_index;
  ZL_ASSERT(m_uNumAllocated > 0);
  --m_uNumAllocated;
}

void* HandleFactory::Lookup(int32_t index, int32_t generation) const {
  if (index < 0 || static_cast<uint32_t>(index) >= m_entries.Size()) return nullptr;
  const Entry& entry = m_entries[static_cast<uint32_t>(index)];
  // A free entry always has its top bit set, and Alloc never hands out that bit. So a live handle
  // cannot match a free entry.
  if (entry.m_generation != static_cast<uint32_t>(generation)) return nullptr;
  ZL_ASSERT(!entry.IsFree());
  return entry.m_pointer;
}

void* HandleFactory::Lookup(const Handle& handle) const {
  // A handle from another factory, or a null handle, finds nothing.
  if (handle.m_pFactory != this) return nullptr;
  return Lookup(handle.m_index, handle.m_generation);
}

}  // namespace fx
