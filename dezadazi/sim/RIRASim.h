/*
 * Declares the simulation loop singleton's interface: loop states, loop-flag bits and their
 * presets, default tuning values, the per-frame and stepping entry points, and the Lua bindings.
 * The inline getters read the fields straight back, so the loop state, step length and clocks that
 * callers see are whatever the last update left in them. Step callbacks live in two vectors, one
 * for before a step and one for after, picked by a single bool. The time source is one static
 * function pointer shared by every instance.
 */
#ifndef RIRASIM_H
#define RIRASIM_H

#include "RIRAEventSource.h"
#include "RIRALuaClass.h"
#include "USCallback.h"
#include "USString.h"
#include "USTaskThread.h"
#include "USThreadPool.h"

#include <cstdint>
#include <vector>

// Turns wall-clock time into fixed simulation steps, once per host frame.
// Owns the engine's background workers and the step callbacks of other
// subsystems, and sets the Lua collector's time budget around each update.
class RIRASim : public RIRAGlobalsFinalizer, public RIRAGlobalClass<RIRASim, RIRAGlobalEventSource> {
  RIRA_LUA_SINGLETON(RIRASim)

 public:
  // mLoopState starts at LOOP_RESET, and IsPaused is true only for LOOP_PAUSED, so a reset loop
  // does not count as paused.
  enum : uint32_t { LOOP_RUNNING, LOOP_PAUSED, LOOP_RESET };

  // Each flag is its own bit, so flags combine with bitwise or and can be tested one at a time.
  enum : uint32_t {
    SIM_LOOP_FORCE_STEP = 1,
    SIM_LOOP_ALLOW_BOOST = 2,
    SIM_LOOP_ALLOW_SPIN = 4,
    SIM_LOOP_NO_DEFICIT = 8,
    SIM_LOOP_NO_SURPLUS = 16,
    SIM_LOOP_LONG_DELAY = 32,
    SIM_LOOP_RESET_CLOCK = 64,
    SIM_LOOP_VARIABLE = 128,
  };

  enum : uint32_t {
    // Worked value: SIM_LOOP_ALLOW_SPIN | SIM_LOOP_LONG_DELAY is 4 | 32 = 36.
    LOOP_FLAGS_DEFAULT = SIM_LOOP_ALLOW_SPIN | SIM_LOOP_LONG_DELAY,
    // 1 | 8 | 16 = 25, which shares no bit with LOOP_FLAGS_DEFAULT.
    LOOP_FLAGS_FIXED = SIM_LOOP_FORCE_STEP | SIM_LOOP_NO_DEFICIT | SIM_LOOP_NO_SURPLUS,
    // 4 | 16 = 20; it keeps ALLOW_SPIN from the default set but has NO_SURPLUS in place of
    // LONG_DELAY.
    LOOP_FLAGS_MULTISTEP = SIM_LOOP_ALLOW_SPIN | SIM_LOOP_NO_SURPLUS,
  };

  enum : uint32_t { EVENT_FINALIZE };

  // 60 gives mStep, mLastStepSpan and mFrameTime their start value of 1/60, about 0.0167 seconds.
  static constexpr uint32_t DEFAULT_STEPS_PER_SECOND = 60;
  static constexpr double DEFAULT_BOOST_THRESHOLD = 3.0;
  static constexpr double DEFAULT_LONG_DELAY_THRESHOLD = 10.0;
  // Integral here, but it initializes mCpuBudget, which is a double.
  static constexpr uint32_t DEFAULT_CPU_BUDGET = 2;
  static constexpr uint32_t DEFAULT_STEP_MULTIPLIER = 1;

  // Seconds of the device clock; replaceable so that tests can drive time.
  typedef double (*Clock)();
  // Null restores the device clock.
  static void SetClock(Clock clock);

  RIRASim();
  ~RIRASim() override;

  void SimUpdate();
  double Step(double step, uint32_t count);
  double MeasureFrameRate();
  void Pause();
  void Resume();
  bool AddStepCallback(bool before, USCallback::Function function, void* userData);
  bool RemoveStepCallback(bool before, USCallback::Function function);
  void SetStep(double step);

  void OnGlobalsFinalize() override;
  void RegisterLuaClass(RIRALuaState& state) override;

  uint32_t GetLoopState() const { return mLoopState; }
  bool IsPaused() const { return mLoopState == LOOP_PAUSED; }
  uint32_t GetLoopFlags() const { return mLoopFlags; }
  double GetStep() const { return mStep; }
  double GetLastStepSpan() const { return mLastStepSpan; }
  double GetSimTime() const { return mSimTime; }
  double GetGameplayTime() const { return mGameplayTime; }
  double GetRealTime() const { return mRealTime; }
  float GetFrameRate() const { return mFrameRate; }
  double GetFrameTime() const { return mFrameTime; }
  const USString& GetCrashDetails() const { return mCrashDetails; }
  USTaskThread& GetIOThread() { return mIOThread; }
  USTaskThread& GetTaskThread() { return mTaskThread; }
  USThreadPool& GetThreadPool() { return mThreadPool; }

