/*
 * Redirects reads under the Win/Munged/ prefix to the current language's copy of the file when one
 * exists, through a hook set on the file system. Each lookup first checks two small caches keyed
 * by full path, one of redirects and one of paths known to have none, before probing the disk.
 * Changing the language empties both caches, as every cached answer depends on it. The cache lock
 * is only taken inside the language lock, never the reverse.
 */
#include "KXFileRedirect.h"

#include "USFileUtil.h"
#include "USHashedString.h"
#include "ZLFileSystem.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

const char kMungedPrefix[] = "Win/Munged/";
// Excludes the terminating null, giving 11, so path + 11 is the text after the prefix.
const size_t kMungedPrefixLength = sizeof(kMungedPrefix) - 1;
const size_t kMaxPathLength = 512;
const size_t kMaxLanguageCodeLength = 16;
// Sizes of the redirect and miss caches; a full cache evicts its least recently used or inserted
// entry.
const uint32_t kFileRemapCacheSize = 2;
const uint32_t kFileRefCacheSize = 8;

// Matched by the whole path: the hash only spares most string compares.
struct CacheEntry {
  bool mUsed = false;
  uint16_t mAge = 0;
  uint32_t mKey = 0;
  std::string mPath;
  std::string mReplacement;

  bool Matches(uint32_t key, const char* path) const { return mUsed && mKey == key && mPath == path; }
};

std::mutex sLanguageMutex;
std::string sLanguageFolder;
std::mutex sCacheMutex;
CacheEntry sRemapCache[kFileRemapCacheSize];
CacheEntry sRefCache[kFileRefCacheSize];

enum class CacheAnswer { REDIRECT, NO_REDIRECT, NOT_CACHED };

CacheAnswer LookUp(uint32_t key, const char* path, std::string& replacement) {
  std::lock_guard<std::mutex> lock(sCacheMutex);
  // Redirects are searched first; a hit resets the entry's age, sheltering it from eviction.
  for (CacheEntry& entry : sRemapCache) {
    if (!entry.Matches(key, path)) continue;
    replacement = entry.mReplacement;
    entry.mAge = 0;
    return CacheAnswer::REDIRECT;
  }
  for (CacheEntry& entry : sRefCache) {
    if (!entry.Matches(key, path)) continue;
    entry.mAge = 0;
    return CacheAnswer::NO_REDIRECT;
  }
  return CacheAnswer::NOT_CACHED;
}

// Ages every entry and takes an empty one (the last) or else the first of the oldest.
template <size_t N>
void Insert(CacheEntry (&cache)[N], uint32_t key, const char* path, const std::string& replacement) {
  std::lock_guard<std::mutex> lock(sCacheMutex);
  uint32_t candidate = 0;
  uint16_t best = 0;
  for (uint32_t i = 0; i < N; ++i) {
    ++cache[i].mAge;
    // Example: two used entries with ages 1 and 4 become 2 and 5, so entry 1 is taken; equal ages
    // keep the lower index because the test is strict.
    if (!cache[i].mUsed || cache[i].mAge > best) {
      candidate = i;
      best = cache[i].mAge;
    }
  }
  CacheEntry& entry = cache[candidate];
  entry.mUsed = true;
  entry.mAge = 0;
  entry.mKey = key;
  entry.mPath = path;
  entry.mReplacement = replacement;
}

bool IsLanguageTag(const char* code) {
  size_t length = std::strlen(code);
  // Example: "en-US" passes, while "../fr" fails on '.' and '/'.
  if (length == 0 || length > kMaxLanguageCodeLength) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(code[i]);
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

// The language lock is held through the probe, so a language change cannot slip in before the entry is cached.
bool FindLocalized(uint32_t key, const char* path, std::string& replacement) {
  std::lock_guard<std::mutex> lock(sLanguageMutex);
  if (sLanguageFolder.empty() || std::strncmp(path, kMungedPrefix, kMungedPrefixLength) != 0) return false;
  // Example: with code "fr", "Win/Munged/ui/a.png" becomes "Win/Munged/Localized/fr/ui/a.png".
  std::string candidate = std::string(kMungedPrefix) + sLanguageFolder + (path + kMungedPrefixLength);
  if (candidate.size() >= kMaxPathLength || !USFileUtil::CheckFileExists(candidate.c_str())) return false;
  replacement = candidate;
  Insert(sRemapCache, key, path, candidate);
  return true;
}

}  // namespace

bool RemapLocalizedPath(const char* path, std::string& replacement) {
  uint32_t key = USHash32(path, static_cast<uint32_t>(std::strlen(path)));
  switch (LookUp(key, path, replacement)) {
    case CacheAnswer::REDIRECT: return true;
    case CacheAnswer::NO_REDIRECT: return false;
    case CacheAnswer::NOT_CACHED: break;
  }
  if (FindLocalized(key, path, replacement)) return true;
  // Misses of every kind are remembered, so the next open of the same path returns false without a
  // probe.
  Insert(sRefCache, key, path, std::string());
  return false;
}

void InstallFileRedirect() {
  ZLFileSystem::Get().SetPathRedirect(RemapLocalizedPath);
}

bool SetLanguageCode(const char* code) {
  if (code && !IsLanguageTag(code)) return false;
  {
    std::lock_guard<std::mutex> lock(sLanguageMutex);
    sLanguageFolder = code ? std::string("Localized/") + code + "/" : std::string();
  }
  // Cleared after the language lock is released, keeping FindLocalized's lock order.
  ClearFileCaches();
  return true;
}

void ClearFileCaches() {
  std::lock_guard<std::mutex> lock(sCacheMutex);
  for (CacheEntry& entry : sRemapCache) entry = CacheEntry();
  for (CacheEntry& entry : sRefCache) entry = CacheEntry();
}
