/*
 * Wraps a raw lua_State pointer with helpers that read stack values with fallbacks, reach table
 * fields, copy and walk tables, make protected calls, build stack traces, turn error values into
 * text and run strings through compression and Base64 streams. Protected calls, parameter checks
 * and error reports go through the context's RIRALuaRuntime when one exists: DebugCall uses its
 * traceback reference, CheckMismatchedParams its type-check switch, and ReportError its
 * printed-error hook. RIRAScopedLuaState notes the stack top when built and sets the stack back to
 * it when destroyed or reassigned, so helpers that push values can be used inside a scope without
 * manual pops.
 */
#include "RIRALuaState.h"

#include "RIRAGlobals.h"
#include "RIRALogMessages.h"
#include "RIRALuaObject.h"
#include "RIRALuaRef.h"
#include "RIRALuaRuntime.h"
#include "USBase64Reader.h"
#include "USBase64Writer.h"
#include "USByteStream.h"
#include "USDeflateReader.h"
#include "USDeflateWriter.h"
#include "USMemStream.h"
#include "zl_assert.h"

#include <cmath>
#include <cstring>

namespace {

bool IsNumber(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TNUMBER;
}

// Numbers past the 64-bit range hold at its ends and NaN reads as 0: the
// conversion of such a value is undefined.
int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  // Truncation goes toward zero: 3.7 gives 3 and -3.7 gives -3.
  return static_cast<int64_t>(std::trunc(value));
}

int32_t TruncateToInt32(double value) {
  // The clamp is to the 64-bit range only; a number outside the 32-bit range is narrowed, not
  // clamped to INT32_MAX.
  return static_cast<int32_t>(TruncateToInt64(value));
}

// Maps a signature letter to the type name used in mismatch messages; any letter not listed here
// is reported as userdata.
const char* ExpectedTypeName(char letter) {
  switch (letter) {
    case 'B': return RIRALuaState::GetLuaTypeName(LUA_TBOOLEAN);
    case 'C': return RIRALuaState::GetLuaTypeName(LUA_TTHREAD);
    case 'F': return RIRALuaState::GetLuaTypeName(LUA_TFUNCTION);
    case 'L': return RIRALuaState::GetLuaTypeName(LUA_TLIGHTUSERDATA);
    case 'N': return RIRALuaState::GetLuaTypeName(LUA_TNUMBER);
    case 'S': return RIRALuaState::GetLuaTypeName(LUA_TSTRING);
    case 'T': return RIRALuaState::GetLuaTypeName(LUA_TTABLE);
    default: return RIRALuaState::GetLuaTypeName(LUA_TUSERDATA);
  }
}

}  // namespace

const char* RIRALuaState::GetLuaTypeName(int type) {
  switch (type) {
    case LUA_TNONE: return "none";
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return "boolean";
    case LUA_TLIGHTUSERDATA: return "lightuserdata";
    case LUA_TNUMBER: return "number";
    case LUA_TSTRING: return "string";
    case LUA_TTABLE: return "table";
    case LUA_TFUNCTION: return "function";
    case LUA_TUSERDATA: return "userdata";
    // Threads are named "coroutine" here, unlike Lua's own "thread".
    case LUA_TTHREAD: return "coroutine";
    default: return "unknown";
  }
}

bool RIRALuaState::IsTableOrUserdata(int index) const {
  int type = lua_type(mState, index);
  return type == LUA_TTABLE || type == LUA_TUSERDATA;
}

template <>
bool RIRALuaState::GetValue<bool>(int index, bool value) const {
  // Each GetValue returns the fallback unless the slot holds exactly the matching Lua type;
  // nothing is coerced, so a string "7" read as int gives the fallback, and nil read as bool gives
  // the fallback rather than false.
  return lua_type(mState, index) == LUA_TBOOLEAN ? lua_toboolean(mState, index) != 0 : value;
}

template <>
const char* RIRALuaState::GetValue<const char*>(int index, const char* value) const {
  // The pointer belongs to Lua and stays valid only while the string remains reachable, such as on
  // the stack.
  return lua_type(mState, index) == LUA_TSTRING ? lua_tostring(mState, index) : value;
}

template <>
double RIRALuaState::GetValue<double>(int index, double value) const {
  return IsNumber(mState, index) ? lua_tonumber(mState, index) : value;
}

