#ifndef DEBUGGERCONTEXT_H
#define DEBUGGERCONTEXT_H

#include "DebuggerNetwork.h"
#include "SourceFileTable.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct event_base;
struct lua_Debug;
struct lua_State;

namespace debug {
class DebugRequestMessage;
class DebugResponseMessage;
class RequestEvaluate;
}  // namespace debug

// All debugger state of the main thread: breakpoints, stepping, the request queue
// and the network. One exists while the debugger runs.
class DebuggerContext {
 public:
  enum StepMode { STEP_NONE, STEP_INTO, STEP_OVER, STEP_OUT };
  // A frame serves at most this many requests; the rest wait for the next.
  static const int kRequestsPerFrame = 16;

  struct BreakpointRecord {
    int32_t mFile;
    uint32_t mLine;
    int mCondition;  // registry reference, LUA_NOREF for none
  };

  struct QueuedRequest {
    std::shared_ptr<DebuggerConnection> mConnection;
    std::unique_ptr<debug::DebugRequestMessage> mRequest;
  };

  // Null while the debugger is off.
  static DebuggerContext* Get() { return sCurrent; }
  // Null when the transport cannot be set up.
  static std::unique_ptr<DebuggerContext> Create(lua_State* mainState, const DebuggerNetworkSettings& settings,
                                                 const char* targetName);
  static void SetCurrent(DebuggerContext* context) { sCurrent = context; }
  static void SetMessagePump(bool (*pump)()) { sMessagePump = pump; }
  ~DebuggerContext();

  // Runtime.
  void ApplyHookMask(lua_State* state);
  void EnterBreakState();
  void ReportError(const char* message, lua_State* state, int level);
  void PollRequests(lua_State* current);
  lua_State* FindThread(uint64_t id);
  static int StackDepth(lua_State* thread);
  bool HasClients() { return mNetwork->HasClients(); }
  bool HasOpenClients() { return mNetwork->HasOpenClients(); }
  uint16_t GetPort() const { return mNetwork->GetPort(); }
  bool IsPaused() const { return mPaused; }
  void StartWithBreak();

  // Breakpoints, stepping and the pause loop.
  void AddBreakpoint(const char* file, uint32_t line, const std::string* condition);
  void RemoveBreakpoint(const char* file, uint32_t line);
  void RemoveAllBreakpoints();
  void BeginStep(int kind, const uint64_t* threadId, lua_State* current);
  void PauseLoop(lua_State* current);
  static void DebugHook(lua_State* state, lua_Debug* record);

  // Requests and replies.
  void ProcessRequests(lua_State* current);
  void SendStatus(lua_State* stackThread, DebuggerConnection* connection, lua_State* current);
  void SendError(lua_State* state, const char* message, int level);
  void SendLog(const char* text);
  void SendLogFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SendResponse(DebuggerConnection* connection, const debug::DebugResponseMessage& response);

  lua_State* GetEvalThread() const { return mEvalThread; }

 private:
  DebuggerContext(lua_State* mainState);
  bool OpenTransport(const DebuggerNetworkSettings& settings, const char* targetName);
  void InitLua();
  void HookAllThreads();
  void Enqueue(std::shared_ptr<DebuggerConnection> connection, std::unique_ptr<debug::DebugRequestMessage> request);
  bool TakeRequest(QueuedRequest& request);

  void OnHook(lua_State* state, lua_Debug* record);
  bool TrackStepDepth(lua_State* state, lua_Debug* record);
  bool TrackJitStepDepth(lua_State* state, lua_Debug* record);
  bool StepBreaks(const lua_Debug* record) const;
  bool BreakpointHit(lua_State* state, const lua_Debug* record);
  bool ConditionHolds(lua_State* state, int condition);
  void Break(lua_State* state);
  void ServePending(lua_State* current);
  bool HeldByClient();
  void Release(const char* why);
  void ReleaseCondition(int condition);
  static void PauseTimerFired(int, short, void* context);

  void HandleRequest(const QueuedRequest& queued, lua_State* current);
  size_t DropRequestsOf(const DebuggerConnection* connection);
  bool HasQueuedRequests();
  bool QuitRequested();
  static debug::DebugResponseMessage OversizedReply(const debug::DebugResponseMessage& response, size_t size,
                                                    size_t limit);
  void Evaluate(const debug::RequestEvaluate& request, DebuggerConnection* asker);
  bool CompileExpression(const std::string& expression, DebuggerConnection* asker, int id);
  void SetFrameEnvironment(const debug::RequestEvaluate& request);
  void SendEvaluationError(int id, DebuggerConnection* asker, const char* message);
  void SendEvaluationResult(int first, const debug::RequestEvaluate& request, DebuggerConnection* asker);

  static DebuggerContext* sCurrent;
  static bool (*sMessagePump)();

  lua_State* mMainState;
  lua_State* mEvalThread = nullptr;
  bool mJitMode = false;

  std::mutex mQueueLock;
  std::deque<QueuedRequest> mQueue;
  std::atomic<uint32_t> mPending{0};

  bool mPaused = false;
  StepMode mStepMode = STEP_NONE;
  lua_State* mStepThread = nullptr;
  int mStepLine = -1;
  const char* mStepSource = nullptr;
  int mBaseDepth = -10;
  int mLuaCallDepth = 0;
  int mCallDepth = 0;
  bool mOptimize = true;
  bool mPumpDue = false;
  // Pause loops running; a pause request inside one adds none.
  int mPauseDepth = 0;
  // The user or the system asked the game to end: nothing holds it any more,
  // and no further request is served.
  bool mQuitRequested = false;
  std::chrono::steady_clock::time_point mLastPump;
  // Requests the current frame, or the current turn of the pause loop, may
  // still serve: a backlog is worked off a few at a time.
  int mRequestBudget = 0;
  int mThreadTally = 5;

  SourceFileTable mFiles;
  std::vector<BreakpointRecord> mBreakpoints;
  event_base* mMainBase = nullptr;
  std::unique_ptr<DebuggerNetwork> mNetwork;

  friend int KX2hbSetOptimize(lua_State* L);
  friend class DebuggerThreadList;
};

#endif
