/*
 * Setters and getters of a 3D reverb object. Most of them take the system's mLock, so a change
 * never lands halfway through another thread's read of the same fields.
 */
#include "SKReverb3D.h"

#include "SKSystem.h"

SKResult SKReverb3D::release() {
  mSystem->ReleaseReverb(this);
  return SK_OK;
}

SKResult SKReverb3D::set3DAttributes(const SKVector* position, float minDistance, float maxDistance) {
  // Written as negated comparisons so that a NaN distance fails too; equal minimum and maximum
  // distances pass.
  if (!(minDistance >= 0.0f) || !(maxDistance >= minDistance)) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  // A null position keeps the current one and changes only the distances.
  if (position) mPosition = *position;
  mMinDistance = minDistance;
  mMaxDistance = maxDistance;
  return SK_OK;
}

SKResult SKReverb3D::get3DAttributes(SKVector* position, float* minDistance, float* maxDistance) {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  if (position) *position = mPosition;
  if (minDistance) *minDistance = mMinDistance;
  if (maxDistance) *maxDistance = mMaxDistance;
  return SK_OK;
}

SKResult SKReverb3D::setProperties(const SKReverbProperties* properties) {
  if (!properties) return SK_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  mProperties = *properties;
  // The stored copy is clamped, so getProperties returns the sanitised values, not the ones passed
  // in.
  SKSanitizeReverbProperties(&mProperties);
  return SK_OK;
}

SKResult SKReverb3D::getProperties(SKReverbProperties* properties) {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  return SKAnswer(properties, mProperties);
}

SKResult SKReverb3D::setActive(bool active) {
  std::lock_guard<std::mutex> lock(mSystem->mLock);
  mActive = active;
  return SK_OK;
}

SKResult SKReverb3D::getActive(bool* active) {
  return SKAnswer(active, mActive);
}

SKResult SKReverb3D::setUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult SKReverb3D::getUserData(void** data) {
  return SKAnswer(data, mUserData);
}

SKResult SKReverb3D::getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used,
                                   SKMemoryTracker* details) {
  SKMemoryTracker tracker;
  // Counts the object and its tank's delay buffers, all under the reverb memory bit.
  tracker.Add(SK_MEMBITS_REVERB, sizeof(SKReverb3D) + mTank.MemoryUsed());
  if (used) *used = tracker.Total(memoryBits, eventBits);
  if (details) *details = tracker;
  return SK_OK;
}
