/*
 * Runs an in-process Lua debugger. DebuggerStart reads environment settings and, only when
 * enabled, creates the one DebuggerContext. The context opens a network transport and a libevent
 * base, registers the KX2hb Lua library, runs the embedded helper Lua and hooks every existing
 * thread. Requests arrive through network callbacks and are queued under a mutex with a pending
 * flag. PollRequests runs the event loop without blocking and then processes the queue. Errors put
 * the context into a break state, which pauses while a client is connected, and they are printed
 * when no client can see them.
 */
#include "Debugger.h"

#include "DebuggerContext.h"
#include "DebuggerSnapshot.h"
#include "Proto_embedded.h"
#include "RIRALuaRuntime.h"
#include "ZLProcess.h"
#include "debug.pb.h"

#include <event2/event.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lstate.h"
#include "lua.h"
}

DebuggerContext* DebuggerContext::sCurrent = nullptr;
// Optional host callback reporting whether a quit was asked for; QuitRequested rate-limits it.
bool (*DebuggerContext::sMessagePump)() = nullptr;

namespace {

// Owns the context; DebuggerShutdown clears the current pointer set by SetCurrent before resetting
// this.
std::unique_ptr<DebuggerContext> sContext;

// Unset and empty variables are both treated as absent.
const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] ? value : nullptr;
}

// The debugger runs code sent by whoever connects: it stays off unless asked for.
bool ReadSettings(DebuggerNetworkSettings& settings) {
  const char* enabled = Setting("QUILLMOOR_DEBUGGER");
  // Anything but exactly "1" leaves the debugger off.
  if (!enabled || std::strcmp(enabled, "1") != 0) return false;
  if (const char* address = Setting("QUILLMOOR_DEBUGGER_ADDRESS")) settings.mAddress = address;
  if (const char* port = Setting("QUILLMOOR_DEBUGGER_PORT")) settings.mPort = static_cast<uint16_t>(std::atoi(port));
  if (const char* token = Setting("QUILLMOOR_DEBUGGER_TOKEN")) settings.mToken = token;
  if (const char* announce = Setting("QUILLMOOR_DEBUGGER_ANNOUNCE")) settings.mAnnounceInterface = announce;
  return true;
}

const char* ErrorText(lua_State* L, int index) {
  int type = lua_type(L, index);
  // Only strings and numbers go through lua_tostring; anything else, such as a table passed to
  // error, gets a fixed text.
  return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, index) : "<unknown error>";
}

int SendMessage(lua_State* L) {
  DebuggerContext* context = DebuggerContext::Get();
  // Nothing is sent without a context, an argument and a client; only the top value is
  // snapshotted.
  if (!context || lua_gettop(L) == 0 || !context->HasClients()) return 0;
  debug::DebugResponseMessage response;
  debug::LuaObject* object = response.MutableExtension(debug::message)->mutable_object();
  SnapshotStackValue(-1, L, object, 30, true, false, nullptr);
  context->SendResponse(nullptr, response);
  return 0;
}

int ToLightuserdata(lua_State* L) {
  if (lua_gettop(L) != 1) return 0;
  switch (lua_type(L, 1)) {
    case LUA_TSTRING:
      // A string is parsed as a hexadecimal address, and text that does not parse gives 0; other
      // collectable types give their identity pointer.
      lua_pushlightuserdata(L, reinterpret_cast<void*>(std::strtoull(lua_tostring(L, 1), nullptr, 16)));
      return 1;
    case LUA_TTABLE:
    case LUA_TFUNCTION:
    case LUA_TUSERDATA:
    case LUA_TTHREAD:
      lua_pushlightuserdata(L, const_cast<void*>(lua_topointer(L, 1)));
      return 1;
    default:
      return 0;
  }
}

int GetUpvalue(lua_State* L) {
  const int bad = !lua_isfunction(L, 1) ? 1 : !lua_isnumber(L, 2) ? 2 : 0;
  if (bad) {
    lua_pushfstring(L, "%s: bad arg %d", "getupvalue", bad);
    return lua_error(L);
  }
  // Without such an upvalue nothing is pushed and the last argument comes back.
  lua_getupvalue(L, 1, static_cast<int>(lua_tointeger(L, 2)));
  return 1;
}