template <>
float RIRALuaState::GetValue<float>(int index, float value) const {
  return IsNumber(mState, index) ? static_cast<float>(lua_tonumber(mState, index)) : value;
}

template <>
int RIRALuaState::GetValue<int>(int index, int value) const {
  return IsNumber(mState, index) ? TruncateToInt32(lua_tonumber(mState, index)) : value;
}

template <>
int8_t RIRALuaState::GetValue<int8_t>(int index, int8_t value) const {
  return IsNumber(mState, index) ? static_cast<int8_t>(TruncateToInt32(lua_tonumber(mState, index))) : value;
}

template <>
uint8_t RIRALuaState::GetValue<uint8_t>(int index, uint8_t value) const {
  // The unsigned narrowing wraps modulo 256: 300 gives 44 and -1 gives 255.
  return IsNumber(mState, index) ? static_cast<uint8_t>(TruncateToInt32(lua_tonumber(mState, index))) : value;
}

template <>
int16_t RIRALuaState::GetValue<int16_t>(int index, int16_t value) const {
  return IsNumber(mState, index) ? static_cast<int16_t>(TruncateToInt32(lua_tonumber(mState, index))) : value;
}

template <>
uint16_t RIRALuaState::GetValue<uint16_t>(int index, uint16_t value) const {
  return IsNumber(mState, index) ? static_cast<uint16_t>(TruncateToInt32(lua_tonumber(mState, index))) : value;
}

template <>
uint32_t RIRALuaState::GetValue<uint32_t>(int index, uint32_t value) const {
  // Going through the 64-bit truncation keeps 4294967295.0 whole; through the 32-bit path it would
  // not fit.
  return IsNumber(mState, index) ? static_cast<uint32_t>(TruncateToInt64(lua_tonumber(mState, index))) : value;
}

template <>
uint64_t RIRALuaState::GetValue<uint64_t>(int index, uint64_t value) const {
  // Numbers at or above 2^63 clamp to INT64_MAX, so the top half of the unsigned range is never
  // produced.
  return IsNumber(mState, index) ? static_cast<uint64_t>(TruncateToInt64(lua_tonumber(mState, index))) : value;
}

template <>
void* RIRALuaState::GetValue<void*>(int index, void* value) const {
  // Only light userdata is returned; a full userdata gives the fallback.
  return lua_type(mState, index) == LUA_TLIGHTUSERDATA ? lua_touserdata(mState, index) : value;
}

void* RIRALuaState::GetPtrUserData(int index) const {
  if (lua_type(mState, index) != LUA_TUSERDATA) return nullptr;
  // A foreign userdata may be smaller than a pointer.
  if (lua_objlen(mState, index) < sizeof(void*)) return nullptr;
  // Reads the pointer stored in the block, the layout that PushPtrUserData writes.
  return *static_cast<void**>(lua_touserdata(mState, index));
}

// Accepts an object userdata directly, or a table whose _UserData field holds one; the field is
// pushed and popped, so the stack is unchanged.
RTTIBase* RIRALuaState::GetLuaObjectBase(int index) const {
  if (RIRALuaObject* object = RIRALuaObject::GetObjectUserdata(*this, index)) return object;
  if (!lua_istable(mState, index)) return nullptr;
  lua_getfield(mState, index, "_UserData");
  RIRALuaObject* object = RIRALuaObject::GetObjectUserdata(*this, -1);
  Pop(1);
  return object;
}

void RIRALuaState::ReportBadCast(int index, const char* typeName) const {
  RIRALogMessageById(mState, RIRA_BadCast_DS, index, typeName);
}

void RIRALuaState::GetFieldByName(int index, const char* name) const {
  lua_getfield(mState, index, name);
}

void RIRALuaState::GetFieldByKey(int index, int key) const {
  // Made absolute first because pushing the key would shift a negative index by one.
  index = AbsIndex(index);
  lua_pushnumber(mState, key);
  lua_gettable(mState, index);
}

// On a match the field stays pushed (one more slot); on a mismatch the stack is unchanged, so
// callers pop only after true.
bool RIRALuaState::GetFieldWithType(int index, const char* name, int type) const {
  lua_getfield(mState, index, name);
  if (lua_type(mState, -1) == type) return true;
  Pop(1);
  return false;
}

bool RIRALuaState::GetFieldWithTypeByKey(int index, int key, int type) const {
  GetFieldByKey(index, key);
  if (lua_type(mState, -1) == type) return true;
  Pop(1);
  return false;
}

