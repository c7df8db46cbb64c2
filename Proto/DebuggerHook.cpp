/*
 * Runs the debugger from inside the Lua hook. The mask set by ApplyHookMask decides which events
 * reach OnHook. OnHook first tracks step depth, then checks line breakpoints, then serves requests
 * flagged through mPending. A step or breakpoint that fires calls Break, which clears the step
 * state and enters PauseLoop. That loop serves requests and pumps window messages until the game
 * is resumed, no open client is left, or the game is asked to end.
 */
#include "DebuggerContext.h"
#include "ZLProcess.h"

#include <event2/event.h>

#include <algorithm>
#include <string>

extern "C" {
#include "lua.h"
#include "lauxlib.h"
}

namespace {

// Call and return events keep the step depth counters right, and line events drive breakpoints and
// steps.
const int kStandardMask = LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE;
// Instructions between count hooks in JIT mode when there is no breakpoint and no step, so OnHook
// still notices pending requests.
const int kJitIdleCount = 100000;
const int kPauseMicroseconds = 33000;

}  // namespace

// Full hooks run unless JIT mode has optimization on and no step is running. Then there are only
// line hooks when breakpoints exist, and otherwise a count hook every kJitIdleCount instructions.
// A null state means the main state.
void DebuggerContext::ApplyHookMask(lua_State* state) {
  int mask = kStandardMask;
  int count = 0;
  if (mJitMode && mOptimize && mStepMode == STEP_NONE) {
    mask = mBreakpoints.empty() ? LUA_MASKCOUNT : LUA_MASKLINE;
    count = mBreakpoints.empty() ? kJitIdleCount : 0;
  }
  lua_sethook(state ? state : mMainState, DebugHook, mask, count);
}

// The condition is compiled on the eval thread by KX2hb.create_localeval_thunk(condition, 1,
// true), and a registry reference is kept only when its first result is a function. A condition
// that fails to compile leaves an unconditional breakpoint. A duplicate file and line is still
// appended, but BreakpointHit only consults the first.
void DebuggerContext::AddBreakpoint(const char* file, uint32_t line, const std::string* condition) {
  BreakpointRecord record = {mFiles.InternPath(file), line, LUA_NOREF};
  lua_State* E = mEvalThread;
  if (condition && lua_checkstack(E, 5)) {
    const int top = lua_gettop(E);
    lua_getglobal(E, "KX2hb");
    lua_getfield(E, -1, "create_localeval_thunk");
    lua_pushlstring(E, condition->data(), condition->size());
    lua_pushinteger(E, 1);
    lua_pushboolean(E, 1);
    if (lua_pcall(E, 3, 2, 0) != 0) {
      const char* text = lua_tostring(E, -1);
      std::string line = text ? text : "";
      SendLog(line.c_str());
      ZLProcess::DebugOutput((line + "\n").c_str());
    } else if (lua_isfunction(E, -2)) {
      lua_pop(E, 1);
      record.mCondition = luaL_ref(E, LUA_REGISTRYINDEX);
    } else {
      SendLog("kx2hb: Error compiling breakpoint thunk");
      const char* text = lua_tostring(E, -1);
      SendLog(text ? text : "");
    }
    lua_settop(E, top);
  }
  mBreakpoints.push_back(record);
  // jit.flush discards compiled code, which does not run line hooks; an error from it is popped
  // and ignored.
  if (mJitMode && lua_checkstack(E, 2)) {
    lua_getglobal(E, "jit");
    lua_getfield(E, -1, "flush");
    if (lua_pcall(E, 0, 0, 0) != 0) lua_pop(E, 1);
    lua_pop(E, 1);
  }
  ApplyHookMask(mMainState);
}

void DebuggerContext::ReleaseCondition(int condition) {
  if (condition != LUA_NOREF) luaL_unref(mMainState, LUA_REGISTRYINDEX, condition);
}

// Removes only the first record on that file and line and frees its condition reference. The mask
// is re-applied even when nothing matched.
void DebuggerContext::RemoveBreakpoint(const char* file, uint32_t line) {
  const int32_t id = mFiles.InternPath(file);
  auto found = std::find_if(mBreakpoints.begin(), mBreakpoints.end(),
                            [&](const BreakpointRecord& record) { return record.mFile == id && record.mLine == line; });
  if (found != mBreakpoints.end()) {
    ReleaseCondition(found->mCondition);
    mBreakpoints.erase(found);
  }
  ApplyHookMask(mMainState);
}

void DebuggerContext::RemoveAllBreakpoints() {
  for (const BreakpointRecord& record : mBreakpoints) ReleaseCondition(record.mCondition);
  mBreakpoints.clear();
  ApplyHookMask(mMainState);
}

