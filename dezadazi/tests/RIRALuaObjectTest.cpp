/*
 * Tests the binding between engine objects and Lua userdata using three classes. Probe is a
 * factory class that counts its live instances in sAlive and echoes its number argument through
 * poke, Other is a second factory class used as a wrong self, and Solo is a singleton with a
 * class-level ping. SetUp registers all three and records sAlive, and TearDown expects the same
 * count once the context is gone, so each test must release what it retains. The tests follow
 * lifetimes across userdata collection and retain counts, and cover tombstones left by deletion.
 * They also cover per-instance interface and member tables, class extension, and finalisers still
 * pending during incremental collection.
 */
#include "EngineTest.h"
#include "RIRALuaClass.h"

#include <regex>

namespace {

// A factory class that counts its live instances; poke(n) answers n.
class Probe : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(Probe)

 public:
  Probe() {
    RTTI_BEGIN(Probe) RTTI_EXTEND(RIRALuaObject) RTTI_END
    ++sAlive;
  }
  ~Probe() override { --sAlive; }

  // Base functions go in first, then poke, so the interface has both.
  void RegisterLuaFuncs(RIRALuaState& state) override {
    RIRALuaObject::RegisterLuaFuncs(state);
    static const luaL_Reg kFunctions[] = {{"poke", _poke}, {nullptr, nullptr}};
    luaL_register(state, nullptr, kFunctions);
  }

  static int sAlive;

 private:
  // Returns nothing when CheckParams rejects the arguments or self is not a Probe. Otherwise it
  // pushes argument 2 as an int, with -7 as the fallback.
  static int _poke(lua_State* L) {
    RIRALuaState state(L);
    if (!state.CheckParams(1, "UN")) return 0;
    if (!state.GetLuaObject<Probe>(1, true)) return 0;
    state.Push(state.GetValue<int>(2, -7));
    return 1;
  }
};

int Probe::sAlive = 0;

class Other : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(Other)

 public:
  Other() { RTTI_BEGIN(Other) RTTI_EXTEND(RIRALuaObject) RTTI_END }
};

class Solo : public RIRAGlobalClass<Solo, RIRALuaObject> {
  RIRA_LUA_SINGLETON(Solo)

 public:
  Solo() { RTTI_BEGIN(Solo) RTTI_EXTEND(RIRALuaObject) RTTI_END }

  // Registering on the class table lets scripts call Solo.ping with no instance.
  void RegisterLuaClass(RIRALuaState& state) override {
    static const luaL_Reg kFunctions[] = {{"ping", _ping}, {nullptr, nullptr}};
    luaL_register(state, nullptr, kFunctions);
  }

 private:
  static int _ping(lua_State* L) {
    lua_pushstring(L, "pong");
    return 1;
  }
};

class ObjectTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // This registration runs before every test. Registering again creates no object, as the
    // registration test shows.
    Probe::LuaClass::Get()->Register();
    Other::LuaClass::Get()->Register();
    Solo::LuaClass::Get()->Register();
    mAliveBefore = Probe::sAlive;
  }
  void TearDown() override {
    // The count is checked after the base teardown, so the context's own finalisers have already
    // run.
    EngineTest::TearDown();
    EXPECT_EQ(Probe::sAlive, mAliveBefore) << "probes left alive by the context";
  }

  static Probe* Global(const char* name) {
    RIRAScopedLuaState state(L());
    lua_getglobal(state, name);
    return state.GetLuaObject<Probe>(-1, false);
  }
  static void SetGlobal(const char* name, Probe* probe) {
    RIRAScopedLuaState state(L());
    state.Push(probe);
    lua_setglobal(state, name);
  }
  // One finaliser per step: a full-size step may run a whole batch of them,
  // and how many depends on how much else the heap holds.
  static void StepUntilOneProbeIsFinalised() {
    // LUA_GCSETSTEPMUL returns the old multiplier, which is restored afterwards. The loop spins
    // until the count changes, so a caller must first leave a probe unreachable.
    int stepMultiplier = lua_gc(L(), LUA_GCSETSTEPMUL, 1);
    int alive = Probe::sAlive;
    while (Probe::sAlive == alive) lua_gc(L(), LUA_GCSTEP, 0);
    lua_gc(L(), LUA_GCSETSTEPMUL, stepMultiplier);
  }

  int mAliveBefore = 0;
};