int CoresumeResult(lua_State* L) {
  DebuggerContext* context = DebuggerContext::Get();
  // The arguments are the coroutine, the success flag and the error value. On failure, the error
  // is reported against the coroutine when one was passed.
  if (!lua_toboolean(L, 2) && context) {
    lua_State* coroutine = lua_tothread(L, 1);
    context->ReportError(ErrorText(L, 3), coroutine ? coroutine : L, 0);
  }
  // Everything after the first argument is returned, so the caller sees the resume results
  // unchanged.
  return lua_gettop(L) - 1;
}

int HandleError(lua_State* L) {
  // Only the error value is kept, so the handler returns it as its single result.
  lua_settop(L, 1);
  if (DebuggerContext* context = DebuggerContext::Get()) {
    std::string text = ErrorText(L, 1);
    context->EnterBreakState();
    context->SendError(L, text.c_str(), 0);
    // The pause loop is entered only with a client to answer it; otherwise the error just returns.
    if (context->HasClients()) context->PauseLoop(L);
  }
  return 1;
}

}  // namespace

int KX2hbSetOptimize(lua_State* L) {
  // Without a context this does nothing; any truthy argument turns optimisation on.
  if (DebuggerContext* context = DebuggerContext::Get()) context->mOptimize = lua_toboolean(L, 1) != 0;
  return 0;
}

namespace {

// Registered into the global KX2hb table by InitLua.
const luaL_Reg kLibrary[] = {
  {"sendMessage", SendMessage},
  {"toLightuserdata", ToLightuserdata},
  {"getupvalue", GetUpvalue},
  {"optimizeDebugHook", KX2hbSetOptimize},
  {"_coresumeResult", CoresumeResult},
  {"handleError", HandleError},
  {nullptr, nullptr},
};

}  // namespace

std::unique_ptr<DebuggerContext> DebuggerContext::Create(lua_State* mainState, const DebuggerNetworkSettings& settings,
                                                         const char* targetName) {
  std::unique_ptr<DebuggerContext> context(new DebuggerContext(mainState));
  // A transport failure yields null before InitLua, so the Lua state is left untouched.
  if (!context->OpenTransport(settings, targetName)) return nullptr;
  context->InitLua();
  return context;
}

DebuggerContext::DebuggerContext(lua_State* mainState) : mMainState(mainState) {}

bool DebuggerContext::OpenTransport(const DebuggerNetworkSettings& settings, const char* targetName) {
  // Both callbacks capture this; the destructor resets mNetwork before the queue and the other
  // members go.
  mNetwork = DebuggerNetwork::Create(
    settings, targetName,
    [this](auto connection, auto request) { Enqueue(std::move(connection), std::move(request)); },
    [this](const DebuggerConnection* connection) { return DropRequestsOf(connection); });
  if (!mNetwork) return false;
  event_config* config = event_config_new();
  // A failed event_config allocation leaves no base, and Create fails.
  mMainBase = config ? event_base_new_with_config(config) : nullptr;
  if (config) event_config_free(config);
  return mMainBase != nullptr;
}

void DebuggerContext::InitLua() {
  lua_State* L = mMainState;
  luaL_register(L, "KX2hb", kLibrary);
  mEvalThread = lua_newthread(L);
  // Storing the thread in the KX2hb table, which luaL_register left on the stack, keeps it from
  // being collected.
  lua_setfield(L, -2, "__evalThread");
  lua_pop(L, 1);

  lua_getglobal(L, "jit");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "version");
    // Any non-nil jit.version marks a JIT runtime.
    mJitMode = !lua_isnil(L, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);

  const char* helpers = reinterpret_cast<const char*>(kDebuggerHelpers);
  // The helpers run with the main thread as their one argument; a load or run error is popped, and
  // the debugger starts without them.
  if (luaL_loadbuffer(L, helpers, kDebuggerHelpers_size, "@kx2hb/Src/Helpers.lua") == 0) {
    lua_pushthread(L);
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
  }
  HookAllThreads();
  lua_sethook(mEvalThread, DebugHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0);
}

