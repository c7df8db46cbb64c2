/*
 * Ties each engine object to one Lua userdata whose block holds the object pointer and a cookie.
 * BindToLua builds the lookup chain userdata → member table (its own __index and __newindex, plus
 * __gc and __tostring) → per-instance table → the class's interface table, so script fields land
 * in the member table and methods come from the interface. The userdata reference is strong while
 * engine code retains the object and weak otherwise: OnRelease weakens it, PushLuaUserdata rebinds
 * after a collection, and the finaliser _collect detaches the object and may delete it. The
 * per-instance table also stores script values and a retain table of child userdata under local
 * ids.
 */
#include "RIRALuaObject.h"

#include "RIRAGlobals.h"
#include "RIRALuaClass.h"
#include "RIRALuaRuntime.h"
#include "zl_assert.h"

#include <string>

// The object is counted as live only when a runtime already exists; the runtime then also records
// the script stack where the object was made, if leak tracking is on and its state is valid.
RIRALuaObject::RIRALuaObject() {
  RTTI_BEGIN(RIRALuaObject)
    RTTI_EXTEND(RTTIBase)
  RTTI_END
  if (RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>()) runtime->RegisterLiveObject(this);
}

RIRALuaObject::~RIRALuaObject() {
  // Detached first, so a finaliser still pending on the old userdata finds a null pointer and
  // returns without touching this object.
  DetachBlock();
  if (RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>()) {
    runtime->ClearObjectStackTrace(this);
    // Scripts that still hold the userdata get the tombstone's error text instead of reaching a
    // deleted object.
    MakeTombstone();
    runtime->DeregisterLiveObject(this);
  }
  // Without an open runtime, RIRALuaRef::Clear only forgets the id.
  mUserdata.Clear();
  mMemberTable.Clear();
}

RIRALuaClass* RIRALuaObject::GetLuaClass() {
  // Classes made visible to Lua override this through RIRA_LUA_FACTORY or RIRA_LUA_SINGLETON;
  // reaching the base asserts, and BindToLua asserts again on the null it returns.
  ZL_ASSERT_MSG(false, "false");
  return nullptr;
}

void RIRALuaObject::RegisterLuaClass(RIRALuaState&) {}

