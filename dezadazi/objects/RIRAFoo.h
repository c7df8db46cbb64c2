#ifndef RIRAFOO_H
#define RIRAFOO_H

#include "RIRALuaClass.h"

// The smallest factory class: a class function and an instance method.
class RIRAFoo : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAFoo)

 public:
  RIRAFoo();
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _classHello(lua_State* L);
  static int _instanceHello(lua_State* L);
};

// The smallest singleton class: one class function.
class RIRAFooMgr : public RIRAGlobalClass<RIRAFooMgr, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRAFooMgr)

 public:
  RIRAFooMgr();
  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  static int _singletonHello(lua_State* L);
};

#endif