// A new step is ignored while a step is running. Kind 1 steps over, kind 2 steps out, and anything
// else steps into. Without a found thread, the step falls back to stepping into whatever runs
// next. The top frame's line and source are recorded so that StepBreaks can skip the starting
// line.
void DebuggerContext::BeginStep(int kind, const uint64_t* threadId, lua_State* current) {
  if (mStepMode != STEP_NONE) return;
  StepMode mode = kind == 1 ? STEP_OVER : kind == 2 ? STEP_OUT : STEP_INTO;
  mStepThread = threadId ? FindThread(*threadId) : nullptr;
  mStepMode = mStepThread ? mode : STEP_INTO;
  mStepLine = -1;
  mStepSource = nullptr;
  mLuaCallDepth = 0;
  mCallDepth = 0;
  lua_Debug record;
  if (mStepThread && lua_getstack(mStepThread, 0, &record)) {
    lua_getinfo(mStepThread, "Sl", &record);
    mStepLine = record.currentline;
    mStepSource = record.source;
    if (mJitMode) mBaseDepth = StackDepth(mStepThread);
  }
  mPaused = false;
  ApplyHookMask(mMainState);
  if (HasClients()) SendStatus(nullptr, nullptr, current);
}

// Does nothing once no context is current. It fills the record's source and line before OnHook
// reads them.
void DebuggerContext::DebugHook(lua_State* state, lua_Debug* record) {
  DebuggerContext* context = sCurrent;
  if (!context) return;
  lua_getinfo(state, "Sl", record);
  context->OnHook(state, record);
}

void DebuggerContext::OnHook(lua_State* L, lua_Debug* record) {
  // A step over or out follows only its own thread, while step into, or a step with no thread,
  // follows every thread. A step that fires wins over a breakpoint on the same line.
  const bool stepping =
      mStepMode != STEP_NONE && (mStepMode == STEP_INTO || !mStepThread || mStepThread == L);
  if (stepping) {
    const bool goOn = mJitMode ? TrackJitStepDepth(L, record) : TrackStepDepth(L, record);
    if (!goOn) return;
    if (StepBreaks(record)) {
      Break(L);
      return;
    }
  }
  if (record->event == LUA_HOOKLINE && BreakpointHit(L, record)) {
    Break(L);
    return;
  }
  if (mPending.load()) ServePending(L);
}

// False when the event ends the hook.
bool DebuggerContext::TrackStepDepth(lua_State* L, lua_Debug* record) {
  switch (record->event) {
    case LUA_HOOKCALL:
      ++mLuaCallDepth;
      ++mCallDepth;
      return false;
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET:
      --mLuaCallDepth;
      --mCallDepth;
      // Leaving the stepping function: stop at the next instruction that runs.
      if (mLuaCallDepth <= 0) lua_sethook(L, DebugHook, kStandardMask | LUA_MASKCOUNT, 1);
      return false;
    // The one-instruction count hook set on return lands here and restores the normal mask.
    // Example: when stepping out of f, its return makes mCallDepth -1, and the next instruction
    // breaks because -1 < 0.
    case LUA_HOOKCOUNT:
      ApplyHookMask(L);
      return true;
    default:
      return true;
  }
}

// With equal counters and a known base depth, a call counts only if the stack really has a frame
// at mBaseDepth plus the old depth; otherwise both increments are undone. With unequal counters
// only mCallDepth keeps its increment.
bool DebuggerContext::TrackJitStepDepth(lua_State* L, lua_Debug* record) {
  switch (record->event) {
    case LUA_HOOKCALL: {
      const int luaDepth = mLuaCallDepth;
      const int depth = mCallDepth;
      if (record->what[0] != 'C') mLuaCallDepth = luaDepth + 1;
      mCallDepth = depth + 1;
      lua_Debug level;
      if (luaDepth == depth && mBaseDepth >= 0) {
        if (lua_getstack(L, mBaseDepth + depth, &level)) return false;
        --mLuaCallDepth;
        --mCallDepth;
        return false;
      }
      --mLuaCallDepth;
      return false;
    }
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET:
      --mLuaCallDepth;
      --mCallDepth;
      return false;
    case LUA_HOOKLINE:
      // When the counters differ, mCallDepth is lowered to the real depth above the step's base.
      // Returns that raised no event therefore still count.
      if (mLuaCallDepth != mCallDepth && mBaseDepth >= 0) {
        const int depth = StackDepth(L) - mBaseDepth;
        if (depth < mCallDepth) mCallDepth = depth;
      }
      return true;
    default:
      return true;
  }
}

bool DebuggerContext::StepBreaks(const lua_Debug* record) const {
  // samePosition means the code is still on the starting line of the starting frame. Into breaks
  // anywhere else, over breaks at or above the starting depth, and out breaks only once a caller
  // runs.
  const bool samePosition = mStepThread && mCallDepth == 0 && mStepSource && mStepSource == record->source &&
                            mStepLine != -1 && mStepLine == record->currentline;
  switch (mStepMode) {
    case STEP_INTO:
      return !samePosition;
    case STEP_OVER:
      return mCallDepth <= 0 && !samePosition;
    case STEP_OUT:
      return mCallDepth < 0;
    default:
      return false;
  }
}

