/*
 * Runs the simulation loop. Each SimUpdate measures the real time since the last frame and pumps
 * URL and worker-thread results. It then adds the measured time to a real-time clock and runs as
 * many steps as the loop flags, the CPU budget and the thresholds allow. Before-step and
 * after-step callbacks and a garbage-collection slice surround the steps. Each step updates input,
 * actions and nodes in that order and advances simulation time and gameplay time. The Lua
 * functions registered here read and write the singleton's fields, such as flags, step length,
 * thresholds and pause state, that the loop uses on its next update. The time source can be
 * replaced through SetClock.
 */
#include "RIRASim.h"

#include "RIRAActionMgr.h"
#include "RIRAEnvironment.h"
#include "RIRAGfxDevice.h"
#include "RIRAHostCallbacks.h"
#include "RIRAHttpTaskCurl.h"
#include "RIRAInputMgr.h"
#include "RIRALogMgr.h"
#include "RIRANodeMgr.h"
#include "RIRAProfiler.h"
#include "USDeviceTime.h"
#include "zl_system.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// The pool gets one thread per processor, clamped to between two and eight. For example, 1
// processor gives 2 threads, 4 gives 4, and 16 gives 8.
constexpr uint32_t kMaxPoolThreads = 8;
constexpr uint32_t kMinPoolThreads = 2;
// This is the longest single step, in seconds, that variable-step mode will take.
constexpr double kMaxVariableStep = 0.5;

uint32_t PoolThreadCount() {
  return std::min(std::max(RIRAEnvironment::GetProcessorCount(), kMinPoolThreads), kMaxPoolThreads);
}

// Only the first letter counts: "KB" or "k" gives 1024 and "MB" gives 1048576. Anything else, or
// no argument, reports bytes.
double MemoryUnit(const char* unit) {
  if (!unit) return 1.0;
  if (*unit == 'K' || *unit == 'k') return 1024.0;
  if (*unit == 'M' || *unit == 'm') return 1048576.0;
  return 1.0;
}

// Sets the field on the table at the top of the stack and pops the value.
void SetNumberField(lua_State* L, const char* name, double value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, name);
}

// What the system told, in the unit; -1 stays -1 for "not told".
double SystemValue(int64_t bytes, double divisor) {
  return bytes < 0 ? -1.0 : static_cast<double>(bytes) / divisor;
}

// Entries are matched by function pointer alone; user data plays no part.
const USCallback* FindCallback(const std::vector<USCallback>& callbacks, USCallback::Function function) {
  for (const USCallback& callback : callbacks) {
    if (callback.mFunction == function) return &callback;
  }
  return nullptr;
}

// Over a copy, so that callbacks may add or remove callbacks while the list
// runs: added ones wait for the next update, removed ones are not called.
void CallEach(const std::vector<USCallback>& callbacks) {
  const std::vector<USCallback> listed = callbacks;
  for (const USCallback& entry : listed) {
    // Looking each entry up again in the live list is what skips callbacks removed earlier in this
    // same run.
    const USCallback* live = FindCallback(callbacks, entry.mFunction);
    if (!live) continue;
    // The call runs on a copy, so a callback that adds an entry and makes the vector grow cannot
    // leave it calling through a moved element.
    USCallback callback = *live;
    callback.Call();
  }
}

}  // namespace

RIRASim::Clock RIRASim::sClock = USDeviceTime::GetTimeInSeconds;

void RIRASim::SetClock(Clock clock) {
  // A null clock restores the device clock instead of being stored.
  sClock = clock ? clock : USDeviceTime::GetTimeInSeconds;
}

double RIRASim::Now() {
  return sClock();
}

RIRASim::RIRASim()
    : mLastFrameTime(Now()),
      mIOThread(USHashedString("IO Thread"), true),
      mTaskThread(USHashedString("Task Thread"), true),
      mThreadPool(PoolThreadCount(), "Task Mgr.", false) {
  RTTI_BEGIN(RIRASim)
    RTTI_EXTEND(RIRAGlobalEventSource)
  RTTI_END
}

