/*
 * Drives each frame for the render manager singleton. It advances the frame clock, publishes the
 * render task thread, updates shaders and runs the before-render callbacks. It then clears the
 * surface and walks the script-set render table, drawing each renderable it reaches. After
 * presenting, flushing and running the device's deferred deletions, it can check GL errors and
 * perform a requested frame grab before the after-render callbacks. It stores the draw, triangle
 * and duration figures that the Lua functions report.
 */
#include "RIRARenderMgr.h"

#include "RIRAGfxDevice.h"
#include "RIRAGpuProfiler.h"
#include "RIRAImage.h"
#include "RIRARenderState.h"
#include "RIRARenderable.h"
#include "RIRAShaderMgr.h"
#include "USDeviceTime.h"

#include <cstdio>

namespace {

uint64_t TimeStamp() {
  uint64_t stamp = 0;
  USDeviceTime::GetTimeStamp(stamp);
  return stamp;
}

}  // namespace

RIRARenderMgr::RIRARenderMgr() : mRenderTaskThread(USHashedString("RenderTask"), true) {
  RTTI_BEGIN(RIRARenderMgr)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRARenderMgr::~RIRARenderMgr() {
  mBeforeRender.clear();
  mAfterRender.clear();
  mRenderTable.Clear();
  mGrabCallback.Clear();
  mGrabImage.Set(*this, nullptr);
}

bool RIRARenderMgr::AddRenderCallback(bool before, USCallback::Function function, void* userData) {
  std::vector<USCallback>& callbacks = CallbacksOf(before);
  for (const USCallback& callback : callbacks) {
    // Duplicates are judged by the function pointer alone, so the same function with other user
    // data is refused.
    if (callback.mFunction == function) return false;
  }
  callbacks.emplace_back(function, userData);
  return true;
}

bool RIRARenderMgr::RemoveRenderCallback(bool before, USCallback::Function function) {
  std::vector<USCallback>& callbacks = CallbacksOf(before);
  for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
    // Only the first match is erased; since adding refuses duplicates, it is the only one.
    if (it->mFunction != function) continue;
    callbacks.erase(it);
    return true;
  }
  return false;
}

// The first frame keeps the default delta and adds nothing.
void RIRARenderMgr::AdvanceTime() {
  double now = USDeviceTime::GetTimeInSeconds();
  if (mLastRenderTime > 0.0) {
    // Example: last frame at 10.00 s and now at 10.02 s give a delta of 0.02 s, which is added to
    // the running render time.
    mFrameDelta = now - mLastRenderTime;
    mRenderTime += mFrameDelta;
  }
  mLastRenderTime = now;
}

void RIRARenderMgr::Render() {
  AdvanceTime();
  mRenderTaskThread.Publish();
  if (RIRAShaderMgr* shaders = RIRAGlobals::GetPtr<RIRAShaderMgr>()) shaders->Update(static_cast<float>(mFrameDelta));
  RIRAGpuProfiler& profiler = RIRAGpuProfiler::Get();
  profiler.BeginFrame();
  USCallback::CallAll(mBeforeRender);
  // Stamped after the before-render callbacks, so the measured duration leaves them out but counts
  // drawing, the grab and the after-render callbacks.
  mFrameTimeStamp = TimeStamp();
  ++mFrameCounter;
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->ClearSurface();
  DrawRenderTable();
  device->ShowOffscreenBuffer();
  device->FlushBuffer();
  device->ProcessDeleters();
  if (mFailOnGLError) CheckGLErrors();
  if (mGrabRequested) Grab();
  USCallback::CallAll(mAfterRender);
  mDrawCount = profiler.GetDrawCount();
  mTriangleCount = profiler.GetTriangleCount();
  uint64_t micros = USDeviceTime::TicksToMicrosecondsUnsigned(TimeStamp() - mFrameTimeStamp);
  // Example: 16667 microseconds become 0.016667 seconds.
  mRenderDuration = static_cast<double>(micros) * 1e-6;
  profiler.EndFrame();
}

void RIRARenderMgr::CheckGLErrors() {
  uint32_t errors = RIRAGfxDevice::Get()->LogErrors();
  if (errors == 0) return;
  // The count is written and flushed to stderr before the assertion failure is raised, so it is
  // out first.
  std::fprintf(stderr, "The frame left %u GL error(s)\n", errors);
  std::fflush(stderr);
  zl_assert_fail("no GL error in the frame", __FILE__, __LINE__);
}

// Without an image there is nothing to read into; the callback still hears
// that the frame is done.
void RIRARenderMgr::Grab() {
  // Cleared before the callback runs, so a callback that calls grabNextFrame again asks for the
  // following frame.
  mGrabRequested = false;
  if (RIRAImage* image = mGrabImage.Get()) RIRAGfxDevice::Get()->ReadFrameBuffer(*image);
  if (mGrabCallback.IsNil()) return;
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  // The callback is called with no arguments, and its results are not kept.
  if (mGrabCallback.PushRef(state)) state.DebugCall(0, 0);
}

