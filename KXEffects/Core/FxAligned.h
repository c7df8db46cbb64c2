#ifndef FXALIGNED_H
#define FXALIGNED_H

#include "zl_assert.h"
#include "zl_util.h"

#include <cstddef>
#include <new>
#include <utility>

namespace fx {

// Instances, particle storage and description records live on 16-byte
// boundaries so that the kernels can load them as whole vectors.
constexpr size_t kAlignment = 16;

inline void* AlignedAlloc(size_t size) {
  void* block = zl_aligned_alloc(kAlignment, size);
  ZL_ASSERT(block != nullptr);
  return block;
}

inline void AlignedFree(void* block) {
  zl_aligned_free(block);
}

template <typename T, typename... Args>
T* AlignedNew(Args&&... args) {
  return new (AlignedAlloc(sizeof(T))) T(std::forward<Args>(args)...);
}

template <typename T>
void AlignedDelete(T* object) {
  if (!object) return;
  object->~T();
  AlignedFree(object);
}

}  // namespace fx

#endif
