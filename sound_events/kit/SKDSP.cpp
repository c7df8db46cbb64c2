/*
 * Implements the kit's DSP units. Static tables give each type's parameter names, ranges and
 * defaults. Parameter setters clamp values into those ranges and store them under the system lock.
 * Prepare turns the render copies of the parameters into filter coefficients or reverb settings.
 * Process then applies them in place to an interleaved stereo block. The oscillator is the only
 * type with a sound of its own: Process adds it to a mix, and Generate writes it as a mono source.
 */
#include "SKDSP.h"

#include "SKSystem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Each row gives a parameter's name, unit, minimum, maximum and default, and the rows are read by
// parameter index. For the oscillator, index 0 picks the wave shape that NextOscillatorSample
// switches on, and index 1 is its rate.
const SKDSPParameterInfo kOscillator[] = {
    {"Type", "", 0.0f, 5.0f, 0.0f},
    {"Rate", "Hz", 1.0f, 22000.0f, 220.0f},
};
const SKDSPParameterInfo kLowpass[] = {
    {"Cutoff freq", "Hz", 10.0f, 22000.0f, 5000.0f},
    {"Resonance", "", 1.0f, 10.0f, 1.0f},
};
// Resonance here runs 0 to 127 rather than taking a Q factor directly; Prepare maps it onto the
// filter's Q.
const SKDSPParameterInfo kItLowpass[] = {
    {"Cutoff freq", "Hz", 1.0f, 22000.0f, 5000.0f},
    {"Resonance", "", 0.0f, 127.0f, 1.0f},
};
const SKDSPParameterInfo kHighpass[] = {
    {"Cutoff freq", "Hz", 1.0f, 22000.0f, 5000.0f},
    {"Resonance", "", 1.0f, 10.0f, 1.0f},
};
const SKDSPParameterInfo kParamEq[] = {
    {"Center freq", "Hz", 20.0f, 22000.0f, 8000.0f},
    {"Octave range", "oct", 0.2f, 5.0f, 1.0f},
    {"Frequency gain", "", 0.05f, 3.0f, 1.0f},
};
// Indices 11 and 13 are the high and low reference frequencies.
const SKDSPParameterInfo kSfxReverb[] = {
    {"Dry Level", "mB", -10000.0f, 0.0f, 0.0f},
    {"Room", "mB", -10000.0f, 0.0f, -10000.0f},
    {"Room HF", "mB", -10000.0f, 0.0f, 0.0f},
    {"Room Rolloff", "", 0.0f, 10.0f, 0.0f},
    {"Decay Time", "s", 0.1f, 20.0f, 1.0f},
    {"Decay HF Ratio", "", 0.1f, 2.0f, 0.5f},
    {"Reflections", "mB", -10000.0f, 1000.0f, -10000.0f},
    {"Reflect Delay", "s", 0.0f, 0.3f, 0.02f},
    {"Reverb", "mB", -10000.0f, 2000.0f, 0.0f},
    {"Reverb Delay", "s", 0.0f, 0.1f, 0.04f},
    {"Diffusion", "%", 0.0f, 100.0f, 100.0f},
    {"HF Reference", "Hz", 20.0f, 20000.0f, 5000.0f},
    {"Density", "%", 0.0f, 100.0f, 100.0f},
    {"LF Reference", "Hz", 20.0f, 1000.0f, 250.0f},
    {"Room LF", "mB", -10000.0f, 0.0f, 0.0f},
};
const SKDSPParameterInfo kLowpassSimple[] = {
    {"Cutoff freq", "Hz", 10.0f, 22000.0f, 5000.0f},
};
const SKDSPParameterInfo kHighpassSimple[] = {
    {"Cutoff freq", "Hz", 10.0f, 22000.0f, 1000.0f},
};

// Returns the table and sets *count from the array's own length, so adding a row to a table needs
// no other change.
template <size_t N>
const SKDSPParameterInfo* Table(const SKDSPParameterInfo (&table)[N], int* count) {
  *count = static_cast<int>(N);
  return table;
}