// Coroutines made before the debugger started did not inherit the hook; without
// it their breakpoints would never be seen.
void DebuggerContext::HookAllThreads() {
  ApplyHookMask(mMainState);
  // Walks the collector's list of all objects, which holds every live coroutine.
  for (GCObject* object = G(mMainState)->rootgc; object; object = object->gch.next) {
    if (object->gch.tt == LUA_TTHREAD) ApplyHookMask(gco2th(object));
  }
}

DebuggerContext::~DebuggerContext() {
  if (mMainBase) event_base_free(mMainBase);
  mNetwork.reset();
  // Breakpoint conditions are released only after the event base and the network are gone.
  for (const BreakpointRecord& record : mBreakpoints) ReleaseCondition(record.mCondition);
}

void DebuggerContext::Enqueue(std::shared_ptr<DebuggerConnection> connection,
                              std::unique_ptr<debug::DebugRequestMessage> request) {
  {
    std::lock_guard<std::mutex> guard(mQueueLock);
    mQueue.push_back(QueuedRequest{std::move(connection), std::move(request)});
  }
  // The flag is raised after the lock is released, so a reader that sees it finds the request
  // already queued.
  mPending.exchange(1);
}

bool DebuggerContext::TakeRequest(QueuedRequest& request) {
  std::lock_guard<std::mutex> guard(mQueueLock);
  if (mQueue.empty()) return false;
  // Taken under the same lock as Enqueue, from the front, so requests run in arrival order.
  request = std::move(mQueue.front());
  mQueue.pop_front();
  return true;
}

bool DebuggerContext::HasQueuedRequests() {
  std::lock_guard<std::mutex> guard(mQueueLock);
  return !mQueue.empty();
}

// Network thread: nobody is left to answer, so nothing of it is done.
size_t DebuggerContext::DropRequestsOf(const DebuggerConnection* connection) {
  std::lock_guard<std::mutex> guard(mQueueLock);
  auto kept = std::remove_if(mQueue.begin(), mQueue.end(),
                             [&](const QueuedRequest& queued) { return queued.mConnection.get() == connection; });
  // The tail that remove_if left is counted before it is erased; the count goes back to the
  // network side.
  const size_t dropped = static_cast<size_t>(mQueue.end() - kept);
  mQueue.erase(kept, mQueue.end());
  return dropped;
}

// A quit (SIGTERM, the window closed) is seen between any two requests. The
// pump is no free call: it is asked at most once a millisecond.
bool DebuggerContext::QuitRequested() {
  // A quit, once seen, is sticky, and without a pump none can be seen.
  if (mQuitRequested || !sMessagePump) return mQuitRequested;
  const auto now = std::chrono::steady_clock::now();
  if (now - mLastPump < std::chrono::milliseconds(1)) return false;
  mLastPump = now;
  mQuitRequested = sMessagePump();
  return mQuitRequested;
}

void DebuggerContext::EnterBreakState() {
  mPaused = true;
  // Stepping and call-depth tracking are reset before the hook mask is refreshed for the break.
  mStepMode = STEP_NONE;
  mLuaCallDepth = 0;
  mCallDepth = 0;
  ApplyHookMask(mMainState);
}

void DebuggerContext::ReportError(const char* message, lua_State* state, int level) {
  EnterBreakState();
  SendError(state, message, level);
  if (HasClients()) PauseLoop(state);
}

void DebuggerContext::PollRequests(lua_State* current) {
  mRequestBudget = kRequestsPerFrame;
  ApplyHookMask(mMainState);
  // Clearing the flag before the loop means a request queued during it raises the flag again
  // instead of being missed.
  mPending.exchange(0);
  event_base_loop(mMainBase, EVLOOP_NONBLOCK);
  ProcessRequests(current);
}

