/*
 * Builds the Lua side of C++ classes. A factory class gets an interface table of instance methods
 * and a class table of class functions with extend. A singleton gets one userdata global whose
 * metatable is its class table. extend derives a script class from either kind, gives it its own
 * getClassName, extend and, for factories, a wrapped new, and publishes it as a global. A
 * weak-keyed registry set records every factory class table so IsFactoryClassTable can recognise
 * base and extended ones alike.
 */
#include "RIRALuaClass.h"

namespace {

// Base functions put into every factory interface table before the class's own, so the class's
// registrations can replace them.
const luaL_Reg kObjectFunctions[] = {
  {"getClass", RIRALuaObject::_getClass},
  {"getClassName", RIRALuaObject::_getClassName},
  {"setInterface", RIRALuaObject::_setInterface},
  {nullptr, nullptr},
};

// The key of the registry's set of factory class tables; its keys are weak,
// so extended classes that scripts drop go with it.
const char kFactoryClassTables = 0;

}  // namespace

// The stack is balanced on return. When the set does not exist yet, no table is listed.
bool RIRALuaClass::IsFactoryClassTable(const RIRALuaState& state, int index) {
  if (!state.IsType(index, LUA_TTABLE)) return false;
  // Made absolute before the pushes below, which would shift a negative index.
  index = state.AbsIndex(index);
  lua_pushlightuserdata(state, const_cast<char*>(&kFactoryClassTables));
  lua_rawget(state, LUA_REGISTRYINDEX);
  if (!lua_istable(state, -1)) {
    state.Pop(1);
    return false;
  }
  lua_pushvalue(state, index);
  lua_rawget(state, -2);
  const bool listed = lua_toboolean(state, -1) != 0;
  state.Pop(2);
  return listed;
}

void RIRALuaClass::ListFactoryClassTable(const RIRALuaState& state, int index) {
  index = state.AbsIndex(index);
  lua_pushlightuserdata(state, const_cast<char*>(&kFactoryClassTables));
  lua_rawget(state, LUA_REGISTRYINDEX);
  if (!lua_istable(state, -1)) {
    state.Pop(1);
    // The set is created the first time it is used and is stored in the registry under the
    // light-userdata key.
    lua_newtable(state);
    lua_newtable(state);
    lua_pushliteral(state, "k");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    lua_pushlightuserdata(state, const_cast<char*>(&kFactoryClassTables));
    lua_pushvalue(state, -2);
    lua_rawset(state, LUA_REGISTRYINDEX);
  }
  lua_pushvalue(state, index);
  lua_pushboolean(state, 1);
  // The set is now at -3, under the class table and true; marks the table as listed.
  lua_rawset(state, -3);
  state.Pop(1);
}

int RIRALuaClass::_returnUpvalue(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  return 1;
}

// table[field] = a function returning the value at the given index.
void RIRALuaClass::SetReturnFunction(RIRALuaState& state, int table, const char* field, int value) {
  lua_pushvalue(state, value);
  // The value is held as the closure's one upvalue when this runs, and _returnUpvalue pushes it
  // back.
  lua_pushcclosure(state, _returnUpvalue, 1);
  // After the closure is pushed the stack is one deeper, so table must be an absolute index; every
  // caller passes one.
  lua_setfield(state, table, field);
}

void RIRALuaClass::InitLuaFactoryClass(RIRALuaObject& prototype, RIRALuaState& state) {
  RIRAScopedLuaState scoped(state);
  lua_newtable(state);
  int interfaceTable = state.GetTop();
  luaL_register(state, nullptr, kObjectFunctions);
  prototype.RegisterLuaFuncs(state);
  // Drops anything the registrations left above the interface table.
  state.SetTop(interfaceTable);
  mInterfaceTable.SetStrongRef(state, interfaceTable);

  lua_newtable(state);
  int classTable = state.GetTop();
  RegisterLuaClass(state);
  prototype.RegisterLuaClass(state);
  state.SetTop(classTable);
  lua_pushvalue(state, classTable);
  lua_pushvalue(state, interfaceTable);
  // extend closes over this class table and interface table so derived classes start from them.
  lua_pushcclosure(state, _extendFactory, 2);
  lua_setfield(state, classTable, "extend");
  SetReturnFunction(state, classTable, "getInterfaceTable", interfaceTable);
  mClassTable.SetStrongRef(state, classTable);
  ListFactoryClassTable(state, classTable);
  lua_pushvalue(state, classTable);
  lua_setglobal(state, prototype.TypeName());
}