void RIRARenderMgr::DrawRenderTable() {
  if (mRenderTable.IsNil()) return;
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  // Scripts may have set anything: only a table is walked.
  if (!mRenderTable.PushRef(state) || !lua_istable(state, -1)) return;
  RenderTable(state, -1);
}

void RIRARenderMgr::RenderTable(RIRALuaState& state, int index) {
  RenderTableAtDepth(state, index, 0);
}

// Depth first, in index order; the first entry that is neither a userdata
// nor a table ends the walk of its table.
void RIRARenderMgr::RenderTableAtDepth(RIRALuaState& state, int index, uint32_t depth) {
  // Each level needs room for the one element it pushes; if the stack cannot grow, the table is
  // skipped.
  if (depth >= MAX_RENDER_TABLE_DEPTH || !lua_checkstack(state, 2)) return;
  // Made absolute because the pushes below shift what a negative index such as -1 refers to.
  index = state.AbsIndex(index);
  // Example: {a, {b, c}, 5, d} draws a, then b and c at depth 1, and stops at 5, so d is never
  // drawn; an ordinary sequence ends at its first nil.
  for (int i = 1;; ++i) {
    lua_rawgeti(state, index, i);
    int type = lua_type(state, -1);
    if (type == LUA_TUSERDATA) {
      // A userdata that is not a renderable is passed over without ending the walk.
      if (RIRARenderable* renderable = state.GetLuaObject<RIRARenderable>(-1, false)) renderable->Render();
    } else if (type == LUA_TTABLE) {
      RenderTableAtDepth(state, -1, depth + 1);
    }
    // Popped before the type test, so leaving the loop also leaves the stack as the walk found it.
    state.Pop(1);
    if (type != LUA_TUSERDATA && type != LUA_TTABLE) return;
  }
}

void RIRARenderMgr::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"captureGpuFrame", _captureGpuFrame},
    {"enableBufferedRenderState", _enableBufferedRenderState},
    {"getPerformance", _getPerformance},
    {"getPerformanceDrawCount", _getPerformanceDrawCount},
    {"getPerformanceTriangleCount", _getPerformanceTriangleCount},
    {"getRenderTable", _getRenderTable},
    {"grabNextFrame", _grabNextFrame},
    {"setRenderTable", _setRenderTable},
    {nullptr, nullptr},
  };
  // With a null library name, luaL_register puts the functions into the table at the top of the
  // stack.
  luaL_register(state, nullptr, kFunctions);
}

int RIRARenderMgr::_captureGpuFrame(lua_State* L) {
  // Argument 1 defaults to true when it is absent.
  RIRAGpuProfiler::Get().CaptureFrame(RIRALuaState(L).GetValue<bool>(1, true));
  return 0;
}

int RIRARenderMgr::_enableBufferedRenderState(lua_State* L) {
  RIRARenderState::SetBufferedState(RIRALuaState(L).GetValue<bool>(1, true));
  return 0;
}

int RIRARenderMgr::_getPerformance(lua_State* L) {
  RIRALuaState(L).Push(Get()->mRenderDuration);
  return 1;
}

int RIRARenderMgr::_getPerformanceDrawCount(lua_State* L) {
  RIRALuaState(L).Push(Get()->mDrawCount);
  return 1;
}

int RIRARenderMgr::_getPerformanceTriangleCount(lua_State* L) {
  RIRALuaState(L).Push(Get()->mTriangleCount);
  return 1;
}

int RIRARenderMgr::_getRenderTable(lua_State* L) {
  RIRALuaState state(L);
  Get()->mRenderTable.PushRef(state);
  return 1;
}

int RIRARenderMgr::_setRenderTable(lua_State* L) {
  RIRALuaState state(L);
  // Any value is held, not only a table; DrawRenderTable walks it only when it is a table.
  Get()->mRenderTable.SetStrongRef(state, 1);
  return 0;
}

// Argument 2 is kept whatever it is: something that is no function fails
// when it is called, through the traceback.
int RIRARenderMgr::_grabNextFrame(lua_State* L) {
  RIRALuaState state(L);
  RIRARenderMgr* self = Get();
  // A first argument that is not an image leaves the previously held image in place, so the grab
  // still reads into it.
  if (RIRAImage* image = state.GetLuaObject<RIRAImage>(1, false)) self->mGrabImage.Set(*self, image);
  self->mGrabCallback.SetStrongRef(state, 2);
  self->mGrabRequested = true;
  return 0;
}
