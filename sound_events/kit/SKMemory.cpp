/*
 * Serves the kit's allocations from either the C heap or a TLSF pool built inside a block the
 * caller supplies, and tracks current and peak bytes under one mutex. Each block carries a 16-byte
 * header holding the requested size, which SKFree reads back to subtract from the statistics.
 * RawAlloc and RawFree pick the heap by whether a pool is set at the moment of the call, so a pool
 * is only installed or removed while no kit bytes are outstanding. The remaining functions are
 * small process services: a millisecond clock, sleep, recursive critical sections, null-tolerant
 * string helpers and codec registration.
 */
#include "SKMemory.h"

#include "SKCodec.h"
#include "USDeviceTime.h"
#include "zl_tlsf.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Every block carries its size in front so that frees keep the statistics
// exact whichever heap serves it.
constexpr size_t kHeader = 16;

// The mutex guards pool, current and peak. Failures is atomic, so SKMemoryFailureCount reads it
// without taking the lock.
struct MemoryState {
  std::mutex mutex;
  tlsf_t pool = nullptr;
  size_t current = 0;
  size_t peak = 0;
  std::atomic<unsigned int> failures{0};
};

MemoryState& State() {
  static MemoryState* state = new MemoryState;  // outlives every static kit object
  return *state;
}

void* RawAlloc(MemoryState& state, size_t bytes) {
  return state.pool ? tlsf_malloc(state.pool, bytes) : std::malloc(bytes);
}

void RawFree(MemoryState& state, void* block) {
  if (state.pool)
    tlsf_free(state.pool, block);
  else
    std::free(block);
}

}  // namespace

SKResult SKMemoryInitialize(void* block, unsigned int size) {
  if (!block || size < 4096) return SK_ERR_INVALID_PARAM;
  MemoryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // With kit bytes outstanding, a pool swap would make RawFree hand C-heap blocks to tlsf_free or
  // pool blocks to free, since RawFree picks by the current pool. The peak restarts for the new
  // pool.
  if (state.current) return SK_ERR_INITIALIZED;
  tlsf_t pool = tlsf_create(block, size);
  if (!pool) return SK_ERR_INVALID_PARAM;
  state.pool = pool;
  state.peak = 0;
  return SK_OK;
}

SKResult SKMemoryRelease() {
  MemoryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The same rule applies on release: blocks from the pool must all be freed before the C heap
  // takes over.
  if (state.current) return SK_ERR_INITIALIZED;
  if (state.pool) tlsf_destroy(state.pool);
  state.pool = nullptr;
  return SK_OK;
}

// The blocking flag is ignored; the lock is always taken.
SKResult SKMemoryGetStats(int* current, int* peak, bool) {
  MemoryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (current) *current = static_cast<int>(state.current);
  if (peak) *peak = static_cast<int>(state.peak);
  return SK_OK;
}

void SKMemoryResetPeak() {
  MemoryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.peak = state.current;
}

unsigned int SKMemoryFailureCount() {
  return State().failures.load();
}

void* SKAlloc(size_t bytes) {
  MemoryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // This guards bytes + kHeader against overflow. It returns null without counting a failure.
  if (bytes > SIZE_MAX - kHeader) return nullptr;
  auto* raw = static_cast<unsigned char*>(RawAlloc(state, bytes + kHeader));
  if (!raw) {
    state.failures.fetch_add(1);
    return nullptr;
  }
  // Only the requested size is recorded and counted; header bytes never appear in current or peak.
  std::memcpy(raw, &bytes, sizeof(bytes));
  state.current += bytes;
  if (state.current > state.peak) state.peak = state.current;
  return raw + kHeader;
}

void* SKCalloc(size_t bytes) {
  void* block = SKAlloc(bytes);
  if (block) std::memset(block, 0, bytes);
  return block;
}

// Always allocates a fresh block and copies the smaller of the old and new sizes, so 100 bytes
// resized to 40 copies 40. On failure it returns null and the original block stays allocated.
void* SKRealloc(void* block, size_t bytes) {
  if (!block) return SKAlloc(bytes);
  size_t old;
  std::memcpy(&old, static_cast<unsigned char*>(block) - kHeader, sizeof(old));
  void* grown = SKAlloc(bytes);
  if (!grown) return nullptr;
  std::memcpy(grown, block, old < bytes ? old : bytes);
  SKFree(block);
  return grown;
}

