/*
 * Serves the debugger's queued requests on the main thread and builds every reply. ProcessRequests
 * takes requests while its budget lasts; HandleRequest acts on each extension the message carries,
 * and the network is then told the request was served. Replies are protobuf messages framed by
 * SendResponse with a 4-byte big-endian length and posted to one asker, or to every client when
 * the connection is null. Evaluation compiles the text on the evaluation thread and can run it
 * against a table whose metamethods reach into a chosen frame's locals and upvalues. Status and
 * error replies list the threads found in KX2hb._t.
 */
#include "DebuggerContext.h"
#include "DebuggerSnapshot.h"
#include "debug.pb.h"

#include <event2/event.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace {

// Replies whose framed length fits in this many bytes are built in a stack array; longer ones use
// a heap vector.
const size_t kStackFrameLimit = 512;
// A full collection is only considered once the thread table holds more than this many entries.
const size_t kThreadCollectFloor = 8;

// The state's address is the thread id sent to clients.
uint64_t ThreadId(lua_State* thread) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(thread));
}

template <typename Entries>
void FillStack(lua_State* thread, Entries* entries) {
  // Level 0 is the running function; the walk goes outward until lua_getstack finds no more
  // frames.
  lua_Debug record;
  for (int level = 0; lua_getstack(thread, level, &record); ++level) {
    lua_getinfo(thread, "nSlu", &record);
    debug::StackEntry* entry = entries->Add();
    entry->set_source(record.source ? record.source : "");
    entry->set_linedefined(record.linedefined);
    entry->set_lastlinedefined(record.lastlinedefined);
    entry->set_what(record.what ? record.what : "");
    // The name is left unset when Lua has none, so a client can tell it is absent rather than
    // empty.
    if (record.name) entry->set_name(record.name);
    entry->set_currentline(record.currentline);
    entry->set_namewhat(record.namewhat ? record.namewhat : "");
    entry->set_nups(record.nups);
  }
}

// The table index must be absolute, because lua_next pushes above it; the stack is left as it was
// found.
int CountEntries(lua_State* L, int table) {
  int count = 0;
  lua_pushnil(L);
  while (lua_next(L, table)) {
    ++count;
    lua_pop(L, 1);
  }
  return count;
}

// Fills the map on top of T's stack: local name to its index, upvalue name to
// minus its index. Locals win over upvalues of the same name, as they do in the
// function itself. False when the frame's function cannot be had.
bool MapFrame(lua_State* T, lua_Debug* record) {
  // A later local with the same name overwrites the entry. For example, locals x at 2 and x at 5
  // map x to 5, the innermost one in scope.
  for (int i = 1;; ++i) {
    const char* name = lua_getlocal(T, record, i);
    if (!name) break;
    lua_pop(T, 1);
    // Lua names its internal slots with a leading parenthesis, such as "(for index)"; they are not
    // offered to expressions.
    if (name[0] == '(') continue;
    lua_pushinteger(T, i);
    lua_setfield(T, -2, name);
  }
  // "f" pushes the frame's function, whose upvalue names are read next.
  if (!lua_getinfo(T, "uf", record)) return false;
  std::vector<std::string> upvalues;
  for (int i = 1; i <= record->nups; ++i) {
    const char* name = lua_getupvalue(T, -1, i);
    if (!name) break;
    lua_pop(T, 1);
    upvalues.push_back(name);
  }
  // Pops the function so the map is on top again for the lookups below.
  lua_pop(T, 1);
  for (size_t i = 0; i < upvalues.size(); ++i) {
    // C functions give empty upvalue names, which cannot be looked up by name.
    if (upvalues[i].empty()) continue;
    lua_getfield(T, -1, upvalues[i].c_str());
    const bool mapped = !lua_isnil(T, -1);
    lua_pop(T, 1);
    if (mapped) continue;
    // The third upvalue is stored as -3; the sign tells the accessors which kind of slot it is.
    lua_pushinteger(T, -static_cast<int>(i + 1));
    lua_setfield(T, -2, upvalues[i].c_str());
  }
  return true;
}

