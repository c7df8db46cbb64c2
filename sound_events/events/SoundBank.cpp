/*
 * Manages one bank file, with a main and an alternate path per language. For sample banks it keeps
 * one kit sound holding subsounds plus a reference count per subsound. For stream banks it keeps a
 * list of opened stream instances that are lent to players and returned. mOpenStreams may run
 * ahead of that list. Sounds found among the event system's preloaded banks are marked registered
 * and are never released here. Most entry points take mLock; queued loads are handed to
 * SoundBankLoader, and teardown waits for it first.
 */
#include "SoundBank.h"

#include "Event.h"
#include "EventGroup.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "SKSystem.h"
#include "SoundBankLoader.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SKSound.h"

#include <cctype>
#include <cstdio>
#include <cstring>

void SoundBank::Construct(EventProject* project) { mProject = project; }

// One opened stream of the bank. inUse is set while the stream is lent out. mode keeps the
// instance's mode bits, MODE_REGISTERED, and the hardware or software bit the kit chose.
struct SoundBank::StreamInstance {
  USLeanLink link{this};
  bool inUse = false;
  uint32_t mode = 0;
  SKSound* sound = nullptr;
};

SoundBank::~SoundBank() {
  SoundBank* self = this;
  // Queued loads for this bank must finish before its sound, streams and paths are freed beneath
  // them.
  SoundBankLoader::WaitForBanks(&self, 1);
  // A count of -1 with force releases every stream, including any that are lent or still loading.
  ReleaseStreams(-1, true);
  if (mSound && !mRegistered) mSound->release();
  SKFree(mRefs);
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

// Which fields are present depends on the file version: the mode always, the stream limit from
// 0x140000 (otherwise the project default), per-language hashes from 0x3D0000, suffix indices from
// 0x410000, and the name last.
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
      // The eight bytes are read little-endian: a 1 in hash[0] gives 1, while a 1 in hash[7] gives
      // 0x0100000000000000.
      for (int b = 7; b >= 0; --b) mHashes[i] = (mHashes[i] << 8) | hash[b];
      if (version >= 0x410000 && (result = reader.ReadU32(&mSuffixIndex[i])) != SK_OK) return result;
    }
  }
  return reader.ReadCountedString(nullptr, &mName, kMaxNameLength);
}

SKResult SoundBank::SetKey(const char* key) {
  SKFree(mKey);
  mKey = key ? SKStrDup(key) : nullptr;
  // A null key simply clears the key; an error is reported only when copying a non-null key fails.
  return key && !mKey ? SK_ERR_MEMORY : SK_OK;
}

// Builds folder + name + suffix + ".fsb" for each language. Folder "music/", name "Amb" and an
// empty suffix give "music/Amb.fsb", or "music/AMB.FSB" with the uppercase flag. The extra 5 bytes
// hold ".fsb" and the terminator. Case changes skip the folder, and lowercase wins when both flags
// are set. With secondFirst, the second folder's path becomes the one tried first.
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
  // A bank with no language count still gets paths at index 0.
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
  // A language index outside the path arrays falls back to 0.
  return language >= 0 && language < kMaxLanguages ? language : 0;
}

bool SoundBank::MatchesFileName(const char* path) const {
  int language = CurrentLanguage();
  return path && ((mPaths[language] && SKStrICmp(mPaths[language], path) == 0) ||
                  (mAlternatePaths[language] && SKStrICmp(mAlternatePaths[language], path) == 0));
}

SKResult SoundBank::GetInfo(Info* info) const {
  if (!info) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::recursive_mutex> lock(mLock);
  std::memset(info, 0, sizeof(*info));
  // The name is capped at 255 characters before the language suffix is appended.
  std::snprintf(info->name, sizeof(info->name), "%.255s%s", mName ? mName : "", Suffix(CurrentLanguage()));
  info->maxStreams = mMaxStreams;
  info->openStreams = mOpenStreams;
  for (int i = 0; i < mRefCount; ++i) info->subsoundRefs += mRefs[i];
  for (USLeanLink* link = mStreams.mHead; link; link = link->mNext) {
    auto* instance = static_cast<StreamInstance*>(link->mData);
    ++info->streamInstances;
    if (instance->inUse) ++info->streamsInUse;
    unsigned int used = 0;
    if (instance->sound && instance->sound->getMemoryInfo(SK_MEMBITS_ALL, 0, &used, nullptr) == SK_OK)
      info->streamMemory += static_cast<int>(used);
  }
  unsigned int used = 0;
  if (mSound && mSound->getMemoryInfo(SK_MEMBITS_ALL, 0, &used, nullptr) == SK_OK) info->sampleMemory = static_cast<int>(used);
  // Type 0 is a stream bank, 1 a compressed sample bank, and 2 any other sample bank.
  info->type = (mMode & MODE_STREAM) ? 0 : (mMode & MODE_COMPRESSED_SAMPLE) ? 1 : 2;
  return SK_OK;
}