// Only the first breakpoint on a line decides.
bool DebuggerContext::BreakpointHit(lua_State* L, const lua_Debug* record) {
  // Only chunks whose source begins with '@' can match. The rest of the source is interned like
  // the paths breakpoints were set with.
  if (mBreakpoints.empty() || record->source[0] != '@') return false;
  const int32_t id = mFiles.InternPath(record->source + 1);
  for (const BreakpointRecord& breakpoint : mBreakpoints) {
    if (breakpoint.mFile != id || breakpoint.mLine != static_cast<uint32_t>(record->currentline)) continue;
    return breakpoint.mCondition == LUA_NOREF || ConditionHolds(L, breakpoint.mCondition);
  }
  return false;
}

// The condition runs protected: an error in it stops the game with a message
// instead of unwinding the script that reached the breakpoint.
bool DebuggerContext::ConditionHolds(lua_State* L, int condition) {
  // With no stack room, the breakpoint breaks unconditionally.
  if (!lua_checkstack(L, 4)) return true;
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, condition);
  bool holds = true;
  // The thunk gives three results. A run error or a false second result is logged and still
  // breaks; otherwise the third result decides.
  if (lua_pcall(L, 0, 3, 0) != 0) {
    const char* text = lua_tostring(L, -1);
    SendLogFormat("kx2hb: Error in breakpoint condition: %s", text ? text : "<unknown error>");
  } else if (!lua_toboolean(L, -2)) {
    const char* text = lua_tostring(L, -1);
    SendLogFormat("kx2hb: Error in breakpoint condition: %s", text ? text : luaL_typename(L, -1));
  } else {
    holds = lua_toboolean(L, -1) != 0;
  }
  lua_settop(L, top);
  return holds;
}

void DebuggerContext::Break(lua_State* L) {
  mPaused = true;
  // Any break ends stepping, so the next step starts from fresh counters.
  mStepMode = STEP_NONE;
  mLuaCallDepth = 0;
  mCallDepth = 0;
  ApplyHookMask(mMainState);
  if (HasClients()) SendStatus(L, nullptr, L);
  PauseLoop(L);
}

void DebuggerContext::ServePending(lua_State* current) {
  ApplyHookMask(mMainState);
  // mPending is cleared before serving, so requests that arrive meanwhile set it again and are
  // served on a later hook.
  mPending.exchange(0);
  event_base_loop(mMainBase, EVLOOP_NONBLOCK);
  ProcessRequests(current);
}

void DebuggerContext::PauseTimerFired(int, short, void* context) {
  DebuggerContext* self = static_cast<DebuggerContext*>(context);
  // Breaking the loop lets PauseLoop take a turn at least every 33 ms, even without network
  // traffic.
  event_base_loopbreak(self->mMainBase);
  self->mPumpDue = true;
}

// Holds the main thread while paused: requests are served and the window's
// messages pumped every 33 ms. Only a client can end a hold, so the game goes
// on once none is left, and when it was asked to end.
void DebuggerContext::PauseLoop(lua_State* current) {
  if (!mPaused) return;
  if (!HeldByClient()) {
    mPaused = false;
    return;
  }
  event* timer = event_new(mMainBase, -1, EV_PERSIST, PauseTimerFired, this);
  timeval period = {0, kPauseMicroseconds};
  event_add(timer, &period);
  ++mPauseDepth;
  while (mPaused) {
    // A backlog is served a turn's share at a time, without waiting between turns.
    event_base_loop(mMainBase, HasQueuedRequests() ? EVLOOP_NONBLOCK : EVLOOP_ONCE);
    // Each turn gets a fresh budget. A BeginStep served here clears mPaused and ends the loop.
    mRequestBudget = kRequestsPerFrame;
    ProcessRequests(current);
    if (mPumpDue) {
      mPumpDue = false;
      // A pump that reports an end request stops any further hold.
      if (sMessagePump && sMessagePump()) mQuitRequested = true;
    }
    if (mPaused && !HeldByClient()) Release(mQuitRequested ? "the game is asked to end" : "no client is left");
  }
  --mPauseDepth;
  event_del(timer);
  event_free(timer);
}

bool DebuggerContext::HeldByClient() {
  return !mQuitRequested && HasOpenClients();
}

void DebuggerContext::Release(const char* why) {
  mPaused = false;
  ZLProcess::DebugOutput(("kx2hb: Going on: " + std::string(why) + "\n").c_str());
  if (HasClients()) SendStatus(nullptr, nullptr, nullptr);
}
