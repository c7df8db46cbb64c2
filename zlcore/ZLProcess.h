#ifndef ZLPROCESS_H
#define ZLPROCESS_H

#include <cstdint>
#include <string>

// Facts about the running process.
namespace ZLProcess {

uint32_t GetId();
// The running executable's path, from the system rather than argv[0]; empty when unknown.
std::string GetExecutablePath();
// Writes a developer diagnostic line (the text as given) to the standard error stream.
void DebugOutput(const char* text);
// The folder for temporary files ($TMPDIR, else /tmp), ending in a separator.
std::string GetTemporaryDirectory();
// The value of an environment variable; empty when it is not set.
std::string GetEnvironmentValue(const char* name);

}  // namespace ZLProcess

#endif
