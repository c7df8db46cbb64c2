/*
 * SKChannel is a handle made of a system pointer and a slot index. Most methods first check their
 * arguments without any lock, then call With. With takes the system's mutex, resolves the handle
 * to the system's ChannelState, and runs a lambda that reads or writes that state. Setters reject
 * non-finite or out-of-range values, or clamp them into range. Changes to the loop mode, loop
 * count or loop points are also pushed to the sound's stream. The methods are const because the
 * state they change lives in the system, not in the handle.
 */
#include "SKChannel.h"

#include "SKStream.h"
#include "SKSystem.h"

#include <cmath>
#include <cstring>

namespace {

// NaN would pass through the clamping comparisons that follow, since every comparison with NaN is
// false. The setters therefore refuse NaN and infinities outright.
bool Finite(float value) {
  return std::isfinite(value);
}

// A field changes only when the caller sets some bit inside its mask. With mask 0b0110, mode
// 0b0010 and bits 0b0100, the result is 0b0100; with bits 0b0001 the mode is returned unchanged.
uint32_t ReplaceBits(uint32_t mode, uint32_t bits, uint32_t mask) {
  return (bits & mask) ? (mode & ~mask) | (bits & mask) : mode;
}

}  // namespace

template <typename Access>
SKResult SKChannel::With(Access access) const {
  // The mutex belongs to the system, so a handle without a system is refused before any lock is
  // taken.
  if (!mSystem) return SK_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  SKResult result = SK_OK;
  // A stale or wrong handle makes Resolve return null. Its error is passed back, and the access
  // lambda never runs.
  SKSystem::ChannelState* state = mSystem->Resolve(*this, &result);
  if (!state) return result;
  return access(*state);
}

template <typename State>
void SKChannel::UpdateStreamLoop(State& state) {
  // Only a sound with a stream gets the loop settings pushed. Otherwise the values just stay in
  // the channel state.
  if (SKStream* stream = state.sound ? state.sound->StreamOf() : nullptr)
    stream->SetLoop(state.mode, state.loopCount, state.loopStart, state.loopEnd);
}

SKResult SKChannel::getSystemObject(SKSystem** system) const {
  if (!system) return SK_ERR_INVALID_PARAM;
  *system = mSystem;
  // The output is written even when there is no system, so the caller gets null along with the
  // error.
  return mSystem ? SK_OK : SK_ERR_INVALID_HANDLE;
}

SKResult SKChannel::getIndex(int* index) const {
  if (!index) return SK_ERR_INVALID_PARAM;
  // The index is already in the handle, but going through With still reports a stale handle.
  return With([&](auto&) -> SKResult {
    *index = mIndex;
    return SK_OK;
  });
}

SKResult SKChannel::stop() const {
  return With([&](auto&) -> SKResult {
    // StopSlot runs while the system's lock is held.
    mSystem->StopSlot(mIndex);
    return SK_OK;
  });
}

SKResult SKChannel::isPlaying(bool* playing) const {
  // The output is cleared first, so a failed resolve reads as not playing. A null pointer is
  // accepted and simply receives nothing.
  if (playing) *playing = false;
  return With([&](auto& state) -> SKResult {
    if (playing) *playing = state.phase == SKSystem::ChannelState::PLAYING;
    return SK_OK;
  });
}

SKResult SKChannel::setPaused(bool paused) const {
  return With([&](auto& state) -> SKResult {
    state.paused = paused;
    return SK_OK;
  });
}

SKResult SKChannel::getPaused(bool* paused) const {
  if (!paused) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *paused = state.paused;
    return SK_OK;
  });
}

SKResult SKChannel::setStartDelay(uint64_t clock) const {
  return With([&](auto& state) -> SKResult {
    // The clock value is stored exactly as given, with no range check.
    state.startClock = clock;
    return SK_OK;
  });
}

SKResult SKChannel::getStartDelay(uint64_t* clock) const {
  if (!clock) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *clock = state.startClock;
    return SK_OK;
  });
}

