/*
 * Smallest Lua bindings: RIRAFoo has a class function and an instance method that print a
 * greeting, and RIRAFooMgr, a singleton, has one class function.
 */
#include "RIRAFoo.h"

RIRAFoo::RIRAFoo() {
  RTTI_BEGIN(RIRAFoo)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

// instanceHello sits on the class table as well, so that it can be called
// with a dot on anything standing for a RIRAFoo.
void RIRAFoo::RegisterLuaClass(RIRALuaState& state) {
  // The base registers its functions first, and this table is then added to the same class table
  // on top of the stack.
  RIRALuaObject::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"classHello", _classHello},
    {"instanceHello", _instanceHello},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

void RIRAFoo::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"instanceHello", _instanceHello},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAFoo::_classHello(lua_State*) {
  zl_printf("Hello from RIRAFoo class!\n");
  return 0;
}

int RIRAFoo::_instanceHello(lua_State* L) {
  RIRALuaState state(L);
  // Argument 1 must be a userdata or table that resolves to a RIRAFoo. A wrong class is reported
  // as a bad cast, and nothing is printed.
  if (!state.CheckParams(1, "U")) return 0;
  if (!state.GetLuaObject<RIRAFoo>(1, true)) return 0;
  zl_printf("Hello from RIRAFoo instance!\n");
  return 0;
}

RIRAFooMgr::RIRAFooMgr() {
  RTTI_BEGIN(RIRAFooMgr)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRAFooMgr::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"singletonHello", _singletonHello},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAFooMgr::_singletonHello(lua_State*) {
  zl_printf("RIRAFooMgr singleton foo!\n");
  return 0;
}
