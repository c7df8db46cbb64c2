#ifndef SOUNDBANK_H
#define SOUNDBANK_H

// A sound bank file that a project names: its mode, its per-language hashes
// and file-name suffixes, and the file paths built from them.

#include "EventTypes.h"
#include "USLeanList.h"

class EventProject;
class ProjectFileReader;
class SimpleMemPool;
class SKMemoryTracker;
class SKSound;

class SoundBank {
 public:
  static constexpr int kMaxLanguages = 32;
  static constexpr uint32_t kMaxNameLength = 256;
  enum : uint32_t {
    MODE_STREAM = 0x80,
    MODE_SAMPLE = 0x100,
    MODE_COMPRESSED_SAMPLE = 0x200,
    MODE_LOADED_KIND = MODE_SAMPLE | MODE_COMPRESSED_SAMPLE,
    MODE_REGISTERED = 0x400,  // the sound is a bank registered from memory; the bank never releases it
  };
  // What a project info or system info call reports of a bank.
  struct Info {
    char name[256];
    int openStreams;
    int subsoundRefs;
    int streamInstances;
    int maxStreams;
    int streamsInUse;
    int streamMemory;
    int sampleMemory;
    int type;  // 0 stream bank, 1 compressed sample bank, 2 sample bank
  };

  SoundBank() = default;
  ~SoundBank();
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;
  void Construct(EventProject* project);

  // Reads a bank record of `languages` per-language entries; suffix
  // references stay indices until the project resolves them.
  SKResult Read(ProjectFileReader& reader, uint32_t version, int languages, int defaultStreams);
  SKResult SetKey(const char* key);
  // Primary paths below `directory`, alternate ones below `second` (tried
  // first with secondFirst); either directory may be null.
  SKResult BuildPaths(const char* directory, const char* second, bool secondFirst);
  bool MatchesFileName(const char* path) const;
  SKResult GetInfo(Info* info) const;
  // The length of a loaded subsound, 0 when it is not loaded.
  unsigned int SubsoundLengthMs(int subsound) const;
  void AccountMemory(SKMemoryTracker* tracker);

  const char* Name() const { return mName; }
  uint32_t Mode() const { return mMode; }
  int MaxStreams() const { return mMaxStreams; }
  int LanguageCount() const { return mLanguages; }
  uint64_t Hash(int language) const { return mHashes[language]; }
  uint32_t SuffixIndex(int language) const { return mSuffixIndex[language]; }
  const char* Suffix(int language) const { return mSuffixes[language] ? mSuffixes[language] : ""; }
  void SetSuffix(int language, const char* suffix) { mSuffixes[language] = suffix; }
  const char* Path(int language) const { return mPaths[language]; }
  const char* AlternatePath(int language) const { return mAlternatePaths[language]; }

  USLeanLink mProjectLink{this};

 private:
  int CurrentLanguage() const;
  void FreePaths();

  uint32_t mMode = 0;
  char* mName = nullptr;
  char* mPaths[kMaxLanguages] = {};
  char* mAlternatePaths[kMaxLanguages] = {};
  int mMaxStreams = 0;
  char* mKey = nullptr;
  EventProject* mProject = nullptr;
  int mLanguages = 0;
  SKSound* mSound = nullptr;  // the whole bank of a sample bank
  uint64_t mHashes[kMaxLanguages] = {};
  uint32_t mSuffixIndex[kMaxLanguages] = {};
  const char* mSuffixes[kMaxLanguages] = {};  // the project's string table holds the texts
};

#endif
