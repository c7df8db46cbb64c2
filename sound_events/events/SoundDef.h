#ifndef SOUNDDEF_H
#define SOUNDDEF_H

// A sound definition: a named list of entries (a wave of a bank, an
// oscillator, silence, or a sound the game supplies) from which an event
// sound picks one each time it plays, and the shared properties record that
// says how the entry is chosen and how volume, pitch and position vary.

#include "EventTypes.h"

class EventProject;
class ProjectFileReader;
class SoundBank;
class SKMemoryTracker;

struct SoundDefProperties {
  enum : uint32_t {
    FLAG_SHARE_PITCH = 0x3,   // spawn groups share one pitch draw
    FLAG_PITCH_AMOUNT = 0x4,  // pitch varies by an amount (else within a range)
    FLAG_VOLUME_AMOUNT = 0x8,
    FLAG_OPTION_A = 0x10,
    FLAG_OPTION_B = 0x20,
    PLAY_MODE_SHIFT = 6,
  };
  enum PlayMode : uint32_t { PLAY_RANDOM = 0, PLAY_SHUFFLE = 1, PLAY_SEQUENTIAL = 2, PLAY_GAME_CHOOSES = 3 };

  uint32_t flags = FLAG_PITCH_AMOUNT | FLAG_VOLUME_AMOUNT;
  uint32_t maxSpawned = 0;
  int32_t spawnMin = 0;
  int32_t spawnMax = 0;
  float volume = 1.0f;
  float volumeMin = 0.0f;
  float volumeMax = 0.0f;
  float volumeAmount = 0.0f;
  float pitch = 0.0f;  // four octaves per unit
  float pitchMin = 0.0f;
  float pitchMax = 0.0f;
  float pitchAmount = 0.0f;
  float positionMin = 0.0f;
  float positionMax = 0.0f;
  uint16_t intervalMin = 0;
  uint16_t intervalMax = 0;
  uint16_t playLimit = 0;
  EventProject* project = nullptr;

  PlayMode Mode() const { return static_cast<PlayMode>((flags >> PLAY_MODE_SHIFT) & 3); }
  bool Option(uint32_t option) const { return (flags & option) != 0; }
};

// Reads one properties record of a project file.
SKResult ReadSoundDefProperties(ProjectFileReader& reader, uint32_t version, SoundDefProperties* properties);

struct SoundDefEntry {
  enum Kind : int32_t { KIND_WAVE = 0, KIND_OSCILLATOR = 1, KIND_SILENCE = 2, KIND_GAME_SOUND = 3 };
  int32_t kind = KIND_WAVE;
  int32_t weight = 100;
  SoundBank* bank = nullptr;
  int32_t oscillatorType = -1;
  int32_t subsound = 0;
  float frequency = 0.0f;
  uint32_t extra = 0;
  char* waveName = nullptr;  // kept when the game supplies waves or chooses entries
};

// What an event sound remembers of its own choices.
struct SoundDefChoice {
  int32_t current = -1;
  int32_t sequential = -1;
  int32_t* shuffleOrder = nullptr;  // kit memory, made on first use
  int32_t shuffleCount = 0;
  int32_t shufflePosition = 0;

  void Free();
};

class SoundDef {
 public:
  static constexpr uint32_t kMaxNameLength = 256;

  // Where the names and entry arrays of a project's definitions come from:
  // the project's definition pool when it has one, else kit memory.
  struct Storage {
    unsigned char* pool = nullptr;
    uint32_t size = 0;
    uint32_t used = 0;
    void* Take(size_t bytes);
    void Release(void* piece) const;
  };

  // Reads a definition record. `table` holds the shared properties records
  // of files from 0x2E0000 on; older files carry their own record, which
  // `own` receives.
  SKResult Read(ProjectFileReader& reader, uint32_t version, EventProject* project, Storage& storage,
                SoundDefProperties* table, uint32_t tableSize, SoundDefProperties* own, float entryFraction);
  void Free(const Storage& storage);

  // The entry an event sound plays next.
  SKResult ChooseEntry(SoundDefChoice* choice, int32_t* index);
  // The shuffle step: a new order whose first entry is never the last of the previous pass.
  static void Shuffle(int32_t count, int32_t* order);

  float RandomVolume() const;
  float RandomPitch() const;  // a frequency factor
  SKVector RandomPosition() const;
  uint32_t RandomIntervalSamples(int outputRate) const;
  uint32_t ModeBits() const { return mProperties->flags & SoundDefProperties::FLAG_SHARE_PITCH; }

  const char* Name() const { return mName ? mName : ""; }
  uint32_t NameIndex() const { return mNameIndex; }
  void SetName(const char* name) { mName = const_cast<char*>(name); }
  const SoundDefProperties* Properties() const { return mProperties; }
  int32_t EntryCount() const { return mEntryCount; }
  const SoundDefEntry& Entry(int32_t index) const { return mEntries[index]; }
  SoundDefEntry& Entry(int32_t index) { return mEntries[index]; }
  void AccountMemory(SKMemoryTracker* tracker) const;

  USLeanLink mProjectLink{this};

 private:
  SKResult ReadEntry(ProjectFileReader& reader, uint32_t version, EventProject* project, SoundDefEntry* entry);

  SoundDefProperties* mProperties = nullptr;
  char* mName = nullptr;
  bool mOwnsName = false;  // false when the name is the project's string
  uint32_t mNameIndex = 0;
  int32_t mEntryCount = 0;
  int32_t mSequential = -1;
  int32_t mLastChosen = -1;
  int32_t mShufflePosition = 0;
  int32_t* mShuffleOrder = nullptr;
  SoundDefEntry* mEntries = nullptr;
};

#endif