std::string RIRALuaState::GetFieldString(int index, const char* name, const char* value) const {
  index = AbsIndex(index);
  lua_getfield(mState, index, name);
  // Copied into a std::string before the pop, since the Lua string may be freed once it leaves the
  // stack; a null fallback becomes "".
  std::string result = GetValue<const char*>(-1, value ? value : "");
  Pop(1);
  return result;
}

void RIRALuaState::PushCopyOfTable(int index) const {
  // Only relative indices are converted; pseudo-indices at or below LUA_REGISTRYINDEX stay as they
  // are.
  if (index < 0 && index > LUA_REGISTRYINDEX) index = AbsIndex(index);
  lua_newtable(mState);
  int copy = lua_gettop(mState);
  lua_pushnil(mState);
  // Each lua_next leaves key and value; the key is copied beneath the value, settable consumes
  // that copy and the value, and the original key remains for the next step. The copy is shallow:
  // nested tables and the metatable are shared.
  while (lua_next(mState, index)) {
    lua_pushvalue(mState, -2);
    lua_insert(mState, -2);
    lua_settable(mState, copy);
  }
  if (lua_getmetatable(mState, index)) lua_setmetatable(mState, copy);
}

void RIRALuaState::SetConstants(std::initializer_list<RIRALuaConstant> constants) const {
  for (const RIRALuaConstant& constant : constants) {
    lua_pushnumber(mState, constant.mValue);
    // The target table must be at the top of the stack; after the number is pushed it sits at -2.
    lua_setfield(mState, -2, constant.mName);
  }
}

// The three nils are the lua_next key plus the key and value slots that TableItrNext pops first.
// The returned absolute index must be passed to TableItrNext, which uses it as given.
int RIRALuaState::PushTableItr(int index) const {
  int absolute = AbsIndex(index);
  lua_pushnil(mState);
  lua_pushnil(mState);
  lua_pushnil(mState);
  return absolute;
}

bool RIRALuaState::TableItrNext(int index) const {
  // After each true, -2 holds the key and -1 the value, with the lua_next key below them. At the
  // end lua_next pops that key, so a finished walk leaves the stack as it was before PushTableItr;
  // leaving the loop early leaves three slots.
  Pop(2);
  if (!lua_next(mState, index)) return false;
  lua_pushvalue(mState, -2);
  lua_insert(mState, -2);
  return true;
}

void RIRALuaState::Push(RIRALuaObject* object) const {
  if (!object) {
    lua_pushnil(mState);
    return;
  }
  // A null object becomes nil; otherwise the object pushes its own userdata.
  RIRALuaState state(mState);
  object->PushLuaUserdata(state);
}

bool RIRALuaState::Push(RIRALuaRef& ref) const {
  return ref.PushRef(*this);
}

RIRALuaRef RIRALuaState::GetStrongRef(int index) const {
  RIRALuaRef ref;
  ref.SetStrongRef(*this, index);
  return ref;
}

RIRALuaRef RIRALuaState::GetWeakRef(int index) const {
  RIRALuaRef ref;
  ref.SetWeakRef(*this, index);
  return ref;
}

void RIRALuaState::PushPtrUserData(void* ptr) const {
  // The block is exactly one pointer wide, which passes GetPtrUserData's size check; no metatable
  // is set.
  void** handle = static_cast<void**>(lua_newuserdata(mState, sizeof(void*)));
  ZL_ASSERT_MSG(handle, "handle");
  *handle = ptr;
}

bool RIRALuaState::CheckLuaParams(int start, const char* signature, bool verbose) const {
  start = AbsIndex(start);
  int top = lua_gettop(mState);
  for (int offset = 0; signature[offset]; ++offset) {
    int position = start + offset;
    // Positions past the top count as nil, so missing trailing arguments are checked as nil. Only
    // the first mismatch is logged.
    int type = position <= top ? lua_type(mState, position) : LUA_TNIL;
    if (SignatureAccepts(signature[offset], type)) continue;
    if (verbose) {
      RIRALogMessageById(mState, RIRA_ParamTypeMismatch_DSS, position, ExpectedTypeName(signature[offset]),
                         GetLuaTypeName(type));
    }
    return false;
  }
  return true;
}

bool RIRALuaState::CheckMismatchedParams(int start, const char* signature) const {
  RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>();
  // Checking is skipped only when a runtime exists and has its switch off; with no runtime it
  // still runs.
  if (runtime && !runtime->IsTypeCheckLuaParams()) return true;
  return CheckLuaParams(start, signature, true);
}

