/*
 * Registers line codes, loads voice banks into the manager's per-line table, and caches opened
 * line sounds under size limits. LoadVoiceProject appends a bank path and probes its header to
 * count enciphered banks. It then opens the bank as a stream only to read subsound names and
 * lengths, and records each line's bank and duration under the index its code maps to.
 * VoiceLRU::Get later opens a single subsound from that bank on demand, charging a size derived
 * from the duration and evicting by last use. Hold and LetGo keep sounds that playing records use
 * from being released.
 */
#include "VoiceLines.h"

#include "EventManager.h"
#include "EventSystem.h"
#include "SKSystem.h"
#include "USDeviceTime.h"
#include "USFileUtil.h"
#include "USHashedString.h"
#include "ZLFile.h"

#include <cctype>
#include <cstring>

// Codes match case-insensitively: "ab" and "AB" upper-case to the same bytes, hash alike and share
// one index; a new code takes the next index in registration order.
int32_t LineCodes::GetIndex(const char* code) {
  if (!code || !code[0]) return kInvalidLine;
  size_t length = std::strlen(code);
  // A longer code would overflow the registry's fixed buffer: refused.
  if (length >= kMaxLineCodeLength) return kInvalidLine;
  // The buffer is not terminated; both the hash and the stored string take the explicit length.
  char upper[kMaxLineCodeLength];
  for (size_t i = 0; i < length; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
  uint32_t hash = USHash32(upper, static_cast<uint32_t>(length));
  auto found = mByString.find(hash);
  if (found != mByString.end()) return found->second;
  int32_t index = static_cast<int32_t>(mByIndex.size());
  mByIndex.emplace_back(upper, length);
  mByString[hash] = index;
  return index;
}

uint32_t VoiceLRU::Now() {
  uint64_t stamp = 0;
  USDeviceTime::GetTimeStamp(stamp);
  // Ticks go to microseconds, then to whole milliseconds, and are truncated to 32 bits.
  return static_cast<uint32_t>(USDeviceTime::TicksToMicrosecondsUnsigned(stamp) / 1000);
}

void VoiceLRU::SetLimits(uint32_t soft, uint32_t hard) {
  mSoftLimit = soft;
  mHardLimit = hard;
  mCurrentSize = 0;
}

uint32_t VoiceLRU::LineSize(int32_t line) const {
  const auto& lines = EventManager::Get().mVoiceLines;
  if (line < 0 || static_cast<size_t>(line) >= lines.size()) return 0;
  // A 2.5 s line counts 2.5 × 15360 = 38400 bytes; an out-of-range index counts 0, which Get
  // treats as nothing to open.
  return static_cast<uint32_t>(lines[static_cast<size_t>(line)].mDuration * kBytesPerSecond);
}

SKSound* VoiceLRU::Get(int32_t line, uint32_t now, const EventProperties& properties) {
  auto cached = mEntries.find(line);
  // A cached line only refreshes its last-use time; no limit is checked again.
  if (cached != mEntries.end()) {
    cached->second.mLastUse = now;
    return cached->second.mSound;
  }
  uint32_t size = LineSize(line);
  if (!size) return nullptr;
  // At most one eviction per call: with soft 100000, size 38400 and current 70000, 61600 < 70000
  // evicts one entry.
  if (mSoftLimit - size < mCurrentSize) EvictOne(now);
  // The sum is taken in 64 bits so it cannot wrap below the hard limit; a line that would pass
  // that limit is refused with null.
  if (static_cast<uint64_t>(mCurrentSize) + size > mHardLimit) return nullptr;
  EventManager& manager = EventManager::Get();
  const auto& lines = manager.mVoiceLines;
  if (line < 0 || static_cast<size_t>(line) >= lines.size() || !manager.mKit) return nullptr;
  const VoiceLineInfo& info = lines[static_cast<size_t>(line)];
  if (info.mVoiceProject >= manager.mVoiceProjects.size()) return nullptr;

  // Lines open as compressed, non-blocking, non-looping samples; 2D, or 3D head- or
  // world-relative, follows the event's properties.
  uint32_t mode = SK_LOOP_OFF | SK_SOFTWARE | SK_CREATECOMPRESSEDSAMPLE | SK_NONBLOCKING | SK_LOWMEM;
  if (!properties.m3D) {
    mode |= SK_2D;
  } else {
    mode |= SK_3D | (properties.mHeadRelative ? SK_3D_HEADRELATIVE : SK_3D_WORLDRELATIVE);
  }
  // The inclusion list opens only subsound number line from the bank file, which is why a code's
  // index must equal its position in every bank.
  int subsound = line;
  SKCreateSoundInfo create;
  create.numSubsounds = 1;
  create.inclusionList = &subsound;
  create.inclusionListNum = 1;
  create.encryptionKey = manager.mEncipheredBanks ? manager.ProjectKey() : nullptr;
  create.suggestedSoundType = SK_SOUND_TYPE_BANK;
  SKSound* sound = nullptr;
  if (manager.mKit->createSound(manager.mVoiceProjects[info.mVoiceProject].c_str(), mode, &create, &sound) != SK_OK)
    return nullptr;
  mEntries[line] = Entry{sound, size, now};
  mCurrentSize += size;
  return sound;
}

// A line stays protected while no more than its duration plus one second has passed since last
// use: a 2 s line used at 10000 ms is protected through 13000. Held sounds are skipped as well,
// and of the rest the least recently used is released.
bool VoiceLRU::EvictOne(uint32_t now) {
  const auto& lines = EventManager::Get().mVoiceLines;
  auto oldest = mEntries.end();
  for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
    size_t line = static_cast<size_t>(it->first);
    if (line < lines.size() &&
        static_cast<uint32_t>((lines[line].mDuration + 1.0f) * 1000.0f) >= now - it->second.mLastUse)
      continue;
    if (IsHeld(it->second.mSound)) continue;
    if (oldest == mEntries.end() || it->second.mLastUse < oldest->second.mLastUse) oldest = it;
  }
  if (oldest == mEntries.end()) return false;
  // If release fails, the entry stays cached and its size stays counted.
  if (oldest->second.mSound->release() != SK_OK) return false;
  // Subtracts the size recomputed from the line table, capped at mCurrentSize so the unsigned
  // count cannot wrap below zero.
  mCurrentSize -= LineSize(oldest->first) <= mCurrentSize ? LineSize(oldest->first) : mCurrentSize;
  mEntries.erase(oldest);
  return true;
}

