/*
 * Writes the failed assertion's message, file and line to standard error, flushes it, then aborts.
 */
#include "zl_assert.h"

#include <cstdio>
#include <cstdlib>

extern "C" void zl_assert_fail(const char* message, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", message, file, line);
  std::fflush(stderr);
  std::abort();
}
