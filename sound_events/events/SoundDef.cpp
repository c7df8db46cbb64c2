/*
 * Reads sound definitions from a project file and chooses among their entries at play time.
 * ReadSoundDefProperties decodes a property record from any file version into one layout, and
 * SoundDef::Read reads a definition's name, its properties (its own record or one from a shared
 * table) and its entries into memory taken from a Storage. ChooseEntry then picks an entry by
 * weight, by shuffle or in sequence, keeping its state partly in the definition and partly in the
 * caller's SoundDefChoice. The Random helpers derive volume, pitch, position and interval from the
 * same properties, using std::rand.
 */
#include "SoundDef.h"

#include "EventProject.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SKSystem.h"
#include "SoundBank.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kRandMax = 32767.0f;

// Every member of a spawn group sounds on a channel of its own, and the kit
// never has more than SK_MAX_CHANNELS: a larger group could never be heard in
// full, while the file's count alone would size what every instance allocates.
constexpr uint32_t kMostSpawned = SK_MAX_CHANNELS;

// Divides by 32767, so the result runs from 0 to exactly 1.
float Unit() { return static_cast<float>(std::rand() % 32768) / kRandMax; }

int Rand() { return std::rand() % 32768; }

// A spawn time in milliseconds from an old file's rate: a rate so small that
// the time passes the s32 field spawns at the longest time the field holds.
int32_t SpawnTime(float milliseconds) {
  // Example: rate 0.5 gives 1000 and 3000 ms; a tiny positive rate whose time passes INT32_MAX
  // yields INT32_MAX.
  return milliseconds < static_cast<float>(INT32_MAX) ? static_cast<int32_t>(milliseconds) : INT32_MAX;
}

// Play-mode numbers of files older than 0x410000, as play-mode nibbles.
uint32_t OldPlayMode(uint32_t number) {
  using P = SoundDefProperties;
  switch (number) {
    case 1: return P::FLAG_OPTION_A | P::FLAG_OPTION_B;
    case 4: return P::PLAY_SHUFFLE << P::PLAY_MODE_SHIFT;
    case 6: return (P::PLAY_SHUFFLE << P::PLAY_MODE_SHIFT) | P::FLAG_OPTION_A;
    case 5: return P::PLAY_GAME_CHOOSES << P::PLAY_MODE_SHIFT;
    case 0: return (P::PLAY_SEQUENTIAL << P::PLAY_MODE_SHIFT) | P::FLAG_OPTION_A;
    case 3: return P::PLAY_SEQUENTIAL << P::PLAY_MODE_SHIFT;
    case 7: return (P::PLAY_SEQUENTIAL << P::PLAY_MODE_SHIFT) | P::FLAG_OPTION_A | P::FLAG_OPTION_B;
    default: return 0;
  }
}

// Chained reads in which the first failure sticks: later reads are skipped and Result returns that
// failure.
class Fields {
 public:
  explicit Fields(ProjectFileReader& reader) : mReader(reader) {}
  Fields& U32(uint32_t* value) {
    if (mResult == SK_OK) mResult = mReader.ReadU32(value);
    return *this;
  }
  Fields& S32(int32_t* value) {
    if (mResult == SK_OK) mResult = mReader.ReadS32(value);
    return *this;
  }
  Fields& F32(float* value) {
    if (mResult == SK_OK) mResult = mReader.ReadF32(value);
    return *this;
  }
  Fields& U16(uint16_t* value) {
    if (mResult == SK_OK) mResult = mReader.ReadU16(value);
    return *this;
  }
  SKResult Result() const { return mResult; }

 private:
  ProjectFileReader& mReader;
  SKResult mResult = SK_OK;
};

}  // namespace