unsigned int SoundBank::SubsoundLengthMs(int subsound) const {
  SKSound* sound = nullptr;
  unsigned int length = 0;
  // The result is 0 when the bank is not loaded or the subsound cannot be fetched.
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

// Opening the bank file.

SKResult SoundBank::FindRegistered(int index, SKSound** sound) const {
  // The main path, then the alternate, of the current language are looked up among preloaded
  // banks; index picks which preloaded instance is wanted.
  int language = CurrentLanguage();
  for (const char* path : {mPaths[language], mAlternatePaths[language]}) {
    if (path && EventSystem::Instance()->FindPreloadedBank(path, index, sound) == SK_OK) return SK_OK;
  }
  return SK_ERR_FILE_NOTFOUND;
}

SKResult SoundBank::OpenFile(const int32_t* include, int count, uint32_t loadFlags, SKAsyncOp* op, SKSound** sound) {
  int language = CurrentLanguage();
  // Languages beyond the count read have no stored hash, and an expected value of 0 skips the hash
  // checks.
  uint64_t expected = language < mLanguages ? mHashes[language] : 0;
  SKSound* registered = nullptr;
  if (FindRegistered(0, &registered) == SK_OK) {
    uint64_t hash = 0;
    uint32_t mode = 0;
    registered->getHash(&hash);
    registered->getMode(&mode);
    // A preloaded bank is refused when its hash differs from a stored one or when it was opened as
    // a stream.
    if ((expected && hash != expected) || (mode & SK_CREATESTREAM)) return SK_ERR_EVENT_MISMATCH;
    mRegistered = true;
    *sound = registered;
    return SK_OK;
  }
  if (loadFlags & LOAD_NO_FILES) return SK_ERR_FILE_UNWANTED;
  mRegistered = false;
  SKCreateSoundInfo info;
  info.encryptionKey = mKey;
  info.suggestedSoundType = SK_SOUND_TYPE_BANK;
  info.inclusionList = include;
  info.inclusionListNum = count;
  info.asyncOp = op;
  uint32_t mode = mMode | SK_LOOP_NORMAL;
  if (!(EventSystem::Instance()->InitFlags() & ES_INIT_KEEP_SAMPLE_NAMES)) mode |= SK_LOWMEM;
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  SKResult result = SK_ERR_FILE_NOTFOUND;
  for (const char* path : {mPaths[language], mAlternatePaths[language]}) {
    // The alternate path is tried only when the main one reported not found; any other error or
    // success stops the search.
    if (!path || result != SK_ERR_FILE_NOTFOUND) continue;
    result = kit->createSound(path, mode, &info, sound);
  }
  if (result != SK_OK) return result;
  uint64_t hash = 0;
  (*sound)->getHash(&hash);
  // The file opened, but its hash does not match the project, so the sound is released and the
  // call fails.
  if (expected && hash != expected) {
    (*sound)->release();
    *sound = nullptr;
    return SK_ERR_EVENT_MISMATCH;
  }
  return SK_OK;
}

// Sample banks.

bool SoundBank::IsLoaded() const {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return mSound != nullptr;
}

int SoundBank::SubsoundRefs(int index) const {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return index >= 0 && index < mRefCount ? mRefs[index] : 0;
}

SKResult SoundBank::LoadList(const int32_t* list, int count, uint32_t loadFlags, SKAsyncOp* op) {
  int32_t* missing = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * (count > 0 ? count : 1)));
  if (!missing) return SK_ERR_MEMORY;
  int needed = 0;
  // The list ends at count or at the first negative entry. With no bank sound yet, every entry
  // counts as missing. Once loaded, entries past the ref table or already present are skipped.
  for (int i = 0; i < count && list[i] >= 0; ++i) {
    SKSound* loaded = nullptr;
    if (mSound && (list[i] >= mRefCount || mSound->getSubSound(list[i], &loaded) != SK_OK || loaded)) continue;
    missing[needed++] = list[i];
  }
  SKResult result = SK_OK;
  SKSound* opened = nullptr;
  // Only the missing subsounds are named in the inclusion list of the open.
  if (needed) result = OpenFile(missing, needed, loadFlags, op, &opened);
  if (result == SK_OK && opened && mSound && opened != mSound) {
    // The new subsounds join the bank sound at their indices.
    for (int i = 0; i < needed && result == SK_OK; ++i) {
      SKSound* subsound = nullptr;
      if (opened->getSubSound(missing[i], &subsound) != SK_OK || !subsound) {
        result = SK_ERR_INTERNAL;
        break;
      }
      // Each subsound is detached from the new sound before moving, so releasing that sound leaves
      // it alive inside the bank sound.
      opened->setSubSound(missing[i], nullptr);
      result = mSound->setSubSound(missing[i], subsound);
    }
    if (!mRegistered) opened->release();
  } else if (result == SK_OK && opened && !mSound) {
    int subsounds = 0;
    opened->getNumSubSounds(&subsounds);
    // The ref table gets at least one entry so the allocation never asks for zero bytes.
    mRefs = static_cast<int32_t*>(SKCalloc(sizeof(int32_t) * (subsounds > 0 ? subsounds : 1)));
    if (!mRefs) {
      if (!mRegistered) opened->release();
      result = SK_ERR_MEMORY;
    } else {
      mSound = opened;
      mRefCount = subsounds;
    }
  }
  SKFree(missing);
  return result;
}

