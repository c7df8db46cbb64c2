#ifndef RIRALUAOBJECT_H
#define RIRALUAOBJECT_H

#include "RIRALuaRef.h"
#include "RIRALuaState.h"
#include "RIRAObject.h"
#include "zl_lua_userdata.h"

class RIRALuaClass;
class RIRADeserializer;
class RIRASerializer;

// Base of every engine object that scripts can see: one object, one Lua
// userdata, held strongly by Lua while engine code retains the object and
// weakly once it does not.
class RIRALuaObject : public virtual RIRAObject {
 public:
  RIRALuaObject();
  ~RIRALuaObject() override;

  virtual RIRALuaClass* GetLuaClass();
  virtual void RegisterLuaClass(RIRALuaState& state);
  virtual void RegisterLuaFuncs(RIRALuaState& state);
  virtual void SerializeIn(RIRALuaState& state, RIRADeserializer& serializer);
  virtual void SerializeOut(RIRALuaState& state, RIRASerializer& serializer);

  void OnRelease(uint32_t strongCount) override;
  void OnRetain(uint32_t strongCount) override;

  void BindToLua(RIRALuaState& state);
  void PushLuaUserdata(RIRALuaState& state);
  RIRAScopedLuaState PushSelfOnRuntime();
  void PushMemberTable(RIRALuaState& state);
  void PushPerInstanceTable(RIRALuaState& state);
  void PushLuaClassTable(RIRALuaState& state);
  void SetMemberTable(RIRALuaState& state, int index);
  void MakeStrongUserdata();

  bool SetLocal(RIRALuaState& state, int index, RIRALuaLocalRef& ref);
  bool PushLocal(RIRALuaState& state, const RIRALuaLocalRef& ref);
  void ClearLocal(RIRALuaLocalRef& ref);

  void LuaRetain(RIRALuaObject* child);
  void LuaRelease(RIRALuaObject* child);

  // Known without asking the class object, which may already be gone while
  // the Lua state closes.
  bool IsSingleton() const { return mSingleton; }
  bool IsBound() const { return !mUserdata.IsNil(); }
  // Scripts may delete an object only when engine code does not hold it and
  // it is not in the middle of an operation of its own that calls scripts.
  bool IsDeletableByScript() const { return GetRefCount() == 0 && mBusy == 0; }

  // The block of an engine userdata: the object pointer first, as in every
  // pointer userdata, then a word that no foreign userdata holds, so that
  // foreign userdata are never taken for engine objects.
  struct ObjectBlock {
    RIRALuaObject* mObject;
    const void* mCookie;
  };
  static const char kObjectCookie;

  static ObjectBlock* PushObjectUserdata(RIRALuaState& state, RIRALuaObject* object);
  // Null for anything but a live engine object's userdata (a tombstone gives
  // null); a light userdata has no block, and its length is 0.
  static RIRALuaObject* GetObjectUserdata(const RIRALuaState& state, int index) {
    auto* block = static_cast<ObjectBlock*>(zl_lua_userdata_of_size(state, index, sizeof(ObjectBlock)));
    return block && block->mCookie == &kObjectCookie ? block->mObject : nullptr;
  }

  static int _getClass(lua_State* L);
  static int _getClassName(lua_State* L);
  static int _setInterface(lua_State* L);

 protected:
  // Held across an operation whose listeners could otherwise delete the object under it.
  class BusyScope {
   public:
    explicit BusyScope(RIRALuaObject& object) : mObject(object) { ++mObject.mBusy; }
    ~BusyScope() { --mObject.mBusy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    RIRALuaObject& mObject;
  };

 private:
  friend class RIRALuaClass;

  static int _collect(lua_State* L);
  static int _tostring(lua_State* L);
  static int _tombstone(lua_State* L);
  static void SetObjectMetatable(RIRALuaState& state, int table);
  static void PushTombstoneMetatable(RIRALuaState& state);
  void DetachBlock();
  void MakeTombstone();

  RIRALuaLocalRef mRetainTable;
  RIRALuaRef mMemberTable;
  RIRALuaRef mUserdata;
  // The block of the newest userdata whose finaliser has not run yet; every
  // older block is detached (its object pointer nulled), so that no
  // finaliser or script ever reaches the object through a stale userdata.
  ObjectBlock* mBlock = nullptr;
  uint32_t mBusy = 0;
  bool mSingleton = false;
};

#endif
