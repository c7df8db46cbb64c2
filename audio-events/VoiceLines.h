#ifndef VOICELINES_H
#define VOICELINES_H

// Voice lines: spoken lines live as subsounds of voice banks and are named by
// line codes. A code's index (its registration order) is also its subsound
// number in every voice bank, so banks hold their lines in that order. Lines
// play as the programmer sound of an ordinary event; the sounds come from
// VoiceLRU, a cache of opened lines with a soft and a hard size limit.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class SKSound;
struct EventProperties;

// The registry of line codes: upper-cased codes by index and by hash.
class LineCodes {
 public:
  static constexpr int32_t kInvalidLine = -1;
  static constexpr size_t kMaxLineCodeLength = 32;

  // The code's index, registering a new code; -1 for an empty code or one of
  // kMaxLineCodeLength characters or more.
  int32_t GetIndex(const char* code);
  size_t Count() const { return mByIndex.size(); }
  const std::string& At(int32_t index) const { return mByIndex[static_cast<size_t>(index)]; }

 private:
  std::vector<std::string> mByIndex;
  std::map<uint32_t, int32_t> mByString;
};

struct VoiceLineInfo {
  uint16_t mLineIndex = 0;
  uint16_t mReserved0 = 0;
  uint16_t mVoiceProject = 0;
  uint16_t mReserved1 = 0;
  float mDuration = 0.0f;
};

// Opened voice lines by line index. A sound that a playing record holds is
// never released: flushing sets it aside until its last holder lets it go.
class VoiceLRU {
 public:
  static constexpr uint32_t kBytesPerSecond = 15360;

  void SetLimits(uint32_t soft, uint32_t hard);
  uint32_t SoftLimit() const { return mSoftLimit; }
  uint32_t HardLimit() const { return mHardLimit; }
  uint32_t CurrentSize() const { return mCurrentSize; }
  size_t Count() const { return mEntries.size(); }
  bool Holds(int32_t line) const { return mEntries.count(line) != 0; }

  uint32_t LineSize(int32_t line) const;
  SKSound* Get(int32_t line, uint32_t now, const EventProperties& properties);
  bool EvictOne(uint32_t now);
  void Flush();

  // Playing records that hand a line's sound to their event.
  void Hold(SKSound* sound);
  void LetGo(SKSound* sound);

  // Milliseconds of the clock the cache's last-use times are kept in.
  static uint32_t Now();

 private:
  struct Entry {
    SKSound* mSound = nullptr;
    uint32_t mSize = 0;
    uint32_t mLastUse = 0;
  };
  bool IsHeld(SKSound* sound) const;

  std::map<int32_t, Entry> mEntries;
  std::map<SKSound*, int> mHolders;
  std::set<SKSound*> mSetAside;
  uint32_t mSoftLimit = 0;
  uint32_t mHardLimit = 0;
  uint32_t mCurrentSize = 0;
};

#endif
