/*
 * Tests reference handles into the Lua state: a numbered reference table that hands out and reuses
 * ids, strong and weak references, moving a value between the two tables, moving and aliasing a
 * handle, and a shared-pointer field that retains its child. Each helper opens a scoped state
 * around its stack work, so the stack top is put back when it returns and only the reference keeps
 * the value alive.
 */
#include "EngineTest.h"
#include "RIRALuaClass.h"
#include "RIRALuaRef.h"
#include "RIRALuaSharedPtr.h"

namespace {

class RefTest : public EngineTest {
 protected:
  // Pushes a new table, refs it strongly or weakly and pops it.
  static void RefNewTable(RIRALuaRef& ref, bool weak) {
    RIRAScopedLuaState state(L());
    lua_newtable(state);
    lua_pushstring(state, "kept");
    lua_setfield(state, -2, "tag");
    // The tag field lets a later test check that the same table came back, not just some table.
    ref.SetRef(state, -1, weak);
  }
  static bool HoldsTable(RIRALuaRef& ref) {
    RIRAScopedLuaState state(L());
    return ref.PushRef(state) && lua_istable(state, -1);
  }
};

TEST_F(RefTest, TableHandsOutIdsFromOneInChunksAndReusesTheNewestFreed) {
  RIRALuaRefTable table;
  table.InitStrong(L());
  RIRAScopedLuaState state(L());
  lua_pushboolean(state, 1);
  std::vector<int> ids;
  // The same boolean is referenced 1025 times, so the ids must keep counting from 1 past the
  // 1024th without a gap.
  for (int i = 0; i < 1025; ++i) ids.push_back(table.Ref(state, -1));
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1023], 1024);
  EXPECT_EQ(ids[1024], 1025);
  table.Unref(state, 5);
  table.Unref(state, 9);
  // Freed ids come back newest first: 9 was freed after 5, so it is handed out before 5.
  EXPECT_EQ(table.Ref(state, -1), 9);
  EXPECT_EQ(table.Ref(state, -1), 5);
  table.PushRefID(state, 9);
  EXPECT_TRUE(lua_toboolean(state, -1));
  table.Unref(state, 9);
  // Once unreferenced, the freed slot reads as nil rather than the old value.
  table.PushRefID(state, 9);
  EXPECT_TRUE(lua_isnil(state, -1));
}

TEST_F(RefTest, NilMakesAnEmptyReference) {
  RIRAScopedLuaState state(L());
  lua_pushnil(state);
  RIRALuaRef ref = state.GetStrongRef(-1);
  EXPECT_TRUE(ref.IsNil());
  // Push reports false for an empty reference.
  EXPECT_FALSE(state.Push(ref));
  EXPECT_TRUE(lua_isnil(state, -1));
}

TEST_F(RefTest, WeakReferenceEmptiesItselfOnceTheValueIsCollected) {
  RIRALuaRef strong;
  RIRALuaRef weak;
  RefNewTable(strong, false);
  RefNewTable(weak, true);
  // The helpers' scoped states have already popped both tables, so only the strong reference keeps
  // one alive through the full collection.
  FullCollect();
  EXPECT_TRUE(HoldsTable(strong));
  EXPECT_FALSE(HoldsTable(weak));
  EXPECT_TRUE(weak.IsNil());
}

TEST_F(RefTest, MovingBetweenTablesKeepsTheValueUnderANewId) {
  RIRALuaRef ref;
  RefNewTable(ref, false);
  // Switching tables gives the value a new id. The collection after MakeStrong shows that the
  // strong table now holds it, and the tag shows it is the same table.
  ref.MakeWeak();
  EXPECT_TRUE(ref.IsWeak());
  EXPECT_TRUE(HoldsTable(ref));
  ref.MakeStrong();
  EXPECT_FALSE(ref.IsWeak());
  FullCollect();
  ASSERT_TRUE(HoldsTable(ref));
  RIRAScopedLuaState state(L());
  ref.PushRef(state);
  EXPECT_STREQ(state.GetFieldString(-1, "tag", "").c_str(), "kept");
}

TEST_F(RefTest, TakeMovesOwnershipAndAliasOwnsNothing) {
  RIRALuaRef source;
  RefNewTable(source, false);
  RIRALuaRef taken(std::move(source));
  // Clearing the moved-from handle must not free the value that the new handle now owns.
  source.Clear();
  EXPECT_TRUE(HoldsTable(taken));

  RIRALuaRef alias;
  // An alias shares the owner's id without owning it, so neither MakeWeak nor Clear on the alias
  // affects the owner's value.
  alias.Alias(taken);
  alias.MakeWeak();
  alias.Clear();
  EXPECT_TRUE(HoldsTable(taken));

  int id = taken.GetRef();
  taken.Clear();
  RIRAScopedLuaState state(L());
  // After the owner is cleared, its old id reads nil in the runtime's strong table.
  Runtime()->GetStrongRefTable().PushRefID(state, id);
  EXPECT_TRUE(lua_isnil(state, -1));
}

// An owner that counts how often each child is held.
class Holder : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(Holder)

 public:
  Holder() { RTTI_BEGIN(Holder) RTTI_EXTEND(RIRALuaObject) RTTI_END }
  // Setting the child to null releases the child this holder retains, so deleting an owner also
  // frees a child that nothing else holds.
  ~Holder() override { mChild.Set(*this, nullptr); }
  RIRALuaSharedPtr<Holder> mChild;
};

TEST_F(RefTest, SharedPointerRetainsTheNewChildBeforeReleasingTheOld) {
  Holder::LuaClass::Get()->Register();
  Holder* owner = new Holder();
  Holder* first = new Holder();
  Holder* second = new Holder();
  owner->mChild.Set(*owner, first);
  // Setting the pointer it already holds leaves the count at 1 instead of retaining twice.
  owner->mChild.Set(*owner, first);
  EXPECT_EQ(first->GetRefCount(), 1u);
  // The extra retain keeps the first child alive when the next Set releases it, so its count can
  // still be read afterwards.
  first->Retain();
  owner->mChild.Set(*owner, second);
  EXPECT_EQ(first->GetRefCount(), 1u);
  EXPECT_EQ(second->GetRefCount(), 1u);
  EXPECT_EQ(owner->mChild.Get(), second);
  first->Release();
  uint32_t before = Runtime()->GetObjectCount();
  // The first child was freed by the Release above. Deleting the owner frees it and releases the
  // second child, so two objects go.
  delete owner;
  EXPECT_EQ(Runtime()->GetObjectCount(), before - 2);
}

}  // namespace
