#ifndef USHASHEDSTRING_H
#define USHASHEDSTRING_H

#include <cstdint>

// FNV-1a over sign-extended bytes, followed by a final avalanche mix; 0 for no data.
uint32_t USHash32(const void* data, uint32_t size);
uint32_t USHash32(const void* data, uint32_t size, uint32_t basis);

// An interned name: one pointer to a process-wide entry, so names copy and
// compare in constant time. Entries are keyed by hash alone and never freed.
class USHashedString {
 public:
  struct Entry {
    char* mText;
    uint32_t mHash;
  };

  USHashedString();
  USHashedString(const char* text);

  const char* GetText() const { return mEntry->mText; }
  uint32_t GetHash() const { return mEntry->mHash; }
  const Entry* GetEntry() const { return mEntry; }

  bool operator==(const USHashedString& other) const { return mEntry == other.mEntry; }
  bool operator!=(const USHashedString& other) const { return mEntry != other.mEntry; }

  static Entry* Intern(const char* text);

 private:
  Entry* mEntry;
};

#endif