// Upvalues of the locals closures: 1 the frame map, 2 the frame's level counted
// from the bottom of the stack, 3 the thread. The key is at 2.
int FrameSlot(lua_State* L, lua_State*& thread, lua_Debug& record) {
  // A numeric key becomes a string so that it can match the string names in the map.
  if (lua_type(L, 2) == LUA_TNUMBER) {
    lua_pushstring(L, lua_tostring(L, 2));
    lua_replace(L, 2);
  }
  const int bottom = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  const bool mapped = lua_type(L, -1) == LUA_TNUMBER;
  const int slot = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  // A name not in the map returns 0 with the thread left null; the callers then use the globals.
  if (bottom < 0 || !mapped) return 0;
  thread = lua_tothread(L, lua_upvalueindex(3));
  // The same frame, however many were pushed above it since.
  const int level = DebuggerContext::StackDepth(thread) - bottom - 1;
  // INT32_MIN marks a frame that is gone; callers then neither read nor write anything.
  if (!lua_getstack(thread, level, &record)) return INT32_MIN;
  return slot;
}

// The environment table stays empty, so every read of a name lands here. A positive slot reads a
// local, a negative one reads an upvalue, and unmapped names read the globals.
int LocalsIndex(lua_State* L) {
  lua_State* T = nullptr;
  lua_Debug record;
  const int slot = FrameSlot(L, T, record);
  if (slot == 0 && !T) {
    lua_pushvalue(L, 2);
    lua_gettable(L, LUA_GLOBALSINDEX);
    return 1;
  }
  // Two slots on the frame's thread cover the function and the value pushed there.
  if (slot == 0 || slot == INT32_MIN || !lua_checkstack(T, 2)) return 0;
  if (slot > 0) {
    if (!lua_getlocal(T, &record, slot)) return 0;
    lua_xmove(T, L, 1);
    return 1;
  }
  lua_getinfo(T, "f", &record);
  if (!lua_getupvalue(T, -1, -slot)) {
    lua_pop(T, 1);
    return 0;
  }
  lua_xmove(T, L, 1);
  lua_pop(T, 1);
  return 1;
}

// Writes never store into the empty environment table, so later reads still reach the frame.
int LocalsNewIndex(lua_State* L) {
  lua_State* T = nullptr;
  lua_Debug record;
  const int slot = FrameSlot(L, T, record);
  if (slot == 0 && !T) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_settable(L, LUA_GLOBALSINDEX);
    return 0;
  }
  if (slot == 0 || slot == INT32_MIN || !lua_checkstack(T, 2)) return 0;
  lua_pushvalue(L, 3);
  if (slot > 0) {
    lua_xmove(L, T, 1);
    // lua_setlocal pops the value only when it succeeds; otherwise it is popped here.
    if (!lua_setlocal(T, &record, slot)) lua_pop(T, 1);
    return 0;
  }
  lua_getinfo(T, "f", &record);
  lua_xmove(L, T, 1);
  // lua_setupvalue pops the value only on success; the function below it is popped after.
  if (!lua_setupvalue(T, -2, -slot)) lua_pop(T, 1);
  lua_pop(T, 1);
  return 0;
}

// Leaves, on T's stack, an empty table whose metatable reads and writes the
// locals and upvalues of the frame at the level; false when there is none.
bool BuildLocalsEnvironment(int level, lua_State* T) {
  // The level is kept as a distance from the bottom of the stack, so the closures find this frame
  // again after more calls are pushed.
  const int bottom = DebuggerContext::StackDepth(T) - level - 1;
  lua_Debug record;
  // Six slots: the map, the environment, the metatable and the three closure upvalues.
  if (level < 0 || !lua_getstack(T, level, &record) || !lua_checkstack(T, 6)) return false;
  lua_newtable(T);
  if (!MapFrame(T, &record)) {
    lua_pop(T, 1);
    return false;
  }
  lua_newtable(T);
  lua_newtable(T);
  const char* const names[] = {"__index", "__newindex"};
  const lua_CFunction functions[] = {LocalsIndex, LocalsNewIndex};
  for (int i = 0; i < 2; ++i) {
    // The stack is map, environment, metatable, so -3 is the map each closure captures.
    lua_pushvalue(T, -3);
    lua_pushinteger(T, bottom);
    // The frame's thread is captured so that closures called from the evaluation thread can reach
    // it.
    lua_pushthread(T);
    lua_pushcclosure(T, functions[i], 3);
    lua_setfield(T, -2, names[i]);
  }
  // After the metatable is set the map is dropped from the stack; it lives on as an upvalue of
  // both closures.
  lua_setmetatable(T, -2);
  lua_remove(T, -2);
  return true;
}

// Reports the error through the context for the evaluation thread, with the message or a
// placeholder when it is not text.
int EvalErrorHandler(lua_State* L) {
  if (DebuggerContext* context = DebuggerContext::Get()) {
    int type = lua_type(L, 1);
    std::string text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, 1) : "<unknown error>";
    context->ReportError(text.c_str(), context->GetEvalThread(), 0);
  }
  return 0;
}

}  // namespace

