/*
 * Implements the reverb tank and the property sanitising the kit shares. Configure turns a
 * properties record into linear gains, tap positions, line lengths and filter coefficients, and it
 * reallocates the delay buffers only when the rate changes. Process then runs the per-frame signal
 * path on those values. mRinging counts the frames the tail still needs: any non-zero send re-arms
 * it, and when it runs out or the state turns non-finite, Clear zeroes the buffers and an idle
 * tank costs one test per block.
 */
#include "SKReverbTank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Line lengths at full density, far from common multiples so that echoes
// do not pile up.
constexpr float kLineMs[SKReverbTank::kLines] = {29.7f, 37.1f, 41.1f, 43.7f, 53.3f, 59.9f, 67.7f, 79.1f};
// Allpass diffuser lengths in milliseconds, which density does not scale.
constexpr float kDiffuserMs[4] = {4.77f, 3.59f, 2.73f, 1.73f};
// Offsets of the six early taps after the reflections delay.
constexpr float kEarlyTapMs[6] = {0.0f, 4.3f, 8.9f, 13.7f, 19.1f, 24.1f};
// These two match the upper bounds of ReflectionsDelay and ReverbDelay in kFloatRanges and size
// the pre-delay line.
constexpr float kMaxReflectionsDelay = 0.3f;
constexpr float kMaxReverbDelay = 0.1f;
// 1 / sqrt(8), which makes the Hadamard matrix orthonormal, so mixing the lines neither adds
// energy nor removes it.
constexpr float kInverseRoot8 = 0.35355339f;

float Clamp(float value, float low, float high) {
  return value < low ? low : (value > high ? high : value);
}

// Rounds to the nearest frame and never returns 0; for example 29.7 ms at 48000 Hz is 1425.6, so
// 1426 frames.
unsigned int Frames(float milliseconds, float rate) {
  return std::max(1u, static_cast<unsigned int>(std::lround(milliseconds * rate / 1000.0f)));
}

// The coefficient a of the one-pole low-pass y = (1 - a) x + a y' whose
// power gain at `frequency` is `power` (1 and above: no filter).
float LowpassCoefficient(float power, float frequency, float rate) {
  if (power >= 0.9999f) return 0.0f;
  power = std::max(power, 0.0001f);
  const float cw = std::cos(6.2831853f * Clamp(frequency, 20.0f, rate * 0.45f) / rate);
  // The smaller root of the quadratic from (1 - a)^2 / (1 - 2a cos w + a^2) = power; the power
  // floor keeps a below 1, and the final clamp keeps the pole inside the unit circle.
  const float a =
    (1.0f - power * cw - std::sqrt(2.0f * power * (1.0f - cw) - power * power * (1.0f - cw * cw))) / (1.0f - power);
  return Clamp(a, 0.0f, 0.99f);
}

void Hadamard8(float* v) {
  // An in-place fast Walsh-Hadamard transform: three butterfly stages with spans 1, 2 and 4, then
  // a scale that makes the result orthonormal.
  for (int span = 1; span < SKReverbTank::kLines; span *= 2) {
    for (int i = 0; i < SKReverbTank::kLines; i += 2 * span) {
      for (int j = i; j < i + span; ++j) {
        const float a = v[j];
        const float b = v[j + span];
        v[j] = a + b;
        v[j + span] = a - b;
      }
    }
  }
  for (int i = 0; i < SKReverbTank::kLines; ++i) v[i] *= kInverseRoot8;
}

// The ranges of the reverb properties' fields; Environment and Flags have none.
struct IntRange {
  int SKReverbProperties::*field;
  int low;
  int high;
};
struct FloatRange {
  float SKReverbProperties::*field;
  float low;
  float high;
};
const IntRange kIntRanges[] = {
  {&SKReverbProperties::Instance, 0, 3},
  {&SKReverbProperties::Room, -10000, 0},
  {&SKReverbProperties::RoomHF, -10000, 0},
  {&SKReverbProperties::RoomLF, -10000, 0},
  {&SKReverbProperties::Reflections, -10000, 1000},
  {&SKReverbProperties::Reverb, -10000, 2000},
};
const FloatRange kFloatRanges[] = {
  {&SKReverbProperties::EnvDiffusion, 0.0f, 1.0f},     {&SKReverbProperties::DecayTime, 0.1f, 20.0f},
  {&SKReverbProperties::DecayHFRatio, 0.1f, 2.0f},     {&SKReverbProperties::DecayLFRatio, 0.1f, 2.0f},
  {&SKReverbProperties::ReflectionsDelay, 0.0f, 0.3f}, {&SKReverbProperties::ReverbDelay, 0.0f, 0.1f},
  {&SKReverbProperties::ModulationTime, 0.04f, 4.0f},  {&SKReverbProperties::ModulationDepth, 0.0f, 1.0f},
  {&SKReverbProperties::HFReference, 20.0f, 20000.0f}, {&SKReverbProperties::LFReference, 20.0f, 1000.0f},
  {&SKReverbProperties::Diffusion, 0.0f, 100.0f},      {&SKReverbProperties::Density, 0.0f, 100.0f},
};

}  // namespace