SKResult ReadSoundDefProperties(ProjectFileReader& reader, uint32_t version, SoundDefProperties* p) {
  *p = SoundDefProperties();
  p->flags = 0;
  Fields f(reader);
  uint32_t mode = 0, form = 0, sharing = 0, spawned = 0;
  f.U32(&mode);
  // From version 0x410000 the mode's low nibble is stored in the play-mode bits; older files map a
  // fixed number through OldPlayMode, and unknown numbers give 0.
  p->flags |= version >= 0x410000 ? (mode & 0xF) << 4 : OldPlayMode(mode);
  if (version >= 0x220000 && version <= 0x25FFFF) {
    float rate = 0.0f;
    f.F32(&rate);
    // Files of versions 0x220000 to 0x25FFFF store one spawn rate; a rate that is zero or less
    // leaves the default spawn times.
    if (rate > 0.0f) {
      p->spawnMin = SpawnTime(500.0f / rate);
      p->spawnMax = SpawnTime(1500.0f / rate);
    }
  } else {
    f.S32(&p->spawnMin).S32(&p->spawnMax);
  }
  if (p->spawnMax < 0) p->spawnMax = 0;
  // Keeps 0 <= spawnMin <= spawnMax; for example min 800, max 500 becomes 500 and 500.
  if (p->spawnMin > p->spawnMax) p->spawnMin = p->spawnMax;
  f.U32(&spawned).F32(&p->volume);
  // Example: a file count of 1000 becomes SK_MAX_CHANNELS.
  p->maxSpawned = spawned < kMostSpawned ? spawned : kMostSpawned;
  if (version >= 0x1B0000) {
    f.U32(&form);
    if (form) p->flags |= SoundDefProperties::FLAG_VOLUME_AMOUNT;
  }
  f.F32(&p->volumeMin).F32(&p->volumeMax);
  if (version >= 0x1B0000) f.F32(&p->volumeAmount);
  f.F32(&p->pitch);
  if (version >= 0x1B0000) {
    f.U32(&form);
    if (form) p->flags |= SoundDefProperties::FLAG_PITCH_AMOUNT;
  }
  f.F32(&p->pitchMin).F32(&p->pitchMax);
  if (version >= 0x1B0000) f.F32(&p->pitchAmount);
  if (version >= 0x3C0000) {
    f.U32(&sharing);
    // Only the share-pitch bit of the stored word is taken; other bits of the file cannot set
    // flags.
    p->flags |= sharing & SoundDefProperties::FLAG_SHARE_PITCH;
  }
  if (version >= 0x440000) f.F32(&p->positionMin);
  if (version >= 0x2A0000) f.F32(&p->positionMax);
  if (version >= 0x3E0000) f.U16(&p->intervalMin).U16(&p->intervalMax);
  if (version >= 0x3F0000) f.U16(&p->playLimit);
  return f.Result();
}

void SoundDefChoice::Free() {
  SKFree(shuffleOrder);
  shuffleOrder = nullptr;
  shuffleCount = 0;
}

// Without a pool each piece is its own heap block (at least 1 byte). With a pool, sizes round up
// to 8, so 13 bytes takes 16, and a piece that does not fit returns null; nothing is ever handed
// back to the pool.
void* SoundDef::Storage::Take(size_t bytes) {
  if (!pool) return SKAlloc(bytes ? bytes : 1);
  size_t padded = (bytes + 7) & ~static_cast<size_t>(7);
  if (padded > size - used) return nullptr;
  void* piece = pool + used;
  used += static_cast<uint32_t>(padded);
  return piece;
}

void SoundDef::Storage::Release(void* piece) const {
  // Pool pieces live as long as the pool, so only heap pieces are freed.
  if (!pool) SKFree(piece);
}

SKResult SoundDef::ReadEntry(ProjectFileReader& reader, uint32_t version, EventProject* project,
                             SoundDefEntry* entry) {
  Fields f(reader);
  // Files older than 0xE0000 store no weight, and the weight stays 100.
  uint32_t weight = 100;
  f.S32(&entry->kind);
  if (version >= 0xE0000) f.U32(&weight);
  entry->weight = static_cast<int32_t>(weight);
  if (f.Result() != SK_OK) return f.Result();
  switch (entry->kind) {
    case SoundDefEntry::KIND_OSCILLATOR:
      return f.S32(&entry->oscillatorType).F32(&entry->frequency).Result();
    case SoundDefEntry::KIND_SILENCE:
    case SoundDefEntry::KIND_GAME_SOUND:
      return SK_OK;
    case SoundDefEntry::KIND_WAVE:
      break;
    default:
      return SK_ERR_INTERNAL;
  }
  uint32_t flags = EventSystem::Instance()->InitFlags();
  // The wave name is kept only when the game supplies waves or wants detailed entry choice;
  // otherwise the string is read and freed.
  bool keepNames = flags & (ES_INIT_GAME_SUPPLIES_WAVES | ES_INIT_DETAILED_ENTRY_CHOICE);
  char* wave = nullptr;
  SKResult result = reader.ReadCountedString(nullptr, &wave, kMaxNameLength);
  if (result != SK_OK) return result;
  if (keepNames)
    entry->waveName = wave;
  else
    SKFree(wave);
  if (version < 0x410000) {
    char* bankName = nullptr;
    if ((result = reader.ReadCountedString(nullptr, &bankName, kMaxNameLength)) != SK_OK) return result;
    // When the game supplies waves no bank is looked up, and entry->bank keeps its default.
    if (!(flags & ES_INIT_GAME_SUPPLIES_WAVES)) result = project->BankByName(bankName, &entry->bank);
    SKFree(bankName);
  } else {
    uint32_t bank;
    result = reader.ReadU32(&bank);
    if (result == SK_OK && !(flags & ES_INIT_GAME_SUPPLIES_WAVES)) result = project->BankAt(bank, &entry->bank);
  }
  if (result != SK_OK) return result;
  f.S32(&entry->subsound);
  if (version >= 0x80000) f.U32(&entry->extra);
  // Files older than 0x110000 read a weight but always use 100.
  if (version < 0x110000) entry->weight = 100;
  return f.Result();
}