void SoundBank::AddRefs(const int32_t* list, int count, int delta) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  for (int i = 0; i < count && list[i] >= 0; ++i) {
    if (list[i] < mRefCount) mRefs[list[i]] += delta;
  }
  for (int i = 0; i < mRefCount; ++i) {
    // Counts are clamped at 0, so a release without a matching load leaves 0: a count of 1 with
    // delta -1 applied twice ends at 0.
    if (mRefs[i] < 0) mRefs[i] = 0;
  }
}

SKResult SoundBank::LoadSubsounds(uint32_t loadFlags, const int32_t* list, int count, SKAsyncOp* op) {
  if (loadFlags & LOAD_QUEUED)
    return SoundBankLoader::Queue(this, SoundBankLoader::KIND_SUBSOUNDS, nullptr, nullptr, 0, loadFlags, list, count);
  std::lock_guard<std::recursive_mutex> lock(mLock);
  SKResult result = LoadList(list, count, loadFlags, op);
  // Counts rise only after a successful load.
  if (result == SK_OK) AddRefs(list, count, 1);
  return result;
}

// Returns the -1-terminated subsound list that the event, or else the group, keeps for this bank,
// or null when neither uses it.
const int32_t* SoundBank::ListFor(Event* event, EventGroup* group) const {
  if (event) {
    const EventBankSummary& banks = event->Banks();
    int index = banks.Find(this);
    return index >= 0 ? banks.waves[index] : nullptr;
  }
  for (int k = 0; group && k < group->BankCount(); ++k) {
    if (group->BankAt(k) == this) return group->BankWaves(k);
  }
  return nullptr;
}

namespace {

int ListLength(const int32_t* list) {
  int n = 0;
  while (list && list[n] >= 0) ++n;
  return n;
}

}  // namespace

SKResult SoundBank::LoadEventSubsounds(uint32_t loadFlags, Event* event, EventGroup* group, SKAsyncOp* op) {
  // Stream banks load nothing up front, so this succeeds at once.
  if (IsStreamBank()) return SK_OK;
  if (!group && !(event && event->Group())) return SK_ERR_INTERNAL;
  if (loadFlags & LOAD_QUEUED)
    return SoundBankLoader::Queue(this, SoundBankLoader::KIND_SUBSOUNDS, event, group, 0, loadFlags, nullptr, 0);
  std::lock_guard<std::recursive_mutex> lock(mLock);
  const int32_t* list = ListFor(event, group);
  if (!list) return SK_ERR_INVALID_PARAM;
  SKResult result = LoadList(list, ListLength(list), loadFlags, op);
  if (result != SK_OK) return result;
  // Each event adds refs from its own list and clears its loading flag for this bank. A group load
  // therefore counts once per linked event, and an event instance counts through its template.
  auto count = [this](Event* user) {
    const int32_t* own = ListFor(user, nullptr);
    if (!own) return;
    AddRefs(own, ListLength(own), 1);
    user->SetBankLoading(user->FindBankIndex(this), false);
  };
  if (event)
    count(event->TemplateOf() ? event->TemplateOf() : event);
  else
    ForEachLinked<Event>(group->Events(), count);
  return SK_OK;
}

