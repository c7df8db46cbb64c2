#ifndef SKREVERBTANK_H
#define SKREVERBTANK_H

// The reverb every kit reverb object runs: the send passes the room filter
// (Room, RoomHF at HFReference), then a pre-delay line that feeds six early
// reflection taps (Reflections, ReflectionsDelay) and, ReverbDelay later,
// four allpass diffusers (Diffusion x EnvDiffusion) into a feedback delay
// network of eight lines mixed by a Hadamard matrix (Reverb level). Each
// line loses 60 dB over DecayTime through a gain set from its own length, so
// the tail's RT60 is the decay time; a low-pass in each line makes the high
// band at HFReference die in DecayTime x DecayHFRatio. Density scales the
// line lengths (sparser echoes when low). The LF and modulation fields are
// kept but not heard. A tank whose state turns non-finite (a NaN or infinite
// send) clears itself at the end of that block.

#include "SKTypes.h"

#include <cstddef>
#include <vector>

class SKReverbTank {
 public:
  static constexpr int kLines = 8;

  // Takes the properties for the next blocks at the mixer's rate.
  void Configure(const SKReverbProperties& properties, float rate);
  // Whether a send reaches the output (the room level is above silence).
  bool Open() const { return mRoom > 0.0f; }
  bool Ringing() const { return mRinging > 0; }
  // Whether Process has work: open, or a tail still ringing.
  bool Busy() const { return Open() || Ringing(); }
  // Adds the wet signal of the interleaved stereo `send`, scaled by
  // `weight`, to the interleaved stereo `out`.
  void Process(const float* send, float weight, float* out, unsigned int frames);
  size_t MemoryUsed() const;

 private:
  struct Line {
    std::vector<float> buffer;
    unsigned int length = 1;
    unsigned int at = 0;
    float Read() const { return buffer[at]; }
    void Write(float value) {
      buffer[at] = value;
      if (++at >= length) at = 0;
    }
  };

  void Resize(float rate);
  void Clear();
  bool Finite() const;
  float Diffuse(float value);
  // The pre-delay index `frames` before the current one.
  unsigned int Behind(unsigned int frames, unsigned int span) const {
    return mPreAt >= frames ? mPreAt - frames : mPreAt + span - frames;
  }

  SKReverbProperties mProperties;
  bool mConfigured = false;
  float mRate = 0.0f;

  float mRoom = 0.0f;  // linear
  float mRoomHFCoefficient = 0.0f;
  float mRoomHFState = 0.0f;
  float mReflections = 0.0f;
  float mLate = 0.0f;
  float mDiffusion = 0.0f;

  std::vector<float> mPreDelay;
  unsigned int mPreAt = 0;
  unsigned int mEarlyTaps[6] = {};
  unsigned int mLateTap = 0;

  Line mDiffusers[4];
  Line mLines[kLines];
  float mLineGain[kLines] = {};
  float mDampCoefficient[kLines] = {};
  float mDampState[kLines] = {};

  long mRinging = 0;  // frames the tail still needs after the last input
  long mTailFrames = 0;
};

// Clamps every field of a reverb properties record that has a range to it; a
// NaN becomes the field's default. Properties are sanitised where they enter
// the kit or the event system.
void SKSanitizeReverbProperties(SKReverbProperties* properties);

// The gain of a level in millibels; -10000 and below is silence.
float SKMillibelLevel(int millibels);

#endif