// The workers stop in reverse order of their making: pool, task thread, IO thread.
RIRASim::~RIRASim() = default;

void RIRASim::SimUpdate() {
  // The GC frame budget is set here and cleared at the end, so it covers only this update. A
  // paused update returns before clearing it.
  SetGcFrameBudget(mGcFrameMax);
  double start = Now();
  double gap = MeasureFrameRate();
  if (RIRAUrlMgrCurl* urls = RIRAGlobals::GetPtr<RIRAUrlMgrCurl>()) urls->Process();
  mIOThread.Publish();
  mTaskThread.Publish();
  // Real time advances even while paused. On resume the reset state discards it.
  mRealTime += SnapToTimerError(gap);
  if (mLoopState == LOOP_PAUSED) return;

  CallEach(mBeforeStep);
  RunSteps();
  // The frame time covers the before-step callbacks and the steps, but not the after-step
  // callbacks or the GC slice.
  mFrameTime = Now() - start;
  CallEach(mAfterStep);
  if (RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen()) runtime->GcStepForDuration(mGcConstantDuration);
  SetGcFrameBudget(0);
}

// A measured gap within the timer error of a whole number of steps is taken
// as exactly that many steps, so that clock jitter does not drop or add steps.
double RIRASim::SnapToTimerError(double gap) const {
  // A timer error of 0 turns snapping off. With a step of 1/60 and an error of 0.1, a gap of
  // 0.0175 is 1.05 steps and snaps to one step. A gap of 0.0325 is 1.95 steps and snaps to two.
  if (mTimerError == 0.0) return gap;
  double steps = gap / mStep;
  double whole = std::floor(steps);
  double fraction = steps - whole;
  if (fraction <= mTimerError) return whole * mStep;
  if (fraction >= 1.0 - mTimerError) return (whole + 1.0) * mStep;
  return gap;
}

void RIRASim::RunSteps() {
  if (mLoopFlags & SIM_LOOP_RESET_CLOCK) {
    mLoopFlags &= ~static_cast<uint32_t>(SIM_LOOP_RESET_CLOCK);
    mLoopState = LOOP_RESET;
  }
  // The budget is CPU time in seconds, mCpuBudget steps' worth. Each step's measured duration is
  // subtracted from it.
  double budget = mCpuBudget * mStep;
  if (mLoopState == LOOP_RESET) {
    mRealTime = mSimTime;
    mLoopState = LOOP_RUNNING;
    // Real time is pulled back to simulation time, and a zero-length step updates the managers
    // without moving either clock.
    budget -= Step(0.0, 1);
  }
  double gap = mRealTime - mSimTime;
  // For example, with a step of 1/60 and a threshold of 10, any gap over about 0.167 s gets one
  // step, and the rest of the owed time is dropped.
  if ((mLoopFlags & SIM_LOOP_LONG_DELAY) && gap > mLongDelayThreshold * mStep) {
    budget -= Step(mStep, 1);
    mRealTime = mSimTime;
    gap = 0.0;
  }

  if (mLoopFlags & SIM_LOOP_VARIABLE) {
    if (gap > kMaxVariableStep) {
      // For example, a gap of 2 s moves real time to just 0.5 s ahead. The 0.5 s step then brings
      // simulation time level with it, and the rest is dropped.
      mRealTime = mSimTime + kMaxVariableStep;
      Step(kMaxVariableStep, 1);
    } else {
      Step(gap, 1);
    }
  } else if ((mLoopFlags & SIM_LOOP_ALLOW_BOOST) && gap > mBoostThreshold * mStep) {
    // Boost mode catches up in one long step covering the whole gap instead of many fixed ones.
    Step(gap, 1);
  } else {
    // FORCE_STEP runs a multi-step even when less than one step is owed or the budget is spent,
    // which can put simulation time ahead of real time.
    if ((mLoopFlags & SIM_LOOP_FORCE_STEP) || (gap >= mStep && budget > 0.0)) budget -= RunMultiStep(gap);
    // Scripts may change the flags from inside a step, so they are read again.
    if (mLoopFlags & SIM_LOOP_ALLOW_SPIN) {
      while (gap >= mStep && budget > 0.0) budget -= RunMultiStep(gap);
    }
  }

  // NO_DEFICIT drops owed time of one step or more, and NO_SURPLUS pulls real time up to a
  // simulation clock that ran ahead. Both are checked after the steps, against the clocks as they
  // now stand.
  if ((mLoopFlags & SIM_LOOP_NO_DEFICIT) && mRealTime - mSimTime >= mStep) mRealTime = mSimTime;
  if ((mLoopFlags & SIM_LOOP_NO_SURPLUS) && mSimTime > mRealTime) mRealTime = mSimTime;
}