SKResult SoundBank::UnloadSubsounds(const int32_t* list, int count) {
  SoundBank* self = this;
  SoundBankLoader::WaitForBanks(&self, 1);
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (!mSound) return SK_OK;
  bool anyCounted = false;
  // Whether any subsound is still counted is decided before anything is released, and that alone
  // decides whether the whole bank sound goes.
  for (int i = 0; i < mRefCount; ++i) anyCounted = anyCounted || mRefs[i] > 0;
  if (!mRegistered) {
    for (int i = 0; i < count && list[i] >= 0; ++i) {
      SKSound* subsound = nullptr;
      // A listed subsound is released only while its count is 0.
      if (list[i] >= mRefCount || mRefs[list[i]] > 0) continue;
      if (mSound->getSubSound(list[i], &subsound) == SK_OK && subsound) {
        mSound->setSubSound(list[i], nullptr);
        subsound->release();
      }
    }
    if (!anyCounted) mSound->release();
  }
  // For a registered sound this only drops the pointer and the ref table; the sound itself stays
  // with its owner.
  if (!anyCounted) {
    mSound = nullptr;
    SKFree(mRefs);
    mRefs = nullptr;
    mRefCount = 0;
  }
  return SK_OK;
}

SKResult SoundBank::ReleaseSubsounds(const int32_t* list, int count) {
  AddRefs(list, count, -1);
  return UnloadSubsounds(list, count);
}

// Stream banks.

SKResult SoundBank::Load(uint32_t instanceMode, uint32_t loadFlags, Event* event, EventGroup* group, SKAsyncOp* op) {
  if (!group && !(event && event->Group())) return SK_ERR_INTERNAL;
  std::unique_lock<std::recursive_mutex> lock(mLock);
  // At the stream limit, or while the list holds more instances than are counted, only the count
  // rises and no stream opens: with 2 open of a maximum of 2, the count becomes 3.
  if (mOpenStreams >= mMaxStreams || static_cast<int>(mStreams.mCount) > mOpenStreams) {
    ++mOpenStreams;
    return SK_OK;
  }
  if (loadFlags & LOAD_QUEUED) {
    // The lock is dropped before queueing, and the loader later calls back into this bank.
    lock.unlock();
    return SoundBankLoader::Queue(this, SoundBankLoader::KIND_STREAM, event, group, instanceMode, loadFlags, nullptr,
                                  0);
  }
  void* memory = SKAlloc(sizeof(StreamInstance));
  if (!memory) return SK_ERR_MEMORY;
  auto* instance = new (memory) StreamInstance();
  // The stored mode drops SK_NONBLOCKING; it is added only to the create call, on the loader's
  // queue thread.
  instance->mode = instanceMode & ~SK_NONBLOCKING;
  SKSound* registered = nullptr;
  SKResult result = SK_OK;
  // The preloaded stream at index mOpenStreams is taken and switched to this instance's mode,
  // provided it really is a stream.
  if (FindRegistered(mOpenStreams, &registered) == SK_OK) {
    uint32_t mode = 0;
    registered->getMode(&mode);
    if (!(mode & SK_CREATESTREAM)) {
      result = SK_ERR_EVENT_MISMATCH;
    } else {
      registered->setMode(mMode | instance->mode);
      instance->mode |= MODE_REGISTERED;
      instance->sound = registered;
    }
  } else if (loadFlags & LOAD_NO_FILES) {
    result = SK_ERR_FILE_UNWANTED;
  } else {
    SKCreateSoundInfo info;
    info.encryptionKey = mKey;
    info.suggestedSoundType = SK_SOUND_TYPE_BANK;
    info.asyncOp = op;
    uint32_t mode = mMode | instance->mode | SK_LOOP_NORMAL;
    if (!(EventSystem::Instance()->InitFlags() & ES_INIT_KEEP_SAMPLE_NAMES)) mode |= SK_LOWMEM;
    if (instanceMode & SK_NONBLOCKING) {
      mode |= SK_NONBLOCKING;
      info.nonBlockThreadId = SoundBankLoader::QueueOf(loadFlags);
    }
    int language = CurrentLanguage();
    SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
    result = SK_ERR_FILE_NOTFOUND;
    for (const char* path : {mPaths[language], mAlternatePaths[language]}) {
      if (path && result == SK_ERR_FILE_NOTFOUND) result = kit->createStream(path, mode, &info, &instance->sound);
    }
    if (result == SK_OK) {
      uint32_t chosen = 0;
      // The hardware or software bit the kit picked is kept so that LendSound can match requests
      // against it.
      if (instance->sound->getMode(&chosen) == SK_OK) instance->mode |= chosen & (SK_HARDWARE | SK_SOFTWARE);
      instance->sound->setUserData(this);
    }
  }
  if (result != SK_OK) {
    instance->~StreamInstance();
    SKFree(instance);
    return result;
  }
  mStreams.PushBack(instance->link);
  ++mOpenStreams;
  return SK_OK;
}

