/*
 * Answers zl_system.h's queries from Linux sources: sysconf, /proc files, uname, the resolver and
 * the user database. Each query falls back to -1, an empty string or a fixed default when its
 * source fails. The file, random-byte and stderr helpers retry or clean up after partial results.
 * The last four functions serve paths where the stdio lock or a normal shutdown cannot be relied
 * on.
 */
#include "zl_system.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// A negative count, which is sysconf's failure value, or an unknown page size gives -1.
int64_t PageBytes(long pages) {
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize <= 0) return -1;
  return static_cast<int64_t>(pages) * pageSize;
}

}  // namespace

ZLProcessMemory zl_process_memory() {
  ZLProcessMemory memory;
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return memory;
  long size = 0;
  long resident = 0;
  // The first two statm fields are the total program size and the resident set, both in pages.
  if (std::fscanf(file, "%ld %ld", &size, &resident) == 2) {
    memory.mVirtual = PageBytes(size);
    memory.mResident = PageBytes(resident);
  }
  std::fclose(file);
  return memory;
}

int64_t zl_free_memory() {
  return PageBytes(sysconf(_SC_AVPHYS_PAGES));
}

int64_t zl_available_memory() {
  FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return -1;
  char line[256];
  int64_t bytes = -1;
  while (std::fgets(line, sizeof(line), file)) {
    unsigned long long kibibytes = 0;
    // MemAvailable is given in kibibytes, so 2048 kB becomes 2097152 bytes; when no line matches,
    // the result stays -1.
    if (std::sscanf(line, "MemAvailable: %llu kB", &kibibytes) == 1) {
      bytes = static_cast<int64_t>(kibibytes) * 1024;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

uint32_t zl_processor_count() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<uint32_t>(count) : 1;
}

std::string zl_host_name() {
  char buffer[256] = {};
  // Passing one byte less than the zeroed buffer keeps a terminator even when a long name is cut
  // short.
  if (gethostname(buffer, sizeof(buffer) - 1) == 0 && buffer[0]) return buffer;
  utsname names;
  return uname(&names) == 0 && names.nodename[0] ? names.nodename : "localhost";
}

std::string zl_host_address(const char* name) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  std::string address = "127.0.0.1";
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return address;
  char text[INET_ADDRSTRLEN];
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  if (ipv4 && inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text))) address = text;
  freeaddrinfo(found);
  return address;
}

std::string zl_kernel_release() {
  utsname names;
  return uname(&names) == 0 ? names.release : "";
}

std::string zl_home_directory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

bool zl_replace_file(const char* path, const void* data, size_t size) {
  std::string temporary = std::string(path) + ".XXXXXX";
  // The temporary lies in the same folder, so the rename stays on one file system and replaces the
  // path in one step.
  int file = mkstemp(&temporary[0]);
  if (file < 0) return false;
  bool written = write(file, data, size) == static_cast<ssize_t>(size);
  // A failed close counts as a failed write, since write errors can surface only at close.
  written = close(file) == 0 && written;
  if (written && std::rename(temporary.c_str(), path) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

bool zl_random_bytes(void* buffer, size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // getrandom may fill less than was asked, so the loop moves past what it got.
    ssize_t got = getrandom(bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool zl_monotonic_ns(uint64_t& ns) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  ns = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
  return true;
}

void zl_flush_if_free(FILE* stream) {
  // Neither step waits: the lock is only tried, and the poll has a zero timeout.
  if (ftrylockfile(stream) != 0) return;
  pollfd file = {fileno(stream), POLLOUT, 0};
  if (poll(&file, 1, 0) == 1 && (file.revents & POLLOUT)) std::fflush(stream);
  funlockfile(stream);
}

void zl_write_stderr_now(const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t count = write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<size_t>(count);
  }
}

void zl_exit_now(int status) {
  _exit(status);
}

void zl_crash_now() {
  std::raise(SIGSEGV);
}
