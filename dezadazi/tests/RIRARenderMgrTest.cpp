/*
 * Tests the render manager from Lua with a Marker renderable that appends its name to one shared
 * static string whenever it renders. Drawn sets a render table from Lua text, renders one frame
 * and returns the names in the order they were drawn. SetUp registers Marker, creates the globals
 * A to D and empties the record before each test. The tests cover the order of the table walk and
 * where it stops, the depth limit on a table that holds itself, the callbacks run before and after
 * a frame together with the frame counter, the GL calls a frame makes, and the fatal end of a
 * strict frame on a GL error.
 */
#include "GfxTest.h"
#include "RIRARenderMgr.h"
#include "RIRARenderState.h"
#include "RIRARenderable.h"

namespace {

// A renderable that writes its name down when it renders.
class Marker : public virtual RIRARenderable {
  // SetUp reaches this class through Marker::LuaClass and the script makes instances with
  // Marker.new.
  RIRA_LUA_FACTORY(Marker)

 public:
  Marker() { RTTI_BEGIN(Marker) RTTI_EXTEND(RIRARenderable) RTTI_END }

  // The base object's functions are registered first, then setName is added to the same table; the
  // nullptr pair ends the luaL_Reg array.
  void RegisterLuaFuncs(RIRALuaState& state) override {
    RIRALuaObject::RegisterLuaFuncs(state);
    static const luaL_Reg kFunctions[] = {{"setName", _setName}, {nullptr, nullptr}};
    luaL_register(state, nullptr, kFunctions);
  }

  // Appending rather than assigning lets one frame's record hold every Marker drawn, in order; the
  // string is shared by all markers, so the fixture clears it.
  void Render() override { sDrawn += mName; }

  static std::string sDrawn;

 private:
  static int _setName(lua_State* L) {
    RIRALuaState state(L);
    // The null check makes a call on something that is not a Marker do nothing, and a missing
    // second argument sets the name to the empty string.
    if (Marker* self = state.GetLuaObject<Marker>(1, false)) self->mName = state.GetValue<const char*>(2, "");
    return 0;
  }

  std::string mName;
};

// The static member needs this one definition outside the class.
std::string Marker::sDrawn;

class RenderMgrTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // The class must be registered before the script below runs, because that script calls
    // Marker.new.
    Marker::LuaClass::Get()->Register();
    Run("function marker(name) local m = Marker.new() m:setName(name) return m end "
        "A, B, C, D = marker('A'), marker('B'), marker('C'), marker('D')");
    Marker::sDrawn.clear();
  }

  // Clears the record between setting the table and rendering, so the result holds only what this
  // one frame drew.
  static std::string Drawn(const std::string& table) {
    Run("RIRARenderMgr.setRenderTable(" + table + ")");
    Marker::sDrawn.clear();
    RIRARenderMgr::Get()->Render();
    return Marker::sDrawn;
  }
};

TEST_F(RenderMgrTest, TheRenderTableIsWalkedDepthFirstUpToTheFirstGap) {
  struct Case {
    const char* mTable;
    const char* mDrawn;
  };
  // A nil or a number ends the walk ("{A, nil, B}" and "{A, 5, B}" draw only A), while a vertex
  // format, an empty table or a table holding _UserData is passed over and the walk goes on; a
  // value that is not a table draws nothing.
  const Case kCases[] = {
    {"{A, {B, C}, D}", "ABCD"},
    {"{A, nil, B}", "A"},
    {"{A, 5, B}", "A"},
    {"{A, RIRAVertexFormat.new(), B}", "AB"},
    {"{A, {}, {{B}}, C}", "ABC"},
    {"{A, {_UserData = B}, C}", "AC"},
    {"nil", ""},
    {"42", ""},
  };
  for (const Case& test : kCases) EXPECT_EQ(Drawn(test.mTable), test.mDrawn) << test.mTable;
  // The last table set was 42, and getRenderTable gives it back unchanged, so a value that is not
  // a table is kept as given.
  EXPECT_EQ(Eval("RIRARenderMgr.getRenderTable()"), "42");
}