int RIRALuaState::DebugCall(int nargs, int nresults) const {
  RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>();
  // When PushRef fails it still leaves one slot, which is popped before the plain call. Errors in
  // that plain call are not caught here, and 0 is returned.
  if (!runtime || !runtime->GetTraceback().PushRef(*this)) {
    if (runtime) Pop(1);
    lua_call(mState, nargs, nresults);
    return 0;
  }
  // base is the function's slot: with the function at 1, two arguments at 2 and 3 and the
  // traceback at 4, base is 4-1-2 = 1, so the traceback moves under the function and serves as the
  // message handler.
  int base = lua_gettop(mState) - 1 - nargs;
  lua_insert(mState, base);
  int status = lua_pcall(mState, nargs, nresults, base);
  if (status != 0) {
    // On failure the stack is cut below the function, so neither the traceback nor the error value
    // remains; on success only the traceback is removed, leaving the results.
    lua_settop(mState, base - 1);
  } else {
    lua_remove(mState, base);
  }
  return status;
}

int RIRALuaState::RunString(const char* text, size_t length, int nargs, int nresults) const {
  // The nargs arguments are already on the stack. The compiled chunk returned by loadstring lands
  // above them and is moved beneath them: with two arguments, a b chunk becomes chunk a b.
  lua_getglobal(mState, "loadstring");
  lua_pushlstring(mState, text, length);
  DebugCall(1, 1);
  if (nargs > 0) lua_insert(mState, -(nargs + 1));
  return DebugCall(nargs, nresults);
}

// Stores the loader at package.preload[name]. With autoload it also calls the loader with the name
// in an unguarded pcall and stores the result at package.loaded[name]; a failure is printed and
// dropped. The pushes and pops balance.
void RIRALuaState::RegisterPreloadModule(int index, const char* name, bool autoload) const {
  index = AbsIndex(index);
  lua_getglobal(mState, "package");
  lua_getfield(mState, -1, "preload");
  lua_pushvalue(mState, index);
  lua_setfield(mState, -2, name);
  Pop(1);
  if (autoload) {
    lua_getfield(mState, -1, "loaded");
    lua_pushvalue(mState, index);
    lua_pushstring(mState, name);
    if (lua_pcall(mState, 1, 1, 0) == 0) {
      lua_setfield(mState, -2, name);
    } else {
      zl_printf("-- module '%s' failed to load: %s\n", name, lua_tostring(mState, -1));
      Pop(1);
    }
    Pop(1);
  }
  Pop(1);
}

void RIRALuaState::RegisterPreloadModule(lua_CFunction loader, const char* name, bool autoload) const {
  lua_pushcfunction(mState, loader);
  RegisterPreloadModule(-1, name, autoload);
  Pop(1);
}

namespace {

// Formats one frame as source:line followed by the function name, "in main chunk", " ?" for C
// functions and tail calls, or the defining line of an anonymous function.
void AppendFrame(lua_State* L, lua_Debug& ar, std::string& text) {
  lua_getinfo(L, "Snl", &ar);
  text += ar.short_src;
  if (ar.currentline > 0) text += ":" + std::to_string(ar.currentline);
  if (ar.namewhat && *ar.namewhat) {
    text += std::string(" in function '") + (ar.name ? ar.name : "?") + "'";
  } else if (*ar.what == 'm') {
    text += " in main chunk";
  } else if (*ar.what == 'C' || *ar.what == 't') {
    text += " ?";
  } else {
    text += std::string(" in function <") + ar.short_src + ":" + std::to_string(ar.linedefined) + ">";
  }
}

}  // namespace

void RIRALuaState::BuildStackTrace(int level, std::string& text, bool verbose) const {
  const int kFirstPart = 12;
  const int kLastPart = 10;
  lua_Debug ar;
  bool firstPart = true;
  bool firstShown = true;
  if (verbose) text += "stack traceback:";
  while (lua_getstack(mState, level++, &ar)) {
    // level has already been incremented. For a trace starting at level 1 on 30 frames (0-29),
    // frames 1-11 are shown; at frame 12, frame 23 exists, so "..." is added and level advances to
    // 20, the point where level+10 no longer exists. Frames 20-29, the last ten, follow. When
    // frame level+10 is absent, --level re-fetches the current frame and nothing is cut.
    if (level > kFirstPart && firstPart) {
      if (!lua_getstack(mState, level + kLastPart, &ar)) {
        --level;
      } else {
        text += verbose ? "\n\t..." : "\n...";
        while (lua_getstack(mState, level + kLastPart, &ar)) ++level;
      }
      firstPart = false;
      continue;
    }
    // Verbose output starts every frame on a new tab-indented line; terse output only puts
    // newlines between frames.
    if (verbose)
      text += "\n\t";
    else if (!firstShown)
      text += "\n";
    firstShown = false;
    AppendFrame(mState, ar, text);
  }
  if (verbose) text += "\n";
}

