#ifndef RIRALUASHAREDPTR_H
#define RIRALUASHAREDPTR_H

#include "RIRALuaObject.h"
#include "zl_assert.h"

// A member through which one Lua-bound object holds another, by strong retain
// and from Lua through the owner's retain table.
template <typename T>
class RIRALuaSharedPtr {
 public:
  RIRALuaSharedPtr() = default;
  RIRALuaSharedPtr(const RIRALuaSharedPtr&) = delete;
  RIRALuaSharedPtr& operator=(const RIRALuaSharedPtr&) = delete;
  // The owner must let go (Set to null) before the member goes.
  ~RIRALuaSharedPtr() { ZL_ASSERT_MSG(!mObject, "!this->mObject"); }

  // Retaining before releasing keeps an object alive across the change.
  void Set(RIRALuaObject& owner, T* object) {
    if (object == mObject) return;
    owner.LuaRetain(object);
    owner.LuaRelease(mObject);
    mObject = object;
  }

  T* Get() const { return mObject; }

 private:
  T* mObject = nullptr;
};

#endif
