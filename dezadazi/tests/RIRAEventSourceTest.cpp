/*
 * Tests listeners that Lua scripts attach to event sources of two kinds: an instance source, whose
 * listeners belong to one object and receive it as the first argument, and a global singleton,
 * whose listeners receive nothing. Emitter and Station each add a Fire helper that asks the base
 * class to push the listener and then calls it. Fire returns false when nothing was pushed or when
 * the call fails. The fixture registers both Lua classes before each test so that the scripts can
 * create and reach them.
 */
#include "EngineTest.h"
#include "RIRAEventSource.h"
#include "RIRALuaClass.h"

namespace {

class Emitter : public virtual RIRAInstanceEventSource {
  RIRA_LUA_FACTORY(Emitter)

 public:
  Emitter() { RTTI_BEGIN(Emitter) RTTI_EXTEND(RIRAInstanceEventSource) RTTI_END }

  // Calls the listener of the event with (self, argument); false when there is none.
  bool Fire(uint32_t eventID, int argument) {
    RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
    // The base class pushes the listener and then the object, so after the argument is added the
    // call gets two values and the listener sees (self, argument).
    if (!PushListenerAndSelf(eventID, state)) return false;
    state.Push(argument);
    return state.DebugCall(2, 0) == 0;
  }
};

class Station : public RIRAGlobalClass<Station, RIRAGlobalEventSource> {
  RIRA_LUA_SINGLETON(Station)

 public:
  Station() { RTTI_BEGIN(Station) RTTI_EXTEND(RIRAGlobalEventSource) RTTI_END }

  bool Fire(uint32_t eventID) {
    RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
    if (!PushListener(eventID, state)) return false;
    return state.DebugCall(0, 0) == 0;
  }
};

class EventSourceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Emitter::LuaClass::Get()->Register();
    Station::LuaClass::Get()->Register();
  }
  static Emitter* Global(const char* name) {
    RIRAScopedLuaState state(L());
    lua_getglobal(state, name);
    return state.GetLuaObject<Emitter>(-1, false);
  }
};

TEST_F(EventSourceTest, InstanceListenersAreCalledWithSelfAndArePerInstance) {
  Run(R"(
    a = Emitter.new() b = Emitter.new() calls = ''
    a:setListener(1, function(self, n) calls = calls .. 'a' .. n .. tostring(self == a) end)
    b:setListener(1, function(self, n) calls = calls .. 'b' .. n end)
    b:setListener(2, 'not a function')
  )");
  // The stack top is saved so that the check after the fires can show that each fire, including
  // the failing ones, leaves the Lua stack balanced.
  int top = lua_gettop(L());
  EXPECT_TRUE(Global("a")->Fire(1, 7));
  EXPECT_TRUE(Global("b")->Fire(1, 8));
  // Event 2 on b holds a string rather than a function, and event 3 on a was never set, so both
  // fires return false without running anything.
  EXPECT_FALSE(Global("b")->Fire(2, 9));
  EXPECT_FALSE(Global("a")->Fire(3, 9));
  EXPECT_EQ(lua_gettop(L()), top);
  // Only the two real listeners ran: 'a' .. 7 .. 'true' (self was a), then 'b' .. 8.
  EXPECT_EQ(Eval("calls"), "a7trueb8");
}

TEST_F(EventSourceTest, NilListenerRemovesAndWrongArgumentsDoNothing) {
  // Calling setListener with no function clears event 1, so the listener that would set fired is
  // gone.
  Run("a = Emitter.new() a:setListener(1, function() fired = true end) a:setListener(1)");
  // A non-numeric event ID and a call whose self is a plain table are both expected to register
  // nothing, so events 1 and 0 stay empty.
  Run("a:setListener('x', function() end) a.setListener({}, 1, print)");
  Emitter* emitter = Global("a");
  EXPECT_FALSE(emitter->Fire(1, 0));
  EXPECT_FALSE(emitter->Fire(0, 0));
  EXPECT_EQ(Eval("fired"), "nil");
}

TEST_F(EventSourceTest, FreshSourceHasNoListenersAndSingletonKeepsItsTable) {
  Station* station = Station::Get();
  EXPECT_FALSE(station->Fire(0));
  Run("function stationListener() heard = (heard or 0) + 1 end");
  RIRAScopedLuaState state(L());
  state.Push(5);
  lua_getglobal(state, "stationListener");
  // Index -2 points at the pushed event ID 5, with the function just above it. The full collection
  // then checks that the singleton's listener table survives garbage collection.
  station->SetListener(state, -2);
  FullCollect();
  EXPECT_TRUE(station->Fire(5));
  EXPECT_TRUE(station->Fire(5));
  EXPECT_EQ(Eval("heard"), "2");
}

}  // namespace
