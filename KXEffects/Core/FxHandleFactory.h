#ifndef FXHANDLEFACTORY_H
#define FXHANDLEFACTORY_H

#include "FxArray.h"

#include <cstdint>

namespace fx {

class HandleFactory;

// Names an object that its owner may destroy at any time: a handle whose
// entry was freed or reused finds nothing.
struct Handle {
  HandleFactory* m_pFactory = nullptr;
  int32_t m_index = -1;
  int32_t m_generation = -1;

  bool IsNull() const { return m_pFactory == nullptr; }
};

class HandleFactory {
 public:
  Handle Alloc(void* pPointer);
  void Free(const Handle& hHandle);
  void* Lookup(int32_t index, int32_t generation) const;
  void* Lookup(const Handle& handle) const;
  uint32_t GetNumAllocated() const { return m_uNumAllocated; }

 private:
  static constexpr uint32_t kFreeBit = 0x80000000u;

  struct Entry {
    union {
      void* m_pointer;
      int32_t m_nextFree;
    };
    uint32_t m_generation;
    bool IsFree() const { return (m_generation & kFreeBit) != 0; }
  };

  Array<Entry> m_entries;
  uint32_t m_uNumAllocated = 0;
  int32_t m_freeHead = -1;
};

}  // namespace fx

#endif
