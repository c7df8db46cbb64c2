/*
 * Manages a heap block of T with an element count: AllocData builds default-constructed elements,
 * FreeData destroys the counted ones and releases the block, and Clear, Init, Resize and Grow
 * route every allocation and release through those two virtuals so a subclass can replace them.
 * mSize is set only after an allocation succeeds.
 */
#ifndef USLEANARRAY_H
#define USLEANARRAY_H

#include "zl_util.h"

#include <cstdint>
#include <new>
#include <type_traits>

// A counted array with a fixed memory shape; memory comes from the engine allocator.
template <typename T>
class USLeanArray {
 public:
  USLeanArray() = default;
  USLeanArray(const USLeanArray&) = delete;
  USLeanArray& operator=(const USLeanArray&) = delete;
  // In the destructor, Clear and FreeData resolve to this class's versions, since a derived part
  // is already destroyed.
  virtual ~USLeanArray() { Clear(); }

  virtual void AllocData(uint32_t size) {
    // A byte count beyond 32 bits is refused rather than wrapped.
    uint64_t bytes = static_cast<uint64_t>(size) * sizeof(T);
    T* data = bytes > 0xFFFFFFFFu ? nullptr : static_cast<T*>(zl_malloc(static_cast<size_t>(bytes)));
    if (data) {
      for (uint32_t i = 0; i < size; ++i) new (&data[i]) T();
    }
    mData = data;
  }

  virtual void FreeData() {
    if (!std::is_trivially_destructible<T>::value) {
      for (uint32_t i = 0; i < mSize; ++i) mData[i].~T();
    }
    zl_free(mData);
  }

  virtual void Clear() {
    if (mSize && mData) FreeData();
    mData = nullptr;
    mSize = 0;
  }

  bool Init(uint32_t size) {
    Clear();
    // Size 0 leaves the array empty without calling the allocator.
    if (size == 0) return true;
    AllocData(size);
    if (!mData) return false;
    mSize = size;
    return true;
  }

  void Resize(uint32_t size) {
    uint32_t oldSize = mSize;
    T* oldData = mData;
    mSize = 0;
    mData = nullptr;
    if (size) {
      AllocData(size);
      if (mData) mSize = size;
      uint32_t keep = oldSize < mSize ? oldSize : mSize;
      for (uint32_t i = 0; i < keep; ++i) mData[i] = oldData[i];
    }
    // FreeData frees by mData and mSize, so they point back at the old block for the call and are
    // then restored.
    if (oldSize && oldData) {
      T* newData = mData;
      uint32_t newSize = mSize;
      mData = oldData;
      mSize = oldSize;
      FreeData();
      mData = newData;
      mSize = newSize;
    }
  }

  void Grow(uint32_t size, const T& fill) {
    uint32_t oldSize = mSize;
    Resize(size);
    // Only indices from the old size up are filled: growing 2 elements to 5 sets 2, 3 and 4;
    // shrinking fills none.
    for (uint32_t i = oldSize; i < size; ++i) mData[i] = fill;
  }

  uint32_t Size() const { return mSize; }
  T* Data() { return mData; }
  const T* Data() const { return mData; }
  T& operator[](uint32_t i) { return mData[i]; }
  const T& operator[](uint32_t i) const { return mData[i]; }

 protected:
  uint32_t mSize = 0;
  T* mData = nullptr;
};

#endif
