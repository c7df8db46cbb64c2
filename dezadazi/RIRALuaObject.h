#ifndef RIRALUAOBJECT_H
#define RIRALUAOBJECT_H

#include "RIRALuaRef.h"
#include "RIRALuaState.h"
#include "RIRAObject.h"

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

  void SetLocal(RIRALuaState& state, int index, RIRALuaLocalRef& ref);
  bool PushLocal(RIRALuaState& state, const RIRALuaLocalRef& ref);
  void ClearLocal(RIRALuaLocalRef& ref);

  void LuaRetain(RIRALuaObject* child);
  void LuaRelease(RIRALuaObject* child);

  bool IsSingleton();
  bool IsBound() const { return !mUserdata.IsNil(); }

  // Engine userdata carry a mark so that foreign userdata are never taken
  // for engine objects.
  static void PushObjectUserdata(RIRALuaState& state, RIRALuaObject* object);
  static RIRALuaObject* GetObjectUserdata(const RIRALuaState& state, int index);

  static int _getClass(lua_State* L);
  static int _getClassName(lua_State* L);
  static int _setInterface(lua_State* L);

 private:
  friend class RIRALuaClass;

  static int _collect(lua_State* L);
  static int _tostring(lua_State* L);
  static int _tombstone(lua_State* L);
  static void SetObjectMetatable(RIRALuaState& state, int table);
  bool IsCurrentUserdata(RIRALuaState& state, int index);
  void MakeTombstone();

  RIRALuaLocalRef mRetainTable;
  RIRALuaRef mMemberTable;
  RIRALuaRef mUserdata;
};

#endif