std::string RIRALuaState::GetStackTrace(int level, bool verbose) const {
  std::string text;
  BuildStackTrace(level, text, verbose);
  return text;
}

void RIRALuaState::PrintStackTrace(ZLFILE* file, int level) const {
  std::string text = GetStackTrace(level, true);
  zl_printf_file(file, "%s", text.c_str());
}

// The "-- " line is the local report; the host still hears of the error (a
// connected debugger shows it), but its printer does not repeat it.
bool RIRALuaState::ReportError(ZLFILE* file, int status) const {
  // Status 0 leaves the stack untouched. Otherwise the top value is popped even when it is not a
  // string or number, and then nothing is printed.
  if (status == 0) return false;
  std::string message;
  if (GetErrorString(-1, message)) {
    zl_printf_file(file, "-- %s\n", message.c_str());
    RIRALuaRuntime::ReportPrintedError(message.c_str(), mState, 1);
  }
  Pop(1);
  return true;
}

bool RIRALuaState::GetErrorString(int index, std::string& text) const {
  const int type = lua_type(mState, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
  size_t length = 0;
  // lua_tolstring turns a number into a string in its stack slot.
  const char* bytes = lua_tolstring(mState, index, &length);
  text.clear();
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == '\0') {
      // Embedded NUL bytes become the two characters \0, so "a\0b" survives being printed as a C
      // string.
      text += "\\0";
    } else {
      text += bytes[i];
    }
  }
  return true;
}

namespace {

int CallToString(lua_State* L) {
  // Runs inside lua_pcall, so a __tostring that raises is caught; without the metamethod nil is
  // pushed.
  if (!luaL_callmeta(L, 1, "__tostring")) lua_pushnil(L);
  return 1;
}

}  // namespace

// A __tostring that fails, or gives no string, leaves the type name: the
// report of an error must not raise one.
std::string RIRALuaState::GetErrorText(int index) const {
  std::string text;
  if (GetErrorString(index, text)) return text;
  const int type = lua_type(mState, index);
  // nil and absent values give an empty string.
  if (type == LUA_TNIL || type == LUA_TNONE) return text;
  index = AbsIndex(index);
  if (lua_checkstack(mState, 2)) {
    lua_pushcfunction(mState, CallToString);
    lua_pushvalue(mState, index);
    const bool named =
      lua_pcall(mState, 1, 1, 0) == 0 && lua_type(mState, -1) == LUA_TSTRING && GetErrorString(-1, text);
    Pop(1);
    if (named) return text;
  }
  // lua_typename gives Lua's own names here, such as "thread" rather than "coroutine".
  return std::string("(error object is a ") + lua_typename(mState, type) + " value)";
}

RIRAScopedLuaState::RIRAScopedLuaState(lua_State* state) : RIRALuaState(state) {
  // A null state records 0, and Restore then does nothing.
  mRestoreTop = state ? lua_gettop(state) : 0;
}

RIRAScopedLuaState::RIRAScopedLuaState(const RIRALuaState& state) : RIRAScopedLuaState(state.Get()) {}

RIRAScopedLuaState::RIRAScopedLuaState(RIRAScopedLuaState&& other) noexcept
    : RIRALuaState(other.mState), mRestoreTop(other.mRestoreTop) {
  // The moved-from scope gets a null state, so only one of the two sets the stack back.
  other.mState = nullptr;
  other.mRestoreTop = 0;
}

RIRAScopedLuaState& RIRAScopedLuaState::operator=(RIRAScopedLuaState&& other) noexcept {
  if (this != &other) {
    // Settles this scope's own stack before taking over the other's mark.
    Restore();
    mState = other.mState;
    mRestoreTop = other.mRestoreTop;
    other.mState = nullptr;
    other.mRestoreTop = 0;
  }
  return *this;
}