void RIRALuaClass::InitLuaSingletonClass(RIRALuaObject& singleton, RIRALuaState& state) {
  RIRAScopedLuaState scoped(state);
  singleton.mSingleton = true;
  // The singleton's only userdata: its class table becomes the userdata's metatable, with itself
  // as __index and __newindex, so fields read or written on the global go to that table.
  RIRALuaObject::PushObjectUserdata(state, &singleton);
  int userdata = state.GetTop();
  lua_newtable(state);
  int classTable = state.GetTop();
  RegisterLuaClass(state);
  singleton.RegisterLuaClass(state);
  state.SetTop(classTable);

  lua_pushvalue(state, userdata);
  lua_pushvalue(state, classTable);
  lua_pushcclosure(state, _extendSingleton, 2);
  lua_setfield(state, classTable, "extend");
  mClassTable.SetStrongRef(state, classTable);
  lua_pushvalue(state, classTable);
  lua_setfield(state, classTable, "__index");
  lua_pushvalue(state, classTable);
  lua_setfield(state, classTable, "__newindex");
  lua_pushvalue(state, classTable);
  lua_setmetatable(state, userdata);
  lua_pushvalue(state, userdata);
  lua_setglobal(state, singleton.TypeName());

  // A home for the singleton's local references, which it keeps without a bound userdata.
  lua_newtable(state);
  lua_newtable(state);
  lua_setmetatable(state, -2);
  singleton.mMemberTable.SetStrongRef(state, -1);
}

// extend(name, initialiser) on a factory class; upvalues: class table, interface table.
int RIRALuaClass::_extendFactory(lua_State* L) {
  RIRALuaState state(L);
  const char* name = state.GetValue<const char*>(1, nullptr);
  if (!name) return 0;
  // Pseudo-indices for upvalues stay valid while the stack grows.
  const int baseClass = lua_upvalueindex(1);
  const int baseInterface = lua_upvalueindex(2);

  state.PushCopyOfTable(baseClass);
  int classTable = state.GetTop();
  // Index 1 holds the name, so the derived class reports it.
  SetReturnFunction(state, classTable, "getClassName", 1);

  state.PushCopyOfTable(baseInterface);
  int interfaceTable = state.GetTop();
  SetReturnFunction(state, interfaceTable, "getClass", classTable);
  SetReturnFunction(state, interfaceTable, "getClassName", 1);

  lua_pushvalue(L, interfaceTable);
  lua_getfield(L, baseClass, "new");
  // The wrapped new closes over the derived interface table and the base class's new.
  lua_pushcclosure(L, _newWrapper, 2);
  lua_setfield(L, classTable, "new");
  lua_pushvalue(L, classTable);
  lua_pushvalue(L, interfaceTable);
  // The derived class gets its own extend, so classes can be extended again.
  lua_pushcclosure(L, _extendFactory, 2);
  lua_setfield(L, classTable, "extend");
  SetReturnFunction(state, classTable, "getInterfaceTable", interfaceTable);
  ListFactoryClassTable(state, classTable);

  if (lua_isfunction(L, 2)) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, interfaceTable);
    lua_pushvalue(L, classTable);
    lua_pushvalue(L, baseInterface);
    lua_pushvalue(L, baseClass);
    // The initialiser receives (interface, class, base interface, base class) and can add methods
    // before the class is published.
    state.DebugCall(4, 0);
  }
  lua_pushvalue(L, classTable);
  lua_setglobal(L, name);
  return 0;
}

// new() of an extended factory class; upvalues: its interface table, the base class's new.
int RIRALuaClass::_newWrapper(lua_State* L) {
  // Any arguments to new are discarded; the base new is called with none.
  lua_settop(L, 0);
  lua_pushvalue(L, lua_upvalueindex(2));
  if (!lua_isfunction(L, 1)) return 0;
  // Unprotected call: an error in the base new propagates to the caller.
  lua_call(L, 0, 1);
  // Only for a userdata with a metatable that itself has a metatable: that inner table, at slot 3,
  // gets the interface table both as its metatable and as its __index. Otherwise the object is
  // returned as it is.
  if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1) && lua_getmetatable(L, 2)) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setfield(L, 3, "__index");
  }
  // Leaves just the object, whether or not its metatables were adjusted.
  lua_settop(L, 1);
  return 1;
}

// extend(name, initialiser) on a singleton class; upvalues: the singleton's userdata, its class table.
int RIRALuaClass::_extendSingleton(lua_State* L) {
  RIRALuaState state(L);
  const char* name = state.GetValue<const char*>(1, nullptr);
  if (!name) return 0;
  const int baseClass = lua_upvalueindex(2);

  // Pushes the userdata of the object held in upvalue 1.
  RIRALuaObject::PushObjectUserdata(state, RIRALuaObject::GetObjectUserdata(state, lua_upvalueindex(1)));
  int userdata = state.GetTop();
  state.PushCopyOfTable(baseClass);
  int classTable = state.GetTop();
  lua_pushvalue(L, classTable);
  lua_setfield(L, classTable, "__index");
  lua_pushvalue(L, classTable);
  lua_setfield(L, classTable, "__newindex");
  SetReturnFunction(state, classTable, "getClassName", 1);
  lua_pushvalue(L, userdata);
  lua_pushvalue(L, classTable);
  lua_pushcclosure(L, _extendSingleton, 2);
  lua_setfield(L, classTable, "extend");

  if (lua_isfunction(L, 2)) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, classTable);
    lua_pushvalue(L, baseClass);
    // The initialiser receives (class, base class).
    state.DebugCall(2, 0);
  }
  lua_pushvalue(L, classTable);
  // The metatable is set after the initialiser has run, so the global sees the initialiser's
  // additions.
  lua_setmetatable(L, userdata);
  lua_pushvalue(L, userdata);
  lua_setglobal(L, name);
  return 0;
}