TEST_F(RenderMgrTest, ATableThatHoldsItselfEnds) {
  // loop holds A, then itself, then B, so the walk goes down through loop[2] until the depth limit
  // and draws B at each level as it returns.
  Run("loop = {A} loop[2] = loop loop[3] = B");
  std::string drawn = Drawn("loop");
  EXPECT_EQ(drawn.size(), RIRARenderMgr::MAX_RENDER_TABLE_DEPTH * 2) << "each level draws A, then B on the way back";
}

int sBeforeCalls = 0;
int sAfterCalls = 0;
uint32_t sCounterSeenAfter = 0;

TEST_F(RenderMgrTest, CallbacksRunOncePerFrameAroundTheDrawing) {
  RIRARenderMgr* mgr = RIRARenderMgr::Get();
  // The counter arrives through the void* context, so a second registration with the same function
  // and the same context is a duplicate.
  auto before = [](void* counter) { ++*static_cast<int*>(counter); };
  // The value read here shows the frame counter has already moved on when after-frame callbacks
  // run: two frames leave it at 2.
  auto after = [](void*) {
    ++sAfterCalls;
    sCounterSeenAfter = RIRARenderMgr::Get()->GetFrameCounter();
  };
  // Both counters are statics shared across tests, so they are reset here.
  sBeforeCalls = sAfterCalls = 0;
  EXPECT_TRUE(mgr->AddRenderCallback(true, before, &sBeforeCalls));
  EXPECT_FALSE(mgr->AddRenderCallback(true, before, &sBeforeCalls));
  EXPECT_TRUE(mgr->AddRenderCallback(false, after, nullptr));
  EXPECT_EQ(Eval("RIRARenderMgr.getPerformance()"), "0.016666666666667") << "1/60 before the first frame";
  mgr->Render();
  mgr->Render();
  EXPECT_EQ(sBeforeCalls, 2);
  EXPECT_EQ(sAfterCalls, 2);
  EXPECT_EQ(sCounterSeenAfter, 2u);
  EXPECT_TRUE(mgr->RemoveRenderCallback(true, before));
  // Removing a callback that is no longer registered reports false.
  EXPECT_FALSE(mgr->RemoveRenderCallback(true, before));
  mgr->Render();
  EXPECT_EQ(sBeforeCalls, 2);
  EXPECT_EQ(Eval("RIRARenderMgr.getPerformanceDrawCount()"), "0");
}

TEST_F(RenderMgrTest, AFrameClearsDrawsFlushesAndDeletes) {
  // Texture 12 is queued for deletion; the last GL call of the frame must delete it, after the
  // clear.
  Device()->PushDeleter(RIRAGfxDevice::DELETE_TEXTURE, 12);
  Run("RIRAGfxDevice.setClearColor(0, 0, 1)");
  RIRARenderMgr::Get()->Render();
  std::vector<std::string> calls = mGL.Take();
  ASSERT_GE(calls.size(), 3u);
  // setClearColor got three values, and the alpha arrives at GL as 1.
  EXPECT_EQ(calls[0], GLRecorder::Call("ClearColor", 0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_EQ(calls[1], GLRecorder::Call("Clear", GL_COLOR_BUFFER_BIT));
  // rfind with position 0 checks only whether the string starts with the prefix.
  EXPECT_EQ(calls.back().rfind("DeleteTextures(1", 0), 0u);
  Run("RIRARenderMgr.enableBufferedRenderState(false)");
  EXPECT_FALSE(RIRARenderState::IsBufferedState());
  // With no argument the buffered render state is turned back on.
  Run("RIRARenderMgr.enableBufferedRenderState()");
  EXPECT_TRUE(RIRARenderState::IsBufferedState());
}

TEST_F(RenderMgrTest, StrictFramesEndOnAGLError) {
  RIRARenderMgr::Get()->SetFailOnGLError(true);
  // A frame with no GL error passes even in strict mode; only after the recorder reports
  // GL_INVALID_VALUE does the next frame end.
  RIRARenderMgr::Get()->Render();
  GLRecorder::sErrors = {GL_INVALID_VALUE};
  EXPECT_DEATH(RIRARenderMgr::Get()->Render(), "no GL error in the frame");
  // EXPECT_DEATH runs the frame in a child process, so this process still has the flag set and
  // must turn it off.
  RIRARenderMgr::Get()->SetFailOnGLError(false);
}

}  // namespace
