#ifndef SKCHANNEL_H
#define SKCHANNEL_H

// A channel handle: a value naming one play of a sound or DSP unit on one of
// the system's channels. Copy it freely. Once the play is over the handle
// answers SK_ERR_INVALID_HANDLE; once its channel plays something else it
// answers SK_ERR_CHANNEL_STOLEN. A channel that ended by itself stays
// readable (isPlaying false) until the next SKSystem::update has run its end
// callback.
//
// Settings reach the mixer at the start of its next block. Start and end
// delays are absolute mixer-clock times (SKSystem::getDSPClock) and act on the
// exact frame; 0 means none. Pause, mute and stopping are silent from the
// first frame of the next block; volume changes are smoothed over 64 frames.

#include "SKTypes.h"

class SKChannelGroup;
class SKSound;
class SKSystem;

class SKChannel {
 public:
  SKChannel() = default;
  SKChannel(SKSystem* system, int index, uint32_t serial) : mSystem(system), mIndex(index), mSerial(serial) {}

  bool isNull() const { return !mSystem; }
  bool operator==(const SKChannel& other) const {
    return mSystem == other.mSystem && mIndex == other.mIndex && mSerial == other.mSerial;
  }
  bool operator!=(const SKChannel& other) const { return !(*this == other); }

  SKResult getSystemObject(SKSystem** system) const;
  SKResult getIndex(int* index) const;
  SKResult stop() const;
  SKResult isPlaying(bool* playing) const;
  SKResult setPaused(bool paused) const;
  SKResult getPaused(bool* paused) const;
  SKResult setStartDelay(uint64_t clock) const;
  SKResult getStartDelay(uint64_t* clock) const;
  SKResult setEndDelay(uint64_t clock) const;
  SKResult getEndDelay(uint64_t* clock) const;

  SKResult setVolume(float volume) const;  // clamped to 0..1
  SKResult getVolume(float* volume) const;
  SKResult setFrequency(float frequency) const;
  SKResult getFrequency(float* frequency) const;
  SKResult setPan(float pan) const;  // clears a speaker mix
  SKResult getPan(float* pan) const;
  SKResult setMute(bool mute) const;
  SKResult getMute(bool* mute) const;
  // Levels of the eight speakers (SKSpeaker order), folded to stereo; replaces the pan.
  SKResult setSpeakerMix(const float levels[SK_SPEAKER_MAX]) const;
  SKResult getSpeakerMix(float levels[SK_SPEAKER_MAX]) const;
  // Gain per channel of the source (up to 16).
  SKResult setInputChannelMix(const float* levels, int count) const;
  SKResult getInputChannelMix(float* levels, int count) const;
  SKResult setPriority(int priority) const;  // 0 most important .. 256
  SKResult getPriority(int* priority) const;

  SKResult setMode(uint32_t mode) const;  // loop, 2D/3D, head-relative and rolloff bits
  SKResult getMode(uint32_t* mode) const;
  SKResult setLoopCount(int count) const;
  SKResult getLoopCount(int* count) const;
  SKResult setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) const;
  SKResult getLoopPoints(unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit) const;
  SKResult setPosition(unsigned int position, unsigned int unit) const;
  SKResult getPosition(unsigned int* position, unsigned int unit) const;

  SKResult setChannelGroup(SKChannelGroup* group) const;  // null: the master group
  SKResult getChannelGroup(SKChannelGroup** group) const;
  SKResult setUserData(void* data) const;
  SKResult getUserData(void** data) const;
  SKResult setCallback(SKChannelCallback callback) const;
  SKResult getCurrentSound(SKSound** sound) const;
  // The gain the listener hears from the channel (volume, 3D and group levels).
  SKResult getAudibility(float* audibility) const;

  SKResult set3DAttributes(const SKVector* position, const SKVector* velocity) const;
  SKResult get3DAttributes(SKVector* position, SKVector* velocity) const;
  SKResult set3DMinMaxDistance(float minimum, float maximum) const;
  SKResult get3DMinMaxDistance(float* minimum, float* maximum) const;
  SKResult set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) const;
  SKResult get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume) const;
  SKResult set3DConeOrientation(const SKVector* orientation) const;
  SKResult get3DConeOrientation(SKVector* orientation) const;
  SKResult set3DCustomRolloff(const SKVector* points, int count) const;
  SKResult set3DDopplerLevel(float level) const;  // stored; no pitch shift yet
  SKResult get3DDopplerLevel(float* level) const;
  SKResult set3DOcclusion(float direct, float reverb) const;  // direct occlusion lowers the gain
  SKResult get3DOcclusion(float* direct, float* reverb) const;
  SKResult set3DSpread(float angle) const;  // stored
  SKResult get3DSpread(float* angle) const;
  SKResult set3DPanLevel(float level) const;  // 0 panned as 2D .. 1 fully positional
  SKResult get3DPanLevel(float* level) const;
  SKResult set3DDistanceFilter(bool custom, float customLevel, float centerFrequency) const;  // stored
  SKResult get3DDistanceFilter(bool* custom, float* customLevel, float* centerFrequency) const;

  // Reverb sends per instance, chosen by the instance bits of Flags (none:
  // instance 0); an instance the system has no properties for answers
  // SK_ERR_REVERB_INSTANCE. Room is the send (wet) level to that instance in
  // millibels, Direct of instance 0 the channel's dry level.
  SKResult setReverbProperties(const SKReverbChannelProperties* properties) const;
  SKResult getReverbProperties(SKReverbChannelProperties* properties) const;

 private:
  friend class SKSystem;
  // Runs `access` on the channel's state under the system's lock.
  template <typename Access>
  SKResult With(Access access) const;
  template <typename State>
  static void UpdateStreamLoop(State& state);

  SKSystem* mSystem = nullptr;
  int mIndex = -1;
  uint32_t mSerial = 0;
};

#endif
