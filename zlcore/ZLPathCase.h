#ifndef ZLPATHCASE_H
#define ZLPATHCASE_H

#include <cstdio>
#include <string>

struct stat;

// The game's data was made for a case-insensitive disk: when a path does not
// exist as written, each of its components is matched ignoring case. With
// allowMissingTail the components from the first missing one on are kept as
// written (a file or directories about to be created).
bool ZLMatchPathCase(const std::string& path, std::string& match, bool allowMissingTail);

// The path as written when it exists, else its match ignoring case, else the path as written.
std::string ZLDiskPath(const char* path, bool allowMissingTail);

// C runtime open with the case fallback; the path actually opened goes to `opened`.
FILE* ZLOpenDiskFile(const char* path, const char* mode, std::string* opened = nullptr);

// stat and chdir with the case fallback.
int ZLStatDisk(const char* path, struct stat* info);
int ZLChangeDiskDir(const char* path);

#endif
