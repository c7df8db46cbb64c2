#ifndef SKREVERB3D_H
#define SKREVERB3D_H

// A 3D reverb object: reverb properties that apply around a position. The
// mixer runs its tank on reverb send 0, weighted 1 for a listener within the
// minimum distance, falling to 0 at the maximum distance.

#include "SKMemory.h"
#include "SKReverbTank.h"
#include "SKTypes.h"

class SKSystem;

class SKReverb3D {
 public:
  SKResult release();
  SKResult set3DAttributes(const SKVector* position, float minDistance, float maxDistance);
  SKResult get3DAttributes(SKVector* position, float* minDistance, float* maxDistance);
  SKResult setProperties(const SKReverbProperties* properties);
  SKResult getProperties(SKReverbProperties* properties);
  SKResult setActive(bool active);
  SKResult getActive(bool* active);
  SKResult setUserData(void* data);
  SKResult getUserData(void** data);
  SKResult getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);

 private:
  friend class SKSystem;
  friend class SKMixer;
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  template <typename T>
  friend void SKDelete(T* object);

  explicit SKReverb3D(SKSystem* system) : mSystem(system) {}
  ~SKReverb3D() = default;

  SKSystem* mSystem;
  SKVector mPosition;
  float mMinDistance = 0.0f;
  float mMaxDistance = 0.0f;
  SKReverbProperties mProperties;
  bool mActive = true;
  void* mUserData = nullptr;
  SKReverbTank mTank;  // the mixer's, under the render lock
  SKReverb3D* mNextInSystem = nullptr;
  SKReverb3D* mPrevInSystem = nullptr;
};

#endif
