#ifndef SOUNDBANK_H
#define SOUNDBANK_H

// A sound bank file that a project names: its mode, its per-language hashes
// and file-name suffixes, and the file paths built from them.

#include "EventTypes.h"
#include "USLeanList.h"

#include <mutex>

class Event;
class EventGroup;
class EventProject;
class ProjectFileReader;
class SKAsyncOp;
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
    MODE_REGISTERED = 0x400,  // a stream instance's sound is a registered bank, which the bank never releases
  };
  // Flags of loads.
  enum : uint32_t { LOAD_QUEUED = 0x1, LOAD_NO_FILES = 0x2 };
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
  // The file of the project's current language.
  const char* CurrentPath() const { return mPaths[CurrentLanguage()]; }
  const char* CurrentAlternatePath() const { return mAlternatePaths[CurrentLanguage()]; }
  const char* Key() const { return mKey; }
  EventProject* Project() const { return mProject; }
  bool IsStreamBank() const { return !(mMode & MODE_LOADED_KIND); }

  // Sample banks: subsounds load as loaded events need them, each with a
  // reference count; a list ends at its first negative entry or its count.
  SKResult LoadSubsounds(uint32_t loadFlags, const int32_t* list, int count, SKAsyncOp* op = nullptr);
  // The subsounds that an event or a whole group uses from this bank.
  SKResult LoadEventSubsounds(uint32_t loadFlags, Event* event, EventGroup* group, SKAsyncOp* op = nullptr);
  void AddRefs(const int32_t* list, int count, int delta);
  SKResult ReleaseSubsounds(const int32_t* list, int count);
  // Unloads the listed subsounds that no one counts; the whole bank once none is.
  SKResult UnloadSubsounds(const int32_t* list, int count);
  int SubsoundRefs(int index) const;
  bool IsLoaded() const;

  // Stream banks: one more stream instance for an event (or its group).
  SKResult Load(uint32_t instanceMode, uint32_t loadFlags, Event* event, EventGroup* group, SKAsyncOp* op = nullptr);
  // count -1: every instance; else up to count idle ones.
  SKResult ReleaseStreams(int count, bool force);
  // The bank sound of a sample bank, or an idle stream instance whose mode fits.
  SKResult LendSound(uint32_t mode, SKSound** sound);
  SKResult ReturnStreamInstance(SKSound* sound);
  const char* AlternatePath(int language) const { return mAlternatePaths[language]; }

  USLeanLink mProjectLink{this};

 private:
  struct StreamInstance;
  int CurrentLanguage() const;
  void FreePaths();
  SKResult OpenFile(const int32_t* include, int count, uint32_t loadFlags, SKAsyncOp* op, SKSound** sound);
  SKResult LoadList(const int32_t* list, int count, uint32_t loadFlags, SKAsyncOp* op);
  SKResult FindRegistered(int index, SKSound** sound) const;
  const int32_t* ListFor(Event* event, EventGroup* group) const;

  uint32_t mMode = 0;
  char* mName = nullptr;
  char* mPaths[kMaxLanguages] = {};
  char* mAlternatePaths[kMaxLanguages] = {};
  int mMaxStreams = 0;
  char* mKey = nullptr;
  EventProject* mProject = nullptr;
  int mLanguages = 0;
  SKSound* mSound = nullptr;  // the whole bank of a sample bank
  bool mRegistered = false;   // mSound is a bank a caller registered; the bank never releases it
  int32_t* mRefs = nullptr;   // per subsound of mSound
  int mRefCount = 0;
  USLeanList mStreams;
  int mOpenStreams = 0;
  // Loads of this bank run on the game thread and the loader threads.
  mutable std::recursive_mutex mLock;
  uint64_t mHashes[kMaxLanguages] = {};
  uint32_t mSuffixIndex[kMaxLanguages] = {};
  const char* mSuffixes[kMaxLanguages] = {};  // the project's string table holds the texts
};

#endif
