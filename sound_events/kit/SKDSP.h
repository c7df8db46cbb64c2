#ifndef SKDSP_H
#define SKDSP_H

// A DSP unit: an effect in a channel group's chain (SKChannelGroup::addDSP),
// a generator a channel plays (SKSystem::playDSP), or the head unit
// (SK_DSP_TYPE_MIXER) through which a channel group's mix leaves.
//
// Effects process the group's stereo mix in the order they were added. An
// inactive or bypassed unit lets the signal through untouched. The SFX reverb
// runs the tank of the kit's reverb objects on the mix, which itself passes at
// the dry level; while its tail rings the group is mixed even without
// channels. The
// oscillator, as an effect, adds its tone to the mix; played on a channel it
// is a mono source at the output rate whose pitch follows the channel's
// frequency relative to the unit's default frequency.
//
// Disconnecting a group's head from its outputs takes the group's mix out of
// its parent until the group is added to a group again; disconnecting it from
// its inputs detaches the group's channels and child groups the same way.

#include "SKMemory.h"
#include "SKReverbTank.h"
#include "SKTypes.h"

#include <vector>

class SKChannelGroup;
class SKSystem;

class SKDSP {
 public:
  SKResult release();
  SKResult getSystemObject(SKSystem** system);
  SKResult getType(int* type);
  SKResult getNumParameters(int* count);
  SKResult setParameter(int index, float value);  // clamped to the parameter's range
  SKResult getParameter(int index, float* value, char* text = nullptr, int textLength = 0);
  SKResult getParameterInfo(int index, SKDSPParameterInfo* info);
  SKResult setActive(bool active);
  SKResult getActive(bool* active);
  SKResult setBypass(bool bypass);
  SKResult getBypass(bool* bypass);
  SKResult setDefaults(float frequency, float volume, float pan, int priority);
  SKResult getDefaults(float* frequency, float* volume, float* pan, int* priority);
  // A head unit: true/true cuts the group off completely; other units leave
  // their chain (and are then unused until added again).
  SKResult disconnectAll(bool inputs, bool outputs);
  SKResult remove();
  SKResult setUserData(void* data);
  SKResult getUserData(void** data);
  SKResult getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);

  static constexpr int kMaxParameters = 16;

 private:
  friend class SKSystem;
  friend class SKMixer;
  friend class SKChannelGroup;
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  template <typename T>
  friend void SKDelete(T* object);

  SKDSP(SKSystem* system, int type);
  ~SKDSP() = default;

  // Mixer side: called with the parameters copied at the block's start.
  void Prepare(float outputRate);
  void Process(float* stereo, unsigned int frames);
  // Generates `frames` mono frames at the given rate factor (channel source).
  void Generate(float* mono, unsigned int frames, float rateFactor, float outputRate);
  float NextOscillatorSample(float increment);

  SKSystem* mSystem;
  int mType;
  int mNumParameters = 0;
  float mParameters[kMaxParameters] = {};
  bool mActive = true;
  bool mBypass = false;
  float mDefaultFrequency = 48000.0f;
  float mDefaultVolume = 1.0f;
  float mDefaultPan = 0.0f;
  int mDefaultPriority = 128;
  SKChannelGroup* mOwner = nullptr;   // the group whose chain holds the unit
  SKChannelGroup* mHeadOf = nullptr;  // the group the unit heads
  void* mUserData = nullptr;

  // Render copies and state.
  float mRenderParameters[kMaxParameters] = {};
  bool mRenderEnabled = false;
  float mB0 = 1, mB1 = 0, mB2 = 0, mA1 = 0, mA2 = 0;
  float mHistory[2][4] = {};
  double mPhase = 0.0;
  uint32_t mNoise = 22222;
  SKReverbTank mTank;
  float mDryLevel = 1.0f;
  std::vector<float> mSend;
  SKDSP* mNextInSystem = nullptr;
  SKDSP* mPrevInSystem = nullptr;
};

// The parameter table of a DSP type; null for a type the kit does not make.
const SKDSPParameterInfo* SKDSPParameterTable(int type, int* count);

#endif
