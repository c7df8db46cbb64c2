#ifndef RIRAGLOBALS_H
#define RIRAGLOBALS_H

#include "RIRAHostCallbacks.h"
#include "RIRAObject.h"
#include "USLeanArray.h"
#include "zl_assert.h"

#include <cstdint>
#include <set>

// Process-wide type ids of global classes, in order of first use.
class RIRAGlobalIDBase {
 protected:
  static uint32_t NextID();
};

template <typename T>
class RIRAGlobalID : RIRAGlobalIDBase {
 public:
  static uint32_t GetID() {
    static const uint32_t sID = NextID();
    return sID;
  }
};

struct RIRAGlobalPair {
  RIRAObject* mObject = nullptr;
  void* mPtr = nullptr;
};

class RIRAGlobals;

// Objects that want to hear that their context is going away.
class RIRAGlobalsFinalizer {
 public:
  RIRAGlobalsFinalizer();
  RIRAGlobalsFinalizer(const RIRAGlobalsFinalizer&) = delete;
  RIRAGlobalsFinalizer& operator=(const RIRAGlobalsFinalizer&) = delete;
  virtual void OnGlobalsFinalize() {}
  virtual void OnGlobalsRestore() {}
  virtual void OnGlobalsRetire() {}
  virtual ~RIRAGlobalsFinalizer();

 private:
  friend class RIRAGlobals;
  RIRAGlobalsFinalizer* mNext = nullptr;
};

// The per-context registry of singletons, slot i holding the class of type id i,
// and the context's host callbacks.
class RIRAGlobals {
 public:
  RIRAGlobals() = default;
  RIRAGlobals(const RIRAGlobals&) = delete;
  RIRAGlobals& operator=(const RIRAGlobals&) = delete;
  ~RIRAGlobals();

  template <typename T>
  static T* Get() {
    T* global = GetPtr<T>();
    ZL_ASSERT_MSG(global, "global");
    return global;
  }

  template <typename T>
  static T* GetPtr() {
    RIRAGlobals* globals = Current();
    if (!globals) return nullptr;
    uint32_t id = RIRAGlobalID<T>::GetID();
    if (id >= globals->mGlobals.Size()) return nullptr;
    return static_cast<T*>(globals->mGlobals[id].mPtr);
  }

  template <typename T>
  static bool Has() {
    return GetPtr<T>() != nullptr;
  }

  template <typename T>
  static T* AffirmGlobal() {
    uint32_t id = RIRAGlobalID<T>::GetID();
    if (T* global = GetPtr<T>()) return global;
    RIRAGlobals* globals = Current();
    ZL_ASSERT_MSG(globals, "globals");
    T* global = new T();
    RIRAObject* object = global;
    object->Retain();
    globals->Store(id, object, global);
    return global;
  }

  uint32_t SlotCount() const { return mGlobals.Size(); }
  RIRAObject* ObjectAt(uint32_t id) const { return mGlobals[id].mObject; }
  RIRAHostCallbacks& GetHostCallbacks() { return mHostCallbacks; }

 private:
  friend class RIRAGlobalsFinalizer;
  static RIRAGlobals* Current();
  void Store(uint32_t id, RIRAObject* object, void* ptr);

  USLeanArray<RIRAGlobalPair> mGlobals;
  RIRAGlobalsFinalizer* mFinalizers = nullptr;
  RIRAHostCallbacks mHostCallbacks;
};

// Process-wide set of contexts and the current one.
class RIRAGlobalsMgr {
 public:
  static RIRAGlobals* Create();
  static void Delete(RIRAGlobals* globals);
  static void Finalize();
  static RIRAGlobals* Get() { return sCurrent; }
  static RIRAGlobals* Set(RIRAGlobals* globals);

 private:
  static std::set<RIRAGlobals*>* sContexts;
  static RIRAGlobals* sCurrent;
};

inline RIRAGlobals* RIRAGlobals::Current() {
  return RIRAGlobalsMgr::Get();
}

// Base of every singleton class T; S decides what the singleton is
// (RIRAObject, RIRALuaObject or RIRAGlobalEventSource).
template <typename T, typename S>
class RIRAGlobalClass : public virtual S {
 public:
  static T* Get() { return RIRAGlobals::Get<T>(); }
  static T* Affirm() {
    T* global = RIRAGlobals::AffirmGlobal<T>();
    ZL_ASSERT_MSG(global, "global");
    return global;
  }
};

#endif
