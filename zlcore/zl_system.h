#ifndef ZL_SYSTEM_H
#define ZL_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// What engine code asks of the operating system about the running process
// and the machine, so that the code above stays portable. Byte counts are -1
// where the system does not tell.

struct ZLProcessMemory {
  int64_t mVirtual = -1;
  int64_t mResident = -1;
};

// The calling process's address space and resident set.
ZLProcessMemory zl_process_memory();
// Physical memory no one uses now.
int64_t zl_free_memory();
// Memory the system could hand out now without swapping, caches included.
int64_t zl_available_memory();
// Processors online; at least 1.
uint32_t zl_processor_count();

// The machine's name; "localhost" when it has none.
std::string zl_host_name();
// The first IPv4 address the name resolves to, dotted; "127.0.0.1" when none.
std::string zl_host_address(const char* name);
// The kernel's release text; empty when unknown.
std::string zl_kernel_release();
// The user's home folder from the environment, else the user database; empty when unknown.
std::string zl_home_directory();

// Writes the bytes to a new file beside the path, then renames it over the
// path, so that no reader ever sees half a file; on failure nothing is left.
bool zl_replace_file(const char* path, const void* data, size_t size);

// Fills the buffer from the system's random source; false when it fails.
bool zl_random_bytes(void* buffer, size_t size);

// Nanoseconds of a clock that never goes back; false when there is none.
bool zl_monotonic_ns(uint64_t& ns);

// Flushes the stream only where that cannot block: when no other thread
// holds it and its file takes bytes now. Else what it holds stays there.
void zl_flush_if_free(FILE* stream);
// Writes the text to the standard error with plain writes, past the stream
// and its lock, which another thread may hold for good.
void zl_write_stderr_now(const std::string& text);
// Ends the process at once: no exit handlers, no destructors, no flushing.
[[noreturn]] void zl_exit_now(int status);
// Makes the calling thread crash for real, so that crash reporting sees what
// it sees for any other crash.
void zl_crash_now();

#endif