 private:
  // Length of mFrameRateSamples.
  static constexpr uint32_t FRAME_RATE_SAMPLES = 30;

  static double Now();
  double SnapToTimerError(double gap) const;
  void RunSteps();
  double RunMultiStep(double& gap);
  void CallScriptCallback(const RIRALuaLocalRef& callback);
  // Returns a reference to the member vector itself, so edits through it change the stored
  // callbacks.
  std::vector<USCallback>& CallbacksOf(bool before) { return before ? mBeforeStep : mAfterStep; }

  static int _clearLoopFlags(lua_State* L);
  static int _clearMemoryEvents(lua_State* L);
  static int _crash(lua_State* L);
  static int _dumpMemoryLeaks(lua_State* L);
  static int _enableMemoryTracking(lua_State* L);
  static int _enterFullscreenMode(lua_State* L);
  static int _exitFullscreenMode(lua_State* L);
  static int _forceGarbageCollection(lua_State* L);
  static int _framesToTime(lua_State* L);
  static int _getDateTime(lua_State* L);
  static int _getDeviceTime(lua_State* L);
  static int _getElapsedFrames(lua_State* L);
  static int _getElapsedTime(lua_State* L);
  static int _getHistogram(lua_State* L);
  static int _getLoopFlags(lua_State* L);
  static int _getLuaObjectCount(lua_State* L);
  static int _getMemoryUsage(lua_State* L);
  static int _getPerformance(lua_State* L);
  static int _getStep(lua_State* L);
  static int _openWindow(lua_State* L);
  static int _pauseTimer(lua_State* L);
  static int _profileEnterScope(lua_State* L);
  static int _profileLeaveScope(lua_State* L);
  static int _reportHistogram(lua_State* L);
  static int _reportLeaks(lua_State* L);
  static int _setBoostThreshold(lua_State* L);
  static int _setCpuBudget(lua_State* L);
  static int _setGcConstantDuration(lua_State* L);
  static int _setGcFrameMaxDuration(lua_State* L);
  static int _setHistogramEnabled(lua_State* L);
  static int _setLeakTrackingEnabled(lua_State* L);
  static int _setListener(lua_State* L);
  static int _setLongDelayThreshold(lua_State* L);
  static int _setLoopFlags(lua_State* L);
  static int _setLuaAllocLogEnabled(lua_State* L);
  static int _setPauseCallback(lua_State* L);
  static int _setResumeCallback(lua_State* L);
  static int _setStep(lua_State* L);
  static int _setStepMultiplier(lua_State* L);
  static int _setTimerError(lua_State* L);
  static int _setTraceback(lua_State* L);
  static int _timeToFrames(lua_State* L);

  // Static, so one clock serves every instance, and SetClock swaps it for all of them at once.
  static Clock sClock;

  // A new instance starts in LOOP_RESET, neither running nor paused.
  uint32_t mLoopState = LOOP_RESET;
  RIRALuaLocalRef mPauseCallback;
  RIRALuaLocalRef mResumeCallback;
  double mStep = 1.0 / DEFAULT_STEPS_PER_SECOND;
  double mLastStepSpan = 1.0 / DEFAULT_STEPS_PER_SECOND;
  double mSimTime = 0.0;
  double mGameplayTime = 0.0;
  double mRealTime = 0.0;
  double mLastFrameTime;
  float mFrameRate = 0.0f;
  // All 30 samples start at zero, as does mSampleIndex.
  float mFrameRateSamples[FRAME_RATE_SAMPLES] = {};
  uint32_t mSampleIndex = 0;
  USTaskThread mIOThread;
  USTaskThread mTaskThread;
  USThreadPool mThreadPool;
  std::vector<USCallback> mBeforeStep;
  std::vector<USCallback> mAfterStep;
  // Starts at LOOP_FLAGS_DEFAULT, value 36.
  uint32_t mLoopFlags = LOOP_FLAGS_DEFAULT;
  double mBoostThreshold = DEFAULT_BOOST_THRESHOLD;
  double mLongDelayThreshold = DEFAULT_LONG_DELAY_THRESHOLD;
  double mCpuBudget = DEFAULT_CPU_BUDGET;
  uint32_t mStepMultiplier = DEFAULT_STEP_MULTIPLIER;
  double mTimerError = 0.0;
  double mFrameTime = 1.0 / DEFAULT_STEPS_PER_SECOND;
  // Both collector settings start at zero.
  uint32_t mGcFrameMax = 0;
  uint32_t mGcConstantDuration = 0;
  USString mCrashDetails;
};

#endif