SKResult SoundDef::Read(ProjectFileReader& reader, uint32_t version, EventProject* project, Storage& storage,
                        SoundDefProperties* table, uint32_t tableSize, SoundDefProperties* own,
                        float entryFraction) {
  SKResult result;
  if (version < 0x410000) {
    uint32_t length;
    if ((result = reader.ReadU32(&length)) != SK_OK) return result;
    // The name length is checked against the limit and against the bytes left before anything is
    // taken from storage.
    if (length > kMaxNameLength || length > reader.Remaining()) return SK_ERR_FILE_BAD;
    mName = static_cast<char*>(storage.Take(length + 1));
    if (!mName) return SK_ERR_MEMORY;
    mOwnsName = true;
    if ((result = reader.ReadBytes(mName, length)) != SK_OK) return result;
    mName[length] = '\0';
  } else if ((result = reader.ReadU32(&mNameIndex)) != SK_OK) {
    return result;
  }

  if (version < 0x2E0000) {
    if ((result = ReadSoundDefProperties(reader, version, own)) != SK_OK) return result;
    own->project = project;
    mProperties = own;
  } else {
    uint32_t index;
    if ((result = reader.ReadU32(&index)) != SK_OK) return result;
    // A table index past the table is rejected before it is used.
    if (index >= tableSize) return SK_ERR_INVALID_PARAM;
    mProperties = &table[index];
  }

  uint32_t count;
  if ((result = reader.ReadU32(&count)) != SK_OK || (result = reader.CheckCount(count, 4)) != SK_OK) return result;
  uint32_t kept = count;
  // Only a fraction strictly between 0 and 1 trims entries. Example: 0.3 of 5 gives 1.5 + 0.5 = 2
  // kept; 0.1 of 1 gives 0.6, which truncates to 0 and is raised to 1.
  if (entryFraction > 0.0f && entryFraction < 1.0f && count) {
    kept = static_cast<uint32_t>(entryFraction * count + 0.5f);
    if (kept < 1) kept = 1;
  }
  if (kept) {
    mEntries = static_cast<SoundDefEntry*>(storage.Take(sizeof(SoundDefEntry) * kept));
    if (!mEntries) return SK_ERR_MEMORY;
    for (uint32_t i = 0; i < kept; ++i) new (&mEntries[i]) SoundDefEntry();
  }
  // Entries past kept are still read into a local so the reader moves past them; their wave names
  // are freed right away.
  for (uint32_t i = 0; i < count; ++i) {
    SoundDefEntry dropped;
    SoundDefEntry* entry = i < kept ? &mEntries[i] : &dropped;
    // The count grows before each read, so Free also releases the wave name of an entry that
    // failed part way.
    if (i < kept) mEntryCount = static_cast<int32_t>(i) + 1;
    result = ReadEntry(reader, version, project, entry);
    if (entry == &dropped) SKFree(dropped.waveName);
    if (result != SK_OK) return result;
  }

  // Shuffle with option A and more than one entry gets an order shared by every user of the
  // definition; it starts as 0..n-1.
  if (mProperties->Mode() == SoundDefProperties::PLAY_SHUFFLE &&
      mProperties->Option(SoundDefProperties::FLAG_OPTION_A) && mEntryCount > 1) {
    mShuffleOrder = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * mEntryCount));
    if (!mShuffleOrder) return SK_ERR_MEMORY;
    for (int32_t i = 0; i < mEntryCount; ++i) mShuffleOrder[i] = i;
  }
  return SK_OK;
}

