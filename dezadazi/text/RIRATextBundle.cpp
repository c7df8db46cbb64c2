/*
 * Holds a binary string catalogue in its own copy of the bytes and looks translations up by key.
 * Load copies the bytes, LoadBytes reads the magic to choose a byte order and then the header
 * fields, and CheckCatalogue vets every table before the catalogue is kept; any failure ends in
 * Clear. FindEntry hashes the key, probes the hash table with double hashing and compares stored
 * keys, and Lookup returns the translation at the same entry number. The Lua load and lookup
 * functions wrap these.
 */
#include "RIRATextBundle.h"

#include "RIRADataBuffer.h"

#include <cstring>

namespace {

// Seven 32-bit words; the last one read, at offset 24, ends at byte 28.
constexpr uint32_t kHeaderSize = 28;
// Each string table entry is two words: the length, then the string's offset.
constexpr uint32_t kEntrySize = 8;
// Below three slots the probe step (1 + h mod (S - 2)) divides by zero or by nothing.
constexpr uint32_t kMinHashSize = 3;

// Shifts in each byte and folds the top four bits back into bits 4 to 7 before clearing them, so h
// stays under 2^28; for "ab", h is 0x61 and then (0x61 << 4) + 0x62 = 0x672.
uint32_t HashPjw(const char* key, uint32_t length) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) {
    // The cast keeps bytes of 0x80 and above from sign-extending.
    h = (h << 4) + static_cast<unsigned char>(key[i]);
    uint32_t g = h & 0xF0000000u;
    if (g) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  return h;
}

// Subtracts from total instead of adding offset and size, so the test cannot overflow; offset 10,
// size 5 and total 12 give 5 > 2, so false.
bool Fits(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

}  // namespace