// Walks KX2hb._t on the evaluation thread: collects dead coroutines when the
// table has grown, lists the live threads and registers an unknown current one.
class DebuggerThreadList {
 public:
  template <typename Ids>
  static void Fill(DebuggerContext& context, Ids* ids, lua_State* current) {
    // The top is saved and restored, so every push below is undone whether or not KX2hb._t exists.
    lua_State* E = context.mEvalThread;
    if (!lua_checkstack(E, 5)) return;
    const int top = lua_gettop(E);
    lua_getglobal(E, "KX2hb");
    if (lua_istable(E, -1)) lua_getfield(E, -1, "_t");
    if (lua_istable(E, -1)) Walk(context, E, lua_gettop(E), ids, current);
    lua_settop(E, top);
  }

 private:
  template <typename Ids>
  static void Walk(DebuggerContext& context, lua_State* E, int table, Ids* ids, lua_State* current) {
    int count = CountEntries(E, table);
    // For example, with tally 10 a table of 25 entries passes both tests (25 > 8, 25 > 20) and is
    // collected. If 12 remain, the tally becomes 12.
    if (count > static_cast<int>(kThreadCollectFloor) && count > context.mThreadTally * 2) {
      const int before = count;
      lua_gc(E, LUA_GCCOLLECT, 0);
      count = CountEntries(E, table);
      context.SendLogFormat("kx2hb: collecting threads (%d > %d) -> %d", before, context.mThreadTally * 2, count);
      context.mThreadTally = count;
    } else if (count < context.mThreadTally) {
      context.mThreadTally = count;
    }
    bool listed = false;
    lua_pushnil(E);
    while (lua_next(E, table)) {
      // Only values that are threads are listed; the keys are not read.
      if (lua_State* thread = lua_tothread(E, -1)) {
        ids->Add(ThreadId(thread));
        listed = listed || thread == current;
      }
      lua_pop(E, 1);
    }
    if (listed || !current) return;
    context.SendLogFormat("kx2hb: Auto-registering unknown lua thread %llx",
                          static_cast<unsigned long long>(ThreadId(current)));
    // The unknown thread is keyed by its address as light userdata, with the thread itself as the
    // value.
    lua_pushlightuserdata(E, current);
    lua_pushthread(current);
    lua_xmove(current, E, 1);
    lua_rawset(E, table);
  }
};

void DebuggerContext::ProcessRequests(lua_State* current) {
  QueuedRequest queued;
  // Stops when the budget is spent, a quit is asked for, or the queue is empty.
  while (mRequestBudget > 0 && !QuitRequested() && TakeRequest(queued)) {
    --mRequestBudget;
    HandleRequest(queued, current);
    // Lets the network count the request as served, which can resume reading a held connection.
    mNetwork->RequestServed(queued.mConnection.get(), *queued.mRequest);
    // Runs whatever events of the main base are ready, without waiting, between requests.
    event_base_loop(mMainBase, EVLOOP_NONBLOCK);
    // Drops this request's message and connection reference before the next one is taken.
    queued = QueuedRequest();
  }
}

void DebuggerContext::HandleRequest(const QueuedRequest& queued, lua_State* current) {
  // One message may carry several requests; they are handled in the order below.
  const debug::DebugRequestMessage& request = *queued.mRequest;
  DebuggerConnection* asker = queued.mConnection.get();
  if (request.HasExtension(debug::request_pause)) {
    const debug::RequestPause& pause = request.GetExtension(debug::request_pause);
    // An unknown thread id leaves the stack to be taken from the current thread.
    lua_State* thread = pause.has_thread() ? FindThread(pause.thread()) : nullptr;
    EnterBreakState();
    if (HasClients()) SendStatus(thread ? thread : current, nullptr, current);
    // Already held: the running loop goes on holding.
    if (mPauseDepth == 0) PauseLoop(current);
  }
  if (request.HasExtension(debug::request_status)) {
    const debug::RequestStatus& status = request.GetExtension(debug::request_status);
    lua_State* thread = status.has_thread() ? FindThread(status.thread()) : nullptr;
    // The reply goes only to the asker. An unknown or absent thread sends no stack and thread id
    // 0.
    SendStatus(thread, asker, current);
  }
  if (request.HasExtension(debug::request_continue)) {
    mPaused = false;
    if (mStepMode != STEP_NONE) {
      mStepMode = STEP_NONE;
      // The hook mask is reapplied, since stepping no longer needs its hooks.
      ApplyHookMask(mMainState);
    }
    if (HasClients()) SendStatus(nullptr, nullptr, current);
  }
  if (request.HasExtension(debug::request_breakpoint_add)) {
    const debug::RequestBreakpointAdd& add = request.GetExtension(debug::request_breakpoint_add);
    AddBreakpoint(add.file().c_str(), add.line(), add.has_condition() ? &add.condition() : nullptr);
  }
  if (request.HasExtension(debug::request_breakpoint_remove)) {
    const debug::RequestBreakpointRemove& remove = request.GetExtension(debug::request_breakpoint_remove);
    RemoveBreakpoint(remove.file().c_str(), remove.line());
  }
  if (request.HasExtension(debug::request_breakpoint_remove_all)) RemoveAllBreakpoints();
  // A step request is ignored unless the game is paused.
  if (request.HasExtension(debug::request_step) && mPaused) {
    const debug::RequestStep& step = request.GetExtension(debug::request_step);
    const uint64_t thread = step.thread();
    BeginStep(step.kind(), step.has_thread() ? &thread : nullptr, current);
  }
  if (request.HasExtension(debug::request_evaluate)) Evaluate(request.GetExtension(debug::request_evaluate), asker);
}