float SKMillibelLevel(int millibels) {
  // Millibels are hundredths of a decibel, and the result is an amplitude: -600 mB gives 10^(-600
  // / 2000), about 0.501.
  return millibels <= -10000 ? 0.0f : std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

void SKSanitizeReverbProperties(SKReverbProperties* properties) {
  const SKReverbProperties defaults;
  for (const IntRange& range : kIntRanges) {
    int& value = properties->*range.field;
    value = std::min(std::max(value, range.low), range.high);
  }
  for (const FloatRange& range : kFloatRanges) {
    float& value = properties->*range.field;
    // Clamp passes a NaN through because both of its comparisons are false, so NaN is checked
    // first; infinities clamp to the bounds.
    value = std::isnan(value) ? defaults.*range.field : Clamp(value, range.low, range.high);
  }
}

void SKReverbTank::Resize(float rate) {
  mRate = rate;
  // The maximum reflections and reverb delays plus the last early tap offset exceed any tap
  // Configure can set, and one more frame keeps a tap off the write index; at 48000 Hz, 424.1 ms
  // gives 20357 + 1 frames.
  const unsigned int span = Frames((kMaxReflectionsDelay + kMaxReverbDelay) * 1000.0f + kEarlyTapMs[5], rate) + 1;
  mPreDelay.assign(span, 0.0f);
  mPreAt = 0;
  for (int i = 0; i < 4; ++i) {
    mDiffusers[i].length = Frames(kDiffuserMs[i], rate);
    mDiffusers[i].buffer.assign(mDiffusers[i].length, 0.0f);
    mDiffusers[i].at = 0;
  }
  for (int i = 0; i < kLines; ++i) {
    // Line buffers are allocated at full density, and Configure only shortens the length in use.
    mLines[i].buffer.assign(Frames(kLineMs[i], rate), 0.0f);
    mLines[i].at = 0;
  }
}

void SKReverbTank::Clear() {
  std::fill(mPreDelay.begin(), mPreDelay.end(), 0.0f);
  for (Line& line : mDiffusers) std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
  for (Line& line : mLines) std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
  std::memset(mDampState, 0, sizeof(mDampState));
  mRoomHFState = 0.0f;
  // With mRinging at 0, Process returns early until a send arrives again.
  mRinging = 0;
}

bool SKReverbTank::Finite() const {
  // Summing folds the check into one test: a NaN or infinity in any state, or states large enough
  // to overflow, make the sum non-finite.
  float sum = mRoomHFState;
  for (float state : mDampState) sum += state;
  return std::isfinite(sum);
}

void SKReverbTank::Configure(const SKReverbProperties& properties, float rate) {
  // The same record at the same rate, compared byte by byte, changes nothing, so repeated calls
  // are cheap.
  if (mConfigured && rate == mRate && std::memcmp(&properties, &mProperties, sizeof(properties)) == 0) return;
  // A rate change reallocates and zeroes all the delay buffers.
  if (rate != mRate) Resize(rate);
  mProperties = properties;
  mConfigured = true;

  const float hfReference = properties.HFReference;
  mRoom = SKMillibelLevel(properties.Room);
  // RoomHF is only ever a cut; its amplitude is squared into the power gain the filter aims for at
  // HFReference.
  const float roomHF = SKMillibelLevel(std::min(properties.RoomHF, 0));
  mRoomHFCoefficient = LowpassCoefficient(roomHF * roomHF, hfReference, rate);
  mReflections = SKMillibelLevel(std::min(properties.Reflections, 1000));
  mLate = SKMillibelLevel(std::min(properties.Reverb, 2000));
  // At most 0.7: Diffusion 100 with EnvDiffusion 1 gives the full 0.7, and either one at 0
  // bypasses the diffusers.
  mDiffusion = 0.7f * Clamp(properties.Diffusion / 100.0f, 0.0f, 1.0f) * Clamp(properties.EnvDiffusion, 0.0f, 1.0f);

  const float reflectionsDelay = Clamp(properties.ReflectionsDelay, 0.0f, kMaxReflectionsDelay);
  const float reverbDelay = Clamp(properties.ReverbDelay, 0.0f, kMaxReverbDelay);
  // With ReflectionsDelay 0.007 at 48000 Hz, tap 2 sits 7 + 8.9 = 15.9 ms back, so 763 frames.
  for (int t = 0; t < 6; ++t) mEarlyTaps[t] = Frames(reflectionsDelay * 1000.0f + kEarlyTapMs[t], rate);
  mLateTap = Frames((reflectionsDelay + reverbDelay) * 1000.0f, rate);

  const float decay = Clamp(properties.DecayTime, 0.1f, 20.0f);
  // Ratios above 1 would need a high-band boost that a low-pass can't give, so they act as 1.
  const float hfRatio = Clamp(properties.DecayHFRatio, 0.1f, 1.0f);
  // Density 0..100 maps to line lengths of 50..100 percent.
  const float density = 0.5f + 0.5f * Clamp(properties.Density / 100.0f, 0.0f, 1.0f);
  unsigned int longest = 0;
  for (int i = 0; i < kLines; ++i) {
    Line& line = mLines[i];
    line.length = std::min(Frames(kLineMs[i] * density, rate), static_cast<unsigned int>(line.buffer.size()));
    if (line.at >= line.length) line.at = 0;
    longest = std::max(longest, line.length);
    // Each pass through a line of n frames loses 60 dB x n / (decay x rate).
    const float seconds = static_cast<float>(line.length) / rate;
    // A 1426-frame line at 48000 Hz lasts 0.0297 s, so with DecayTime 1.49 its gain is 10^(-3 x
    // 0.0297 / 1.49), about 0.871.
    mLineGain[i] = std::pow(10.0f, -3.0f * seconds / decay);
    // The extra high-band loss per pass on top of the broadband gain; its square is the power the
    // damping low-pass keeps at HFReference.
    const float hfGain = std::pow(10.0f, -3.0f * seconds / (decay * hfRatio)) / mLineGain[i];
    mDampCoefficient[i] = LowpassCoefficient(hfGain * hfGain, hfReference, rate);
  }
  // Past 72 dB down the tail is dropped.
  mTailFrames = static_cast<long>((decay * 1.2f + reflectionsDelay + reverbDelay) * rate) + longest;
}

float SKReverbTank::Diffuse(float value) {
  if (mDiffusion <= 0.0f) return value;
  for (Line& line : mDiffusers) {
    const float delayed = line.Read();
    // A Schroeder allpass at each stage: feedback of -g around the delay and feed-forward of +g
    // keep the magnitude flat while the echoes spread.
    const float written = value - mDiffusion * delayed;
    line.Write(written);
    value = delayed + mDiffusion * written;
  }
  return value;
}

void SKReverbTank::Process(const float* send, float weight, float* out, unsigned int frames) {
  if (!mConfigured) return;
  // Half of room x weight because left and right are summed into one input; a closed tank takes no
  // input but lets its tail ring out.
  const float input = Open() ? mRoom * weight * 0.5f : 0.0f;
  if (input > 0.0f) {
    for (unsigned int i = 0; i < 2 * frames; ++i) {
      if (send[i] != 0.0f) {
        // Any non-zero sample re-arms the tail, and the added frames make up for the count taken
        // off at the end of this block.
        mRinging = mTailFrames + frames;
        break;
      }
    }
  }
  if (mRinging <= 0) return;
  const unsigned int span = static_cast<unsigned int>(mPreDelay.size());
  const float earlyGain = mReflections * 0.40824829f;  // 1 / sqrt(6) per tap
  const float lateGain = mLate * 0.5f * kInverseRoot8;
  for (unsigned int i = 0; i < frames; ++i) {
    const float dry = input > 0.0f ? (send[2 * i] + send[2 * i + 1]) * input : 0.0f;
    mRoomHFState = dry + mRoomHFCoefficient * (mRoomHFState - dry);
    // The current frame is written before the taps read, so a tap at one frame or more reads the
    // past.
    mPreDelay[mPreAt] = mRoomHFState;
    float earlyLeft = 0.0f;
    float earlyRight = 0.0f;
    for (int t = 0; t < 6; ++t) {
      const float tap = mPreDelay[Behind(mEarlyTaps[t], span)];
      earlyLeft += tap;
      // Odd taps flip sign on the right so that the two channels' reflections differ.
      earlyRight += (t & 1) ? -tap : tap;
    }
    const float late = Diffuse(mPreDelay[Behind(mLateTap, span)]);
    mPreAt = mPreAt + 1 < span ? mPreAt + 1 : 0;

    float o[kLines];
    for (int l = 0; l < kLines; ++l) {
      const float v = mLines[l].Read();
      // The damping low-pass inside the loop, then the line's decay gain.
      mDampState[l] = v + mDampCoefficient[l] * (mDampState[l] - v);
      o[l] = mDampState[l] * mLineGain[l];
    }
    // Two different sign patterns over the line outputs give decorrelated left and right tails.
    const float left = o[0] - o[1] + o[2] - o[3] + o[4] - o[5] + o[6] - o[7];
    const float right = o[0] + o[1] - o[2] - o[3] + o[4] + o[5] - o[6] - o[7];
    Hadamard8(o);
    // The Hadamard-mixed outputs feed back into the lines, and the diffused late input is added
    // with alternating signs.
    for (int l = 0; l < kLines; ++l) mLines[l].Write(o[l] + ((l & 1) ? -late : late));
    out[2 * i] += earlyLeft * earlyGain + left * lateGain;
    out[2 * i + 1] += earlyRight * earlyGain + right * lateGain;
  }
  mRinging -= static_cast<long>(frames);
  // A non-finite value in the delays spreads through the feedback matrix into
  // every line, so it shows in the damping states within the delays' length.
  if (mRinging <= 0 || !Finite()) Clear();
}

size_t SKReverbTank::MemoryUsed() const {
  // Counts only the used sizes of the float buffers, not the object itself.
  size_t floats = mPreDelay.size();
  for (const Line& line : mDiffusers) floats += line.buffer.size();
  for (const Line& line : mLines) floats += line.buffer.size();
  return sizeof(float) * floats;
}