SKResult SKChannel::setEndDelay(uint64_t clock) const {
  return With([&](auto& state) -> SKResult {
    state.endClock = clock;
    return SK_OK;
  });
}

SKResult SKChannel::getEndDelay(uint64_t* clock) const {
  if (!clock) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *clock = state.endClock;
    return SK_OK;
  });
}

SKResult SKChannel::setVolume(float volume) const {
  if (!Finite(volume)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    // The volume is clamped to 0..1, so 1.5 is stored as 1 and −0.2 as 0.
    state.volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    return SK_OK;
  });
}

SKResult SKChannel::getVolume(float* volume) const {
  if (!volume) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *volume = state.volume;
    return SK_OK;
  });
}

SKResult SKChannel::setFrequency(float frequency) const {
  if (!Finite(frequency)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    // Negative frequencies become 0. There is no upper limit.
    state.frequency = frequency < 0.0f ? 0.0f : frequency;
    return SK_OK;
  });
}

SKResult SKChannel::getFrequency(float* frequency) const {
  if (!frequency) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *frequency = state.frequency;
    return SK_OK;
  });
}

SKResult SKChannel::setPan(float pan) const {
  if (!Finite(pan)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
    // Setting a pan drops any custom speaker mix. setSpeakerMix sets the flag again, so whichever
    // of the two is called last takes effect.
    state.speakerMixSet = false;
    return SK_OK;
  });
}

SKResult SKChannel::getPan(float* pan) const {
  if (!pan) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *pan = state.pan;
    return SK_OK;
  });
}

SKResult SKChannel::setMute(bool mute) const {
  return With([&](auto& state) -> SKResult {
    state.mute = mute;
    return SK_OK;
  });
}

SKResult SKChannel::getMute(bool* mute) const {
  if (!mute) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *mute = state.mute;
    return SK_OK;
  });
}

SKResult SKChannel::setSpeakerMix(const float levels[SK_SPEAKER_MAX]) const {
  if (!levels) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    // Exactly SK_SPEAKER_MAX floats are copied, so the caller's array must hold that many.
    std::memcpy(state.speakerMix, levels, sizeof(state.speakerMix));
    state.speakerMixSet = true;
    return SK_OK;
  });
}

SKResult SKChannel::getSpeakerMix(float levels[SK_SPEAKER_MAX]) const {
  if (!levels) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    std::memcpy(levels, state.speakerMix, sizeof(state.speakerMix));
    return SK_OK;
  });
}

SKResult SKChannel::setInputChannelMix(const float* levels, int count) const {
  // At most 16 levels are taken. A count of 0 copies nothing but still needs a live handle.
  if (!levels || count < 0 || count > 16) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    std::memcpy(state.inputMix, levels, sizeof(float) * count);
    return SK_OK;
  });
}

SKResult SKChannel::getInputChannelMix(float* levels, int count) const {
  if (!levels || count < 0 || count > 16) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    std::memcpy(levels, state.inputMix, sizeof(float) * count);
    return SK_OK;
  });
}

SKResult SKChannel::setPriority(int priority) const {
  // The accepted range is 0 to 256, inclusive at both ends.
  if (priority < 0 || priority > 256) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.priority = priority;
    return SK_OK;
  });
}

SKResult SKChannel::getPriority(int* priority) const {
  if (!priority) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *priority = state.priority;
    return SK_OK;
  });
}

SKResult SKChannel::setMode(uint32_t mode) const {
  return With([&](auto& state) -> SKResult {
    uint32_t current = state.mode;
    // The four field groups are replaced independently. Passing only a loop bit leaves the 2D/3D,
    // relative and rolloff bits as they were, and any bits outside the four masks are ignored.
    current = ReplaceBits(current, mode, SK_LOOP_MASK);
    current = ReplaceBits(current, mode, SK_2D | SK_3D);
    current = ReplaceBits(current, mode, SK_3D_HEADRELATIVE | SK_3D_WORLDRELATIVE);
    current = ReplaceBits(current, mode, SK_3D_ROLLOFF_MASK);
    state.mode = current;
    UpdateStreamLoop(state);
    return SK_OK;
  });
}