RIRAScopedLuaState::~RIRAScopedLuaState() {
  Restore();
}

void RIRAScopedLuaState::Restore() {
  // lua_settop drops values above the mark and fills with nil when the stack has shrunk below it.
  if (mState && lua_gettop(mState) != mRestoreTop) lua_settop(mState, mRestoreTop);
}

USBox RIRALuaState::GetBox(int index) const {
  index = AbsIndex(index);
  USBox box;
  // Six stack values in a row give min x, y, z then max x, y, z; a missing or non-number value
  // gives 0.
  box.mMin.Init(GetValue<float>(index, 0.0f), GetValue<float>(index + 1, 0.0f), GetValue<float>(index + 2, 0.0f));
  box.mMax.Init(GetValue<float>(index + 3, 0.0f), GetValue<float>(index + 4, 0.0f), GetValue<float>(index + 5, 0.0f));
  return box;
}

USColorVec RIRALuaState::GetColor(int index, float r, float g, float b, float a) const {
  index = AbsIndex(index);
  USColorVec color;
  color.Set(GetValue<float>(index, r), GetValue<float>(index + 1, g), GetValue<float>(index + 2, b),
            GetValue<float>(index + 3, a));
  return color;
}

uint32_t RIRALuaState::GetColor32(int index, float r, float g, float b, float a) const {
  return GetColor(index, r, g, b, a).PackRGBA();
}

namespace {

// The bytes of a non-empty string at the index, or false.
bool GetStringBytes(lua_State* L, int index, const char*& bytes, size_t& length) {
  if (lua_type(L, index) != LUA_TSTRING) return false;
  bytes = lua_tolstring(L, index, &length);
  return length > 0;
}

void PushStreamContents(lua_State* L, USMemStream& stream) {
  uint32_t length = stream.GetLength();
  // At least one byte is allocated, so an empty stream never calls zl_malloc(0); the cursor is
  // rewound because writing left it at the end.
  char* bytes = static_cast<char*>(zl_malloc(length ? length : 1));
  ZL_ASSERT_MSG(bytes, "bytes");
  stream.SetCursor(0);
  stream.ReadBytes(bytes, length);
  lua_pushlstring(L, bytes, length);
  zl_free(bytes);
}

// Reads the whole string through a reader stacked on it and pushes the result.
bool PushReadThrough(lua_State* L, int index, USStreamReader& reader) {
  const char* bytes;
  size_t length;
  if (!GetStringBytes(L, index, bytes, length)) return false;
  USByteStream source;
  source.SetBuffer(const_cast<char*>(bytes), static_cast<uint32_t>(length), static_cast<uint32_t>(length));
  USMemStream result;
  reader.Open(source);
  char chunk[4096];
  // Reads in 4096-byte chunks until the reader returns 0.
  for (uint32_t read; (read = reader.ReadBytes(chunk, sizeof(chunk))) > 0;) result.WriteBytes(chunk, read);
  reader.Close();
  PushStreamContents(L, result);
  return true;
}

// Writes the whole string through a writer stacked on a memory stream and pushes the result.
bool PushWriteThrough(lua_State* L, int index, USStreamWriter& writer) {
  const char* bytes;
  size_t length;
  if (!GetStringBytes(L, index, bytes, length)) return false;
  USMemStream result;
  writer.Open(result);
  writer.WriteBytes(bytes, static_cast<uint32_t>(length));
  writer.Close();
  PushStreamContents(L, result);
  return true;
}

}  // namespace

// Like the other transforms below, it pushes the result and returns true, or pushes nothing and
// returns false when the value is not a string or is empty.
bool RIRALuaState::Inflate(int index, int windowBits) const {
  USDeflateReader reader;
  reader.SetWindowBits(windowBits);
  return PushReadThrough(mState, AbsIndex(index), reader);
}

bool RIRALuaState::Deflate(int index, int level, int windowBits) const {
  USDeflateWriter writer;
  writer.SetCompressionLevel(level);
  writer.SetWindowBits(windowBits);
  return PushWriteThrough(mState, AbsIndex(index), writer);
}

bool RIRALuaState::Base64Decode(int index) const {
  USBase64Reader reader;
  return PushReadThrough(mState, AbsIndex(index), reader);
}

bool RIRALuaState::Base64Encode(int index) const {
  USBase64Writer writer;
  return PushWriteThrough(mState, AbsIndex(index), writer);
}
