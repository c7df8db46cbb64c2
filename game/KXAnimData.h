#ifndef KXANIMDATA_H
#define KXANIMDATA_H

#include "KXGameData.h"
#include "USLeanArray.h"

#include <memory>

// Keys of one animated value, in file order, each holding its value until the
// next (sampled at 30 per second). Plain data rather than the engine's curve
// objects, which register with the Lua runtime and so belong to the main thread.
struct KXAnimKeys {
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
};

struct KXAnimClip {
  float mStartTime = 0.0f;
  float mEndTime = 0.0f;
  USLeanArray<KXAnimCurveRecord> mCurves;
  uint32_t mNumCurves = 0;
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