SKResult SoundBank::ReleaseStreams(int count, bool force) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  auto release = [](StreamInstance* instance) {
    if (instance->sound && !(instance->mode & MODE_REGISTERED)) instance->sound->release();
    instance->~StreamInstance();
    SKFree(instance);
  };
  if (count < 0) {
    ForEachLinked<StreamInstance>(mStreams, release);
    mOpenStreams = 0;
    return SK_OK;
  }
  for (int i = 0; i < count; ++i) {
    // A stream is released only when the count is within the limit; counts above it come from
    // counting-only loads and are simply decremented. Lent streams are skipped unless forced. A
    // stream still loading stops the call with NOTREADY before that step's decrement.
    if (mOpenStreams <= mMaxStreams) {
      for (USLeanLink* link = mStreams.mHead; link; link = link->mNext) {
        auto* instance = static_cast<StreamInstance*>(link->mData);
        if (instance->inUse && !force) continue;
        SKOpenState state = SK_OPENSTATE_READY;
        if (instance->sound) instance->sound->getOpenState(&state);
        if (state == SK_OPENSTATE_LOADING && !force) return SK_ERR_NOTREADY;
        release(instance);
        break;
      }
    }
    if (mOpenStreams > 0) --mOpenStreams;
  }
  return SK_OK;
}

SKResult SoundBank::LendSound(uint32_t mode, SKSound** sound) {
  if (!sound) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::recursive_mutex> lock(mLock);
  *sound = nullptr;
  // A sample bank lends its single shared sound and tracks no use.
  if (!IsStreamBank()) {
    *sound = mSound;
    return SK_OK;
  }
  uint32_t wanted = mode & 0x78;
  for (USLeanLink* link = mStreams.mHead; link; link = link->mNext) {
    auto* instance = static_cast<StreamInstance*>(link->mData);
    bool software = (instance->mode & SK_SOFTWARE) && (wanted & SK_SOFTWARE);
    // An unused stream qualifies when its 0x78 bits equal the request, or when both it and the
    // request carry SK_SOFTWARE.
    if (instance->inUse || ((instance->mode & 0x78) != wanted && !software)) continue;
    if (instance->mode & SK_SOFTWARE) {
      uint32_t current = 0;
      SKResult result = instance->sound->getMode(&current);
      // A software stream has its 0x18 bits brought in line with the request. A stream not ready
      // for that is passed over.
      if (result == SK_OK && (current & 0x18) != (wanted & 0x18))
        result = instance->sound->setMode((current & ~0x18u) | (wanted & 0x18));
      if (result == SK_ERR_NOTREADY) continue;
    }
    instance->inUse = true;
    *sound = instance->sound;
    return SK_OK;
  }
  // Finding no free stream is not an error when none are open yet or the limit is not reached; the
  // caller gets a null sound and may open another.
  return !mStreams.mCount || mOpenStreams < mMaxStreams ? SK_OK : SK_ERR_TOOMANYCHANNELS;
}

SKResult SoundBank::ReturnStreamInstance(SKSound* sound) {
  if (!IsStreamBank()) return SK_OK;
  std::lock_guard<std::recursive_mutex> lock(mLock);
  SKSound* parent = nullptr;
  // The lent sound may be a subsound of the stream, so it matches either the stream itself or the
  // stream's parent.
  if (sound) sound->getParent(&parent);
  for (USLeanLink* link = mStreams.mHead; link; link = link->mNext) {
    auto* instance = static_cast<StreamInstance*>(link->mData);
    if (instance->sound && (instance->sound == sound || instance->sound == parent)) {
      instance->inUse = false;
      return SK_OK;
    }
  }
  return SK_ERR_INVALID_PARAM;
}