// Only the caller's local gap is reduced, never mRealTime. For example, a multiplier of 2, a step
// of 1/60 and a gap of 0.05 run two steps and leave a gap of about 0.0167.
double RIRASim::RunMultiStep(double& gap) {
  double duration = Step(mStep, mStepMultiplier);
  gap -= mStep * mStepMultiplier;
  return duration;
}

// The result is the wall-clock time the steps took, which the budget pays for. mLastStepSpan holds
// the simulation time these steps covered.
double RIRASim::Step(double step, uint32_t count) {
  double start = Now();
  mLastStepSpan = 0.0;
  for (uint32_t i = 0; i < count; ++i) {
    mLastStepSpan += step;
    RIRAGlobals::Get<RIRAInputMgr>()->Update();
    RIRAGlobals::Get<RIRAActionMgr>()->Update(static_cast<float>(step));
    RIRAGlobals::Get<RIRANodeMgr>()->Update();
    mSimTime += step;
    // Gameplay time stops while gameplay actions are paused, but simulation time keeps going.
    if (!RIRAAction::IsTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY)) mGameplayTime += step;
  }
  return Now() - start;
}

double RIRASim::MeasureFrameRate() {
  double now = Now();
  double delta = now - mLastFrameTime;
  mLastFrameTime = now;
  // A gap of zero or less adds no sample and leaves the average as it was, though the last frame
  // time is still moved on.
  if (delta > 0.0) {
    // For example, a gap of 0.02 s stores a sample of 50. The average is over every slot of the
    // ring, not only those filled so far.
    mFrameRateSamples[mSampleIndex] = static_cast<float>(1.0 / delta);
    mSampleIndex = (mSampleIndex + 1) % FRAME_RATE_SAMPLES;
    float sum = 0.0f;
    for (float sample : mFrameRateSamples) sum += sample;
    mFrameRate = sum / static_cast<float>(FRAME_RATE_SAMPLES);
  }
  return delta;
}

void RIRASim::Pause() {
  uint32_t previous = mLoopState;
  mLoopState = LOOP_PAUSED;
  // The pause callback fires only on a change into the paused state, so repeated pauses call it
  // once.
  if (previous != LOOP_PAUSED) CallScriptCallback(mPauseCallback);
}

// The reset state makes the next update skip the time spent paused.
void RIRASim::Resume() {
  if (mLoopState != LOOP_PAUSED) return;
  mLoopState = LOOP_RESET;
  CallScriptCallback(mResumeCallback);
}

void RIRASim::CallScriptCallback(const RIRALuaLocalRef& callback) {
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!runtime || !callback.IsSet()) return;
  RIRAScopedLuaState state = runtime->State();
  // The stored value is called only when it is a function, with no arguments.
  if (PushLocal(state, callback) && lua_isfunction(state, -1)) state.DebugCall(0, 0);
}

bool RIRASim::AddStepCallback(bool before, USCallback::Function function, void* userData) {
  std::vector<USCallback>& callbacks = CallbacksOf(before);
  // Each list holds at most one entry per function, so a second add is refused even with different
  // user data.
  if (FindCallback(callbacks, function)) return false;
  callbacks.emplace_back(function, userData);
  return true;
}

// Because of the rule in AddStepCallback, removing the first match removes the only one.
bool RIRASim::RemoveStepCallback(bool before, USCallback::Function function) {
  std::vector<USCallback>& callbacks = CallbacksOf(before);
  for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
    if (it->mFunction != function) continue;
    callbacks.erase(it);
    return true;
  }
  return false;
}

