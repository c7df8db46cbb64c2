#ifndef KXFILEREDIRECT_H
#define KXFILEREDIRECT_H

#include <string>

// Reads below "Win/Munged/" prefer the copy in the current language's folder,
// "Win/Munged/Localized/<code>/...", when it exists. Recent answers are cached
// per full path, so repeated opens skip the existence probe.

// The file system's read-path hook: true with the path to open instead.
bool RemapLocalizedPath(const char* path, std::string& replacement);
void InstallFileRedirect();

// Null clears the language. A code that is not a short tag (letters, digits,
// '-' or '_', at most 16) is refused and leaves the language as it was, so
// that no code can lead reads out of the language folders.
bool SetLanguageCode(const char* code);
void ClearFileCaches();

#endif
