/*
 * Keeps Lua values alive, or watches them, from engine code through integer ids. Each
 * RIRALuaRefTable is one table held in the registry, either strong or weak in keys and values,
 * with its own free list of ids. RIRALuaRef uses the runtime's weak or strong table, records
 * whether it owns its id, and moves its value between the two tables when its strength changes.
 * Refs give ids back only while the runtime is open.
 */
#include "RIRALuaRef.h"

#include "RIRAGlobals.h"
#include "RIRALuaRuntime.h"
#include "zl_assert.h"

void RIRALuaRefTable::Init(lua_State* state, bool weak) {
  // Releases any previous table first, so a second Init does not leave the old table pinned in the
  // registry.
  Clear();
  mState = state;
  lua_newtable(state);
  if (weak) {
    lua_newtable(state);
    lua_pushstring(state, "kv");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
  }
  mTableID = luaL_ref(state, LUA_REGISTRYINDEX);
}

void RIRALuaRefTable::Clear() {
  if (mTableID != LUA_NOREF) luaL_unref(mState, LUA_REGISTRYINDEX, mTableID);
  Forget();
}

void RIRALuaRefTable::Forget() {
  mState = nullptr;
  mTableID = LUA_NOREF;
  mFreeIDs.Clear();
  mFreeCount = 0;
}

void RIRALuaRefTable::MakeChunk() {
  uint32_t currentSize = mFreeIDs.Size();
  ZL_ASSERT_MSG(currentSize <= (MAX_REF_ID - REFID_CHUNK_SIZE), "currentSize <= ( MAX_REF_ID - REFID_CHUNK_SIZE )");
  mFreeIDs.Init(currentSize + REFID_CHUNK_SIZE);
  // Called only when no free id is left, so the first REFID_CHUNK_SIZE slots can be overwritten.
  // New ids go in descending order and are popped from the end: from an empty list, slot 0 gets
  // 1024 and slot 1023 gets 1, so ids 1, 2, 3 are handed out first; the next chunk issues ids from
  // 1025 up.
  for (uint32_t i = 0; i < REFID_CHUNK_SIZE; ++i) mFreeIDs[i] = currentSize + REFID_CHUNK_SIZE - i;
  mFreeCount = REFID_CHUNK_SIZE;
}

int RIRALuaRefTable::Ref(const RIRALuaState& state, int index) {
  ZL_ASSERT_MSG(mTableID != LUA_NOREF, "this->mTableID != LUA_NOREF");
  index = state.AbsIndex(index);
  if (mFreeCount == 0) MakeChunk();
  int id = static_cast<int>(mFreeIDs[--mFreeCount]);
  lua_rawgeti(state, LUA_REGISTRYINDEX, mTableID);
  // A number key with an integer value, so the lua_rawgeti in PushRefID finds the same slot.
  lua_pushnumber(state, id);
  lua_pushvalue(state, index);
  lua_settable(state, -3);
  state.Pop(1);
  return id;
}

void RIRALuaRefTable::Unref(const RIRALuaState& state, int id) {
  ZL_ASSERT_MSG(mTableID != LUA_NOREF, "this->mTableID != LUA_NOREF");
  lua_rawgeti(state, LUA_REGISTRYINDEX, mTableID);
  lua_pushnumber(state, id);
  lua_pushnil(state);
  lua_settable(state, -3);
  state.Pop(1);
  // The freed id goes back on the free list, which has a slot for every id ever issued.
  mFreeIDs[mFreeCount++] = static_cast<uint32_t>(id);
}

void RIRALuaRefTable::PushRefID(const RIRALuaState& state, int id) const {
  ZL_ASSERT_MSG(mTableID != LUA_NOREF, "this->mTableID != LUA_NOREF");
  lua_rawgeti(state, LUA_REGISTRYINDEX, mTableID);
  lua_rawgeti(state, -1, id);
  lua_remove(state, -2);
}

namespace {

RIRALuaRefTable& TableOf(RIRALuaRuntime* runtime, bool weak) {
  return weak ? runtime->GetWeakRefTable() : runtime->GetStrongRefTable();
}

}  // namespace

void RIRALuaRef::SetRef(const RIRALuaState& state, int index, bool weak) {
  Clear();
  mWeak = weak ? 1 : 0;
  // A nil value stays unreferenced, so IsNil is true, but mWeak still records the requested
  // strength.
  if (lua_isnil(state, index)) return;
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!runtime) return;
  mRef = TableOf(runtime, weak).Ref(state, index);
  mOwns = 1;
}

void RIRALuaRef::Clear() {
  // Only an owner gives its id back, and only while the runtime is open; otherwise the id is just
  // forgotten.
  if (mRef != LUA_NOREF && mOwns) {
    if (RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen()) {
      TableOf(runtime, IsWeak()).Unref(runtime->GetMainState(), mRef);
    }
  }
  mRef = LUA_NOREF;
  mOwns = 0;
}

bool RIRALuaRef::PushRef(const RIRALuaState& state) {
  RIRALuaRuntime* runtime = mRef == LUA_NOREF ? nullptr : RIRALuaRuntime::GetIfOpen();
  if (!runtime) {
    lua_pushnil(state);
    return false;
  }
  TableOf(runtime, IsWeak()).PushRefID(state, mRef);
  // Exactly one value is pushed on every path.
  if (!lua_isnil(state, -1)) return true;
  // The collector took a weak value; its id is simply forgotten.
  mRef = LUA_NOREF;
  mOwns = 0;
  return false;
}

RIRAScopedLuaState RIRALuaRef::PushRefOnRuntime() {
  ZL_ASSERT_MSG(!IsNil(), "!this->IsNil ()");
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  PushRef(state);
  return state;
}

void RIRALuaRef::MakeWeak() {
  if (IsWeak() || IsNil()) return;
  Move(true);
}

void RIRALuaRef::MakeStrong() {
  if (!IsWeak() || IsNil()) return;
  Move(false);
}

void RIRALuaRef::Move(bool toWeak) {
  bool fromWeak = IsWeak();
  mWeak = toWeak ? 1 : 0;
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!runtime) return;
  RIRAScopedLuaState state = runtime->State();
  // With no runtime only the flag changes. Otherwise the value is pushed from the old table before
  // its id is freed, then stored in the other table under a new id that this ref owns; a weak
  // value that was already collected leaves the ref nil.
  TableOf(runtime, fromWeak).PushRefID(state, mRef);
  // An alias must not give back an id that its owner still holds.
  if (mOwns) TableOf(runtime, fromWeak).Unref(state, mRef);
  mRef = LUA_NOREF;
  mOwns = 0;
  if (lua_isnil(state, -1)) return;
  mRef = TableOf(runtime, toWeak).Ref(state, -1);
  mOwns = 1;
}

void RIRALuaRef::Take(RIRALuaRef& other) {
  Clear();
  mRef = other.mRef;
  mOwns = other.mOwns;
  mWeak = other.mWeak;
  // The other ref keeps its id but no longer owns it, so its Clear gives nothing back.
  other.mOwns = 0;
}

void RIRALuaRef::Alias(const RIRALuaRef& other) {
  Clear();
  mRef = other.mRef;
  mWeak = other.mWeak;
  // A copy that does not own the id: Clear on it never frees the owner's id.
  mOwns = 0;
}
