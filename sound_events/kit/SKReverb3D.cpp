#include "SKReverb3D.h"

#include "SKSystem.h"

SKResult SKReverb3D::release() {
  mSystem->ReleaseReverb(this);
  return SK_OK;
}

SKResult SKReverb3D::set3DAttributes(const SKVector* position, float minDistance, float maxDistance) {
  if (!(minDistance >= 0.0f) || !(maxDistance >= minDistance)) return SK_ERR_INVALID_PARAM;
  if (position) mPosition = *position;
  mMinDistance = minDistance;
  mMaxDistance = maxDistance;
  return SK_OK;
}

SKResult SKReverb3D::get3DAttributes(SKVector* position, float* minDistance, float* maxDistance) {
  if (position) *position = mPosition;
  if (minDistance) *minDistance = mMinDistance;
  if (maxDistance) *maxDistance = mMaxDistance;
  return SK_OK;
}

SKResult SKReverb3D::setProperties(const SKReverbProperties* properties) {
  if (!properties) return SK_ERR_INVALID_PARAM;
  mProperties = *properties;
  return SK_OK;
}

SKResult SKReverb3D::getProperties(SKReverbProperties* properties) {
  return SKAnswer(properties, mProperties);
}

SKResult SKReverb3D::setActive(bool active) {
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
  tracker.Add(SK_MEMBITS_REVERB, sizeof(SKReverb3D));
  if (used) *used = tracker.Total(memoryBits, eventBits);
  if (details) *details = tracker;
  return SK_OK;
}