void SKFree(void* block) {
  if (!block) return;
  MemoryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeader;
  size_t bytes;
  std::memcpy(&bytes, raw, sizeof(bytes));
  // Subtracts the size recorded at allocation, so a block must come from SKAlloc and be freed
  // once.
  state.current -= bytes;
  RawFree(state, raw);
}

// Adds the bytes to every category whose bit is set. An amount tagged with two bits therefore
// counts in both, and a Total over both counts it twice.
void SKMemoryTracker::AddTo(unsigned int* table, uint32_t bits, size_t bytes) {
  for (int bit = 0; bit < 32; ++bit) {
    if (bits & (1u << bit)) table[bit] += static_cast<unsigned int>(bytes);
  }
}

unsigned int SKMemoryTracker::Total(uint32_t kitBits, uint32_t eventBits) const {
  unsigned int total = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (kitBits & (1u << bit)) total += mKitBytes[bit];
    if (eventBits & (1u << bit)) total += mEventBytes[bit];
  }
  return total;
}

void SKMemoryTracker::Clear() {
  std::memset(mKitBytes, 0, sizeof(mKitBytes));
  std::memset(mEventBytes, 0, sizeof(mEventBytes));
}

unsigned int SKGetMilliseconds() {
  // Seconds are scaled to milliseconds through 64 bits and then truncated to 32, which is where
  // the wrap comes from.
  return static_cast<unsigned int>(static_cast<uint64_t>(USDeviceTime::GetTimeInSeconds() * 1000.0));
}

void SKSleep(unsigned int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SKResult SKCriticalSectionCreate(SKCriticalSection** section) {
  if (!section) return SK_ERR_INVALID_PARAM;
  *section = SKNew<SKCriticalSection>();
  return *section ? SK_OK : SK_ERR_MEMORY;
}

SKResult SKCriticalSectionFree(SKCriticalSection* section) {
  SKDelete(section);
  return SK_OK;
}

// Created on first use and never destroyed, like the memory state.
SKCriticalSection& SKGlobalCriticalSection() {
  static SKCriticalSection* section = new SKCriticalSection;
  return *section;
}

size_t SKStrLen(const char* text) {
  return text ? std::strlen(text) : 0;
}

// Copies at most capacity - 1 bytes and always terminates, so capacity 4 with "hello" gives "hel".
// A null source gives an empty string, and zero capacity leaves destination untouched.
char* SKStrCopy(char* destination, const char* source, size_t capacity) {
  if (!destination || !capacity) return destination;
  size_t length = SKStrLen(source);
  if (length >= capacity) length = capacity - 1;
  if (length) std::memcpy(destination, source, length);
  destination[length] = '\0';
  return destination;
}

int SKStrCmp(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "");
}

namespace {
int LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
}  // namespace

// Compares case-folded ASCII byte by byte and stops at the first difference or a shared
// terminator. A SIZE_MAX count, as SKStrICmp passes, therefore behaves as unbounded. Null pointers
// compare as empty strings.
int SKStrNICmp(const char* a, const char* b, size_t count) {
  a = a ? a : "";
  b = b ? b : "";
  for (size_t i = 0; i < count; ++i) {
    int ca = LowerAscii(static_cast<unsigned char>(a[i]));
    int cb = LowerAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb || !ca) return ca - cb;
  }
  return 0;
}

int SKStrICmp(const char* a, const char* b) {
  return SKStrNICmp(a, b, SIZE_MAX);
}

// Null text yields a newly allocated empty string.
char* SKStrDup(const char* text) {
  size_t length = SKStrLen(text);
  char* copy = static_cast<char*>(SKAlloc(length + 1));
  if (copy) SKStrCopy(copy, text, length + 1);
  return copy;
}

SKResult SKPrepareGlobals() {
  return SKCodecRegistry::Get().RegisterBuiltIns();
}
