/*
 * Hashes byte strings and interns names in a process-wide map from hash to heap entry, guarded by
 * a mutex. Both constructors go through Intern, which returns the entry already stored for the
 * hash or stores a new one holding a copy of the text; entries are never removed, so their
 * pointers stay valid.
 */
#include "USHashedString.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr uint32_t kHashBasis = 0x811c9dc5u;
constexpr uint32_t kHashPrime = 16777619u;

struct InternTable {
  std::mutex mMutex;
  std::map<uint32_t, USHashedString::Entry*> mEntries;
};

// Never destroyed: entries outlive every static object that may still hold a name.
InternTable& GetInternTable() {
  static InternTable* table = new InternTable;
  return *table;
}

char* CopyText(const char* text, uint32_t size) {
  char* copy = new char[size + 1];
  if (size) std::memcpy(copy, text, size);
  copy[size] = 0;
  return copy;
}

}  // namespace

uint32_t USHash32(const void* data, uint32_t size, uint32_t basis) {
  if (!data || !size) return 0;
  const auto* bytes = static_cast<const signed char*>(data);
  uint32_t x = basis;
  for (uint32_t i = 0; i < size; ++i) {
    // Bytes are sign-extended first: 0x80 enters the XOR as 0xFFFFFF80.
    x ^= static_cast<uint32_t>(static_cast<int32_t>(bytes[i]));
    x *= kHashPrime;
  }
  x *= 8193u;
  x ^= x >> 7;
  x *= 9u;
  x ^= x >> 17;
  x *= 33u;
  return x;
}

uint32_t USHash32(const void* data, uint32_t size) {
  return USHash32(data, size, kHashBasis);
}

// Null text has size 0 and hash 0, so it shares its entry with an empty string.
USHashedString::USHashedString() : mEntry(Intern(nullptr)) {}

USHashedString::USHashedString(const char* text) : mEntry(Intern(text)) {}

USHashedString::Entry* USHashedString::Intern(const char* text) {
  uint32_t size = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
  uint32_t hash = USHash32(text, size);

  InternTable& table = GetInternTable();
  // Lookup and insert happen under one lock, so two threads interning the same text get one entry.
  std::lock_guard<std::mutex> lock(table.mMutex);
  auto found = table.mEntries.find(hash);
  if (found != table.mEntries.end()) return found->second;

  Entry* entry = new Entry{CopyText(text, size), hash};
  table.mEntries.emplace(hash, entry);
  return entry;
}
