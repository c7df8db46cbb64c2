#ifndef USUNCLEAREDLEANARRAY_H
#define USUNCLEAREDLEANARRAY_H

#include "USLeanArray.h"

#include <type_traits>

// A lean array of plain records that are always written before they are
// read: a new block is left as it comes instead of cleared first, which for
// a large array that grows often was most of the cost of growing it.
template <typename T>
class USUnclearedLeanArray : public USLeanArray<T> {
  static_assert(std::is_trivially_default_constructible<T>::value && std::is_trivially_destructible<T>::value,
                "plain records only");

 public:
  void AllocData(uint32_t size) override {
    // A byte count beyond 32 bits is refused rather than wrapped, as by the plain array.
    uint64_t bytes = static_cast<uint64_t>(size) * sizeof(T);
    this->mData = bytes > 0xFFFFFFFFu ? nullptr : static_cast<T*>(zl_malloc(static_cast<size_t>(bytes)));
  }
};

#endif