// The reverb properties that the SFX reverb's parameters stand for.
SKReverbProperties SfxReverbProperties(const float* p) {
  // Level parameters in millibels are rounded to the nearest integer, since the reverb properties
  // hold them as ints; times, percentages and reference frequencies pass through as floats.
  auto millibels = [p](int index) { return static_cast<int>(std::lround(p[index])); };
  SKReverbProperties properties;
  properties.Room = millibels(SK_DSP_SFXREVERB_ROOM);
  properties.RoomHF = millibels(SK_DSP_SFXREVERB_ROOMHF);
  properties.RoomLF = millibels(SK_DSP_SFXREVERB_ROOMLF);
  properties.DecayTime = p[SK_DSP_SFXREVERB_DECAYTIME];
  properties.DecayHFRatio = p[SK_DSP_SFXREVERB_DECAYHFRATIO];
  properties.Reflections = millibels(SK_DSP_SFXREVERB_REFLECTIONSLEVEL);
  properties.ReflectionsDelay = p[SK_DSP_SFXREVERB_REFLECTIONSDELAY];
  properties.Reverb = millibels(SK_DSP_SFXREVERB_REVERBLEVEL);
  properties.ReverbDelay = p[SK_DSP_SFXREVERB_REVERBDELAY];
  properties.Diffusion = p[SK_DSP_SFXREVERB_DIFFUSION];
  properties.HFReference = p[SK_DSP_SFXREVERB_HFREFERENCE];
  properties.Density = p[SK_DSP_SFXREVERB_DENSITY];
  properties.LFReference = p[SK_DSP_SFXREVERB_LFREFERENCE];
  return properties;
}

}  // namespace

// Zeroes *count first, so an unknown type returns null with a count of 0. The mixer type returns a
// non-null table with a count of 0.
const SKDSPParameterInfo* SKDSPParameterTable(int type, int* count) {
  *count = 0;
  switch (type) {
    case SK_DSP_TYPE_MIXER:
      return kOscillator;  // no parameters (count 0)
    case SK_DSP_TYPE_OSCILLATOR:
      return Table(kOscillator, count);
    case SK_DSP_TYPE_LOWPASS:
      return Table(kLowpass, count);
    case SK_DSP_TYPE_ITLOWPASS:
      return Table(kItLowpass, count);
    case SK_DSP_TYPE_HIGHPASS:
      return Table(kHighpass, count);
    case SK_DSP_TYPE_PARAMEQ:
      return Table(kParamEq, count);
    case SK_DSP_TYPE_SFXREVERB:
      return Table(kSfxReverb, count);
    case SK_DSP_TYPE_LOWPASS_SIMPLE:
      return Table(kLowpassSimple, count);
    case SK_DSP_TYPE_HIGHPASS_SIMPLE:
      return Table(kHighpassSimple, count);
    default:
      return nullptr;
  }
}

SKDSP::SKDSP(SKSystem* system, int type) : mSystem(system), mType(type) {
  // Parameters start at their table defaults. The default frequency starts at the system's output
  // rate, which is the reference the oscillator's channel pitch is measured against.
  const SKDSPParameterInfo* table = SKDSPParameterTable(type, &mNumParameters);
  for (int i = 0; i < mNumParameters; ++i) mParameters[i] = table[i].defaultValue;
  mDefaultFrequency = static_cast<float>(system->mRate);
}

SKResult SKDSP::release() {
  mSystem->ReleaseDSP(this);
  return SK_OK;
}

SKResult SKDSP::getSystemObject(SKSystem** system) {
  return SKAnswer(system, mSystem);
}

SKResult SKDSP::getType(int* type) {
  return SKAnswer(type, mType);
}

SKResult SKDSP::getNumParameters(int* count) {
  return SKAnswer(count, mNumParameters);
}

SKResult SKDSP::setParameter(int index, float value) {
  // A NaN value is rejected rather than clamped, because both range comparisons would be false for
  // it and it would be stored as is.
  if (index < 0 || index >= mNumParameters || std::isnan(value)) return SK_ERR_INVALID_PARAM;
  int count = 0;
  const SKDSPParameterInfo& info = SKDSPParameterTable(mType, &count)[index];
  if (value < info.minimum) value = info.minimum;
  if (value > info.maximum) value = info.maximum;
  // The store happens under the system lock, so it is serialised with any other code that takes
  // that lock.
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  mParameters[index] = value;
  return SK_OK;
}

