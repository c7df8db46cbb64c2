#include "SoundBank.h"

#include "EventProject.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SKSound.h"

#include <cctype>
#include <cstdio>
#include <cstring>

void SoundBank::Construct(EventProject* project) { mProject = project; }

SoundBank::~SoundBank() {
  FreePaths();
  SKFree(mName);
  SKFree(mKey);
}

void SoundBank::FreePaths() {
  for (int i = 0; i < kMaxLanguages; ++i) {
    SKFree(mPaths[i]);
    SKFree(mAlternatePaths[i]);
    mPaths[i] = mAlternatePaths[i] = nullptr;
  }
}

SKResult SoundBank::Read(ProjectFileReader& reader, uint32_t version, int languages, int defaultStreams) {
  SKResult result = reader.ReadU32(&mMode);
  if (result != SK_OK) return result;
  mMaxStreams = defaultStreams;
  if (version >= 0x140000) {
    uint32_t streams;
    if ((result = reader.ReadU32(&streams)) != SK_OK) return result;
    mMaxStreams = static_cast<int>(streams);
  }
  mLanguages = languages;
  if (version >= 0x3D0000) {
    for (int i = 0; i < languages; ++i) {
      unsigned char hash[8];
      if ((result = reader.ReadBytes(hash, 8)) != SK_OK) return result;
      mHashes[i] = 0;
      for (int b = 7; b >= 0; --b) mHashes[i] = (mHashes[i] << 8) | hash[b];
      if (version >= 0x410000 && (result = reader.ReadU32(&mSuffixIndex[i])) != SK_OK) return result;
    }
  }
  return reader.ReadCountedString(nullptr, &mName, kMaxNameLength);
}

SKResult SoundBank::SetKey(const char* key) {
  SKFree(mKey);
  mKey = key ? SKStrDup(key) : nullptr;
  return key && !mKey ? SK_ERR_MEMORY : SK_OK;
}

SKResult SoundBank::BuildPaths(const char* directory, const char* second, bool secondFirst) {
  FreePaths();
  uint32_t flags = EventSystem::Instance()->InitFlags();
  auto build = [this, flags](const char* folder, int language) -> char* {
    size_t folderLength = folder ? std::strlen(folder) : 0;
    const char* suffix = Suffix(language);
    size_t length = folderLength + std::strlen(mName) + std::strlen(suffix) + 5;
    char* path = static_cast<char*>(SKAlloc(length));
    if (!path) return nullptr;
    std::snprintf(path, length, "%s%s%s.fsb", folder ? folder : "", mName, suffix);
    for (char* c = path + folderLength; *c; ++c) {
      if (flags & ES_INIT_UPPERCASE_BANK_NAMES) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
      if (flags & ES_INIT_LOWERCASE_BANK_NAMES) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return path;
  };
  int languages = mLanguages > 0 ? mLanguages : 1;
  for (int i = 0; i < languages; ++i) {
    mPaths[i] = build(directory, i);
    if (!mPaths[i]) return SK_ERR_MEMORY;
    if (second) {
      mAlternatePaths[i] = build(second, i);
      if (!mAlternatePaths[i]) return SK_ERR_MEMORY;
      if (secondFirst) {
        char* first = mPaths[i];
        mPaths[i] = mAlternatePaths[i];
        mAlternatePaths[i] = first;
      }
    }
  }
  return SK_OK;
}

int SoundBank::CurrentLanguage() const {
  int language = mProject ? mProject->LanguageIndex() : 0;
  return language >= 0 && language < kMaxLanguages ? language : 0;
}

bool SoundBank::MatchesFileName(const char* path) const {
  int language = CurrentLanguage();
  return path && ((mPaths[language] && SKStrICmp(mPaths[language], path) == 0) ||
                  (mAlternatePaths[language] && SKStrICmp(mAlternatePaths[language], path) == 0));
}

SKResult SoundBank::GetInfo(Info* info) const {
  if (!info) return SK_ERR_INVALID_PARAM;
  std::memset(info, 0, sizeof(*info));
  std::snprintf(info->name, sizeof(info->name), "%.255s%s", mName ? mName : "", Suffix(CurrentLanguage()));
  info->maxStreams = mMaxStreams;
  info->type = (mMode & MODE_STREAM) ? 0 : (mMode & MODE_COMPRESSED_SAMPLE) ? 1 : 2;
  return SK_OK;
}

unsigned int SoundBank::SubsoundLengthMs(int subsound) const {
  SKSound* sound = nullptr;
  unsigned int length = 0;
  if (mSound && mSound->getSubSound(subsound, &sound) == SK_OK && sound) sound->getLength(&length, SK_TIMEUNIT_MS);
  return length;
}

void SoundBank::AccountMemory(SKMemoryTracker* tracker) {
  if (!tracker) return;
  if (mName) tracker->AddEvent(ES_MEM_STRING, std::strlen(mName) + 1);
  for (int i = 0; i < kMaxLanguages; ++i) {
    if (mPaths[i]) tracker->AddEvent(ES_MEM_STRING, std::strlen(mPaths[i]) + 1);
    if (mAlternatePaths[i]) tracker->AddEvent(ES_MEM_STRING, std::strlen(mAlternatePaths[i]) + 1);
  }
}
