#ifndef ZL_THREAD_H
#define ZL_THREAD_H

#include <cstddef>

// The platform's threads, under USThread. The handle functions take null
// as a thread that has already ended.

struct ZLTHREAD;
typedef void* (*ZLThreadEntry)(void* arg);

// Starts the entry on a new thread with at least the platform's smallest
// stack (0: its default size); null when no thread could be made.
ZLTHREAD* zl_thread_start(ZLThreadEntry entry, void* arg, size_t stackSize);
// Waits for the thread to end, then frees the handle.
void zl_thread_join(ZLTHREAD* thread);
// True, with the handle freed, when the thread has ended; false while it runs.
bool zl_thread_try_join(ZLTHREAD* thread);
// Frees the handle; the thread runs on and cleans up after itself.
void zl_thread_detach(ZLTHREAD* thread);

void zl_thread_yield();
void zl_thread_sleep_ms(unsigned milliseconds);

// Gives the calling thread an alternate stack of the size for its signal
// handlers; returns the stack, or null when it could not.
void* zl_signal_stack_push(size_t size);
// Takes the stack that zl_signal_stack_push gave away from the calling thread.
void zl_signal_stack_pop(void* stack, size_t size);

#endif