SKResult SKChannel::getMode(uint32_t* mode) const {
  if (!mode) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *mode = state.mode;
    return SK_OK;
  });
}

SKResult SKChannel::setLoopCount(int count) const {
  // Any count from −1 upward is accepted.
  if (count < -1) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.loopCount = count;
    UpdateStreamLoop(state);
    return SK_OK;
  });
}

SKResult SKChannel::getLoopCount(int* count) const {
  if (!count) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *count = state.loopCount;
    return SK_OK;
  });
}

SKResult SKChannel::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end,
                                  unsigned int endUnit) const {
  return With([&](auto& state) -> SKResult {
    // Converting units to frames needs the sound. A start after the end is refused, while equal
    // points are allowed.
    if (!state.sound) return SK_ERR_INVALID_PARAM;
    uint32_t first = state.sound->ToFrames(start, startUnit);
    uint32_t last = state.sound->ToFrames(end, endUnit);
    if (first > last) return SK_ERR_INVALID_PARAM;
    state.loopStart = first;
    state.loopEnd = last;
    UpdateStreamLoop(state);
    return SK_OK;
  });
}

SKResult SKChannel::getLoopPoints(unsigned int* start, unsigned int startUnit, unsigned int* end,
                                  unsigned int endUnit) const {
  return With([&](auto& state) -> SKResult {
    if (!state.sound) return SK_ERR_INVALID_PARAM;
    if (start) *start = state.sound->FromFrames(state.loopStart, startUnit);
    if (end) *end = state.sound->FromFrames(state.loopEnd, endUnit);
    return SK_OK;
  });
}

SKResult SKChannel::setPosition(unsigned int position, unsigned int unit) const {
  return With([&](auto& state) -> SKResult {
    // A channel without a sound but with a DSP accepts the call and does nothing. Without either,
    // the call fails.
    if (!state.sound) return state.dsp ? SK_OK : SK_ERR_INVALID_PARAM;
    uint32_t frame = state.sound->ToFrames(position, unit);
    // A frame at or past the end is refused, except frame 0: for a sound of zero length, 0 >= 0
    // holds but 0 > 0 does not, so the call is accepted.
    if (frame >= state.sound->mWave.lengthPCM && frame > 0) return SK_ERR_INVALID_POSITION;
    // A stream is asked to seek within its current subsound. Otherwise the seek is left pending in
    // the state. Either way, position is updated at once, so getPosition reports the requested
    // frame.
    if (SKStream* stream = state.sound->StreamOf()) {
      stream->RequestSeek(stream->CurrentSubsound(), frame);
    } else {
      state.seekPending = true;
      state.seekFrame = frame;
    }
    state.position = frame;
    return SK_OK;
  });
}

SKResult SKChannel::getPosition(unsigned int* position, unsigned int unit) const {
  if (!position) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *position = state.sound ? state.sound->FromFrames(state.position, unit) : 0;
    return SK_OK;
  });
}

SKResult SKChannel::setChannelGroup(SKChannelGroup* group) const {
  return With([&](auto& state) -> SKResult {
    // A null group attaches the channel to the system's master group.
    state.group = group ? group : mSystem->mMaster;
    state.connected = true;
    return SK_OK;
  });
}

SKResult SKChannel::getChannelGroup(SKChannelGroup** group) const {
  if (!group) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *group = state.group;
    return SK_OK;
  });
}

SKResult SKChannel::setUserData(void* data) const {
  return With([&](auto& state) -> SKResult {
    state.userData = data;
    return SK_OK;
  });
}

SKResult SKChannel::getUserData(void** data) const {
  if (!data) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *data = state.userData;
    return SK_OK;
  });
}

SKResult SKChannel::setCallback(SKChannelCallback callback) const {
  return With([&](auto& state) -> SKResult {
    state.callback = callback;
    return SK_OK;
  });
}

