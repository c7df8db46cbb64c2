#ifndef SKCHANNELGROUP_H
#define SKCHANNELGROUP_H

// A channel group: a node of the system's mixing tree under the master
// group. A group's channels and child groups are mixed, its DSP chain is run
// over that mix, and the result is added to its parent at the group's volume.
// Volume, mute and pause reach everything below; pitch multiplies the
// frequency of every channel below; 3D occlusion combines with the channels'
// own (1 - (1 - a)(1 - b)).

#include "SKChannel.h"
#include "SKMemory.h"
#include "SKTypes.h"

class SKDSP;
class SKSystem;

class SKChannelGroup {
 public:
  // Moves the group's channels and child groups to its parent, then frees it.
  // The master group cannot be released.
  SKResult release();
  SKResult getSystemObject(SKSystem** system);
  SKResult getName(char* name, int length);
  SKResult setVolume(float volume);  // clamped to 0..1
  SKResult getVolume(float* volume);
  SKResult setPitch(float pitch);
  SKResult getPitch(float* pitch);
  SKResult setPaused(bool paused);
  SKResult getPaused(bool* paused);
  SKResult setMute(bool mute);
  SKResult getMute(bool* mute);
  SKResult set3DOcclusion(float direct, float reverb);
  SKResult get3DOcclusion(float* direct, float* reverb);
  SKResult stop();

  // Applied to every channel below the group now.
  SKResult overrideSpeakerMix(const float levels[SK_SPEAKER_MAX]);
  SKResult overrideReverbProperties(const SKReverbChannelProperties* properties);

  // Makes `group` a child of this one (it leaves its old parent).
  SKResult addGroup(SKChannelGroup* group);
  SKResult getParentGroup(SKChannelGroup** group);
  SKResult getNumGroups(int* count);
  SKResult getGroup(int index, SKChannelGroup** group);
  SKResult getNumChannels(int* count);
  SKResult getChannel(int index, SKChannel* channel);

  // Appends a unit to the group's chain (it leaves any other chain).
  SKResult addDSP(SKDSP* dsp);
  SKResult getDSPHead(SKDSP** dsp);

  SKResult setUserData(void* data);
  SKResult getUserData(void** data);
  SKResult getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);

 private:
  friend class SKSystem;
  friend class SKMixer;
  friend class SKDSP;
  friend class SKChannel;
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  template <typename T>
  friend void SKDelete(T* object);

  SKChannelGroup(SKSystem* system, SKDSP* head);
  ~SKChannelGroup();

  bool IsAncestorOf(const SKChannelGroup* group) const;
  SKResult AddChild(SKChannelGroup* child);
  void RemoveChild(SKChannelGroup* child);
  SKResult AppendUnit(SKDSP* dsp);
  void RemoveUnit(SKDSP* dsp);
  void AddMemoryUsed(SKMemoryTracker& tracker) const;

  SKSystem* mSystem;
  char* mName = nullptr;
  SKChannelGroup* mParent = nullptr;
  SKChannelGroup** mChildren = nullptr;
  int mNumChildren = 0;
  int mChildCapacity = 0;
  SKDSP* mHead;
  SKDSP** mUnits = nullptr;
  int mNumUnits = 0;
  int mUnitCapacity = 0;
  bool mConnected = true;  // its mix reaches its parent

  float mVolume = 1.0f;
  float mPitch = 1.0f;
  bool mPaused = false;
  bool mMute = false;
  float mOcclusionDirect = 0.0f;
  float mOcclusionReverb = 0.0f;
  void* mUserData = nullptr;

  // Render copies and state.
  float mRenderGain = 1.0f;
  float mPreviousGain = 1.0f;
  bool mRenderPaused = false;
  bool mGainValid = false;
  int* mRenderVoices = nullptr;
  int mRenderVoiceCount = 0;
  int mRenderVoiceCapacity = 0;
  bool mRenderActive = false;  // a playing channel or a ringing reverb unit lies below
  SKChannelGroup* mNextInSystem = nullptr;
  SKChannelGroup* mPrevInSystem = nullptr;
};

#endif
