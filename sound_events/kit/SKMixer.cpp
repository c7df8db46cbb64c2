/*
 * Renders the system's channels into an interleaved stereo float block in three phases. Snapshot
 * copies channel, group and DSP parameters into render-side fields, builds each group's list of
 * live voice indices, and configures the reverb tanks and the wanted sends. Render walks the group
 * tree depth first: it mixes each group's voices (resampled, panned and ramped through MixSpan)
 * into a per-depth scratch buffer, runs the group's units and adds the buffer at the group gain,
 * then feeds the sends through the reverbs. Publish writes positions, audibility, sync-point and
 * end callbacks back to the channel states. A Voice is tied to its channel by index and serial.
 */
#include "SKMixer.h"

#include "SKStream.h"

#include <cmath>
#include <cstring>

namespace {

using SpanLevels = SKMixer::SpanLevels;

constexpr float kHalfPi = 1.57079632679f;
constexpr float kRoot2Half = 0.70710678f;

// Stereo fold of each speaker.
const float kFold[SK_SPEAKER_MAX][2] = {
    {1.0f, 0.0f},        {0.0f, 1.0f},        {kRoot2Half, kRoot2Half}, {0.0f, 0.0f},
    {kRoot2Half, 0.0f},  {0.0f, kRoot2Half},  {kRoot2Half, 0.0f},       {0.0f, kRoot2Half},
};

// The speaker each channel of a source of n channels feeds.
int SpeakerOf(int channels, int channel) {
  // Quad and five-channel sources have their own speaker orders. Other counts map channel c to
  // speaker c, and channels at or beyond SK_SPEAKER_MAX go to front center.
  static const int kQuad[4] = {SK_SPEAKER_FRONT_LEFT, SK_SPEAKER_FRONT_RIGHT, SK_SPEAKER_BACK_LEFT,
                               SK_SPEAKER_BACK_RIGHT};
  static const int kFive[5] = {SK_SPEAKER_FRONT_LEFT, SK_SPEAKER_FRONT_RIGHT, SK_SPEAKER_FRONT_CENTER,
                               SK_SPEAKER_BACK_LEFT, SK_SPEAKER_BACK_RIGHT};
  if (channels == 4) return kQuad[channel];
  if (channels == 5) return kFive[channel];
  return channel < SK_SPEAKER_MAX ? channel : SK_SPEAKER_FRONT_CENTER;
}

float Length(const SKVector& v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

SKVector Cross(const SKVector& a, const SKVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const SKVector& a, const SKVector& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

SKVector Minus(const SKVector& a, const SKVector& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Clamp01(float value) {
  return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// A channel's dry or wet level, at most the kit's ceiling.
float MillibelLevel(int millibels) {
  // Millibels are capped at SK_MAX_LEVEL_MILLIBELS before conversion, so no dry or send level
  // exceeds that ceiling.
  return SKMillibelLevel(millibels < SK_MAX_LEVEL_MILLIBELS ? millibels : SK_MAX_LEVEL_MILLIBELS);
}

// Computes a piecewise-linear level over points of distance (x) and level (y). Distances before
// the first point or after the last take that point's level. Points (0, 1) and (10, 0.5) at
// distance 5 give 0.75. No points means no attenuation.
float CustomRolloff(const SKVector* points, int count, float distance) {
  if (!points || count <= 0) return 1.0f;
  if (distance <= points[0].x) return points[0].y;
  for (int i = 1; i < count; ++i) {
    if (distance <= points[i].x) {
      float span = points[i].x - points[i - 1].x;
      // Two points at the same distance take the later point's level.
      float t = span > 0.0f ? (distance - points[i - 1].x) / span : 1.0f;
      return points[i - 1].y + (points[i].y - points[i - 1].y) * t;
    }
  }
  return points[count - 1].y;
}

// Mixes `count` resampled frames of a source with `Channels` channels (0: any
// count) into `out` at the dry level and, with `Send`, into the send at the
// wet level, each ramped from its previous value over the gains' ramp.
// Positions run in 32.32 fixed point, rounded down so that they never pass
// the frames the block fetched.
template <int Channels, bool Send>
void MixSpan(const float* source, float* __restrict out, double t, double step, unsigned int count,
             const float (*gains)[2], const float (*previous)[2], unsigned int ramp, bool nearest, int channels,
             const SpanLevels& levels) {
  const int n = Channels > 0 ? Channels : channels;
  float* __restrict send = levels.send;
  // Positions are 32.32 fixed point: t = 0.25 becomes 0x40000000, whose high word is the frame
  // index and low word the interpolation fraction.
  uint64_t position = static_cast<uint64_t>(t * 4294967296.0);
  const uint64_t increment = static_cast<uint64_t>(step * 4294967296.0);
  // A zero scale makes every fraction 0, so nearest mode reads frame a[c] alone.
  const float scale = nearest ? 0.0f : 1.0f / 4294967296.0f;
  unsigned int i = 0;
  for (; i < ramp; ++i, position += increment) {
    // Reads a[c + n], the following frame, so the source must hold one frame past the last index
    // reached; RenderVoice supplies it as the lookahead.
    const float* a = source + (position >> 32) * n;
    const float f = static_cast<float>(position & 0xFFFFFFFFu) * scale;
    // Alpha reaches exactly 1 on the last ramp frame, so the ramp ends on the gains the loops
    // below use.
    const float alpha = static_cast<float>(i + 1) / static_cast<float>(ramp);
    float left = 0.0f;
    float right = 0.0f;
    for (int c = 0; c < n; ++c) {
      float s = a[c] + (a[c + n] - a[c]) * f;
      left += s * (previous[c][0] + (gains[c][0] - previous[c][0]) * alpha);
      right += s * (previous[c][1] + (gains[c][1] - previous[c][1]) * alpha);
    }
    const float dry = levels.previousDry + (levels.dry - levels.previousDry) * alpha;
    out[2 * i] += left * dry;
    out[2 * i + 1] += right * dry;
    if (Send) {
      const float wet = levels.previousWet + (levels.wet - levels.previousWet) * alpha;
      send[2 * i] += left * wet;
      send[2 * i + 1] += right * wet;
    }
  }
  // After the ramp, mono gains and levels are constant, so their products are computed once.
  if (Channels == 1) {
    const float gl = gains[0][0] * levels.dry;
    const float gr = gains[0][1] * levels.dry;
    const float wl = gains[0][0] * levels.wet;
    const float wr = gains[0][1] * levels.wet;
    for (; i < count; ++i, position += increment) {
      const float* a = source + (position >> 32);
      const float f = static_cast<float>(position & 0xFFFFFFFFu) * scale;
      const float s = a[0] + (a[1] - a[0]) * f;
      out[2 * i] += s * gl;
      out[2 * i + 1] += s * gr;
      if (Send) {
        send[2 * i] += s * wl;
        send[2 * i + 1] += s * wr;
      }
    }
    return;
  }
  for (; i < count; ++i, position += increment) {
    const float* a = source + (position >> 32) * n;
    const float f = static_cast<float>(position & 0xFFFFFFFFu) * scale;
    float left = 0.0f;
    float right = 0.0f;
    for (int c = 0; c < n; ++c) {
      float s = a[c] + (a[c + n] - a[c]) * f;
      left += s * gains[c][0];
      right += s * gains[c][1];
    }
    out[2 * i] += left * levels.dry;
    out[2 * i + 1] += right * levels.dry;
    if (Send) {
      send[2 * i] += left * levels.wet;
      send[2 * i + 1] += right * levels.wet;
    }
  }
}

}  // namespace

// There is one Voice per system channel, and voice i always mirrors channel i.
SKMixer::SKMixer(SKSystem* system) : mSystem(system), mVoices(static_cast<size_t>(system->mNumChannels)) {}

// The buffer grows but never shrinks. Growth may move the data, so a returned pointer holds only
// until the next growth of that buffer.
float* SKMixer::Scratch(std::vector<float>& buffer, size_t floats) {
  if (buffer.size() < floats) buffer.resize(floats);
  return buffer.data();
}

SKMixer::~SKMixer() {
  for (Voice& voice : mVoices) DropDecoder(voice);
}

void SKMixer::ResetVoice(int index) {
  if (index < 0 || static_cast<size_t>(index) >= mVoices.size()) return;
  DropDecoder(mVoices[index]);
  mVoices[index] = Voice();
}

// Returns the decoder slot to its pool; a voice without one leaves the pools untouched.
void SKMixer::DropDecoder(Voice& voice) {
  if (voice.pool) voice.pool->Release(voice.slot);
  voice.slot = nullptr;
  voice.pool = nullptr;
}

void SKMixer::AttachDecoder(Voice& voice, const SKSound& sound) {
  // Uncompressed data clears the descriptor, so RenderVoice's wait for a decoder slot (bytes set,
  // no slot) never holds such a voice back.
  if (sound.mStorage != SKSound::STORAGE_COMPRESSED) {
    DropDecoder(voice);
    voice.compressed = SKCompressedData();
    return;
  }
  const int format = sound.mWave.format;
  voice.compressed = {static_cast<const unsigned char*>(sound.mData),
                      sound.mDataBytes,
                      format,
                      sound.mChannels,
                      sound.mWave.frequency,
                      sound.mWave.adpcmLayout};
  // MPEG uses pool 1 and other compressed formats use pool 0. A voice whose format moved to the
  // other pool first gives back its old slot.
  SKDecoderPool* pool = mSystem->mDecoderPools[format == SK_FORMAT_MPEG ? 1 : 0];
  if (voice.pool != pool) DropDecoder(voice);
  // Acquire may return null. The voice then stays without a slot, and RenderVoice skips it until a
  // later Snapshot gets one.
  if (!voice.slot && pool) {
    voice.pool = pool;
    voice.slot = pool->Acquire();
  }
}

// Resets the per-block voice lists and active flags over the whole subtree before PrepareGroups
// and the voice pass set them again.
void SKMixer::ClearGroups(SKChannelGroup* group) {
  group->mRenderVoiceCount = 0;
  group->mRenderActive = false;
  for (int i = 0; i < group->mNumChildren; ++i) ClearGroups(group->mChildren[i]);
}

void SKMixer::Activate(SKChannelGroup* group) {
  // Marks the group and its ancestors. It stops at the first group already active, because that
  // group's ancestors were marked along with it.
  for (SKChannelGroup* g = group; g && !g->mRenderActive; g = g->mParent) g->mRenderActive = true;
}

void SKMixer::PrepareGroups(SKChannelGroup* group, float outputRate) {
  group->mRenderGain = group->mMute ? 0.0f : group->mVolume;
  group->mRenderPaused = group->mPaused;
  for (int i = 0; i < group->mNumUnits; ++i) {
    SKDSP* unit = group->mUnits[i];
    // Units render from a copy of their parameters taken here, not from the live ones.
    std::memcpy(unit->mRenderParameters, unit->mParameters, sizeof(unit->mParameters));
    unit->mRenderEnabled = unit->mActive && !unit->mBypass;
    unit->Prepare(outputRate);
    // A unit whose tank still rings keeps the group rendering without voices, so its tail is
    // heard.
    if (unit->mRenderEnabled && unit->mTank.Ringing()) Activate(group);
  }
  for (int i = 0; i < group->mNumChildren; ++i) PrepareGroups(group->mChildren[i], outputRate);
}

void SKMixer::Snapshot(unsigned int frames, uint64_t clock) {
  SKChannelGroup* master = mSystem->mMaster;
  // ClearGroups must run before PrepareGroups and the voice lists, since both of those set
  // mRenderActive.
  ClearGroups(master);
  PrepareGroups(master, static_cast<float>(mSystem->mRate));
  PrepareReverbs(static_cast<float>(mSystem->mRate));
  for (int i = 0; i < mSystem->mNumChannels; ++i) PrepareVoice(i, mSystem->mChannels[i], clock, frames);
  for (int i = 0; i < mSystem->mNumChannels; ++i) {
    Voice& voice = mVoices[i];
    if (!voice.live) continue;
    SKChannelGroup* group = voice.group ? voice.group : master;
    if (group->mRenderVoiceCount == group->mRenderVoiceCapacity) {
      // The list doubles, starting from 8. If growing fails, the voice is left out of this block
      // only.
      int capacity = group->mRenderVoiceCapacity ? group->mRenderVoiceCapacity * 2 : 8;
      int* grown = static_cast<int*>(SKRealloc(group->mRenderVoices, sizeof(int) * capacity));
      if (!grown) continue;
      group->mRenderVoices = grown;
      group->mRenderVoiceCapacity = capacity;
    }
    group->mRenderVoices[group->mRenderVoiceCount++] = i;
    Activate(group);
  }
}

void SKMixer::PrepareVoice(int index, SKSystem::ChannelState& state, uint64_t clock, unsigned int frames) {
  Voice& voice = mVoices[index];
  // A channel that is not playing loses its voice and its decoder slot.
  if (state.phase != SKSystem::ChannelState::PLAYING) {
    voice.live = false;
    DropDecoder(voice);
    return;
  }
  // A new serial means the channel was started again. The voice restarts from scratch at the
  // channel's position and records the stream's generation.
  if (!voice.live || voice.serial != state.serial) {
    DropDecoder(voice);
    voice = Voice();
    voice.live = true;
    voice.serial = state.serial;
    voice.dsp = state.dsp;
    voice.sound = state.sound;
    if (state.sound) {
      voice.stream = state.sound->StreamOf();
      if (voice.stream) voice.streamGeneration = voice.stream->Generation();
      voice.next = state.position;
    }
  }
  voice.group = state.group;
  if (SKSound* sound = voice.sound) {
    voice.data = sound->mData;
    voice.floatData = sound->mStorage == SKSound::STORAGE_FLOAT;
    // Channels are clamped to 1..8 whatever the source reports.
    voice.channels = voice.stream ? voice.stream->Channels() : sound->mChannels;
    if (voice.channels < 1) voice.channels = 1;
    if (voice.channels > 8) voice.channels = 8;
    // Streams have no frame count here, and a count of 0 also makes loopEnd 0 below.
    voice.frames = voice.stream ? 0 : sound->mFrames;
    AttachDecoder(voice, *sound);
  }
  // Only samples seek here; a stream seeks itself and shows it through IsSeeking and its
  // generation. The pending flag is cleared either way.
  if (state.seekPending && !voice.stream) {
    voice.next = state.seekFrame;
    voice.direction = 1;
    voice.loopsDone = 0;
    voice.sourceEnded = false;
    voice.carryValid = false;
    voice.frac = 0.0;
    voice.lastReported = 0xFFFFFFFFu;
  }
  state.seekPending = false;
  voice.loopMode = state.mode & SK_LOOP_MASK;
  voice.loopCount = state.loopCount;
  // Loop end is clamped to the last frame, so 100 frames with loopEnd 500 gives 99.
  uint32_t last = voice.frames ? voice.frames - 1 : 0;
  voice.loopEnd = state.loopEnd < last ? state.loopEnd : last;
  voice.loopStart = state.loopStart;

  float pitch = 1.0f;
  bool paused = state.paused;
  bool connected = state.connected;
  float groupDirect = 0.0f;
  float groupReverb = 0.0f;
  float groupVolume = 1.0f;
  // Walks the ancestors: pitch and volume multiply, and occlusions combine as 1 - (1 - a)(1 - b),
  // so 0.5 and 0.5 give 0.75. Only a disconnected group below the root disconnects the channel.
  for (SKChannelGroup* g = state.group; g; g = g->mParent) {
    pitch *= g->mPitch;
    paused = paused || g->mPaused;
    groupDirect = 1.0f - (1.0f - groupDirect) * (1.0f - Clamp01(g->mOcclusionDirect));
    groupReverb = 1.0f - (1.0f - groupReverb) * (1.0f - Clamp01(g->mOcclusionReverb));
    groupVolume *= g->mMute ? 0.0f : g->mVolume;
    if (g->mParent && !g->mConnected) connected = false;
  }
  const float rate = static_cast<float>(mSystem->mRate);
  voice.paused = paused;
  if (voice.dsp) {
    std::memcpy(voice.dsp->mRenderParameters, voice.dsp->mParameters, sizeof(voice.dsp->mParameters));
    voice.step = 1.0;
    // An oscillator renders one channel at unit step. Its frequency and pitch go into the
    // oscillator factor, relative to its default frequency.
    voice.oscillatorFactor = voice.dsp->mDefaultFrequency > 0.0f
                                 ? state.frequency * pitch / voice.dsp->mDefaultFrequency
                                 : 1.0f;
    voice.channels = 1;
  } else {
    // A 22050 Hz channel on a 44100 Hz output with pitch 1 gives step 0.5. Negative steps become 0
    // and large ones become kMaxStep.
    double step = static_cast<double>(state.frequency) * pitch / rate;
    voice.step = step < 0.0 ? 0.0 : (step > kMaxStep ? kMaxStep : step);
  }

  voice.startOffset = 0;
  // A start inside the block delays the voice by that many frames: a startClock 100 frames ahead
  // in a 512-frame block gives offset 100. A start beyond the block gives 512, and RenderVoice
  // skips the voice.
  if (state.startClock > clock) {
    uint64_t wait = state.startClock - clock;
    voice.startOffset = wait >= frames ? frames : static_cast<unsigned int>(wait);
  }
  voice.endOffset = frames;
  voice.endsByDelay = false;
  // An endClock of 0 means no scheduled end. One already reached empties the range, and the voice
  // ends in RenderVoice.
  if (state.endClock) {
    if (state.endClock <= clock) {
      voice.endOffset = 0;
      voice.endsByDelay = true;
    } else if (state.endClock < clock + frames) {
      voice.endOffset = static_cast<unsigned int>(state.endClock - clock);
      voice.endsByDelay = true;
    }
  }

  bool use3D = (state.mode & SK_3D) != 0;
  float pan = state.pan;
  float gain = state.mute ? 0.0f : state.volume;
  float direct = 1.0f - (1.0f - Clamp01(state.occlusionDirect)) * (1.0f - groupDirect);
  float reverb = 1.0f - (1.0f - Clamp01(state.occlusionReverb)) * (1.0f - groupReverb);
  voice.occlusionCutoff = 0.0f;
  // Previous levels and gains are saved before recomputing, so the renderer can ramp from them.
  voice.previousDry = voice.dry;
  voice.dry = MillibelLevel(state.reverb[0].Direct);
  if (use3D) {
    float pan3D = 0.0f;
    float distance = 0.0f;
    gain *= Attenuation(state, &pan3D, &distance);
    // Direct occlusion lowers only the dry level, and only in 3D.
    voice.dry *= 1.0f - direct;
    float level = Clamp01(state.panLevel);
    // panLevel blends the two pans: 0 keeps the 2D pan and 1 uses the positional one.
    pan = level * pan3D + (1.0f - level) * pan;
    // The cutoff falls as occlusion rises: direct 1 gives 200 Hz, and 0.5 gives 2000 Hz.
    if ((mSystem->mInitFlags & SK_INIT_OCCLUSION_LOWPASS) && direct > 0.0f)
      voice.occlusionCutoff = 200.0f * std::pow(100.0f, 1.0f - direct);
  }
  // Reverb occlusion counts only in 3D. Disconnected and oscillator voices get group volume 0, so
  // they have no wet level.
  PrepareSends(voice, state, use3D ? reverb : 0.0f, connected && !voice.dsp ? groupVolume : 0.0f);
  voice.audible = connected && gain > 0.0f && (voice.dry > 0.0f || voice.sends);
  voice.audibility = gain * voice.dry * groupVolume;
  std::memcpy(voice.previousGains, voice.gains, sizeof(voice.gains));
  ComputeGains(voice, state, gain, pan, use3D);
}

// sends stays true while a wet level fades to 0, so the ramp down still renders.
void SKMixer::PrepareSends(Voice& voice, const SKSystem::ChannelState& state, float occlusion, float groupVolume) {
  voice.sends = false;
  for (int i = 0; i < SKSystem::kReverbInstances; ++i) {
    voice.previousWet[i] = voice.wet[i];
    voice.wet[i] = mSendWanted[i] ? MillibelLevel(state.reverb[i].Room) * (1.0f - occlusion) * groupVolume : 0.0f;
    voice.sends = voice.sends || voice.wet[i] > 0.0f || voice.previousWet[i] > 0.0f;
  }
}

// Room reverbs are weighted by listener distance and share send 0 with the ambient reverb, which
// takes the weight they leave: weights 0.3 and 0.4 leave 0.3, and a total of 1 or more leaves
// none. Send 0 is wanted when its global tank, a weighted open room or a weighted open ambient
// needs it.
void SKMixer::PrepareReverbs(float rate) {
  bool roomOpen = false;
  float weights = 0.0f;
  mRoomReverbs.clear();
  for (SKReverb3D* reverb = mSystem->mReverbs; reverb; reverb = reverb->mNextInSystem) {
    if (!reverb->mActive) continue;
    reverb->mTank.Configure(reverb->mProperties, rate);
    const float weight = RoomWeight(*reverb);
    mRoomReverbs.push_back({reverb, weight});
    weights += weight;
    roomOpen = roomOpen || (weight > 0.0f && reverb->mTank.Open());
  }
  mAmbientWeight = weights < 1.0f ? 1.0f - weights : 0.0f;
  mAmbientReverb.Configure(mSystem->mAmbientReverb, rate);
  for (int i = 0; i < SKSystem::kReverbInstances; ++i) {
    mSendWanted[i] = mSystem->mReverbSet[i];
    if (mSendWanted[i]) mGlobalReverbs[i].Configure(mSystem->mReverb[i], rate);
    mSendWanted[i] = mSendWanted[i] && mGlobalReverbs[i].Open();
  }
  mSendWanted[0] = mSendWanted[0] || roomOpen || (mAmbientWeight > 0.0f && mAmbientReverb.Open());
}

float SKMixer::RoomWeight(const SKReverb3D& reverb) const {
  const float distance = Length(Minus(reverb.mPosition, mSystem->mListeners[0].position));
  // The weight falls linearly from 1 at min distance to 0 at max, measured from listener 0: min
  // 10, max 30 and distance 20 give 0.5.
  if (distance <= reverb.mMinDistance) return 1.0f;
  if (distance >= reverb.mMaxDistance) return 0.0f;
  return (reverb.mMaxDistance - distance) / (reverb.mMaxDistance - reverb.mMinDistance);
}

void SKMixer::RenderReverbs(float* out, unsigned int frames) {
  for (int i = 0; i < SKSystem::kReverbInstances; ++i) {
    SKReverbTank& tank = mGlobalReverbs[i];
    // A busy tank keeps processing at input level 0 once its send is no longer wanted, letting its
    // tail decay.
    if (tank.Busy()) tank.Process(mSends[i].data(), mSendWanted[i] ? 1.0f : 0.0f, out, frames);
  }
  const float* room = mSends[0].data();
  const float open = mSendWanted[0] ? 1.0f : 0.0f;
  if (mAmbientReverb.Busy()) mAmbientReverb.Process(room, open * mAmbientWeight, out, frames);
  for (const RoomReverb& r : mRoomReverbs) {
    if (r.reverb->mTank.Busy()) r.reverb->mTank.Process(room, open * r.weight, out, frames);
  }
}

float SKMixer::Attenuation(const SKSystem::ChannelState& state, float* pan, float* distanceOut) const {
  const bool headRelative = (state.mode & SK_3D_HEADRELATIVE) != 0;
  const SKSystem::Listener* nearest = &mSystem->mListeners[0];
  // Head-relative positions are taken as already relative, with a fixed right axis. Otherwise the
  // nearest listener's position and axes are used.
  SKVector relative = headRelative ? state.position3D : Minus(state.position3D, nearest->position);
  float distance = Length(relative);
  for (int i = 1; i < mSystem->mNumListeners && !headRelative; ++i) {
    SKVector candidate = Minus(state.position3D, mSystem->mListeners[i].position);
    float d = Length(candidate);
    if (d < distance) {
      distance = d;
      relative = candidate;
      nearest = &mSystem->mListeners[i];
    }
  }
  *distanceOut = distance;

  *pan = 0.0f;
  if (distance > 0.0f) {
    SKVector right{1.0f, 0.0f, 0.0f};
    if (!headRelative) {
      const bool rightHanded = (mSystem->mInitFlags & SK_INIT_3D_RIGHTHANDED) != 0;
      // The listener's right axis comes from forward and up, crossed in the order the handedness
      // flag picks.
      right = rightHanded ? Cross(nearest->forward, nearest->up) : Cross(nearest->up, nearest->forward);
      float length = Length(right);
      if (length > 0.0f) right = {right.x / length, right.y / length, right.z / length};
    }
    // Pan is the cosine between the source direction and the right axis: straight right gives 1,
    // straight ahead gives 0.
    float p = Dot(relative, right) / distance;
    *pan = p < -1.0f ? -1.0f : (p > 1.0f ? 1.0f : p);
  }

  // A negative min becomes 0, and max never falls below min. d is held at max, so levels stop
  // falling beyond it.
  const float minimum = state.minDistance > 0.0f ? state.minDistance : 0.0f;
  const float maximum = state.maxDistance > minimum ? state.maxDistance : minimum;
  float d = distance < maximum ? distance : maximum;
  float attenuation = 1.0f;
  switch (state.mode & SK_3D_ROLLOFF_MASK) {
    case SK_3D_LINEARROLLOFF:
    case SK_3D_LINEARSQUAREROLLOFF:
      // With min 1, max 11 and distance 6, linear rolloff gives 0.5, and linear-square gives 0.25.
      if (distance <= minimum)
        attenuation = 1.0f;
      else if (maximum <= minimum)
        attenuation = 0.0f;
      else
        attenuation = (maximum - d) / (maximum - minimum);
      if ((state.mode & SK_3D_ROLLOFF_MASK) == SK_3D_LINEARSQUAREROLLOFF) attenuation *= attenuation;
      break;
    case SK_3D_CUSTOMROLLOFF:
      attenuation = CustomRolloff(state.rolloffPoints, state.rolloffCount, distance);
      break;
    default:
      // Inverse rolloff with min 1, scale 1 and distance 4 gives 1 / (1 + 3) = 0.25. A zero min
      // leaves the level at 1.
      if (d > minimum && minimum > 0.0f) attenuation = minimum / (minimum + mSystem->mRolloffScale * (d - minimum));
      break;
  }

  if ((state.coneInside < 360.0f || state.coneOutside < 360.0f) && distance > 0.0f) {
    float length = Length(state.coneOrientation);
    // This is the cosine between the cone axis and the direction to the listener; a zero axis
    // counts as facing the listener.
    float cosine = length > 0.0f ? -Dot(relative, state.coneOrientation) / (distance * length) : 1.0f;
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    // The angle is doubled to compare with full cone widths. Inside 90, outside 180 and angle 135
    // give t = 0.5, halfway to the outside volume.
    float angle = 2.0f * std::acos(cosine) * 57.2957795f;
    float cone = 1.0f;
    if (angle > state.coneInside) {
      if (angle >= state.coneOutside || state.coneOutside <= state.coneInside) {
        cone = state.coneOutsideVolume;
      } else {
        float t = (angle - state.coneInside) / (state.coneOutside - state.coneInside);
        cone = 1.0f + t * (state.coneOutsideVolume - 1.0f);
      }
    }
    attenuation *= cone;
  }
  return Clamp01(attenuation);
}

void SKMixer::ComputeGains(Voice& voice, const SKSystem::ChannelState& state, float gain, float pan, bool use3D) {
  const int channels = voice.channels;
  pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
  for (int c = 0; c < channels; ++c) {
    float left = 0.0f;
    float right = 0.0f;
    // A speaker mix replaces panning in 2D only. A mono source takes the stereo fold summed over
    // all speakers; other sources use each channel's own speaker.
    if (state.speakerMixSet && !use3D) {
      if (channels == 1) {
        for (int s = 0; s < SK_SPEAKER_MAX; ++s) {
          left += state.speakerMix[s] * kFold[s][0];
          right += state.speakerMix[s] * kFold[s][1];
        }
      } else {
        int s = SpeakerOf(channels, c);
        left = state.speakerMix[s] * kFold[s][0];
        right = state.speakerMix[s] * kFold[s][1];
      }
    } else if (channels == 1) {
      // This is constant-power pan: pan 0 gives both sides cos(pi/4) = 0.707, and the ends give
      // exact zeros.
      float angle = (pan + 1.0f) * 0.5f * kHalfPi;
      left = pan >= 1.0f ? 0.0f : std::cos(angle);
      right = pan <= -1.0f ? 0.0f : std::sin(angle);
    } else {
      int s = SpeakerOf(channels, c);
      // Multichannel pan is a balance: pan 0.5 halves the left side and leaves the right
      // unchanged.
      left = kFold[s][0] * (pan > 0.0f ? 1.0f - pan : 1.0f);
      right = kFold[s][1] * (pan < 0.0f ? 1.0f + pan : 1.0f);
    }
    // Input mix covers the first 16 channels; later channels take 1.
    float input = c < 16 ? state.inputMix[c] : 1.0f;
    voice.gains[c][0] = left * gain * input;
    voice.gains[c][1] = right * gain * input;
  }
}

void SKMixer::Render(float* out, unsigned int frames) {
  // Sends that are not wanted are sized but not cleared; their tanks then read them at input level
  // 0.
  std::memset(out, 0, sizeof(float) * 2 * frames);
  for (int i = 0; i < SKSystem::kReverbInstances; ++i) {
    float* send = Scratch(mSends[i], 2 * static_cast<size_t>(frames));
    if (mSendWanted[i]) std::memset(send, 0, sizeof(float) * 2 * frames);
  }
  RenderGroup(mSystem->mMaster, out, frames, 0, false);
  RenderReverbs(out, frames);
}

void SKMixer::RenderGroup(SKChannelGroup* group, float* out, unsigned int frames, int depth, bool silent) {
  // A paused or inactive group skips its whole subtree, voices included, so none of them advance.
  if (group->mRenderPaused || !group->mRenderActive) return;
  const float gain = group->mRenderGain;
  const bool groupSilent = silent || gain <= 0.0f;
  // One buffer per depth keeps a child's mix from overwriting its parent's.
  if (mGroupBuffers.size() <= static_cast<size_t>(depth)) mGroupBuffers.resize(depth + 1);
  float* buffer = Scratch(mGroupBuffers[depth], 2 * static_cast<size_t>(frames));
  std::memset(buffer, 0, sizeof(float) * 2 * frames);
  for (int i = 0; i < group->mRenderVoiceCount; ++i)
    RenderVoice(mVoices[group->mRenderVoices[i]], buffer, frames, groupSilent);
  for (int i = 0; i < group->mNumChildren; ++i) {
    SKChannelGroup* child = group->mChildren[i];
    RenderGroup(child, buffer, frames, depth + 1, groupSilent || !child->mConnected);
  }
  // Silent groups still render their voices, which advance with nothing mixed. Units are not run.
  // Setting the previous gain to 0 makes an unmute ramp up from silence.
  if (groupSilent) {
    group->mPreviousGain = 0.0f;
    group->mGainValid = true;
    return;
  }
  for (int i = 0; i < group->mNumUnits; ++i) {
    SKDSP* unit = group->mUnits[i];
    if (unit->mRenderEnabled) unit->Process(buffer, frames);
  }
  const float previous = group->mGainValid ? group->mPreviousGain : gain;
  // Gain changes ramp over at most kRampFrames. While mGainValid is unset, the group starts at its
  // target gain.
  const unsigned int ramp = previous != gain ? (frames < kRampFrames ? frames : kRampFrames) : 0;
  for (unsigned int i = 0; i < frames; ++i) {
    float g = i < ramp ? previous + (gain - previous) * static_cast<float>(i + 1) / static_cast<float>(ramp) : gain;
    out[2 * i] += buffer[2 * i] * g;
    out[2 * i + 1] += buffer[2 * i + 1] * g;
  }
  group->mPreviousGain = gain;
  group->mGainValid = true;
}

void SKMixer::RenderOscillator(Voice& voice, float* out, unsigned int frames, bool silent) {
  unsigned int count = voice.endOffset > voice.startOffset ? voice.endOffset - voice.startOffset : 0;
  // Two extra frames are allocated because MixSpan reads the frame after each position.
  float* mono = Scratch(mSource, count + 2);
  voice.dsp->Generate(mono, count, voice.oscillatorFactor, static_cast<float>(mSystem->mRate));
  if (!silent && voice.audible) {
    const bool changed = std::memcmp(voice.gains, voice.previousGains, sizeof(voice.gains)) != 0;
    // The gains ramp only after the voice's first block, and only when the gains or the dry level
    // changed.
    const unsigned int ramp = voice.gainsValid && changed ? (count < kRampFrames ? count : kRampFrames) : 0;
    SpanLevels levels;
    levels.dry = voice.dry;
    levels.previousDry = voice.gainsValid ? voice.previousDry : voice.dry;
    MixSpan<1, false>(mono, out + 2 * voice.startOffset, 0.0, 1.0, count, voice.gains, voice.previousGains,
                      ramp || levels.dry != levels.previousDry ? (count < kRampFrames ? count : kRampFrames) : 0, true,
                      1, levels);
  }
  voice.gainsValid = true;
  if (voice.endsByDelay && voice.endOffset < frames) voice.ended = true;
}

void SKMixer::RenderVoice(Voice& voice, float* out, unsigned int frames, bool silent) {
  // Ended, paused and not-yet-started voices render nothing and do not advance.
  if (!voice.live || voice.paused || voice.ended || voice.startOffset >= frames) return;
  voice.rendered = true;
  const unsigned int count = voice.endOffset > voice.startOffset ? voice.endOffset - voice.startOffset : 0;
  if (!count) {
    if (voice.endsByDelay) voice.ended = true;
    return;
  }
  if (voice.dsp) {
    RenderOscillator(voice, out, frames, silent);
    return;
  }
  if (!voice.sound) return;
  const int channels = voice.channels;
  if (voice.stream) {
    uint32_t generation = voice.stream->Generation();
    // A new stream generation drops the carried state, so nothing interpolates across the jump.
    if (generation != voice.streamGeneration) {
      voice.streamGeneration = generation;
      voice.carryValid = false;
      voice.sourceEnded = false;
      voice.frac = 0.0;
      voice.lastReported = 0xFFFFFFFFu;
    }
    if (voice.stream->IsSeeking()) return;
  }
  // Counts the source frames this block moves past: frac 0.5 and 256 frames at step 0.5 give 128.
  const uint32_t consume = static_cast<uint32_t>(voice.frac + count * voice.step);
  if (voice.stream) {
    // The voice needs the carry frame if it isn't held, the frames to consume and one lookahead.
    // An ended producer lets a short read through.
    const uint32_t needed = (voice.carryValid ? 0u : 1u) + consume + 1u;
    if (voice.stream->Available() < needed && !voice.stream->ProducerEnded()) {
      voice.starving = true;
      return;
    }
  }
  // A compressed sample waits for a free decoder of its pool.
  if (voice.compressed.bytes && !voice.slot) return;
  voice.starving = false;
  // The carry is the last frame of the previous block. It becomes source frame 0, so interpolation
  // runs across the block edge.
  if (!voice.carryValid) {
    if (Fetch(voice, voice.carry, 1) == 0) {
      voice.ended = true;
      return;
    }
    voice.carryValid = true;
  }

  // The layout is the carry, then the consumed frames, then the lookahead, plus slack; the zero
  // fill below covers everything up to consume + 3 frames.
  float* source = Scratch(mSource, (static_cast<size_t>(consume) + 3) * channels);
  std::memcpy(source, voice.carry, sizeof(float) * channels);
  const uint32_t got = Fetch(voice, source + channels, consume);
  float* lookahead = source + (static_cast<size_t>(got) + 1) * channels;
  std::memset(lookahead, 0, sizeof(float) * channels * (consume - got + 2));
  // The real next frame is peeked only after a complete fetch; otherwise the lookahead stays zero.
  if (got == consume) {
    if (voice.stream) {
      voice.stream->Peek(lookahead);
    } else {
      PeekSample(voice, lookahead);
    }
  }

  unsigned int produced = count;
  if (got < consume && voice.step > 0.0) {
    // A short fetch limits output to the frames whose positions stay within got + 1 source frames:
    // got 10, frac 0 and step 0.5 give 22.
    double limit = std::ceil((got + 1 - voice.frac) / voice.step);
    produced = limit <= 0.0 ? 0u : (limit < count ? static_cast<unsigned int>(limit) : count);
  }
  if (!silent && voice.audible && produced) {
    float* destination = out + 2 * voice.startOffset;
    SpanLevels levels;
    levels.dry = voice.dry;
    levels.previousDry = voice.previousDry;
    // A value of -1 means no send, and an index means one send, mixed in the same pass. A value of
    // -2 means filtered or several sends: one unit-level mix is then scaled into dry and each
    // send.
    const int send = voice.occlusionCutoff > 0.0f ? -2 : OnlySend(voice);
    if (send == -1) {
      MixResampled(voice, source, destination, produced, levels);
    } else if (send >= 0) {
      levels.send = mSends[send].data() + 2 * voice.startOffset;
      levels.wet = voice.wet[send];
      levels.previousWet = voice.previousWet[send];
      MixResampled(voice, source, destination, produced, levels);
    } else {
      // Filtered, or several sends: one mix at unit level, then each way.
      float* mix = Scratch(mVoiceMix, 2 * static_cast<size_t>(produced));
      std::memset(mix, 0, sizeof(float) * 2 * produced);
      MixResampled(voice, source, mix, produced, SpanLevels());
      AddDry(voice, mix, destination, produced);
      for (int i = 0; i < SKSystem::kReverbInstances; ++i) {
        if (voice.wet[i] > 0.0f || voice.previousWet[i] > 0.0f)
          AddScaled(mix, mSends[i].data() + 2 * voice.startOffset, produced, voice.wet[i], voice.previousWet[i],
                    voice.gainsValid);
      }
    }
  }
  voice.gainsValid = true;
  // Keeps the fractional remainder: 128.5 - 128 leaves 0.5 for the next block.
  voice.frac = voice.frac + count * voice.step - consume;
  if (got) std::memcpy(voice.carry, source + static_cast<size_t>(got) * channels, sizeof(float) * channels);
  // A short fetch ends the voice, and so does a delayed end inside this block.
  if (got < consume || (voice.endsByDelay && voice.endOffset < frames)) voice.ended = true;
}

void SKMixer::MixResampled(Voice& voice, const float* source, float* out, unsigned int count,
                           const SpanLevels& levels) {
  // Ramps when the gains, the dry level or the wet level changed, except on the voice's first
  // block.
  const bool changed = std::memcmp(voice.gains, voice.previousGains, sizeof(voice.gains)) != 0 ||
                       levels.dry != levels.previousDry || levels.wet != levels.previousWet;
  const unsigned int ramp = voice.gainsValid && changed ? (count < kRampFrames ? count : kRampFrames) : 0;
  const bool nearest = mSystem->mResampler == 0;
  const int channels = voice.channels;
  const bool send = levels.send != nullptr;
  if (channels == 1 && send)
    MixSpan<1, true>(source, out, voice.frac, voice.step, count, voice.gains, voice.previousGains, ramp, nearest, 1,
                     levels);
  else if (channels == 1)
    MixSpan<1, false>(source, out, voice.frac, voice.step, count, voice.gains, voice.previousGains, ramp, nearest, 1,
                      levels);
  else if (channels == 2 && send)
    MixSpan<2, true>(source, out, voice.frac, voice.step, count, voice.gains, voice.previousGains, ramp, nearest, 2,
                     levels);
  else if (channels == 2)
    MixSpan<2, false>(source, out, voice.frac, voice.step, count, voice.gains, voice.previousGains, ramp, nearest, 2,
                      levels);
  else if (send)
    MixSpan<0, true>(source, out, voice.frac, voice.step, count, voice.gains, voice.previousGains, ramp, nearest,
                     channels, levels);
  else
    MixSpan<0, false>(source, out, voice.frac, voice.step, count, voice.gains, voice.previousGains, ramp, nearest,
                      channels, levels);
}

// Returns -1 for no active send, the send's index for exactly one, and -2 for more than one.
int SKMixer::OnlySend(const Voice& voice) {
  int send = -1;
  for (int i = 0; i < SKSystem::kReverbInstances; ++i) {
    if (voice.wet[i] <= 0.0f && voice.previousWet[i] <= 0.0f) continue;
    if (send >= 0) return -2;
    send = i;
  }
  return send;
}

void SKMixer::AddScaled(const float* mix, float* out, unsigned int count, float level, float previous, bool ramp) {
  // Ramps only when asked to and when the level changed, over at most kRampFrames.
  const unsigned int steps = ramp && previous != level ? (count < kRampFrames ? count : kRampFrames) : 0;
  unsigned int i = 0;
  for (; i < steps; ++i) {
    const float g = previous + (level - previous) * static_cast<float>(i + 1) / static_cast<float>(steps);
    out[2 * i] += mix[2 * i] * g;
    out[2 * i + 1] += mix[2 * i + 1] * g;
  }
  for (; i < count; ++i) {
    out[2 * i] += mix[2 * i] * level;
    out[2 * i + 1] += mix[2 * i + 1] * level;
  }
}

void SKMixer::AddDry(Voice& voice, const float* mix, float* out, unsigned int count) {
  if (voice.occlusionCutoff <= 0.0f) {
    AddScaled(mix, out, count, voice.dry, voice.previousDry, voice.gainsValid);
    return;
  }
  // The one-pole lowpass coefficient is 1 - exp(-2 pi fc / rate), so 2000 Hz at 48000 Hz gives
  // about 0.23. This path applies the dry level without a ramp, and filterState carries over
  // between blocks.
  const float a = 1.0f - std::exp(-6.2831853f * voice.occlusionCutoff / static_cast<float>(mSystem->mRate));
  for (unsigned int i = 0; i < count; ++i) {
    for (int c = 0; c < 2; ++c) {
      voice.filterState[c] += a * (mix[2 * i + c] * voice.dry - voice.filterState[c]);
      out[2 * i + c] += voice.filterState[c];
    }
  }
}

uint32_t SKMixer::Fetch(Voice& voice, float* out, uint32_t count) {
  if (!count) return 0;
  if (voice.stream) {
    bool ended = false;
    uint32_t got = voice.stream->Read(out, count, &ended);
    // Only a short read from an ended stream ends the source.
    if (ended && got < count) voice.sourceEnded = true;
    return got;
  }
  return FetchSample(voice, out, count);
}

void SKMixer::CopyCompressed(Voice& voice, int64_t first, uint32_t count, int direction, float* out) const {
  const int channels = voice.channels;
  // Keeps the decoded block pointer and decodes again only when a frame falls in another block.
  // Frames past the block's decoded count, or in a null block, read as 0.
  const int64_t blockFrames = voice.pool->BlockFrames();
  int64_t held = -1;
  uint32_t heldFrames = 0;
  const int16_t* pcm = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t frame = direction > 0 ? first + i : first - i;
    const int64_t block = frame / blockFrames;
    if (block != held) {
      pcm = voice.pool->Block(voice.slot, voice.compressed, block, &heldFrames);
      held = block;
    }
    const uint32_t within = static_cast<uint32_t>(frame - block * blockFrames);
    for (int c = 0; c < channels; ++c)
      out[i * channels + c] = pcm && within < heldFrames ? pcm[within * channels + c] * (1.0f / 32768.0f) : 0.0f;
  }
}

void SKMixer::CopyFrames(Voice& voice, int64_t first, uint32_t count, int direction, float* out) const {
  if (voice.slot) {
    CopyCompressed(voice, first, count, direction, out);
    return;
  }
  const int channels = voice.channels;
  // Forward runs copy or convert in one pass; reverse runs go frame by frame, downward from first.
  if (direction > 0) {
    const size_t samples = static_cast<size_t>(count) * channels;
    const size_t at = static_cast<size_t>(first) * channels;
    if (voice.floatData) {
      std::memcpy(out, static_cast<const float*>(voice.data) + at, sizeof(float) * samples);
    } else {
      const int16_t* data = static_cast<const int16_t*>(voice.data) + at;
      for (size_t i = 0; i < samples; ++i) out[i] = data[i] * (1.0f / 32768.0f);
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    size_t frame = static_cast<size_t>(first - static_cast<int64_t>(i));
    for (int c = 0; c < channels; ++c) {
      out[i * channels + c] = voice.floatData
                                  ? static_cast<const float*>(voice.data)[frame * channels + c]
                                  : static_cast<const int16_t*>(voice.data)[frame * channels + c] * (1.0f / 32768.0f);
    }
  }
}

uint32_t SKMixer::FetchSample(Voice& voice, float* out, uint32_t count) {
  uint32_t got = 0;
  while (got < count && !voice.sourceEnded) {
    if (!voice.data || !voice.frames) {
      voice.sourceEnded = true;
      break;
    }
    // Looping needs a loop mode, a valid range and passes left; a negative loopCount loops without
    // end.
    const bool loopable = (voice.loopMode & (SK_LOOP_NORMAL | SK_LOOP_BIDI)) && voice.loopStart <= voice.loopEnd &&
                          (voice.loopCount < 0 || voice.loopsDone < voice.loopCount);
    if (voice.direction > 0) {
      // Reaching loopEnd + 1 inside the loop counts one pass. Bidi turns back at loopEnd - 1 so
      // the end frame plays once, and normal mode jumps to loopStart. A bidi loop over 10..20
      // plays 10..20, then 19..10, then 11..20.
      if (loopable && voice.inLoop && voice.next == static_cast<int64_t>(voice.loopEnd) + 1) {
        ++voice.loopsDone;
        if ((voice.loopMode & SK_LOOP_BIDI) && voice.loopEnd > voice.loopStart) {
          voice.direction = -1;
          voice.next = static_cast<int64_t>(voice.loopEnd) - 1;
        } else {
          voice.next = voice.loopStart;
        }
        continue;
      }
      // Before the loop end, play stops at loopEnd. Once passes run out, or when already past
      // loopEnd, the limit is the whole sample.
      const bool looping = loopable && voice.next <= static_cast<int64_t>(voice.loopEnd);
      voice.inLoop = looping;
      const int64_t limit = looping ? static_cast<int64_t>(voice.loopEnd) + 1 : static_cast<int64_t>(voice.frames);
      if (voice.next >= limit) {
        voice.sourceEnded = true;
        break;
      }
      uint32_t run = static_cast<uint32_t>(limit - voice.next);
      if (run > count - got) run = count - got;
      CopyFrames(voice, voice.next, run, 1, out + static_cast<size_t>(got) * voice.channels);
      // position records the last frame copied, which Publish reports.
      voice.position = static_cast<uint32_t>(voice.next + run - 1);
      voice.next += run;
      got += run;
    } else {
      // Below loopStart the direction turns forward at loopStart + 1, so the start frame is not
      // repeated. Backward passes do not count toward loopCount.
      if (voice.next < static_cast<int64_t>(voice.loopStart)) {
        voice.direction = 1;
        voice.next = voice.loopStart + 1 <= voice.loopEnd ? voice.loopStart + 1 : voice.loopStart;
        continue;
      }
      uint32_t run = static_cast<uint32_t>(voice.next - voice.loopStart + 1);
      if (run > count - got) run = count - got;
      CopyFrames(voice, voice.next, run, -1, out + static_cast<size_t>(got) * voice.channels);
      voice.position = static_cast<uint32_t>(voice.next - run + 1);
      voice.next -= run;
      got += run;
    }
  }
  return got;
}

bool SKMixer::PeekSample(Voice& voice, float* out) {
  const int64_t next = voice.next;
  const int direction = voice.direction;
  const int loopsDone = voice.loopsDone;
  const bool inLoop = voice.inLoop;
  const bool ended = voice.sourceEnded;
  const uint32_t position = voice.position;
  // Fetches one frame and restores every cursor field, so the lookahead does not consume it.
  bool got = FetchSample(voice, out, 1) == 1;
  voice.next = next;
  voice.direction = direction;
  voice.loopsDone = loopsDone;
  voice.inLoop = inLoop;
  voice.sourceEnded = ended;
  voice.position = position;
  return got;
}

void SKMixer::Publish(unsigned int) {
  for (int i = 0; i < mSystem->mNumChannels; ++i) {
    Voice& voice = mVoices[i];
    if (!voice.live) continue;
    SKSystem::ChannelState& state = mSystem->mChannels[i];
    // Skips channels stopped or restarted since Snapshot, so stale results never reach a new play.
    if (state.phase != SKSystem::ChannelState::PLAYING || state.serial != voice.serial) continue;
    state.audibility = voice.audibility;
    if (voice.stream) voice.stream->SetStarving(voice.starving);
    if (!voice.rendered) continue;
    voice.rendered = false;
    state.started = true;
    uint32_t position = voice.position;
    if (voice.stream) {
      uint64_t read = voice.stream->ReadCount();
      // Streams report the position of the last frame read.
      position = voice.stream->PositionAt(read ? read - 1 : 0);
    }
    // A pending seek keeps the position that was requested.
    if (!state.seekPending) state.position = position;
    SKSound* sound = state.sound;
    if (sound && sound->mNumSyncPoints && position != voice.lastReported) {
      const uint32_t last = voice.lastReported;
      for (int p = 0; p < sound->mNumSyncPoints; ++p) {
        uint32_t offset = sound->mSyncPoints[p]->offset;
        // A sync point fires when it was passed since the last report. The first report fires
        // every point at or before position, and a forward move fires (last, position]. A wrap
        // fires points above last or up to position, so last 900 and position 100 fire 950 and 50.
        bool crossed = last == 0xFFFFFFFFu ? offset <= position
                                            : (position >= last ? offset > last && offset <= position
                                                                : offset > last || offset <= position);
        if (crossed) mSystem->QueueCallback(i, state.serial, SK_CHANNEL_CALLBACKTYPE_SYNCPOINT, p);
      }
    }
    voice.lastReported = position;
    // An ended voice sets the channel to ENDED, frees its decoder and queues the end callback.
    // Publish skips it afterwards, so the callback is queued once.
    if (voice.ended) {
      state.phase = SKSystem::ChannelState::ENDED;
      voice.live = false;
      DropDecoder(voice);
      mSystem->QueueCallback(i, state.serial, SK_CHANNEL_CALLBACKTYPE_END, 0);
    }
  }
}