SKResult SKChannel::getCurrentSound(SKSound** sound) const {
  if (!sound) return SK_ERR_INVALID_PARAM;
  *sound = nullptr;
  return With([&](auto& state) -> SKResult {
    *sound = state.sound;
    return SK_OK;
  });
}

SKResult SKChannel::getAudibility(float* audibility) const {
  if (!audibility) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *audibility = state.audibility;
    return SK_OK;
  });
}

SKResult SKChannel::set3DAttributes(const SKVector* position, const SKVector* velocity) const {
  return With([&](auto& state) -> SKResult {
    // This needs 3D mode. Either pointer may be null to leave that value unchanged.
    if (!(state.mode & SK_3D)) return SK_ERR_NEEDS3D;
    if (position) state.position3D = *position;
    if (velocity) state.velocity = *velocity;
    return SK_OK;
  });
}

SKResult SKChannel::get3DAttributes(SKVector* position, SKVector* velocity) const {
  return With([&](auto& state) -> SKResult {
    if (position) *position = state.position3D;
    if (velocity) *velocity = state.velocity;
    return SK_OK;
  });
}

SKResult SKChannel::set3DMinMaxDistance(float minimum, float maximum) const {
  // The negated comparisons also reject NaN. The minimum may equal the maximum.
  if (!(minimum >= 0.0f) || !(maximum >= minimum)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.minDistance = minimum;
    state.maxDistance = maximum;
    // The distances are stored in any mode; the result only reports whether 3D mode is on.
    return (state.mode & SK_3D) ? SK_OK : SK_ERR_NEEDS3D;
  });
}

SKResult SKChannel::get3DMinMaxDistance(float* minimum, float* maximum) const {
  return With([&](auto& state) -> SKResult {
    if (minimum) *minimum = state.minDistance;
    if (maximum) *maximum = state.maxDistance;
    return SK_OK;
  });
}

SKResult SKChannel::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) const {
  // The inside angle must not be negative, the outside angle must be at least the inside one, and
  // NaN fails both checks. The outside volume is later clamped to 0..1.
  if (!(insideAngle >= 0.0f) || !(outsideAngle >= insideAngle) || !Finite(outsideVolume))
    return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.coneInside = insideAngle;
    state.coneOutside = outsideAngle;
    state.coneOutsideVolume = outsideVolume < 0.0f ? 0.0f : (outsideVolume > 1.0f ? 1.0f : outsideVolume);
    return SK_OK;
  });
}

SKResult SKChannel::get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume) const {
  return With([&](auto& state) -> SKResult {
    if (insideAngle) *insideAngle = state.coneInside;
    if (outsideAngle) *outsideAngle = state.coneOutside;
    if (outsideVolume) *outsideVolume = state.coneOutsideVolume;
    return SK_OK;
  });
}

SKResult SKChannel::set3DConeOrientation(const SKVector* orientation) const {
  if (!orientation) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.coneOrientation = *orientation;
    return SK_OK;
  });
}

SKResult SKChannel::get3DConeOrientation(SKVector* orientation) const {
  if (!orientation) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *orientation = state.coneOrientation;
    return SK_OK;
  });
}

SKResult SKChannel::set3DCustomRolloff(const SKVector* points, int count) const {
  // A zero count with null points is allowed. Only the pointer is stored, not the points it refers
  // to.
  if (count < 0 || (count && !points)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.rolloffPoints = points;
    state.rolloffCount = count;
    return SK_OK;
  });
}

SKResult SKChannel::set3DDopplerLevel(float level) const {
  // The doppler level must lie in 0..5 inclusive; NaN fails the check.
  if (!(level >= 0.0f && level <= 5.0f)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.dopplerLevel = level;
    return SK_OK;
  });
}

SKResult SKChannel::get3DDopplerLevel(float* level) const {
  if (!level) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *level = state.dopplerLevel;
    return SK_OK;
  });
}

