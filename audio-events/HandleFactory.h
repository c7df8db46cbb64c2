#ifndef HANDLEFACTORY_H
#define HANDLEFACTORY_H

// Scripts never hold a pointer to one of the audio manager's records: each
// record is registered here and named by a handle {factory, slot, generation}.
// Releasing a slot advances its generation, so a handle kept after its record
// ended resolves to nothing and a Lua object that outlives its sound is
// harmless. Freed slots are reused last-freed-first.

#include <cstdint>
#include <vector>

class HandleFactory;

struct FactoryHandle {
  HandleFactory* mFactory = nullptr;
  uint32_t mIndex = 0xFFFFFFFFu;
  uint32_t mGeneration = 0xFFFFFFFFu;

  bool IsValid() const { return mFactory != nullptr; }
  bool operator==(const FactoryHandle& other) const {
    return mFactory == other.mFactory && mIndex == other.mIndex && mGeneration == other.mGeneration;
  }
};

class HandleFactory {
 public:
  static constexpr uint32_t kFreeBit = 0x80000000u;

  FactoryHandle Allocate(void* record);
  void Release(const FactoryHandle& handle);
  void* Resolve(const FactoryHandle& handle) const;

  template <typename T>
  T* ResolveAs(const FactoryHandle& handle) const {
    return static_cast<T*>(Resolve(handle));
  }
  uint32_t NumAllocated() const { return mNumAllocated; }
  uint32_t NumEntries() const { return static_cast<uint32_t>(mEntries.size()); }

 private:
  friend class HandleFactoryTest;
  struct Entry {
    void* mRecord = nullptr;
    int32_t mNextFree = -1;
    uint32_t mState = 0;  // kFreeBit: free; the rest is the generation
  };

  std::vector<Entry> mEntries;
  uint32_t mNumAllocated = 0;
  int32_t mFreeHead = -1;
};

#endif