TEST_F(ObjectTest, ObjectHeldOnlyByLuaGoesWithItsUserdata) {
  // The local p is unreachable once the chunk ends, so only keep survives the first collection.
  Run("local p = Probe.new() keep = Probe.new()");
  FullCollect();
  EXPECT_EQ(Probe::sAlive, mAliveBefore + 1);
  Run("keep = nil");
  FullCollect();
  EXPECT_EQ(Probe::sAlive, mAliveBefore);
}

TEST_F(ObjectTest, RetainedObjectOutlivesItsUserdataAndIsBoundAfresh) {
  Run("keep = Probe.new() keep.field = 5 keep:setInterface({ poke = function() return 'old' end })");
  Probe* probe = Global("keep");
  ASSERT_NE(probe, nullptr);
  // Retain keeps the engine object alive after its userdata is collected, leaving it unbound.
  probe->Retain();
  Run("keep = nil");
  FullCollect();
  EXPECT_EQ(Probe::sAlive, mAliveBefore + 1);
  EXPECT_FALSE(probe->IsBound());

  // Pushing binds a new userdata. The old field and the custom interface belonged to the collected
  // one, so field is nil and poke is the class's again.
  SetGlobal("again", probe);
  EXPECT_EQ(Eval("again.field"), "nil");
  EXPECT_EQ(Eval("again:poke(3)"), "3");
  probe->Release();
  Run("again = nil");
  FullCollect();
  EXPECT_EQ(Probe::sAlive, mAliveBefore);
}

TEST_F(ObjectTest, PrintedObjectShowsAddressAndClassName) {
  Run("Probe.extend('Printed')");
  std::regex plain("0x[0-9a-f]+ <Probe>");
  std::regex extended("0x[0-9a-f]+ <Printed>");
  EXPECT_TRUE(std::regex_match(Eval("Probe.new()"), plain)) << Eval("Probe.new()");
  EXPECT_TRUE(std::regex_match(Eval("Printed.new()"), extended)) << Eval("Printed.new()");
}