RIRATextBundle::RIRATextBundle() {
  RTTI_BEGIN(RIRATextBundle)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRATextBundle::Clear() {
  mData.clear();
  // Releases the capacity too, so a cleared bundle keeps no catalogue memory.
  mData.shrink_to_fit();
  mReversed = false;
  mNumStrings = mKeysOffset = mTranslationsOffset = mHashSize = mHashOffset = 0;
}

bool RIRATextBundle::Load(USByteStore& buffer) {
  Clear();
  void* bytes = nullptr;
  uint32_t size = 0;
  buffer.Lock(&bytes, &size);
  // A null or empty lock result leaves mData empty, and LoadBytes then fails because size is below
  // 4.
  if (bytes && size) mData.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
  buffer.Unlock();
  return LoadBytes(mData.data(), static_cast<uint32_t>(mData.size()));
}

bool RIRATextBundle::Load(const char* fileName) {
  Clear();
  RIRADataBuffer* buffer = new RIRADataBuffer();
  buffer->Retain();
  // A null name short-circuits; because of the Clear above, a failed file load still drops the
  // previous catalogue.
  bool loaded = fileName && buffer->Load(fileName) && Load(*buffer);
  buffer->Release();
  return loaded;
}

bool RIRATextBundle::LoadBytes(const uint8_t* bytes, uint32_t size) {
  if (size >= 4) {
    // Assembles the first four bytes little-endian, whatever the host order.
    uint32_t magic = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    // Set before any Read32, which swaps by this flag.
    mReversed = magic == MAGIC_REVERSED;
    if ((magic == MAGIC || mReversed) && size >= kHeaderSize) {
      mNumStrings = Read32(8);
      mKeysOffset = Read32(12);
      mTranslationsOffset = Read32(16);
      mHashSize = Read32(20);
      mHashOffset = Read32(24);
      if (CheckCatalogue()) return true;
    }
  }
  Clear();
  return false;
}

bool RIRATextBundle::CheckCatalogue() const {
  uint64_t total = mData.size();
  // The product is taken in 64 bits, so a huge mHashSize cannot wrap past the check.
  if (mHashSize < kMinHashSize || !Fits(mHashOffset, static_cast<uint64_t>(mHashSize) * 4, total)) return false;
  if (!CheckStringTable(mKeysOffset) || !CheckStringTable(mTranslationsOffset)) return false;
  for (uint32_t i = 0; i < mHashSize; ++i) {
    // Slots hold entry number plus one, with 0 meaning empty, so with 3 strings only values 0 to 3
    // are allowed.
    if (Read32(mHashOffset + i * 4) > mNumStrings) return false;
  }
  return true;
}

// Each string lies in the data and ends with its 0 byte.
bool RIRATextBundle::CheckStringTable(uint32_t offset) const {
  uint64_t total = mData.size();
  if (!Fits(offset, static_cast<uint64_t>(mNumStrings) * kEntrySize, total)) return false;
  for (uint32_t i = 0; i < mNumStrings; ++i) {
    uint32_t length = Read32(offset + i * kEntrySize);
    uint32_t start = Read32(offset + i * kEntrySize + 4);
    // length + 1 covers the terminator and Fits puts mData[start + length] in range; start 100 and
    // length 4 need bytes 100 to 104, with byte 104 zero.
    if (!Fits(start, static_cast<uint64_t>(length) + 1, total) || mData[start + length] != 0) return false;
  }
  return true;
}

uint32_t RIRATextBundle::Read32(uint32_t offset) const {
  uint32_t value;
  // memcpy reads at any offset with no alignment requirement.
  std::memcpy(&value, mData.data() + offset, sizeof(value));
  return mReversed ? __builtin_bswap32(value) : value;
}

const char* RIRATextBundle::StringAt(uint32_t table, uint32_t index, uint32_t* length) const {
  *length = Read32(table + index * kEntrySize);
  // No bounds check here; it relies on CheckStringTable having vetted every index below
  // mNumStrings.
  return reinterpret_cast<const char*>(mData.data() + Read32(table + index * kEntrySize + 4));
}

int32_t RIRATextBundle::FindEntry(const char* key, uint32_t length) const {
  if (!IsLoaded()) return -1;
  uint32_t hash = HashPjw(key, length);
  uint32_t start = hash % mHashSize;
  // mHashSize is at least 3, so the divisor is at least 1; with hash 1650 and 11 slots, start is 0
  // and step is 1 + 1650 % 9 = 4, probing 0, 4, 8, 1 and on.
  uint32_t step = 1 + hash % (mHashSize - 2);
  uint32_t i = start;
  do {
    uint32_t slot = Read32(mHashOffset + i * 4);
    if (slot == 0) return -1;
    // Keys compare as strings: a plural entry's key runs on past its first 0.
    uint32_t storedLength = 0;
    const char* candidate = StringAt(mKeysOffset, slot - 1, &storedLength);
    if (std::strlen(candidate) == length && std::memcmp(candidate, key, length) == 0) {
      return static_cast<int32_t>(slot - 1);
    }
    // Added in 64 bits so i + step cannot wrap; the loop ends on returning to start, giving -1 if
    // no slot matched.
    i = static_cast<uint32_t>((static_cast<uint64_t>(i) + step) % mHashSize);
  } while (i != start);
  return -1;
}

// The result points into mData, so it stays valid only until the next Load or Clear.
const char* RIRATextBundle::Lookup(const char* key, uint32_t length) const {
  int32_t entry = FindEntry(key, length);
  if (entry < 0) return nullptr;
  uint32_t translationLength = 0;
  return StringAt(mTranslationsOffset, static_cast<uint32_t>(entry), &translationLength);
}

void RIRATextBundle::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"load", _load},
    {"lookup", _lookup},
    {nullptr, nullptr},
  };
  // A null name registers into the table already on the stack, after the base class's functions.
  luaL_register(state, nullptr, kFunctions);
}

// Anything but a data buffer or a file name loads nothing and keeps the catalogue.
int RIRATextBundle::_load(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRATextBundle* self = state.GetLuaObject<RIRATextBundle>(1, true);
  if (!self) return 0;
  bool loaded = false;
  // A data buffer is tried first; a string argument is taken as a file name.
  if (RIRADataBuffer* buffer = state.GetLuaObject<RIRADataBuffer>(2, false)) {
    loaded = self->Load(*buffer);
  } else if (lua_type(L, 2) == LUA_TSTRING) {
    loaded = self->Load(lua_tostring(L, 2));
  }
  state.Push(loaded);
  return 1;
}

int RIRATextBundle::_lookup(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRATextBundle* self = state.GetLuaObject<RIRATextBundle>(1, true);
  if (!self) return 0;
  // A non-string key returns a lone nil rather than two values.
  if (lua_type(L, 2) != LUA_TSTRING) {
    state.PushNil();
    return 1;
  }
  size_t length = 0;
  const char* key = lua_tolstring(L, 2, &length);
  // Keys longer than 32 bits can express are treated as not found.
  const char* translation = length <= 0xFFFFFFFFu ? self->Lookup(key, static_cast<uint32_t>(length)) : nullptr;
  if (translation) {
    state.Push(translation);
  } else {
    // Falls back to the key itself, so the first result is always a string and the second tells
    // whether it was translated; a missing "Hello" gives "Hello", false.
    lua_pushvalue(L, 2);
  }
  state.Push(translation != nullptr);
  return 2;
}
