#ifndef RIRARENDERMGR_H
#define RIRARENDERMGR_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "USCallback.h"
#include "USTaskThread.h"

#include <cstdint>
#include <vector>

class RIRAImage;

// Runs one rendered frame: times it, publishes finished render tasks, runs
// the callbacks around rendering, draws the render table that scripts set,
// performs the deferred GL deletions and grabs the frame when asked to.
class RIRARenderMgr : public RIRAGlobalClass<RIRARenderMgr, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRARenderMgr)

 public:
  // Nested render tables deeper than this are not drawn: a table that holds
  // itself would otherwise never end.
  static constexpr uint32_t MAX_RENDER_TABLE_DEPTH = 64;

  RIRARenderMgr();
  ~RIRARenderMgr() override;

  void Render();
  void RenderTable(RIRALuaState& state, int index);
  bool AddRenderCallback(bool before, USCallback::Function function, void* userData);
  bool RemoveRenderCallback(bool before, USCallback::Function function);
  // Test runs end on the first frame that leaves a GL error behind.
  void SetFailOnGLError(bool fail) { mFailOnGLError = fail; }

  uint32_t GetFrameCounter() const { return mFrameCounter; }
  uint64_t GetFrameTimeStamp() const { return mFrameTimeStamp; }
  double GetRenderTime() const { return mRenderTime; }
  double GetFrameDelta() const { return mFrameDelta; }
  double GetRenderDuration() const { return mRenderDuration; }
  USTaskThread& GetRenderTaskThread() { return mRenderTaskThread; }

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  void AdvanceTime();
  void DrawRenderTable();
  void RenderTableAtDepth(RIRALuaState& state, int index, uint32_t depth);
  void CheckGLErrors();
  void Grab();
  std::vector<USCallback>& CallbacksOf(bool before) { return before ? mBeforeRender : mAfterRender; }

  static int _captureGpuFrame(lua_State* L);
  static int _enableBufferedRenderState(lua_State* L);
  static int _getPerformance(lua_State* L);
  static int _getPerformanceDrawCount(lua_State* L);
  static int _getPerformanceTriangleCount(lua_State* L);
  static int _getRenderTable(lua_State* L);
  static int _grabNextFrame(lua_State* L);
  static int _setRenderTable(lua_State* L);

  USTaskThread mRenderTaskThread;
  bool mGrabRequested = false;
  // Held until another image takes its place, so that a script may drop it
  // before the grab.
  RIRALuaSharedPtr<RIRAImage> mGrabImage;
  RIRALuaRef mGrabCallback;
  uint32_t mDrawCount = 0;
  uint32_t mTriangleCount = 0;
  uint64_t mFrameTimeStamp = 0;
  uint32_t mFrameCounter = 0;
  RIRALuaRef mRenderTable;
  std::vector<USCallback> mBeforeRender;
  std::vector<USCallback> mAfterRender;
  double mLastRenderTime = 0.0;
  double mFrameDelta = 1.0 / 60.0;
  double mRenderTime = 0.0;
  double mRenderDuration = 1.0 / 60.0;
  bool mFailOnGLError = false;
};

#endif