TEST_F(ObjectTest, DeletedObjectLeavesATombstoneThatReportsEveryUse) {
  Run("victim = Probe.new() doomed = Probe.new()");
  // Deleting from engine code leaves victim as a tombstone. deleteLuaData frees doomed's probe,
  // and its tostring then prints nil.
  delete Global("victim");
  std::string output = Capture(
      "print(pcall(function() return victim:poke(1) end)) rira.deleteLuaData(doomed) print(tostring(doomed))");
  EXPECT_NE(output.find("----------------------------------------------------------------\n"
                        "ERROR: Attempt to access missing object instance.\n"
                        "stack traceback:\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("attempt to call method 'poke' (a nil value)"), std::string::npos) << output;
  EXPECT_NE(output.find("\nnil\n"), std::string::npos) << output;
  EXPECT_EQ(Probe::sAlive, mAliveBefore);
  Run("victim = nil doomed = nil");
  FullCollect();
}

TEST_F(ObjectTest, DeleteLuaDataLeavesObjectsThatEngineCodeHolds) {
  Run("held = Probe.new()");
  Probe* probe = Global("held");
  probe->Retain();
  // A retained object, a class table and a number all survive deleteLuaData.
  Run("rira.deleteLuaData(held) rira.deleteLuaData(Solo) rira.deleteLuaData(5)");
  EXPECT_EQ(Eval("held:poke(2)"), "2");
  EXPECT_EQ(Eval("Solo.ping()"), "pong");
  probe->Release();
}

TEST_F(ObjectTest, SetInterfaceChangesOneInstanceOnly) {
  Run("a = Probe.new() b = Probe.new() a:setInterface({ poke = function() return 'custom' end })");
  EXPECT_EQ(Eval("a:poke(1)"), "custom");
  EXPECT_EQ(Eval("b:poke(1)"), "1");
  // A non-table argument leaves b with the class's poke.
  Run("b:setInterface(5)");
  EXPECT_EQ(Eval("b:poke(2)"), "2");
}

TEST_F(ObjectTest, ExtendedClassesInheritAndNameTheirInstances) {
  // For a factory class the extend callback receives interface, class, superInterface and
  // superClass. Methods added at one level are seen by subclasses only, never by the class that
  // was extended.
  Run(R"(
    Probe.extend('Mid', function(interface, class, superInterface, superClass)
      function interface.mid() return 'mid' end
      function class.tag() return 'tag' end
      assert(superClass == Probe and superInterface == Probe.getInterfaceTable())
    end)
    Mid.extend('Low', function(interface) function interface.low() return 'low' end end)
    x = Low.new(1, 2, 3)
  )");
  EXPECT_EQ(Eval("x:getClassName()"), "Low");
  EXPECT_EQ(Eval("Low.getClassName()"), "Low");
  EXPECT_EQ(Eval("x:mid() .. x:low() .. x:poke(3)"), "midlow3");
  EXPECT_EQ(Eval("x:getClass() == Low and Low.tag()"), "tag");
  EXPECT_EQ(Eval("Low.new() ~= x"), "true");
  EXPECT_EQ(Eval("Probe.new().mid"), "nil");
  EXPECT_EQ(Eval("Mid.new().low"), "nil");
  EXPECT_EQ(Eval("Probe.new():getClass() == Probe"), "true");
}

TEST_F(ObjectTest, ReplacedMemberTableKeepsThePerInstanceTable) {
  Run("obj = Probe.new() obj.old = 1 obj:setInterface({ poke = function() return 'own' end }) fresh = { new = 2 }");
  Probe* probe = Global("obj");
  {
    RIRAScopedLuaState state(L());
    lua_getglobal(state, "fresh");
    // The object takes fresh as its member table, so old fields vanish while the setInterface
    // override stays.
    probe->SetMemberTable(state, -1);
  }
  EXPECT_EQ(Eval("obj.old"), "nil");
  EXPECT_EQ(Eval("obj.new"), "2");
  EXPECT_EQ(Eval("obj:poke()"), "own");
  Run("obj.written = 3 fresh = nil");
  // A later write is readable through getmetatable(obj). After fresh is set to nil, the object
  // alone still reaches the replacement table.
  EXPECT_EQ(Eval("getmetatable(obj).written"), "3");
  Run("obj = nil");
  FullCollect();
  EXPECT_EQ(Probe::sAlive, mAliveBefore);
}

TEST_F(ObjectTest, LuaRetainCountsEachRetainAndKeepsOneEntry) {
  Run("parent = Probe.new() child = Probe.new()");
  Probe* parent = Global("parent");
  Probe* child = Global("child");
  // Two retains raise the count to 2. With the child global dropped, one release leaves count 1,
  // and both probes stay alive through a collection. The second release frees the child.
  parent->LuaRetain(child);
  parent->LuaRetain(child);
  EXPECT_EQ(child->GetRefCount(), 2u);
  Run("child = nil");
  FullCollect();
  parent->LuaRelease(child);
  EXPECT_EQ(child->GetRefCount(), 1u);
  FullCollect();
  EXPECT_EQ(Probe::sAlive, mAliveBefore + 2);
  parent->LuaRelease(child);
  FullCollect();
  EXPECT_EQ(Probe::sAlive, mAliveBefore + 1);
}

TEST_F(ObjectTest, ValuesThatAreNoProbeGiveNoResults) {
  // Covered: a file handle, plain tables, a _UserData field that is not a probe userdata, an
  // Other, a bare proxy and a number. Only a table whose _UserData holds a Probe is accepted as
  // self.
  const char* selves[] = {"io.stdout", "{}", "{ _UserData = 5 }", "{ _UserData = io.stdout }", "Other.new()",
                          "newproxy()", "5"};
  for (const char* self : selves) {
    EXPECT_EQ(Eval(std::string("select('#', Probe.new().poke(") + self + ", 1))"), "0") << self;
  }
  EXPECT_EQ(Eval("Probe.new().poke({ _UserData = Probe.new() }, 4)"), "4");
}

TEST_F(ObjectTest, MetamethodsCalledByScriptsTouchOnlyLiveEngineUserdata) {
  // __gc and __tostring do nothing to foreign userdata, but calling __gc on early directly
  // finalises its probe.
  Run("early = Probe.new() local meta = getmetatable(early)"
      " meta.__gc(io.stdout) meta.__gc(newproxy()) meta.__tostring(io.stdout) meta.__gc(early)");
  EXPECT_EQ(Probe::sAlive, mAliveBefore);
  // The finalised userdata is a tombstone: each use is an error, not a call on a dead object.
  std::string output = Capture("print(pcall(function() return early:poke(1) end))");
  EXPECT_NE(output.find("ERROR: Attempt to access missing object instance."), std::string::npos) << output;
  EXPECT_NE(output.find("false\t"), std::string::npos) << output;
  EXPECT_NE(output.find("attempt to call method 'poke' (a nil value)"), std::string::npos) << output;
  Run("early = nil");
  FullCollect();
}

TEST_F(ObjectTest, RegistrationKeepsNoInstanceAndPublishesTheTables) {
  // Registration allocates no object. Solo has no new, yet answers getClassName with a dot or a
  // colon call.
  uint32_t objects = Runtime()->GetObjectCount();
  Probe::LuaClass::Get()->Register();
  EXPECT_EQ(Runtime()->GetObjectCount(), objects);
  EXPECT_EQ(Eval("Probe.getClassName()"), "Probe");
  EXPECT_EQ(Eval("type(Probe.new())"), "userdata");
  EXPECT_EQ(Eval("Probe.getInterfaceTable().poke ~= nil"), "true");
  EXPECT_EQ(Eval("Solo.new"), "nil");
  EXPECT_EQ(Eval("Solo.getClassName()"), "Solo");
  EXPECT_EQ(Eval("Solo:getClassName()"), "Solo");
}

TEST_F(ObjectTest, ExtendedSingletonSeesBothClassTables) {
  // A singleton's extend callback receives class and superClass only. Duo inherits ping and adds
  // extra, and Solo is left unchanged.
  Run("Solo.extend('Duo', function(class, superClass) function class.extra() return superClass.ping() .. '!' end end)");
  EXPECT_EQ(Eval("Duo.ping() .. Duo.extra() .. Duo.getClassName()"), "pongpong!Duo");
  EXPECT_EQ(Eval("Solo.extra"), "nil");
  EXPECT_EQ(Eval("Solo.getClassName()"), "Solo");
}

// The collector finalises the newest userdata first, so a probe made before a
// batch of garbage is still awaiting its finaliser when the first one has run.
class HalfCollectedTest : public ObjectTest, public ::testing::WithParamInterface<bool> {};

// Runs with and without an engine-side retain. The twenty newer probes are finalised first, so
// after one step pending's userdata is still awaiting its finaliser. Pushing the probe then prints
// the warning, forces that finaliser and binds a new userdata, so the old field is gone while the
// object stays valid.
TEST_P(HalfCollectedTest, PushForcesThePendingFinaliserAndBindsAgain) {
  bool retained = GetParam();
  Run("pending = Probe.new() pending.field = 1");
  Probe* probe = Global("pending");
  RIRAWeakPtr<Probe> weak;
  weak.Set(probe);
  if (retained) probe->Retain();
  Run("pending = nil for i = 1, 20 do Probe.new() end");
  StepUntilOneProbeIsFinalised();
  ASSERT_TRUE(weak.IsValid());
  ASSERT_TRUE(probe->IsBound());

  ::testing::internal::CaptureStdout();
  SetGlobal("again", probe);
  std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Attempt to access RIRALuaObject userdata tagged for garbage collection"), std::string::npos);
  ASSERT_TRUE(weak.IsValid());
  EXPECT_EQ(Eval("again:poke(8)"), "8");
  EXPECT_EQ(Eval("again.field"), "nil");
  if (retained) probe->Release();
  Run("again = nil");
  FullCollect();
  EXPECT_FALSE(weak.IsValid());
}

// Instantiates the suite once for false and once for true.
INSTANTIATE_TEST_SUITE_P(RetainedOrNot, HalfCollectedTest, ::testing::Bool());

// A parent that lets go of its child while both userdata await their
// finalisers frees the child at once; the child's finaliser must find nothing.
TEST_F(ObjectTest, ChildFreedWhileItsFinaliserIsPendingIsNotReachedAgain) {
  Run("parent = Probe.new() child = Probe.new()");
  Probe* parent = Global("parent");
  Probe* child = Global("child");
  parent->Retain();
  // The parent is retained so that LuaRelease can be called while the parent's own userdata awaits
  // collection.
  parent->LuaRetain(child);
  Run("parent = nil child = nil for i = 1, 20 do Probe.new() end");
  StepUntilOneProbeIsFinalised();
  ASSERT_TRUE(child->IsBound());
  int alive = Probe::sAlive;
  // Releasing the last reference frees the child at once, dropping the count by one even though
  // its userdata's finaliser is still pending.
  parent->LuaRelease(child);
  EXPECT_EQ(Probe::sAlive, alive - 1);
  FullCollect();
  parent->Release();
  FullCollect();
  EXPECT_EQ(Probe::sAlive, mAliveBefore);
}

}  // namespace
