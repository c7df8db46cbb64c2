#ifndef FXARRAY_H
#define FXARRAY_H

#include "zl_assert.h"
#include "zl_util.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace fx {

// The library's growable array of plain values. It grows geometrically and
// gives memory back when it is mostly empty, unless it is fixed; an inline
// array lives in a buffer of its owner and never frees it.
template <typename T>
class Array {
  static_assert(std::is_trivially_copyable<T>::value, "Array holds plain values");

 public:
  Array() = default;
  Array(T* buffer, uint32_t capacity) : m_data(buffer), m_Max(capacity), m_inline(true) {}
  ~Array() { FreeBlock(); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  // Capacity for a request of n elements that need not be exact.
  static uint32_t GrownSize(uint32_t n) {
    if (n < 4) return 4;
    if (n < 32) {
      uint32_t power = 1;
      while (power * 2 <= n) power *= 2;
      return power * 2;
    }
    return n + (3 * n) / 8 + 16;
  }

  void Resize(uint32_t n, bool exact) {
    if (!exact) n = GrownSize(n);
    if (n == m_Max) return;
    if (m_inline && n <= m_Max) {
      if (m_Used > n) m_Used = n;
      return;
    }
    T* block = static_cast<T*>(zl_malloc(sizeof(T) * (n ? n : 1)));
    ZL_ASSERT(block != nullptr);
    uint32_t keep = m_Used < n ? m_Used : n;
    if (keep) std::memcpy(block, m_data, sizeof(T) * keep);
    FreeBlock();
    m_data = block;
    m_inline = false;
    m_Max = n;
    m_Used = keep;
  }

  void Append(const T& value) {
    if (m_Used + 1 > m_Max) Resize(m_Used + 1, false);
    m_data[m_Used++] = value;
  }

  void RemoveAt(uint32_t index, uint32_t count = 1) {
    ZL_ASSERT_MSG(index + count <= m_Used, "Idx+Num <= m_Used");
    std::memmove(m_data + index, m_data + index + count, sizeof(T) * (m_Used - index - count));
    m_Used -= count;
    Shrink();
  }

  // The last element takes the place of the removed one.
  void RemoveSwap(int32_t start) {
    ZL_ASSERT_MSG(start >= 0 && start < static_cast<int32_t>(m_Used), "start >= 0 && start < (int)m_Used");
    if (static_cast<uint32_t>(start) + 1 == m_Used) {
      RemoveAt(static_cast<uint32_t>(start));
      return;
    }
    m_data[start] = m_data[m_Used - 1];
    --m_Used;
    Shrink();
  }

  void Clear() {
    ZL_ASSERT_MSG(m_Max >= m_Used, "m_Max >= m_Used");
    m_Used = 0;
    if (m_inline) return;
    FreeBlock();
    m_data = nullptr;
    m_Max = 0;
  }

  void SetFixed(bool fixed) { m_fixed = fixed; }
  uint32_t Size() const { return m_Used; }
  uint32_t Capacity() const { return m_Max; }
  T& operator[](uint32_t idx) {
    ZL_ASSERT_MSG(idx < m_Used, "idx < m_Used");
    return m_data[idx];
  }
  const T& operator[](uint32_t idx) const {
    ZL_ASSERT_MSG(idx < m_Used, "idx < m_Used");
    return m_data[idx];
  }
  T* Data() { return m_data; }

 private:
  void Shrink() {
    if (m_fixed) return;
    if (m_Used == 0 || 2 * GrownSize(m_Used) < m_Max - m_Used) Resize(m_Used, true);
  }

  void FreeBlock() {
    if (!m_inline && m_data) zl_free(m_data);
  }

  T* m_data = nullptr;
  uint32_t m_Used = 0;
  uint32_t m_Max = 0;
  bool m_fixed = false;
  bool m_inline = false;
};

}  // namespace fx

#endif
