#ifndef KXANIMDATA_H
#define KXANIMDATA_H

#include "KXGameData.h"
#include "KXSyncTimer.h"
#include "RIRAObject.h"
#include "USLeanArray.h"

#include <memory>

// Keys of one animated value, in file order, each holding its value until the
// next (sampled at 30 per second). Plain data rather than the engine's curve
// objects, which register with the Lua runtime and so belong to the main thread.
struct KXAnimKeys {
  static constexpr float kSampleRate = 30.0f;

  // The key at or before the time snapped down to the sample grid, or the
  // following key when that one is nearer; the first key before all keys.
  float GetValue(float time) const;

  USLeanArray<float> mTimes;
  USLeanArray<float> mValues;
};

// One animated target of a character: a joint channel, a mesh's or a subset's visibility.
struct KXAnimCurveRecord {
  enum : uint32_t {
    TARGET_JOINT = 1,
    TARGET_MESH_VISIBILITY = 2,
    TARGET_SUBSET_VISIBILITY = 3,
  };

  uint32_t mTargetKind = 0;
  uint16_t mTargetIndex = 0;
  uint16_t mAttrIdSubsetIdx = 0;
  // None when the file stores a single key: the value is then the constant.
  std::unique_ptr<KXAnimKeys> mKeys;
  float mConstantValue = 0.0f;

  float GetValue(float time) const { return mKeys ? mKeys->GetValue(time) : mConstantValue; }
};

struct KXAnimClip {
  float mStartTime = 0.0f;
  float mEndTime = 0.0f;
  USLeanArray<KXAnimCurveRecord> mCurves;
  uint32_t mNumCurves = 0;
};

// A cursor over a clip for one playing use: speed, loop mode and an optional
// timer that the time follows instead.
class KXAnimInstance {
 public:
  // The numbers of the timer modes: clamp, reverse, continue, loop.
  enum : int32_t { LOOP_NORMAL = 0, LOOP_REVERSE = 1, LOOP_CONTINUE = 2, LOOP_LOOP = 4 };

  explicit KXAnimInstance(const KXAnimClip* clip) : mClip(clip) {}

  void Start();
  // Modes other than clamp and the two wrapping ones move the time unbounded.
  void Advance(float step);
  void SetTime(float time) { mTime = time; }
  void SetActive(bool active) { mAnimActive = active; }
  float GetTime() const;
  bool IsOutside() const;
  bool IsPlaying() const { return mAnimActive && !IsOutside(); }
  // Only while inactive; ignored otherwise.
  void SetSyncTimer(KXSyncTimer* timer);
  bool HasSyncTimer() const { return mSyncTimer.IsValid(); }
  float GetSyncDistance() const;

  const KXAnimClip* mClip;
  float mSpeed = 1.0f;
  int32_t mLoopMode = LOOP_NORMAL;
  int32_t mLoopCount = 0;
  bool mAnimActive = false;
  float mTime = 0.0f;

 private:
  RIRAWeakPtr<KXSyncTimer> mSyncTimer;
  float mSyncBase = 0.0f;
};

class USStream;

// An animation clip read from an "ANM " file; immutable once loaded.
class KXAnimData : public KXGameData {
  RIRA_LUA_FACTORY(KXAnimData)

 public:
  static constexpr uint32_t kTag = 0x204D4E41;

  KXAnimData();
  ~KXAnimData() override;

  // Null until loaded.
  const KXAnimClip* GetClip() const { return LoadSucceeded() ? mClip.get() : nullptr; }

  // Fills the clip from an inflated payload; false for a malformed one.
  static bool ParseAnimData(KXAnimClip& clip, USStream& stream);
  static float ReadQuantizedValue(USStream& stream, uint32_t encoding, float offset, float scale);

 protected:
  bool ReadFile(const char* path) override;

 private:
  std::unique_ptr<KXAnimClip> mClip;
};

#endif
