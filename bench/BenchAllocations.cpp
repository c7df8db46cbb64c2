/*
 * Replaces the process's malloc, calloc and realloc with versions that add one to a relaxed atomic
 * counter before handing over to the C library's __libc_ entry points, while free only hands over
 * and counts nothing. BenchAllocations reads the counter, and CountAllocations divides its growth
 * since an earlier reading by the run's iterations.
 */
#include "BenchAllocations.h"

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<uint64_t> sAllocations{0};

}  // namespace

extern "C" {
void* malloc(size_t size) {
  sAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  sAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  sAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}

void free(void* block) {
  __libc_free(block);
}
}

uint64_t BenchAllocations() {
  return sAllocations.load();
}

void CountAllocations(benchmark::State& state, uint64_t before) {
  uint64_t made = BenchAllocations() - before;
  state.counters["allocs_per_iteration"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}
