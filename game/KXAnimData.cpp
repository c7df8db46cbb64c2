/*
 * Loads animation clips, samples them and plays them. ReadFile takes a container payload and hands
 * it to ParseAnimData, which reads a header and then joint groups and mesh groups, filling the
 * clip's curve records in file order through ReadAnimCurve. A curve with one key keeps only a
 * constant; any other curve gets KXAnimKeys, which are looked up as steps on a 30 per second grid.
 * KXAnimInstance keeps a time within the clip that Advance moves by speed and loop mode, unless a
 * sync timer supplies the time.
 */
#include "KXAnimData.h"

#include <algorithm>
#include <cmath>

namespace {

// Quotients in double, then single precision for the multiply-add, as the files were made.
float Dequantize(uint32_t code, double range, float offset, float scale) {
  // Example: code 65535 over range 65535 with offset 1 and scale 2 gives 3, so a key time of all
  // ones lands on the clip's end.
  return offset + scale * static_cast<float>(code / range);
}

void ReadAnimCurve(USStream& stream, KXAnimCurveRecord& record, uint32_t encoding, float start, float duration) {
  uint16_t count = KXReadField<uint16_t>(stream);
  // A single key: its time field is read and dropped, and its value is always a raw float whatever
  // the encoding. mKeys stays null, so the record answers the constant. A count of 0 falls through
  // to empty key arrays, which answer 0.
  if (count == 1) {
    KXReadField<uint16_t>(stream);
    record.mConstantValue = KXReadField<float>(stream);
    return;
  }
  float offset = 0.0f;
  float scale = 0.0f;
  // Encoding 0 stores raw floats and has no offset or scale in the file.
  if (encoding != 0) {
    offset = KXReadField<float>(stream);
    scale = KXReadField<float>(stream);
  }
  record.mKeys.reset(new KXAnimKeys());
  record.mKeys->mTimes.Init(count);
  record.mKeys->mValues.Init(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Times always use 16 bits, spread over the clip's start and duration.
    record.mKeys->mTimes[i] = Dequantize(KXReadField<uint16_t>(stream), 65535.0, start, duration);
    record.mKeys->mValues[i] = KXAnimData::ReadQuantizedValue(stream, encoding, offset, scale);
  }
}

}  // namespace

float KXAnimKeys::GetValue(float time) const {
  uint32_t count = mTimes.Size();
  if (count == 0) return 0.0f;
  // Snapping is followed by the nearest-key choice below. With keys at 0 and 0.1, time 0.09 snaps
  // to 2/30, about 0.067, which is nearer 0.1, so the second key's value is answered.
  float snapped = std::floor(time * kSampleRate) / kSampleRate;
  const float* times = mTimes.Data();
  uint32_t after = static_cast<uint32_t>(std::upper_bound(times, times + count, snapped) - times);
  // upper_bound finds the first key after the snapped time, so the key before it is at or before
  // that time; when no key comes before, after is 0 and the first key is taken.
  uint32_t key = after ? after - 1 : 0;
  if (key + 1 < count && snapped >= mTimes[key] &&
      std::fabs(snapped - mTimes[key + 1]) < std::fabs(snapped - mTimes[key])) {
    ++key;
  }
  return mValues[key];
}

void KXAnimInstance::Start() {
  mAnimActive = true;
  mTime = mClip->mStartTime;
  mLoopCount = 0;
  KXSyncTimer* timer = mSyncTimer.Get();
  // The timer's time at start becomes the base that GetTime subtracts.
  mSyncBase = timer ? timer->GetSyncTime() : 0.0f;
}

void KXAnimInstance::Advance(float step) {
  float length = mClip->mEndTime - mClip->mStartTime;
  // An inactive instance, a zero step or a zero-length clip leaves the time as it is.
  if (!mAnimActive || step == 0.0f || length == 0.0f) return;
  mTime += step * mSpeed;
  if (mLoopMode == LOOP_NORMAL) {
    if (mTime >= mClip->mEndTime) mTime = mClip->mEndTime;
  } else if (mLoopMode == LOOP_CONTINUE || mLoopMode == LOOP_LOOP) {
    // Example: a clip from 0 to 2 with time 5 wraps to 3 and then to 1, adding 2 to the loop
    // count. A time below the start is never wrapped up.
    while (mTime >= mClip->mEndTime) {
      ++mLoopCount;
      mTime -= length;
    }
  }
}

float KXAnimInstance::GetTime() const {
  KXSyncTimer* timer = mSyncTimer.Get();
  // With a timer the stored time is ignored: the time since the base is measured from the clip's
  // start.
  return timer ? timer->GetSyncTime() - mSyncBase + mClip->mStartTime : mTime;
}

bool KXAnimInstance::IsOutside() const {
  // The range is half-open, so a clamped clip that reaches its end counts as outside and IsPlaying
  // turns false there.
  if (mLoopMode == LOOP_NORMAL) return mTime < mClip->mStartTime || mTime >= mClip->mEndTime;
  // Reverse mode counts the start as outside and the end as inside.
  if (mLoopMode == LOOP_REVERSE) return mTime <= mClip->mStartTime || mTime > mClip->mEndTime;
  return false;
}

