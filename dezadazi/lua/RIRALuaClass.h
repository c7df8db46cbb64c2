#ifndef RIRALUACLASS_H
#define RIRALUACLASS_H

#include "RIRAGlobals.h"
#include "RIRALuaObject.h"
#include "RIRALuaRef.h"
#include "RIRALuaRuntime.h"

// The per-class object that publishes one class to Lua: for a factory class a
// global class table with `new` and an interface table of instance methods;
// for a singleton class a global userdata whose metatable is the class table.
class RIRALuaClass : public RIRAObject {
 public:
  virtual void RegisterLuaClass(RIRALuaState& state) = 0;
  virtual RIRALuaObject* GetSingleton() { return nullptr; }
  virtual void Register() = 0;

  bool IsSingleton() { return GetSingleton() != nullptr; }
  // Whether the value at the index is the class table of an engine factory
  // class or of a class extended from one: code that makes objects by a
  // class name it was handed makes them only through such tables.
  static bool IsFactoryClassTable(const RIRALuaState& state, int index);
  bool PushClassTable(RIRALuaState& state) { return mClassTable.PushRef(state); }
  bool PushInterfaceTable(RIRALuaState& state) { return mInterfaceTable.PushRef(state); }

 protected:
  void InitLuaFactoryClass(RIRALuaObject& prototype, RIRALuaState& state);
  void InitLuaSingletonClass(RIRALuaObject& singleton, RIRALuaState& state);

 private:
  static int _extendFactory(lua_State* L);
  static int _extendSingleton(lua_State* L);
  static int _newWrapper(lua_State* L);
  static int _returnUpvalue(lua_State* L);
  static void SetReturnFunction(RIRALuaState& state, int table, const char* field, int value);
  static void ListFactoryClassTable(const RIRALuaState& state, int index);

  RIRALuaRef mClassTable;
  RIRALuaRef mInterfaceTable;
};

// Class object of a class whose instances scripts make with `new`.
template <typename T>
class RIRALuaFactoryClass : public RIRALuaClass {
 public:
  static RIRALuaFactoryClass* Get() { return RIRAGlobals::AffirmGlobal<RIRALuaFactoryClass<T>>(); }

  void RegisterLuaClass(RIRALuaState& state) override {
    static const luaL_Reg kFunctions[] = {
      {"getClassName", _getClassName},
      {"new", _new},
      {nullptr, nullptr},
    };
    luaL_register(state, nullptr, kFunctions);
  }

  void Register() override {
    RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
    T prototype;
    InitLuaFactoryClass(prototype, state);
  }

 private:
  static int _getClassName(lua_State* L) {
    T prototype;
    lua_pushstring(L, prototype.TypeName());
    return 1;
  }

  static int _new(lua_State* L) {
    RIRALuaState state(L);
    T* object = new T();
    object->BindToLua(state);
    RIRALuaRuntime::Get()->SetObjectStackTrace(object);
    return 1;
  }
};

// Class object of a class with one instance per context.
template <typename T>
class RIRALuaSingletonClass : public RIRALuaClass {
 public:
  static RIRALuaSingletonClass* Get() { return RIRAGlobals::AffirmGlobal<RIRALuaSingletonClass<T>>(); }

  void RegisterLuaClass(RIRALuaState& state) override {
    static const luaL_Reg kFunctions[] = {
      {"getClassName", _getClassName},
      {nullptr, nullptr},
    };
    luaL_register(state, nullptr, kFunctions);
  }

  RIRALuaObject* GetSingleton() override { return RIRAGlobals::AffirmGlobal<T>(); }

  void Register() override {
    RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
    InitLuaSingletonClass(*GetSingleton(), state);
  }

 private:
  static int _getClassName(lua_State* L) {
    T* singleton = RIRAGlobals::GetPtr<T>();
    if (!singleton) return 0;
    lua_pushstring(L, singleton->TypeName());
    return 1;
  }
};

// Publishes class T in the current context's Lua state. The start-ups list
// their classes as Register<T>, in the order every context registers them.
template <typename T>
void Register() {
  T::LuaClass::Get()->Register();
}

// The Lua-side plumbing of a class: its Lua name, its class object, and the
// alias through which the start-up registers it.
#define RIRA_LUA_FACTORY(T)                                          \
 public:                                                             \
  using LuaClass = RIRALuaFactoryClass<T>;                           \
  const char* TypeName() const override { return #T; }               \
  RIRALuaClass* GetLuaClass() override { return LuaClass::Get(); }

#define RIRA_LUA_SINGLETON(T)                                        \
 public:                                                             \
  using LuaClass = RIRALuaSingletonClass<T>;                         \
  const char* TypeName() const override { return #T; }               \
  RIRALuaClass* GetLuaClass() override { return LuaClass::Get(); }

#endif
