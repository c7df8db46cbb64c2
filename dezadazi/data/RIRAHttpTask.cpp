/*
 * Lua bindings and the shared request logic of the HTTP task. Scripts either call httpGet or
 * httpPost, which reset and set up the request and then run it, or build the request with the
 * setters and call performSync or performAsync. The subclass's transfer fills mResponseCode,
 * mResponseBody and mResponseHeaders, then calls Finish, which hands the script's callback the
 * task and the response code. The getters read those fields afterwards. Each binding first checks
 * its arguments through Self and returns no values when the check fails.
 */
#include "RIRAHttpTask.h"

#include "RIRADataBuffer.h"
#include "RIRAXmlParser.h"

#include <algorithm>
#include <cstring>

// Used when a script passes no user agent to httpGet, httpPost or setUserAgent.
const char* const RIRAHttpTask::DEFAULT_USER_AGENT = "Quillmoor (RIRA engine)";

namespace {

// The arguments are checked against the signature before the task at index 1 is fetched. A null
// result makes the calling binding return no values.
RIRAHttpTask* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAHttpTask>(1, true);
}

// Runs the action with the bytes of a data buffer (locked meanwhile) or of a
// string at the index; false for anything else.
template <typename Action>
bool WithBytes(RIRALuaState& state, int index, Action action) {
  if (state.IsType(index, LUA_TSTRING)) {
    size_t length = 0;
    // lua_tolstring supplies the length, so strings with zero bytes inside pass whole.
    const char* text = lua_tolstring(state, index, &length);
    action(text, static_cast<uint32_t>(length));
    return true;
  }
  // Only userdata or tables are asked for a data buffer. Any other type returns false without
  // running the action.
  RIRADataBuffer* buffer = state.IsType(index, LUA_TUSERDATA) || state.IsType(index, LUA_TTABLE)
                               ? state.GetLuaObject<RIRADataBuffer>(index, false)
                               : nullptr;
  if (!buffer) return false;
  void* bytes = nullptr;
  uint32_t size = 0;
  // The action sees the bytes only while the buffer is locked, so it must copy whatever it keeps
  // before it returns.
  buffer->Lock(&bytes, &size);
  action(bytes, size);
  buffer->Unlock();
  return true;
}

}  // namespace

RIRAHttpTask::RIRAHttpTask() {
  RTTI_BEGIN(RIRAHttpTask)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAHttpTask::~RIRAHttpTask() = default;

uint32_t RIRAHttpTask::GetData(void* buffer, uint32_t size) {
  // At most size bytes are copied, from the start of the body. Example: size 100 with a 40-byte
  // body copies 40 and returns 40. A size or body of zero copies nothing.
  uint32_t count = static_cast<uint32_t>(std::min<size_t>(size, mResponseBody.size()));
  if (count) std::memcpy(buffer, mResponseBody.data(), count);
  return count;
}

void RIRAHttpTask::HttpGet(const char* url, const char* userAgent, bool verbose) {
  // Reset comes first so that the setters that follow apply to a fresh request and not to what an
  // earlier one left behind.
  Reset();
  SetUrl(url);
  SetVerb(HTTP_GET);
  SetUserAgent(userAgent);
  SetVerbose(verbose);
}

void RIRAHttpTask::HttpPost(const char* url, const char* userAgent, const void* data, uint32_t size, bool verbose) {
  Reset();
  SetUrl(url);
  SetVerb(HTTP_POST);
  // The body is set after the verb, so the verb's setting cannot undo the body.
  SetBody(data, size);
  SetUserAgent(userAgent);
  SetVerbose(verbose);
}

// Errors in the callback go to the traceback handler, not to whoever
// finished the transfer.
void RIRAHttpTask::Finish() {
  // With no callback set, or no open Lua runtime, the response stays in the fields and no one is
  // called.
  if (!mCallback.IsSet()) return;
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!runtime) return;
  RIRAScopedLuaState state = runtime->State();
  // The stack holds the callback, then the task's userdata, then the code, so the script sees
  // callback(task, code) and its results are dropped.
  PushLocal(state, mCallback);
  PushLuaUserdata(state);
  state.Push(mResponseCode);
  state.DebugCall(2, 0);
}

void RIRAHttpTask::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // The verbs become constants 0 to 4 in enum order, and setVerb takes these numbers.
  state.SetConstants({
    {"HTTP_GET", HTTP_GET},
    {"HTTP_HEAD", HTTP_HEAD},
    {"HTTP_POST", HTTP_POST},
    {"HTTP_PUT", HTTP_PUT},
    {"HTTP_DELETE", HTTP_DELETE},
  });
}

void RIRAHttpTask::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  // The null pair ends the list. luaL_register with a null name adds these functions to the table
  // on top of the stack.
  static const luaL_Reg kFunctions[] = {
    {"getResponseCode", _getResponseCode},
    {"getResponseHeader", _getResponseHeader},
    {"getSize", _getSize},
    {"getString", _getString},
    {"httpGet", _httpGet},
    {"httpPost", _httpPost},
    {"parseXml", _parseXml},
    {"performAsync", _performAsync},
    {"performSync", _performSync},
    {"setBody", _setBody},
    {"setCallback", _setCallback},
    {"setCookieDst", _setCookieDst},
    {"setCookieSrc", _setCookieSrc},
    {"setFollowRedirects", _setFollowRedirects},
    {"setHeader", _setHeader},
    {"setTimeout", _setTimeout},
    {"setUrl", _setUrl},
    {"setUserAgent", _setUserAgent},
    {"setVerb", _setVerb},
    {"setVerbose", _setVerbose},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAHttpTask::_getResponseCode(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mResponseCode);
  return 1;
}