void RIRASim::SetStep(double step) {
  // The host is told only when the step length actually changes.
  if (step == mStep) return;
  mStep = step;
  RIRAHostCallbacks::Call(&RIRAHostCallbacks::mSimStep, step);
}

void RIRASim::OnGlobalsFinalize() {
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!runtime) return;
  RIRAScopedLuaState state = runtime->State();
  // The finalize listener, if any, is called with no arguments.
  if (PushListener(EVENT_FINALIZE, state)) state.DebugCall(0, 0);
}

void RIRASim::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.SetConstants({
    {"EVENT_FINALIZE", EVENT_FINALIZE},
    {"SIM_LOOP_FORCE_STEP", SIM_LOOP_FORCE_STEP},
    {"SIM_LOOP_ALLOW_BOOST", SIM_LOOP_ALLOW_BOOST},
    {"SIM_LOOP_ALLOW_SPIN", SIM_LOOP_ALLOW_SPIN},
    {"SIM_LOOP_NO_DEFICIT", SIM_LOOP_NO_DEFICIT},
    {"SIM_LOOP_NO_SURPLUS", SIM_LOOP_NO_SURPLUS},
    {"SIM_LOOP_RESET_CLOCK", SIM_LOOP_RESET_CLOCK},
    {"SIM_LOOP_VARIABLE", SIM_LOOP_VARIABLE},
    {"LOOP_FLAGS_DEFAULT", LOOP_FLAGS_DEFAULT},
    {"LOOP_FLAGS_FIXED", LOOP_FLAGS_FIXED},
    {"LOOP_FLAGS_MULTISTEP", LOOP_FLAGS_MULTISTEP},
    {"DEFAULT_STEPS_PER_SECOND", DEFAULT_STEPS_PER_SECOND},
    {"DEFAULT_BOOST_THRESHOLD", static_cast<uint32_t>(DEFAULT_BOOST_THRESHOLD)},
    {"DEFAULT_LONG_DELAY_THRESHOLD", static_cast<uint32_t>(DEFAULT_LONG_DELAY_THRESHOLD)},
    {"DEFAULT_CPU_BUDGET", DEFAULT_CPU_BUDGET},
    {"DEFAULT_STEP_MULTIPLIER", DEFAULT_STEP_MULTIPLIER},
  });
  static const luaL_Reg kFunctions[] = {
    {"clearLoopFlags", _clearLoopFlags},
    {"crash", _crash},
    {"enterFullscreenMode", _enterFullscreenMode},
    {"exitFullscreenMode", _exitFullscreenMode},
    {"forceGarbageCollection", _forceGarbageCollection},
    {"setGcFrameMaxDuration", _setGcFrameMaxDuration},
    {"setGcConstantDuration", _setGcConstantDuration},
    {"framesToTime", _framesToTime},
    {"getDeviceTime", _getDeviceTime},
    {"getElapsedFrames", _getElapsedFrames},
    {"getElapsedTime", _getElapsedTime},
    {"getHistogram", _getHistogram},
    {"getLoopFlags", _getLoopFlags},
    {"getLuaObjectCount", _getLuaObjectCount},
    {"getMemoryUsage", _getMemoryUsage},
    {"getPerformance", _getPerformance},
    {"getStep", _getStep},
    {"getDateTime", _getDateTime},
    {"openWindow", _openWindow},
    {"pauseTimer", _pauseTimer},
    {"reportHistogram", _reportHistogram},
    {"reportLeaks", _reportLeaks},
    {"setBoostThreshold", _setBoostThreshold},
    {"setCpuBudget", _setCpuBudget},
    {"setHistogramEnabled", _setHistogramEnabled},
    {"setLeakTrackingEnabled", _setLeakTrackingEnabled},
    {"setListener", _setListener},
    {"setLongDelayThreshold", _setLongDelayThreshold},
    {"setLoopFlags", _setLoopFlags},
    {"setLuaAllocLogEnabled", _setLuaAllocLogEnabled},
    {"setPauseCallback", _setPauseCallback},
    {"setResumeCallback", _setResumeCallback},
    {"setStep", _setStep},
    {"setStepMultiplier", _setStepMultiplier},
    {"setTimerError", _setTimerError},
    {"setTraceback", _setTraceback},
    {"timeToFrames", _timeToFrames},
    {"profileEnterScope", _profileEnterScope},
    {"profileLeaveScope", _profileLeaveScope},
    {"enableMemoryTracking", _enableMemoryTracking},
    {"clearMemoryEvents", _clearMemoryEvents},
    {"dumpMemoryLeaks", _dumpMemoryLeaks},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRASim::_clearLoopFlags(lua_State* L) {
  RIRALuaState state(L);
  // The argument is a mask of flags to turn off. With no argument, every bit is cleared.
  Get()->mLoopFlags &= ~state.GetValue<uint32_t>(1, 0xffffffffu);
  return 0;
}

int RIRASim::_clearMemoryEvents(lua_State*) {
  return 0;
}

// The fault is real, so that the crash report sees the same crash as any other.
int RIRASim::_crash(lua_State* L) {
  RIRALuaState state(L);
  // The details are stored before the crash so they are in place when the process goes down.
  Get()->mCrashDetails = state.GetValue<const char*>(1, "");
  zl_crash_now();
  return 0;
}

int RIRASim::_dumpMemoryLeaks(lua_State* L) {
  RIRALuaState state(L);
  // Only the argument is checked; no leaks are dumped.
  state.CheckParams(1, "S");
  return 0;
}

int RIRASim::_enableMemoryTracking(lua_State*) {
  return 0;
}

int RIRASim::_enterFullscreenMode(lua_State* L) {
  RIRALuaState state(L);
  RIRAHostCallbacks::Call(&RIRAHostCallbacks::mEnterFullscreen, state.GetValue<bool>(1, false));
  return 0;
}

int RIRASim::_exitFullscreenMode(lua_State*) {
  RIRAHostCallbacks::Call(&RIRAHostCallbacks::mExitFullscreen);
  return 0;
}

int RIRASim::_forceGarbageCollection(lua_State*) {
  RIRAGlobals::Get<RIRANodeMgr>()->Update();
  RIRALuaRuntime::Get()->ForceFullCollect();
  return 0;
}

int RIRASim::_framesToTime(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "N")) return 0;
  // Frames become seconds by multiplying by the step; for example, 30 frames at 1/60 gives 0.5.
  state.Push(static_cast<double>(state.GetValue<float>(1, 0.0f)) * Get()->mStep);
  return 1;
}