void KXAnimInstance::SetSyncTimer(KXSyncTimer* timer) {
  // Even the same timer is rebased, so calling this again restarts the sync from now.
  if (mAnimActive) return;
  if (timer != mSyncTimer.Get()) mSyncTimer.Set(timer);
  KXSyncTimer* live = mSyncTimer.Get();
  mSyncBase = live ? live->GetSyncTime() : 0.0f;
}

float KXAnimInstance::GetSyncDistance() const {
  KXSyncTimer* timer = mSyncTimer.Get();
  float distance = 0.0f;
  // A negative result stands for no distance, since a real distance is made non-negative below.
  if (!timer || !timer->GetShotDistance(distance)) return -10.0f;
  return std::fabs(distance);
}

KXAnimData::KXAnimData() {
  RTTI_BEGIN(KXAnimData)
    RTTI_EXTEND(KXGameData)
  RTTI_END
}

KXAnimData::~KXAnimData() = default;

float KXAnimData::ReadQuantizedValue(USStream& stream, uint32_t encoding, float offset, float scale) {
  if (encoding == 0) return KXReadField<float>(stream);
  if (encoding == 1) return Dequantize(KXReadField<uint16_t>(stream), 65535.0, offset, scale);
  // Any encoding other than 0 and 1 reads one byte over 255.
  return Dequantize(KXReadField<uint8_t>(stream), 255.0, offset, scale);
}

// A count that disagrees with the curves in the file rejects the clip; curves
// past the count are refused before they are written.
bool KXAnimData::ParseAnimData(KXAnimClip& clip, USStream& stream) {
  float start = KXReadField<float>(stream);
  float duration = KXReadField<float>(stream);
  uint8_t encoding = KXReadField<uint8_t>(stream);
  uint32_t count = KXReadField<uint32_t>(stream);
  clip.mStartTime = start;
  clip.mEndTime = start + duration;
  // Every curve takes at least two bytes, so a larger count cannot be true.
  if (count > KXRemainingBytes(stream) / 2 || !clip.mCurves.Init(count)) return false;
  clip.mNumCurves = count;

  uint32_t taken = 0;
  // Stamps each record with its target. For subset curves the target index is the mesh, and the
  // subset goes in mAttrIdSubsetIdx.
  auto next = [&](uint32_t kind, uint16_t target) -> KXAnimCurveRecord* {
    if (taken == count) return nullptr;
    KXAnimCurveRecord* record = &clip.mCurves[taken++];
    record->mTargetKind = kind;
    record->mTargetIndex = target;
    return record;
  };

  uint16_t jointGroups = KXReadField<uint16_t>(stream);
  for (uint32_t group = 0; group < jointGroups; ++group) {
    uint16_t joint = KXReadField<uint16_t>(stream);
    uint8_t curves = KXReadField<uint8_t>(stream);
    for (uint32_t i = 0; i < curves; ++i) {
      KXAnimCurveRecord* record = next(KXAnimCurveRecord::TARGET_JOINT, joint);
      if (!record) return false;
      record->mAttrIdSubsetIdx = KXReadField<uint8_t>(stream);
      ReadAnimCurve(stream, *record, encoding, start, duration);
    }
  }

  uint16_t meshGroups = KXReadField<uint16_t>(stream);
  for (uint32_t group = 0; group < meshGroups; ++group) {
    uint8_t mesh = KXReadField<uint8_t>(stream);
    uint8_t flags = KXReadField<uint8_t>(stream);
    // Bit 0 of the flags says the mesh has its own visibility curve. Visibility curves are always
    // read with byte encoding 2.
    if (flags & 1) {
      KXAnimCurveRecord* record = next(KXAnimCurveRecord::TARGET_MESH_VISIBILITY, mesh);
      if (!record) return false;
      ReadAnimCurve(stream, *record, 2, start, duration);
    }
    uint16_t subsets = KXReadField<uint16_t>(stream);
    for (uint32_t i = 0; i < subsets; ++i) {
      KXAnimCurveRecord* record = next(KXAnimCurveRecord::TARGET_SUBSET_VISIBILITY, mesh);
      if (!record) return false;
      record->mAttrIdSubsetIdx = KXReadField<uint16_t>(stream);
      ReadAnimCurve(stream, *record, 2, start, duration);
    }
  }
  return taken == count;
}

// A payload cut short still parses, its missing fields zero; one that
// inflates past its stated size is refused.
bool KXAnimData::ReadFile(const char* path) {
  USMemStream payload;
  uint32_t statedSize = 0;
  if (!ReadContainer(path, kTag, payload, statedSize) || payload.GetLength() > statedSize) return false;
  std::unique_ptr<KXAnimClip> clip(new KXAnimClip());
  // On failure any previous clip stays in place and the new one is freed.
  if (!ParseAnimData(*clip, payload)) return false;
  mClip = std::move(clip);
  return true;
}