void DebuggerContext::SendStatus(lua_State* stackThread, DebuggerConnection* connection, lua_State* current) {
  debug::DebugResponseMessage response;
  debug::Status* status = response.MutableExtension(debug::status);
  // Running is 1 unless paused.
  status->set_running(mPaused ? 0 : 1);
  if (stackThread) FillStack(stackThread, status->mutable_stack());
  status->set_thread(ThreadId(stackThread));
  DebuggerThreadList::Fill(*this, status->mutable_threads(), current);
  if (current) status->set_current_thread(ThreadId(current));
  SendResponse(connection, response);
}

void DebuggerContext::SendError(lua_State* state, const char* message, int level) {
  // Broadcasts only when someone listens, so the stack and thread walk are skipped otherwise.
  if (!HasClients()) return;
  debug::DebugResponseMessage response;
  debug::Error* error = response.MutableExtension(debug::error);
  error->set_message(message);
  error->set_level(level);
  FillStack(state, error->mutable_stack());
  error->set_thread(ThreadId(state));
  DebuggerThreadList::Fill(*this, error->mutable_threads(), state);
  SendResponse(nullptr, response);
}

void DebuggerContext::SendLog(const char* text) {
  if (!HasClients()) return;
  debug::DebugResponseMessage response;
  response.MutableExtension(debug::log_output)->set_text(text);
  SendResponse(nullptr, response);
}

void DebuggerContext::SendLogFormat(const char* format, ...) {
  if (!HasClients()) return;
  va_list args;
  va_start(args, format);
  va_list again;
  // The copy is needed because measuring consumes args. A negative length from a bad format leaves
  // a one-byte empty string.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  SendLog(text.data());
}

// Small replies are framed on the stack. One that is more than a client may
// leave unread is never queued: an error goes in its place.
void DebuggerContext::SendResponse(DebuggerConnection* connection, const debug::DebugResponseMessage& response) {
  const size_t size = response.ByteSizeLong();
  // The prefix holds only the payload size, but the limit is checked against the whole frame. For
  // example, a 600-byte payload makes a 604-byte frame, which goes to the heap vector.
  const size_t length = size + 4;
  const size_t limit = mNetwork->GetMaxReply();
  if (length > limit) {
    // The replacement holds at most a 127-character text.
    SendResponse(connection, OversizedReply(response, length, limit));
    return;
  }
  uint8_t small[kStackFrameLimit];
  std::vector<uint8_t> large;
  uint8_t* frame = small;
  if (length > sizeof(small)) {
    large.resize(length);
    frame = large.data();
  }
  frame[0] = static_cast<uint8_t>(size >> 24);
  frame[1] = static_cast<uint8_t>(size >> 16);
  frame[2] = static_cast<uint8_t>(size >> 8);
  frame[3] = static_cast<uint8_t>(size);
  // Relies on the sizes cached by ByteSizeLong above, so the two calls must stay in this order.
  response.SerializeWithCachedSizesToArray(frame + 4);
  mNetwork->PostFrame(connection, frame, length);
}