void SoundDef::Free(const Storage& storage) {
  for (int32_t i = 0; i < mEntryCount; ++i) SKFree(mEntries[i].waveName);
  if (mOwnsName) storage.Release(mName);
  storage.Release(mEntries);
  SKFree(mShuffleOrder);
  mName = nullptr;
  mEntries = nullptr;
  mShuffleOrder = nullptr;
  mEntryCount = 0;
}

void SoundDef::Shuffle(int32_t count, int32_t* order) {
  if (count < 2) return;
  // Shuffles in place by swapping each slot with a random one at or after it, then moves the first
  // element away if it equals the old last one, so a new round never starts with the entry that
  // ended the previous round.
  int32_t last = order[count - 1];
  for (int32_t i = 0; i < count; ++i) std::swap(order[i], order[i + Rand() % (count - i)]);
  if (order[0] == last) std::swap(order[0], order[1 + Rand() % (count - 1)]);
}

SKResult SoundDef::ChooseEntry(SoundDefChoice* choice, int32_t* index) {
  if (!choice || !index || mEntryCount <= 0) return SK_ERR_INVALID_PARAM;
  int32_t pick = 0;
  const SoundDefProperties& p = *mProperties;
  bool optionA = p.Option(SoundDefProperties::FLAG_OPTION_A);
  bool optionB = p.Option(SoundDefProperties::FLAG_OPTION_B);
  auto isSilence = [this](int32_t i) { return mEntries[i].kind == SoundDefEntry::KIND_SILENCE; };
  // One entry is always chosen without touching any random or shuffle state.
  if (mEntryCount == 1) {
    pick = 0;
  } else if (p.Mode() == SoundDefProperties::PLAY_RANDOM) {
    int64_t total = 0;
    // Negative weights count as 0. Example: weights 50, 0 and 150 give a total of 200; a draw of
    // 120 passes 50 and 50 and stops at 200, so entry 2 is picked. With a total of 0 entry 0 is
    // picked.
    for (int32_t i = 0; i < mEntryCount; ++i) total += mEntries[i].weight > 0 ? mEntries[i].weight : 0;
    if (total > 0) {
      int64_t c = Rand() % total, running = 0;
      for (pick = 0; pick < mEntryCount; ++pick) {
        running += mEntries[pick].weight > 0 ? mEntries[pick].weight : 0;
        if (running > c) break;
      }
      if (pick == mEntryCount) pick = mEntryCount - 1;
    }
    if (mLastChosen >= 0) {
      // Without option A, a non-silent entry that was just chosen moves to the next index; without
      // option B, a silence after a silence moves to the next non-silent entry.
      if (!optionA && pick == mLastChosen && !isSilence(pick)) {
        pick = (pick + 1) % mEntryCount;
      } else if (!optionB && isSilence(pick) && isSilence(mLastChosen)) {
        for (int32_t step = 1; step < mEntryCount; ++step) {
          int32_t next = (pick + step) % mEntryCount;
          if (!isSilence(next)) {
            pick = next;
            break;
          }
        }
      }
    }
  } else if (p.Mode() == SoundDefProperties::PLAY_SHUFFLE) {
    int32_t* order = mShuffleOrder;
    int32_t* position = &mShufflePosition;
    // Without option A, or without a shared order, each choice keeps its own order, which is
    // rebuilt and shuffled whenever the entry count differs from the one it was made for.
    if (!optionA || !order) {
      if (!choice->shuffleOrder || choice->shuffleCount != mEntryCount) {
        choice->Free();
        choice->shuffleOrder = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * mEntryCount));
        if (!choice->shuffleOrder) return SK_ERR_MEMORY;
        choice->shuffleCount = mEntryCount;
        for (int32_t i = 0; i < mEntryCount; ++i) choice->shuffleOrder[i] = i;
        choice->shufflePosition = 0;
        Shuffle(mEntryCount, choice->shuffleOrder);
      }
      order = choice->shuffleOrder;
      position = &choice->shufflePosition;
    }
    // The position moves before it is read and reshuffles when it wraps, so a freshly made order
    // first yields the entry at position 1.
    if (++*position >= mEntryCount) {
      *position = 0;
      Shuffle(mEntryCount, order);
    }
    pick = order[*position];
    if (!optionA) choice->sequential = pick;
  } else if (p.Mode() == SoundDefProperties::PLAY_SEQUENTIAL) {
    // With options A and B the sequence is shared by the whole definition; otherwise each choice
    // counts on its own.
    if (optionA && optionB) {
      mSequential = (mSequential + 1) % mEntryCount;
      choice->sequential = mSequential;
    } else {
      choice->sequential = (choice->sequential + 1) % mEntryCount;
    }
    pick = choice->sequential;
  }
  mLastChosen = pick;
  choice->current = pick;
  *index = pick;
  return SK_OK;
}