SKResult SKDSP::getParameter(int index, float* value, char* text, int textLength) {
  if (index < 0 || index >= mNumParameters) return SK_ERR_INVALID_PARAM;
  float current;
  {
    std::lock_guard<std::mutex> lock(mSystem->mLock);
    current = mParameters[index];
  }
  if (value) *value = current;
  // The text form is the value with two decimals, for example 5000 becomes "5000.00"; it is cut to
  // textLength including the terminator.
  if (text && textLength > 0) std::snprintf(text, static_cast<size_t>(textLength), "%.2f", current);
  return SK_OK;
}

SKResult SKDSP::getParameterInfo(int index, SKDSPParameterInfo* info) {
  if (!info || index < 0 || index >= mNumParameters) return SK_ERR_INVALID_PARAM;
  int count = 0;
  *info = SKDSPParameterTable(mType, &count)[index];
  return SK_OK;
}

SKResult SKDSP::setActive(bool active) {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  mActive = active;
  return SK_OK;
}

SKResult SKDSP::getActive(bool* active) {
  return SKAnswer(active, mActive);
}

SKResult SKDSP::setBypass(bool bypass) {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  mBypass = bypass;
  return SK_OK;
}

SKResult SKDSP::getBypass(bool* bypass) {
  return SKAnswer(bypass, mBypass);
}

SKResult SKDSP::setDefaults(float frequency, float volume, float pan, int priority) {
  mDefaultFrequency = frequency;
  mDefaultVolume = volume;
  mDefaultPan = pan;
  mDefaultPriority = priority;
  return SK_OK;
}

SKResult SKDSP::getDefaults(float* frequency, float* volume, float* pan, int* priority) {
  if (frequency) *frequency = mDefaultFrequency;
  if (volume) *volume = mDefaultVolume;
  if (pan) *pan = mDefaultPan;
  if (priority) *priority = mDefaultPriority;
  return SK_OK;
}

SKResult SKDSP::disconnectAll(bool inputs, bool outputs) {
  // Both locks are held for the whole change: the render lock first, then the system lock.
  std::lock_guard<std::mutex> render(mSystem->mRenderLock);
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  // A head unit does not sit in a chain; disconnecting it clears connection flags instead. Outputs
  // clears the group's own flag. Inputs clears the flag of each child group and of each system
  // channel whose group is this one.
  if (SKChannelGroup* group = mHeadOf) {
    if (outputs) group->mConnected = false;
    if (inputs) {
      for (int i = 0; i < group->mNumChildren; ++i) group->mChildren[i]->mConnected = false;
      for (int i = 0; i < mSystem->mNumChannels; ++i) {
        if (mSystem->mChannels[i].group == group) mSystem->mChannels[i].connected = false;
      }
    }
    return SK_OK;
  }
  // Any other unit is removed from its owner's chain when either flag is set; with both flags
  // false, or with no owner, nothing changes.
  if ((inputs || outputs) && mOwner) mOwner->RemoveUnit(this);
  return SK_OK;
}

SKResult SKDSP::remove() {
  return disconnectAll(true, true);
}

SKResult SKDSP::setUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult SKDSP::getUserData(void** data) {
  return SKAnswer(data, mUserData);
}

SKResult SKDSP::getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details) {
  SKMemoryTracker tracker;
  // Counts the unit object plus the reverb tank's memory under the DSP memory bit; Total then
  // filters the tally by the caller's bits.
  tracker.Add(SK_MEMBITS_DSP, sizeof(SKDSP) + mTank.MemoryUsed());
  if (used) *used = tracker.Total(memoryBits, eventBits);
  if (details) *details = tracker;
  return SK_OK;
}