// The asker of an evaluation learns why it gets no values; any other reply
// becomes a log line.
debug::DebugResponseMessage DebuggerContext::OversizedReply(const debug::DebugResponseMessage& response, size_t size,
                                                            size_t limit) {
  char text[128];
  std::snprintf(text, sizeof(text), "kx2hb: A reply of %zu bytes was not sent: the limit is %zu", size, limit);
  debug::DebugResponseMessage replacement;
  if (response.HasExtension(debug::evaluation_result)) {
    debug::EvaluationError* error = replacement.MutableExtension(debug::evaluation_error);
    // The id is kept so that the asker can match the error to its evaluation.
    error->set_id(response.GetExtension(debug::evaluation_result).id());
    error->set_message(text);
  } else {
    replacement.MutableExtension(debug::log_output)->set_text(text);
  }
  return replacement;
}

void DebuggerContext::SendEvaluationError(int id, DebuggerConnection* asker, const char* message) {
  debug::DebugResponseMessage response;
  debug::EvaluationError* error = response.MutableExtension(debug::evaluation_error);
  error->set_id(id);
  error->set_message(message);
  SendResponse(asker, response);
}

void DebuggerContext::SendEvaluationResult(int first, const debug::RequestEvaluate& request,
                                           DebuggerConnection* asker) {
  debug::DebugResponseMessage response;
  debug::EvaluationResult* result = response.MutableExtension(debug::evaluation_result);
  result->set_id(request.id());
  // One visited set is shared by every value of the reply.
  SnapshotVisited visited;
  // Every value above the chunk's slot is a result of the call.
  for (int index = first; index <= lua_gettop(mEvalThread); ++index) {
    SnapshotStackValue(index, mEvalThread, result->add_values(), request.max_depth(), request.expand_keys(),
                       request.use_tostring(), &visited);
  }
  SendResponse(asker, response);
}

// An expression is tried with "return " first; a failure there is dropped and
// the text compiled as written. Leaves the chunk on the evaluation thread.
bool DebuggerContext::CompileExpression(const std::string& expression, DebuggerConnection* asker, int id) {
  lua_State* E = mEvalThread;
  const char* name = expression.c_str();
  // For example, "a + 1" compiles as "return a + 1". "x = 5" fails that way and is compiled as
  // written. The expression text is also the chunk name.
  if (expression.compare(0, 6, "return") != 0) {
    const std::string prefixed = "return " + expression;
    if (luaL_loadbuffer(E, prefixed.data(), prefixed.size(), name) == 0) return true;
    lua_pop(E, 1);
  }
  if (luaL_loadbuffer(E, expression.data(), expression.size(), name) == 0) return true;
  SendEvaluationError(id, asker, lua_tostring(E, -1));
  lua_pop(E, 1);
  return false;
}

void DebuggerContext::SetFrameEnvironment(const debug::RequestEvaluate& request) {
  if (!request.has_level() || request.level() < 0) return;
  // Without a thread the evaluation still runs, with the global environment.
  if (!request.has_thread() || request.thread() == 0) {
    SendLog("kx2hb: Protocol error: message must specify a target thread along with target level");
    return;
  }
  lua_State* thread = FindThread(request.thread());
  // An unknown thread or a missing frame silently keeps the global environment.
  if (!thread || !BuildLocalsEnvironment(request.level(), thread)) return;
  lua_xmove(thread, mEvalThread, 1);
  // lua_setfenv pops the table and makes it the chunk's environment.
  lua_setfenv(mEvalThread, -2);
}

void DebuggerContext::Evaluate(const debug::RequestEvaluate& request, DebuggerConnection* asker) {
  lua_State* E = mEvalThread;
  if (!lua_checkstack(E, 4)) return;
  const int base = lua_gettop(E);
  // The stack is laid out as base+1, the handler or nil, then base+2, the chunk. After the call,
  // the results start at base+2.
  if (request.use_error_handler()) {
    lua_pushcfunction(E, EvalErrorHandler);
  } else {
    lua_pushnil(E);
  }
  if (!CompileExpression(request.expression(), asker, request.id())) {
    lua_settop(E, base);
    return;
  }
  SetFrameEnvironment(request);
  // A nil at base+1 means pcall runs with no handler.
  const int handler = lua_isfunction(E, base + 1) ? base + 1 : 0;
  if (lua_pcall(E, 0, LUA_MULTRET, handler) != 0) {
    int type = lua_type(E, -1);
    SendEvaluationError(request.id(), asker,
                        type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(E, -1) : "<unknown error>");
  } else {
    SendEvaluationResult(base + 2, request, asker);
  }
  // Every path ends with the evaluation thread's stack back at its starting height.
  lua_settop(E, base);
}