int RIRASim::_getDateTime(lua_State* L) {
  RIRALuaState state(L);
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  // Months are moved to 1 to 12 and years to their full number. They are pushed as day, month,
  // year, hour, minute, second.
  const int values[] = {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                        local.tm_hour, local.tm_min,     local.tm_sec};
  for (int value : values) state.Push(value);
  return 6;
}

int RIRASim::_getDeviceTime(lua_State* L) {
  RIRALuaState state(L);
  state.Push(Now());
  return 1;
}

int RIRASim::_getElapsedFrames(lua_State* L) {
  RIRALuaState state(L);
  RIRASim* sim = Get();
  // The count can be fractional after variable or boost steps.
  state.Push(sim->mSimTime / sim->mStep);
  return 1;
}

int RIRASim::_getElapsedTime(lua_State* L) {
  RIRALuaState state(L);
  state.Push(Get()->mSimTime);
  return 1;
}

int RIRASim::_getHistogram(lua_State* L) {
  RIRALuaState state(L);
  RIRALuaRuntime::Get()->PushHistogram(state);
  return 1;
}

int RIRASim::_getLoopFlags(lua_State* L) {
  RIRALuaState state(L);
  state.Push(Get()->mLoopFlags);
  return 1;
}

int RIRASim::_getLuaObjectCount(lua_State* L) {
  RIRALuaState state(L);
  state.Push(RIRALuaRuntime::Get()->GetObjectCount());
  return 1;
}

