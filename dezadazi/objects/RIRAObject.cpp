/*
 * Implements reference counting through a separate canary record, created on the first Retain or
 * weak hold. mStrongCount counts strong holds and mRefCount counts every hold. When strong holds
 * reach zero, OnRelease deletes the object by default. The canary is freed when its last hold of
 * any kind goes.
 */
#include "RIRAObject.h"

#include "zl_util.h"

void* RIRACanary::operator new(std::size_t size) {
  return zl_malloc(size);
}

void RIRACanary::operator delete(void* block) {
  zl_free(block);
}

void RIRACanary::Retain(bool strong) {
  ++mRefCount;
  if (!strong) return;
  ++mStrongCount;
  if (mObject) mObject->OnRetain(mStrongCount);
}

void RIRACanary::Release(bool strong) {
  if (strong) {
    if (mStrongCount) --mStrongCount;
    // The object is told before the canary's own count drops. If it deletes itself, its destructor
    // clears mObject while the canary still exists.
    if (mObject) mObject->OnRelease(mStrongCount);
  }
  if (mRefCount == 0) return;
  if (--mRefCount == 0) {
    // Unhooks a still-live object so that its later destructor does not write into the freed
    // canary.
    if (mObject) mObject->mCanary = nullptr;
    delete this;
  }
}

RIRAObject::~RIRAObject() {
  if (mCanary) mCanary->mObject = nullptr;
}

RIRACanary* RIRAObject::AffirmCanary() {
  if (!mCanary) mCanary = new RIRACanary(this);
  return mCanary;
}

void RIRAObject::Retain() {
  AffirmCanary()->Retain(true);
}

void RIRAObject::Release() {
  if (mCanary) mCanary->Release(true);
}

uint32_t RIRAObject::GetRefCount() const {
  return mCanary ? mCanary->mStrongCount : 0;
}

void RIRAObject::OnRelease(uint32_t strongCount) {
  if (strongCount == 0) delete this;
}

void RIRAObject::OnRetain(uint32_t) {}