// Builds the coefficients from mRenderParameters, not from mParameters, so it works on the copy
// taken for the current block.
void SKDSP::Prepare(float outputRate) {
  const float* p = mRenderParameters;
  // Cutoffs are capped at 45% of the output rate; at 48000 Hz this is 21600, so a 22000 Hz cutoff
  // is filtered at 21600.
  const float nyquist = outputRate * 0.45f;
  auto biquad = [this, outputRate, nyquist](int kind, float cutoff, float q, float gain) {
    if (cutoff > nyquist) cutoff = nyquist;
    float w0 = kTwoPi * cutoff / outputRate;
    float cosw = std::cos(w0);
    float sinw = std::sin(w0);
    float alpha = sinw / (2.0f * q);
    float a0 = 1.0f + alpha;
    float b0, b1, b2, a1, a2;
    if (kind == 0) {  // low-pass
      b0 = (1.0f - cosw) * 0.5f;
      b1 = 1.0f - cosw;
      b2 = b0;
      a1 = -2.0f * cosw;
      a2 = 1.0f - alpha;
    } else if (kind == 1) {  // high-pass
      b0 = (1.0f + cosw) * 0.5f;
      b1 = -(1.0f + cosw);
      b2 = b0;
      a1 = -2.0f * cosw;
      a2 = 1.0f - alpha;
    } else {  // peaking, `q` carries the bandwidth in octaves
      // The gain parameter is linear. At gain 1 the amplitude is 1, which makes the b and a
      // coefficients equal, so the filter passes the signal unchanged.
      float amplitude = std::sqrt(gain);
      alpha = sinw * std::sinh(0.34657359f * q * w0 / sinw);
      a0 = 1.0f + alpha / amplitude;
      b0 = 1.0f + alpha * amplitude;
      b1 = -2.0f * cosw;
      b2 = 1.0f - alpha * amplitude;
      a1 = -2.0f * cosw;
      a2 = 1.0f - alpha / amplitude;
    }
    // Dividing every coefficient by a0 lets Process use the difference equation without a leading
    // divisor.
    mB0 = b0 / a0;
    mB1 = b1 / a0;
    mB2 = b2 / a0;
    mA1 = a1 / a0;
    mA2 = a2 / a0;
  };
  switch (mType) {
    case SK_DSP_TYPE_LOWPASS:
      biquad(0, p[0], 0.70710678f * p[1], 1.0f);
      break;
    case SK_DSP_TYPE_ITLOWPASS:
      // Resonance 0 gives the base Q, and resonance 127 gives ten times it, because 1 + 127 ×
      // 9/127 = 10.
      biquad(0, p[0], 0.70710678f * (1.0f + p[1] * (9.0f / 127.0f)), 1.0f);
      break;
    case SK_DSP_TYPE_HIGHPASS:
      biquad(1, p[0], 0.70710678f * p[1], 1.0f);
      break;
    case SK_DSP_TYPE_PARAMEQ:
      biquad(2, p[0], p[1], p[2]);
      break;
    case SK_DSP_TYPE_LOWPASS_SIMPLE:
    case SK_DSP_TYPE_HIGHPASS_SIMPLE: {
      float cutoff = p[0] > nyquist ? nyquist : p[0];
      // This is a one-pole smoothing factor. At 48000 Hz with a 5000 Hz cutoff, mB0 = 1 −
      // e^(−2π·5000/48000), about 0.48. The high-pass reuses the same factor.
      mB0 = 1.0f - std::exp(-kTwoPi * cutoff / outputRate);
      break;
    }
    case SK_DSP_TYPE_SFXREVERB:
      mTank.Configure(SfxReverbProperties(p), outputRate);
      // The dry level is converted from millibels to a linear factor once per block and applied in
      // Process.
      mDryLevel = SKMillibelLevel(static_cast<int>(std::lround(p[SK_DSP_SFXREVERB_DRYLEVEL])));
      break;
    default:
      break;
  }
}