SKResult SKChannel::set3DOcclusion(float direct, float reverb) const {
  if (!Finite(direct) || !Finite(reverb)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.occlusionDirect = direct < 0.0f ? 0.0f : (direct > 1.0f ? 1.0f : direct);
    state.occlusionReverb = reverb < 0.0f ? 0.0f : (reverb > 1.0f ? 1.0f : reverb);
    return SK_OK;
  });
}

SKResult SKChannel::get3DOcclusion(float* direct, float* reverb) const {
  return With([&](auto& state) -> SKResult {
    if (direct) *direct = state.occlusionDirect;
    if (reverb) *reverb = state.occlusionReverb;
    return SK_OK;
  });
}

SKResult SKChannel::set3DSpread(float angle) const {
  if (!(angle >= 0.0f && angle <= 360.0f)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.spread = angle;
    return SK_OK;
  });
}

SKResult SKChannel::get3DSpread(float* angle) const {
  if (!angle) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *angle = state.spread;
    return SK_OK;
  });
}

SKResult SKChannel::set3DPanLevel(float level) const {
  if (!(level >= 0.0f && level <= 1.0f)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.panLevel = level;
    return SK_OK;
  });
}

SKResult SKChannel::get3DPanLevel(float* level) const {
  if (!level) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    *level = state.panLevel;
    return SK_OK;
  });
}

SKResult SKChannel::set3DDistanceFilter(bool custom, float customLevel, float centerFrequency) const {
  if (!Finite(customLevel) || !Finite(centerFrequency)) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    state.distanceFilterCustom = custom;
    state.distanceFilterLevel = customLevel;
    // A center frequency of 0 or below keeps the previous one. The custom flag and level are
    // stored in every case.
    if (centerFrequency > 0.0f) state.distanceFilterCenter = centerFrequency;
    return SK_OK;
  });
}

SKResult SKChannel::get3DDistanceFilter(bool* custom, float* customLevel, float* centerFrequency) const {
  return With([&](auto& state) -> SKResult {
    if (custom) *custom = state.distanceFilterCustom;
    if (customLevel) *customLevel = state.distanceFilterLevel;
    if (centerFrequency) *centerFrequency = state.distanceFilterCenter;
    return SK_OK;
  });
}

SKResult SKChannel::setReverbProperties(const SKReverbChannelProperties* properties) const {
  if (!properties) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    // Bits 4–7 of Flags pick the reverb instances, and none picked means instance 0. For example,
    // Flags 0x30 gives 0b0011, which selects instances 0 and 1.
    unsigned int instances = (properties->Flags >> 4) & 0xF;
    if (!instances) instances = 1;
    SKResult result = SK_OK;
    // Only the low kReverbInstances bits of the selection are looked at.
    for (int i = 0; i < SKSystem::kReverbInstances; ++i) {
      if (!(instances & (1u << i))) continue;
      // An instance that has not been set up is skipped and reported with SK_ERR_REVERB_INSTANCE.
      // The other selected instances are still updated.
      if (!mSystem->mReverbSet[i]) {
        result = SK_ERR_REVERB_INSTANCE;
        continue;
      }
      state.reverb[i] = *properties;
      // Each stored copy keeps only its own instance bit, so a later get for that instance finds a
      // single bit.
      state.reverb[i].Flags = (properties->Flags & ~0xF0u) | (SK_REVERB_CHANNELFLAGS_INSTANCE0 << i);
    }
    return result;
  });
}

SKResult SKChannel::getReverbProperties(SKReverbChannelProperties* properties) const {
  if (!properties) return SK_ERR_INVALID_PARAM;
  return With([&](auto& state) -> SKResult {
    unsigned int instances = (properties->Flags >> 4) & 0xF;
    int instance = 0;
    // The lowest selected instance is read, or instance 0 if none is selected. For example, Flags
    // 0x60 gives 0b0110, so instance 1 is read.
    while (instances && !(instances & 1u)) {
      instances >>= 1;
      ++instance;
    }
    if (!mSystem->mReverbSet[instance]) return SK_ERR_REVERB_INSTANCE;
    *properties = state.reverb[instance];
    return SK_OK;
  });
}
