/*
 * Declares C-linkage functions that build an allocator handle over a caller-given block, then
 * allocate, align, resize, free, measure, walk and check blocks from it. ZL_TLSF_POOL pairs such a
 * handle with its memory, and the zl_ functions create, destroy, get and set pools.
 */
#ifndef ZL_TLSF_H
#define ZL_TLSF_H

/* Two-level segregated fit pool allocator working inside one memory block. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* tlsf_t;

typedef struct ZL_TLSF_POOL {
  tlsf_t mHandle;
  void* mMemory;
} ZL_TLSF_POOL;

/* Called with each block's address, size, whether it is in use, and the caller's own pointer. */
typedef void (*tlsf_walker)(void* ptr, size_t size, int used, void* user);

tlsf_t tlsf_create(void* memory, size_t bytes);
void tlsf_destroy(tlsf_t tlsf);
void* tlsf_malloc(tlsf_t tlsf, size_t bytes);
void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes);
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size);
void tlsf_free(tlsf_t tlsf, void* ptr);
size_t tlsf_block_size(void* ptr);
size_t tlsf_overhead(void);
void tlsf_walk_heap(tlsf_t tlsf, tlsf_walker walker, void* user);
int tlsf_check_heap(tlsf_t tlsf);

ZL_TLSF_POOL* zl_tlsf_create_pool(size_t bytes);
void zl_tlsf_destroy_pool(ZL_TLSF_POOL* pool);
ZL_TLSF_POOL* zl_tlsf_get_pool(void);
ZL_TLSF_POOL* zl_tlsf_set_pool(ZL_TLSF_POOL* pool);

#ifdef __cplusplus
}
#endif

#endif
