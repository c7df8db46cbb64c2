#ifndef SKMIXER_H
#define SKMIXER_H

// The system's mixer. Each block runs in three steps under the system's
// render lock: Snapshot (under the channel lock) turns every playing channel
// into a voice with this block's gains, rate and start/end offsets and copies
// group and DSP settings; Render mixes the group tree without any channel
// lock; Publish (under the channel lock) hands positions, audibility and ends
// back to the channels.
//
// A voice reads its source frame by frame through Fetch, which walks loops
// (normal and bidirectional, with their counts) or a stream's ring, and
// resamples linearly (nearest with resampler 0) from a carry frame plus the
// frames the block consumes plus one frame of look-ahead.
//
// Reverb: a voice whose channel sends to an open reverb renders once into a
// scratch mix that goes to its group scaled by the channel's dry level
// (reverb instance 0's Direct, and direct occlusion) and to each reverb
// instance's send scaled by that instance's Room level, reverb occlusion and
// the volumes of its groups. After the group tree, the global reverbs 0..3
// run on their sends, and the 3D reverbs and the ambient reverb on send 0,
// each 3D reverb weighted by the listener's place between its minimum and
// maximum distance and the ambient one by what the 3D ones leave.

#include "SKDecoderPool.h"
#include "SKReverbTank.h"
#include "SKSystem.h"

#include <vector>

class SKMixer {
 public:
  explicit SKMixer(SKSystem* system);
  ~SKMixer();

  void Snapshot(unsigned int frames, uint64_t clock);
  void Render(float* out, unsigned int frames);
  void Publish(unsigned int frames);
  // Forgets a voice's state (its channel was stopped or reassigned).
  void ResetVoice(int index);

  // The levels of one voice's span: dry into its group, wet into one send.
  struct SpanLevels {
    float dry = 1.0f;
    float previousDry = 1.0f;
    float* send = nullptr;
    float wet = 0.0f;
    float previousWet = 0.0f;
  };

  static constexpr unsigned int kRampFrames = 64;
  static constexpr double kMaxStep = 16.0;

 private:
  struct Voice {
    bool live = false;
    uint32_t serial = 0;
    SKSound* sound = nullptr;  // the sound whose data plays
    SKDSP* dsp = nullptr;
    SKStream* stream = nullptr;
    uint32_t streamGeneration = 0;
    bool starving = false;
    SKChannelGroup* group = nullptr;

    // Source.
    SKCompressedData compressed;  // bytes set: decoded through a pool slot
    SKDecoderPool* pool = nullptr;
    SKDecoderPool::Slot* slot = nullptr;
    const void* data = nullptr;
    bool floatData = false;
    int channels = 1;
    uint32_t frames = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t loopMode = SK_LOOP_OFF;
    int loopCount = -1;

    // Playback state.
    bool carryValid = false;
    float carry[8] = {};
    int64_t next = 0;  // next frame Fetch delivers
    int direction = 1;
    int loopsDone = 0;
    bool inLoop = false;
    bool sourceEnded = false;
    double frac = 0.0;
    uint32_t position = 0;  // the carry frame's position
    uint32_t lastReported = 0xFFFFFFFFu;

    // This block.
    bool paused = false;
    bool audible = true;
    double step = 1.0;
    float gains[8][2] = {};
    float previousGains[8][2] = {};
    bool gainsValid = false;
    unsigned int startOffset = 0;
    unsigned int endOffset = 0;
    bool endsByDelay = false;
    bool ended = false;
    bool rendered = false;
    float occlusionCutoff = 0.0f;  // Hz; 0 no filter
    float dry = 1.0f;
    float previousDry = 1.0f;
    float wet[SKSystem::kReverbInstances] = {};
    float previousWet[SKSystem::kReverbInstances] = {};
    bool sends = false;
    float filterState[2] = {};
    float oscillatorFactor = 1.0f;
    float audibility = 0.0f;
  };

  void PrepareVoice(int index, SKSystem::ChannelState& state, uint64_t clock, unsigned int frames);
  void ComputeGains(Voice& voice, const SKSystem::ChannelState& state, float gain, float pan, bool use3D);
  float Attenuation(const SKSystem::ChannelState& state, float* pan, float* distanceOut) const;
  void PrepareGroups(SKChannelGroup* group, float outputRate);
  void ClearGroups(SKChannelGroup* group);
  // Marks a group and its ancestors for this block's render.
  static void Activate(SKChannelGroup* group);
  void RenderGroup(SKChannelGroup* group, float* out, unsigned int frames, int depth, bool silent);
  void RenderVoice(Voice& voice, float* out, unsigned int frames, bool silent);
  void RenderOscillator(Voice& voice, float* out, unsigned int frames, bool silent);
  uint32_t Fetch(Voice& voice, float* out, uint32_t count);
  uint32_t FetchSample(Voice& voice, float* out, uint32_t count);
  bool PeekSample(Voice& voice, float* out);
  void CopyFrames(Voice& voice, int64_t first, uint32_t count, int direction, float* out) const;
  void CopyCompressed(Voice& voice, int64_t first, uint32_t count, int direction, float* out) const;
  void AttachDecoder(Voice& voice, const SKSound& sound);
  static void DropDecoder(Voice& voice);
  void MixResampled(Voice& voice, const float* source, float* out, unsigned int count, const SpanLevels& levels);
  // The one reverb instance the voice sends to: -1 none, -2 several.
  static int OnlySend(const Voice& voice);
  // Adds `mix` x the level ramped from `previous` (when the voice ramps) into `out`.
  static void AddScaled(const float* mix, float* out, unsigned int count, float level, float previous, bool ramp);
  void AddDry(Voice& voice, const float* mix, float* out, unsigned int count);
  void PrepareReverbs(float rate);
  void PrepareSends(Voice& voice, const SKSystem::ChannelState& state, float occlusion, float groupVolume);
  float RoomWeight(const SKReverb3D& reverb) const;
  void RenderReverbs(float* out, unsigned int frames);
  float* Scratch(std::vector<float>& buffer, size_t floats);

  SKSystem* mSystem;
  std::vector<Voice> mVoices;
  std::vector<std::vector<float>> mGroupBuffers;  // one per tree depth
  std::vector<float> mSource;
  std::vector<float> mVoiceMix;

  struct RoomReverb {
    SKReverb3D* reverb;
    float weight;
  };
  SKReverbTank mGlobalReverbs[SKSystem::kReverbInstances];
  SKReverbTank mAmbientReverb;
  float mAmbientWeight = 1.0f;
  std::vector<RoomReverb> mRoomReverbs;
  bool mSendWanted[SKSystem::kReverbInstances] = {};
  std::vector<float> mSends[SKSystem::kReverbInstances];
};

#endif