int RIRASim::_getMemoryUsage(lua_State* L) {
  RIRALuaState state(L);
  double divisor = MemoryUnit(state.GetValue<const char*>(1, nullptr));
  uint32_t lua = RIRALuaRuntime::Get()->GetTotalBytes();
  uint32_t texture = RIRAGfxDevice::Get()->GetTextureMemory();
  ZLProcessMemory process = zl_process_memory();
  lua_newtable(L);
  SetNumberField(L, "lua", lua / divisor);
  SetNumberField(L, "_luagc_count", lua_gc(L, LUA_GCCOUNTB, 0) / divisor);
  SetNumberField(L, "texture", texture / divisor);
  // The system figures pass through SystemValue so that -1 stays -1 instead of being divided. For
  // example, 2048 bytes with "K" gives 2.
  SetNumberField(L, "_sys_vs", SystemValue(process.mVirtual, divisor));
  SetNumberField(L, "_sys_rss", SystemValue(process.mResident, divisor));
  SetNumberField(L, "_sys_avail", SystemValue(zl_free_memory(), divisor));
  SetNumberField(L, "total", static_cast<uint32_t>(lua + texture) / divisor);
  return 1;
}

int RIRASim::_getPerformance(lua_State* L) {
  RIRALuaState state(L);
  RIRASim* sim = Get();
  state.Push(sim->mFrameRate);
  state.Push(sim->mFrameTime);
  return 2;
}

int RIRASim::_getStep(lua_State* L) {
  RIRALuaState state(L);
  state.Push(Get()->mStep);
  return 1;
}

int RIRASim::_openWindow(lua_State* L) {
  RIRALuaState state(L);
  // Only a string title and two numbers are accepted; otherwise nothing happens.
  if (!state.CheckParams(1, "SNN")) return 0;
  const char* title = state.GetValue<const char*>(1, "");
  int width = state.GetValue<int>(2, 320);
  int height = state.GetValue<int>(3, 480);
  // Negative sizes become 0 for the buffer, while the host callback receives the values as given.
  RIRAGfxDevice::Get()->SetBufferSize(static_cast<uint32_t>(width > 0 ? width : 0),
                                      static_cast<uint32_t>(height > 0 ? height : 0));
  RIRAHostCallbacks::Call(&RIRAHostCallbacks::mOpenWindow, title, width, height);
  return 0;
}

int RIRASim::_pauseTimer(lua_State* L) {
  RIRALuaState state(L);
  // With no argument it pauses; false resumes.
  if (state.GetValue<bool>(1, true)) {
    Get()->Pause();
  } else {
    Get()->Resume();
  }
  return 0;
}

// The profiler's hooks do nothing here; the names are checked all the same.
int RIRASim::_profileEnterScope(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "S")) return 0;
  RIRAProfiler::Get()->EnterScope(state.GetValue<const char*>(1, ""));
  return 0;
}

int RIRASim::_profileLeaveScope(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "S")) return 0;
  RIRAProfiler::Get()->LeaveScope();
  return 0;
}

int RIRASim::_reportHistogram(lua_State*) {
  RIRALuaRuntime::Get()->ReportHistogram(RIRALogMgr::Get()->GetFile());
  return 0;
}

int RIRASim::_reportLeaks(lua_State* L) {
  RIRALuaState state(L);
  bool clearAfter = state.GetValue<bool>(1, false);
  // Lua references are printed unless the second argument is false. Tracking is reset only when
  // asked, and only after the report.
  bool printLuaRefs = state.GetValue<bool>(2, true);
  RIRALuaRuntime* runtime = RIRALuaRuntime::Get();
  runtime->ReportLeaks(RIRALogMgr::Get()->GetFile(), printLuaRefs);
  if (clearAfter) runtime->ResetLeakTracking();
  return 0;
}

int RIRASim::_setBoostThreshold(lua_State* L) {
  RIRALuaState state(L);
  Get()->mBoostThreshold = state.GetValue<double>(1, DEFAULT_BOOST_THRESHOLD);
  return 0;
}

