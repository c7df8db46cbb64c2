/*
 * Small wrappers over POSIX calls and the environment that report facts about the running process.
 */
#include "ZLProcess.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace ZLProcess {

uint32_t GetId() {
  return static_cast<uint32_t>(getpid());
}

std::string GetExecutablePath() {
  char buffer[PATH_MAX];
  // readlink writes no terminator and returns -1 on failure, so the length builds the string and
  // any length below 1 gives "".
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

void DebugOutput(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

std::string GetTemporaryDirectory() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder && *folder ? folder : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

std::string GetEnvironmentValue(const char* name) {
  const char* value = name ? std::getenv(name) : nullptr;
  return value ? value : "";
}

}  // namespace ZLProcess