// Names match exactly, case included, as the server sent them.
int RIRAHttpTask::_getResponseHeader(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "US");
  if (!self) return 0;
  // A missing name looks up "", and a name that is not found gives nil.
  auto header = self->mResponseHeaders.find(state.GetValue<const char*>(2, ""));
  if (header == self->mResponseHeaders.end()) {
    state.PushNil();
  } else {
    lua_pushlstring(L, header->second.data(), header->second.size());
  }
  return 1;
}

int RIRAHttpTask::_getSize(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "U");
  if (!self) return 0;
  // Reports the body size from the last finished transfer, as a 32-bit number.
  state.Push(static_cast<uint32_t>(self->mResponseBody.size()));
  return 1;
}

int RIRAHttpTask::_getString(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "U");
  // An empty body returns nothing, which a script receives as nil rather than "".
  if (!self || self->mResponseBody.empty()) return 0;
  lua_pushlstring(L, self->mResponseBody.data(), self->mResponseBody.size());
  return 1;
}

int RIRAHttpTask::_httpGet(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "US");
  if (!self) return 0;
  // The arguments are URL, user agent and verbose flag, and a true fifth argument runs the request
  // blocking instead of in the background.
  self->HttpGet(state.GetValue<const char*>(2, ""), state.GetValue<const char*>(3, DEFAULT_USER_AGENT),
                state.GetValue<bool>(4, false));
  if (state.GetValue<bool>(5, false)) {
    self->PerformSync();
  } else {
    self->PerformAsync();
  }
  return 0;
}

// Data that is neither a string nor a data buffer sets nothing up: the task
// runs as it stands.
int RIRAHttpTask::_httpPost(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "US");
  if (!self) return 0;
  // The order here differs from httpGet: URL at 2, data at 3, agent at 4, verbose at 5 and the
  // blocking flag at 6.
  const char* url = state.GetValue<const char*>(2, "");
  const char* agent = state.GetValue<const char*>(4, DEFAULT_USER_AGENT);
  bool verbose = state.GetValue<bool>(5, false);
  WithBytes(state, 3, [&](const void* data, uint32_t size) { self->HttpPost(url, agent, data, size, verbose); });
  if (state.GetValue<bool>(6, false)) {
    self->PerformSync();
  } else {
    self->PerformAsync();
  }
  return 0;
}

// A body that is no XML document, or holds no root element, gives no value.
int RIRAHttpTask::_parseXml(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "U");
  // An empty body is not parsed. Whether anything was pushed comes from PushDocument.
  if (!self || self->mResponseBody.empty()) return 0;
  return RIRAXmlParser::PushDocument(state, self->mResponseBody.data(), self->mResponseBody.size()) ? 1 : 0;
}

int RIRAHttpTask::_performAsync(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "U");
  if (self) self->PerformAsync();
  return 0;
}

int RIRAHttpTask::_performSync(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "U");
  if (self) self->PerformSync();
  return 0;
}

int RIRAHttpTask::_setBody(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "U");
  // A body that is neither a string nor a data buffer leaves the current body unchanged.
  if (self) WithBytes(state, 2, [&](const void* data, uint32_t size) { self->SetBody(data, size); });
  return 0;
}

int RIRAHttpTask::_setCallback(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "UF");
  // The function is kept in mCallback, which Finish pushes when a transfer ends.
  if (self) self->SetLocal(state, 2, self->mCallback);
  return 0;
}

int RIRAHttpTask::_setCookieDst(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "US");
  if (self) self->SetCookieDst(state.GetValue<const char*>(2, ""));
  return 0;
}

int RIRAHttpTask::_setCookieSrc(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "US");
  if (self) self->SetCookieSrc(state.GetValue<const char*>(2, ""));
  return 0;
}

int RIRAHttpTask::_setFollowRedirects(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "UB");
  if (self) self->SetFollowRedirects(state.GetValue<bool>(2, false));
  return 0;
}

int RIRAHttpTask::_setHeader(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "US");
  if (self) self->SetHeader(state.GetValue<const char*>(2, ""), state.GetValue<const char*>(3, ""));
  return 0;
}

int RIRAHttpTask::_setTimeout(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "UN");
  // With no number the timeout returns to 15. It takes effect when the next transfer is prepared,
  // not on one already running.
  if (self) self->mTimeout = state.GetValue<uint32_t>(2, 15);
  return 0;
}

int RIRAHttpTask::_setUrl(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "US");
  if (self) self->SetUrl(state.GetValue<const char*>(2, ""));
  return 0;
}

int RIRAHttpTask::_setUserAgent(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "U");
  if (self) self->SetUserAgent(state.GetValue<const char*>(2, DEFAULT_USER_AGENT));
  return 0;
}

int RIRAHttpTask::_setVerb(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "UN");
  // The number goes to the subclass as given, with HTTP_GET as the default.
  if (self) self->SetVerb(state.GetValue<uint32_t>(2, HTTP_GET));
  return 0;
}

int RIRAHttpTask::_setVerbose(lua_State* L) {
  RIRALuaState state(L);
  RIRAHttpTask* self = Self(state, "U");
  if (self) self->SetVerbose(state.GetValue<bool>(2, false));
  return 0;
}