int RIRASim::_setCpuBudget(lua_State* L) {
  RIRALuaState state(L);
  // The budget is a whole number of steps; see RunSteps for how it becomes seconds.
  Get()->mCpuBudget = state.GetValue<uint32_t>(1, DEFAULT_CPU_BUDGET);
  return 0;
}

int RIRASim::_setGcConstantDuration(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "N")) return 0;
  Get()->mGcConstantDuration = state.GetValue<uint32_t>(1, 0);
  return 0;
}

int RIRASim::_setGcFrameMaxDuration(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "N")) return 0;
  Get()->mGcFrameMax = state.GetValue<uint32_t>(1, 0);
  return 0;
}

int RIRASim::_setHistogramEnabled(lua_State* L) {
  RIRALuaState state(L);
  RIRALuaRuntime::Get()->SetHistogramEnabled(state.GetValue<bool>(1, false));
  return 0;
}

int RIRASim::_setLeakTrackingEnabled(lua_State* L) {
  RIRALuaState state(L);
  RIRALuaRuntime::Get()->SetLeakTrackingEnabled(state.GetValue<bool>(1, false));
  return 0;
}

// Works called with a dot (id, listener) or with a colon (self, id, listener).
int RIRASim::_setListener(lua_State* L) {
  return SetClassListener(L, RIRAGlobals::GetPtr<RIRASim>());
}

int RIRASim::_setLongDelayThreshold(lua_State* L) {
  RIRALuaState state(L);
  Get()->mLongDelayThreshold = state.GetValue<double>(1, DEFAULT_LONG_DELAY_THRESHOLD);
  return 0;
}

int RIRASim::_setLoopFlags(lua_State* L) {
  RIRALuaState state(L);
  // Flags are ORed in, never replaced. clearLoopFlags is the only way to turn them off.
  Get()->mLoopFlags |= state.GetValue<uint32_t>(1, 0);
  return 0;
}

int RIRASim::_setLuaAllocLogEnabled(lua_State* L) {
  RIRALuaState state(L);
  RIRALuaRuntime::Get()->SetAllocLogEnabled(state.GetValue<bool>(1, false));
  return 0;
}

int RIRASim::_setPauseCallback(lua_State* L) {
  RIRALuaState state(L);
  RIRASim* sim = Get();
  // The stored callback replaces any earlier one and is called by Pause.
  sim->SetLocal(state, 1, sim->mPauseCallback);
  return 0;
}

int RIRASim::_setResumeCallback(lua_State* L) {
  RIRALuaState state(L);
  RIRASim* sim = Get();
  // The stored callback is called by Resume only when leaving the paused state.
  sim->SetLocal(state, 1, sim->mResumeCallback);
  return 0;
}

int RIRASim::_setStep(lua_State* L) {
  RIRALuaState state(L);
  // With no argument, the step goes back to the default rate; SetStep then tells the host.
  Get()->SetStep(state.GetValue<double>(1, 1.0 / DEFAULT_STEPS_PER_SECOND));
  return 0;
}

// A multiplier of 0 would run empty multi-steps that never pay off the owed
// time, so that every update would spin until its budget ran out.
int RIRASim::_setStepMultiplier(lua_State* L) {
  RIRALuaState state(L);
  Get()->mStepMultiplier = std::max(state.GetValue<uint32_t>(1, DEFAULT_STEP_MULTIPLIER), 1u);
  return 0;
}

int RIRASim::_setTimerError(lua_State* L) {
  RIRALuaState state(L);
  // With no argument the error is 0, which turns off snapping in SnapToTimerError.
  Get()->mTimerError = state.GetValue<double>(1, 0.0);
  return 0;
}

int RIRASim::_setTraceback(lua_State* L) {
  RIRALuaState state(L);
  // The traceback is held by a strong reference, so it lives until it is replaced.
  RIRALuaRuntime::Get()->GetCustomTraceback().SetStrongRef(state, 1);
  return 0;
}

int RIRASim::_timeToFrames(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "N")) return 0;
  // Seconds become frames by dividing by the step; for example, 0.5 s at 1/60 gives 30.
  state.Push(static_cast<double>(state.GetValue<float>(1, 0.0f)) / Get()->mStep);
  return 1;
}
