#ifndef RIRAOBJECT_H
#define RIRAOBJECT_H

#include "RTTIBase.h"

#include <cstdint>

class RIRAObject;

// The shared count record of an object: made on its first hold, it outlives
// the object for as long as weak holders remain.
class RIRACanary {
 public:
  explicit RIRACanary(RIRAObject* object) : mObject(object) {}
  void Retain(bool strong);
  void Release(bool strong);
  bool IsValid() const { return mObject != nullptr; }

  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  uint32_t mRefCount = 0;
  uint32_t mStrongCount = 0;
  RIRAObject* mObject;
};

// Reference-counted base of every engine object.
class RIRAObject : public virtual RTTIBase {
 public:
  RIRAObject() = default;
  ~RIRAObject() override;

  void Retain();
  void Release();
  RIRACanary* AffirmCanary();
  uint32_t GetRefCount() const;

  virtual void OnRelease(uint32_t strongCount);
  virtual void OnRetain(uint32_t strongCount);

 private:
  friend class RIRACanary;
  RIRACanary* mCanary = nullptr;
};

// Observes an object without keeping it alive; sees null once it is gone.
template <typename T>
class RIRAWeakPtr {
 public:
  RIRAWeakPtr() = default;
  RIRAWeakPtr(const RIRAWeakPtr& other) { Set(other.Get()); }
  RIRAWeakPtr& operator=(const RIRAWeakPtr& other) {
    Set(other.Get());
    return *this;
  }
  ~RIRAWeakPtr() { Clear(); }

  // Compared with the live object only: a new object may take the address
  // of one that is gone, and must not keep the old one's dead canary.
  void Set(T* object) {
    if (object && object == Get()) return;
    Clear();
    if (!object) return;
    mObject = object;
    mCanary = static_cast<RIRAObject*>(object)->AffirmCanary();
    mCanary->Retain(false);
  }

  T* Get() const {
    if (!mCanary) return nullptr;
    if (mCanary->IsValid()) return mObject;
    const_cast<RIRAWeakPtr*>(this)->Clear();
    return nullptr;
  }

  bool IsValid() const { return Get() != nullptr; }

  void Clear() {
    RIRACanary* canary = mCanary;
    mObject = nullptr;
    mCanary = nullptr;
    if (canary) canary->Release(false);
  }

  RIRAWeakPtr& operator=(T* object) {
    Set(object);
    return *this;
  }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return IsValid(); }

 private:
  T* mObject = nullptr;
  RIRACanary* mCanary = nullptr;
};

#endif