void RIRALuaObject::RegisterLuaFuncs(RIRALuaState& state) {
  static const luaL_Reg kFunctions[] = {
    {"getClass", _getClass},
    {"getClassName", _getClassName},
    {"setInterface", _setInterface},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

void RIRALuaObject::SerializeIn(RIRALuaState&, RIRADeserializer&) {}

void RIRALuaObject::SerializeOut(RIRALuaState&, RIRASerializer&) {}

// Once engine code lets go, Lua alone decides: the userdata turns weak and
// the collector's finaliser deletes the object.
void RIRALuaObject::OnRelease(uint32_t strongCount) {
  // Any remaining holder keeps everything as it is; only the release that brings the count to 0
  // acts.
  if (strongCount > 0) return;
  if (IsBound()) {
    mUserdata.MakeWeak();
  } else {
    // An unbound object has no userdata whose finaliser could delete it, so the last release
    // deletes it here.
    delete this;
  }
}

void RIRALuaObject::OnRetain(uint32_t) {}

const char RIRALuaObject::kObjectCookie = 0;

RIRALuaObject::ObjectBlock* RIRALuaObject::PushObjectUserdata(RIRALuaState& state, RIRALuaObject* object) {
  // The block is memory that Lua owns; it stores only a pointer to the object and lives as long as
  // the userdata.
  auto* block = static_cast<ObjectBlock*>(lua_newuserdata(state, sizeof(ObjectBlock)));
  ZL_ASSERT_MSG(block, "handle");
  block->mObject = object;
  // GetObjectUserdata compares the address of kObjectCookie, not its value.
  block->mCookie = &kObjectCookie;
  return block;
}

void RIRALuaObject::SetObjectMetatable(RIRALuaState& state, int table) {
  // Made absolute because the pushes below shift relative indexes: a table passed as -1 would,
  // after the first push, name the pushed copy.
  table = state.AbsIndex(table);
  lua_pushvalue(state, table);
  lua_setfield(state, table, "__index");
  lua_pushvalue(state, table);
  lua_setfield(state, table, "__newindex");
  lua_pushcfunction(state, _collect);
  lua_setfield(state, table, "__gc");
  lua_pushcfunction(state, _tostring);
  lua_setfield(state, table, "__tostring");
}

void RIRALuaObject::BindToLua(RIRALuaState& state) {
  ZL_ASSERT_MSG(mUserdata.IsNil(), "!this->mUserdata");
  RIRALuaClass* type = GetLuaClass();
  ZL_ASSERT_MSG(type, "type");

  // Any older userdata of this object keeps its block but loses the pointer, so its pending
  // finaliser cannot reach the object once a new userdata exists.
  DetachBlock();
  mBlock = PushObjectUserdata(state, this);
  int userdata = state.GetTop();

  lua_newtable(state);
  int memberTable = state.GetTop();
  SetObjectMetatable(state, memberTable);
  lua_pushvalue(state, memberTable);
  lua_setmetatable(state, userdata);
  // Weak, because the userdata's metatable already keeps the member table alive for exactly as
  // long as the userdata lives.
  mMemberTable.SetWeakRef(state, memberTable);

  lua_newtable(state);
  int perInstanceTable = state.GetTop();
  lua_pushvalue(state, perInstanceTable);
  lua_setmetatable(state, memberTable);
  // The interface table is pushed once and used twice, as the per-instance table's metatable and
  // as its __index, so a name missing from the member table is looked up in the interface table.
  type->PushInterfaceTable(state);
  lua_pushvalue(state, -1);
  lua_setmetatable(state, perInstanceTable);
  lua_setfield(state, perInstanceTable, "__index");

  // Drops the tables and leaves the userdata on top, which is the value that _new returns to
  // scripts.
  state.SetTop(userdata);
  // Weak when no engine code holds the object, so Lua's collector may finalise it; a retained
  // object stays pinned until OnRelease weakens it.
  mUserdata.SetRef(state, userdata, GetRefCount() == 0);
  ZL_ASSERT_MSG(!lua_isnil(state, -1), "!lua_isnil ( state, -1 )");
}

void RIRALuaObject::PushLuaUserdata(RIRALuaState& state) {
  // Read before PushRef, which forgets a weak id whose value was collected and so would make
  // IsBound false.
  bool wasBound = IsBound();
  if (mUserdata.PushRef(state)) return;
  // Removes the nil that a failed PushRef leaves.
  state.Pop(1);
  // Bound but unreachable means the weak userdata was collected while its finaliser, which still
  // reaches this object through mBlock, has not run yet.
  if (wasBound) {
    zl_printf("Attempt to access RIRALuaObject userdata tagged for garbage collection; "
              "running a full cycle of GC prior to reallocation.\n");
    // The pending finaliser must not delete an object that is about to be handed to Lua.
    Retain();
    // The full collection runs _collect on the old userdata, which tombstones it and clears
    // mUserdata and mMemberTable; the retain keeps the strong count at 1, so the object survives.
    RIRALuaRuntime::Get()->ForceFullCollect();
    BindToLua(state);
    // With the count at 1 during BindToLua the new reference is strong; this Release brings the
    // count back to 0, and OnRelease makes the reference weak again, as it was before.
    Release();
  } else {
    BindToLua(state);
  }
  ZL_ASSERT_MSG(!lua_isnil(state, -1), "!lua_isnil ( state, -1 )");
}

// The returned scoped state carries the userdata on top for the caller.
RIRAScopedLuaState RIRALuaObject::PushSelfOnRuntime() {
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  PushLuaUserdata(state);
  return state;
}

void RIRALuaObject::PushMemberTable(RIRALuaState& state) {
  ZL_ASSERT_MSG(!mMemberTable.IsNil(), "this->mMemberTable");
  mMemberTable.PushRef(state);
}

void RIRALuaObject::PushPerInstanceTable(RIRALuaState& state) {
  ZL_ASSERT_MSG(!mMemberTable.IsNil(), "this->mMemberTable");
  mMemberTable.PushRef(state);
  // The per-instance table is the member table's metatable; removing the member table leaves only
  // the per-instance table pushed.
  bool result = lua_getmetatable(state, -1) != 0;
  ZL_ASSERT_MSG(result, "result");
  lua_remove(state, -2);
}

void RIRALuaObject::PushLuaClassTable(RIRALuaState& state) {
  GetLuaClass()->PushClassTable(state);
}

void RIRALuaObject::MakeStrongUserdata() {
  mUserdata.MakeStrong();
}

// Swaps in a table supplied by a script as the member table: it gets the same metamethods and the
// same per-instance table behind it, and the userdata then reads and writes fields there. Fields
// of the old member table are not carried over.
void RIRALuaObject::SetMemberTable(RIRALuaState& state, int index) {
  ZL_ASSERT_MSG(!GetLuaClass()->IsSingleton(), "!this->GetLuaClass ()->IsSingleton ()");
  ZL_ASSERT_MSG(!mUserdata.IsNil(), "this->mUserdata");
  ZL_ASSERT_MSG(!mMemberTable.IsNil(), "this->mMemberTable");
  RIRAScopedLuaState scoped(state);
  int table = state.AbsIndex(index);
  mUserdata.PushRef(state);
  int userdata = state.GetTop();
  mMemberTable.PushRef(state);
  bool result = lua_getmetatable(state, -1) != 0;
  ZL_ASSERT_MSG(result, "result");
  int perInstanceTable = state.GetTop();

  SetObjectMetatable(state, table);
  lua_pushvalue(state, perInstanceTable);
  lua_setmetatable(state, table);
  lua_pushvalue(state, table);
  lua_setmetatable(state, userdata);
  // Weak for the same reason as in BindToLua: the userdata's metatable keeps the new table alive.
  mMemberTable.SetWeakRef(state, table);
}

// An object whose Lua side is gone (collected while engine code held it, or
// finalised by a script) has nowhere to keep the value until it is bound again.
bool RIRALuaObject::SetLocal(RIRALuaState& state, int index, RIRALuaLocalRef& ref) {
  if (mMemberTable.IsNil()) return false;
  index = state.AbsIndex(index);
  PushPerInstanceTable(state);
  // A ref that is already set is released first, so setting it again replaces the value instead of
  // leaving the old one in the table.
  if (ref.IsSet()) luaL_unref(state, -1, ref.mRef);
  lua_pushvalue(state, index);
  // The id is an integer key in this object's per-instance table, so the value lives only as long
  // as the object's Lua side; a nil value gets LUA_REFNIL, which PushLocal reads back as nil.
  ref.mRef = luaL_ref(state, -2);
  state.Pop(1);
  return true;
}

// An object collected while engine code held it has no per-instance table
// until it is bound again, and nothing to push.
bool RIRALuaObject::PushLocal(RIRALuaState& state, const RIRALuaLocalRef& ref) {
  if (!ref.IsSet() || mMemberTable.IsNil()) {
    // Exactly one value is pushed on either path, so callers can always pop one.
    lua_pushnil(state);
    return false;
  }
  PushPerInstanceTable(state);
  lua_rawgeti(state, -1, ref.mRef);
  lua_remove(state, -2);
  return true;
}

void RIRALuaObject::ClearLocal(RIRALuaLocalRef& ref) {
  // Opens the runtime's state itself and resets the ref even when the runtime is closed or the
  // object is unbound, so the caller's ref never keeps an old id.
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (ref.IsSet() && !mMemberTable.IsNil() && runtime) {
    RIRAScopedLuaState state = runtime->State();
    PushPerInstanceTable(state);
    lua_pushnil(state);
    lua_rawseti(state, -2, ref.mRef);
  }
  ref.mRef = LUA_NOREF;
}

void RIRALuaObject::LuaRetain(RIRALuaObject* child) {
  if (!child) return;
  // The engine retain happens even when the Lua side is skipped below, matching the Release that
  // LuaRelease always makes.
  child->Retain();
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (mMemberTable.IsNil() || !runtime) return;
  RIRAScopedLuaState state = runtime->State();
  // The retain table is made on first use and kept under a local id in the per-instance table.
  if (!mRetainTable.IsSet()) {
    lua_newtable(state);
    SetLocal(state, -1, mRetainTable);
    state.Pop(1);
  }
  PushLocal(state, mRetainTable);
  // The child's userdata is both key and value, which binds the child if needed and keeps its Lua
  // side reachable from this object's for as long as this object is bound.
  child->PushLuaUserdata(state);
  lua_pushvalue(state, -1);
  lua_rawset(state, -3);
}

void RIRALuaObject::LuaRelease(RIRALuaObject* child) {
  if (!child) return;
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (mRetainTable.IsSet() && runtime) {
    RIRAScopedLuaState state = runtime->State();
    // Each condition checks a Lua side that may be gone: the retain table, and the child's
    // userdata, whose PushRef fails once a weak value was collected.
    if (PushLocal(state, mRetainTable) && lua_istable(state, -1) && child->mUserdata.PushRef(state)) {
      lua_pushnil(state);
      lua_rawset(state, -3);
    }
  }
  child->Release();
}

void RIRALuaObject::DetachBlock() {
  if (mBlock) mBlock->mObject = nullptr;
  mBlock = nullptr;
}

// Scripts can reach this function through the member table, so it takes
// nothing but a live engine userdata of an object that is not a singleton, and
// detaches it. A userdata finalised while a script still holds it answers any
// further use with an error, as a deleted object's does.
int RIRALuaObject::_collect(lua_State* L) {
  RIRALuaState state(L);
  RIRALuaObject* object = GetObjectUserdata(state, 1);
  // Singletons are never torn down by the collector, and a detached block yields null here.
  if (!object || object->IsSingleton()) return 0;
  PushTombstoneMetatable(state);
  lua_setmetatable(state, 1);
  object->DetachBlock();
  // Read before the clears. ClearLocal must run while mMemberTable still leads to the per-instance
  // table, which is why it comes before mMemberTable.Clear.
  uint32_t strongCount = object->GetRefCount();
  object->ClearLocal(object->mRetainTable);
  object->mUserdata.Clear();
  object->mMemberTable.Clear();
  if (RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>()) runtime->ClearObjectStackTrace(object);
  // A held or busy object survives unbound, and its next PushLuaUserdata binds a fresh userdata.
  if (strongCount == 0 && object->mBusy == 0) delete object;
  return 0;
}

int RIRALuaObject::_tostring(lua_State* L) {
  RIRALuaState state(L);
  RIRALuaObject* object = GetObjectUserdata(state, 1);
  if (!object) return 0;
  std::string name;
  // getClassName is looked up through the userdata's chain, so a script override in the member or
  // interface table wins; if that call fails, the name stays empty.
  lua_getfield(L, 1, "getClassName");
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    if (state.DebugCall(1, 1) == 0) name = state.GetValue<const char*>(-1, "");
  } else {
    name = object->TypeName();
  }
  lua_pushfstring(L, "%p <%s>", static_cast<void*>(object), name.c_str());
  return 1;
}

int RIRALuaObject::_tombstone(lua_State* L) {
  RIRALuaState state(L);
  zl_printf("----------------------------------------------------------------\n");
  zl_printf("ERROR: Attempt to access missing object instance.\n");
  state.PrintStackTrace(nullptr, 0);
  zl_printf("\n");
  // Returns nothing, so a read through a tombstone gives nil after the message and stack trace.
  return 0;
}

// A userdata that outlives its object keeps answering, with an error text.
// One whose finaliser is pending can no longer be reached; detaching its
// block was all it needed.
void RIRALuaObject::MakeTombstone() {
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (IsBound() && runtime) {
    RIRAScopedLuaState state = runtime->State();
    if (mUserdata.PushRef(state)) {
      PushTombstoneMetatable(state);
      lua_setmetatable(state, -2);
    }
  }
  mUserdata.Clear();
}

// One metatable, kept in the registry, serves every tombstone.
void RIRALuaObject::PushTombstoneMetatable(RIRALuaState& state) {
  static const char kTombstoneKey = 0;
  // The address of a function-local static is a light userdata key that no other registry user can
  // produce; either path leaves the table on top.
  lua_pushlightuserdata(state, const_cast<char*>(&kTombstoneKey));
  lua_rawget(state, LUA_REGISTRYINDEX);
  if (lua_istable(state, -1)) return;
  state.Pop(1);
  lua_newtable(state);
  for (const char* field : {"__index", "__newindex", "__tostring"}) {
    lua_pushcfunction(state, _tombstone);
    lua_setfield(state, -2, field);
  }
  lua_pushlightuserdata(state, const_cast<char*>(&kTombstoneKey));
  lua_pushvalue(state, -2);
  lua_rawset(state, LUA_REGISTRYINDEX);
}

int RIRALuaObject::_getClass(lua_State* L) {
  RIRALuaState state(L);
  // Answers nothing when argument 1 is not an engine object.
  RIRALuaObject* self = state.GetLuaObject<RIRALuaObject>(1, false);
  if (!self) return 0;
  self->PushLuaClassTable(state);
  return 1;
}

int RIRALuaObject::_getClassName(lua_State* L) {
  RIRALuaState state(L);
  RIRALuaObject* self = state.GetLuaObject<RIRALuaObject>(1, false);
  if (!self) return 0;
  state.Push(self->TypeName());
  return 1;
}

// The interface must be a table: any other value would corrupt the metatable chain.
int RIRALuaObject::_setInterface(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UT")) return 0;
  RIRALuaObject* self = state.GetLuaObject<RIRALuaObject>(1, true);
  if (!self || !lua_istable(L, 2)) return 0;
  // Only this object's per-instance table changes: its metatable and __index both become the given
  // table, so lookups that miss in the member table go there instead of to the class interface
  // table.
  self->PushPerInstanceTable(state);
  lua_pushvalue(L, 2);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, 2);
  lua_setfield(L, -2, "__index");
  return 0;
}