float SoundDef::RandomVolume() const {
  const SoundDefProperties& p = *mProperties;
  float volume = p.volume;
  if (p.Option(SoundDefProperties::FLAG_VOLUME_AMOUNT)) {
    // The factor is volumeAmount plus a random share of the rest; for example 0.5 gives a factor
    // from 0.5 to 1.
    if (p.volumeAmount != 1.0f) volume *= p.volumeAmount + Unit() * (1.0f - p.volumeAmount);
  } else if (p.volumeMin != 1.0f || p.volumeMax != 1.0f) {
    // Steps of 0.0001 above volumeMin: min 0.5 and max 1 give k 5000 and a factor from 0.5001 to
    // 1.0; a range that is empty or reversed uses volumeMax.
    int k = static_cast<int>((p.volumeMax - p.volumeMin) * 10000.0f);
    volume *= k > 0 ? p.volumeMin + 0.0001f * (1 + Rand() % k) : p.volumeMax;
  }
  return volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
}

float SoundDef::RandomPitch() const {
  const SoundDefProperties& p = *mProperties;
  if (p.Option(SoundDefProperties::FLAG_PITCH_AMOUNT)) {
    float exponent = 4.0f * p.pitch;
    // Each unit of pitch is 4 octaves; the amount spreads the exponent evenly by up to 4 times
    // pitchAmount in either direction.
    if (p.pitchAmount != 0.0f) exponent += (2.0f * Unit() - 1.0f) * 4.0f * p.pitchAmount;
    return std::pow(2.0f, exponent);
  }
  float c = std::pow(2.0f, 4.0f * p.pitch);
  float d = std::pow(2.0f, 4.0f * p.pitchMin);
  float e = std::pow(2.0f, 4.0f * p.pitchMax);
  int k = static_cast<int>((e - d) * 10000.0f);
  // Example: pitchMin 0 and pitchMax 0.25 give d 1 and e 2, so k is 10000 and e becomes 1.0001 to
  // 2.0, which then scales the base factor c.
  if (k > 0) e = d + 0.0001f * (1 + Rand() % k);
  float factor = e * c;
  return factor < -16.0f ? -16.0f : (factor > 16.0f ? 16.0f : factor);
}

SKVector SoundDef::RandomPosition() const {
  const SoundDefProperties& p = *mProperties;
  if (!(p.positionMax > 0.0f)) return SKVector();
  // An acos of a uniform value makes every direction equally likely over the sphere; the radius is
  // a uniform mix of positionMin and positionMax.
  float polar = std::acos(2.0f * Unit() - 1.0f);
  float azimuth = 6.2831855f * Unit();
  float u = Unit();
  float radius = p.positionMin * (1.0f - u) + p.positionMax * u;
  return SKVector{radius * std::sin(polar) * std::cos(azimuth), radius * std::sin(polar) * std::sin(azimuth),
                  radius * std::cos(polar)};
}

uint32_t SoundDef::RandomIntervalSamples(int outputRate) const {
  const SoundDefProperties& p = *mProperties;
  if (!p.intervalMin && !p.intervalMax) return 0;
  uint32_t t = p.intervalMin;
  // Example: 100 to 300 ms at 48000 Hz gives 100 to 299 ms, times 48, so 4800 to 14352 samples;
  // integer division makes 44100 Hz count 44 per ms.
  if (p.intervalMax > p.intervalMin) t += static_cast<uint32_t>(Rand() % (p.intervalMax - p.intervalMin));
  return outputRate > 0 ? t * static_cast<uint32_t>(outputRate / 1000) : 0;
}

void SoundDef::AccountMemory(SKMemoryTracker* tracker) const {
  // Counts the definition and its entries, plus the shared shuffle order when there is one;
  // per-choice orders are not counted here.
  tracker->AddEvent(ES_MEM_SOUNDDEF, sizeof(*this) + sizeof(SoundDefEntry) * mEntryCount);
  if (mShuffleOrder) tracker->AddEvent(ES_MEM_SOUNDDEF, sizeof(int32_t) * mEntryCount);
}