void VoiceLRU::Flush() {
  for (auto& entry : mEntries) {
    if (IsHeld(entry.second.mSound)) {
      // A held sound is moved aside instead of released; LetGo releases it when its last holder
      // lets go.
      mSetAside.insert(entry.second.mSound);
    } else {
      entry.second.mSound->release();
    }
  }
  mEntries.clear();
  mCurrentSize = 0;
}

void VoiceLRU::Hold(SKSound* sound) {
  ++mHolders[sound];
}

void VoiceLRU::LetGo(SKSound* sound) {
  auto held = mHolders.find(sound);
  if (held == mHolders.end()) return;
  // Each Hold needs one LetGo; only the last one drops the holder, and only a sound Flush set
  // aside is released here.
  if (--held->second > 0) return;
  mHolders.erase(held);
  if (mSetAside.erase(sound)) sound->release();
}

bool VoiceLRU::IsHeld(SKSound* sound) const {
  return mHolders.count(sound) != 0;
}

// Voice projects of the manager.

bool EventManager::LoadVoiceProject(const std::string& name,
                                    const std::vector<std::pair<std::string, float>>* pairs) {
  // Fails before start, or once 65536 paths are stored, so the new project number always fits in
  // 16 bits.
  if (!mStarted || mVoiceProjects.size() > 0xFFFF) return false;
  std::string file = std::string(mSystem->MediaPath() ? mSystem->MediaPath() : "") + name;
  // The path is appended before the bank opens, and its position becomes the project number.
  mVoiceProjects.push_back(file);
  uint16_t project = static_cast<uint16_t>(mVoiceProjects.size() - 1);
  char magic[3] = {};
  ZLFile probe;
  // When the probe opens the file and its first three bytes are not FSB, the enciphered count
  // grows; once nonzero, opens here and in VoiceLRU::Get pass the project key.
  if (probe.Open(USFileUtil::GetAbsoluteFilePath(file.c_str(), true).c_str(), "rb") == 0 &&
      (probe.Read(magic, 1, 3) != 3 || std::memcmp(magic, "FSB", 3) != 0))
    ++mEncipheredBanks;
  probe.Close();

  SKCreateSoundInfo create;
  create.encryptionKey = mEncipheredBanks ? ProjectKey() : nullptr;
  create.suggestedSoundType = SK_SOUND_TYPE_BANK;
  SKSound* bank = nullptr;
  if (mKit->createStream(file.c_str(), SK_LOOP_OFF | SK_SOFTWARE | SK_CREATESTREAM, &create, &bank) != SK_OK)
    return false;
  int count = 0;
  if (bank->getNumSubSounds(&count) != SK_OK || count < 0) {
    bank->release();
    return false;
  }
  // Sized to this bank's subsounds plus one, so loading a smaller bank afterwards drops entries
  // past it.
  mVoiceLines.resize(static_cast<size_t>(count) + 1);
  // A line's index is its subsound in the bank: a code registered earlier whose
  // index lies past the bank's lines cannot play from it and is left out.
  auto record = [this, count, project](int32_t line, float duration) {
    if (line < 0 || line >= count || line > 0xFFFF) return;
    mVoiceLines[static_cast<size_t>(line)] = VoiceLineInfo{static_cast<uint16_t>(line), 0, project, 0, duration};
  };
  // Supplied code and duration pairs are used only when they number exactly the bank's subsounds;
  // otherwise each subsound's name and length are read.
  if (pairs && pairs->size() == static_cast<size_t>(count)) {
    for (const auto& pair : *pairs) record(mLineCodes.GetIndex(pair.first.c_str()), pair.second);
  } else {
    for (int s = 0; s < count; ++s) {
      SKSound* line = nullptr;
      unsigned int length = 0;
      char lineName[33] = {};
      if (bank->getSubSound(s, &line) != SK_OK || !line || line->getLength(&length, SK_TIMEUNIT_MS) != SK_OK ||
          line->getName(lineName, 32) != SK_OK)
        continue;
      // The name is cut at its first dot, so "ABC.wav" registers code ABC, and a length of 1500 ms
      // records 1.5 s.
      if (char* dot = std::strchr(lineName, '.')) *dot = '\0';
      record(mLineCodes.GetIndex(lineName), static_cast<float>(length) / 1000.0f);
    }
  }
  // The stream served only to read the table; playback reopens single lines from the stored path.
  bank->release();
  return true;
}

void EventManager::UnloadAllVoiceProjects() {
  if (!mStarted) return;
  // Flushing first releases unheld sounds and sets held ones aside, before the line and project
  // tables are cleared.
  mVoices.Flush();
  mNumActiveVoices = 0;
  mVoiceLines.clear();
  mVoiceProjects.clear();
}

void EventManager::PreloadVoiceLine(const std::string& event, const std::string& line) {
  if (event.empty() || line.empty()) return;
  int32_t index = mLineCodes.GetIndex(line.c_str());
  // Preloading needs a nonzero hard limit and known event properties; an invalid code gives index
  // -1, whose size is 0, so Get opens nothing.
  EventProperties* properties = mVoices.HardLimit() > 0 ? GetEventProperties(event) : nullptr;
  if (properties) mVoices.Get(index, VoiceLRU::Now(), *properties);
}