void DebuggerContext::StartWithBreak() {
  EnterBreakState();
  mStepMode = STEP_INTO;
  PollRequests(nullptr);
}

lua_State* DebuggerContext::FindThread(uint64_t id) {
  lua_State* E = mEvalThread;
  // Room is needed for KX2hb, _t and the lookup result.
  if (!lua_checkstack(E, 3)) return nullptr;
  const int top = lua_gettop(E);
  lua_State* found = nullptr;
  lua_getglobal(E, "KX2hb");
  if (lua_istable(E, -1)) {
    lua_getfield(E, -1, "_t");
    if (lua_istable(E, -1)) {
      // Thread ids are the light-userdata keys of KX2hb._t; id 0 misses quietly, and any other
      // miss is logged.
      lua_pushlightuserdata(E, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
      lua_rawget(E, -2);
      found = lua_tothread(E, -1);
      if (lua_isnil(E, -1) && id != 0) SendLog("kx2hb: Message contained unknown or GC'd thread");
    }
  }
  // The stack is restored on every path, including when KX2hb or _t is missing.
  lua_settop(E, top);
  return found;
}

int DebuggerContext::StackDepth(lua_State* thread) {
  lua_Debug record;
  int depth = 0;
  while (lua_getstack(thread, depth, &record)) ++depth;
  return depth;
}

void DebuggerStart(lua_State* state, const char* targetName) {
  DebuggerNetworkSettings settings;
  // Only one context: a second start, a null state or a disabled setting does nothing.
  if (DebuggerContext::Get() || !state || !ReadSettings(settings)) return;
  sContext = DebuggerContext::Create(state, settings, targetName);
  if (!sContext) return;
  DebuggerContext::SetCurrent(sContext.get());
  std::string where = "kx2hb: Listening on " + settings.mAddress + ":" + std::to_string(sContext->GetPort()) + "\n";
  ZLProcess::DebugOutput(where.c_str());
  // Only a named target starts in the break state.
  if (targetName) sContext->StartWithBreak();
}

void DebuggerPoll() {
  if (DebuggerContext* context = DebuggerContext::Get()) context->PollRequests(nullptr);
}

void DebuggerShutdown() {
  if (!DebuggerContext::Get()) return;
  DebuggerContext::SetCurrent(nullptr);
  sContext.reset();
}

void DebuggerSetMessagePump(bool (*pump)()) {
  DebuggerContext::SetMessagePump(pump);
}

// An error that no client sees goes to the standard output: it must never vanish.
void DebuggerErrorTraceback(const char* message, lua_State* state, int level) {
  DebuggerContext* context = DebuggerContext::Get();
  // Printed when there is no context or no open client, and still reported whenever a context
  // exists.
  if (!context || !context->HasOpenClients()) RIRALuaRuntime::PrintErrorTraceback(message, state, level);
  if (context) context->ReportError(message, state, level);
}

void DebuggerLogSink(const char* line) {
  if (DebuggerContext* context = DebuggerContext::Get()) context->SendLog(line);
}

// Errors of setThreadName reach the caller, as the coroutine class expects.
void DebuggerSetThreadName(lua_State* state, int index, const char* name) {
  if (!DebuggerContext::Get() || !lua_checkstack(state, 3)) return;
  // A relative index is made absolute because the pushes below would shift it: −1 on a stack of 5
  // becomes 5.
  if (index < 0) index = lua_gettop(state) + index + 1;
  lua_getglobal(state, "KX2hb");
  if (!lua_istable(state, -1)) {
    lua_pop(state, 1);
    return;
  }
  lua_getfield(state, -1, "setThreadName");
  if (!lua_isfunction(state, -1)) {
    lua_pop(state, 2);
    return;
  }
  lua_pushvalue(state, index);
  if (name) {
    lua_pushstring(state, name);
  } else {
    lua_pushnil(state);
  }
  lua_call(state, 2, 0);
  // The call leaves no results, so only the KX2hb table remains to pop.
  lua_pop(state, 1);
}