void SKDSP::Process(float* stereo, unsigned int frames) {
  switch (mType) {
    case SK_DSP_TYPE_LOWPASS:
    case SK_DSP_TYPE_ITLOWPASS:
    case SK_DSP_TYPE_HIGHPASS:
    case SK_DSP_TYPE_PARAMEQ:
      // Channels are filtered one after the other over the interleaved buffer. Each channel keeps
      // its last two inputs and outputs in its own history row, so the two channels never share
      // filter state across blocks.
      for (int c = 0; c < 2; ++c) {
        float* h = mHistory[c];  // x1, x2, y1, y2
        for (unsigned int i = 0; i < frames; ++i) {
          float x = stereo[2 * i + c];
          float y = mB0 * x + mB1 * h[0] + mB2 * h[1] - mA1 * h[2] - mA2 * h[3];
          h[1] = h[0];
          h[0] = x;
          h[3] = h[2];
          h[2] = y;
          stereo[2 * i + c] = y;
        }
      }
      break;
    case SK_DSP_TYPE_LOWPASS_SIMPLE:
    case SK_DSP_TYPE_HIGHPASS_SIMPLE: {
      const bool high = mType == SK_DSP_TYPE_HIGHPASS_SIMPLE;
      for (int c = 0; c < 2; ++c) {
        float& state = mHistory[c][0];
        for (unsigned int i = 0; i < frames; ++i) {
          float x = stereo[2 * i + c];
          // The state follows the input as a low-passed value. The high-pass outputs the input
          // minus that value, so both types share one state update.
          state += mB0 * (x - state);
          stereo[2 * i + c] = high ? x - state : state;
        }
      }
      break;
    }
    case SK_DSP_TYPE_SFXREVERB:
      // The undimmed input is copied as the reverb send before the buffer is scaled to the dry
      // level. The tank then takes that send, with the dry buffer as its output.
      mSend.assign(stereo, stereo + 2 * frames);
      for (unsigned int i = 0; i < 2 * frames; ++i) stereo[i] *= mDryLevel;
      mTank.Process(mSend.data(), 1.0f, stereo, frames);
      break;
    case SK_DSP_TYPE_OSCILLATOR: {
      // The phase step per frame is rate over system rate; for example 220 Hz at 48000 Hz steps
      // about 0.00458 of a cycle per frame.
      float increment = mRenderParameters[SK_DSP_OSCILLATOR_RATE] / static_cast<float>(mSystem->mRate);
      for (unsigned int i = 0; i < frames; ++i) {
        float s = NextOscillatorSample(increment);
        stereo[2 * i] += s;
        stereo[2 * i + 1] += s;
      }
      break;
    }
    default:
      break;
  }
}

// Phase runs over [0, 1). Shape 0 and any unlisted value give a sine. 1 is a square, 2 a rising
// saw, 3 a falling saw, 4 a triangle and 5 noise.
float SKDSP::NextOscillatorSample(float increment) {
  const float phase = static_cast<float>(mPhase);
  float sample;
  switch (static_cast<int>(mRenderParameters[SK_DSP_OSCILLATOR_TYPE])) {
    case 1:
      sample = phase < 0.5f ? 1.0f : -1.0f;
      break;
    case 2:
      sample = 2.0f * phase - 1.0f;
      break;
    case 3:
      sample = 1.0f - 2.0f * phase;
      break;
    case 4:
      // The triangle is −1 at phase 0, 0 at 0.25, +1 at 0.5 and back to 0 at 0.75.
      sample = phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
      break;
    case 5:
      mNoise = mNoise * 1664525u + 1013904223u;
      // The noise state is stepped once per sample, reinterpreted as signed and scaled by 2^-31,
      // so samples fall in [−1, 1).
      sample = static_cast<float>(static_cast<int32_t>(mNoise)) * (1.0f / 2147483648.0f);
      break;
    default:
      sample = std::sin(kTwoPi * phase);
      break;
  }
  mPhase += increment;
  // Subtracting the floor keeps the phase in [0, 1) even when the increment is one or larger.
  mPhase -= std::floor(mPhase);
  return sample;
}

void SKDSP::Generate(float* mono, unsigned int frames, float rateFactor, float outputRate) {
  // The rate factor scales the pitch. Types other than the oscillator produce silence, but still
  // fill all `frames`.
  const float increment = mRenderParameters[SK_DSP_OSCILLATOR_RATE] * rateFactor / outputRate;
  for (unsigned int i = 0; i < frames; ++i) mono[i] = mType == SK_DSP_TYPE_OSCILLATOR ? NextOscillatorSample(increment) : 0.0f;
}
