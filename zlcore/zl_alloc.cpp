#include "zl_util.h"
#include "zl_tlsf.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
ZL_TLSF_POOL* sPool = nullptr;

[[noreturn]] void OutOfMemory(std::size_t size) {
  std::fprintf(stderr, "out of memory allocating %zu bytes\n", size);
  std::abort();
}
}  // namespace

extern "C" {

// Each frame frees and takes back the same megabytes (the GL driver's upload
// buffers among them): handing the heap's top back to the system every time
// costs a zeroed page fault for each page on the next frame. Fixing the trim
// threshold stops the allocator raising its mapping threshold by itself, so
// that is set to the ceiling it would rise to.
void zl_heap_init(void) {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void* zl_malloc(size_t size) {
  return sPool ? tlsf_malloc(sPool->mHandle, size) : std::malloc(size);
}

void* zl_calloc(size_t count, size_t size) {
  if (!sPool) return std::calloc(count, size);
  if (size && count > SIZE_MAX / size) return nullptr;
  void* block = tlsf_malloc(sPool->mHandle, count * size);
  if (block) std::memset(block, 0, count * size);
  return block;
}

void* zl_realloc(void* ptr, size_t size) {
  return sPool ? tlsf_realloc(sPool->mHandle, ptr, size) : std::realloc(ptr, size);
}

void zl_free(void* ptr) {
  if (sPool)
    tlsf_free(sPool->mHandle, ptr);
  else
    std::free(ptr);
}

void* zl_aligned_alloc(size_t alignment, size_t size) {
  void* block = nullptr;
  return posix_memalign(&block, alignment, size ? size : alignment) == 0 ? block : nullptr;
}

void zl_aligned_free(void* ptr) {
  std::free(ptr);
}

ZL_TLSF_POOL* zl_tlsf_create_pool(size_t bytes) {
  auto* pool = static_cast<ZL_TLSF_POOL*>(std::malloc(sizeof(ZL_TLSF_POOL)));
  if (!pool) return nullptr;
  pool->mMemory = std::malloc(bytes);
  pool->mHandle = pool->mMemory ? tlsf_create(pool->mMemory, bytes) : nullptr;
  return pool;
}

void zl_tlsf_destroy_pool(ZL_TLSF_POOL* pool) {
  if (!pool) return;
  if (pool->mHandle) tlsf_destroy(pool->mHandle);
  std::free(pool->mMemory);
  std::free(pool);
}

ZL_TLSF_POOL* zl_tlsf_get_pool(void) {
  return sPool;
}

ZL_TLSF_POOL* zl_tlsf_set_pool(ZL_TLSF_POOL* pool) {
  sPool = pool;
  return pool;
}

}  // extern "C"

void* operator new(std::size_t size) {
  void* block = zl_malloc(size);
  if (!block && size) OutOfMemory(size);
  return block ? block : zl_malloc(1);
}

void* operator new[](std::size_t size) {
  return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return zl_malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return zl_malloc(size ? size : 1);
}

void operator delete(void* ptr) noexcept {
  zl_free(ptr);
}

void operator delete[](void* ptr) noexcept {
  zl_free(ptr);
}

void operator delete(void* ptr, std::size_t) noexcept {
  zl_free(ptr);
}

void operator delete[](void* ptr, std::size_t) noexcept {
  zl_free(ptr);
}
